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
    // The caller already holds the parameter mutex and a batch of its
    // collector, both for longer than this lock lives (a write inside a
    // CAudioParamCollector::CNoWaitWrite): the lock takes and releases
    // neither, and acts as the outermost lock of its nesting.
    struct Held {};
    // A lock taken while the lock inBatch (of another parameter) is held:
    // when that nesting's outermost lock lies inside a batch of this
    // parameter's collector, that batch covers this lock too and only the
    // mutex is taken; otherwise the lock opens its own batch as usual.
    struct InBatch {};

    // A nested lock only records the outermost one (inline: every write
    // nests one in its caller's).
    CAudioParamLock(CAudioParam* parameterObject, CAudioParamLock* enclosingLock)
        : parameter(parameterObject), enclosing(nullptr) {
        if (enclosingLock) enclosing = enclosingLock->enclosing ? enclosingLock->enclosing : enclosingLock;
        else if (parameter) take();
    }
    CAudioParamLock(CAudioParam* parameter, Held);
    CAudioParamLock(CAudioParam* parameter, const CAudioParamLock* inBatch, InBatch);
    ~CAudioParamLock() {
        if (mUnlocks || mEndsBatch) release();
    }
    CAudioParamLock(const CAudioParamLock&) = delete;
    CAudioParamLock& operator=(const CAudioParamLock&) = delete;

    // True when this lock holds the parameter mutex itself.
    bool isOwner() const { return enclosing == nullptr && parameter != nullptr; }

    CAudioParam* parameter;
    // The outermost lock of the nesting, or null for an owning lock.
    CAudioParamLock* enclosing;

private:
    // Opens the batch and locks the mutex of an owning lock.
    void take();
    // Unlocks and ends the batch, as far as this lock took them.
    void release();

    // The collector whose batch is open around this (outermost) lock.
    CAudioParamCollector* mBatchCollector = nullptr;
    // What the destructor releases.
    bool mEndsBatch = false;
    bool mUnlocks = false;
};
