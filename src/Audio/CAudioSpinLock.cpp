#include "Audio/CAudioSpinLock.h"

#include <thread>

namespace {

inline void cpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield" ::: "memory");
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

}  // namespace

std::uint32_t CAudioSpinLock::lockContended() {
    // Bounded busy phase: the usual holder keeps the lock for a few copies.
    for (std::uint32_t i = 0; i < kSpinLimit; ++i) {
        cpuPause();
        if (tryLock()) return 0;
    }
    // The holder is taking longer (most likely it was preempted): give the
    // processor away between attempts so that it can run and release.
    std::uint32_t yields = 0;
    for (;;) {
        std::this_thread::yield();
        ++yields;
        if (tryLock()) return yields;
    }
}
