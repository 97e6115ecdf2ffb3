/*
 * Checks that an interval timer sends "tick" only on the render pulses of its view's window, and
 * only once at least one interval has passed on a fake monotonic clock. The fixture installs a
 * test view lookup in which a "test:interval-view" object names its window through a "window"
 * attribute. It also swaps the clock source so each render pulse moves time forward by exactly
 * 16666667 ns. TearDown restores both and pumps the run loop. If the view or its window cannot be
 * found, the timer logs once and never ticks.
 */
#include "UI/CIntervalTimer.h"

#include <atomic>

#include "Core/EventTestSupport.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/CRunLoop.h"
#include "UI/CStdEventBridge.h"

namespace {

// The fake clock counts nanoseconds and is read through the swapped clock source.
std::atomic<std::uint64_t> gIntervalTimerNow{0};
std::uint64_t intervalTimerFakeNow() { return gIntervalTimerNow.load(); }

// Test tags of the real classes, and a stand-in view: an object of tag
// "test:interval-view" whose "window" attribute names its window.
const CCreatorTableEntry kIntervalCreators[] = {
    creatorRow<CIntervalTimer>("test:ui-interval-timer"),
    creatorRow<CStdEventBridge>("test:interval-bridge"),
    creatorRow<TestListener>("test:interval-view"),
    TRV_CREATOR_END,
};

bool isTestView(CObject* object) { return object->getTag().equals("test:interval-view"); }
// Returns null when the view has no "window" attribute. Otherwise it resolves the name as an
// object path, which also gives null for a name such as "ui.nowhere".
CObject* testViewWindow(CObject* view) {
    const CAttrValue* window = view->attributes().findAttr("window");
    return window ? view->findObject(window->getText()) : nullptr;
}
const CIntervalTimer::ViewAccess kTestViews{&isTestView, &testViewWindow};

class CIntervalTimerTest : public ObjectTestFixture {
protected:
    // View access and the clock source are set before any timer is made, and the previous clock is
    // saved so TearDown can put it back.
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerEventTestCreators();
        registerTestCreators(kIntervalCreators);
        CIntervalTimer::setViewAccess(&kTestViews);
        clearEventCalls();
        previousClock = CMonotonicClock::setSource(&intervalTimerFakeNow);
        gIntervalTimerNow = 7000000000000ull;
        ui = makeChild(root, "test:interval-bridge", "ui");
        window = makeChild(ui, "test:events-listener", "window");
        listener = static_cast<TestListener*>(makeChild(ui, "test:events-listener", "listener"));
    }
    void TearDown() override {
        ObjectTestFixture::TearDown();
        CIntervalTimer::setViewAccess(nullptr);
        CMonotonicClock::setSource(previousClock);
        if (CRunLoop* loop = CRunLoop::findCurrent()) loop->pump();
        clearEventCalls();
    }
    // A view (with window when given) holding a timer of that interval.
    CIntervalTimer* timerIn(const char* windowName, const char* interval) {
        // The window attribute is set before the passes run, because that is when the timer's view
        // and window are looked up.
        CObject* view = addOnly(ui, "test:interval-view", "view");
        if (windowName) view->attributes().getOrCreate("window")->value.setFromText(CString(windowName));
        EXPECT_EQ(takeErrorText(runPasses(view)), "");
        auto* timer = static_cast<CIntervalTimer*>(makeChild(view, "test:ui-interval-timer", "timer"));
        EXPECT_EQ(takeErrorText(timer->setAttribute(CString("interval"), CString(interval), true)), "");
        listener->listenObject("ui.view.timer", "tick", "pong");
        return timer;
    }
    // Render pulses at 60 per second for ms milliseconds; returns the
    // clock at each tick that reached the listener.
    std::vector<std::uint64_t> render(int ms) {
        std::vector<std::uint64_t> ticks;
        const std::uint64_t end = gIntervalTimerNow + std::uint64_t(ms) * 1000000u;
        // Only whole pulses that fit are fired. At 16666667 ns per pulse, 500 ms gives 29 pulses
        // and 2000 ms gives 119.
        while (gIntervalTimerNow + 16666667u <= end) {
            gIntervalTimerNow += 16666667u;
            clearEventCalls();
            EXPECT_EQ(takeErrorText(window->fireEvent("render", false)), "");
            for (const EventCall& call : eventCalls())
                if (call.who == "ui.listener") ticks.push_back(gIntervalTimerNow);
        }
        return ticks;
    }

    CMonotonicClock::Source previousClock = nullptr;
    CObject* ui = nullptr;
    CObject* window = nullptr;
    TestListener* listener = nullptr;
};

// Ticks land on pulses 30, 60 and 90, each 500000010 ns apart. A fourth would need pulse 120, at
// 2000000040 ns, which is past the end.
TEST_F(CIntervalTimerTest, TicksOnRenderPulsesAtLeastAnIntervalApart) {
    timerIn("ui.window", "0.5");
    const std::uint64_t start = gIntervalTimerNow;
    const std::vector<std::uint64_t> ticks = render(2000);
    ASSERT_EQ(ticks.size(), 3u);  // the fourth would be due just after 2 s
    std::uint64_t last = start;
    for (std::uint64_t tick : ticks) {
        EXPECT_GE(tick - last, 500000000u);
        EXPECT_LT(tick - last, 500000000u + 16666667u) << "on the first pulse that is due";
        last = tick;
    }
}

// With an interval of 0, every one of the 29 pulses is due.
TEST_F(CIntervalTimerTest, AnIntervalOfZeroTicksOnEveryPulse) {
    timerIn("ui.window", "0");
    EXPECT_EQ(render(500).size(), 29u);
}

TEST_F(CIntervalTimerTest, WithoutViewOrWindowItStaysSilent) {
    {
        LogCapture log;
        timerIn("ui.nowhere", "0");
        // The unresolved window produces exactly this one log line.
        EXPECT_EQ(log.lines, (std::vector<std::string>{"No parent CView for the interval timer! // ui.view.timer"}));
    }
    EXPECT_TRUE(render(200).empty());

    // Directly below the bridge owner: no view ancestor, no log line.
    LogCapture log;
    // A timer directly under the bridge has no view ancestor. Its interval stays at 0 and nothing
    // is logged.
    auto* lone = static_cast<CIntervalTimer*>(makeChild(ui, "test:ui-interval-timer", "lone"));
    EXPECT_EQ(lone->getInterval(), 0.0);
    EXPECT_TRUE(log.lines.empty());
}

}  // namespace
