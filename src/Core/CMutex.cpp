/*
 * Creates and destroys the wrapped pthread mutex with default attributes.
 */
#include "Core/CMutex.h"

CMutex::CMutex() {
    pthread_mutex_init(&mMutex, nullptr);
}

CMutex::~CMutex() {
    pthread_mutex_destroy(&mMutex);
}
