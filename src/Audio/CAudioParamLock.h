#pragma once

class CAudioParam;
class CAudioParamCollector;

// The scoped write lock of a parameter. Without an enclosing lock it opens a
// parameter write batch of the parameter's collector and then locks the
// parameter mutex; its destruction unlocks the mutex and ends the batch (the
// end of the last open batch delivers the deferred notifications). With an
// enclosing lock it holds nothing itself and only records the outermost
// lock of the nesting.
class CAudioParamLock {
public:
    CAudioParamLock(CAudioParam* parameter, CAudioParamLock* enclosing);
    ~CAudioParamLock();
    CAudioParamLock(const CAudioParamLock&) = delete;
    CAudioParamLock& operator=(const CAudioParamLock&) = delete;

    // True when this lock holds the parameter mutex itself.
    bool isOwner() const { return enclosing == nullptr && parameter != nullptr; }

    CAudioParam* parameter;
    // The outermost lock of the nesting, or null for an owning lock.
    CAudioParamLock* enclosing;

private:
    // The collector whose batch this lock opened (ended by the destructor).
    CAudioParamCollector* mBatchCollector = nullptr;
};
