// The user interface's main-thread work in a host without an editor: the
// run-loop driver pumps the host thread's loop from the host's call-backs,
// so bridged events and main-loop timers run there.

#include <gtest/gtest.h>

#include <thread>

#include "Core/CTimerQueued.h"
#include "Core/EventTestSupport.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "Platform/VST3/CHostRunLoopDriver.h"
#include "Platform/VST3/RecordingRunLoop.h"
#include "UI/CStdEventBridge.h"

namespace {

// SetUp registers this table so makeChild can create the bridge and a queued timer by these names.
const CCreatorTableEntry kHostRunLoopTestCreators[] = {
    creatorRow<CStdEventBridge>("test:hostloop-bridge"),
    creatorRow<CTimerQueued>("test:hostloop-timer"),
    TRV_CREATOR_END,
};

class HostRunLoopTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        registerTestCreators(kHostRunLoopTestCreators);
        // The listener is made as a child of the bridge "ui", so the check below expects its full
        // name "ui.listener".
        ui = makeChild(root, "test:hostloop-bridge", "ui");
        listener = static_cast<TestListener*>(makeChild(ui, "test:events-listener", "listener"));
        // After attaching, the host runs its ready descriptors once to finish the attach's own
        // work. Clearing the calls then leaves only each test's own host calls to check.
        driver.attach(&host);
        host.runReadyDescriptors();
        host.calls.clear();
    }
    void TearDown() override {
        // Detaching must leave no event source or timer on the host, and every host call must have
        // been made on this thread.
        driver.detach();
        EXPECT_TRUE(host.events.empty());
        EXPECT_TRUE(host.timers.empty());
        EXPECT_TRUE(host.allCallsOn(pthread_self()));
        CObject::destroy(ui);
        EventTestFixture::TearDown();
    }

    CHeadlessPlatform platform;
    vst3test::RecordingRunLoop host;
    CHostRunLoopDriver driver;
    CObject* ui = nullptr;
    TestListener* listener = nullptr;
};

TEST_F(HostRunLoopTest, AnEventFiredOnAWorkerReachesItsListenerOnTheHostThread) {
    CObject* engine = makeChild(root, "test:events-listener", "engine");
    listener->listenObject(engine->getFullName(), "ping", "pong");
    // The event fires on a worker that is joined at once. Nothing reaches the listener until the
    // host runs its ready descriptors on this thread.
    std::thread([&] { EXPECT_EQ(takeErrorText(engine->fireEvent("ping", false)), ""); }).join();
    EXPECT_TRUE(eventCalls().empty());
    host.runReadyDescriptors();
    ASSERT_EQ(eventCalls().size(), 1u);
    EXPECT_EQ(eventCalls()[0].who, "ui.listener");
    EXPECT_TRUE(pthread_equal(eventCalls()[0].thread, pthread_self()));
}

TEST_F(HostRunLoopTest, MainLoopTimersTickWithoutAnEditor) {
    // The driver pumps the main run loop, so timers made on it are placed on the host.
    ASSERT_EQ(driver.getLoop(), CRunLoop::getMain());
    CObject* timer = makeChild(root, "test:hostloop-timer", "timer");
    listener->listenObject(timer->getFullName(), "tick", "pong");
    EXPECT_EQ(takeErrorText(timer->setAttribute(CString("interval"), CString("0.05"), true)), "");
    // An interval of 0.05 seconds becomes a host timer of 50 ms.
    EXPECT_EQ(host.timerMs(), 50u);

    host.fireTimers();
    host.runReadyDescriptors();
    EXPECT_TRUE(eventCalls().empty()) << "not due yet";
    // Each round moves the headless clock 50 ms forward so the timer is due once, and the count
    // grows by one per round: 1, 2, 3.
    for (int tick = 1; tick <= 3; ++tick) {
        platform.clock.skip(50);
        host.fireTimers();          // the timer fires and posts its tick
        host.runReadyDescriptors();  // the bridge delivers it
        EXPECT_EQ(eventCalls().size(), std::size_t(tick));
    }
    // Destroying the timer must also take its timer off the host.
    CObject::destroy(timer);
    EXPECT_TRUE(host.timers.empty()) << "no timer left on the host";
}

}  // namespace
