// Events of CObject and the listener registry of CObjectTree.

#include <algorithm>
#include <atomic>
#include <thread>

#include "Core/CObjectTree.h"
#include "EventTestSupport.h"

namespace {

// Sender "src" and bridge owner "ui" are siblings under the root. Listeners go under "ui" by
// default, so they are served by its bridge, whose thread is the test thread.
class CObjectEventsTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        owner = static_cast<TestBridgeOwner*>(makeChild(root, "test:events-owner", "ui"));
        sender = makeChild(root, "test:events-listener", "src");
    }

    TestListener* listener(const char* name, CObject* parent = nullptr) {
        return static_cast<TestListener*>(makeChild(parent ? parent : owner, "test:events-listener", name));
    }
    // n listeners below the bridge owner, sorted by address (the order of
    // delivery).
    std::vector<TestListener*> sortedListeners(int n) {
        std::vector<TestListener*> list;
        // The names l0, l1… follow creation order, while sorting the pointers gives the address
        // order the dispatch uses. The two orders can differ, so the tests index the sorted vector
        // and never rely on the names.
        for (int i = 0; i < n; ++i) list.push_back(listener(("l" + std::to_string(i)).c_str()));
        std::sort(list.begin(), list.end());
        return list;
    }
    // This returns the dotted full name, e.g. "ui.l0" for a listener below the owner.
    static std::string name(CObject* object) { return utf8(object->getFullName()); }
    CError* fire(const char* event = "ping", bool async = false) { return sender->fireEvent(event, async); }
    // There is one registry entry per sender name that has any subscription, whatever the number
    // of events or listeners.
    int senderEntries() { return root->getTree()->senderEntryCount(); }

    TestBridgeOwner* owner = nullptr;
    CObject* sender = nullptr;
};

TEST_F(CObjectEventsTest, RunEventCallsTheClassHandler) {
    TestListener* a = listener("a");
    // The start value 99 makes a result of 0 prove that the handler ran and saw an empty map.
    size_t argCount = 99;
    a->action = [&](TestListener*, CAttrMap& args) { argCount = size_t(args.count()); };

    EXPECT_EQ(takeErrorText(a->runEvent("pong")), "");
    EXPECT_EQ(takeErrorText(a->runEvent("ping")), "");
    EXPECT_EQ(argCount, 0u) << "a handler with arguments gets an empty map";
    CAttrMap args;
    args.getOrCreate("x")->value.setInt(5);
    EXPECT_EQ(takeErrorText(a->runEvent("ping", args)), "");
    EXPECT_EQ(argCount, 1u);
    // Each recorded call is "<full name>:<handler>", and "pong" is recorded even though it does
    // not run the action.
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.a:pong", "ui.a:ping", "ui.a:ping"}));

    const std::string unknown = takeErrorText(a->runEvent("nope"));
    EXPECT_EQ(unknown.substr(0, unknown.find('\n')), "Unknown event 'nope'.");
    // The unknown-event error carries a frame from CObjectEvents.cpp that names the object.
    EXPECT_NE(unknown.find("Core/CObjectEvents.cpp( "), std::string::npos);
    EXPECT_NE(unknown.find(" ) // ui.a"), std::string::npos);
    EXPECT_EQ(takeErrorText(a->runEvent("nope", args)).substr(0, 21), "Unknown event 'nope'.");

    const std::string failed = takeErrorText(a->runEvent("fail"));
    EXPECT_EQ(failed.substr(0, failed.find('\n')), "Failed on purpose.");
    // A failure raised inside the handler gains the handler's own frame, the binding frame and the
    // runEvent frame.
    EXPECT_GE(std::count(failed.begin(), failed.end(), '\n'), 3) << failed;  // own, binding and runEvent frames
}

