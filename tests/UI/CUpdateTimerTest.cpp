// Update timers on the headless virtual clock: rates, the sharing of one
// group and system timer per interval, the order of the ticks, and changes
// made while a group ticks.

#include "UI/CUpdateTimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/CApplication.h"
#include "Core/CResourceTable.h"
#include "Core/CTimerQueued.h"
#include "Core/EventTestSupport.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "UI/CStdEventBridge.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CWindowSharedData.h"

// This resource table is defined in another translation unit. SetUp registers it so that
// loadXMLData can find UpdateTimerTest.xml.
extern const CResourceTableEntry gUITestResources[];

namespace {

// The classes under test tags; tests/data/UI/UpdateTimerTest.xml holds the
// run-time templates "ui:update-timer-group" and its system timer.
const CCreatorTableEntry kUpdateTimerTestCreators[] = {
    creatorRow<CStdEventBridge>("test:utimer-bridge"),
    creatorRow<CWindowSharedData>("test:utimer-shared-data"),
    creatorRow<CUpdateTimer>("test:utimer"),
    creatorRow<CUpdateTimerGroup>("test:utimer-group"),
    creatorRow<CTimerQueued>("test:utimer-core-timer"),
    TRV_CREATOR_END,
};

class CUpdateTimerTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kUpdateTimerTestCreators);
        CResourceTable::registerAll(gUITestResources);
        loop = CRunLoop::getMain();
        // The run loop's timer count is taken before any group exists. TearDown compares against
        // it to prove that each group took its system timer along when it went.
        systemTimersBefore = loop->timerCount();
        ui = makeChild(root, "test:utimer-bridge", "ui");
        shared = static_cast<CWindowSharedData*>(makeChild(ui, "test:utimer-shared-data", "window-shared-data"));
    }
    void TearDown() override {
        CObject::destroy(ui);
        // Pumping lets removals that wait for the run loop finish before the timer count is
        // checked; the moved-timers test shows an emptied group leaving only after a pump.
        platform.pump();
        EXPECT_EQ(loop->timerCount(), systemTimersBefore) << "every system timer went with its group";
        EventTestFixture::TearDown();
    }
    // Tests that need groups call this first. The missing-template test leaves it out on purpose
    // so that the rate change fails.
    void loadTemplates() { ASSERT_EQ(takeErrorText(root->loadXMLData(CString("UpdateTimerTest.xml"), false)), ""); }

    // A timer below ui with its order and one rate attribute, and a
    // listener "l<name>" whose handler ("pong", or "ping" with its action)
    // runs at each tick.
    CUpdateTimer* timer(const char* name, int order, const char* rateAttr, const char* rate,
                        const char* handler = "pong") {
        CAttrMap attrs;
        // order-asc sets the tick order within a group. The rate is given as text, so invalid text
        // can be tried too.
        attrs.getOrCreate("order-asc")->value.setInt(order);
        attrs.getOrCreate(rateAttr)->value.setFromText(CString(rate));
        CUpdateTimer* made = nullptr;
        EXPECT_EQ(takeErrorText(ui->createChild(&made, CString("test:utimer"), CString(name), false, nullptr, &attrs)),
                  "");
        CObject* listener = makeChild(ui, "test:events-listener", (std::string("l") + name).c_str());
        // The listener subscribes only when both objects exist. A failed creation has already been
        // reported by the EXPECT above, and the helper returns null.
        if (made && listener) listener->listenObject(made->getFullName(), "tick", handler);
        return made;
    }
    // "l<name>" of the ticks so far, in order; cleared.
    std::vector<std::string> ticks() {
        std::vector<std::string> names;
        // The part after the last dot is kept, so "ui.la" becomes "la". With no dot, rfind gives
        // npos, and npos + 1 wraps to 0, keeping the whole name.
        for (const EventCall& call : eventCalls()) names.push_back(call.who.substr(call.who.rfind('.') + 1));
        clearEventCalls();
        return names;
    }
    int groupObjects() const {
        int n = 0;
        // rfind with position 0 tests for a prefix. The bool result adds 0 or 1 to the count.
        for (CObject* child : shared->getChildren()) n += utf8(child->getName()).rfind("group-timer", 0) == 0;
        return n;
    }

    CHeadlessPlatform platform;
    CRunLoop* loop = nullptr;
    int systemTimersBefore = 0;
    CObject* ui = nullptr;
    CWindowSharedData* shared = nullptr;
};

