/*
 * Tests platformEntryType and platformPreferencesFolder. The first test fills a fresh temporary
 * folder with a file, a folder and a symlink to that folder, then asks for each type through a
 * directory descriptor. The link must report DT_LNK, so the lookup does not follow links, and a
 * missing name stays DT_UNKNOWN.
 */
#include "Platform/PlatformFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// File systems that leave the entry type unknown get it from the entry itself.
TEST(PlatformFoldersTest, UnknownEntryTypeFallsBackToStat) {
    std::string pattern = (fs::temp_directory_path() / "ondalis-pf-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    // mkdtemp rewrites the XXXXXX in place and needs a writable zero-terminated buffer, hence the
    // vector copy.
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    const std::string folder = buffer.data();
    std::ofstream(folder + "/file") << "x";
    fs::create_directory(folder + "/dir");
    fs::create_symlink(folder + "/dir", folder + "/link");

    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::pair<const char*, int> cases[] = {
        {"file", DT_REG}, {"dir", DT_DIR}, {"link", DT_LNK}, {"missing", DT_UNKNOWN}};
    for (const auto& [name, type] : cases) EXPECT_EQ(platformEntryType(fd, name, DT_UNKNOWN), type) << name;
    // A type the listing reports is taken as it is.
    EXPECT_EQ(platformEntryType(fd, "file", DT_DIR), DT_DIR);
    close(fd);
    fs::remove_all(folder);
}

TEST(PlatformFoldersTest, PreferencesFolderThatDoesNotFitFails) {
    char small[1];
    // A one-byte buffer holds only a terminator, so no folder path fits.
    EXPECT_FALSE(platformPreferencesFolder(false, small, sizeof(small)));
}
