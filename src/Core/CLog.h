#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"

class CString;

// The single log of the system. Every diagnostic line goes through logLine,
// which hands it to the current console (when one is installed) and appends
// it to the log file (when a path is set). The product installs no console
// and sets no path, so log lines are kept nowhere; tests and diagnostic
// builds turn either destination on.
//
//   logLine("Initializing application...", true);
//   logFormat(object->getFullName(), "Color not found: '%s'", name);
//   logFormat(CString::emptyString, "Too many recursions (level %i)", depth);
//
// Outside text (names, paths, messages) must never be passed as the format of
// logFormat; pass it as a "%s" value.

// Receives every log line while it is the current console.
class CConsole : public CCheckedObject {
public:
    ~CConsole() override = default;
    virtual void clear() = 0;
    virtual void writeLine(const char* text) = 0;
};

// Console that writes each line, with a line end, to the standard output.
class CStdConsole : public CConsole {
public:
    void clear() override {}
    void writeLine(const char* text) override;
};

// Writes one line: to the current console, then, when a log file path is set,
// to the log file (followed by "\n" when newLine is set). Any thread.
void logLine(const char* text, bool newLine);

// Formats with the C library's printf rules into at most 1023 bytes; when
// context (usually an object's full name) is not empty, " // " and the
// context follow (at most 1279 bytes in all). Then logLine of the result.
void logFormat(const CString& context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Clears the current console and makes the next file write start the log
// file afresh.
void clearLog();

// Current console; null (the default) sends lines nowhere but the file. The
// caller keeps the console alive while it is installed. Returns the previous.
CConsole* setLogConsole(CConsole* console);
CConsole* getLogConsole();

// Log file path; the empty text (the default) turns file logging off. The
// text is copied; a path of 1024 bytes or more is refused (false). Setting a
// path makes the next write start that file afresh.
bool setLogFilePath(const char* path);
// The current path; stays valid until the next setLogFilePath.
const char* getLogFilePath();

// A profiling counter. Ten exist (benchCounters[0..9]); nothing in the
// product counts, so they report nothing.
struct CBenchCounter {
    static constexpr int kCount = 10;
    // Ticks per second assumed by the report (fixed, not measured).
    static constexpr double kTicksPerSecond = 3.5e9;

    std::uint64_t calls;
    std::uint64_t ticks;
    std::uint64_t peak;

    void clear() { calls = ticks = peak = 0; }
    // Adds one measured call of the given duration.
    void add(std::uint64_t callTicks) {
        ++calls;
        ticks += callTicks;
        if (callTicks > peak) peak = callTicks;
    }
    // Logs "BENCH <index>: ..." with the totals; nothing when no call was counted.
    void report(int index) const;
};

extern CBenchCounter benchCounters[CBenchCounter::kCount];

// Start-up: zero every counter.
void benchCountersClear();
// Unload: report every counter, from the last index down to 0.
void benchCountersReport();
