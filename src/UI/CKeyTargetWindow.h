#pragma once

#include "Core/CRecursiveMutex.h"

class CWindowRenderer;

// The key-target window of the process: the window that receives key
// events, shared by every editor of the host process and guarded by one
// recursive mutex. The record exists from load to unload (initRecord /
// releaseRecord, run by the library's start-up); the focus logic of the
// window layer sets and clears the window.
class CKeyTargetWindow {
public:
    CRecursiveMutex mutex;
    CWindowRenderer* window = nullptr;  // not owned; null when none

    // The record (null before start-up and after unload).
    static CKeyTargetWindow* get() { return sRecord; }
    static void initRecord();
    static void releaseRecord();

private:
    static CKeyTargetWindow* sRecord;
};
