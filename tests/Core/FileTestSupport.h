#pragma once

// Temporary folders, raw file access and a second process that holds a file
// lock, shared by the file tests.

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

}  // namespace filetest
