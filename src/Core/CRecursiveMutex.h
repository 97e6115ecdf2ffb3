#pragma once

#include <pthread.h>

#include "Core/CLockWaits.h"

// A recursive mutex: the thread that holds it may lock it again and must
// unlock it as often as it locked it. Not copyable; the object must not move
// while in use.
class CRecursiveMutex {
public:
    CRecursiveMutex();
    ~CRecursiveMutex();
    CRecursiveMutex(const CRecursiveMutex&) = delete;
    CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;

    // A lock that finds the mutex held by another thread is counted as a
    // wait of this thread (CLockWaits) before it blocks.
    void lock() {
        if (pthread_mutex_trylock(&mMutex) == 0) return;
        CLockWaits::note();
        pthread_mutex_lock(&mMutex);
    }
    void unlock() { pthread_mutex_unlock(&mMutex); }
    // True when the mutex was taken (or re-entered) without waiting.
    bool tryLock() { return pthread_mutex_trylock(&mMutex) == 0; }

private:
    pthread_mutex_t mMutex;
};
