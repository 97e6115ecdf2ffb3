#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CLockWaits.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define TRV_RECURSIVE_MUTEX_TSAN 1
#endif

// A recursive mutex: the thread that holds it may lock it again and must
// unlock it as often as it locked it. Not copyable; the object must not move
// while in use.
//
// A lock word (0 free, 1 held, 2 held with waiters) taken by one
// compare-exchange, the holder's thread pointer and a depth that only the
// holder touches; a waiter sleeps on the word (futex). Taking, re-entering and
// releasing an uncontended mutex makes no call: the audio thread's parameter
// writes take one per parameter.
class CRecursiveMutex {
public:
    CRecursiveMutex();
    ~CRecursiveMutex();
    CRecursiveMutex(const CRecursiveMutex&) = delete;
    CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;

    // A lock that finds the mutex held by another thread is counted as a
    // wait of this thread (CLockWaits) before it blocks.
    void lock() {
#ifdef TRV_RECURSIVE_MUTEX_TSAN
        __tsan_mutex_pre_lock(this, 0);
#endif
        if (!takeOrReenter()) {
            CLockWaits::note();
            lockContended();
        }
#ifdef TRV_RECURSIVE_MUTEX_TSAN
        __tsan_mutex_post_lock(this, 0, 0);
#endif
    }
    void unlock() {
#ifdef TRV_RECURSIVE_MUTEX_TSAN
        __tsan_mutex_pre_unlock(this, 0);
#endif
        if (--mDepth == 0) {
            mOwner.store(0, std::memory_order_relaxed);
            if (mWord.exchange(0, std::memory_order_release) == 2) wakeOne();
        }
#ifdef TRV_RECURSIVE_MUTEX_TSAN
        __tsan_mutex_post_unlock(this, 0);
#endif
    }
    // True when the mutex was taken (or re-entered) without waiting.
    bool tryLock() {
#ifdef TRV_RECURSIVE_MUTEX_TSAN
        __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
        const bool taken = takeOrReenter();
        __tsan_mutex_post_lock(this, __tsan_mutex_try_lock | (taken ? 0u : __tsan_mutex_try_lock_failed), 0);
        return taken;
#else
        return takeOrReenter();
#endif
    }

private:
    static std::uintptr_t self() { return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer()); }
    // Re-entry by the holder, or the free word taken; false when another
    // thread holds the mutex. Only the holder stores its own pointer, so
    // finding it there means this thread holds the mutex.
    [[gnu::always_inline]] bool takeOrReenter() {
        const std::uintptr_t me = self();
        if (mOwner.load(std::memory_order_relaxed) == me) {
            ++mDepth;
            return true;
        }
        std::int32_t expected = 0;
        if (!mWord.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        mOwner.store(me, std::memory_order_relaxed);
        mDepth = 1;
        return true;
    }
    // Marks the word as waited on and sleeps until it is free.
    void lockContended();
    void wakeOne();

    std::atomic<std::int32_t> mWord{0};
    std::int32_t mDepth = 0;
    std::atomic<std::uintptr_t> mOwner{0};
};
