/*
 * Checks CSpinLock: tryLock fails while the lock is held and succeeds after unlock, and with four
 * threads contending, every increment made under a CScopedLock is kept, so the counter ends at
 * threads times rounds, here 80000.
 */
#include "Core/CSpinLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Core/CScopedLock.h"

namespace {

TEST(CSpinLockTest, TryLockFailsWhileHeld) {
    CSpinLock lock;
    ASSERT_TRUE(lock.tryLock());
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

TEST(CSpinLockTest, ContendedIncrementsAreNeverLost) {
    CSpinLock lock;
    long counter = 0;  // plain: only the lock protects it
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CScopedLock<CSpinLock> guard(lock);
                ++counter;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

}  // namespace
