#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CFileBase.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CString.h"
#include "FileTestSupport.h"
#include "StreamTestSupport.h"

using filetest::LockHolder;
using filetest::TempFolder;
using streamtest::linesOf;
using streamtest::narrowOf;
using streamtest::takeLines;
using streamtest::takeMessage;

// lockf as the file layer sees it: the system's, unless a test makes the
// non-waiting tries fail with a chosen error number.
namespace {
int gForcedTryLockError = 0;
}

extern "C" int lockf(int fd, int cmd, off_t length) {
    using LockfFunction = int (*)(int, int, off_t);
    static LockfFunction systemLockf = reinterpret_cast<LockfFunction>(dlsym(RTLD_NEXT, "lockf"));
    if (cmd == F_TLOCK && gForcedTryLockError != 0) {
        errno = gForcedTryLockError;
        return -1;
    }
    return systemLockf(fd, cmd, length);
}

namespace {

class CFileBaseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    void TearDown() override { gForcedTryLockError = 0; }

    // A file of the given size (bytes 'a', 'b', ...) opened for writing
    // (appending, so nothing is cut) and positioned at position.
    void openWriter(CFileWriter& writer, const std::string& name, int size, std::uint64_t position) {
        std::string bytes;
        for (int i = 0; i < size; ++i) bytes.push_back(char('a' + i % 26));
        filetest::writeFile(dir.file(name), bytes);
        ASSERT_EQ(writer.open(dir.file(name).c_str(), true), nullptr);
        ASSERT_EQ(writer.setPosition(position), nullptr);
    }

    std::uint64_t positionOf(CFileBase& file) {
        std::uint64_t position = 999;
        EXPECT_EQ(file.getPosition(&position), nullptr);
        return position;
    }

    TempFolder dir;
};

TEST_F(CFileBaseTest, PositionAndSize) {
    CFileWriter writer;
    openWriter(writer, "ten", 10, 4);
    EXPECT_EQ(positionOf(writer), 4u);
    std::uint64_t size = 0;
    ASSERT_EQ(writer.getSize(&size), nullptr);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(positionOf(writer), 4u);  // getSize keeps the position
    ASSERT_EQ(writer.setPosition(20), nullptr);  // beyond the end is allowed
    EXPECT_EQ(positionOf(writer), 20u);
}

// lseek on a pipe fails with ESPIPE (29); each error names the file.
TEST_F(CFileBaseTest, PositionErrorsNameFileAndErrno) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string name = "/dev/fd/" + std::to_string(fds[0]);
    CFileReader reader;
    ASSERT_EQ(reader.open(name.c_str(), false), nullptr);
    std::uint64_t value = 0;
    EXPECT_EQ(takeMessage(reader.getPosition(&value)), "Unable to get file's '" + name + "' position (error 29).");
    EXPECT_EQ(takeMessage(reader.setPosition(5000000000ull)),
              "Unable to set file's '" + name + "' position to 5000000000 (error 29).");
    std::vector<std::string> lines = takeLines(reader.getSize(&value));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unable to get file's '" + name + "' size (error 29).");
    EXPECT_EQ(lines[1].rfind("Core/CFileBase", 0), 0u) << lines[1];
    EXPECT_EQ(reader.close(), nullptr);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(CFileBaseTest, FreeLockIsTakenAtOnceKeepingThePosition) {
    CFileWriter writer;
    openWriter(writer, "free", 10, 7);
    bool locked = false;
    ASSERT_EQ(writer.lock(&locked, 1, 0), nullptr);  // even a tiny limit wins a free lock
    EXPECT_TRUE(locked);
    EXPECT_TRUE(writer.isLocked());
    EXPECT_EQ(positionOf(writer), 7u);
    EXPECT_FALSE(filetest::otherProcessCanLock(dir.file("free")));

    ASSERT_EQ(writer.close(), nullptr);  // unlocks before closing
    EXPECT_FALSE(writer.isLocked());
    EXPECT_TRUE(writer.getName().isEmpty());
    EXPECT_TRUE(filetest::otherProcessCanLock(dir.file("free")));
    EXPECT_EQ(writer.close(), nullptr);  // a second close does nothing
}

TEST_F(CFileBaseTest, LockHeldByOtherProcessIsNotWonWithoutWaiting) {
    CFileWriter writer;
    openWriter(writer, "held", 10, 3);
    LockHolder holder(dir.file("held"));
    ASSERT_TRUE(holder.locked());
    bool locked = true;
    EXPECT_EQ(writer.lock(&locked, 0, 0), nullptr);
    EXPECT_FALSE(locked);
    EXPECT_FALSE(writer.isLocked());
    EXPECT_EQ(positionOf(writer), 3u);
}

