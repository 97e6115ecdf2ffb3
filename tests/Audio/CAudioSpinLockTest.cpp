/*
 * Checks CAudioSpinLock on one thread and on several: tryLock fails while the lock is held, a
 * guard releases it at scope end, four threads adding under the guard lose no increment, and
 * lock() returns a positive yield count once a waiter outlasts its spin phase.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Audio/CAudioSpinLock.h"

TEST(CAudioSpinLock, TryLockFailsWhileHeld) {
    CAudioSpinLock lock;
    EXPECT_FALSE(lock.isLocked());
    // An uncontended lock() returns zero: it needed no yields.
    EXPECT_EQ(lock.lock(), 0u);
    EXPECT_TRUE(lock.isLocked());
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
    {
        CAudioSpinLockGuard guard(lock);
        EXPECT_FALSE(lock.tryLock());
    }
    EXPECT_FALSE(lock.isLocked());
}

TEST(CAudioSpinLock, ExcludesConcurrentHolders) {
    CAudioSpinLock lock;
    long counter = 0;  // plain: only the lock protects it
    const int threads = 4, rounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                CAudioSpinLockGuard guard(lock);
                counter = counter + 1;
            }
        });
    for (auto& w : workers) w.join();
    // 4 threads of 20000 rounds each: any lost update leaves the sum below 80000.
    EXPECT_EQ(counter, long(threads) * rounds);
}

// A holder that keeps the lock far longer than the spin phase: the waiter
// stops spinning and yields until the lock comes free.
TEST(CAudioSpinLock, WaiterYieldsOnceTheSpinLimitIsSpent) {
    CAudioSpinLock lock;
    lock.lock();
    std::atomic<bool> started{false};
    std::atomic<bool> acquired{false};
    std::uint32_t yields = 0;
    std::thread waiter([&] {
        started = true;
        yields = lock.lock();
        acquired = true;
        lock.unlock();
    });
    while (!started) std::this_thread::yield();
    // The 30 ms hold lets the waiter spend its spin phase and start yielding before the lock comes
    // free.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(acquired.load());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_GT(yields, 0u);
}
