/*
 * Tests that CUIEventBridge binds to the run loop of the thread that builds it, keeps its own copy
 * of each posted argument map, and runs the queued calls on that thread only when the loop is
 * pumped. The calls run in posting order and each runs once. A recording handler logs each call's
 * "n" and thread, and the fixture acquires the current thread's loop, then pumps and releases it
 * at teardown. Further cases cover drained and deleted bridges, logged handler errors, loop
 * sharing, the first call id, the headless UI loop and the ending of idle worker threads.
 */
#include "UI/CUIEventBridge.h"

#include <unistd.h>

#include <atomic>
#include <thread>

#include "Core/CPersistentThread.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/EventTestSupport.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"

namespace {

// Records the "n" argument and thread of every call it executes.
class UIEventBridgeRecordingHandler : public CObjectEventBridgeHandler {
public:
    // Runs for each delivered call: it records "n" (or -1 when the map lacks it) and the calling
    // thread, so tests can check both order and thread, and returns an error only when fail is
    // set.
    CError* onBridgedEvent(CAttrMap& args) override {
        const CAttrValue* n = args.findAttr("n");
        calls.push_back(n ? n->getInt() : -1);
        threads.push_back(pthread_self());
        if (fail) return TRV_ERROR("@trvstr_RecordingHandler_onBridgedEvent Handler failed.");
        return nullptr;
    }
    std::vector<int> calls;
    std::vector<pthread_t> threads;
    bool fail = false;
};

// Builds a map whose single int "n" identifies the call, so the handler's record shows which posts
// ran and in what order.
CAttrMap argsWith(int n) {
    CAttrMap args;
    args.getOrCreate("n")->value.setInt(n);
    return args;
}

class CUIEventBridgeTest : public testing::Test {
protected:
    void SetUp() override { loop = CRunLoop::acquireCurrent(); }
    // Pumps before releasing so calls a test left queued are handled while the loop is still held.
    void TearDown() override {
        loop->pump();
        loop->release();
    }
    CRunLoop* loop = nullptr;
};

TEST_F(CUIEventBridgeTest, PostsFromAnyThreadRunOnTheBridgeThreadAtThePump) {
    UIEventBridgeRecordingHandler handler;
    CUIEventBridge bridge(&handler);
    // The bridge takes the loop of the thread that constructs it, here the fixture's.
    EXPECT_EQ(bridge.getRunLoop(), loop) << "the loop of the creating thread";

    CAttrMap args = argsWith(1);
    EXPECT_EQ(takeErrorText(bridge.postEvent(args)), "");
    // Changing the caller's map after the post must not reach the handler, which is why the
    // expected list still starts with 1, not 99.
    args.getOrCreate("n")->value.setInt(99);  // the bridge kept its own copy
    // Posts 2..50 from a second thread; joining before the pump makes all 50 pending at once.
    std::thread other([&] {
        for (int i = 2; i <= 50; ++i) {
            CAttrMap mine = argsWith(i);
            EXPECT_EQ(takeErrorText(bridge.postEvent(mine)), "");
        }
    });
    other.join();
    EXPECT_TRUE(handler.calls.empty()) << "nothing runs before the pump";
    EXPECT_EQ(bridge.pendingCount(), 50);

    // One pump runs all 50 in post order, each on this thread, not the posting one.
    loop->pump();
    std::vector<int> expected;
    for (int i = 1; i <= 50; ++i) expected.push_back(i);
    EXPECT_EQ(handler.calls, expected);
    for (pthread_t t : handler.threads) EXPECT_TRUE(pthread_equal(t, pthread_self()));
    EXPECT_EQ(bridge.pendingCount(), 0);
    // A second pump finds the queue empty, so the count stays 50.
    loop->pump();
    EXPECT_EQ(handler.calls.size(), 50u) << "each call runs once";
}

TEST_F(CUIEventBridgeTest, DrainedOrDestroyedBridgesRunNothing) {
    UIEventBridgeRecordingHandler handler;
    {
        CUIEventBridge bridge(&handler);
        CAttrMap a = argsWith(1);
        bridge.postEvent(a);
        // drainPending discards the queued call; a later post still returns no error, but its call
        // never runs.
        bridge.drainPending();
        EXPECT_EQ(bridge.pendingCount(), 0);
        CAttrMap b = argsWith(2);
        EXPECT_EQ(takeErrorText(bridge.postEvent(b)), "") << "dropped, not refused";
        loop->pump();
        EXPECT_TRUE(handler.calls.empty());
    }
    // Calls still in the run loop when their bridge goes find nothing, also
    // when a new bridge takes the old one's block.
    UIEventBridgeRecordingHandler later;
    // Allocated on the heap so it can be deleted while its call is still queued; building second
    // right after lets it occupy the freed memory.
    auto* first = new CUIEventBridge(&handler);
    CAttrMap c = argsWith(3);
    first->postEvent(c);
    delete first;
    CUIEventBridge second(&later);
    // The stale call is still in the loop; pumping it must reach neither the deleted bridge's
    // handler nor the new bridge's.
    EXPECT_GT(loop->pendingCallCount(), 0);
    loop->pump();
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_TRUE(later.calls.empty());
}

TEST_F(CUIEventBridgeTest, HandlerErrorsAreLoggedWithTheBridgeFrame) {
    UIEventBridgeRecordingHandler handler;
    handler.fail = true;
    CUIEventBridge bridge(&handler);
    CAttrMap args = argsWith(1);
    bridge.postEvent(args);
    // Created after the post and before the pump, so it captures only what the pump logs: the
    // message, then two more lines, the last starting with the bridge's source frame.
    LogCapture log;
    loop->pump();
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "Handler failed.");
    // rfind with position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(log.lines[2].rfind("UI/CUIEventBridge.cpp( ", 0), 0u) << log.lines[2];
}

