#pragma once

#include <cstdint>

class CAudioParam;
class CAudioParamLock;
class CAudioParamValueBlock;
struct CAudioParamWriteContext;

// What a parameter runs after every write of it: the parameter filters that
// keep derived parameters in step implement it. Called in the writer's thread
// with the written parameter's lock held (lock), in the order the hooks were
// added.
class CAudioParamFilterHook {
public:
    virtual void runFilter(CAudioParamLock* lock, const CAudioParamValueBlock& block,
                           CAudioParamWriteContext& context) = 0;
    // The parameters a run locks besides the written one, so that a writer
    // that must not wait can take every lock before it writes
    // (CAudioParamCollector::CNoWaitWrite). None unless the hook names them.
    virtual std::int32_t lockedParamCount() const { return 0; }
    virtual CAudioParam* lockedParam(std::int32_t) const { return nullptr; }

protected:
    ~CAudioParamFilterHook() = default;
};
