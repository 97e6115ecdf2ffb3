#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Platform/CRunLoop.h"

class CProcessLauncher;

// Reaps a started child without a SIGCHLD handler and without waiting: the
// child's status is asked for at once and, while it still runs, again from
// a timer of a run loop (after 10 ms, the wait doubling up to half a
// second). When it has ended, proc runs with its status
// (CProcessLauncher::tryReap) and the reaper deletes itself.
//
//   CChildReaper* reaper = CChildReaper::watch(loop, launcher, pid, &onEnded, this, id);
//   // null: the child had ended and onEnded has run already
//   ...
//   if (reaper) reaper->cancel();   // proc never runs; the child is left as it is
class CChildReaper : public CCheckedObject {
public:
    using EndProc = void (*)(void* context, std::int64_t argument, int status);

    // Starts reaping pid through launcher (which must outlive the reaper).
    // Returns null when proc has run already, else the reaper; its timer
    // runs on loop's thread. On the loop's thread.
    static CChildReaper* watch(CRunLoop* loop, CProcessLauncher* launcher, std::int32_t pid, EndProc proc,
                               void* context, std::int64_t argument);
    // Stops reaping: proc never runs. Deletes the reaper.
    void cancel();

    // Reapers still waiting for their child (diagnostics and tests).
    static int pendingCount();
    // Unload: cancels every reaper still waiting, before the run loops go.
    static void releaseAll();

private:
    CChildReaper() = default;
    ~CChildReaper() override = default;

    static void onTimer(void* context);
    void schedule();
    void unlink();  // leaves the list of waiting reapers

    CRunLoop* mLoop = nullptr;  // counted reference
    CProcessLauncher* mLauncher = nullptr;
    std::int32_t mPid = -1;
    EndProc mProc = nullptr;
    void* mContext = nullptr;
    std::int64_t mArgument = 0;
    CRunLoop::TimerId mTimer = 0;
    std::uint64_t mDelayNs = 0;
    CChildReaper* mPrevious = nullptr;
    CChildReaper* mNext = nullptr;
};
