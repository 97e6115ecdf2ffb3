/*
 * Keeps idle persistent threads on a process-wide last-in-first-out list guarded by a mutex that
 * is never destroyed. addTask pops a thread or starts a new one, then points it at the pool's spin
 * lock, mutex, condition and flags. wait scans the workers under the spin lock and sleeps on the
 * condition while any is busy. finish deletes the tasks and pushes the threads back onto the list.
 */
#include "Core/CWorkerThreadPool.h"

#include "Core/CError.h"
#include "Core/CPersistentThread.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CScopedLock.h"
#include "Core/CWorkerThread.h"

namespace {

// Idle worker threads, last given back first; guarded by freeListMutex().
CPersistentThread* freeListHead = nullptr;

// Never destroyed: the free workers are released at unload, after static
// destructors have run.
CRecursiveMutex& freeListMutex() {
    static CRecursiveMutex* mutex = new (memAlloc(sizeof(CRecursiveMutex))) CRecursiveMutex();
    return *mutex;
}

}  // namespace

CWorkerThreadPool::CWorkerThreadPool() = default;

CWorkerThreadPool::~CWorkerThreadPool() {
    finish();
    workers.release();
}

CError* CWorkerThreadPool::addTask(CWorkerThread* task) {
    CPersistentThread* thread;
    {
        CScopedLock<CRecursiveMutex> guard(freeListMutex());
        thread = freeListHead;
        if (thread) {
            freeListHead = thread->next;
            thread->next = nullptr;
        } else {
            thread = new CPersistentThread();
            if (CError* error = thread->runThread(false)) {
                // Never started, so nothing else refers to it.
                delete thread;
                return TRV_FRAME(error);
            }
        }
    }

    task->worker = thread;
    // The worker reaches the pool only through these pointers; finish nulls them before the pool,
    // built on the caller's stack, goes away.
    thread->poolLock = &lock;
    thread->poolMutex = &mutex;
    thread->poolCondition = &condition;
    thread->poolSignal = &signal;
    thread->poolWaiting = &waiting;
    // For a thread from the free list the task is null after finish, so this delete does nothing
    // there.
    delete thread->task;
    thread->task = task;
    workers.add(thread);
    return nullptr;
}

CError* CWorkerThreadPool::wait(bool returnError) {
    for (;;) {
        lock.lock();
        // Counts down from the number of workers once for each idle one; with three workers of
        // which one is busy it ends at 1 and the caller sleeps.
        int busyCount = workers.count();
        for (CPersistentThread* worker : workers) {
            if (worker->busy) continue;
            --busyCount;
            CError* error = worker->task->result;
            if (!error) continue;
            // Taking the error out of its task keeps a later scan from reporting it again.
            worker->task->result = nullptr;
            if (returnError) {
                lock.unlock();
                return TRV_FRAME(error);
            }
            CError::log(error);
            CError::destroy(error);
        }
        if (busyCount == 0) {
            waiting = false;
            lock.unlock();
            return nullptr;
        }
        // Set under the spin lock just before the caller sleeps, and cleared once nothing is busy.
        waiting = true;
        lock.unlock();

        mutex.lock();
        while (!signal) condition.wait(mutex);
        // Consumes the wake-up so the next round sleeps until a new signal; the loop then rescans
        // every worker.
        signal = false;
        mutex.unlock();
    }
}

void CWorkerThreadPool::finish() {
    wait(false);
    for (CPersistentThread* worker : workers) {
        delete worker->task;
        worker->task = nullptr;
        worker->poolLock = nullptr;
        worker->poolMutex = nullptr;
        worker->poolCondition = nullptr;
        worker->poolSignal = nullptr;
        worker->poolWaiting = nullptr;
        // Each push prepends, so the worker given back last is reused first.
        CScopedLock<CRecursiveMutex> guard(freeListMutex());
        worker->next = freeListHead;
        freeListHead = worker;
    }
    workers.clear();
}

void CWorkerThreadPool::releaseFreeThreads() {
    CPersistentThread* head;
    {
        CScopedLock<CRecursiveMutex> guard(freeListMutex());
        head = freeListHead;
        freeListHead = nullptr;
    }
    // Each thread deletes the ones chained after it.
    delete head;
}

int CWorkerThreadPool::freeThreadCount() {
    CScopedLock<CRecursiveMutex> guard(freeListMutex());
    int count = 0;
    for (CPersistentThread* thread = freeListHead; thread; thread = thread->next) ++count;
    return count;
}
