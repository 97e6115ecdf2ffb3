#include "Audio/CAudioParamLock.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"

CAudioParamLock::CAudioParamLock(CAudioParam* parameterObject, CAudioParamLock* enclosingLock)
    : parameter(parameterObject), enclosing(nullptr) {
    if (enclosingLock) {
        enclosing = enclosingLock->enclosing ? enclosingLock->enclosing : enclosingLock;
        return;
    }
    if (!parameter) return;
    // The batch opens before the mutex is taken: the batch lock is never
    // held while waiting for a parameter.
    mBatchCollector = parameter->collector;
    if (mBatchCollector) mBatchCollector->beginBatch(CAudioParamCollector::kParamBatch);
    parameter->mutex.lock();
}

CAudioParamLock::~CAudioParamLock() {
    if (enclosing || !parameter) return;
    parameter->mutex.unlock();
    if (mBatchCollector) mBatchCollector->endBatch(CAudioParamCollector::kParamBatch);
}