TEST_F(CUpdateTimerTest, RatesBecomeMillisecondsInTheRangeThatFpsGives) {
    loadTemplates();
    struct Case {
        const char* attr;
        double value;
        std::int32_t expected;
    };
    // fps becomes round(1000 / fps) milliseconds, limited to 1..1000000: 30 gives 33.3, so 33; 24
    // gives 41.7, so 42; 5000 gives 0.2, so 1. Zero, negative, NaN and infinite fps give 1000000.
    // An interval in seconds becomes round(seconds * 1000): 0.0015 gives 2, and 0.0004 and -3 are
    // raised to 1.
    const Case cases[] = {
        {"fps", 0.0, 1000000},        {"fps", -5.0, 1000000},     {"fps", 5000.0, 1},
        {"fps", 30.0, 33},            {"fps", 24.0, 42},          {"fps", 1000.0, 1},
        {"fps", INFINITY, 1000000},   {"fps", NAN, 1000000},      {"interval", 0.0004, 1},
        {"interval", 0.0015, 2},      {"interval", 0.25, 250},    {"interval", -3.0, 1},
        // Seconds far beyond 32 bits of milliseconds stay at the range's end.
        {"interval", 5.0e6, 1000000}, {"interval", 1.0e300, 1000000}, {"interval", INFINITY, 1},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh timer at 1 fps. The timer and its listener "lt" are
        // destroyed at the end, so the names are free for the next case.
        CUpdateTimer* t = timer("t", 0, "fps", "1");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(takeErrorText(t->setAttrDouble(CString(c.attr), c.value, true)), "");
        EXPECT_EQ(t->getInterval(), c.expected) << c.attr << " " << c.value;
        EXPECT_NE(shared->findUpdateTimerGroup(c.expected), nullptr);
        CObject::destroy(t);
        CObject::destroy(ui->findChild(CString("lt")));
    }
    // Text that is no number counts as 0.
    CUpdateTimer* t = timer("t", 0, "fps", "fast");
    EXPECT_EQ(t->getInterval(), 1000000);
    EXPECT_EQ(CUpdateTimer().getInterval(), -1) << "unregistered until a rate is set";
}

TEST_F(CUpdateTimerTest, TimersOfOneIntervalShareOneGroupAndSystemTimer) {
    loadTemplates();
    CUpdateTimer* a = timer("a", 0, "fps", "30");
    CUpdateTimer* b = timer("b", 0, "interval", "0.033");
    CUpdateTimer* other = timer("c", 0, "fps", "60");
    // 30 fps and 0.033 s both come to 33 ms, so they share one group. 60 fps comes to 17 ms and
    // gets a second group. Each group holds a "system-timer" child and adds one run-loop timer.
    CUpdateTimerGroup* group = shared->findUpdateTimerGroup(33);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getTimerCount(), 2);
    EXPECT_EQ(shared->getUpdateTimerGroupCount(), 2);
    EXPECT_EQ(groupObjects(), 2);
    EXPECT_NE(group->findChild(CString("system-timer")), nullptr);
    EXPECT_EQ(loop->timerCount(), systemTimersBefore + 2);

    CObject::destroy(a);
    // A group stays while any member remains. Removing the last member takes away the group object
    // and its run-loop timer.
    EXPECT_EQ(shared->findUpdateTimerGroup(33), group);
    EXPECT_EQ(loop->timerCount(), systemTimersBefore + 2);
    CObject::destroy(b);
    EXPECT_EQ(shared->findUpdateTimerGroup(33), nullptr);
    EXPECT_EQ(groupObjects(), 1);
    EXPECT_EQ(loop->timerCount(), systemTimersBefore + 1) << "the system timer went with the group";
    CObject::destroy(other);
    EXPECT_EQ(groupObjects(), 0);
}

