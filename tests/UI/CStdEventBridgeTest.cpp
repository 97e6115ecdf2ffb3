// The user-interface bridge owner in a tree: fires and posts from other
// threads reach their listeners on the bridge thread when its run loop is
// pumped.

#include "UI/CStdEventBridge.h"

#include <thread>

#include "Core/EventTestSupport.h"
#include "Platform/CRunLoop.h"
#include "UI/CUIEventBridge.h"

namespace {

// The class registered as "ui:ui-event-bridge", under a test tag.
const CCreatorTableEntry kBridgeCreators[] = {
    creatorRow<CStdEventBridge>("test:ui-std-bridge"),
    TRV_CREATOR_END,
};

class CStdEventBridgeTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerEventTestCreators();
        registerTestCreators(kBridgeCreators);
        clearEventCalls();
        loop = CRunLoop::acquireCurrent();
        ui = static_cast<CStdEventBridge*>(makeChild(root, "test:ui-std-bridge", "ui"));
        sender = makeChild(root, "test:events-listener", "engine");
    }
    void TearDown() override {
        ObjectTestFixture::TearDown();
        loop->pump();
        loop->release();
        clearEventCalls();
    }
    TestListener* listener(const char* name) {
        return static_cast<TestListener*>(makeChild(ui, "test:events-listener", name));
    }
    // The thread is joined before returning, so the fire has been queued on the bridge by the time
    // the test goes on; its error text must be empty.
    void fireFromAnotherThread(const char* event = "ping") {
        std::thread other([&] { EXPECT_EQ(takeErrorText(sender->fireEvent(event, false)), ""); });
        other.join();
    }

    CRunLoop* loop = nullptr;
    CStdEventBridge* ui = nullptr;
    CObject* sender = nullptr;
};

TEST_F(CStdEventBridgeTest, OwnsTheBridgeOfItsSubtree) {
    TestListener* a = listener("a");
    pthread_t thread{};
    CObjectEventBridge* bridge = nullptr;
    EXPECT_EQ(CObject::findEventBridge(a, &thread, &bridge), ui);
    EXPECT_EQ(bridge, ui->getUIEventBridge());
    EXPECT_TRUE(pthread_equal(thread, pthread_self()));
    // Listeners made by listener() are children of "ui", so the bridge they find is the one "ui"
    // owns, on the thread that built the fixture.
    EXPECT_FALSE(ui->inheritsBridge());
    EXPECT_EQ(ui->getUIEventBridge()->getHandler(), ui);
}

TEST_F(CStdEventBridgeTest, FiresFromOtherThreadsArriveWhenTheLoopIsPumped) {
    TestListener* a = listener("a");
    TestListener* b = listener("b");
    a->listenObject("engine", "ping", "ping");
    b->listenObject("engine", "ping", "pong");

    fireFromAnotherThread();
    // The fire came from another thread, so nothing is delivered until the test thread pumps the
    // loop.
    EXPECT_TRUE(eventCalls().empty());
    loop->pump();
    ASSERT_EQ(eventCalls().size(), 2u);
    for (const EventCall& call : eventCalls()) EXPECT_TRUE(pthread_equal(call.thread, pthread_self()));
    // The calls arrive in the order of the listeners' addresses, so a's call is picked by
    // comparing a with b; "who" plus "sender" gives "ui.a" and "engine".
    EXPECT_EQ(eventCalls()[a < b ? 0 : 1].who + eventCalls()[a < b ? 0 : 1].sender, "ui.aengine");

    // On the bridge thread itself a fire calls at once, an async one waits.
    clearEventCalls();
    EXPECT_EQ(takeErrorText(sender->fireEvent("ping", false)), "");
    // On the bridge thread a plain fire reaches both listeners at once; the async fire on the next
    // line adds its two calls only at the pump, for four in all.
    EXPECT_EQ(eventCalls().size(), 2u);
    EXPECT_EQ(takeErrorText(sender->fireEvent("ping", true)), "");
    EXPECT_EQ(eventCalls().size(), 2u);
    loop->pump();
    EXPECT_EQ(eventCalls().size(), 4u);
}

TEST_F(CStdEventBridgeTest, CallsForDestroyedOrReplacedListenersAreDropped) {
    TestListener* a = listener("a");
    a->listenObject("engine", "ping", "ping");
    fireFromAnotherThread();
    CObject::destroy(a);
    // The new "a" listens to "pong" and is another object, so the "ping" call queued for the
    // destroyed "a" must not reach it.
    a = listener("a");  // same name, new serial
    a->listenObject("engine", "pong", "pong");
    TestListener* b = listener("b");
    b->listenObject("engine", "ping", "ping");
    fireFromAnotherThread();
    CObject::destroy(b);

    LogCapture log;
    loop->pump();
    EXPECT_TRUE(eventCalls().empty());
    // Dropping the calls of the old "a" and of the destroyed "b" writes no log line.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CStdEventBridgeTest, ReleasingTheOwnerDropsItsPendingCalls) {
    TestListener* a = listener("a");
    a->listenObject("engine", "ping", "ping");
    fireFromAnotherThread();
    CAttrMap args;
    a->postBridgedEvent("me", "pong", args);
    // One call is queued by the cross-thread fire and one by the post.
    EXPECT_EQ(ui->getUIEventBridge()->pendingCount(), 2);
    CObject::destroy(ui);
    ui = nullptr;
    loop->pump();
    EXPECT_TRUE(eventCalls().empty());
    // Posts after the tree went find no bridge.
    fireFromAnotherThread();
    loop->pump();
    EXPECT_TRUE(eventCalls().empty());
}

TEST_F(CStdEventBridgeTest, AnObjectCanEndItsLifeFromItsOwnHandler) {
    TestListener* a = listener("a");
    a->listenObject("engine", "ping", "ping");
    a->action = [](TestListener* self, CAttrMap&) { self->releaseBridged(); };
    fireFromAnotherThread();
    loop->pump();  // runs a's handler, which posts its release
    EXPECT_EQ(ui->findChild("a"), a);
    // The release posted from inside the handler runs only at this second pump, which removes "a"
    // from its parent.
    loop->pump();
    EXPECT_EQ(ui->findChild("a"), nullptr);
}

}  // namespace
