#include "Core/CMutex.h"

#include <gtest/gtest.h>

#include <thread>

#include "Core/CScopedLock.h"

namespace {

bool takenFromAnotherThread(CMutex& mutex) {
    bool taken = false;
    std::thread other([&] {
        taken = mutex.tryLock();
        if (taken) mutex.unlock();
    });
    other.join();
    return taken;
}

TEST(CMutexTest, ExcludesOtherThreadsWhileHeldAndScopedLockReleasesIt) {
    CMutex mutex;
    {
        CScopedLock<CMutex> guard(mutex);
        EXPECT_FALSE(takenFromAnotherThread(mutex));
    }
    EXPECT_TRUE(takenFromAnotherThread(mutex));
    // Not recursive: the holder itself cannot take it again.
    mutex.lock();
    EXPECT_FALSE(mutex.tryLock());
    mutex.unlock();
}

}  // namespace