TEST_F(CUpdateTimerTest, TimersTickInAscendingOrderInEveryRun) {
    loadTemplates();
    timer("2", 2, "fps", "30");
    timer("0", 0, "fps", "30");
    timer("1", 1, "fps", "30");
    timer("1b", 1, "fps", "30");  // equal order: after the earlier one
    // A group first ticks a full interval after it is made. At 32 ms nothing has run; one more
    // millisecond gives the first run, and each further 33 ms gives another.
    platform.advance(32);
    EXPECT_TRUE(ticks().empty());
    platform.advance(1);
    // Ticks follow ascending order-asc. Equal orders keep the order in which the timers joined.
    const std::vector<std::string> run{"l0", "l1", "l1b", "l2"};
    EXPECT_EQ(ticks(), run);
    platform.advance(33);
    EXPECT_EQ(ticks(), run);
}

TEST_F(CUpdateTimerTest, ATickHandlerThatDestroysALaterTimerPreventsItsTick) {
    loadTemplates();
    timer("0", 0, "fps", "30", "ping");
    timer("1", 1, "fps", "30");
    CUpdateTimer* last = timer("2", 2, "fps", "30");
    auto* first = static_cast<TestListener*>(ui->findChild(CString("l0")));
    // The first tick handler destroys timer 2 during the run, so that timer never ticks. Setting
    // last to null keeps the second run from destroying it again.
    first->action = [&](TestListener*, CAttrMap&) {
        if (last) CObject::destroy(last);
        last = nullptr;
    };
    platform.advance(33);
    EXPECT_EQ(ticks(), (std::vector<std::string>{"l0", "l1"}));
    platform.advance(33);
    EXPECT_EQ(ticks(), (std::vector<std::string>{"l0", "l1"}));
}

TEST_F(CUpdateTimerTest, TimersMovedAwayDuringARunLeaveTheirGroupAfterIt) {
    loadTemplates();
    CUpdateTimer* a = timer("a", 0, "fps", "30");
    CUpdateTimer* b = timer("b", 1, "fps", "30", "ping");
    // The last tick of the run moves both timers to 60 frames per second:
    // the group empties in its own run.
    auto* lb = static_cast<TestListener*>(ui->findChild(CString("lb")));
    // Handler b runs last in the run and moves both timers to 17 ms. Clearing the action makes
    // this happen only once.
    lb->action = [&](TestListener*, CAttrMap&) {
        EXPECT_EQ(takeErrorText(a->setAttribute(CString("fps"), CString("60"), true)), "");
        EXPECT_EQ(takeErrorText(b->setAttribute(CString("fps"), CString("60"), true)), "");
        lb->action = nullptr;
    };
    platform.advance(33);
    // Right after the run, the 33 ms group can no longer be found and the 17 ms group exists. The
    // emptied group object goes only at the pump.
    EXPECT_EQ(shared->findUpdateTimerGroup(33), nullptr);
    EXPECT_NE(shared->findUpdateTimerGroup(17), nullptr);
    platform.pump();
    EXPECT_EQ(groupObjects(), 1) << "the emptied group is gone";
    // This call drops the ticks recorded so far, so only the 17 ms run is compared.
    ticks();
    platform.advance(17);
    EXPECT_EQ(ticks(), (std::vector<std::string>{"la", "lb"}));
}

TEST_F(CUpdateTimerTest, ARateOfTheSameMillisecondsLeavesTheTimerInPlace) {
    loadTemplates();
    CUpdateTimer* a = timer("a", 0, "fps", "30");
    timer("b", 0, "fps", "30");
    // A re-registered timer would tick after b, the earlier one of its order.
    EXPECT_EQ(takeErrorText(a->setAttribute(CString("fps"), CString("30.2"), true)), "");
    EXPECT_EQ(a->getInterval(), 33);
    platform.advance(33);
    EXPECT_EQ(ticks(), (std::vector<std::string>{"la", "lb"}));
    EXPECT_EQ(takeErrorText(a->setAttribute(CString("fps"), CString("29"), true)), "");
    EXPECT_EQ(takeErrorText(a->setAttribute(CString("fps"), CString("30"), true)), "");
    platform.advance(33);
    EXPECT_EQ(ticks(), (std::vector<std::string>{"lb", "la"}));
}

