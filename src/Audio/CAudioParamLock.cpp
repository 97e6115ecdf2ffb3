/*
 * Takes and releases what each kind of lock holds: an owning lock opens its collector's parameter
 * batch and then locks the mutex; a held lock takes nothing but records the collector; an in-batch
 * lock skips the batch when its nesting's outermost lock already covers this collector.
 */
#include "Audio/CAudioParamLock.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"

void CAudioParamLock::take() {
    // The batch opens before the mutex is taken: the batch lock is never
    // held while waiting for a parameter.
    mBatchCollector = parameter->collector;
    if (mBatchCollector) {
        mBatchCollector->beginBatch(CAudioParamCollector::kParamBatch);
        mEndsBatch = true;
    }
    parameter->mutex.lock();
    mUnlocks = true;
}

CAudioParamLock::CAudioParamLock(CAudioParam* parameterObject, Held)
    : parameter(parameterObject), enclosing(nullptr) {
    if (parameter) mBatchCollector = parameter->collector;
}

CAudioParamLock::CAudioParamLock(CAudioParam* parameterObject, const CAudioParamLock* inBatch, InBatch)
    : parameter(parameterObject), enclosing(nullptr) {
    if (!parameter) return;
    const CAudioParamLock* outermost = inBatch && inBatch->enclosing ? inBatch->enclosing : inBatch;
    mBatchCollector = parameter->collector;
    // Example: inside a lock of parameter A under collector C, locking B of C takes only B's
    // mutex, while locking a parameter of another collector opens that collector's batch as well.
    if (mBatchCollector && !(outermost && outermost->mBatchCollector == mBatchCollector)) {
        mBatchCollector->beginBatch(CAudioParamCollector::kParamBatch);
        mEndsBatch = true;
    }
    parameter->mutex.lock();
    mUnlocks = true;
}

void CAudioParamLock::release() {
    if (mUnlocks) parameter->mutex.unlock();
    if (mEndsBatch) mBatchCollector->endBatch(CAudioParamCollector::kParamBatch);
}
