#include "Core/CRecursiveMutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

bool takenFromAnotherThread(CRecursiveMutex& mutex) {
    bool taken = false;
    std::thread other([&] {
        taken = mutex.tryLock();
        if (taken) mutex.unlock();
    });
    other.join();
    return taken;
}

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

}  // namespace
