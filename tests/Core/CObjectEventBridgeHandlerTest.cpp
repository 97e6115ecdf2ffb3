// Bridge owners, bridged posts and their execution on the bridge thread.

#include <algorithm>

#include "EventTestSupport.h"

namespace {

// Each listener made by listener() sits at ui.panel.<name>. Its nearest bridge owner is therefore
// "ui", two levels up, and the panel in between has no bridge of its own.
class CObjectEventBridgeHandlerTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        owner = static_cast<TestBridgeOwner*>(makeChild(root, "test:events-owner", "ui"));
        panel = makeChild(owner, "test:events-listener", "panel");
    }
    TestListener* listener(const char* name) {
        return static_cast<TestListener*>(makeChild(panel, "test:events-listener", name));
    }

    TestBridgeOwner* owner = nullptr;
    CObject* panel = nullptr;
};

// findEventBridge walks up from the given object to the first bridge owner. It reports that
// owner's thread and bridge through the out-pointers, and those pointers may be null when the
// caller does not need them.
TEST_F(CObjectEventBridgeHandlerTest, FindEventBridgeReturnsTheNearestOwner) {
    TestListener* a = listener("a");
    pthread_t thread{};
    CObjectEventBridge* bridge = nullptr;
    EXPECT_EQ(CObject::findEventBridge(a, &thread, &bridge), owner);
    EXPECT_EQ(bridge, owner->bridge());
    // The owner was made on the test thread, so the bridge thread it reports is this one.
    EXPECT_TRUE(pthread_equal(thread, pthread_self()));
    EXPECT_EQ(CObject::findEventBridge(owner, nullptr, nullptr), owner) << "an owner serves itself";
    EXPECT_EQ(CObject::findEventBridge(root, nullptr, nullptr), nullptr);
    EXPECT_EQ(CObject::findEventBridge(nullptr, nullptr, nullptr), nullptr);
}

// postBridgedEvent writes the keys "listener", "listener-id" and "listener-proc" into the caller's
// map and queues the call. The call runs only when deliver() is called, and deliver() returns how
// many queued calls it handled.
TEST_F(CObjectEventBridgeHandlerTest, PostedHandlersRunWhenTheBridgeDelivers) {
    TestListener* a = listener("a");
    CAttrMap args;
    args.getOrCreate("value")->value.setInt(7);
    std::vector<int> seen;
    a->action = [&](TestListener*, CAttrMap& received) {
        const CAttrValue* value = received.findAttr("value");
        seen.push_back(value ? value->getInt() : -1);
    };

    a->postBridgedEvent("somebody", "ping", args);
    EXPECT_EQ(utf8(args.findAttr("listener")->getText()), "ui.panel.a");
    EXPECT_EQ(std::uint32_t(args.findAttr("listener-id")->getInt()), a->getSerial());
    EXPECT_EQ(utf8(args.findAttr("listener-proc")->getText()), "ping");
    EXPECT_TRUE(eventCalls().empty()) << "a post never runs at once";

    CAttrMap noSender;
    a->postBridgedEvent("", "ping", noSender);
    EXPECT_EQ(owner->bridge()->deliver(), 2);
    ASSERT_EQ(eventCalls().size(), 2u);
    EXPECT_EQ(eventCalls()[0].sender, "somebody");
    EXPECT_EQ(eventCalls()[1].sender, "");
    // The first post carries value 7. The second map has no "value" key, so the handler falls back
    // to -1, giving {7, -1}.
    EXPECT_EQ(seen, (std::vector<int>{7, -1})) << "each call has its own copy of its arguments";
    EXPECT_TRUE(owner->bridge()->errors.empty());
}

// Both queued calls name an object that is gone, so they are dropped without running, logging or
// reporting an error.
TEST_F(CObjectEventBridgeHandlerTest, CallsForDestroyedOrReplacedObjectsAreDroppedSilently) {
    TestListener* a = listener("a");
    CAttrMap args;
    a->postBridgedEvent("", "ping", args);
    CObject::destroy(a);
    // A new object under the same name, very likely in the same block.
    TestListener* b = listener("a");
    // b now has the full name of the destroyed a, yet the call queued for a is never handed to b.
    EXPECT_EQ(utf8(b->getFullName()), "ui.panel.a");
    CAttrMap again;
    TestListener* c = listener("c");
    c->postBridgedEvent("", "ping", again);
    CObject::destroy(c);

    LogCapture log;
    // deliver still counts both dropped entries, which gives 2 although nothing runs.
    EXPECT_EQ(owner->bridge()->deliver(), 2);
    EXPECT_TRUE(eventCalls().empty());
    EXPECT_TRUE(owner->bridge()->errors.empty());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(CObjectEventBridgeHandlerTest, AnUnboundHandlerNameIsReportedWithFrames) {
    TestListener* a = listener("a");
    CAttrMap args;
    a->postBridgedEvent("", "nope", args);
    owner->bridge()->deliver();
    ASSERT_EQ(owner->bridge()->errors.size(), 1u);
    const std::string& error = owner->bridge()->errors[0];
    // The error has three lines: the message, then one frame line per object.
    EXPECT_EQ(error.substr(0, error.find('\n')), "Unknown event 'nope'.");
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 2) << error;
    EXPECT_NE(error.find(" ) // ui.panel.a"), std::string::npos);
    // Taking the text from the last '\n' puts the newline at index 0. The source path must
    // therefore start at index 1.
    EXPECT_EQ(error.substr(error.rfind('\n')).find("Core/CObjectEventBridgeHandler.cpp( "), 1u) << error;
    // " ) // ui" is 8 characters long, so it must be exactly the tail of the text.
    EXPECT_EQ(error.substr(error.size() - 8), " ) // ui") << "the owner's frame comes last";
}

TEST_F(CObjectEventBridgeHandlerTest, PostsWithoutABridgeOrRefusedAreNotRun) {
    CObject* lone = makeChild(root, "test:events-listener", "lone");
    CAttrMap args;
    lone->postBridgedEvent("", "ping", args);
    // lone is a child of the root, which has no bridge owner.
    EXPECT_EQ(args.count(), 0) << "no bridge: nothing is written or posted";

    LogCapture log;
    owner->bridge()->refuse = true;
    // The same args map is reused here, so the refused post also writes the listener keys into it.
    listener("a")->postBridgedEvent("", "ping", args);
    EXPECT_TRUE(log.contains("Refused.")) << "the refusal is logged, not returned";
    // The refused call was never queued, so deliver handles nothing.
    EXPECT_EQ(owner->bridge()->deliver(), 0);
}

// releaseBridged queues the object's destruction on the bridge. The object survives its own
// handler and goes only when deliver runs the queued call.
TEST_F(CObjectEventBridgeHandlerTest, ReleaseBridgedHasTheParentDestroyTheObjectLater) {
    TestListener* a = listener("a");
    a->action = [](TestListener* self, CAttrMap&) { self->releaseBridged(); };
    EXPECT_EQ(takeErrorText(a->runEvent("ping")), "");
    EXPECT_EQ(panel->findChild("a"), a) << "still alive inside and after its own handler";
    EXPECT_EQ(owner->bridge()->deliver(), 1);
    EXPECT_EQ(panel->findChild("a"), nullptr);

    owner->releaseBridged();  // its parent, the root, has no bridge
    root->releaseBridged();   // no parent
    // Neither release above queued anything, because one has no bridge and the other has no
    // parent.
    EXPECT_EQ(owner->bridge()->deliver(), 0);
}

}  // namespace
