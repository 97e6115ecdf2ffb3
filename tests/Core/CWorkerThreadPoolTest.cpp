/*
 * Tests CWorkerThreadPool: addTask gives each task its own CPersistentThread worker, taken from a
 * process-wide free list or newly started, startTask lets that worker run it, and wait collects
 * the results. A destroyed pool deletes its tasks and puts its workers back on the free list, so
 * later pools reuse running threads instead of starting new ones; the fixture empties the list
 * around each test. TaskRecord lives outside the task because the pool deletes the task. The tests
 * check the reuse order, that wait returns the first task error at once, that errors never
 * returned are logged once, and that a failed thread start frees the worker and leaves the task
 * with the caller.
 */
#include "Core/CWorkerThreadPool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/ThreadTestSupport.h"
#include "Core/CMemPool.h"
#include "Core/CPersistentThread.h"
#include "Core/CWorkerThread.h"

namespace {

using threadtest::CapturingConsole;
using threadtest::Gate;
using threadtest::text;

// What a task saw; kept by the test because the pool deletes the task.
struct TaskRecord {
    int runs = 0;
    bool deleted = false;
    std::string threadName;
    // Whether run executed on the thread of the worker the pool assigned.
    bool ranOnItsWorker = false;
};

// Optional failure text makes run return an error; an optional gate holds run before it counts.
class TestTask : public CWorkerThread {
public:
    TestTask(TaskRecord& record, const char* failure = nullptr, Gate* gate = nullptr)
        : mRecord(record), mFailure(failure), mGate(gate) {}
    // Lets the test see when the pool deleted the task.
    ~TestTask() override { mRecord.deleted = true; }

    CError* run() override {
        if (mGate) mGate->pass();
        ++mRecord.runs;
        mRecord.threadName = text(CThread::getThreadName(pthread_self()));
        // worker is the link the pool set when it assigned the task.
        mRecord.ranOnItsWorker = pthread_equal(pthread_self(), worker->getHandle());
        if (mFailure) return TRV_ERROR("@trvstr_TestTask_run_Failed Task %1 failed.", mFailure);
        return nullptr;
    }

private:
    TaskRecord& mRecord;
    const char* mFailure;
    Gate* mGate;
};

// addTask only assigns; nothing runs until each worker's startTask.
void startAll(CWorkerThreadPool& pool) {
    for (CPersistentThread* worker : pool.workers) worker->startTask();
}

std::vector<CPersistentThread*> workersOf(CWorkerThreadPool& pool) {
    return std::vector<CPersistentThread*>(pool.workers.begin(), pool.workers.end());
}

// Every test starts from an empty free list, whatever ran before.
class CWorkerThreadPoolTest : public testing::Test {
protected:
    // The free list is static, so threads left by earlier tests would change counts and order.
    void SetUp() override { CWorkerThreadPool::releaseFreeThreads(); }
    void TearDown() override { CWorkerThreadPool::releaseFreeThreads(); }
};

TEST_F(CWorkerThreadPoolTest, WaitWithoutWorkersReturnsAtOnce) {
    CWorkerThreadPool pool;
    // With no workers both forms of wait give null at once.
    EXPECT_EQ(pool.wait(true), nullptr);
    EXPECT_EQ(pool.wait(false), nullptr);
}

TEST_F(CWorkerThreadPoolTest, RunsEachTaskOnItsOwnNamedWorkerAndDeletesTheTasks) {
    TaskRecord records[4];
    {
        CWorkerThreadPool pool;
        for (TaskRecord& record : records) ASSERT_EQ(pool.addTask(new TestTask(record)), nullptr);
        // One worker per task, all different, each linked back from its task.
        ASSERT_EQ(pool.workers.count(), 4);
        std::vector<CPersistentThread*> workers = workersOf(pool);
        EXPECT_EQ(std::set<CPersistentThread*>(workers.begin(), workers.end()).size(), 4u);
        for (CPersistentThread* worker : workers) EXPECT_EQ(worker->task->worker, worker);

        startAll(pool);
        // With no failures wait(true) returns after all four runs, and the tasks still exist.
        EXPECT_EQ(pool.wait(true), nullptr);
        for (TaskRecord& record : records) {
            EXPECT_EQ(record.runs, 1);
            EXPECT_EQ(record.threadName, "worker-thread");
            EXPECT_TRUE(record.ranOnItsWorker);
            EXPECT_FALSE(record.deleted);
        }
    }
    // The pool's destructor deleted the tasks and put the four workers on the free list.
    for (TaskRecord& record : records) EXPECT_TRUE(record.deleted);
    EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), 4);

    CWorkerThreadPool::releaseFreeThreads();
    EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), 0);
}