TEST_F(CUIEventBridgeTest, BridgesOfOneThreadShareItsRunLoop) {
    UIEventBridgeRecordingHandler h1, h2;
    auto* b1 = new CUIEventBridge(&h1);
    CUIEventBridge b2(&h2);
    EXPECT_EQ(b1->getRunLoop(), b2.getRunLoop());
    // Deleting one bridge must leave the shared loop usable by the other, which still delivers its
    // call.
    delete b1;
    CAttrMap args = argsWith(4);
    b2.postEvent(args);
    loop->pump();
    EXPECT_EQ(h2.calls, std::vector<int>{4});
}

// A call id is known only to the bridge; handlePostedEvent with an id runs
// the call posted under it. In a fresh process (the death test's own), the
// first post gets id 1.
TEST(CUIEventBridgeDeathTest, TheFirstCallIdOfTheProcessIsOne) {
#ifdef GTEST_FLAG_SET
    // The threadsafe style re-runs the test binary for the child, so the child gets a fresh
    // process and its first post gets id 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#else
    testing::FLAGS_gtest_death_test_style = "threadsafe";
#endif
    // Handling id 1 directly must run the call at once; the following pump must not run it again,
    // so the child exits 0 only when exactly one call with 7 was recorded.
    EXPECT_EXIT(
        {
            CRunLoop* loop = CRunLoop::acquireCurrent();
            UIEventBridgeRecordingHandler handler;
            CUIEventBridge bridge(&handler);
            CAttrMap args = argsWith(7);
            bridge.postEvent(args);
            CUIEventBridge::handlePostedEvent(&bridge, 1);
            const bool ranFirst = handler.calls == std::vector<int>{7};
            loop->pump();
            _exit(ranFirst && handler.calls.size() == 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The edge cases of the bridge on the headless UI loop.
class CUIEventBridgeHeadlessTest : public testing::Test {
protected:
    // Provides the UI loop that bridges built on this thread take, as the next test checks.
    CHeadlessPlatform platform;
    UIEventBridgeRecordingHandler handler;
};

TEST_F(CUIEventBridgeHeadlessTest, APostFromTheUIThreadRunsLaterNotInside) {
    CUIEventBridge bridge(&handler);
    EXPECT_EQ(bridge.getRunLoop(), platform.getUILoop());
    CAttrMap args = argsWith(1);
    bridge.postEvent(args);
    EXPECT_TRUE(handler.calls.empty());
    // Even on the UI thread the post does not run inside postEvent; only the pump runs it.
    platform.pump();
    EXPECT_EQ(handler.calls, std::vector<int>{1});
}

TEST_F(CUIEventBridgeHeadlessTest, ThreadsPostingAtOnceEachGetTheirOwnCalls) {
    CUIEventBridge bridge(&handler);
    constexpr int kPerThread = 200;
    // Each poster increments ready and spins until both have, so the two posting loops overlap.
    std::atomic<int> ready{0};
    auto poster = [&](int base) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < kPerThread; ++i) {
            CAttrMap args = argsWith(base + i);
            bridge.postEvent(args);
        }
    };
    // Bases 0 and 1000 keep the threads' values apart: 0..199 and 1000..1199.
    std::thread a(poster, 0), b(poster, 1000);
    a.join();
    b.join();
    platform.pump();
    // Every call ran once, none replaced another, each thread's in order.
    ASSERT_EQ(handler.calls.size(), std::size_t(2 * kPerThread));
    int nextA = 0, nextB = 1000;
    // Values are split by range and each range must come out ascending with no gaps; how the two
    // ranges interleave is left free.
    for (int n : handler.calls) {
        if (n < 1000)
            EXPECT_EQ(n, nextA++);
        else
            EXPECT_EQ(n, nextB++);
    }
    EXPECT_EQ(nextA, kPerThread);
    EXPECT_EQ(nextB, 1000 + kPerThread);
}

TEST_F(CUIEventBridgeHeadlessTest, DestroyingABridgeEndsTheIdleWorkerThreads) {
    // A task that does nothing, used only to leave started pool threads idle.
    struct Nothing : CWorkerThread {
        CError* run() override { return nullptr; }
    };
    {
        CWorkerThreadPool pool;
        for (int i = 0; i < 2; ++i) ASSERT_EQ(takeErrorText(pool.addTask(new Nothing)), "");
        // After each worker starts and wait(true) returns, the pool's scope ends and its threads
        // count as free.
        for (CPersistentThread* worker : pool.workers) worker->startTask();
        EXPECT_EQ(takeErrorText(pool.wait(true)), "");
    }
    EXPECT_GE(CWorkerThreadPool::freeThreadCount(), 2);
    auto* bridge = new CUIEventBridge(&handler);
    EXPECT_GE(CWorkerThreadPool::freeThreadCount(), 2) << "a live bridge leaves them";
    delete bridge;
    // With the bridge deleted, the test expects no free threads left, down from at least two.
    EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), 0);
}

}  // namespace
