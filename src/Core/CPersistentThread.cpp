#include "Core/CPersistentThread.h"

#include "Core/CCondition.h"
#include "Core/CMutex.h"
#include "Core/CScopedLock.h"
#include "Core/CSpinLock.h"
#include "Core/CWorkerThread.h"

CPersistentThread::CPersistentThread() : CPersistentThreadBase(CString("worker-thread")) {}

CPersistentThread::~CPersistentThread() {
    delete next;
    // The thread may only be idle here (on the free list or never started);
    // it is joined before the task goes so that the body never sees a
    // half-destroyed object.
    stop();
    delete task;
}

void CPersistentThread::startTask() {
    poolLock->lock();
    busy = true;
    poolLock->unlock();
    signal();
}

CError* CPersistentThread::run() {
    for (;;) {
        if (!waitForSignal()) return nullptr;

        task->result = task->run();

        // Last touch of the pool: once the spin lock is released the owner may
        // read the result, take the thread back and destroy the pool.
        CSpinLock* lock = poolLock;
        lock->lock();
        busy = false;
        if (*poolWaiting) {
            *poolWaiting = false;
            CScopedLock<CMutex> guard(*poolMutex);
            *poolSignal = true;
            poolCondition->signal();
        }
        lock->unlock();
    }
}
