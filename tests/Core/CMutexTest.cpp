/*
 * Checks that takenFromAnotherThread fails while CScopedLock holds a CMutex and succeeds after the
 * guard's scope ends, and that tryLock by the thread already holding the mutex fails.
 */
#include "Core/CMutex.h"

#include <gtest/gtest.h>

#include "Core/CScopedLock.h"
#include "ThreadTestSupport.h"

namespace {

using threadtest::takenFromAnotherThread;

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
