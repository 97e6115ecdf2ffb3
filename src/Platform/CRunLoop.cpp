/*
 * A per-thread run loop. acquireCurrent finds or creates the calling thread's loop in a registry
 * keyed by thread, counted by retain and release, and one loop can be marked main. Any thread may
 * post calls or add timers under the loop's mutex and wake it through an eventfd. The owning
 * thread drives the loop either with run or waitAndPump, which ppoll on the eventfd and the
 * watched descriptors. Alternatively an outside driver asks getTimeoutNs, getDrivePeriodNs and
 * getWatches, calls pumpIfDue and runReadyWatches, and hears of changes through the change hook.
 * pump runs the posted calls, then the due timers, then every check, and each callback is called
 * outside the mutex.
 */
#include "Platform/CRunLoop.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <new>

#include "Core/CMap.h"
#include "Core/CScopedLock.h"
#include "Platform/CMonotonicClock.h"

namespace {

// The loops by thread, and the main loop. Made at first use in a pool block
// and never destroyed: loops may be released until the library is unloaded.
struct LoopRegistry {
    CMutex mutex;
    CMap<std::uint64_t, CRunLoop*> loops;
    CRunLoop* main = nullptr;
};

LoopRegistry& loopRegistry() {
    // The registry is built with memAlloc and placement new and never destroyed; the
    // function-local static makes concurrent first calls create it once.
    static LoopRegistry* instance = ::new (memAlloc(sizeof(LoopRegistry))) LoopRegistry();
    return *instance;
}

std::uint64_t threadKey(pthread_t thread) { return static_cast<std::uint64_t>(thread); }

}  // namespace

