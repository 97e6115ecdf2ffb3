#pragma once

#include <pthread.h>

#include "Core/CLockWaits.h"

// A plain (non-recursive) mutex with default attributes. Locking it twice on
// one thread deadlocks; use CRecursiveMutex where a thread may re-enter.
// Not copyable; the object must not move while in use.
class CMutex {
public:
    CMutex();
    ~CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // A lock that finds the mutex held by another thread is counted as a
    // wait of this thread (CLockWaits) before it blocks.
    void lock() {
        if (pthread_mutex_trylock(&mMutex) == 0) return;
        CLockWaits::note();
        pthread_mutex_lock(&mMutex);
    }
    void unlock() { pthread_mutex_unlock(&mMutex); }
    // True when the mutex was taken without waiting.
    bool tryLock() { return pthread_mutex_trylock(&mMutex) == 0; }

    // The system mutex, for CCondition.
    pthread_mutex_t* handle() { return &mMutex; }

private:
    pthread_mutex_t mMutex;
};
