#include "Core/CCondition.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Core/CMutex.h"
#include "Core/CScopedLock.h"

namespace {

// Waiters count themselves in, then sleep until the flag is set; the test
// waits (on a second condition) until all are in before it wakes them.
struct Waiters {
    CMutex mutex;
    CCondition wake;
    CCondition arrived;
    int waiting = 0;
    int woken = 0;
    bool flag = false;

    void waitForFlag() {
        CScopedLock<CMutex> guard(mutex);
        ++waiting;
        arrived.signal();
        while (!flag) wake.wait(mutex);
        ++woken;
    }
    void awaitWaiting(int n) {
        CScopedLock<CMutex> guard(mutex);
        while (waiting < n) arrived.wait(mutex);
    }
};

TEST(CConditionTest, SignalWakesAWaiterAndBroadcastWakesAll) {
    for (int threads : {1, 4}) {
        Waiters waiters;
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i) pool.emplace_back([&] { waiters.waitForFlag(); });
        waiters.awaitWaiting(threads);
        {
            CScopedLock<CMutex> guard(waiters.mutex);
            waiters.flag = true;
            if (threads == 1) waiters.wake.signal();
            else waiters.wake.broadcast();
        }
        for (std::thread& t : pool) t.join();
        EXPECT_EQ(waiters.woken, threads);
    }
}

}  // namespace