TEST_F(CUpdateTimerTest, AMissingGroupTemplateFailsTheRateChange) {
    // loadTemplates is not called here, so creating a timer with a rate fails with the template
    // error, and no group exists.
    CAttrMap attrs;
    attrs.getOrCreate("fps")->value.setInt(30);
    CUpdateTimer* made = nullptr;
    const std::string error =
        takeErrorText(ui->createChild(&made, CString("test:utimer"), CString("t"), false, nullptr, &attrs));
    EXPECT_NE(error.find("Run-time template 'ui:update-timer-group' does not exist."), std::string::npos) << error;
    EXPECT_EQ(shared->getUpdateTimerGroupCount(), 0);
    EXPECT_EQ(groupObjects(), 0);
}

TEST_F(CUpdateTimerTest, TheSharedDataKeepsTheFrameTime) {
    // The frame time starts at the application's seconds since start. After 500 virtual ms,
    // updateFrameTime adds 0.5 s.
    EXPECT_DOUBLE_EQ(shared->getFrameTime(), CApplication::getSecondsSinceStart());
    const double before = shared->getFrameTime();
    platform.advance(500);
    shared->updateFrameTime();
    EXPECT_NEAR(shared->getFrameTime() - before, 0.5, 1e-6);
}

}  // namespace

namespace {

// A slowed timer ticks every quarter second in the group of that interval
// (a timer already slower keeps its own), and comes back to its rate; a
// suspended timer slowed meanwhile joins the slow group when resumed.
TEST_F(CUpdateTimerTest, ASlowedTimerTicksEveryQuarterSecondUntilItIsWoken) {
    // Slowing keeps the interval that was asked for but moves the timer into the 250 ms group, the
    // one found after slowing. A timer at 1000 ms is already slower and stays in its own group.
    // Over one second, a ticks 4 times (1000 / 250) and b once.
    loadTemplates();
    CUpdateTimer* fast = timer("a", 0, "fps", "30");
    CUpdateTimer* slow = timer("b", 0, "interval", "1");
    EXPECT_EQ(takeErrorText(fast->setSlowed(true)), "");
    EXPECT_EQ(takeErrorText(slow->setSlowed(true)), "");
    EXPECT_EQ(fast->getInterval(), 33) << "the rate asked for stays";
    EXPECT_EQ(fast->getGroupInterval(), CUpdateTimer::kSlowInterval);
    EXPECT_EQ(slow->getGroupInterval(), 1000);
    EXPECT_EQ(shared->findUpdateTimerGroup(33), nullptr);
    EXPECT_NE(shared->findUpdateTimerGroup(250), nullptr);
    ticks();
    platform.advance(1000);
    const std::vector<std::string> second = ticks();
    EXPECT_EQ(std::count(second.begin(), second.end(), "la"), 4);
    EXPECT_EQ(std::count(second.begin(), second.end(), "lb"), 1);

    EXPECT_EQ(takeErrorText(fast->setSlowed(false)), "");
    EXPECT_EQ(shared->findUpdateTimerGroup(250), nullptr) << "the emptied slow group goes";
    // Once woken, a is back at 33 ms. In 340 ms it ticks 10 times, since 340 / 33 is about 10.3.
    platform.advance(340);
    const std::vector<std::string> woken = ticks();
    EXPECT_EQ(std::count(woken.begin(), woken.end(), "la"), 10);

    // While suspended, the timer is in no group, so slowing it creates nothing. Resuming places it
    // by its slowed state in the 250 ms group, not the 33 ms one.
    EXPECT_EQ(takeErrorText(fast->setSuspended(true)), "");
    EXPECT_EQ(takeErrorText(fast->setSlowed(true)), "");
    EXPECT_EQ(shared->findUpdateTimerGroup(250), nullptr) << "a suspended timer joins no group";
    EXPECT_EQ(takeErrorText(fast->setSuspended(false)), "");
    EXPECT_NE(shared->findUpdateTimerGroup(250), nullptr);
    EXPECT_EQ(shared->findUpdateTimerGroup(33), nullptr);
}

}  // namespace
