#include "Core/CRecursiveMutex.h"

#include <gtest/gtest.h>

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

}  // namespace