TEST_F(CFileBaseTest, LockTimesOutWithTheLimitInSeconds) {
    struct Case {
        int timeoutMs;
        const char* message;
    };
    const Case cases[] = {
        {50, "Lock wait timeout after 0.050 seconds."},
        {100, "Lock wait timeout after 0.100 seconds."},
    };
    CFileWriter writer;
    openWriter(writer, "timeout", 10, 5);
    LockHolder holder(dir.file("timeout"));
    ASSERT_TRUE(holder.locked());
    for (const Case& c : cases) {
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        bool locked = true;
        CError* error = writer.lock(&locked, c.timeoutMs, 10);
        const double elapsed = filetest::secondsSince(start);
        EXPECT_FALSE(locked);
        EXPECT_GE(elapsed, c.timeoutMs * 0.001);
        std::vector<std::string> lines = takeLines(error);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_EQ(lines[1].rfind("Core/CFileBase", 0), 0u) << lines[1];
        EXPECT_EQ(positionOf(writer), 5u);
    }
}

TEST_F(CFileBaseTest, LockWithoutLimitWaitsUntilTheOtherProcessLetsGo) {
    CFileWriter writer;
    openWriter(writer, "wait", 10, 0);
    LockHolder holder(dir.file("wait"), 150);
    ASSERT_TRUE(holder.locked());
    for (int pauseMs : {0, 5}) {
        bool locked = false;
        ASSERT_EQ(writer.lock(&locked, -1, pauseMs), nullptr);
        EXPECT_TRUE(locked);
    }
    EXPECT_FALSE(filetest::otherProcessCanLock(dir.file("wait")));
}

// A conflicting lock comes back as EAGAIN or, on Linux, as EACCES: both mean
// "not won". Any other error number fails the try and restores the position.
TEST_F(CFileBaseTest, TryLockErrorNumbers) {
    struct Case {
        int error;
        const char* message;  // null: not won, no error
    };
    const Case cases[] = {{EAGAIN, nullptr}, {EACCES, nullptr}, {ENOLCK, "Unable to lock file '%s' (error 37)."}};
    CFileWriter writer;
    openWriter(writer, "errno", 10, 6);
    const std::string name = dir.file("errno");
    for (const Case& c : cases) {
        for (int timeoutMs : {0, -1}) {
            if (!c.message && timeoutMs < 0) continue;  // would wait for ever
            gForcedTryLockError = c.error;
            bool locked = true;
            CError* error = writer.lock(&locked, timeoutMs, 0);
            gForcedTryLockError = 0;
            EXPECT_FALSE(locked) << c.error;
            EXPECT_FALSE(writer.isLocked());
            if (!c.message) {
                EXPECT_EQ(error, nullptr) << c.error;
                CError::destroy(error);
            } else {
                std::string expected = c.message;
                expected.replace(expected.find("%s"), 2, name);
                std::vector<std::string> lines = takeLines(error);
                ASSERT_EQ(lines.size(), 3u);  // the try's frame and the lock's frame
                EXPECT_EQ(lines[0], expected);
            }
            EXPECT_EQ(positionOf(writer), 6u);
        }
    }
}

TEST_F(CFileBaseTest, LockOnReadOnlyFileFails) {
    filetest::writeFile(dir.file("ro"), "data");
    CFileReader reader;
    ASSERT_EQ(reader.open(dir.file("ro").c_str(), false), nullptr);
    bool locked = true;
    EXPECT_EQ(takeMessage(reader.lock(&locked, 0, 0)), "Unable to lock file '" + dir.file("ro") + "' (error 9).");
    EXPECT_FALSE(locked);
}

TEST_F(CFileBaseTest, TruncateCutsAtThePosition) {
    CFileWriter writer;
    openWriter(writer, "cut", 10, 4);
    ASSERT_EQ(writer.truncate(), nullptr);
    std::uint64_t size = 0;
    ASSERT_EQ(writer.getSize(&size), nullptr);
    EXPECT_EQ(size, 4u);
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(filetest::readFile(dir.file("cut")), "abcd");

    // A reader is writable only when opened so.
    filetest::writeFile(dir.file("keep"), "0123456789");
    CFileReader reader;
    ASSERT_EQ(reader.open(dir.file("keep").c_str(), false), nullptr);
    ASSERT_EQ(reader.setPosition(2), nullptr);
    EXPECT_EQ(takeMessage(reader.truncate()),
              "Unable to truncate file '" + dir.file("keep") + "' - file is not writable.");
    EXPECT_EQ(filetest::readFile(dir.file("keep")), "0123456789");
    ASSERT_EQ(reader.open(dir.file("keep").c_str(), true), nullptr);
    ASSERT_EQ(reader.setPosition(2), nullptr);
    EXPECT_EQ(reader.truncate(), nullptr);
    EXPECT_EQ(filetest::readFile(dir.file("keep")), "01");

    CFileWriter device;
    ASSERT_EQ(device.open("/dev/full", false), nullptr);
    EXPECT_EQ(takeMessage(device.truncate()), "Unable to truncate file '/dev/full' (error 22).");
}

