#pragma once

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

protected:
    ~CAudioParamFilterHook() = default;
};
