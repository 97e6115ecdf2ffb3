/*
 * Tests the logging functions: a log file that, once set, receives lines through the standard
 * error stream, a console that takes lines and clears, formatted lines with an optional context,
 * whole lines under concurrent writers, and the bench counter report. The fixture saves the
 * standard error descriptor and detaches any console before each test. Afterwards it turns every
 * destination off, restores the descriptor and console, removes the per-process files and clears
 * the counters, so no redirection carries into the next test.
 */
#include "Core/CLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/CString.h"
#include "FileTestSupport.h"

using filetest::readFile;
using filetest::writeFile;

namespace {

// Records each line it gets and counts clears. clear also empties the record, so after clearLog
// only later lines remain.
class CollectingConsole : public CConsole {
public:
    std::vector<std::string> lines;
    int clears = 0;
    void clear() override {
        ++clears;
        lines.clear();
    }
    void writeLine(const char* text) override { lines.emplace_back(text); }
};

// A change in this inode means logging has pointed standard error at a file.
ino_t stderrInode() {
    struct stat st {};
    fstat(fileno(stderr), &st);
    return st.st_ino;
}

// Logging to a file points the standard error stream at it; the fixture puts
// the original stream back and turns every destination off afterwards.
class CLogTest : public testing::Test {
protected:
    void SetUp() override {
        // Flushing before the dup sends text still buffered to the original stream, not to a later
        // log file.
        std::fflush(stderr);
        savedStderr = dup(fileno(stderr));
        // Tests run as parallel processes: each gets files of its own.
        std::string stem = testing::TempDir() + "ondalis_log_test_" + std::to_string(getpid());
        path = stem + ".txt";
        other = stem + "_2.txt";
        // setLogConsole returns the console it replaces. TearDown puts that console back.
        previousConsole = setLogConsole(nullptr);
    }
    void TearDown() override {
        setLogFilePath("");
        setLogConsole(previousConsole);
        std::fflush(stderr);
        // Restoring the saved descriptor undoes any redirection to the log file. The flush just
        // before sends pending text to the file first.
        dup2(savedStderr, fileno(stderr));
        close(savedStderr);
        std::remove(path.c_str());
        std::remove(other.c_str());
        benchCountersClear();
    }

    int savedStderr = -1;
    std::string path;
    std::string other;
    CConsole* previousConsole = nullptr;
};

}  // namespace

TEST_F(CLogTest, NothingHappensWithoutPathOrConsole) {
    // Setting and then clearing the path leaves no destination. The line is dropped, stderr keeps
    // its target, and the old file is untouched.
    writeFile(path, "keep\n");
    ASSERT_TRUE(setLogFilePath(path.c_str()));
    ASSERT_TRUE(setLogFilePath(""));
    ino_t before = stderrInode();
    logLine("dropped", true);
    EXPECT_EQ(stderrInode(), before);
    EXPECT_EQ(readFile(path), "keep\n");
    EXPECT_STREQ(getLogFilePath(), "");
}

// A false flag omits the newline, so "two" and "three" share a line. The first write after a new
// path or clearLog truncates the file, and later writes append.
TEST_F(CLogTest, FirstWriteTruncatesLaterOnesAppend) {
    writeFile(path, "old contents of an earlier run\n");
    ASSERT_TRUE(setLogFilePath(path.c_str()));
    logLine("one", true);
    logLine("two", false);
    logLine("three", true);
    EXPECT_EQ(readFile(path), "one\ntwothree\n");

    clearLog();
    logLine("fresh", true);
    EXPECT_EQ(readFile(path), "fresh\n");

    // A new path starts its file afresh too.
    writeFile(other, "older\n");
    ASSERT_TRUE(setLogFilePath(other.c_str()));
    logLine("other", true);
    EXPECT_EQ(readFile(other), "other\n");
    EXPECT_EQ(readFile(path), "fresh\n");
}

// The path is accepted but can't be opened. Standard error keeps its target and stays usable.
TEST_F(CLogTest, UnopenablePathLeavesStderrAlone) {
    std::string bad = testing::TempDir() + "no-such-folder-ondalis/log.txt";
    ASSERT_TRUE(setLogFilePath(bad.c_str()));
    ino_t before = stderrInode();
    logLine("lost", true);
    EXPECT_EQ(stderrInode(), before);
    std::fputs("", stderr);
    EXPECT_FALSE(std::ferror(stderr));

    // The next call tries again, and the first successful write still truncates.
    writeFile(path, "old\n");
    ASSERT_TRUE(setLogFilePath(path.c_str()));
    logLine("kept", true);
    EXPECT_EQ(readFile(path), "kept\n");
}

TEST_F(CLogTest, OverlongPathIsRefused) {
    ASSERT_TRUE(setLogFilePath(path.c_str()));
    // A 1024-character path is refused, and the previous path stays.
    std::string tooLong(1024, 'p');
    EXPECT_FALSE(setLogFilePath(tooLong.c_str()));
    EXPECT_EQ(getLogFilePath(), path);
}