// With no entry for "src" the map is left alone. A subscription to another event ("pong") is
// enough to create the entry, so "ping" then gets the sender keys written while nobody is called.
TEST_F(CObjectEventsTest, FiringWritesSenderAndEventNameOnlyWhenTheSenderHasAnEntry) {
    CAttrMap args;
    EXPECT_EQ(takeErrorText(sender->fireEvent("ping", args, false)), "");
    EXPECT_EQ(args.count(), 0) << "no listener at all: the map stays untouched";

    listener("a")->listenObject("src", "pong", "pong");
    EXPECT_EQ(takeErrorText(sender->fireEvent("ping", args, false)), "");
    EXPECT_EQ(utf8(args.findAttr("sender")->getText()), "src");
    EXPECT_EQ(utf8(args.findAttr("event-name")->getText()), "ping");
    EXPECT_TRUE(eventCalls().empty());
}

// All listeners share the test thread's bridge, so each is called directly, in address order, and
// nothing is queued on the bridge.
TEST_F(CObjectEventsTest, DirectListenersAreCalledInAddressOrder) {
    std::vector<TestListener*> l = sortedListeners(3);
    for (TestListener* x : l) x->listenObject("src", "ping", "ping");
    CAttrMap args;
    EXPECT_EQ(takeErrorText(sender->fireEvent("ping", args, false)), "");
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{name(l[0]) + ":ping", name(l[1]) + ":ping",
                                                          name(l[2]) + ":ping"}));
    for (const EventCall& call : eventCalls()) {
        EXPECT_EQ(call.sender, "src");
        EXPECT_TRUE(pthread_equal(call.thread, pthread_self()));
    }
    EXPECT_EQ(args.findAttr("listener"), nullptr) << "direct calls write no listener keys";
    EXPECT_EQ(owner->bridge()->pendingCount(), 0);
}

