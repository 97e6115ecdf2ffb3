// The locks of the listener registry while handlers run: a handler holds
// none of them, so that a handler that reaches another sender (of its own
// tree or another) never takes two senders' locks at once, and a listener
// removed on another thread is never called after its removal returned.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Core/CObjectTree.h"
#include "EventTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits for flag, at most a generous while (a lock held where it must not be
// makes the wait run out instead of hanging the test).
bool waitFor(const std::atomic<bool>& flag) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (!flag.load()) {
        if (Clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

class CObjectEventsLockTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        owner = static_cast<TestBridgeOwner*>(makeChild(root, "test:events-owner", "ui"));
        sender = makeChild(root, "test:events-listener", "src");
        listener = static_cast<TestListener*>(makeChild(owner, "test:events-listener", "a"));
        listener->listenObject("src", "ping", "ping");
    }

    TestBridgeOwner* owner = nullptr;
    CObject* sender = nullptr;
    TestListener* listener = nullptr;
};

// While a handler runs, another thread works on the same sender's entry:
// each operation takes the sender's lock, and completes before the handler
// ends.
TEST_F(CObjectEventsLockTest, AnotherThreadReachesTheSenderWhileAHandlerRuns) {
    TestListener* other = static_cast<TestListener*>(makeChild(root, "test:events-listener", "other"));
    struct Case {
        const char* what;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"counting its listeners", [&] { root->getTree()->listenerCount(CString("src"), CString("ping")); }},
        {"subscribing and unsubscribing", [&] {
             other->listenObject("src", "ping", "pong");
             other->unlistenObject("src", "ping");
         }},
        {"firing it (posted to the bridge)", [&] { EXPECT_EQ(takeErrorText(sender->fireEvent("ping", false)), ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> done{false};
        bool doneInside = false;
        std::thread worker;
        listener->action = [&](TestListener*, CAttrMap&) {
            worker = std::thread([&] {
                c.run();
                done = true;
            });
            doneInside = waitFor(done);
        };
        EXPECT_EQ(takeErrorText(sender->fireEvent("ping", false)), "");
        worker.join();
        EXPECT_TRUE(doneInside) << "the other thread waited for the handler";
        listener->action = nullptr;
        owner->bridge()->deliver();
    }
}

// A listener removed on another thread while its handler runs: the removal
// returns only after the handler ended, so the listener may go right after.
TEST_F(CObjectEventsLockTest, ARemovalOnAnotherThreadWaitsForTheRunningHandler) {
    std::atomic<bool> inside{false}, removing{false}, finished{false};
    bool finishedWhenRemoved = false;
    listener->action = [&](TestListener*, CAttrMap&) {
        inside = true;
        waitFor(removing);
        // Give the removal time to overtake the handler if it could.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
    };
    std::thread remover([&] {
        waitFor(inside);
        removing = true;
        listener->unlistenObject("src", "ping");
        finishedWhenRemoved = finished;
    });
    EXPECT_EQ(takeErrorText(sender->fireEvent("ping", false)), "");
    remover.join();
    EXPECT_TRUE(finishedWhenRemoved);
    EXPECT_EQ(root->getTree()->listenerCount(CString("src"), CString("ping")), 0);
    // A removal by the handler itself, on its own thread, does not wait.
    listener->listenObject("src", "ping", "ping");
    listener->action = [&](TestListener* self, CAttrMap&) { self->unlistenObject("src", "ping"); };
    EXPECT_EQ(takeErrorText(sender->fireEvent("ping", false)), "");
    EXPECT_EQ(root->getTree()->listenerCount(CString("src"), CString("ping")), 0);
}

}  // namespace
