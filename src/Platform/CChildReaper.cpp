/*
 * Every reaper still waiting sits in one doubly linked list under a spin lock, so pendingCount and
 * releaseAll see them from any thread. watch tries tryReap at once and only allocates a reaper
 * when the child still runs. The reaper then polls from one-shot run-loop timers, doubling the
 * delay from 10 ms up to 500 ms. It deletes itself when the child is reaped, after which proc
 * runs, or through cancel.
 */
#include "Platform/CChildReaper.h"

#include "Core/CScopedLock.h"
#include "Core/CSpinLock.h"
#include "Platform/CProcessLauncher.h"

namespace {

constexpr std::uint64_t kFirstDelayNs = 10'000'000;
constexpr std::uint64_t kLongestDelayNs = 500'000'000;

// The reapers still waiting, in a list through their own links. The lock is
// usable from load to exit (no constructor or destructor runs for it).
CSpinLock gListLock;
CChildReaper* gFirst = nullptr;
int gCount = 0;

}  // namespace

CChildReaper* CChildReaper::watch(CRunLoop* loop, CProcessLauncher* launcher, std::int32_t pid, EndProc proc,
                                  void* context, std::int64_t argument) {
    int status = 0;
    // The child has ended already, so proc runs synchronously and no reaper is made; hence the
    // null return.
    if (launcher->tryReap(pid, status)) {
        if (proc) proc(context, argument, status);
        return nullptr;
    }
    CChildReaper* reaper = new CChildReaper();
    reaper->mLoop = loop;
    // The reaper holds a reference on the loop until it is deleted, so the loop outlives the
    // reaper's timer.
    loop->retain();
    reaper->mLauncher = launcher;
    reaper->mPid = pid;
    reaper->mProc = proc;
    reaper->mContext = context;
    reaper->mArgument = argument;
    reaper->mDelayNs = kFirstDelayNs;
    {
        CScopedLock<CSpinLock> lock(gListLock);
        reaper->mNext = gFirst;
        if (gFirst) gFirst->mPrevious = reaper;
        gFirst = reaper;
        ++gCount;
    }
    // The timer is scheduled after the list insert, so a reaper is on the list whenever it has a
    // timer.
    reaper->schedule();
    return reaper;
}

void CChildReaper::schedule() { mTimer = mLoop->addTimer(mDelayNs, 0, &CChildReaper::onTimer, this); }

void CChildReaper::onTimer(void* context) {
    CChildReaper* reaper = static_cast<CChildReaper*>(context);
    // The one-shot timer has fired, so its id is cleared and cancel will not remove an id already
    // spent.
    reaper->mTimer = 0;
    int status = 0;
    if (!reaper->mLauncher->tryReap(reaper->mPid, status)) {
        // The delays run 10, 20, 40, 80, 160 and 320 ms, then stay at 500 ms.
        reaper->mDelayNs = reaper->mDelayNs * 2 < kLongestDelayNs ? reaper->mDelayNs * 2 : kLongestDelayNs;
        reaper->schedule();
        return;
    }
    // These are copied out because the reaper is deleted before proc runs, so proc never meets
    // this reaper in the list.
    const EndProc proc = reaper->mProc;
    void* procContext = reaper->mContext;
    const std::int64_t argument = reaper->mArgument;
    reaper->unlink();
    reaper->mLoop->release();
    delete reaper;
    if (proc) proc(procContext, argument, status);
}

void CChildReaper::cancel() {
    if (mTimer) mLoop->removeTimer(mTimer);
    mTimer = 0;
    unlink();
    mLoop->release();
    delete this;
}

void CChildReaper::unlink() {
    CScopedLock<CSpinLock> lock(gListLock);
    if (mPrevious) mPrevious->mNext = mNext;
    else gFirst = mNext;
    if (mNext) mNext->mPrevious = mPrevious;
    mPrevious = mNext = nullptr;
    --gCount;
}

int CChildReaper::pendingCount() {
    CScopedLock<CSpinLock> lock(gListLock);
    return gCount;
}

void CChildReaper::releaseAll() {
    // The lock is held only to read the head, because cancel locks again in unlink. Each round
    // removes the head, so the loop ends when the list is empty.
    for (;;) {
        CChildReaper* reaper;
        {
            CScopedLock<CSpinLock> lock(gListLock);
            reaper = gFirst;
        }
        if (!reaper) return;
        reaper->cancel();
    }
}
