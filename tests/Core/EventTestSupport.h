#pragma once

// Objects for the event tests: a bridge owner whose bridge keeps its posts
// until the test delivers them, and a listener class that records its
// calls.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Core/CObjectEventBridge.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "ObjectTestSupport.h"

// Keeps a copy of every accepted post; deliver() hands them to the owner's
// onBridgedEvent on the calling thread, in post order.
class TestQueueBridge : public CObjectEventBridge {
public:
    explicit TestQueueBridge(CObjectEventBridgeHandler* owner) : mOwner(owner) {}
    CError* postEvent(CAttrMap& args) override;
    // Runs the posts accepted so far; returns how many ran. Errors are
    // collected in errors (as text).
    int deliver();
    int pendingCount();

    bool refuse = false;  // postEvent fails
    std::vector<std::string> errors;

private:
    CObjectEventBridgeHandler* mOwner;
    std::mutex mMutex;
    std::vector<CAttrMap> mPosts;
};

// Bridge owner for the tests ("test:events-owner"); the thread that creates
// it is its bridge thread.
class TestBridgeOwner : public CObjectEventBridgeHandler {
    TRV_OBJECT_CLASS(TestBridgeOwner, CObjectEventBridgeHandler)
public:
    TestBridgeOwner();
    ~TestBridgeOwner() override;
    TestQueueBridge* bridge() { return mQueue; }

private:
    TestQueueBridge* mQueue;
};

// One recorded handler call.
struct EventCall {
    std::string who;      // the listener's full name
    std::string handler;  // "ping", "pong", ...
    std::string sender;   // the "sender" argument ("" without arguments)
    pthread_t thread;
};

// Listener ("test:events-listener"): "ping" (with arguments) records and
// runs action; "pong" (without) records; "fail" returns an error;
// "target-changed" and "request-view-area-updates" count.
class TestListener : public CObject {
    TRV_OBJECT_CLASS(TestListener, CObject)
public:
    virtual CError* onPing(CAttrMap& args);
    virtual CError* onPong();
    virtual CError* onFail();
    virtual CError* onTargetChanged();
    virtual CError* onRequestViewAreaUpdates();

    std::function<void(TestListener* self, CAttrMap& args)> action;
    std::function<void(TestListener* self)> changeAction;
    int targetChanged = 0;
    int viewAreaRequests = 0;
};

// An interface beside CObject, for cross-cast lookups.
class TestInterface {
public:
    virtual ~TestInterface() = default;
    virtual int answer() = 0;
};
// "test:events-iface"
class TestInterfaceObject : public CObject, public TestInterface {
    TRV_OBJECT_CLASS(TestInterfaceObject, CObject)
public:
    int answer() override { return 42; }
};

// Every call of every TestListener, in order (any thread).
std::vector<EventCall>& eventCalls();
void clearEventCalls();
// "who:handler" of each recorded call.
std::vector<std::string> eventCallNames();

// Registers the tags above once.
void registerEventTestCreators();

// Object world with the event test classes registered and the call record
// cleared before and after each test.
class EventTestFixture : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerEventTestCreators();
        clearEventCalls();
    }
    void TearDown() override {
        ObjectTestFixture::TearDown();
        clearEventCalls();
    }
};
