// The system launcher with one real, tiny child: a script placed first on
// the PATH prints its arguments one per line and exits with status 3. It
// shows the lookup on the PATH, arguments passed without a shell, the
// output pipe read to its end, and the reaping through a run loop.

#include "Platform/CProcessLauncher.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Core/FileTestSupport.h"
#include "Core/ObjectTestSupport.h"
#include "Platform/CChildReaper.h"
#include "Platform/CRunLoop.h"

namespace {

// Reads a descriptor to its end, waiting for data; gives up after 20 s so
// that a broken child cannot hang the test.
std::string readToEnd(int fd) {
    std::string text;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (filetest::secondsSince(start) < 20.0) {
        pollfd entry = {fd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) continue;
        char buffer[256];
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count == 0) break;
        if (count > 0) text.append(buffer, std::size_t(count));
    }
    return text;
}

// Puts a folder first on the PATH until it goes.
class PathPrefix {
public:
    explicit PathPrefix(const std::string& folder) {
        const char* old = getenv("PATH");
        mSaved = old ? old : "";
        setenv("PATH", (folder + ":" + mSaved).c_str(), 1);
    }
    ~PathPrefix() { setenv("PATH", mSaved.c_str(), 1); }

private:
    std::string mSaved;
};

struct Ended {
    bool done = false;
    int status = 0;
};

void onEnded(void* context, std::int64_t, int status) {
    Ended* ended = static_cast<Ended*>(context);
    ended->done = true;
    ended->status = status;
}

TEST(ProcessLauncherTest, StartsWithoutShellReadsOutputAndReaps) {
    filetest::TempFolder temp;
    ASSERT_TRUE(temp.ok());
    const std::string program = temp.file("ondalis-probe");
    filetest::writeFile(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\nexit 3\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    PathPrefix path(temp.path());

    CProcessLauncher* launcher = CProcessLauncher::getCurrent();
    EXPECT_TRUE(launcher->findProgram("ondalis-probe"));
    EXPECT_FALSE(launcher->findProgram("ondalis-no-such-program"));
    EXPECT_FALSE(launcher->findProgram(CString(program.c_str())));  // names only, no paths

    // Arguments that a shell would act on arrive as they are.
    const std::string marker = temp.file("ran");
    const std::vector<std::string> args = {"a b", "x;y&z", "$(touch " + marker + ")", "'\"", "Pr\xC3\xA9set \xF0\x9F\x98\x80"};
    CStringArray argv;
    argv.addCopy("ondalis-probe");
    for (const std::string& arg : args) argv.addCopy(CString::fromUtf8(arg.c_str()));
    CProcessLauncher::Child child;
    ASSERT_EQ(takeErrorText(launcher->start(argv, true, child)), "");
    ASSERT_GT(child.pid, 0);
    ASSERT_GE(child.outputFd, 0);
    const std::string output = readToEnd(child.outputFd);
    close(child.outputFd);
    std::string expected;
    for (const std::string& arg : args) expected += arg + "\n";
    EXPECT_EQ(output, expected);
    EXPECT_FALSE(filetest::fileExists(marker));

    // Reaped from the loop, with the child's exit status.
    CRunLoop* loop = CRunLoop::acquireCurrent();
    Ended ended;
    CChildReaper::watch(loop, launcher, child.pid, &onEnded, &ended, 0);
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!ended.done && filetest::secondsSince(start) < 20.0) loop->waitAndPump(50'000'000);
    EXPECT_TRUE(ended.done);
    EXPECT_EQ(ended.status, 3);
    EXPECT_EQ(CChildReaper::pendingCount(), 0);
    loop->release();

    // A program that is not there.
    CStringArray missing;
    missing.addCopy("ondalis-no-such-program");
    EXPECT_NE(takeErrorText(launcher->start(missing, false, child)).find("ondalis-no-such-program"),
              std::string::npos);
}

}  // namespace