TEST_F(CFileBaseTest, InheritFailuresChangeNothing) {
    CFileWriter holder;
    openWriter(holder, "mine", 4, 0);
    CFileWriter closed;
    EXPECT_EQ(takeMessage(holder.inherit(closed)), "Unable to inherit file - file not open.");

    filetest::writeFile(dir.file("ro"), "data");
    CFileReader readOnly;
    ASSERT_EQ(readOnly.open(dir.file("ro").c_str(), false), nullptr);
    EXPECT_EQ(takeMessage(holder.inherit(readOnly)),
              "Unable to inherit file '" + dir.file("ro") + "' - file is not writable.");
    EXPECT_TRUE(readOnly.isOpen());
    EXPECT_EQ(narrowOf(readOnly.getName()), dir.file("ro"));
    EXPECT_EQ(narrowOf(holder.getName()), dir.file("mine"));
}

TEST_F(CFileBaseTest, InheritTakesDescriptorNameAndLock) {
    CFileWriter source;
    openWriter(source, "shared", 10, 0);
    bool locked = false;
    ASSERT_EQ(source.lock(&locked, 0, 0), nullptr);
    ASSERT_TRUE(locked);
    ASSERT_EQ(source.setPosition(8), nullptr);
    const int descriptor = source.getDescriptor();

    CFileReader taker;  // a closed handle of another kind
    ASSERT_EQ(taker.inherit(source), nullptr);
    EXPECT_EQ(taker.getDescriptor(), descriptor);
    EXPECT_EQ(narrowOf(taker.getName()), dir.file("shared"));
    EXPECT_TRUE(taker.isWritable());
    EXPECT_TRUE(taker.isLocked());
    EXPECT_EQ(positionOf(taker), 0u);
    EXPECT_EQ(source.getDescriptor(), -1);
    EXPECT_TRUE(source.getName().isEmpty());

    EXPECT_EQ(source.close(), nullptr);  // only empties its name
    EXPECT_TRUE(filetest::descriptorOpen(descriptor));
    EXPECT_FALSE(filetest::otherProcessCanLock(dir.file("shared")));
    ASSERT_EQ(taker.close(), nullptr);
    EXPECT_TRUE(filetest::otherProcessCanLock(dir.file("shared")));
}

TEST_F(CFileBaseTest, DestructorUnlocksAndCloses) {
    int descriptor = -1;
    {
        CFileWriter writer;
        openWriter(writer, "scoped", 10, 9);
        bool locked = false;
        ASSERT_EQ(writer.lock(&locked, 0, 0), nullptr);
        ASSERT_TRUE(locked);
        descriptor = writer.getDescriptor();
        EXPECT_FALSE(filetest::otherProcessCanLock(dir.file("scoped")));
    }
    EXPECT_FALSE(filetest::descriptorOpen(descriptor));
    EXPECT_TRUE(filetest::otherProcessCanLock(dir.file("scoped")));
}

// The standard streams belong to the host process: handles on them let go of
// them without closing them, on close and in the destructor.
TEST_F(CFileBaseTest, StandardStreamsStayOpen) {
    const int saved[3] = {dup(0), dup(1), dup(2)};
    {
        CFileWriter out, err;
        CFileReader in;
        ASSERT_EQ(out.open("*", false), nullptr);
        ASSERT_EQ(err.open("*e", true), nullptr);
        ASSERT_EQ(in.open("*", false), nullptr);
        EXPECT_TRUE(out.isStandardStream());
        EXPECT_EQ(out.close(), nullptr);
        EXPECT_EQ(out.getDescriptor(), -1);
        EXPECT_TRUE(out.getName().isEmpty());
        EXPECT_EQ(in.close(), nullptr);
        // err is let go of by its destructor.
    }
    bool open[3];
    for (int fd = 0; fd < 3; ++fd) open[fd] = filetest::descriptorOpen(fd);
    for (int fd = 0; fd < 3; ++fd) {
        if (!open[fd]) dup2(saved[fd], fd);
        close(saved[fd]);
    }
    EXPECT_TRUE(open[0]);
    EXPECT_TRUE(open[1]);
    EXPECT_TRUE(open[2]);
}

}  // namespace

