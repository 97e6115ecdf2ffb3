#pragma once

#include "Core/CPersistentThreadBase.h"

class CCondition;
class CMutex;
class CSpinLock;
class CWorkerThread;

// A worker thread of the worker pools. Between pools it sits on the
// process-wide free list, blocked in waitForSignal(); a pool binds a task to
// it, starts it with startTask() and gives it back when the batch is done.
// The pool fields point into the pool that currently uses the thread.
class CPersistentThread : public CPersistentThreadBase {
public:
    CPersistentThread();
    // Deletes the threads chained after it on the free list, stops and joins
    // its own thread, then deletes its task.
    ~CPersistentThread() override;

    // Marks the thread busy (under the pool's spin lock) and wakes it.
    void startTask() override;

    CPersistentThread* next = nullptr;       // link of the free list
    CSpinLock* poolLock = nullptr;           // guards busy, the task's result and poolWaiting
    CWorkerThread* task = nullptr;           // owned
    CMutex* poolMutex = nullptr;             // with poolCondition and poolSignal: wakes the pool's owner
    CCondition* poolCondition = nullptr;
    bool* poolSignal = nullptr;
    bool* poolWaiting = nullptr;             // set while the owner sleeps in CWorkerThreadPool::wait
    bool busy = false;                       // from startTask() until the task has run

protected:
    // The thread body: runs the task once per wake-up until a stop request.
    CError* run() override;
};
