/*
 * Tests CThread: starting it with runThread, waking its body through signal and waitForSignal,
 * stopping it, and the registry that maps a running thread's handle to its name. SignalThread
 * counts wake-ups and finished runs under its own mutex and condition variable, so the test thread
 * can block until the body reaches a given count instead of sleeping. stop makes waitForSignal
 * answer false, waits for the body, and removes the name from the registry. isRunning stays true
 * after the body returns until stop is called. An error returned by the body is logged, never
 * handed back to the caller.
 */
#include "Core/CThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/ThreadTestSupport.h"

namespace {

using threadtest::CapturingConsole;
using threadtest::Gate;
using threadtest::text;

// Counts its runs and wake-ups and reports each to the test. Its body waits
// for signals until waitForSignal() reports the stop; with a gate it waits
// there first, so that signals can be given before it ever waits.
class SignalThread : public CThread {
public:
    using CThread::CThread;
    // Stops before the members are destroyed, since a running body still uses mMutex and mChanged.
    ~SignalThread() override { stop(); }

    // When set, the body blocks on it before its first waitForSignal.
    Gate* gate = nullptr;
    CError* failWith = nullptr;   // returned by the next run

    void awaitWakes(int n) {
        std::unique_lock<std::mutex> lock(mMutex);
        // The predicate covers spurious wake-ups and a notify that came before the wait.
        mChanged.wait(lock, [&] { return mWakes >= n; });
    }
    void awaitRuns(int n) {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait(lock, [&] { return mRunsDone >= n; });
    }
    int wakes() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mWakes;
    }
    int runsDone() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mRunsDone;
    }
    // The name the registry gave the thread itself at its last wake-up.
    std::string seenName() {
        std::lock_guard<std::mutex> guard(mMutex);
        return mSeenName;
    }
    bool returnOnFirstWake = false;

protected:
    // Runs on the new thread; each wake-up records the name the registry gives the current thread,
    // showing that the name is already registered from inside the thread.
    CError* run() override {
        if (gate) gate->pass();
        while (waitForSignal()) {
            std::lock_guard<std::mutex> guard(mMutex);
            ++mWakes;
            mSeenName = text(getThreadName(pthread_self()));
            mChanged.notify_all();
            if (returnOnFirstWake) break;
        }
        // failWith is taken and cleared, so a later run returns null.
        CError* error = failWith;
        failWith = nullptr;
        // The run counter changes only under the mutex, and the notify wakes awaitRuns.
        std::lock_guard<std::mutex> guard(mMutex);
        ++mRunsDone;
        mChanged.notify_all();
        return error;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mWakes = 0;
    int mRunsDone = 0;
    std::string mSeenName;
};

// rfind from position 0 can only match at the very start.
bool startsWith(const CString& s, const char* prefix) {
    return text(s).rfind(prefix, 0) == 0;
}

TEST(CThreadTest, StartsWakesOnEverySignalAndStopsWithItsNameRegisteredMeanwhile) {
    SignalThread thread(CString("render-prep"));
    // false asks for normal priority.
    ASSERT_EQ(thread.runThread(false), nullptr);
    EXPECT_TRUE(thread.isRunning());
    pthread_t handle = thread.getHandle();
    // The name is already registered when runThread returns.
    EXPECT_EQ(text(CThread::getThreadName(handle)), "render-prep");

    thread.signal();
    thread.awaitWakes(1);
    EXPECT_EQ(thread.seenName(), "render-prep");
    thread.signal();
    thread.awaitWakes(2);

    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(thread.isStopRequested());
    // The stop's wake-up made waitForSignal answer false: no third wake.
    EXPECT_EQ(thread.wakes(), 2);
    EXPECT_EQ(thread.runsDone(), 1);
    // After stop the handle no longer maps to a name, while the object keeps its own.
    EXPECT_EQ(text(CThread::getThreadName(handle)), "");
    EXPECT_EQ(text(thread.getName()), "render-prep");
}

TEST(CThreadTest, UnnamedThreadIsNeverRegistered) {
    SignalThread thread;
    ASSERT_EQ(thread.runThread(false), nullptr);
    // Without a name nothing is registered, and looking up an unregistered handle gives an empty
    // name.
    EXPECT_EQ(text(CThread::getThreadName(thread.getHandle())), "");
    thread.signal();
    thread.awaitWakes(1);
    EXPECT_EQ(thread.seenName(), "");
    // The test's own thread is not registered either.
    EXPECT_EQ(text(CThread::getThreadName(pthread_self())), "");
}