// A handler that changes the subscriptions of the sender it is called for
// never disturbs the dispatch: whoever is unsubscribed before its turn is
// not called, whoever subscribes joins at the next fire, and nobody is
// called twice.
TEST_F(CObjectEventsTest, SubscriptionChangesDuringADispatchNeverBreakTheWalk) {
    struct Case {
        const char* what;
        std::function<void(std::vector<TestListener*>&, TestListener* extra)> firstDoes;
        // expected and expectedNext index into names: 0–2 are the sorted listeners and 3 is extra.
        // The value {-1} in expectedNext is a marker meaning all four listeners in address order.
        std::vector<int> expected;  // indices into the sorted listeners; 3 = extra
        std::vector<int> expectedNext;
    };
    const std::vector<Case> cases = {
        {"unsubscribes the second", [](auto& l, auto*) { l[1]->unlistenObject("src", "ping"); }, {0, 2}, {0, 2}},
        {"unsubscribes the third from another event",
         [](auto& l, auto*) { l[2]->unlistenObject("src", "pong"); }, {0, 1}, {0, 1, 2}},
        {"unsubscribes itself", [](auto& l, auto*) { l[0]->unlistenObject("src", "ping"); }, {0, 1, 2}, {1, 2}},
        {"subscribes another", [](auto&, auto* extra) { extra->listenObject("src", "ping", "ping"); }, {0, 1, 2},
         {-1}},
        {"unsubscribes everybody", [](auto& l, auto*) { for (auto* x : l) x->unlistenAll(); }, {0}, {}},
        {"destroys the second", [](auto& l, auto*) { CObject::destroy(l[1]); l[1] = nullptr; }, {0, 2}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearEventCalls();
        std::vector<TestListener*> l = sortedListeners(3);
        TestListener* extra = listener("extra");
        for (TestListener* x : l) x->listenObject("src", "ping", "ping");
        // l[2] also listens to "pong". This lets the second case remove a subscription other than
        // the one being dispatched, so l[2] must still be called.
        l[2]->listenObject("src", "pong", "pong");
        bool done = false;
        // done lets firstDoes run only during the first fire. The second fire then shows the
        // settled subscriptions.
        l[0]->action = [&](TestListener*, CAttrMap&) {
            if (!done) c.firstDoes(l, extra);
            done = true;
        };
        std::vector<std::string> names;
        // The names are taken before firing, because one case destroys l[1] inside the handler and
        // nulls its slot.
        for (TestListener* x : l) names.push_back(x ? name(x) : "");
        names.push_back(name(extra));

        EXPECT_EQ(takeErrorText(fire()), "");
        std::vector<std::string> expected;
        for (int i : c.expected) expected.push_back(names[size_t(i)] + ":ping");
        EXPECT_EQ(eventCallNames(), expected);

        clearEventCalls();
        EXPECT_EQ(takeErrorText(fire()), "");
        std::vector<std::string> next;
        // A newly added subscriber is not called during the fire that added it, but is called at
        // the next fire in address order.
        if (c.expectedNext == std::vector<int>{-1}) {
            // the new subscriber is called at the next fire, in address order
            std::vector<TestListener*> all(l.begin(), l.end());
            all.push_back(extra);
            std::sort(all.begin(), all.end());
            for (TestListener* x : all) next.push_back(name(x) + ":ping");
        } else {
            for (int i : c.expectedNext) next.push_back(names[size_t(i)] + ":ping");
        }
        EXPECT_EQ(eventCallNames(), next);

        for (TestListener* x : l) CObject::destroy(x);
        CObject::destroy(extra);
        // Destroying all listeners, including l[2] with its extra "pong" subscription, must leave
        // no sender entry behind.
        EXPECT_EQ(senderEntries(), 0);
    }
}

TEST_F(CObjectEventsTest, NestedFireRunsTheOuterCallsFirst) {
    // Six calls outgrow the queue's inline room while the outer run is in
    // progress, so the nested dispatch moves the queue's storage.
    std::vector<TestListener*> l = sortedListeners(6);
    for (TestListener* x : l) x->listenObject("src", "ping", "ping");
    // depth lets only l[0]'s first call fire again, so there is exactly one nested round.
    int depth = 0;
    l[0]->action = [&](TestListener*, CAttrMap&) {
        if (depth++ == 0) {
            EXPECT_EQ(takeErrorText(fire()), "");
        }
    };
    EXPECT_EQ(takeErrorText(fire()), "");
    std::vector<std::string> expected;
    for (int round = 0; round < 2; ++round)
        for (TestListener* x : l) expected.push_back(name(x) + ":ping");
    // The nested fire's six calls run after the outer round finishes, not in the middle of it.
    EXPECT_EQ(eventCallNames(), expected);
}

TEST_F(CObjectEventsTest, AFailingHandlerLeavesTheRestQueuedForTheNextDispatch) {
    std::vector<TestListener*> l = sortedListeners(3);
    l[0]->listenObject("src", "ping", "fail");
    l[1]->listenObject("src", "ping", "pong");
    l[2]->listenObject("src", "ping", "pong");

    // l[0] fails first, which ends the dispatch. l[1] and l[2] stay queued without running.
    const std::string error = takeErrorText(fire());
    EXPECT_EQ(error.substr(0, error.find('\n')), "Failed on purpose.");
    EXPECT_NE(error.find(" ) // src"), std::string::npos) << "fireEvent adds its frame";
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{name(l[0]) + ":fail"}));

    clearEventCalls();
    EXPECT_NE(takeErrorText(fire()), "");
    // The next fire first runs the two leftover calls and then starts its own round, which fails
    // again at l[0]. That leaves this round's l[1] and l[2] queued.
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{name(l[1]) + ":pong", name(l[2]) + ":pong",
                                                          name(l[0]) + ":fail"}));
    // Unsubscribing cancels what is still queued.
    for (TestListener* x : l) x->unlistenAll();
    EXPECT_EQ(senderEntries(), 0);
}

// A second listenObject for the same sender and event is ignored, so "pong" stays bound. An
// unknown handler name is only logged and creates no subscription.
TEST_F(CObjectEventsTest, ListenObjectKeepsTheFirstHandlerAndRefusesUnboundNames) {
    TestListener* a = listener("a");
    a->listenObject("src", "ping", "pong");
    a->listenObject("src", "ping", "ping");
    EXPECT_EQ(takeErrorText(fire()), "");
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.a:pong"}));

    LogCapture log;
    a->listenObject("src", "other", "nope");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Event handler 'nope' not found in listenObject(). // ui.a"}));
    clearEventCalls();
    EXPECT_EQ(takeErrorText(fire("other")), "");
    EXPECT_TRUE(eventCalls().empty());
}

