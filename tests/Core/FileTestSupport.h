#pragma once

// Temporary folders, raw file access, a second process that holds a file
// lock, and this test program run again as a second process, shared by the
// file tests.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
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
#include <map>
#include <optional>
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

// Sets (or unsets, with nullopt) environment variables for one test and puts
// the old values back afterwards.
class EnvOverride {
public:
    EnvOverride() = default;
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;
    void set(const char* name, std::optional<std::string> value) {
        if (mSaved.find(name) == mSaved.end()) {
            const char* old = getenv(name);
            mSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~EnvOverride() {
        for (auto& [name, value] : mSaved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> mSaved;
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

// A small file system (tmpfs) mounted on a folder for the life of the
// object: a disk that fills up, or, after makeReadOnly, a read-only one,
// whatever the user's rights (the tests run as root, where permission
// bits stop no write). ok() is false where mounts cannot be made (no
// privilege); the caller then skips what needs it.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, std::size_t bytes) : mFolder(folder) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mMounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        if (!mMounted) mError = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mMounted) ::umount2(mFolder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return mMounted; }
    const std::string& error() const { return mError; }
    bool makeReadOnly() {
        return ::mount(nullptr, mFolder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }
    // Fills what room is left with the file "filler"; true when the disk
    // then refuses more.
    bool fill() {
        const int fd = ::open((mFolder + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) return false;
        const std::vector<char> block(4096, 'f');
        bool full = false;
        for (int i = 0; i < 1 << 20 && !full; ++i) full = ::write(fd, block.data(), block.size()) < 0 && errno == ENOSPC;
        for (int i = 0; i < 4096 && !full; ++i) full = ::write(fd, block.data(), 1) < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    std::string mFolder;
    bool mMounted = false;
    std::string mError;
};

// The names in a folder that begin with prefix.
inline std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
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
    // The child's process id while it runs (-1 before and after).
    pid_t pid() const { return mPid; }
    // Ends the child at once, as a crash or a kill -9 would, and collects
    // it.
    void kill() {
        if (mPid > 0) ::kill(mPid, SIGKILL);
        wait();
    }
    const std::string& output() const { return mOutput; }

private:
    std::string mFilter;
    std::vector<std::pair<std::string, std::string>> mVariables;
    pid_t mPid = -1;
    int mOut = -1;
    int mStatus = -1;
    std::string mOutput;
};

// Runs child (a test that writes files over and over) until it is inside a
// write, seen by a temporary "<kind prefix><its pid>-" in folder holding
// data, and kills it there; tries again when a kill came between two
// writes. True when a killed write left its temporary.
inline bool killDuringWrite(ChildTest& child, const std::string& folder, const std::string& kindPrefix) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!child.start()) return false;
        const std::string own = kindPrefix + std::to_string(child.pid()) + "-";
        for (int i = 0; i < 2000 && namesStartingWith(folder, own).empty(); ++i) usleep(5000);
        child.kill();
        bool left = false;
        for (const std::string& name : namesStartingWith(folder, own)) {
            struct stat info {};
            if (::stat((folder + "/" + name).c_str(), &info) == 0 && info.st_size > 0)
                left = true;
            else
                std::remove((folder + "/" + name).c_str());
        }
        if (left) return true;
    }
    return false;
}

// Noise that does not compress: writes of it take a while.
inline std::string noise(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    for (char& c : out) c = char((seed = seed * 1103515245u + 12345u) >> 24);
    return out;
}

}  // namespace filetest
