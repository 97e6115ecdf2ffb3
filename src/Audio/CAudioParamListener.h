#pragma once

class CAudioParam;
class CAudioParamLock;
class CAudioParamValueBlock;
struct CAudioParamWriteContext;

// The record a parameter's listeners receive after each write: who wrote
// (source), which parameter (the key listeners attach with), the block
// written, the lock of the write (its parameter is the one written) and the
// write context.
struct CAudioParamUpdateInfo {
    void* source;
    CAudioParam* parameter;
    const CAudioParamValueBlock* block;
    CAudioParamLock* lock;
    CAudioParamWriteContext* context;
};

// A listener of parameter writes, attached to the parameter collector with a
// parameter as key (CAudioParamCollector::attachListener). Called at once, in
// the writer's thread, with the parameter's lock and the collector's notifier
// mutex held; it may write other parameters. It must detach before it goes.
class CAudioParamListener {
public:
    virtual void onParamUpdate(const CAudioParamUpdateInfo& info) = 0;

    // A listener whose handler does nothing with the blocks it wrote itself
    // (source ownSource), whole-storage blocks apart, names itself here, so
    // that such blocks are not delivered to it at all. Null: every block is.
    const void* ownSource = nullptr;

protected:
    ~CAudioParamListener() = default;
};