// A loop belongs to the thread that constructs it. Without an eventfd (mWakeFd of -1), waking is
// skipped and waitAndPump sleeps in 1 ms steps.
CRunLoop::CRunLoop() : mThread(pthread_self()) { mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

CRunLoop::~CRunLoop() {
    if (mWakeFd >= 0) close(mWakeFd);
}

CRunLoop* CRunLoop::acquireCurrent() {
    LoopRegistry& r = loopRegistry();
    CScopedLock<CMutex> lock(r.mutex);
    // A new key gets a null slot, which is then filled with a new loop. Later calls on the same
    // thread get that same loop with one more reference.
    CRunLoop*& slot = r.loops.findOrInsert(threadKey(pthread_self()))->value;
    if (!slot) slot = new CRunLoop();
    ++slot->mReferences;
    return slot;
}

// findCurrent takes no reference, so the pointer stays valid only while someone else holds one.
CRunLoop* CRunLoop::findCurrent() {
    LoopRegistry& r = loopRegistry();
    CScopedLock<CMutex> lock(r.mutex);
    CRunLoop** slot = r.loops.findValue(threadKey(pthread_self()));
    return slot ? *slot : nullptr;
}

void CRunLoop::retain() {
    CScopedLock<CMutex> lock(loopRegistry().mutex);
    ++mReferences;
}

void CRunLoop::release() {
    LoopRegistry& r = loopRegistry();
    CScopedLock<CMutex> lock(r.mutex);
    // The last release erases the registry entry and deletes the loop under the registry mutex, so
    // acquireCurrent never hands out a deleted loop.
    if (--mReferences > 0) return;
    r.loops.erase(threadKey(mThread));
    delete this;
}

CRunLoop* CRunLoop::getMain() {
    LoopRegistry& r = loopRegistry();
    {
        CScopedLock<CMutex> lock(r.mutex);
        if (r.main) return r.main;
    }
    // The registry lock is dropped here because acquireCurrent takes the same mutex. Two threads
    // can both reach this point, hence the second check below.
    CRunLoop* loop = acquireCurrent();
    CScopedLock<CMutex> lock(r.mutex);
    if (r.main) {
        // Another thread was first; it keeps the place.
        if (--loop->mReferences == 0) {
            r.loops.erase(threadKey(loop->mThread));
            delete loop;
        }
        return r.main;
    }
    // The main place keeps the reference that acquireCurrent took.
    r.main = loop;
    return loop;
}

void CRunLoop::setMain(CRunLoop* loop) {
    // The new loop is retained before the lock and the old one released after it, since retain and
    // release take the registry mutex themselves.
    if (loop) loop->retain();
    CRunLoop* previous;
    {
        CScopedLock<CMutex> lock(loopRegistry().mutex);
        previous = loopRegistry().main;
        loopRegistry().main = loop;
    }
    if (previous) previous->release();
}

// ---------------------------------------------------------------------------
// Calls and timers
// ---------------------------------------------------------------------------

void CRunLoop::wake() {
    if (mWakeFd < 0) return;
    const std::uint64_t one = 1;
    // Non-blocking: a full counter already means "readable".
    [[maybe_unused]] ssize_t written = write(mWakeFd, &one, sizeof one);
}

void CRunLoop::drainWake() {
    if (mWakeFd < 0) return;
    std::uint64_t value;
    // Reading an eventfd resets its counter to zero, so one read clears any number of wakes.
    [[maybe_unused]] ssize_t got = read(mWakeFd, &value, sizeof value);
}

void CRunLoop::post(CallProc proc, void* context, std::int64_t argument) {
    bool wasEmpty;
    {
        CScopedLock<CMutex> lock(mMutex);
        wasEmpty = mCalls.isEmpty();
        mCalls.add(Call{proc, context, argument});
    }
    // One wake-up per batch: pump() empties the descriptor before it takes
    // the queue, so a post after that finds the queue empty and wakes again.
    if (wasEmpty) wake();
}

CRunLoop::TimerId CRunLoop::addTimer(std::uint64_t delayNs, std::uint64_t periodNs, TimerProc proc, void* context) {
    TimerId id;
    {
        CScopedLock<CMutex> lock(mMutex);
        id = mNextTimerId++;
        // The counter skips 0 when it wraps, because removeTimer takes 0 as no timer.
        if (mNextTimerId == 0) mNextTimerId = 1;
        // span is the period, or the delay for a one-shot timer, and getDrivePeriodNs uses it: a
        // 30 ms one-shot has a span of 30 ms.
        const std::uint64_t span = periodNs ? periodNs : delayNs;
        mTimers.add(Timer{id, CMonotonicClock::now() + delayNs, periodNs, span, proc, context, false});
    }
    changed();  // an outside driver recomputes its period
    return id;
}

void CRunLoop::removeTimer(TimerId id) {
    if (id == 0) return;
    {
        CScopedLock<CMutex> lock(mMutex);
        for (Timer& timer : mTimers)
            if (timer.id == id) timer.dead = true;
        // Inside a pump the timer is only marked, which keeps pump's indices into mTimers valid;
        // the outermost pump compacts the array afterwards.
        if (mPumpDepth == 0) dropDeadTimers();
    }
    changed();
}

void CRunLoop::dropDeadTimers() {
    int kept = 0;
    for (int i = 0; i < mTimers.count(); ++i)
        if (!mTimers[i].dead) mTimers[kept++] = mTimers[i];
    mTimers.setCountRaw(kept);
}

void CRunLoop::changed() {
    wake();
    // The hook runs only on the loop's own thread and outside the mutex; other threads rely on the
    // wake-up.
    if (!isCurrentThread()) return;
    ChangeHook hook;
    void* context;
    {
        CScopedLock<CMutex> lock(mMutex);
        hook = mChangeHook;
        context = mChangeContext;
    }
    if (hook) hook(context);
}

void CRunLoop::setChangeHook(ChangeHook hook, void* context) {
    CScopedLock<CMutex> lock(mMutex);
    mChangeHook = hook;
    mChangeContext = context;
}

std::uint32_t CRunLoop::takeItemId() {
    // Watches and checks share this counter, so their ids never collide. 0 is skipped on wrap
    // because it means failure to the callers.
    const std::uint32_t id = mNextWatchId++;
    if (mNextWatchId == 0) mNextWatchId = 1;
    return id;
}

template <typename Item>
std::uint32_t CRunLoop::addItem(CArray<Item>& items, Item item) {
    {
        CScopedLock<CMutex> lock(mMutex);
        item.id = takeItemId();
        items.add(item);
    }
    // changed runs after the lock is released, since the hook may call back into the loop.
    changed();
    return item.id;
}

template <typename Item>
bool CRunLoop::removeItem(CArray<Item>& items, std::uint32_t id) {
    if (id == 0) return false;
    {
        CScopedLock<CMutex> lock(mMutex);
        int index = 0;
        while (index < items.count() && items[index].id != id) ++index;
        if (index == items.count()) return false;
        items.remove(index);
    }
    changed();
    return true;
}

CRunLoop::WatchId CRunLoop::addWatch(int fd, WatchProc proc, void* context) {
    // A negative descriptor or a null proc gives 0, which removeWatch ignores.
    if (fd < 0 || !proc) return 0;
    return addItem(mWatches, Watch{0, fd, proc, context});
}

void CRunLoop::removeWatch(WatchId id) { removeItem(mWatches, id); }

CRunLoop::CheckId CRunLoop::addCheck(std::uint64_t intervalNs, CheckProc proc, void* context) {
    if (!proc) return 0;
    return addItem(mChecks, Check{0, intervalNs, proc, context});
}

void CRunLoop::removeCheck(CheckId id) { removeItem(mChecks, id); }

void CRunLoop::quit() {
    mQuit.store(true, std::memory_order_release);
    wake();
}

// ---------------------------------------------------------------------------
// Driving
// ---------------------------------------------------------------------------

int CRunLoop::pump() {
    // mPumpDepth counts nested pumps, since a callback may pump the loop again.
    ++mPumpDepth;
    int ran = 0;
    drainWake();

    CArray<Call> calls;
    {
        CScopedLock<CMutex> lock(mMutex);
        // The swap takes the whole batch at once. Calls posted by these callbacks go into the
        // fresh queue and run in the next pump.
        calls.swap(mCalls);
    }
    for (const Call& call : calls) {
        call.proc(call.context, call.argument);
        ++ran;
    }

    // Timers: each due one fires once. Removal only marks a timer dead while
    // a pump runs, so the indices stay valid across the callbacks; timers
    // added by a callback wait for the next pump.
    const std::uint64_t now = CMonotonicClock::now();
    int n;
    {
        CScopedLock<CMutex> lock(mMutex);
        n = mTimers.count();
    }
    for (int i = 0; i < n; ++i) {
        TimerProc proc;
        void* context;
        {
            CScopedLock<CMutex> lock(mMutex);
            // The lock is taken again on each step and only the index is kept, because a callback
            // may add timers and so grow or move mTimers.
            Timer& timer = mTimers[i];
            if (timer.dead || timer.due > now) continue;
            if (timer.period == 0) {
                timer.dead = true;
            } else {
                // With a 10 ms period, due 100 and now 135, due becomes 110, which is still not
                // after now, so it is reset to 145 and the timer fires once for the missed ticks.
                timer.due += timer.period;
                // Periods missed while the loop was busy are skipped.
                if (timer.due <= now) timer.due = now + timer.period;
            }
            proc = timer.proc;
            context = timer.context;
        }
        // The callback runs outside the mutex, so it may add or remove timers.
        proc(context);
        ++ran;
    }

    runChecks();

    // Only the outermost pump compacts, once every index is done with.
    if (--mPumpDepth == 0) {
        CScopedLock<CMutex> lock(mMutex);
        dropDeadTimers();
    }
    return ran;
}

void CRunLoop::runChecks() {
    // Looked up by id at each step: a check may remove itself or another.
    CArray<CheckId> ids;
    {
        CScopedLock<CMutex> lock(mMutex);
        for (const Check& check : mChecks) ids.add(check.id);
    }
    for (CheckId id : ids) {
        CheckProc proc = nullptr;
        void* context = nullptr;
        {
            CScopedLock<CMutex> lock(mMutex);
            for (const Check& check : mChecks) {
                if (check.id != id) continue;
                proc = check.proc;
                context = check.context;
                break;
            }
        }
        if (proc) proc(context);
    }
}

bool CRunLoop::pumpIfDue() {
    // A zero timeout means calls are queued or a timer is due; otherwise only the checks run, on
    // every call.
    if (getTimeoutNs() == 0) {
        pump();
        return true;
    }
    runChecks();
    return false;
}

bool CRunLoop::runWatch(WatchId id) {
    WatchProc proc = nullptr;
    void* context = nullptr;
    int fd = -1;
    {
        CScopedLock<CMutex> lock(mMutex);
        for (const Watch& watch : mWatches) {
            if (watch.id != id) continue;
            proc = watch.proc;
            context = watch.context;
            fd = watch.fd;
            break;
        }
    }
    // The watch was removed in the meantime, so nothing runs.
    if (!proc) return false;
    proc(context, fd);
    return true;
}

int CRunLoop::runReadyWatches() {
    CArray<WatchInfo> watches;
    getWatches(watches);
    if (watches.isEmpty()) return 0;
    CArray<pollfd> fds;
    for (const WatchInfo& watch : watches) fds.add(pollfd{watch.fd, POLLIN, 0});
    // A zero timeout only reports what is ready right now.
    if (poll(fds.data(), nfds_t(fds.count()), 0) <= 0) return 0;
    int ran = 0;
    // POLLHUP or POLLERR also runs a watch, so that it can read end of file or meet the error.
    for (int i = 0; i < fds.count(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && runWatch(watches[i].id)) ++ran;
    return ran;
}

void CRunLoop::getWatches(CArray<WatchInfo>& out) const {
    out.clear();
    CScopedLock<CMutex> lock(mMutex);
    for (const Watch& watch : mWatches) out.add(WatchInfo{watch.id, watch.fd});
}

// Callers hold mMutex. The result is -1 when there are no checks, else the shortest interval.
std::int64_t CRunLoop::shortestCheckNs() const {
    std::int64_t best = -1;
    for (const Check& check : mChecks)
        if (best < 0 || std::int64_t(check.interval) < best) best = std::int64_t(check.interval);
    return best;
}

// This is the shortest of the check intervals and live timer spans, or -1 when there are none.
// Unlike getTimeoutNs, it does not depend on the current time.
std::int64_t CRunLoop::getDrivePeriodNs() const {
    CScopedLock<CMutex> lock(mMutex);
    std::int64_t best = shortestCheckNs();
    for (const Timer& timer : mTimers) {
        if (timer.dead) continue;
        if (best < 0 || std::int64_t(timer.span) < best) best = std::int64_t(timer.span);
    }
    return best;
}

std::int64_t CRunLoop::getTimeoutNs() const {
    CScopedLock<CMutex> lock(mMutex);
    if (!mCalls.isEmpty()) return 0;
    std::int64_t best = -1;
    const std::uint64_t now = CMonotonicClock::now();
    for (const Timer& timer : mTimers) {
        if (timer.dead) continue;
        // A timer that is already late counts as 0; the unsigned subtraction is done only when due
        // lies ahead.
        const std::int64_t wait = timer.due <= now ? 0 : std::int64_t(timer.due - now);
        if (best < 0 || wait < best) best = wait;
    }
    // -1 means nothing is pending, so the wait has no limit.
    return best;
}

int CRunLoop::waitAndPump(std::int64_t maxWaitNs) {
    std::int64_t wait = getTimeoutNs();
    std::int64_t checks;
    {
        CScopedLock<CMutex> lock(mMutex);
        checks = shortestCheckNs();
    }
    // The wait is capped first by the shortest check interval, then by maxWaitNs, where -1 means
    // no bound. With a timer due in 40 ms, a check every 16 ms and maxWaitNs of -1, the wait is 16
    // ms.
    if (checks >= 0 && (wait < 0 || checks < wait)) wait = checks;
    if (maxWaitNs >= 0 && (wait < 0 || maxWaitNs < wait)) wait = maxWaitNs;
    CArray<WatchInfo> watches;
    getWatches(watches);
    // A quit request skips the wait, so run's last round never blocks.
    if (wait != 0 && !mQuit.load(std::memory_order_acquire)) {
        if (mWakeFd >= 0) {
            CArray<pollfd> fds;
            fds.add(pollfd{mWakeFd, POLLIN, 0});
            for (const WatchInfo& watch : watches) fds.add(pollfd{watch.fd, POLLIN, 0});
            // A wait of 2.5 s gives {2, 500000000}.
            timespec ts{time_t(wait / 1000000000), long(wait % 1000000000)};
            // The wait is retried after EINTR with the full timeout. A null signal mask leaves the
            // thread's mask unchanged.
            while (ppoll(fds.data(), nfds_t(fds.count()), wait < 0 ? nullptr : &ts, nullptr) < 0 && errno == EINTR) {
            }
        } else {
            // No descriptor: poll every millisecond.
            const std::int64_t step = wait < 0 || wait > 1000000 ? 1000000 : wait;
            timespec ts{0, long(step)};
            nanosleep(&ts, nullptr);
        }
    }
    // The watches taken before the wait are used; the ready ones run before pump.
    const int watched = watches.isEmpty() ? 0 : runReadyWatches();
    return watched + pump();
}

void CRunLoop::run() {
    // The round that sees the quit request still runs what was posted
    // before it.
    for (;;) {
        const bool quitting = mQuit.load(std::memory_order_acquire);
        // Once quitting, the round waits 0, so it runs only what is ready.
        waitAndPump(quitting ? 0 : -1);
        if (quitting) break;
    }
    // The flag is reset so that a later run starts afresh.
    mQuit.store(false, std::memory_order_release);
}

int CRunLoop::pendingCallCount() const {
    CScopedLock<CMutex> lock(mMutex);
    return mCalls.count();
}

int CRunLoop::watchCount() const {
    CScopedLock<CMutex> lock(mMutex);
    return mWatches.count();
}

int CRunLoop::checkCount() const {
    CScopedLock<CMutex> lock(mMutex);
    return mChecks.count();
}

int CRunLoop::timerCount() const {
    CScopedLock<CMutex> lock(mMutex);
    int n = 0;
    for (const Timer& timer : mTimers)
        if (!timer.dead) ++n;
    return n;
}
