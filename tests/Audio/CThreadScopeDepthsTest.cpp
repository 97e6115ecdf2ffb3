/*
 * Checks that scopes given a CThreadScopeDepths record fetched once raise only the calling
 * thread's counters, nest with scopes that fetch the record themselves, and restore every counter
 * on exit. A fresh thread that queries the same state must see neither realtime nor reserve.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioProcessPreparer.h"
#include "Core/CMemPool.h"
#include "Core/CThreadScopeDepths.h"

namespace {

// The two thread-state queries as observed on one thread.
struct Seen {
    bool realtime;
    bool reserve;
};

Seen seenHere() { return {CAudioProcessPreparer::isRealtimeThread(), CMemReserveScope::isActive()}; }

Seen seenOnAnotherThread() {
    Seen seen{};
    // Capturing seen by reference is sound because join finishes the thread before seen is
    // returned.
    std::thread other([&seen] { seen = seenHere(); });
    other.join();
    return seen;
}

}  // namespace

// Scopes opened with a record looked up once count on the calling thread
// only, nest with scopes that look it up themselves, and leave the record
// as they found it.
TEST(CThreadScopeDepthsTest, ScopesWithAHandedRecordMarkOnlyTheirThread) {
    CThreadScopeDepths& depths = threadScopeDepths();
    // A copy taken before any scope opens, so each expectation is relative and holds even if
    // earlier code left nonzero depths.
    const CThreadScopeDepths before = depths;
    {
        CAudioParamCollector::CNoDeliveryScope noDelivery(depths);
        // A realtime scope also raises the reserve depth: the reserve check below is true although
        // no reserve scope was opened directly.
        CAudioProcessPreparer::CRealtimeScope realtime(true, depths);
        EXPECT_TRUE(seenHere().realtime);
        EXPECT_TRUE(seenHere().reserve);
        EXPECT_EQ(depths.noDelivery, before.noDelivery + 1);
        const Seen other = seenOnAnotherThread();
        EXPECT_FALSE(other.realtime);
        EXPECT_FALSE(other.reserve);
        {
            CAudioProcessPreparer::CRealtimeScope nested(true);
            // Opened with false, this scope adds nothing: the +2 below comes from the outer scope
            // and the nested one only.
            CAudioProcessPreparer::CRealtimeScope inactive(false, depths);
            EXPECT_EQ(depths.realtime, before.realtime + 2);
            EXPECT_EQ(depths.reserve, before.reserve + 2);
        }
        EXPECT_TRUE(seenHere().realtime);
        EXPECT_TRUE(seenHere().reserve);
    }
    EXPECT_FALSE(seenHere().realtime);
    EXPECT_FALSE(seenHere().reserve);
    EXPECT_EQ(depths.noDelivery, before.noDelivery);
    EXPECT_EQ(depths.realtime, before.realtime);
    EXPECT_EQ(depths.reserve, before.reserve);
}
