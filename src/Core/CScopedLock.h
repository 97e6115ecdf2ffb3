#pragma once

// Holds a lock (CMutex, CRecursiveMutex, CSpinLock or anything with lock()
// and unlock()) for the lifetime of the object.
template <typename L>
class CScopedLock {
public:
    explicit CScopedLock(L& lock) : mLock(lock) { mLock.lock(); }
    ~CScopedLock() { mLock.unlock(); }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    L& mLock;
};
