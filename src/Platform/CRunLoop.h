#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMutex.h"

// The run loop of one thread: a queue of calls that any thread posts without
// waiting, timers on the monotonic clock (Platform/CMonotonicClock.h),
// watched file descriptors and checks (cheap tests run at every pump for
// work that other threads signal without posting, such as a flag the audio
// thread raises). Nothing runs by itself: whoever owns the thread drives the
// loop.
//
//   // a thread of its own
//   CRunLoop* loop = CRunLoop::acquireCurrent();
//   loop->run();                    // until loop->quit() from any thread
//   loop->release();
//
//   // driven from outside (a host run loop, an X11 loop): watch the wake-up
//   // descriptor and every watched descriptor, call back at least every
//   // getDrivePeriodNs(), and pump on the loop thread
//   int fd = loop->getWakeFd();     // readable while something is to do
//   loop->runWatch(id);             // a watched descriptor became readable
//   loop->pumpIfDue();              // a periodic call-back
//   loop->pump();
//
//   // tests: post or fire, then run what is pending on the test thread
//   CRunLoop::acquireCurrent()->pump();
//
// A thread has at most one loop; acquireCurrent() creates it at the first
// call and every acquisition is matched by one release(). A loop that goes
// away drops its pending calls and timers without running them.
class CRunLoop : public CCheckedObject {
public:
    using CallProc = void (*)(void* context, std::int64_t argument);
    using TimerProc = void (*)(void* context);
    using TimerId = std::uint32_t;  // 0 names no timer
    using WatchProc = void (*)(void* context, int fd);
    using WatchId = std::uint32_t;  // 0 names no watch
    using CheckProc = void (*)(void* context);
    using CheckId = std::uint32_t;  // 0 names no check
    // Told on the loop's thread that the watches, timers or checks changed
    // (an outside driver registers descriptors and its period anew).
    using ChangeHook = void (*)(void* context);

    struct WatchInfo {
        WatchId id;
        int fd;
    };

    // The calling thread's loop, created at the first call, with one more
    // reference.
    static CRunLoop* acquireCurrent();
    // The calling thread's loop, or null; no reference is taken.
    static CRunLoop* findCurrent();
    // One more reference / one less (the last release deletes the loop).
    // Any thread.
    void retain();
    void release();

    // The loop of the main thread, whose timers carry the application's
    // main-loop timers: the loop given to setMain, else the calling thread's
    // loop at the first call (the loading thread of the library). Kept with
    // a reference until setMain replaces it.
    static CRunLoop* getMain();
    static void setMain(CRunLoop* loop);

    pthread_t getThread() const { return mThread; }
    bool isCurrentThread() const { return pthread_equal(mThread, pthread_self()) != 0; }

    // ---- Any thread ----
    // Queues a call of proc(context, argument) for the loop's thread; it
    // runs at a later pump, in post order. Takes only a short internal lock
    // and never waits for the loop's thread.
    void post(CallProc proc, void* context, std::int64_t argument);
    // A timer that first fires delayNs from now and then every periodNs
    // (0: once). Returns its id (never 0).
    TimerId addTimer(std::uint64_t delayNs, std::uint64_t periodNs, TimerProc proc, void* context);
    // Removes a timer; an unknown id is ignored. The timer never fires
    // after this returns on the loop's thread.
    void removeTimer(TimerId id);
    // Ends run() (see there).
    void quit();

    // Watches fd: proc(context, fd) runs on the loop's thread when fd is
    // readable (see runWatch / runReadyWatches). Returns its id (0 for a
    // negative fd). Remove a watch on the loop's thread before closing its
    // descriptor: an outside driver stops watching it at once then.
    WatchId addWatch(int fd, WatchProc proc, void* context);
    // Removes a watch; an unknown id is ignored. Its proc never runs after
    // this returns on the loop's thread.
    void removeWatch(WatchId id);
    // A check that runs at every pump; intervalNs is the longest time an
    // outside driver may leave between two pumps while the check exists.
    CheckId addCheck(std::uint64_t intervalNs, CheckProc proc, void* context);
    void removeCheck(CheckId id);

