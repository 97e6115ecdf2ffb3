/*
 * Tests the profiler name list, a file of 'id;name' lines at a fixed relative path. open loads the
 * file, creating it if missing, and with a non-negative time-out keeps it locked until save. getId
 * returns a stored id or assigns one above the highest. save rewrites the file in id order. Each
 * test runs in a temporary working folder that the fixture sets up.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "Core/CProfilerList.h"
#include "Core/CString.h"
#include "FileTestSupport.h"
#include "StreamTestSupport.h"

using filetest::LockHolder;
using filetest::TempFolder;
using streamtest::narrowOf;
using streamtest::takeLines;
using streamtest::takeMessage;

namespace {

// The list's path is relative to the current folder: every test runs in a
// temporary working folder that holds the list's folders, and the previous
// working folder is restored afterwards.
class CProfilerListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        char buffer[PATH_MAX];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        previousFolder = buffer;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // Set only after chdir succeeds, so TearDown changes back only when it is needed.
        changed = true;
        // On POSIX, 'd:' is an ordinary folder name, so the list's relative path resolves inside
        // the temporary folder.
        ASSERT_EQ(mkdir("d:", 0755), 0);
        ASSERT_EQ(mkdir("d:/libtrv", 0755), 0);
        ASSERT_EQ(mkdir("d:/libtrv/Obj", 0755), 0);
        path = dir.path() + "/" + CProfilerList::kPath;
    }
    void TearDown() override {
        if (changed) {
            EXPECT_EQ(chdir(previousFolder.c_str()), 0);
        }
    }

    TempFolder dir;
    std::string previousFolder;
    bool changed = false;
    std::string path;
};

TEST_F(CProfilerListTest, MissingFileStartsEmptyAndSavesNewNames) {
    CProfilerList list;
    ASSERT_EQ(list.open(0), nullptr);
    EXPECT_TRUE(filetest::fileExists(path));
    // An empty list reports -1 as its highest id, so the first new name gets 0.
    EXPECT_EQ(list.getHighestId(), -1);
    EXPECT_EQ(list.getId("first"), 0);
    EXPECT_EQ(list.getId("second"), 1);
    EXPECT_EQ(list.getId("third"), 2);
    EXPECT_EQ(list.getId("second"), 1);
    EXPECT_EQ(list.getId("Second"), 3);  // exact comparison
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_FALSE(list.isFileHeld());
    // Names are saved in id order, one 'id;name' line each, ending in a newline.
    EXPECT_EQ(filetest::readFile(path), "0;first\n1;second\n2;third\n3;Second\n");
}

TEST_F(CProfilerListTest, LoadsWhatItFindsAndWritesItBackInIdOrder) {
    struct Case {
        const char* name;
        std::string file;
        std::int32_t highest;
        std::string saved;  // after getId("new")
    };
    // Worked case: 5;five and 2;two load with highest 5, so 'new' gets 6 and save writes 2, 5, 6.
    // A repeated id keeps the later name, and only the first two fields count. A negative id
    // leaves the highest at -1, so 'new' takes 0.
    const std::vector<Case> cases = {
        {"ids out of order", "5;five\n2;two\n", 5, "2;two\n5;five\n6;new\n"},
        {"empty lines and carriage returns", "\r\n1;a\r\n\r\n\n3;b\r\n", 3, "1;a\n3;b\n4;new\n"},
        {"number alone", "3\n", 3, "3;\n4;new\n"},
        {"number with separator alone", "3;\n", 3, "3;\n4;new\n"},
        {"same id twice: the later name is written", "4;x\n4;y\n", 4, "4;y\n5;new\n"},
        {"blanks before, further fields ignored", "  7;name;extra;more\n", 7, "7;name\n8;new\n"},
        {"no line end at the end", "2;last", 2, "2;last\n3;new\n"},
        {"empty id reads as 0", ";zero\n", 0, "0;zero\n1;new\n"},
        {"UTF-8 names", "9;caf\xC3\xA9 \xE2\x82\xAC\n", 9, "9;caf\xC3\xA9 \xE2\x82\xAC\n10;new\n"},
        {"negative ids", "-3;minus\n", -1, "-3;minus\n0;new\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filetest::writeFile(path, c.file);
        CProfilerList list;
        ASSERT_EQ(list.open(0), nullptr);
        EXPECT_EQ(list.getHighestId(), c.highest);
        list.getId("new");
        ASSERT_EQ(list.save(), nullptr);
        EXPECT_EQ(filetest::readFile(path), c.saved);
    }
}

TEST_F(CProfilerListTest, LoadedNamesKeepTheirIds) {
    filetest::writeFile(path, "4;x\n4;y\n1;z\n");
    CProfilerList list;
    // A time-out of -1 loads without keeping the lock. Both names on id 4 map to it, getName(4)
    // gives the later 'y', and count() still counts all three names.
    ASSERT_EQ(list.open(-1), nullptr);
    EXPECT_EQ(list.getId("x"), 4);
    EXPECT_EQ(list.getId("y"), 4);
    EXPECT_EQ(list.getId("z"), 1);
    ASSERT_NE(list.getName(4), nullptr);
    EXPECT_EQ(narrowOf(*list.getName(4)), "y");
    EXPECT_EQ(list.count(), 3);
}

TEST_F(CProfilerListTest, HeldFileIsLockedUntilSaveWhichCutsOldContent) {
    filetest::writeFile(path, "0;a-rather-long-name-that-goes\n0;b\n");
    CProfilerList list;
    ASSERT_EQ(list.open(0), nullptr);
    EXPECT_TRUE(list.isFileHeld());
    // While the list holds the file, another process cannot lock it.
    EXPECT_FALSE(filetest::otherProcessCanLock(path));
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_TRUE(filetest::otherProcessCanLock(path));
    // save truncates the file: the repeated id collapses to '0;b', and no tail of the longer old
    // line remains.
    EXPECT_EQ(filetest::readFile(path), "0;b\n");
}

TEST_F(CProfilerListTest, NegativeTimeOutLoadsAndReleasesAtOnce) {
    filetest::writeFile(path, "1;one\n");
    CProfilerList list;
    ASSERT_EQ(list.open(-1), nullptr);
    EXPECT_FALSE(list.isFileHeld());
    EXPECT_TRUE(filetest::otherProcessCanLock(path));
    EXPECT_EQ(list.getId("two"), 2);
    ASSERT_EQ(list.save(), nullptr);  // rewrites without the lock
    EXPECT_EQ(filetest::readFile(path), "1;one\n2;two\n");
}

TEST_F(CProfilerListTest, FileHeldByAnotherProcess) {
    filetest::writeFile(path, "1;one\n");
    LockHolder holder(path);
    ASSERT_TRUE(holder.locked());

    CProfilerList list;
    // With a time-out of 0, a lock held by another process fails at once with a two-line error,
    // and nothing is loaded.
    const std::vector<std::string> lines = takeLines(list.open(0));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "File was not locked.");
    EXPECT_EQ(lines[1].rfind("Core/CProfilerList", 0), 0u) << lines[1];
    EXPECT_FALSE(list.isFileHeld());
    EXPECT_EQ(list.count(), 0);

    // A positive time-out gives up with the file layer's time-out error.
    CError* error = list.open(30);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(list.count(), 0);
    CError::destroy(error);

    holder.release();
    // Once the other process lets go, the same list object opens and loads the file.
    ASSERT_EQ(list.open(0), nullptr);
    EXPECT_EQ(list.getId("one"), 1);
}

TEST_F(CProfilerListTest, MissingFolderFailsWithTheOpenError) {
    ASSERT_EQ(rmdir("d:/libtrv/Obj"), 0);
    CProfilerList list;
    const std::vector<std::string> lines = takeLines(list.open(0));
    ASSERT_GE(lines.size(), 2u);
    // The failure comes from opening the file in the removed folder, so its message names the
    // list's path.
    EXPECT_NE(lines[0].find("d:/libtrv/Obj/profiler.lst"), std::string::npos) << lines[0];
    EXPECT_EQ(lines.back().rfind("Core/CProfilerList", 0), 0u) << lines.back();
    EXPECT_EQ(list.count(), 0);
}

}  // namespace
