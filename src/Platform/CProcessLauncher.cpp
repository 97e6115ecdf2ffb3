/*
 * The system launcher. findProgram walks the PATH's absolute entries looking for an executable
 * regular file. start converts each argument to a NUL-terminated UTF-8 buffer and calls
 * posix_spawnp with file actions for descriptors 0 to 2 and attributes that reset signals. tryReap
 * uses waitpid with WNOHANG, and terminate sends SIGTERM. getCurrent returns an installed launcher
 * or a system instance that is never destroyed; because the methods are virtual, a replacement can
 * stand in.
 */
#include "Platform/CProcessLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/COwnedArray.h"

extern char** environ;

namespace {

std::atomic<CProcessLauncher*> gInstalled{nullptr};

CProcessLauncher& systemLauncher() {
    // In static storage and never destroyed: the library's unload steps may
    // still end and reap children after static objects went.
    alignas(CProcessLauncher) static unsigned char storage[sizeof(CProcessLauncher)];
    static CProcessLauncher* launcher = new (storage) CProcessLauncher();
    return *launcher;
}

const char* utf8Text(const CByteBuffer& bytes) { return reinterpret_cast<const char*>(bytes.data()); }

CString systemReason(int code) {
    char buffer[256];
    // The GNU form returns the text, which may or may not be in buffer.
    const char* text = strerror_r(code, buffer, sizeof(buffer));
    return CString(text ? text : "unknown error");
}

// stat follows symbolic links; a folder, or a file this process may not execute, fails the test.
bool isExecutableFile(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

}  // namespace

bool CProcessLauncher::findProgram(const CString& name) {
    // A name with a slash is a path rather than a PATH lookup, so it is refused, and an empty name
    // fails too.
    if (name.isEmpty() || name.findChar(U'/') >= 0) return false;
    CByteBuffer nameBytes;
    name.toUtf8(nameBytes);
    const char* path = getenv("PATH");
    // An unset or empty PATH falls back to a fixed list of system folders.
    if (!path || !*path) path = "/usr/local/bin:/usr/bin:/bin";
    CByteBuffer candidate;
    for (const char* entry = path; *entry;) {
        const char* end = std::strchr(entry, ':');
        // Entries are split at ':'. For "/usr/bin:/bin", the first pass takes 8 bytes and the
        // second takes the rest up to the terminating NUL.
        const std::size_t length = end ? std::size_t(end - entry) : std::strlen(entry);
        // Only absolute folders: a relative one would depend on the host's
        // current folder.
        if (length > 0 && entry[0] == '/') {
            candidate.assign(entry, std::uint32_t(length));
            candidate.append("/", 1);
            candidate.append(nameBytes.data(), nameBytes.size());  // with its NUL
            if (isExecutableFile(utf8Text(candidate))) return true;
        }
        // The last entry has no ':' after it. An empty entry after a final ':' ends the loop
        // because *entry is then NUL.
        if (!end) break;
        entry = end + 1;
    }
    return false;
}

CError* CProcessLauncher::start(const CStringArray& argv, bool captureOutput, Child& out) {
    out = Child();
    if (argv.isEmpty() || argv[0].isEmpty())
        return TRV_ERROR("@trvstr_CProcessLauncher_start_NoProgram No program to start.");

    // texts owns the UTF-8 buffers that pointers refers to, so both live until posix_spawnp has
    // returned. pointers ends with a null pointer, as an exec argument vector requires.
    COwnedArray<CByteBuffer> texts;
    CArray<char*> pointers;
    for (int i = 0; i < argv.count(); ++i) {
        CByteBuffer* text = texts.addNew();
        argv[i].toUtf8(*text);
        pointers.add(reinterpret_cast<char*>(text->data()));
    }
    pointers.add(nullptr);

    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of children started later. In this child, the dup2 onto
    // descriptor 1 makes a copy without the flag.
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) {
        return TRV_ERROR("@trvstr_CProcessLauncher_start_Pipe Unable to start '%1': %2.", argv[0],
                         systemReason(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (captureOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    // The host may block or ignore signals on its threads; the child starts
    // with none blocked and the usual ones at their defaults.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int result = posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The write end belongs to the child alone; closing the parent's copy lets a read see end of
    // file once the child exits.
    if (captureOutput) close(pipeFds[1]);
    // posix_spawnp returns its error code instead of setting errno, hence systemReason(result).
    if (result != 0) {
        if (captureOutput) close(pipeFds[0]);
        return TRV_ERROR("@trvstr_CProcessLauncher_start_Spawn Unable to start '%1': %2.", argv[0],
                         systemReason(result));
    }
    if (captureOutput) {
        const int flags = fcntl(pipeFds[0], F_GETFL);
        // The read end is non-blocking so that a run-loop watch can read just what is there
        // without stalling the loop.
        if (flags >= 0) fcntl(pipeFds[0], F_SETFL, flags | O_NONBLOCK);
        out.outputFd = pipeFds[0];
    }
    out.pid = pid;
    return nullptr;
}

bool CProcessLauncher::tryReap(std::int32_t pid, int& status) {
    int raw = 0;
    const pid_t result = waitpid(pid, &raw, WNOHANG);
    // With WNOHANG, a result of 0 means the child still runs.
    if (result == 0) return false;
    if (result < 0) {
        // An interrupted call is reported as still running, so the caller tries again later.
        if (errno == EINTR) return false;
        status = kStatusUnknown;  // ECHILD: reaped elsewhere
        return true;
    }
    if (WIFEXITED(raw))
        status = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw))
        status = 128 + WTERMSIG(raw);
    else
        status = kStatusUnknown;
    return true;
}

void CProcessLauncher::terminate(std::int32_t pid) {
    // Only positive pids are signalled, since kill with 0 or a negative pid addresses a process
    // group.
    if (pid > 0) kill(pid, SIGTERM);
}

CProcessLauncher* CProcessLauncher::getCurrent() {
    CProcessLauncher* installed = gInstalled.load(std::memory_order_acquire);
    // The acquire load pairs with the exchange in setCurrent, so an installed launcher is seen
    // fully set up.
    return installed ? installed : &systemLauncher();
}

CProcessLauncher* CProcessLauncher::setCurrent(CProcessLauncher* launcher) {
    return gInstalled.exchange(launcher, std::memory_order_acq_rel);
}