// Subscriptions are keyed by the sender's name. They can exist before the sender does, survive its
// destruction and serve a new object of the same name.
TEST_F(CObjectEventsTest, SubscriptionsFollowTheSenderName) {
    TestListener* a = listener("a");
    a->listenObject("late", "ping", "ping");
    CObject* late = makeChild(root, "test:events-listener", "late");
    EXPECT_EQ(takeErrorText(late->fireEvent("ping", false)), "");
    CObject::destroy(late);
    EXPECT_EQ(senderEntries(), 1) << "destroying the sender ends no subscription";
    late = makeChild(root, "test:events-listener", "late");
    EXPECT_EQ(takeErrorText(late->fireEvent("ping", false)), "");
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.a:ping", "ui.a:ping"}));
}

TEST_F(CObjectEventsTest, ListenersWithoutBridgeOrTreeReceiveNothing) {
    // The orphan has no bridge owner above it. The outside listener lives in the shared tree,
    // which has no listener registry.
    TestListener* orphan = listener("orphan", root);  // no bridge owner above
    orphan->listenObject("src", "ping", "ping");
    TestListener* outside = listener("outside", shared);  // the shared tree has no registry
    outside->listenObject("src", "ping", "ping");
    EXPECT_EQ(takeErrorText(fire()), "");
    // An async fire queues nothing either, since no listener here has a bridge.
    EXPECT_EQ(takeErrorText(fire("ping", true)), "");
    EXPECT_EQ(takeErrorText(outside->fireEvent("ping", false)), "");
    EXPECT_TRUE(eventCalls().empty());
    EXPECT_EQ(owner->bridge()->pendingCount(), 0);
}

// With async true every call is posted, even on the bridge thread. Each post writes its keys into
// the same map, so the last listener's keys remain.
TEST_F(CObjectEventsTest, AsyncFiresAndOtherThreadsGoThroughTheBridge) {
    std::vector<TestListener*> l = sortedListeners(2);
    for (TestListener* x : l) x->listenObject("src", "ping", "ping");

    CAttrMap args;
    EXPECT_EQ(takeErrorText(sender->fireEvent("ping", args, true)), "");
    EXPECT_TRUE(eventCalls().empty()) << "an async fire calls nobody directly, even on the bridge thread";
    EXPECT_EQ(owner->bridge()->pendingCount(), 2);
    // The map carries the keys of the last bridged listener.
    EXPECT_EQ(utf8(args.findAttr("listener")->getText()), name(l[1]));
    EXPECT_EQ(args.findAttr("listener-id")->kind(), CAttrValue::kInt);
    EXPECT_EQ(std::uint32_t(args.findAttr("listener-id")->getInt()), l[1]->getSerial());
    EXPECT_EQ(utf8(args.findAttr("listener-proc")->getText()), "ping");

    // The same fire from a thread that is not the bridge thread is posted too. That adds two
    // calls, giving four, which deliver runs in queue order.
    std::thread other([&] { EXPECT_EQ(takeErrorText(fire()), ""); });
    other.join();
    EXPECT_TRUE(eventCalls().empty()) << "another thread never calls a listener directly";
    EXPECT_EQ(owner->bridge()->deliver(), 4);
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{name(l[0]) + ":ping", name(l[1]) + ":ping",
                                                          name(l[0]) + ":ping", name(l[1]) + ":ping"}));
    for (const EventCall& call : eventCalls()) {
        EXPECT_EQ(call.sender, "src");
        EXPECT_TRUE(pthread_equal(call.thread, pthread_self()));
    }
}

// Unlike postBridgedEvent, which only logs a refusal, fireEvent returns the bridge's error with
// the sender's frame added.
TEST_F(CObjectEventsTest, ABridgeThatRefusesEndsTheDispatchWithItsError) {
    listener("a")->listenObject("src", "ping", "ping");
    owner->bridge()->refuse = true;
    const std::string error = takeErrorText(fire("ping", true));
    EXPECT_EQ(error.substr(0, error.find('\n')), "Refused.");
    EXPECT_NE(error.find(" ) // src"), std::string::npos);
    EXPECT_TRUE(eventCalls().empty());
}