TEST_F(CLogTest, ConsoleGetsLinesAndClear) {
    CollectingConsole console;
    setLogConsole(&console);
    EXPECT_EQ(getLogConsole(), &console);
    ASSERT_TRUE(setLogFilePath(path.c_str()));
    logLine("a", true);
    // The console gets "b" as its own entry despite the false flag, while the file would join it
    // to the next line.
    logLine("b", false);
    EXPECT_EQ(console.lines, (std::vector<std::string>{"a", "b"}));
    clearLog();
    EXPECT_EQ(console.clears, 1);
    logLine("c", true);
    EXPECT_EQ(console.lines, (std::vector<std::string>{"c"}));
    EXPECT_EQ(readFile(path), "c\n");
}

TEST_F(CLogTest, StdConsoleWritesLinesToStandardOutput) {
    CStdConsole console;
    setLogConsole(&console);
    testing::internal::CaptureStdout();
    logLine("to stdout", true);
    // The text is not treated as a format, and CStdConsole ends each line with a newline even when
    // the flag is false.
    logLine("50% %s", false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout\n50% %s\n");
}

TEST_F(CLogTest, FormatCutsAndAddsContext) {
    CollectingConsole console;
    setLogConsole(&console);
    // 2000 x's are cut to 1023 bytes. A non-empty context follows " // ", and an empty one adds
    // nothing.
    std::string big(2000, 'x');

    logFormat(CString::emptyString, "Color not found: '%s' (%d)", "red", 7);
    logFormat("plugin.modMain", "%s", "Too many recursions");
    logFormat(CString::emptyString, "%s", big.c_str());
    logFormat("plugin.modMain", "%s", big.c_str());
    logFormat(CString(U"a\u0142b"), "%s", "100%s%n");

    ASSERT_EQ(console.lines.size(), 5u);
    EXPECT_EQ(console.lines[0], "Color not found: 'red' (7)");
    EXPECT_EQ(console.lines[1], "Too many recursions // plugin.modMain");
    EXPECT_EQ(console.lines[2], std::string(1023, 'x'));
    EXPECT_EQ(console.lines[3], std::string(1023, 'x') + " // plugin.modMain");
    EXPECT_EQ(console.lines[4], "100%s%n // aBb");  // low 8 bits of U+0142

    // With a context long enough, the whole line is cut to 1279 bytes.
    CString longContext(std::string(600, 'c').c_str());
    logFormat(longContext, "%s", big.c_str());
    ASSERT_EQ(console.lines.size(), 6u);
    // 1023 x's + 4 for " // " + 252 c's = 1279 bytes.
    EXPECT_EQ(console.lines[5], std::string(1023, 'x') + " // " + std::string(252, 'c'));
}

TEST_F(CLogTest, ConcurrentLinesStayWhole) {
    ASSERT_TRUE(setLogFilePath(path.c_str()));
    const int threads = 4, perThread = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([t] {
            // 7 for "thread ", one digit, one space and 100 letters make 109 bytes. line[7] is the
            // digit, which names the thread.
            std::string line = "thread " + std::to_string(t) + " " + std::string(100, char('a' + t));
            for (int i = 0; i < perThread; ++i) logLine(line.c_str(), true);
        });
    for (std::thread& t : pool) t.join();

    std::istringstream in(readFile(path));
    std::string line;
    int counts[threads] = {};
    int total = 0;
    while (std::getline(in, line)) {
        ++total;
        ASSERT_EQ(line.size(), 109u) << line;
        int t = line[7] - '0';
        ASSERT_EQ(line, "thread " + std::to_string(t) + " " + std::string(100, char('a' + t)));
        ++counts[t];
    }
    EXPECT_EQ(total, threads * perThread);
    for (int c : counts) EXPECT_EQ(c, perThread);
}

TEST_F(CLogTest, BenchCountersReportFromLastToFirst) {
    CollectingConsole console;
    setLogConsole(&console);
    benchCountersClear();
    benchCountersReport();
    EXPECT_TRUE(console.lines.empty());

    benchCounters[0].add(35);
    benchCounters[3].add(1000000000);
    benchCounters[3].add(3000000000);
    benchCounters[3].add(1500000000);
    benchCounters[3].add(1500000000);
    EXPECT_EQ(benchCounters[3].calls, 4u);
    EXPECT_EQ(benchCounters[3].ticks, 7000000000u);
    EXPECT_EQ(benchCounters[3].peak, 3000000000u);

    benchCountersReport();
    EXPECT_EQ(console.lines,
              (std::vector<std::string>{
                  "BENCH 3: 2000.0 msec,       4 calls, 500.00000000 ms/call, 1750000000 tk/call, "
                  "peak 3000000000 tk",
                  "BENCH 0:    0.0 msec,       1 calls, 0.00001000 ms/call,   35 tk/call, peak   35 tk",
              }));
}