// replaceFile: the target changes only as a whole, keeps its permission
// bits, and no temporary is left behind either way.
TEST_F(CFileBaseTest, ReplaceFileIsAllOrNothing) {
    const std::string target = dir.file("bank.cbf");
    filetest::writeFile(target, "old contents");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);

    CError* error = CFileWriter::replaceFile(CString(target.c_str()), [](CFileWriter& writer) {
        return writer.write("new", 3);
    });
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(filetest::readFile(target), "new");
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // A writer that fails part-way: the old file stays whole.
    error = CFileWriter::replaceFile(CString(target.c_str()), [](CFileWriter& writer) -> CError* {
        if (CError* e = writer.write("partial", 7)) return e;
        return TRV_ERROR("serialisation failed");
    });
    EXPECT_EQ(takeMessage(error), "serialisation failed");
    EXPECT_EQ(filetest::readFile(target), "new");

    // A folder that does not exist: an error naming the file, nothing made.
    error = CFileWriter::replaceFile(CString(dir.file("missing/x.cbf").c_str()),
                                     [](CFileWriter& writer) { return writer.write("x", 1); });
    EXPECT_NE(error, nullptr);
    CError::destroy(error);

    // A new file gets the default mode; only the target remains in the folder.
    ASSERT_EQ(CFileWriter::replaceFile(CString(dir.file("fresh").c_str()),
                                       [](CFileWriter& writer) { return writer.write("f", 1); }),
              nullptr);
    EXPECT_EQ(filetest::readFile(dir.file("fresh")), "f");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bank.cbf", "fresh"}));

    // The longest name a folder takes (255 bytes) is written too: the
    // temporary's own name must fit as well.
    const std::string longest = dir.file(std::string(251, 'n') + ".cpf");
    error = CFileWriter::replaceFile(CString(longest.c_str()), [](CFileWriter& writer) { return writer.write("l", 1); });
    EXPECT_EQ(takeMessage(error), "<no error>");
    EXPECT_EQ(filetest::readFile(longest), "l");
}

// The other process of ReplaceFileRemovesTemporariesOfKilledWriters:
// replaces the file ONDALIS_REPLACE_KILLED_TARGET over and over until it is
// killed (for a minute at most).
TEST(FileWriterChild, ReplacesUntilKilled) {
    const char* target = std::getenv("ONDALIS_REPLACE_KILLED_TARGET");
    if (!target) GTEST_SKIP() << "the other process of ReplaceFileRemovesTemporariesOfKilledWriters";
    const std::string data = filetest::noise(4u << 20, 11);
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end)
        CError::destroy(CFileWriter::replaceFile(CString(target), [&data](CFileWriter& writer) {
            return writer.write(data.data(), std::uint32_t(data.size()));
        }));
}

// A save killed half-way leaves its hidden temporary beside the file; the
// next save into that folder removes it.
TEST_F(CFileBaseTest, ReplaceFileRemovesTemporariesOfKilledWriters) {
    const std::string target = dir.file("bank.cbf");
    filetest::writeFile(target, "old contents");
    filetest::ChildTest child("FileWriterChild.ReplacesUntilKilled", {{"ONDALIS_REPLACE_KILLED_TARGET", target}});
    ASSERT_TRUE(filetest::killDuringWrite(child, dir.path(), ".replace-")) << child.output();
    ASSERT_EQ(CFileWriter::replaceFile(CString(dir.file("preset.cpf").c_str()),
                                       [](CFileWriter& writer) { return writer.write("p", 1); }),
              nullptr);
    EXPECT_EQ(filetest::namesStartingWith(dir.path(), ".replace-"), std::vector<std::string>{});
    // The file the killed save replaced is whole: as before, or as one of
    // its saves wrote it.
    const std::string now = filetest::readFile(target);
    EXPECT_TRUE(now == "old contents" || now == filetest::noise(4u << 20, 11));
}

// Names a user chose: replaceFile and openRegular take a backslash as part
// of the file name (a plain open turns it into a folder separator).
TEST_F(CFileBaseTest, ReplaceFileAndOpenRegularTakeNamesAsGiven) {
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    const std::string named = dir.file("sub\\name.ccf");
    ASSERT_EQ(CFileWriter::replaceFile(CString(named.c_str()),
                                       [](CFileWriter& writer) { return writer.write("ab", 2); }),
              nullptr);
    EXPECT_EQ(filetest::readFile(named), "ab");
    EXPECT_FALSE(std::filesystem::exists(dir.file("sub/name.ccf")));

    filetest::writeFile(dir.file("sub/name.ccf"), "other");
    CFileReader reader;
    bool notRegular = true;
    ASSERT_EQ(reader.openRegular(CString(named.c_str()), &notRegular), nullptr);
    char buffer[3] = {};
    ASSERT_EQ(reader.read(buffer, 2), nullptr);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(reader.getName(), CString(named.c_str()));
}

