/*
 * Tests CTextWriter, which buffers text, writes it to a file as UTF-8, and works either on a file
 * it opens itself or on one it takes over from a CFileReader. Each test works in the fixture's
 * temporary folder and reads the file back through the filetest helpers, so text that is only
 * buffered can be told apart from text that reached the disk. Writes stay in memory until flush, a
 * second open or inherit, close, or destruction. close takes a flag that decides whether the file
 * is cut at the write position. Every call returns a CError pointer, null meaning success.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CString.h"
#include "Core/CTextWriter.h"
#include "FileTestSupport.h"
#include "StreamTestSupport.h"

using filetest::TempFolder;
using streamtest::takeLines;
using streamtest::takeMessage;

namespace {

class CTextWriterTest : public ::testing::Test {
protected:
    // Failing here aborts the test before any path in the folder is used.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempFolder dir;
};

TEST_F(CTextWriterTest, WritesUtf8Lines) {
    // Null-terminated UTF-32 text: one ASCII character, one that needs three UTF-8 bytes and one
    // that needs four, so each encoded length is exercised.
    const char32_t euro[] = {U'x', 0x20AC, 0x1F600, 0};
    struct Case {
        const char* name;
        CString text;
        bool lineEnd;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"line with its end", CString("abc"), true, "abc\n"},
        {"without line end", CString("abc"), false, "abc"},
        {"8-bit above 127", CString("\xE9"), false, "\xC3\xA9"},
        {"32-bit characters", CString(euro), true, "x\xE2\x82\xAC\xF0\x9F\x98\x80\n"},
        {"empty line", CString(), true, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("out.txt");
        // Older, longer content that must not survive: open or close(true) has to remove it, or
        // trailing bytes would break the comparison.
        filetest::writeFile(path, "older and longer content");
        CTextWriter writer;
        ASSERT_EQ(writer.open(path.c_str()), nullptr);
        ASSERT_EQ(writer.write(c.text, c.lineEnd), nullptr);
        // true cuts the file at the current write position.
        ASSERT_EQ(writer.close(true), nullptr);
        EXPECT_EQ(filetest::readFile(path), c.expected);
    }
}

TEST_F(CTextWriterTest, NothingReachesTheFileBeforeFlush) {
    const std::string path = dir.file("buffered.txt");
    CTextWriter writer;
    ASSERT_EQ(writer.open(path.c_str()), nullptr);
    ASSERT_EQ(writer.write("one", true), nullptr);
    // write has only filled the buffer, so the file is still empty.
    EXPECT_EQ(filetest::readFile(path), "");
    ASSERT_EQ(writer.flush(), nullptr);
    EXPECT_EQ(filetest::readFile(path), "one\n");
    // A second open passes what is pending into the previous file.
    ASSERT_EQ(writer.write("two", true), nullptr);
    // Reopening flushes the pending line into the first file before switching; the second path is
    // created by this call.
    ASSERT_EQ(writer.open(dir.file("second.txt").c_str()), nullptr);
    EXPECT_EQ(filetest::readFile(path), "one\ntwo\n");
    ASSERT_EQ(writer.write("three", false), nullptr);
    // false cuts nothing, and a new file holds only what was written.
    ASSERT_EQ(writer.close(false), nullptr);
    EXPECT_EQ(filetest::readFile(dir.file("second.txt")), "three");
}

TEST_F(CTextWriterTest, DestructorFlushesAndCloses) {
    const std::string path = dir.file("dtor.txt");
    {
        CTextWriter writer;
        ASSERT_EQ(writer.open(path.c_str()), nullptr);
        ASSERT_EQ(writer.write("kept", true), nullptr);
    }
    // Leaving the scope ran the destructor, which flushed the buffered line and closed the file.
    EXPECT_EQ(filetest::readFile(path), "kept\n");
}

TEST_F(CTextWriterTest, InheritRewritesInPlace) {
    struct Case {
        bool truncate;
        std::string expected;
    };
    // 100 old bytes; the 10-byte write replaces only the first 10 of them.
    const std::string old(100, 'o');
    // Cutting leaves just the 10 written bytes; keeping leaves them followed by the 90 old bytes
    // from offset 10.
    const std::vector<Case> cases = {
        {true, "0123456789"},
        {false, "0123456789" + old.substr(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.truncate ? "truncate" : "keep the rest");
        const std::string path = dir.file("hundred.txt");
        filetest::writeFile(path, old);
        CFileReader reader;
        // Opened writable (true), which inherit requires.
        ASSERT_EQ(reader.open(path.c_str(), true), nullptr);
        char skipped[40];
        ASSERT_EQ(reader.read(skipped, 40), nullptr);  // writing still starts at 0
        bool locked = false;
        // Takes a lock with arguments 0 and 10 and reports through locked whether it was granted;
        // the lock must pass to the writer along with the descriptor.
        ASSERT_EQ(reader.lock(&locked, 0, 10), nullptr);
        ASSERT_TRUE(locked);

        CTextWriter writer;
        // inherit takes over the reader's open file and its lock: the reader ends closed and
        // another process still cannot lock the file.
        ASSERT_EQ(writer.inherit(reader), nullptr);
        EXPECT_FALSE(reader.isOpen());
        EXPECT_TRUE(writer.getFile().isLocked());
        EXPECT_FALSE(filetest::otherProcessCanLock(path));
        ASSERT_EQ(writer.write("0123456789", false), nullptr);
        ASSERT_EQ(writer.close(c.truncate), nullptr);
        // Closing releases the lock together with the descriptor.
        EXPECT_TRUE(filetest::otherProcessCanLock(path));
        EXPECT_EQ(filetest::readFile(path), c.expected);
    }
}

TEST_F(CTextWriterTest, InheritFailures) {
    const std::string path = dir.file("ro.txt");
    filetest::writeFile(path, "data");
    CFileReader readOnly;
    ASSERT_EQ(readOnly.open(path.c_str(), false), nullptr);
    CTextWriter writer;
    // A reader opened read-only is refused with a three-line error whose first line is the message
    // and whose last is a location in the writer's source.
    const std::vector<std::string> lines = takeLines(writer.inherit(readOnly));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to inherit file '" + path + "' - file is not writable.");
    EXPECT_EQ(lines[2].rfind("Core/CTextWriter", 0), 0u) << lines[2];
    // A refused inherit leaves the reader's file open.
    EXPECT_TRUE(readOnly.isOpen());

    CFileReader closed;
    // A reader that was never opened is refused with its own message.
    EXPECT_EQ(takeMessage(writer.inherit(closed)), "Unable to inherit file - file not open.");
}

TEST_F(CTextWriterTest, SecondInheritClosesThePreviousFile) {
    filetest::writeFile(dir.file("a.txt"), "aaaa");
    filetest::writeFile(dir.file("b.txt"), "bbbb");
    CFileReader first, second;
    ASSERT_EQ(first.open(dir.file("a.txt").c_str(), true), nullptr);
    ASSERT_EQ(second.open(dir.file("b.txt").c_str(), true), nullptr);
    CTextWriter writer;
    ASSERT_EQ(writer.inherit(first), nullptr);
    const int firstDescriptor = writer.getFile().getDescriptor();
    ASSERT_EQ(writer.write("A", false), nullptr);
    // The second inherit flushes "A" into the first file and closes its descriptor before taking
    // over the new one.
    ASSERT_EQ(writer.inherit(second), nullptr);
    EXPECT_FALSE(filetest::descriptorOpen(firstDescriptor));
    // Writing starts at offset 0 and nothing is cut, so "A" replaces only the first byte.
    EXPECT_EQ(filetest::readFile(dir.file("a.txt")), "Aaaa");
    ASSERT_EQ(writer.write("B", false), nullptr);
    ASSERT_EQ(writer.close(false), nullptr);
    EXPECT_EQ(filetest::readFile(dir.file("b.txt")), "Bbbb");
}

TEST_F(CTextWriterTest, WriteWithoutOpenFailsSafely) {
    CTextWriter writer;
    ASSERT_EQ(writer.write("lost", true), nullptr);  // only buffered so far
    // The failure only shows when close tries to flush the buffer with no file behind it.
    const std::vector<std::string> lines = takeLines(writer.close(false));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Unable to write to file", 0), 0u) << lines[0];
    EXPECT_EQ(lines.back().rfind("Core/CTextWriter", 0), 0u) << lines.back();
}

}  // namespace
