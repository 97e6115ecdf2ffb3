#pragma once

#include "Core/CArray.h"
#include "Core/CCondition.h"
#include "Core/CMutex.h"
#include "Core/CSpinLock.h"

class CError;
class CPersistentThread;
class CWorkerThread;

// Runs a batch of tasks in parallel with the calling thread, one persistent
// worker thread per task. Built on the owner's stack for one batch:
//
//   CWorkerThreadPool pool;
//   pool.addTask(task) for each task;
//   startTask() on every worker of workers in order;
//   ... the owner's own share of the work ...
//   CError* error = pool.wait(true);
//   (the destructor waits for the rest and gives the threads back)
//
// Worker threads are taken from a process-wide free list (the one given back
// last is reused first) and created, named "worker-thread", only when the list
// is empty. They live until releaseFreeThreads() at unload.
class CWorkerThreadPool {
public:
    CWorkerThreadPool();
    // finish(), then the mutex, condition and worker array go away.
    ~CWorkerThreadPool();
    CWorkerThreadPool(const CWorkerThreadPool&) = delete;
    CWorkerThreadPool& operator=(const CWorkerThreadPool&) = delete;

    // Binds the task to a worker (taken from the free list or newly started)
    // and appends the worker to workers; does not start it. On success the
    // pool owns the task. Fails only when a new thread cannot be started;
    // then the task is not added and stays the caller's.
    CError* addTask(CWorkerThread* task);
    // Waits until no worker is busy; a worker never started counts as idle.
    // With returnError the first task error found on an idle worker is taken
    // out of its task and returned at once, while others may still run;
    // without it every error found is written to the log and freed. Each
    // task error is handed out or logged exactly once.
    CError* wait(bool returnError);
    // Waits (logging every remaining error), deletes the tasks and gives the
    // workers back to the free list.
    void finish();

    // The free list at unload: stops and deletes every idle worker thread.
    // Pools made afterwards create new threads.
    static void releaseFreeThreads();
    // Number of idle worker threads on the free list.
    static int freeThreadCount();

    CSpinLock lock;
    CArray<CPersistentThread*> workers;
    CMutex mutex;
    CCondition condition;
    bool signal = false;    // guarded by mutex
    bool waiting = false;   // guarded by lock
};
