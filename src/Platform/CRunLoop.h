#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMutex.h"

// The run loop of one thread: a queue of calls that any thread posts without
// waiting, and timers on the monotonic clock (Platform/CMonotonicClock.h).
// Nothing runs by itself: whoever owns the thread drives the loop.
//
//   // a thread of its own
//   CRunLoop* loop = CRunLoop::acquireCurrent();
//   loop->run();                    // until loop->quit() from any thread
//   loop->release();
//
//   // driven from outside (a host run loop, an X11 loop): watch the wake-up
//   // descriptor and wake after getTimeoutNs(), then pump on the loop thread
//   int fd = loop->getWakeFd();     // readable while something is to do
//   std::int64_t ns = loop->getTimeoutNs();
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

    // ---- Driving (the loop's thread) ----
    // Runs the calls posted before this pump (calls they post run at the
    // next one) and every timer that is due, each at most once. Returns
    // the number of calls and timer firings run.
    int pump();
    // Nanoseconds until there is work: 0 when calls are pending or a timer
    // is due, -1 when nothing is pending or scheduled.
    std::int64_t getTimeoutNs() const;
    // Descriptor that becomes readable when a call is posted, a timer is
    // added or removed, or quit is asked (-1 when none could be made; the
    // driver then polls). pump() empties it.
    int getWakeFd() const { return mWakeFd; }
    // Sleeps until there is work or maxWaitNs passed (-1: no limit), then
    // pumps; returns what pump() returned.
    int waitAndPump(std::int64_t maxWaitNs);
    // waitAndPump until quit(), then one last pump: calls posted before the
    // quit request have run when it returns. Clears the request.
    void run();

    // Number of pending calls and live timers (diagnostics and tests).
    int pendingCallCount() const;
    int timerCount() const;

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
        TimerProc proc;
        void* context;
        bool dead;
    };

    CRunLoop();
    ~CRunLoop() override;

    void wake();
    void drainWake();
    // Removes the timers marked dead; mMutex held, no pump running.
    void dropDeadTimers();

    pthread_t mThread;
    int mWakeFd = -1;
    int mReferences = 0;  // guarded by the loop registry's mutex
    mutable CMutex mMutex;  // guards the calls, the timers and the id counter
    CArray<Call> mCalls;
    CArray<Timer> mTimers;
    TimerId mNextTimerId = 1;
    std::atomic<int> mPumpDepth{0};  // changed by the loop thread only
    std::atomic<bool> mQuit{false};
};