// A file in a preset folder that is a symbolic link stays one when it is
// saved over: the file it leads to (through a relative or absolute target,
// a chain of links, or a target not made yet) takes the new contents, its
// temporary beside it, and the link is not touched. A chain that never ends
// is refused and changes nothing.
TEST_F(CFileBaseTest, ReplaceFileWritesThroughSymbolicLinks) {
    ASSERT_EQ(mkdir(dir.file("presets").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("store").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link -> target as stored in the link
        const char* target;                                      // the file that takes the contents
        bool targetExists;
    };
    const std::string store = dir.file("store");
    const Case cases[] = {
        {"absolute target", {{"presets/a.cpf", store + "/a.cpf"}}, "store/a.cpf", true},
        {"relative target", {{"presets/b.cpf", "../store/b.cpf"}}, "store/b.cpf", true},
        {"chain of two links", {{"presets/c.cpf", "c2.cpf"}, {"presets/c2.cpf", "../store/c.cpf"}}, "store/c.cpf",
         true},
        {"target not made yet", {{"presets/d.cpf", "../store/d.cpf"}}, "store/d.cpf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.targetExists) filetest::writeFile(dir.file(c.target), "old");
        for (const auto& [link, target] : c.links) ASSERT_EQ(symlink(target.c_str(), dir.file(link).c_str()), 0);
        const std::string saved = dir.file(c.links.front().first);
        ASSERT_EQ(CFileWriter::replaceFile(CString(saved.c_str()),
                                           [](CFileWriter& writer) { return writer.write("new", 3); }),
                  nullptr);
        for (const auto& [link, target] : c.links) {
            struct stat info {};
            ASSERT_EQ(lstat(dir.file(link).c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
            EXPECT_EQ(std::filesystem::read_symlink(dir.file(link)).string(), target);
        }
        EXPECT_EQ(filetest::readFile(dir.file(c.target)), "new");
        EXPECT_EQ(filetest::readFile(saved), "new");
    }
    // Only the links in the preset folder, only the targets in the other:
    // no temporary left behind in either.
    std::vector<std::string> names;
    for (const char* folder : {"presets", "store"})
        for (const auto& entry : std::filesystem::directory_iterator(dir.file(folder)))
            names.push_back(std::string(folder) + "/" + entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"presets/a.cpf", "presets/b.cpf", "presets/c.cpf", "presets/c2.cpf",
                                               "presets/d.cpf", "store/a.cpf", "store/b.cpf", "store/c.cpf",
                                               "store/d.cpf"}));

    ASSERT_EQ(symlink("loop2", dir.file("presets/loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", dir.file("presets/loop2").c_str()), 0);
    CError* error = CFileWriter::replaceFile(CString(dir.file("presets/loop1").c_str()),
                                             [](CFileWriter& writer) { return writer.write("x", 1); });
    EXPECT_NE(takeMessage(error).find("do not end in a file"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(lstat(dir.file("presets/loop1").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A chunk file a user chose is written only at an absolute path, as it is
// read only from one: a relative one is refused before anything is made.
TEST_F(CFileBaseTest, ChunkFilesAreWrittenOnlyAtAbsolutePaths) {
    const CByteBuffer bytes("abc", 3);
    const std::string relative = "ondalis-relative-chunk-file.cpf";
    std::remove(relative.c_str());
    EXPECT_EQ(takeMessage(CFileWriter::writeChunkFile(CString(relative.c_str()), bytes, 0x61727073u)),
              "The file name 'ondalis-relative-chunk-file.cpf' is not absolute.");
    EXPECT_FALSE(filetest::fileExists(relative));
    EXPECT_EQ(takeMessage(CFileWriter::writeChunkFile(CString(), bytes, 0x61727073u)),
              "The file name '' is not absolute.");

    const std::string absolute = dir.file("chunk.cpf");
    ASSERT_EQ(CFileWriter::writeChunkFile(CString(absolute.c_str()), bytes, 0x61727073u), nullptr);
    CByteBuffer back;
    ASSERT_EQ(CFileReader::readChunkFile(CString(absolute.c_str()), 0x61727073u, back), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), back.size()), "abc");
}
