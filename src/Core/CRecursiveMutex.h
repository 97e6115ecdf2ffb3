#pragma once

#include <pthread.h>

// A recursive mutex: the thread that holds it may lock it again and must
// unlock it as often as it locked it. Not copyable; the object must not move
// while in use.
class CRecursiveMutex {
public:
    CRecursiveMutex();
    ~CRecursiveMutex();
    CRecursiveMutex(const CRecursiveMutex&) = delete;
    CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;

    void lock() { pthread_mutex_lock(&mMutex); }
    void unlock() { pthread_mutex_unlock(&mMutex); }
    // True when the mutex was taken (or re-entered) without waiting.
    bool tryLock() { return pthread_mutex_trylock(&mMutex) == 0; }

private:
    pthread_mutex_t mMutex;
};
