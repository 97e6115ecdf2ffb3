/*
 * Wraps a POSIX condition variable that lives exactly as long as the object.
 */
#include "Core/CCondition.h"

CCondition::CCondition() {
    pthread_cond_init(&mCondition, nullptr);
}

CCondition::~CCondition() {
    pthread_cond_destroy(&mCondition);
}