    // ---- Driving (the loop's thread) ----
    // Runs the calls posted before this pump (calls they post run at the
    // next one), every timer that is due, each at most once, then the
    // checks. Returns the number of calls and timer firings run.
    int pump();
    // Runs the checks; pumps only when calls are pending or a timer is due.
    // True when it pumped.
    bool pumpIfDue();
    // Runs the proc of the watch of that id, when it still exists (false
    // when not). The watch's descriptor is not tested.
    bool runWatch(WatchId id);
    // Tests every watched descriptor without waiting and runs the procs of
    // the readable ones; returns how many ran.
    int runReadyWatches();
    // Nanoseconds until there is work: 0 when calls are pending or a timer
    // is due, -1 when nothing is pending or scheduled.
    std::int64_t getTimeoutNs() const;
    // The longest time an outside driver may leave between two call-backs
    // so that no timer fires more than that late and every check runs in
    // its interval: the shortest timer period (a one-shot timer counts its
    // delay) or check interval; -1 when there are none.
    std::int64_t getDrivePeriodNs() const;
    // The live watches, in the order they were added.
    void getWatches(CArray<WatchInfo>& out) const;
    // Installs the hook that a change made on the loop's thread calls (null
    // removes it); changes from other threads only wake the loop.
    void setChangeHook(ChangeHook hook, void* context);
    // Descriptor that becomes readable when a call is posted, a timer,
    // watch or check is added or removed, or quit is asked (-1 when none
    // could be made; the driver then polls). pump() empties it.
    int getWakeFd() const { return mWakeFd; }
    // Sleeps until there is work, a watched descriptor is readable, a check
    // is due or maxWaitNs passed (-1: no limit), then runs the readable
    // watches and pumps; returns how many watch procs, calls and timer
    // firings ran.
    int waitAndPump(std::int64_t maxWaitNs);
    // waitAndPump until quit(), then one last pump: calls posted before the
    // quit request have run when it returns. Clears the request.
    void run();

    // Number of pending calls, live timers, watches and checks (diagnostics
    // and tests).
    int pendingCallCount() const;
    int timerCount() const;
    int watchCount() const;
    int checkCount() const;

private:
    struct Call {
        CallProc proc;
        void* context;
        std::int64_t argument;
    };
    struct Timer {
        TimerId id;
        std::uint64_t due;
        std::uint64_t period;
        std::uint64_t span;  // the period, or the delay of a one-shot timer
        TimerProc proc;
        void* context;
        bool dead;
    };
    struct Watch {
        WatchId id;
        int fd;
        WatchProc proc;
        void* context;
    };
    struct Check {
        CheckId id;
        std::uint64_t interval;
        CheckProc proc;
        void* context;
    };

    CRunLoop();
    ~CRunLoop() override;

    void wake();
    void drainWake();
    // Removes the timers marked dead; mMutex held, no pump running.
    void dropDeadTimers();
    void runChecks();
    // Calls the change hook on the loop's thread, else wakes the loop.
    void changed();
    std::int64_t shortestCheckNs() const;  // mMutex held; -1: none
    std::uint32_t takeItemId();            // mMutex held: a watch or check id
    // Adds the watch or check under a new id, then changed(); returns the id.
    template <typename Item>
    std::uint32_t addItem(CArray<Item>& items, Item item);
    // Removes the watch or check of that id, then changed(); false when
    // there is none.
    template <typename Item>
    bool removeItem(CArray<Item>& items, std::uint32_t id);

    pthread_t mThread;
    int mWakeFd = -1;
    int mReferences = 0;  // guarded by the loop registry's mutex
    mutable CMutex mMutex;  // guards the calls, the timers and the id counter
    CArray<Call> mCalls;
    CArray<Timer> mTimers;
    CArray<Watch> mWatches;
    CArray<Check> mChecks;
    TimerId mNextTimerId = 1;
    std::uint32_t mNextWatchId = 1;  // watches and checks
    ChangeHook mChangeHook = nullptr;  // loop thread only
    void* mChangeContext = nullptr;
    std::atomic<int> mPumpDepth{0};  // changed by the loop thread only
    std::atomic<bool> mQuit{false};
};
