#pragma once

#include "Core/CRecursiveMutex.h"

class CWindowRenderer;

// The key-target window of the process: the window that receives key
// events, shared by every editor of the host process and guarded by one
// recursive mutex. The record exists from load to unload (initRecord /
// releaseRecord, run by the library's start-up); the focus logic of the
// window shared data sets and clears the window. Without a record the
// operations do nothing and nothing is the target.
class CKeyTargetWindow {
public:
    CRecursiveMutex mutex;
    CWindowRenderer* window = nullptr;  // not owned; null when none

    // The record (null before start-up and after unload).
    static CKeyTargetWindow* get() { return sRecord; }
    static void initRecord();
    static void releaseRecord();

    // Makes the window the target; nothing when it already is. A different
    // target is cleared first; then the window's surface, when it has one,
    // is asked for the keyboard focus.
    static void setTarget(CWindowRenderer* window);
    // The target becomes none when it is this window, and its surface gives
    // up the keyboard focus; otherwise nothing changes.
    static void clearTarget(CWindowRenderer* window);
    // Whether the window is the target now (the key handlers of a surface
    // pass key events on only then).
    static bool isTarget(const CWindowRenderer* window);
    // The current target (null when none).
    static CWindowRenderer* getTarget();

private:
    static CKeyTargetWindow* sRecord;
};
