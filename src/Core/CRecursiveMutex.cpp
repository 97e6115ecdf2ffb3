#include "Core/CRecursiveMutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::int32_t), "the futex word is a plain 32-bit word");

void futexWait(std::atomic<std::int32_t>* word, std::int32_t expected) {
    syscall(SYS_futex, reinterpret_cast<std::int32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<std::int32_t>* word) {
    syscall(SYS_futex, reinterpret_cast<std::int32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

CRecursiveMutex::CRecursiveMutex() {
#ifdef TRV_RECURSIVE_MUTEX_TSAN
    __tsan_mutex_create(this, __tsan_mutex_write_reentrant);
#endif
}

CRecursiveMutex::~CRecursiveMutex() {
#ifdef TRV_RECURSIVE_MUTEX_TSAN
    __tsan_mutex_destroy(this, 0);
#endif
}

void CRecursiveMutex::lockContended() {
    // Whoever takes the word from here on leaves it marked 2, so that its
    // unlock wakes the next waiter; a spurious wake-up only costs a turn.
    while (mWord.exchange(2, std::memory_order_acquire) != 0) futexWait(&mWord, 2);
    mOwner.store(self(), std::memory_order_relaxed);
    mDepth = 1;
}

void CRecursiveMutex::wakeOne() {
    futexWake(&mWord);
}
