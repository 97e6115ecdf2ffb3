#pragma once

#include <atomic>
#include <cstdint>

// An unfair 32-bit spin lock: lock() retries the try-lock without pausing or
// yielding, so it suits only sections of a few instructions (flags, counters,
// list links). Not recursive. Zero-initialised, so a static one is usable
// before any start-up code has run.
class CSpinLock {
public:
    constexpr CSpinLock() = default;
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    bool tryLock() {
        return mWord.load(std::memory_order_relaxed) == 0 &&
               mWord.exchange(1, std::memory_order_acquire) == 0;
    }
    void lock() {
        while (!tryLock()) {
        }
    }
    void unlock() { mWord.store(0, std::memory_order_release); }

private:
    std::atomic<std::uint32_t> mWord{0};
};
