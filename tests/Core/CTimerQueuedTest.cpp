/*
 * Tests CTimerQueued, created through a test creator table, which installs a timer on the main run
 * loop once a rate is set through its fps or interval attribute and sends tick events that reach
 * listeners only through a bridge. The monotonic clock source is replaced by fakeNow, so run can
 * step time in 10 ms increments and pump the loop by hand. The fixture restores the previous clock
 * source and checks that the loop's timer count is back to its value from before the test. The
 * tests cover how attribute values map to the interval, tick counts per rate, and that an
 * unchanged rate keeps the running period.
 */
#include "Core/CTimerQueued.h"

#include <atomic>

#include "EventTestSupport.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CRunLoop.h"

namespace {

std::atomic<std::uint64_t> gNow{0};
// run adds 10000000 per 10 ms step, so this time is counted in nanoseconds.
std::uint64_t fakeNow() { return gNow.load(); }

// The class registered as "core:timer", under a test tag.
const CCreatorTableEntry kTimerCreators[] = {
    creatorRow<CTimerQueued>("test:timer-queued"),
    TRV_CREATOR_END,
};

class CTimerQueuedTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kTimerCreators);
        // Saves the previous source so TearDown can put it back.
        previousClock = CMonotonicClock::setSource(&fakeNow);
        gNow = 5000000000000ull;
        loop = CRunLoop::getMain();
        ASSERT_TRUE(loop->isCurrentThread());
        // Baseline, since other code may already have timers on the main loop.
        timersBefore = loop->timerCount();
        // Listeners created under this owner get the timer's ticks through its bridge.
        owner = static_cast<TestBridgeOwner*>(makeChild(root, "test:events-owner", "ui"));
        timer = static_cast<CTimerQueued*>(makeChild(root, "test:timer-queued", "timer"));
    }
    void TearDown() override {
        EventTestFixture::TearDown();
        // Checked after the base TearDown, whose cleanup must have removed the timer from the
        // loop.
        EXPECT_EQ(loop->timerCount(), timersBefore) << "destroying the timer removes it";
        CMonotonicClock::setSource(previousClock);
    }
    std::string set(const char* name, const char* value) {
        return takeErrorText(timer->setAttribute(CString(name), CString(value), true));
    }
    // Advances the clock in 10 ms steps, pumping the main loop, and returns
    // the ticks that reached the listener (delivered through its bridge).
    int run(int ms) {
        int ticks = 0;
        // Covers ms in 10 ms steps: run(1000) is 100 steps.
        for (int t = 0; t < ms; t += 10) {
            gNow += 10000000ull;
            loop->pump();
            EXPECT_TRUE(eventCalls().empty()) << "a tick is never delivered directly";
            // deliver returns how many events the bridge handed on; the call log is then cleared
            // for the next step.
            ticks += owner->bridge()->deliver();
            clearEventCalls();
        }
        return ticks;
    }

    CMonotonicClock::Source previousClock = nullptr;
    CRunLoop* loop = nullptr;
    int timersBefore = 0;
    TestBridgeOwner* owner = nullptr;
    CTimerQueued* timer = nullptr;
};

TEST_F(CTimerQueuedTest, RatesFromFpsAndInterval) {
    EXPECT_FALSE(timer->isInstalled()) << "no timer until a rate is set";
    EXPECT_EQ(timer->getInterval(), 0.0);
    struct Case {
        const char* attr;
        const char* value;
        double interval;
    };
    // fps 4 gives 1/4 = 0.25 s; fps 1000 or 2000 gives 0.001; fps 0, negative, non-numeric or
    // 0.0005 gives 1000 s; interval 0 or negative gives 0.001.
    const Case cases[] = {
        {"fps", "0", 1000.0},      {"fps", "2000", 0.001},   {"fps", "4", 0.25},     {"fps", "-3", 1000.0},
        {"fps", "none", 1000.0},   {"fps", "0.0005", 1000.0}, {"interval", "0", 0.001}, {"interval", "-2", 0.001},
        {"interval", "0.5", 0.5}, {"fps", "1000", 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.value);
        // Setting interval 7 first makes every case a real change.
        timer->setAttribute(CString("interval"), CString("7"), true);  // something else first
        EXPECT_EQ(set(c.attr, c.value), "");
        EXPECT_DOUBLE_EQ(timer->getInterval(), c.interval);
        EXPECT_TRUE(timer->isInstalled());
    }
    // Ten changes, yet only one timer more than the baseline.
    EXPECT_EQ(loop->timerCount(), timersBefore + 1) << "reinstalling replaces the timer";
    // The interval stays at 0.001 from the last case.
    EXPECT_EQ(set("is-high-precision", "true"), "");
    EXPECT_DOUBLE_EQ(timer->getInterval(), 0.001);
}

TEST_F(CTimerQueuedTest, TicksAtTheConfiguredRateThroughTheBridges) {
    TestListener* a = static_cast<TestListener*>(makeChild(owner, "test:events-listener", "a"));
    a->listenObject("timer", "tick", "pong");
    // 0.25 s over 1000 ms gives 4 ticks; fps 20 then gives 0.05 s and 20 ticks.
    EXPECT_EQ(set("interval", "0.25"), "");
    EXPECT_EQ(run(1000), 4);
    EXPECT_EQ(set("fps", "20"), "");
    EXPECT_EQ(run(1000), 20);
}

TEST_F(CTimerQueuedTest, AnUnchangedRateLeavesTheTimerAlone) {
    TestListener* a = static_cast<TestListener*>(makeChild(owner, "test:events-listener", "a"));
    a->listenObject("timer", "tick", "pong");
    EXPECT_EQ(set("interval", "0.25"), "");
    EXPECT_EQ(run(200), 0);
    // Reinstalling would start the period again and delay the first tick.
    EXPECT_EQ(set("fps", "4"), "");
    // Both values parse to the double 0.25, so the period started 200 ms ago goes on and ticks 50
    // ms later.
    EXPECT_EQ(set("interval", "0.25000000000000001"), "");
    EXPECT_EQ(run(50), 1);
    // A real change restarts the period.
    EXPECT_EQ(run(200), 0);
    // Set 200 ms into a period: a fresh 300 ms period starts, so 250 ms give no tick and 50 more
    // give one.
    EXPECT_EQ(set("interval", "0.3"), "");
    EXPECT_EQ(run(250), 0);
    EXPECT_EQ(run(50), 1);
}

TEST_F(CTimerQueuedTest, DestroyingTheTimerRemovesItAtOnce) {
    EXPECT_EQ(set("fps", "100"), "");
    EXPECT_EQ(loop->timerCount(), timersBefore + 1);
    // The timer leaves the loop at once, before any pump.
    CObject::destroy(timer);
    timer = nullptr;
    EXPECT_EQ(loop->timerCount(), timersBefore);
    EXPECT_EQ(run(100), 0);
}

}  // namespace