TEST_F(CWorkerThreadPoolTest, ReusesThreadsAcrossPoolsLastGivenBackFirst) {
    std::vector<CPersistentThread*> first;
    std::vector<pthread_t> firstHandles;
    {
        TaskRecord records[3];
        CWorkerThreadPool pool;
        for (TaskRecord& record : records) ASSERT_EQ(pool.addTask(new TestTask(record)), nullptr);
        first = workersOf(pool);
        // Handles saved to show that reused threads were kept alive, not restarted.
        for (CPersistentThread* worker : first) firstHandles.push_back(worker->getHandle());
        startAll(pool);
        ASSERT_EQ(pool.wait(true), nullptr);
    }
    ASSERT_EQ(CWorkerThreadPool::freeThreadCount(), 3);

    // Needs five: the three idle ones in reverse order, then two new ones.
    std::vector<CPersistentThread*> second;
    {
        TaskRecord records[5];
        CWorkerThreadPool pool;
        for (TaskRecord& record : records) ASSERT_EQ(pool.addTask(new TestTask(record)), nullptr);
        second = workersOf(pool);
        EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), 0);
        startAll(pool);
        ASSERT_EQ(pool.wait(true), nullptr);
        for (TaskRecord& record : records) {
            EXPECT_EQ(record.runs, 1);
            EXPECT_EQ(record.threadName, "worker-thread");
        }
    }
    ASSERT_EQ(second.size(), 5u);
    // The free list is last in, first out: the three went back in array order 0, 1, 2 and come out
    // 2, 1, 0.
    EXPECT_EQ(second[0], first[2]);
    EXPECT_EQ(second[1], first[1]);
    EXPECT_EQ(second[2], first[0]);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pthread_equal(first[i]->getHandle(), firstHandles[i])) << "thread " << i << " was restarted";
    EXPECT_EQ(std::set<CPersistentThread*>(second.begin(), second.end()).size(), 5u);
    EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), 5);

    // Two batches more on the same threads: each only wakes them. A batch
    // gives its workers back in array order, so the next takes them reversed.
    for (int batch = 0; batch < 2; ++batch) {
        TaskRecord records[2];
        CWorkerThreadPool pool;
        for (TaskRecord& record : records) ASSERT_EQ(pool.addTask(new TestTask(record)), nullptr);
        // The previous pool gave back second[0] to second[4], so batch 0 gets 4 then 3; it gives
        // them back as 4, 3, so batch 1 gets 3 then 4.
        EXPECT_EQ(pool.workers[0], batch == 0 ? second[4] : second[3]);
        EXPECT_EQ(pool.workers[1], batch == 0 ? second[3] : second[4]);
        startAll(pool);
        ASSERT_EQ(pool.wait(true), nullptr);
        EXPECT_EQ(records[0].runs, 1);
        EXPECT_EQ(records[1].runs, 1);
    }
    EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), 5);
}

TEST_F(CWorkerThreadPoolTest, WorkerAddedButNotStartedCountsAsIdleAndItsTaskNeverRuns) {
    TaskRecord started, notStarted;
    {
        CWorkerThreadPool pool;
        ASSERT_EQ(pool.addTask(new TestTask(started)), nullptr);
        ASSERT_EQ(pool.addTask(new TestTask(notStarted)), nullptr);
        // Only the first worker starts; wait treats the second as idle instead of waiting for it.
        pool.workers[0]->startTask();
        EXPECT_EQ(pool.wait(true), nullptr);
        EXPECT_EQ(started.runs, 1);
    }
    EXPECT_EQ(notStarted.runs, 0);
    // The task that never ran is still deleted, and both workers are still given back.
    EXPECT_TRUE(notStarted.deleted);
    EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), 2);
}

TEST_F(CWorkerThreadPoolTest, TaskErrorComesBackAtOnceWhileOthersRunAndTheRestIsLoggedOnce) {
    CapturingConsole console;
    CConsole* previous = setLogConsole(&console);
    Gate gate;
    TaskRecord failing, slow, fine;
    {
        CWorkerThreadPool pool;
        // Held at the gate, the slow task cannot report before the quick failure.
        ASSERT_EQ(pool.addTask(new TestTask(slow, "slow", &gate)), nullptr);
        ASSERT_EQ(pool.addTask(new TestTask(failing, "quick")), nullptr);
        ASSERT_EQ(pool.addTask(new TestTask(fine)), nullptr);
        startAll(pool);

        // The slow task cannot finish before the gate opens, so this returns
        // while it still runs.
        CError* error = pool.wait(true);
        ASSERT_NE(error, nullptr);
        // 0 because run counts only after passing the gate.
        EXPECT_EQ(slow.runs, 0);
        // Three lines: the message, where the task made it in this file, and a location in the
        // pool added when wait passed it on.
        ASSERT_EQ(error->lines.count(), 3);
        EXPECT_EQ(text(error->lines[0]), "Task quick failed.");
        EXPECT_NE(text(error->lines[1]).find("CWorkerThreadPoolTest.cpp( "), std::string::npos);
        EXPECT_EQ(text(error->lines[2]).rfind("Core/CWorkerThreadPool.cpp( ", 0), 0u) << text(error->lines[2]);
        CError::destroy(error);
        // Opened only after the first error is back; the slow task then finishes before the
        // scope's end, and its error, never returned, is logged once.
        gate.open();
    }
    setLogConsole(previous);
    EXPECT_EQ(slow.runs, 1);
    EXPECT_EQ(fine.runs, 1);
    EXPECT_EQ(console.countOf("Task slow failed."), 1);
    // The returned error belonged to the caller and was not logged.
    EXPECT_EQ(console.countOf("Task quick failed."), 0);
}

