/*
 * Records every TestListener handler call in one global list under a mutex, with the listener's
 * full name, the handler, the "sender" argument and the calling thread. TestQueueBridge holds
 * posted argument maps until deliver() runs them through its owner on the calling thread.
 * TestBridgeOwner installs that bridge as its event bridge. A creator table registers the three
 * test tags.
 */
#include "EventTestSupport.h"

namespace {
std::mutex gCallsMutex;
std::vector<EventCall> gCalls;

void record(TestListener* self, const char* handler, const CAttrMap* args) {
    const CAttrValue* sender = args ? args->findAttr("sender") : nullptr;
    std::lock_guard<std::mutex> lock(gCallsMutex);
    // The thread id lets tests check which thread ran a handler.
    gCalls.push_back({utf8(self->getFullName()), handler, sender ? utf8(sender->getText()) : "", pthread_self()});
}
}  // namespace

std::vector<EventCall>& eventCalls() { return gCalls; }

void clearEventCalls() {
    std::lock_guard<std::mutex> lock(gCallsMutex);
    gCalls.clear();
}

std::vector<std::string> eventCallNames() {
    std::lock_guard<std::mutex> lock(gCallsMutex);
    std::vector<std::string> names;
    for (const EventCall& call : gCalls) names.push_back(call.who + ":" + call.handler);
    return names;
}

CError* TestQueueBridge::postEvent(CAttrMap& args) {
    // A refused post returns an error and is not queued.
    if (refuse) return TRV_ERROR("@trvstr_TestQueueBridge_postEvent Refused.");
    std::lock_guard<std::mutex> lock(mMutex);
    mPosts.push_back(args);
    return nullptr;
}

int TestQueueBridge::deliver() {
    std::vector<CAttrMap> posts;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Posts are swapped out under the lock and run after it is released, so a handler that
        // posts again does not block on this mutex; such posts wait for the next deliver().
        posts.swap(mPosts);
    }
    for (CAttrMap& args : posts)
        if (CError* error = mOwner->onBridgedEvent(args)) errors.push_back(takeErrorText(error));
    // The count includes posts whose handler returned an error.
    return int(posts.size());
}

int TestQueueBridge::pendingCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return int(mPosts.size());
}

TRV_CLASS_INFO_BEGIN(TestBridgeOwner)
TRV_CLASS_INFO_END

TestBridgeOwner::TestBridgeOwner() : mQueue(new TestQueueBridge(this)) {
    mEventBridge = mQueue;
    mBridgeThread = pthread_self();
    mInheritBridge = 0;
}

TestBridgeOwner::~TestBridgeOwner() {
    // The base's bridge pointer is cleared before the bridge is deleted, so it never points at a
    // deleted object.
    mEventBridge = nullptr;
    delete mQueue;
}

TRV_CLASS_INFO_BEGIN(TestListener)
    TRV_BIND_EVENT_ARGS("ping", onPing);
    TRV_BIND_EVENT("pong", onPong);
    TRV_BIND_EVENT("fail", onFail);
    TRV_BIND_EVENT("target-changed", onTargetChanged);
    TRV_BIND_EVENT("request-view-area-updates", onRequestViewAreaUpdates);
TRV_CLASS_INFO_END

CError* TestListener::onPing(CAttrMap& args) {
    record(this, "ping", &args);
    if (action) action(this, args);
    return nullptr;
}

CError* TestListener::onPong() {
    record(this, "pong", nullptr);
    return nullptr;
}

CError* TestListener::onFail() {
    record(this, "fail", nullptr);
    // The error carries the listener's full name as its context.
    return TRV_ERROR_CTX(getFullName(), "@trvstr_TestListener_onFail Failed on purpose.");
}

CError* TestListener::onTargetChanged() {
    ++targetChanged;
    if (changeAction) changeAction(this);
    return nullptr;
}

CError* TestListener::onRequestViewAreaUpdates() {
    ++viewAreaRequests;
    return nullptr;
}

TRV_CLASS_INFO_BEGIN(TestInterfaceObject)
TRV_CLASS_INFO_END

void registerEventTestCreators() {
    static const CCreatorTableEntry table[] = {
        creatorRow<TestBridgeOwner>("test:events-owner"),
        creatorRow<TestListener>("test:events-listener"),
        creatorRow<TestInterfaceObject>("test:events-iface"),
        TRV_CREATOR_END,
    };
    registerTestCreators(table);
}
