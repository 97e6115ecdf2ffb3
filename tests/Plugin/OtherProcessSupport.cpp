/*
 * Runs a CAppData write in a second process of this test program. writeItem saves the bytes to a
 * temporary file and passes four things to a child run of only AppDataOtherProcess.WritesTheItem
 * through environment variables: the store's first folder, the item name, the chunk id and the
 * path of the bytes file. That test skips unless the folder variable is set. When it is set, it
 * builds a store on that folder and writes the item. The child's exit status decides writeItem's
 * result.
 */
#include "Plugin/OtherProcessSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Core/FileTestSupport.h"

namespace {

const char* const kFolderVariable = "ONDALIS_OTHER_PROCESS_FOLDER";
const char* const kItemVariable = "ONDALIS_OTHER_PROCESS_ITEM";
const char* const kChunkVariable = "ONDALIS_OTHER_PROCESS_CHUNK";
const char* const kBytesVariable = "ONDALIS_OTHER_PROCESS_BYTES";

}  // namespace

// The other process of otherprocess::writeItem.
TEST(AppDataOtherProcess, WritesTheItem) {
    const char* folder = std::getenv(kFolderVariable);
    // Without the folder variable this is the ordinary suite run, not a child, so the test is
    // skipped rather than failed.
    if (!folder) GTEST_SKIP() << "the other process of the tests that use otherprocess::writeItem";
    // A store whose first folder is the given one.
    CAppData store{CString(), CString(), CString("OtherProcess_")};
    store.setFolderBases(CString(), CString::fromUtf8(folder));
    const std::string content = filetest::readFile(std::getenv(kBytesVariable));
    const CByteBuffer bytes(content.data(), std::uint32_t(content.size()));
    // The chunk id comes back from the decimal text that writeItem made with std::to_string.
    EXPECT_TRUE(store.write(CString::fromUtf8(std::getenv(kItemVariable)), bytes, nullptr,
                            std::uint32_t(std::strtoul(std::getenv(kChunkVariable), nullptr, 10))));
}

namespace otherprocess {

bool writeItem(CAppData* store, const char* name, const CByteBuffer& bytes, std::uint32_t chunkId,
               std::string* output) {
    // The temporary folder lives until writeItem returns, so the bytes file exists for the whole
    // child run.
    filetest::TempFolder temp;
    const std::string bytesFile = temp.file("bytes");
    // The bytes go through a file because an environment value is a C string and would end at a
    // zero byte.
    filetest::writeFile(bytesFile, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    CByteBuffer folder;
    store->getFirstFolder().toUtf8(folder);
    filetest::ChildTest child("AppDataOtherProcess.WritesTheItem",
                              {{kFolderVariable, reinterpret_cast<const char*>(folder.data())},
                               {kItemVariable, name},
                               {kChunkVariable, std::to_string(chunkId)},
                               {kBytesVariable, bytesFile}});
    const int status = child.run();
    if (output) *output = child.output();
    // Any exit status other than zero gives false.
    return status == 0;
}

}  // namespace otherprocess
