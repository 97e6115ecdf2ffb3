#pragma once

#include "Audio/CAudioParamLock.h"

class CAudioParam;
class CAudioParamInfo;
class CAudioParamStorage;

// One parameter taking part in a filter run: its description, its live
// values and the write lock held on it for the run (its own, or nested in
// the lock of the write that started the run). Lives only during the run.
struct CAudioParamFilterParam {
    CAudioParamFilterParam(CAudioParam* parameter, CAudioParamLock* enclosing)
        : param(parameter), lock(parameter, enclosing) {}
    // Locked inside the batch that the write lock writeLock (of another
    // parameter) lies in.
    CAudioParamFilterParam(CAudioParam* parameter, const CAudioParamLock* writeLock, CAudioParamLock::InBatch tag)
        : param(parameter), lock(parameter, writeLock, tag) {}
    CAudioParamFilterParam(const CAudioParamFilterParam&) = delete;
    CAudioParamFilterParam& operator=(const CAudioParamFilterParam&) = delete;

    CAudioParam* param;
    const CAudioParamInfo* info = nullptr;
    CAudioParamStorage* values = nullptr;
    CAudioParamLock lock;
};
