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

// Holds a lock for the lifetime of the object when it was free at
// construction; never waits. held() tells whether it was taken.
template <typename L>
class CScopedTryLock {
public:
    explicit CScopedTryLock(L& lock) : mLock(lock), mHeld(lock.tryLock()) {}
    ~CScopedTryLock() {
        if (mHeld) mLock.unlock();
    }
    CScopedTryLock(const CScopedTryLock&) = delete;
    CScopedTryLock& operator=(const CScopedTryLock&) = delete;

    bool held() const { return mHeld; }

private:
    L& mLock;
    bool mHeld;
};
