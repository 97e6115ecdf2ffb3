#include "Core/CLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/CRecursiveMutex.h"
#include "Core/CScopedLock.h"
#include "Core/CString.h"

CBenchCounter benchCounters[CBenchCounter::kCount];

namespace {

constexpr std::size_t kPathCapacity = 1024;

std::atomic<CConsole*> currentConsole{nullptr};
// Set while logPath holds a non-empty path; lets logLine skip the mutex when
// file logging is off (the product's case).
std::atomic<bool> fileLogging{false};
// Guarded by the log mutex.
char logPath[kPathCapacity];
bool firstWrite = true;

// The log mutex. Built on first use and never destroyed, so that lines logged
// by static teardown (the bench report) still find it.
CRecursiveMutex& logMutex() {
    alignas(CRecursiveMutex) static unsigned char storage[sizeof(CRecursiveMutex)];
    static CRecursiveMutex* mutex = ::new (storage) CRecursiveMutex;
    return *mutex;
}

// Points the standard error stream at the log file: truncated on the first
// write, appended to afterwards. The file is opened before stderr is touched,
// so a path that cannot be opened leaves stderr as it was.
bool redirectStderr() {
    int flags = O_WRONLY | O_CREAT | (firstWrite ? O_TRUNC : O_APPEND);
    int fd = ::open(logPath, flags, 0666);
    if (fd < 0) return false;
    std::fflush(stderr);
    int target = ::fileno(stderr);
    bool ok = ::dup2(fd, target) >= 0;
    ::close(fd);
    if (!ok) return false;
    std::clearerr(stderr);
    firstWrite = false;
    return true;
}

}  // namespace

void CStdConsole::writeLine(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void logLine(const char* text, bool newLine) {
    if (CConsole* console = currentConsole.load(std::memory_order_acquire))
        console->writeLine(text);
    if (!fileLogging.load(std::memory_order_acquire)) return;

    CScopedLock<CRecursiveMutex> lock(logMutex());
    if (!logPath[0] || !redirectStderr()) return;
    std::fwrite(text, 1, std::strlen(text), stderr);
    if (newLine) std::fputc('\n', stderr);
    std::fflush(stderr);
}

void logFormat(const CString& context, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (context.isEmpty()) {
        logLine(text, true);
        return;
    }
    CString narrow;
    CString::toNarrow(narrow, context);
    char line[1280];
    std::snprintf(line, sizeof line, "%s // %s", text, narrow.cText());
    logLine(line, true);
}

void clearLog() {
    if (CConsole* console = currentConsole.load(std::memory_order_acquire)) console->clear();
    CScopedLock<CRecursiveMutex> lock(logMutex());
    firstWrite = true;
}

CConsole* setLogConsole(CConsole* console) {
    return currentConsole.exchange(console, std::memory_order_acq_rel);
}

CConsole* getLogConsole() { return currentConsole.load(std::memory_order_acquire); }

bool setLogFilePath(const char* path) {
    if (!path) path = "";
    std::size_t length = std::strlen(path);
    if (length >= kPathCapacity) return false;
    CScopedLock<CRecursiveMutex> lock(logMutex());
    std::memcpy(logPath, path, length + 1);
    firstWrite = true;
    fileLogging.store(length > 0, std::memory_order_release);
    return true;
}

const char* getLogFilePath() { return logPath; }

void CBenchCounter::report(int index) const {
    if (calls == 0) return;
    double milliseconds = double(ticks) / kTicksPerSecond * 1000.0;
    double callCount = double(calls);
    char line[1024];
    std::snprintf(line, sizeof line,
                  "BENCH %i: %6.1f msec, %7.0f calls, %.8f ms/call, %4.0f tk/call, peak %4.0f tk",
                  index, milliseconds, callCount, milliseconds / callCount,
                  double(ticks) / callCount, double(peak));
    logLine(line, true);
}

void benchCountersClear() {
    for (CBenchCounter& counter : benchCounters) counter.clear();
}

void benchCountersReport() {
    for (int i = CBenchCounter::kCount - 1; i >= 0; --i) benchCounters[i].report(i);
}
