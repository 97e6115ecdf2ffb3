#pragma once

#include <pthread.h>

// A plain (non-recursive) mutex with default attributes. Locking it twice on
// one thread deadlocks; use CRecursiveMutex where a thread may re-enter.
// Not copyable; the object must not move while in use.
class CMutex {
public:
    CMutex();
    ~CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    void lock() { pthread_mutex_lock(&mMutex); }
    void unlock() { pthread_mutex_unlock(&mMutex); }
    // True when the mutex was taken without waiting.
    bool tryLock() { return pthread_mutex_trylock(&mMutex) == 0; }

    // The system mutex, for CCondition.
    pthread_mutex_t* handle() { return &mMutex; }

private:
    pthread_mutex_t mMutex;
};
