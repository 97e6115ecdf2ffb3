#pragma once

// Temporary folders, raw file access, a second process that holds a file
// lock, and this test program run again as a second process, shared by the
// file tests.

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace filetest {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ondalis-files-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data())) mPath = buffer.data();
    }
    ~TempFolder() {
        if (!mPath.empty()) nftw(mPath.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !mPath.empty(); }
    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    static int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
        std::remove(path);
        return 0;
    }

    std::string mPath;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// True when descriptor is open in this process.
inline bool descriptorOpen(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1;
}

inline double secondsSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) * 1e-9;
}

// A child process that takes the lockf lock of a file and holds it until
// release() (or, with holdMs >= 0, for that many milliseconds after taking it)
// and then exits. The child uses system calls only.
class LockHolder {
public:
    explicit LockHolder(const std::string& path, int holdMs = -1) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        mPid = fork();
        if (mPid == 0) {
            close(ready[0]);
            close(release[1]);
            const int fd = open(path.c_str(), O_RDWR);
            const char result = (fd >= 0 && lockf(fd, F_LOCK, 0) == 0) ? 'L' : 'E';
            (void)!write(ready[1], &result, 1);
            if (holdMs >= 0) {
                usleep(useconds_t(holdMs) * 1000);
            } else {
                char c;
                (void)!read(release[0], &c, 1);
            }
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        mRelease = release[1];
        char result = 0;
        if (mPid > 0 && read(ready[0], &result, 1) == 1) mLocked = result == 'L';
        close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // True once the child holds the lock.
    bool locked() const { return mLocked; }

    // Lets the child end and waits for it (its lock goes with it).
    void release() {
        if (mRelease >= 0) close(mRelease);
        mRelease = -1;
        if (mPid > 0) waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

private:
    pid_t mPid = -1;
    int mRelease = -1;
    bool mLocked = false;
};

// Asks a child process whether it can take the lockf lock of path at once;
// false when another process holds it.
inline bool otherProcessCanLock(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        _exit(fd >= 0 && lockf(fd, F_TLOCK, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// This test program run again as a child process, with only the tests that
// filter selects and these variables added to its environment: the way to
// have another process use the framework as a second host would. A child
// test skips itself unless its variable is set.
//
//   filetest::ChildTest child("AppDataChild.AppendsToTheItem", {{"ONDALIS_CHILD_FOLDER", folder}});
//   ASSERT_TRUE(child.start());
//   EXPECT_EQ(child.wait(), 0) << child.output();
class ChildTest {
public:
    ChildTest(std::string filter, std::vector<std::pair<std::string, std::string>> variables)
        : mFilter("--gtest_filter=" + std::move(filter)), mVariables(std::move(variables)) {}
    ~ChildTest() { wait(); }
    ChildTest(const ChildTest&) = delete;
    ChildTest& operator=(const ChildTest&) = delete;

    bool start() {
        int out[2];
        if (pipe(out) != 0) return false;
        mPid = fork();
        if (mPid == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(out[0]);
            close(out[1]);
            for (const auto& [name, value] : mVariables) setenv(name.c_str(), value.c_str(), 1);
            execl("/proc/self/exe", "child-test", mFilter.c_str(), nullptr);
            _exit(127);
        }
        close(out[1]);
        mOut = out[0];
        return mPid > 0;
    }
    // The child's exit status (-1 when it did not exit normally); its output
    // is collected meanwhile.
    int wait() {
        if (mOut >= 0) {
            char buffer[4096];
            ssize_t n;
            while ((n = read(mOut, buffer, sizeof buffer)) > 0) mOutput.append(buffer, std::size_t(n));
            close(mOut);
            mOut = -1;
        }
        if (mPid > 0) {
            int status = 0;
            waitpid(mPid, &status, 0);
            mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            mPid = -1;
        }
        return mStatus;
    }
    // Runs the child to its end: its exit status.
    int run() { return start() ? wait() : -1; }
    const std::string& output() const { return mOutput; }

private:
    std::string mFilter;
    std::vector<std::pair<std::string, std::string>> mVariables;
    pid_t mPid = -1;
    int mOut = -1;
    int mStatus = -1;
    std::string mOutput;
};

}  // namespace filetest