TEST_F(CObjectEventsTest, UnlistenAllEmptiesTheRegistryAndListeningWorksAgain) {
    TestListener* a = listener("a");
    a->listenObject("src", "ping", "ping");
    a->listenObject("src", "pong", "pong");
    a->listenObject("ui", "ping", "ping");
    // The three subscriptions cover two sender names, "src" and "ui", so there are 2 entries.
    EXPECT_EQ(senderEntries(), 2);
    // Neither pair here is subscribed, so both calls leave the registry as it is.
    a->unlistenObject("src", "nothing");  // not subscribed: no effect
    a->unlistenObject("nobody", "ping");
    a->unlistenAll();
    EXPECT_EQ(senderEntries(), 0);
    EXPECT_EQ(takeErrorText(fire()), "");
    EXPECT_TRUE(eventCalls().empty());

    a->listenObject("src", "ping", "ping");
    EXPECT_EQ(takeErrorText(fire()), "");
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.a:ping"}));
    CObject::destroy(a);  // releases its links
    EXPECT_EQ(senderEntries(), 0);
}

TEST_F(CObjectEventsTest, ASenderDestroyedByItsListenerDoesNotDisturbTheDispatch) {
    std::vector<TestListener*> l = sortedListeners(3);
    for (TestListener* x : l) x->listenObject("src", "ping", "ping");
    // The handler destroys the sender mid-dispatch and nulls the fixture's pointer. keep holds the
    // pointer for the call, and the other two listeners are still called.
    l[0]->action = [&](TestListener*, CAttrMap&) {
        CObject::destroy(sender);
        sender = nullptr;
    };
    CObject* keep = sender;
    EXPECT_EQ(takeErrorText(keep->fireEvent("ping", false)), "");
    EXPECT_EQ(eventCalls().size(), 3u);
}

// Two threads fire from one sender, each calling the listeners of its own
// bridge directly and posting the others, while a third thread keeps
// subscribing and unsubscribing.
TEST_F(CObjectEventsTest, ConcurrentFiresAndSubscriptions) {
    // Two bridge owners are set up: "ui", made on the test thread, and "other", made on the thread
    // other. Each fire calls directly only the listener whose bridge thread is the firing thread
    // and posts to the other.
    TestListener* mine = listener("mine");
    mine->listenObject("src", "ping", "pong");

    TestBridgeOwner* otherOwner = nullptr;
    TestListener* theirs = nullptr;
    std::atomic<bool> ready{false}, go{false};
    const int kFires = 1000;
    std::thread other([&] {
        otherOwner = static_cast<TestBridgeOwner*>(makeChild(root, "test:events-owner", "other"));
        theirs = listener("theirs", otherOwner);
        theirs->listenObject("src", "ping", "pong");
        ready = true;
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kFires; ++i) EXPECT_EQ(takeErrorText(fire()), "");
    });
    while (!ready) std::this_thread::yield();
    // churn sits under the root with no bridge, so its subscriptions change the registry
    // concurrently but are never called.
    TestListener* churn = listener("churn", root);  // no bridge: never called
    std::atomic<bool> stop{false};
    std::thread subscriber([&] {
        while (!stop) {
            churn->listenObject("src", "ping", "ping");
            churn->unlistenObject("src", "ping");
        }
    });
    go = true;
    for (int i = 0; i < kFires; ++i) EXPECT_EQ(takeErrorText(fire()), "");
    other.join();
    stop = true;
    subscriber.join();

    int mineDirect = 0, theirsDirect = 0;
    for (const EventCall& call : eventCalls()) {
        // Calls from both threads land in one list, so they are told apart by full name.
        if (call.who == "ui.mine") ++mineDirect;
        if (call.who == "other.theirs") ++theirsDirect;
    }
    EXPECT_EQ(mineDirect, kFires);
    EXPECT_EQ(theirsDirect, kFires);
    // Every fire from the other thread posts one call for "mine" to the ui bridge, giving kFires
    // queued calls.
    EXPECT_EQ(owner->bridge()->pendingCount(), kFires);       // the other thread's fires
    EXPECT_EQ(otherOwner->bridge()->pendingCount(), kFires);  // this thread's fires
    // churn always ends unsubscribed, and only the "src" entry held by mine and theirs remains.
    EXPECT_EQ(senderEntries(), 1);
}

}  // namespace