TEST_F(CWorkerThreadPoolTest, ReturnedErrorIsNotReturnedOrLoggedAgain) {
    CapturingConsole console;
    CConsole* previous = setLogConsole(&console);
    TaskRecord failing;
    {
        CWorkerThreadPool pool;
        ASSERT_EQ(pool.addTask(new TestTask(failing, "once")), nullptr);
        startAll(pool);
        CError* error = pool.wait(true);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(text(error->lines[0]), "Task once failed.");
        CError::destroy(error);
        // Once returned, the error is gone: later waits of either kind give null.
        EXPECT_EQ(pool.wait(true), nullptr);
        EXPECT_EQ(pool.wait(false), nullptr);
    }
    setLogConsole(previous);
    EXPECT_EQ(console.countOf("Task once failed."), 0);
}

// Makes every thread creation fail while it exists: the default stack size
// becomes larger than any address space.
class ThreadCreationFailure {
public:
    ThreadCreationFailure() {
        // Saved so the destructor can restore the default attributes.
        pthread_getattr_default_np(&mSaved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t(1) << 50);
        // Records whether the default could be changed; the test skips otherwise.
        mActive = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~ThreadCreationFailure() {
        pthread_setattr_default_np(&mSaved);
        pthread_attr_destroy(&mSaved);
    }
    bool active() const { return mActive; }

private:
    pthread_attr_t mSaved;
    bool mActive = false;
};

TEST_F(CWorkerThreadPoolTest, FailedStartOfANewWorkerReturnsTheErrorAndFreesTheThread) {
    // The pools hand out the last freed block of a size first: the blocks of
    // the failed worker's size that are free afterwards must include it.
    constexpr int kProbes = 8;
    void* probes[kProbes];
    // Blocks of exactly a worker's size from the memory pool.
    for (void*& probe : probes) probe = memAlloc(sizeof(CPersistentThread));
    // The block the failing worker should get, and must give back.
    void* expected = probes[0];
    for (int i = kProbes - 1; i >= 0; --i) memFree(probes[i]);  // probes[0] on top

    TaskRecord record;
    TestTask* task = new TestTask(record);
    CWorkerThreadPool pool;
    {
        ThreadCreationFailure failure;
        if (!failure.active()) GTEST_SKIP() << "default thread attributes cannot be changed";
        // The new worker takes the expected block, its thread creation fails, and addTask returns
        // the error.
        CError* error = pool.addTask(task);
        ASSERT_NE(error, nullptr);
        // Message and location from CThread.cpp, then a location from the pool.
        ASSERT_EQ(error->lines.count(), 3);
        EXPECT_EQ(text(error->lines[0]), "Error creating thread.");
        EXPECT_EQ(text(error->lines[1]).rfind("Core/CThread.cpp( ", 0), 0u);
        EXPECT_EQ(text(error->lines[2]).rfind("Core/CWorkerThreadPool.cpp( ", 0), 0u);
        CError::destroy(error);
    }
    // No worker kept, and none added to the free list.
    EXPECT_EQ(pool.workers.count(), 0);
    EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), 0);
    EXPECT_FALSE(record.deleted);  // still the caller's
    // The task's worker link is cleared, so the same task can be added again.
    EXPECT_EQ(task->worker, nullptr);

    bool found = false;
    for (void*& probe : probes) {
        // If the failed worker's block went back to the pool, one of these eight allocations
        // returns it.
        probe = memAlloc(sizeof(CPersistentThread));
        found = found || probe == expected;
    }
    for (void* probe : probes) memFree(probe);
    EXPECT_TRUE(found) << "the worker whose start failed was not freed";

    // Once threads can be created again the same task runs normally.
    ASSERT_EQ(pool.addTask(task), nullptr);
    startAll(pool);
    EXPECT_EQ(pool.wait(true), nullptr);
    EXPECT_EQ(record.runs, 1);
}

}  // namespace
