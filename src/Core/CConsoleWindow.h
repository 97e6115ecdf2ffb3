#pragma once

#include "Core/CLog.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CStringArray.h"
#include "Core/CThread.h"

// A console that keeps the newest log lines (at most kMaxLines) for a window
// to show; its thread, named "console", only waits for its signal until it is
// stopped. Install it with setLogConsole. Nothing in the product creates one.
class CConsoleWindow : public CConsole, public CThread {
public:
    static constexpr int kMaxLines = 250;

    // Both bases come from CCheckedObject; instances take their memory from
    // the pools through one of them.
    using CConsole::operator new;
    using CConsole::operator delete;

    CConsoleWindow();
    // Stops the thread first, then frees the lines.
    ~CConsoleWindow() override;

    // Deletes every line.
    void clear() override;
    // Appends a copy of the text; the oldest line goes when there are more
    // than kMaxLines.
    void writeLine(const char* text) override;

    int getLineCount();
    // Copies of the kept lines, oldest first, into lines (cleared first).
    void copyLines(CStringArray& lines);

protected:
    CError* run() override;

private:
    CRecursiveMutex mMutex;  // guards mLines
    CStringArray mLines;     // oldest first
};
