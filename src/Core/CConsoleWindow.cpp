/*
 * Keeps the newest console lines in a list guarded by a recursive mutex, which every accessor
 * holds for its whole body, and runs a thread that only waits for its signal until stopped.
 */
#include "Core/CConsoleWindow.h"

#include "Core/CScopedLock.h"

CConsoleWindow::CConsoleWindow() : CThread(CString("console")) {}

CConsoleWindow::~CConsoleWindow() {
    // run() uses the mutex: the thread ends before the members go away.
    stop();
}

void CConsoleWindow::clear() {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    mLines.clear();
}

void CConsoleWindow::writeLine(const char* text) {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    mLines.addCopy(text);
    if (mLines.count() > kMaxLines) mLines.remove(0);
}

int CConsoleWindow::getLineCount() {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    return mLines.count();
}

void CConsoleWindow::copyLines(CStringArray& lines) {
    CScopedLock<CRecursiveMutex> lock(mMutex);
    lines = mLines;
}

CError* CConsoleWindow::run() {
    mMutex.lock();
    mMutex.unlock();
    while (waitForSignal()) {
    }
    return nullptr;
}
