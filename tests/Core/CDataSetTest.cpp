/*
 * Tests CDataSet loading and saving through a test subclass whose stored form is a little-endian
 * 32-bit byte count followed by the bytes. Each source is checked: files, registered resources,
 * which win over a file of the same name and are read in place, and byte buffers, which are
 * copied. Failures are checked by the message line and frames of the returned error chain,
 * including a write that fails part way.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CByteBuffer.h"
#include "Core/CDataSet.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CResourceMap.h"
#include "Core/CString.h"
#include "FileTestSupport.h"
#include "StreamTestSupport.h"

using filetest::TempFolder;
using streamtest::takeLines;
using streamtest::takeMessage;

namespace {

// A data set whose stored form is a u32 byte count and the bytes. Its write
// can be made to fail after a number of bytes.
class CTestDataSet : public CDataSet {
public:
    std::string bytes;
    int reads = 0;
    bool readInPlace = false;  // the source offered its memory
    long failAfter = -1;       // write: fail once this many bytes are out

    // Packs the four characters with the first in the lowest byte, giving 0x74736574.
    std::uint32_t getTypeId() const override { return makeTypeId('t', 'e', 's', 't'); }

    CError* read(CInputStream& source) override {
        ++reads;
        // A non-null pointer means the source exposes its memory; the tests expect it for a
        // resource but not for a file or a buffer.
        readInPlace = source.getMemoryPtr() != nullptr;
        std::uint8_t size[4];
        TRV_CHECK(source.read(size, 4));
        // The last byte is widened before the shift so a value of 0x80 or more is shifted as
        // unsigned; 09 00 00 00 decodes to 9.
        const std::uint32_t count = size[0] | (size[1] << 8) | (size[2] << 16) | (std::uint32_t(size[3]) << 24);
        std::string data(count, '\0');
        // Fails when fewer than count bytes remain, and bytes stays as it was because it is
        // assigned only after both reads succeed.
        TRV_CHECK(source.read(data.data(), std::int32_t(count)));
        bytes = data;
        return nullptr;
    }

    CError* write(COutputStream& sink) override {
        const std::string all = storedForm(bytes);
        if (failAfter < 0) {
            TRV_CHECK(sink.write(all.data(), std::uint32_t(all.size())));
            return nullptr;
        }
        // Small pieces, as real data sets write, up to the failure.
        for (long i = 0; i < failAfter; i += 100)
            TRV_CHECK(sink.write(all.data() + i, std::uint32_t(std::min(100L, failAfter - i))));
        return TRV_ERROR("@trvstr_CTestDataSet_write_Fail Write failed.");
    }

    // The stored form of contents.
    static std::string storedForm(const std::string& contents) {
        const std::vector<std::uint8_t> size = streamtest::le32(std::uint32_t(contents.size()));
        return std::string(size.begin(), size.end()) + contents;
    }
};

class CDataSetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempFolder dir;
};

TEST(CDataSetTypeId, FirstCharacterInLowestByte) {
    CTestDataSet set;
    EXPECT_EQ(set.getTypeId(), 0x74736574u);
    EXPECT_EQ(CDataSet::makeTypeId('i', 'm', 'g', 's'), 0x73676D69u);
}

TEST_F(CDataSetTest, SaveWritesExactlyTheStoredFormAndLoadReadsItBack) {
    for (std::size_t size : {std::size_t(0), std::size_t(5), std::size_t(70000)}) {
        CTestDataSet saved;
        for (std::size_t i = 0; i < size; ++i) saved.bytes.push_back(char(i * 7 + 3));
        const std::string path = dir.file("set");
        filetest::writeFile(path, std::string(100000, 'x'));  // replaced, not overwritten in part
        ASSERT_EQ(saved.save(path.c_str()), nullptr);
        // The 100000 old bytes exceed every stored form here, so an exact match shows nothing of
        // the old file remains.
        EXPECT_EQ(filetest::readFile(path), CTestDataSet::storedForm(saved.bytes));

        CTestDataSet loaded;
        ASSERT_EQ(loaded.load(path.c_str()), nullptr);
        EXPECT_EQ(loaded.bytes, saved.bytes);
        EXPECT_FALSE(loaded.readInPlace);  // a file must be copied
    }
}

TEST_F(CDataSetTest, ResourceComesBeforeFileOfTheSameName) {
    const std::string path = dir.file("both");
    filetest::writeFile(path, CTestDataSet::storedForm("from file"));
    static const std::string resource = CTestDataSet::storedForm("from resource");
    CResourceMap::registerResource(path.c_str(), resource.data(), std::uint32_t(resource.size()));
    CTestDataSet set;
    CError* error = set.load(path.c_str());
    // Unregistered before the assertion so a failure cannot leave the resource visible to later
    // tests.
    CResourceMap::unregisterResource(path.c_str());
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(set.bytes, "from resource");
    EXPECT_TRUE(set.readInPlace);
}

TEST_F(CDataSetTest, LoadOfMissingNameFailsBeforeRead) {
    CTestDataSet set;
    std::vector<std::string> lines = takeLines(set.load(dir.file("missing").c_str()));
    // The chain holds the message and one frame each from the file reader, the resource reader it
    // fell through, and CDataSet.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Unable to open file '" + dir.file("missing") + "' for reading (error 2).");
    EXPECT_EQ(lines[1].rfind("Core/CFileReader", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("Core/CResourceReader", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("Core/CDataSet", 0), 0u) << lines[3];
    // Opening failed, so read was never called.
    EXPECT_EQ(set.reads, 0);
}

TEST_F(CDataSetTest, ReadFailureGetsFrame) {
    const std::string path = dir.file("short");
    // The header claims 9 bytes but only "abc" follows; the seven characters include three NULs.
    filetest::writeFile(path, std::string("\x09\0\0\0abc", 7));
    CTestDataSet set;
    std::vector<std::string> lines = takeLines(set.load(path.c_str()));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to read from file '" + path + "' (required 9 bytes, read 3 bytes).");
    EXPECT_EQ(lines.back().rfind("Core/CDataSet", 0), 0u) << lines.back();
}

TEST_F(CDataSetTest, BufferRoundTrip) {
    CTestDataSet saved;
    saved.bytes = std::string(3000, 'q') + "end";
    CByteBuffer buffer;
    ASSERT_EQ(saved.saveToBuffer(buffer), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()),
              CTestDataSet::storedForm(saved.bytes));
    CTestDataSet loaded;
    ASSERT_EQ(loaded.loadFromBuffer(buffer), nullptr);
    EXPECT_EQ(loaded.bytes, saved.bytes);
    EXPECT_FALSE(loaded.readInPlace);

    // A failing write leaves the buffer as it was.
    saved.failAfter = 10;
    const CByteBuffer before = buffer;
    std::vector<std::string> lines = takeLines(saved.saveToBuffer(buffer));
    // Message, then the frame TRV_ERROR added inside write, then CDataSet's frame.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Write failed.");
    EXPECT_EQ(lines[2].rfind("Core/CDataSet", 0), 0u) << lines[2];
    EXPECT_TRUE(buffer == before);

    // Six bytes hold the 4-byte count of 3003 and two data bytes, so the data read runs off the
    // end.
    CByteBuffer truncated(buffer.data(), 6);
    EXPECT_EQ(takeMessage(loaded.loadFromBuffer(truncated)).rfind("Premature end of memory resource", 0), 0u);
}

// The flush is skipped after a failed write, but the buffered stream's
// destructor still hands the file every byte written before the failure.
TEST_F(CDataSetTest, FailedSaveKeepsWhatWasWritten) {
    for (long failAfter : {0L, 250L, 40000L}) {
        CTestDataSet set;
        set.bytes = std::string(50000, 'w');
        set.failAfter = failAfter;
        const std::string path = dir.file("partial");
        filetest::writeFile(path, "previous");
        EXPECT_EQ(takeMessage(set.save(path.c_str())), "Write failed.");
        // The old contents are gone and exactly the first failAfter bytes remain; with 0 the file
        // ends empty.
        EXPECT_EQ(filetest::readFile(path), CTestDataSet::storedForm(set.bytes).substr(0, std::size_t(failAfter)));
    }
}

TEST_F(CDataSetTest, SaveToUnopenableFileFails) {
    CTestDataSet set;
    // The missing directories make the open fail with error 2.
    std::vector<std::string> lines = takeLines(set.save(dir.file("no/dir/f").c_str()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to open file '" + dir.file("no/dir/f") + "' for rewriting (error 2).");
    EXPECT_EQ(lines[2].rfind("Core/CDataSet", 0), 0u) << lines[2];
}

}  // namespace