TEST(CThreadTest, SecondStartWhileRunningFailsAndLeavesTheThreadAlone) {
    SignalThread thread(CString("twice"));
    ASSERT_EQ(thread.runThread(false), nullptr);
    pthread_t handle = thread.getHandle();

    // A second start while running returns a two-line error: the message, then a location of the
    // form "Core/CThread.cpp( ... )".
    CError* error = thread.runThread(false);
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(error->lines.count(), 2);
    EXPECT_EQ(text(error->lines[0]), "Thread is already running.");
    EXPECT_TRUE(startsWith(error->lines[1], "Core/CThread.cpp( ")) << text(error->lines[1]);
    EXPECT_EQ(text(error->lines[1]).substr(text(error->lines[1]).size() - 2), " )");
    // The caller owns the returned error and must destroy it.
    CError::destroy(error);

    EXPECT_TRUE(thread.isRunning());
    // Same handle and no stop request: the running thread was not replaced.
    EXPECT_TRUE(pthread_equal(thread.getHandle(), handle));
    EXPECT_FALSE(thread.isStopRequested());
    thread.signal();
    thread.awaitWakes(1);
    EXPECT_EQ(text(CThread::getThreadName(handle)), "twice");
}

TEST(CThreadTest, StopOfANeverStartedThreadDoesNothing) {
    SignalThread thread(CString("idle"));
    // stop on a thread that never started leaves isStopRequested false and runs no body.
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_FALSE(thread.isStopRequested());
    EXPECT_EQ(thread.runsDone(), 0);
}

TEST(CThreadTest, ThreadThatHasReturnedStaysRunningUntilStoppedAndCanStartAgain) {
    SignalThread thread(CString("one-shot"));
    thread.returnOnFirstWake = true;
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.signal();
    // The body has returned, yet isRunning stays true until stop.
    thread.awaitRuns(1);
    EXPECT_TRUE(thread.isRunning());

    thread.stop();
    EXPECT_FALSE(thread.isRunning());

    // After stop a new start works, clears the stop request and registers the name again.
    ASSERT_EQ(thread.runThread(false), nullptr);
    EXPECT_FALSE(thread.isStopRequested());
    EXPECT_EQ(text(CThread::getThreadName(thread.getHandle())), "one-shot");
    thread.signal();
    thread.awaitRuns(2);
    // One wake per run: two runs, two wakes.
    EXPECT_EQ(thread.wakes(), 2);
    thread.stop();
}

TEST(CThreadTest, SignalsGivenBeforeTheWaitAreKeptAndCountAsOne) {
    Gate gate;
    SignalThread thread;
    thread.gate = &gate;
    ASSERT_EQ(thread.runThread(false), nullptr);
    // Both signals come while the body still waits at the gate.
    thread.signal();
    thread.signal();
    gate.open();
    thread.awaitWakes(1);
    thread.stop();
    // One wake only: the two early signals were kept as one pending signal, and stop ended the
    // loop without another.
    EXPECT_EQ(thread.wakes(), 1);
}

TEST(CThreadTest, HighPriorityStartSucceedsWithOrWithoutPrivileges) {
    SignalThread thread(CString("audio-rt"));
    // true asks for high priority; the start must succeed whether or not the process may raise
    // priority.
    ASSERT_EQ(thread.runThread(true), nullptr);
    thread.signal();
    thread.awaitWakes(1);
    EXPECT_EQ(thread.seenName(), "audio-rt");
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    // The attributes were reset at the stop: a normal start works again.
    ASSERT_EQ(thread.runThread(false), nullptr);
    thread.stop();
}

TEST(CThreadTest, ErrorOfTheBodyIsLoggedOnceAndNotReturned) {
    CapturingConsole console;
    // Log output goes to the capturing console until the previous one is restored.
    CConsole* previous = setLogConsole(&console);
    {
        SignalThread thread;
        // The text with %1 replaced by "B" is what the log must show.
        thread.failWith = TRV_ERROR("@trvstr_Test_run_Failed Body %1 failed.", "B");
        // runThread itself returns null; the body's error appears only in the log.
        ASSERT_EQ(thread.runThread(false), nullptr);
        thread.stop();
    }
    setLogConsole(previous);
    std::vector<std::string> lines = console.lines();
    // Two log lines: the message and the location in this test file where the error was made.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Body B failed.");
    EXPECT_NE(lines[1].find("CThreadTest.cpp( "), std::string::npos);
}

}  // namespace
