#pragma once

#include <pthread.h>

#include "Core/CMutex.h"

// A condition variable with default attributes, used together with a
// CMutex. Waits may wake without a signal, so callers wait in a loop on a
// flag that they change under the mutex.
class CCondition {
public:
    CCondition();
    ~CCondition();
    CCondition(const CCondition&) = delete;
    CCondition& operator=(const CCondition&) = delete;

    // Releases the mutex (held by the caller), sleeps until woken and takes
    // the mutex again.
    void wait(CMutex& mutex) { pthread_cond_wait(&mCondition, mutex.handle()); }
    // Wakes one waiting thread.
    void signal() { pthread_cond_signal(&mCondition); }
    // Wakes every waiting thread.
    void broadcast() { pthread_cond_broadcast(&mCondition); }

private:
    pthread_cond_t mCondition;
};
