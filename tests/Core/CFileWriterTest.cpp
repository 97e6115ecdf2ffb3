/*
 * Tests for CFileWriter: opening to rewrite, which empties the file, or to append, both creating a
 * missing file with mode 0644 less the umask. They also cover writeText's UTF-8 output with a
 * terminator, open failures that name their purpose, and write and flush errors from a closed
 * handle, a full device and a non-blocking pipe. The last test checks that "*" and "*e" go to
 * standard output and standard error.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "Core/CFileWriter.h"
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
class CFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    TempFolder dir;
};

TEST_F(CFileWriterTest, RewritesOrAppends) {
    const std::string path = dir.file("out");
    filetest::writeFile(path, "old contents");
    CFileWriter writer;
    // With append false, the existing "old contents" are cut away on open.
    ASSERT_EQ(writer.open(path.c_str(), false), nullptr);  // rewriting empties it
    EXPECT_TRUE(writer.isWritable());
    ASSERT_EQ(writer.write("abc", 3), nullptr);
    // writeText turns "\xE9" into the two UTF-8 bytes C3 A9 and adds a zero terminator: 3 + 1 + 2
    // + 1 gives the 7 bytes checked below.
    ASSERT_EQ(writer.writeText("d\xE9", true), nullptr);  // UTF-8 and a terminator
    ASSERT_EQ(writer.flush(), nullptr);
    std::uint64_t size = 0;
    ASSERT_EQ(writer.getSize(&size), nullptr);
    EXPECT_EQ(size, 7u);

    // Reopening closes the first handle; appending then puts "Z" after the 7 bytes, making 8.
    ASSERT_EQ(writer.open(path.c_str(), true), nullptr);  // closes the first, then appends
    ASSERT_EQ(writer.write("Z", 1), nullptr);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(filetest::readFile(path), std::string("abcd\xC3\xA9\0Z", 8));

    // Both modes create a missing file with mode 0644.
    for (bool append : {false, true}) {
        const std::string created = dir.file(append ? "new-a" : "new-r");
        ASSERT_EQ(writer.open(created.c_str(), append), nullptr);
        struct stat info;
        ASSERT_EQ(stat(created.c_str(), &info), 0);
        // The umask can only be read by setting it, so it is set to 0 and put straight back; with
        // mask 022 the expected mode stays 0644, with 077 it is 0600.
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(info.st_mode & 0777, 0644u & ~mask);
    }
}

TEST_F(CFileWriterTest, OpenFailureNamesThePurpose) {
    struct Case {
        bool append;
        const char* purpose;
    };
    for (const Case& c : {Case{false, "rewriting"}, Case{true, "appending"}}) {
        CFileWriter writer;
        // The backslashes are stored as slashes, and the message's purpose word follows the append
        // flag.
        std::vector<std::string> lines = takeLines(writer.open(dir.file("no\\such\\f").c_str(), c.append));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Unable to open file '" + dir.file("no/such/f") + "' for " + c.purpose + " (error 2).");
        EXPECT_EQ(lines[1].rfind("Core/CFileWriter", 0), 0u) << lines[1];
        EXPECT_EQ(writer.getDescriptor(), -1);
        EXPECT_EQ(narrowOf(writer.getName()), dir.file("no/such/f"));
    }
}

TEST_F(CFileWriterTest, WriteErrors) {
    CFileWriter closed;
    EXPECT_EQ(closed.write("x", 0), nullptr);  // counts below 1: no system call
    // 0xFFFFFFFF is below 1 when taken as signed, so this write also makes no system call.
    EXPECT_EQ(closed.write("x", 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(takeMessage(closed.write("x", 1)), "Unable to write to file '' (error 9).");

    CFileWriter full;
    ASSERT_EQ(full.open("/dev/full", true), nullptr);
    // /dev/full refuses every write, and its flush fails with an error of its own.
    EXPECT_EQ(takeMessage(full.write("x", 1)), "Unable to write to file '/dev/full' (error 28).");
    EXPECT_EQ(takeMessage(full.flush()), "Unable to flush data to file '/dev/full' (error 22).");

    // A non-blocking pipe takes only what fits.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The pipe's capacity is set to 4096, so a write that cannot block stops after exactly that
    // many bytes.
    ASSERT_EQ(fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
    const std::string name = "/dev/fd/" + std::to_string(fds[1]);
    CFileWriter pipeWriter;
    ASSERT_EQ(pipeWriter.open(name.c_str(), true), nullptr);
    // With O_NONBLOCK and no reader draining the pipe, the write returns a partial count instead
    // of hanging, and the writer reports it rather than retrying.
    ASSERT_EQ(fcntl(pipeWriter.getDescriptor(), F_SETFL, O_NONBLOCK), 0);
    std::vector<char> data(10000, 'p');
    EXPECT_EQ(takeMessage(pipeWriter.write(data.data(), 10000)),
              "Unable to write to file '" + name + "' (required 10000 bytes, written 4096 bytes).");
    pipeWriter.close();
    close(fds[0]);
    close(fds[1]);
}

TEST_F(CFileWriterTest, SpecialNames) {
    struct Case {
        CString name;
        int descriptor;
        const char* stored;
    };
    const char32_t wideErr[] = {U'*', U'e', 0};
    const Case cases[] = {
        {CString("*"), 1, "stdout"},
        {CString("*e"), 2, "stderr"},
        {CString(wideErr), 2, "stderr"},
    };
    for (const Case& c : cases) {
        CFileWriter writer;
        // Append mode is passed, yet the special names still map to descriptors 1 and 2, with
        // narrow names, even from a wide "*e".
        ASSERT_EQ(writer.open(c.name, true), nullptr);
        EXPECT_EQ(writer.getDescriptor(), c.descriptor);
        EXPECT_EQ(narrowOf(writer.getName()), c.stored);
        EXPECT_FALSE(writer.getName().isWide());
        EXPECT_TRUE(writer.isWritable());
        EXPECT_TRUE(writer.isStandardStream());
    }
    // Other names starting with '*' are ordinary files.
    CFileWriter writer;
    // Any other name starting with '*' is an ordinary file, created in the temporary folder.
    const std::string name = dir.file("*x");
    ASSERT_EQ(writer.open(name.c_str(), false), nullptr);
    EXPECT_FALSE(writer.isStandardStream());
    EXPECT_TRUE(filetest::fileExists(name));
}

}  // namespace
