#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CScopedLock.h"

// Lock for the short exchanges between the audio thread and other threads
// (a few field copies or a list hand-over). lock() retries the try-lock with a
// processor pause a bounded number of times and then yields the processor
// between attempts, so a waiter never burns its time slice against a holder
// that the scheduler has put aside. Not recursive. Zero-initialised.
class CAudioSpinLock {
public:
    // Attempts made with a processor pause before the waiter starts yielding.
    static constexpr std::uint32_t kSpinLimit = 128;

    constexpr CAudioSpinLock() = default;
    CAudioSpinLock(const CAudioSpinLock&) = delete;
    CAudioSpinLock& operator=(const CAudioSpinLock&) = delete;

    bool tryLock() {
        return mWord.load(std::memory_order_relaxed) == 0 &&
               mWord.exchange(1, std::memory_order_acquire) == 0;
    }

    // Takes the lock; returns how often the caller yielded while waiting
    // (0 when the lock was free or came free within the spin limit).
    std::uint32_t lock() {
        if (tryLock()) return 0;
        return lockContended();
    }

    void unlock() { mWord.store(0, std::memory_order_release); }

    bool isLocked() const { return mWord.load(std::memory_order_relaxed) != 0; }

private:
    std::uint32_t lockContended();

    std::atomic<std::uint32_t> mWord{0};
};

// Holds a CAudioSpinLock for the lifetime of the guard.
using CAudioSpinLockGuard = CScopedLock<CAudioSpinLock>;
