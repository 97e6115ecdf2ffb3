#include "Core/CRecursiveMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Core/CLockWaits.h"

#include "ThreadTestSupport.h"

namespace {

using threadtest::takenFromAnotherThread;

TEST(CRecursiveMutexTest, HolderReentersAndOthersWaitUntilEveryLockIsUndone) {
    CRecursiveMutex mutex;
    mutex.lock();
    ASSERT_TRUE(mutex.tryLock());
    mutex.lock();
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(takenFromAnotherThread(mutex));  // still held once
    mutex.unlock();
    EXPECT_TRUE(takenFromAnotherThread(mutex));
}

TEST(CRecursiveMutexTest, ContendingThreadsEachGetItInTurnAndSeeTheHoldersWrites) {
    // Unguarded counters: a lost or torn increment shows a section that two
    // threads entered at once, or a release that did not publish the writes.
    CRecursiveMutex mutex;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    std::int64_t plain = 0;
    std::int64_t nested = 0;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                if ((i + t) % 3 == 0) {
                    while (!mutex.tryLock()) std::this_thread::yield();
                } else {
                    mutex.lock();
                }
                ++plain;
                mutex.lock();
                ++nested;
                mutex.unlock();
                mutex.unlock();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(plain, std::int64_t(kThreads) * kRounds);
    EXPECT_EQ(nested, std::int64_t(kThreads) * kRounds);
    EXPECT_TRUE(threadtest::takenFromAnotherThread(mutex));
}

TEST(CRecursiveMutexTest, WaiterGoesOnOnlyAfterTheLastUnlockAndCountsItsWait) {
    CRecursiveMutex mutex;
    mutex.lock();
    mutex.lock();
    std::atomic<bool> refused{false};
    int seen = 0;
    int shared = 0;
    std::uint64_t waits = 0;
    std::thread waiter([&] {
        refused.store(!mutex.tryLock());
        const std::uint64_t before = CLockWaits::count();
        mutex.lock();
        seen = shared;
        waits = CLockWaits::count() - before;
        mutex.unlock();
    });
    while (!refused.load()) std::this_thread::yield();
    shared = 1;
    mutex.unlock();
    shared = 2;  // still held once: the waiter cannot be in yet
    mutex.unlock();
    waiter.join();
    EXPECT_EQ(seen, 2);
    // The waiter may have reached lock() before or after the release.
    EXPECT_LE(waits, 1u);
    // A re-entry by the holder is no wait.
    const std::uint64_t before = CLockWaits::count();
    mutex.lock();
    mutex.lock();
    EXPECT_EQ(CLockWaits::count(), before);
    mutex.unlock();
    mutex.unlock();
}

}  // namespace
