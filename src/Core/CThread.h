#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CCondition.h"
#include "Core/CMutex.h"
#include "Core/CString.h"

class CError;

// A joinable system thread that runs one virtual operation, run(). The owner
// wakes it with signal() (the thread sleeps in waitForSignal()) and ends it
// with stop(), which also wakes it and joins it. Named threads are entered in
// a process-wide registry from their start until their stop.
//
// runThread() and stop() are called by the owner, never by the thread itself.
// A derived class whose run() uses its own members calls stop() in its own
// destructor, so that the thread has ended before those members go away.
class CThread : public CCheckedObject {
public:
    CThread();
    explicit CThread(const CString& name);
    // Stops the thread (as stop()).
    ~CThread() override;

    // Starts the thread. With highPriority it asks for round-robin real-time
    // scheduling at that policy's highest priority; when the system refuses
    // that (no privilege), the thread gets the default scheduling instead.
    // Errors: already running, attributes, creation; the object stays idle
    // after a failure.
    CError* runThread(bool highPriority);
    // Requests the stop, wakes the thread and waits until run() has returned.
    // Does nothing when the thread is not running.
    void stop();
    // Sets the signal flag under the mutex and wakes the thread. Several
    // signals before one wait count as one; a signal is never lost.
    void signal();
    // Called on the thread: sleeps until the signal flag is set, clears it,
    // and answers false when a stop was requested (true to go on).
    bool waitForSignal();

    bool isRunning() const { return mRunning; }
    bool isStopRequested() const { return mStopRequested.load(std::memory_order_acquire); }
    const CString& getName() const { return mName; }
    // The system handle; valid while the thread is running.
    pthread_t getHandle() const { return mThread; }

    // The registered name of a running named thread; the empty string for a
    // handle that is not registered.
    static CString getThreadName(pthread_t handle);
    // The system's id of the calling thread (unique among the threads that
    // exist; a system call: callers that need it often keep it).
    static std::int32_t currentId();
    // Whether a thread of this process with that system id exists (0: no).
    static bool exists(std::int32_t id);

protected:
    // The work of the thread, run on the new thread. It is expected to return
    // once waitForSignal() answers false or isStopRequested() is set. An error
    // it returns is written to the log and freed; it never reaches the owner.
    virtual CError* run() = 0;

private:
    static void* threadEntry(void* argument);

    pthread_t mThread{};
    CMutex mMutex;
    CCondition mCondition;
    bool mSignal = false;                  // guarded by mMutex
    pthread_attr_t mAttributes{};          // kept from the start until the stop
    bool mRunning = false;                 // set from the start until stop() has joined
    std::atomic<bool> mStopRequested{false};
    CString mName;
};
