/*
 * Tests for CFileReader, each in a fresh temporary folder: reads that demand a full count against
 * readUpTo, which reports what arrived; relative skips and positions past the end; and the error
 * texts, which name the file with slashes. It also covers wide names opened as UTF-8, openRegular
 * refusing anything but a regular file, "*" as standard input, and openStream handing back a
 * positioned input stream. Errors are checked through takeMessage or takeLines, which take
 * ownership of the returned CError and turn it into text.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/COwnedPtr.h"
#include "Core/CString.h"
#include "FileTestSupport.h"
#include "StreamTestSupport.h"

using filetest::TempFolder;
using streamtest::narrowOf;
using streamtest::takeLines;
using streamtest::takeMessage;

namespace {

// Each test gets its own temporary folder; SetUp stops the test early if the folder could not be
// made.
class CFileReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempFolder dir;
};

TEST_F(CFileReaderTest, ReadsSkipsAndStopsAtTheEnd) {
    filetest::writeFile(dir.file("four"), "wxyz");
    CFileReader reader;
    ASSERT_EQ(reader.open(dir.file("four").c_str(), false), nullptr);
    // A reader on a plain file has no memory buffer behind it, so getMemoryPtr yields null.
    EXPECT_EQ(reader.getMemoryPtr(), nullptr);
    EXPECT_FALSE(reader.isWritable());

    char buffer[16] = {};
    // read demands the whole count: asking for 10 bytes of a 4-byte file fails with the message
    // plus one frame line from CFileReader, yet the 4 bytes are already in the buffer.
    std::vector<std::string> lines = takeLines(reader.read(buffer, 10));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unable to read from file '" + dir.file("four") + "' (required 10 bytes, read 4 bytes).");
    EXPECT_EQ(lines[1].rfind("Core/CFileReader", 0), 0u) << lines[1];
    EXPECT_EQ(std::string(buffer, 4), "wxyz");  // what arrived stays, the position is past it

    ASSERT_EQ(reader.setPosition(0), nullptr);
    std::uint32_t count = 10;
    // readUpTo reports what arrived in count instead of failing: 4 from position 0, then 0 at the
    // end, both without error.
    ASSERT_EQ(reader.readUpTo(buffer, &count), nullptr);
    EXPECT_EQ(count, 4u);
    count = 10;
    ASSERT_EQ(reader.readUpTo(buffer, &count), nullptr);
    EXPECT_EQ(count, 0u);

    // skip is relative to the current position: from 4, skipping -3 lands at 1, so the next two
    // bytes are "xy"; from 3, skipping 100 lands at 103.
    ASSERT_EQ(reader.skip(-3), nullptr);  // back from the end
    ASSERT_EQ(reader.read(buffer, 2), nullptr);
    EXPECT_EQ(std::string(buffer, 2), "xy");
    ASSERT_EQ(reader.skip(100), nullptr);  // past the end is allowed
    std::uint64_t position = 0;
    ASSERT_EQ(reader.getPosition(&position), nullptr);
    EXPECT_EQ(position, 103u);
    std::uint64_t left = 1;
    // Past the end, the bytes left come out as 0, not as a wrapped-around difference.
    EXPECT_TRUE(reader.getBytesLeft(&left));
    EXPECT_EQ(left, 0u);
}

// A count below 1 returns before any system call, so it succeeds even on a
// closed handle.
TEST_F(CFileReaderTest, EmptyAndNegativeCountsDoNothing) {
    CFileReader closed;
    char buffer[4];
    EXPECT_EQ(closed.read(buffer, 0), nullptr);
    EXPECT_EQ(closed.read(buffer, -5), nullptr);
    // These unsigned counts are all below 1 when taken as signed, so readUpTo returns at once and
    // leaves count as it was.
    for (std::uint32_t asked : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        std::uint32_t count = asked;
        EXPECT_EQ(closed.readUpTo(buffer, &count), nullptr);
        EXPECT_EQ(count, asked);
    }
    std::uint32_t count = 2;
    // A count of 2 does reach the system call on the closed handle, so the error names the empty
    // name, and count keeps the asked value.
    EXPECT_EQ(takeMessage(closed.readUpTo(buffer, &count)),
              "Error reading from file '', required 2 bytes (error 9).");
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(takeMessage(closed.read(buffer, 3)), "Error reading from file '', required 3 bytes (error 9).");
}

TEST_F(CFileReaderTest, ShortReadOfPipeAndSkipError) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string name = "/dev/fd/" + std::to_string(fds[0]);
    CFileReader reader;
    ASSERT_EQ(reader.open(name.c_str(), false), nullptr);
    ASSERT_EQ(write(fds[1], "abc", 3), 3);
    char buffer[8];
    // Only 3 bytes wait in the pipe while its write end stays open; the reader reports the short
    // read rather than waiting for more.
    EXPECT_EQ(takeMessage(reader.read(buffer, 8)),
              "Unable to read from file '" + name + "' (required 8 bytes, read 3 bytes).");
    // A pipe cannot be repositioned, so skip fails, and the message gives the signed offset as
    // asked.
    EXPECT_EQ(takeMessage(reader.skip(-7)),
              "Unable to increment file's '" + name + "' position by -7 (error 29).");
    reader.close();
    close(fds[0]);
    close(fds[1]);
}

TEST_F(CFileReaderTest, OpenStoresNameWithSlashes) {
    filetest::writeFile(dir.file("b.txt"), "x");
    std::string backslashed = dir.file("b.txt");
    // Every slash becomes a backslash; open turns them back, so the stored name uses slashes.
    for (char& c : backslashed)
        if (c == '/') c = '\\';
    CFileReader reader;
    ASSERT_EQ(reader.open(backslashed.c_str(), false), nullptr);
    EXPECT_EQ(narrowOf(reader.getName()), dir.file("b.txt"));

    // The failure names the file with slashes too and keeps the name; the
    // descriptor stays -1.
    std::string missing = dir.file("none\\c.txt");
    // The failed open still stores the converted name, while the descriptor stays -1.
    EXPECT_EQ(takeMessage(reader.open(missing.c_str(), false)),
              "Unable to open file '" + dir.file("none/c.txt") + "' for reading (error 2).");
    EXPECT_EQ(reader.getDescriptor(), -1);
    EXPECT_EQ(narrowOf(reader.getName()), dir.file("none/c.txt"));
}

TEST_F(CFileReaderTest, WideNamesAreOpenedAsUtf8) {
    CString name(dir.file("").c_str());
    // One non-ASCII code point makes the whole name wide; the file on disk must appear under its
    // UTF-8 bytes.
    const char32_t wideTail[] = {U'\x20AC', U'.', U'd', 0};
    name.append(CString(wideTail));
    ASSERT_TRUE(name.isWide());
    CFileReader writable;
    // Opening with writable set creates the file when it is missing.
    ASSERT_EQ(writable.open(name, true), nullptr);  // created when missing
    EXPECT_TRUE(writable.isWritable());
    EXPECT_TRUE(filetest::fileExists(dir.file("\xE2\x82\xAC.d")));
}

// Only a regular file opens, and the open never waits: a named pipe without
// a writer, a folder and a device are refused as such; a missing name fails
// like any open.
TEST_F(CFileReaderTest, OpenRegularRefusesEverythingElse) {
    filetest::writeFile(dir.file("plain"), "abc");
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    // A link to /dev/null, so openRegular follows it to a device and must refuse it.
    ASSERT_EQ(symlink("/dev/null", dir.file("device").c_str()), 0);
    const struct {
        const char* name;
        bool opens, notRegular;
    } cases[] = {
        {"plain", true, false}, {"pipe", false, true}, {"folder", false, true},
        {"device", false, true}, {"missing", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFileReader reader;
        // notRegular starts at the opposite of the expected value, so each case proves the call
        // sets it, including clearing it for the missing name.
        bool notRegular = !c.notRegular;
        const std::string message = takeMessage(reader.openRegular(dir.file(c.name).c_str(), &notRegular));
        // takeMessage gives "<no error>" for a null error.
        EXPECT_EQ(message == "<no error>", c.opens) << message;
        EXPECT_EQ(reader.isOpen(), c.opens);
        EXPECT_EQ(notRegular, c.notRegular);
        if (c.notRegular) {
            EXPECT_EQ(message, "'" + dir.file(c.name) + "' is not a regular file.");
        }
    }
    CFileReader reader;
    bool notRegular = true;
    ASSERT_EQ(reader.openRegular(dir.file("plain").c_str(), &notRegular), nullptr);
    char buffer[4] = {};
    ASSERT_EQ(reader.read(buffer, 3), nullptr);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(CFileReaderTest, StarIsStandardInput) {
    const char32_t wideStar[] = {U'*', 0};
    // The narrow and the wide spelling of "*" both map to descriptor 0 with the narrow name
    // "stdin".
    for (const CString& name : {CString("*"), CString(wideStar)}) {
        CFileReader reader;
        ASSERT_EQ(reader.open(name, false), nullptr);
        EXPECT_EQ(reader.getDescriptor(), 0);
        EXPECT_EQ(narrowOf(reader.getName()), "stdin");
        EXPECT_FALSE(reader.getName().isWide());
    }
    // Only the exact name is special.
    CFileReader reader;
    // "*e" is not special for a reader, so it is opened as a relative file name and fails.
    EXPECT_EQ(takeMessage(reader.open("*e", false)), "Unable to open file '*e' for reading (error 2).");
}

TEST_F(CFileReaderTest, OpenStreamForResourceFallback) {
    filetest::writeFile(dir.file("res"), "resource");
    COwnedPtr<CPosInputStream> stream;
    // openStream wraps a reader in the owned CPosInputStream, which then reads and sizes like the
    // file.
    ASSERT_EQ(CFileReader::openStream(dir.file("res").c_str(), stream), nullptr);
    ASSERT_TRUE(stream);
    char buffer[8];
    ASSERT_EQ(stream->read(buffer, 8), nullptr);
    EXPECT_EQ(std::string(buffer, 8), "resource");
    std::uint64_t size = 0;
    ASSERT_EQ(stream->getSize(&size), nullptr);
    EXPECT_EQ(size, 8u);

    // A failure leaves the unopened reader in place; the error has the
    // reader's frame only.
    std::vector<std::string> lines = takeLines(CFileReader::openStream(dir.file("gone").c_str(), stream));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unable to open file '" + dir.file("gone") + "' for reading (error 2).");
    // After a failure the pointer still holds the unopened reader, with no memory buffer.
    EXPECT_TRUE(stream);
    EXPECT_EQ(stream->getMemoryPtr(), nullptr);
}

}  // namespace
