// CObject's events: running its own handlers, firing to listeners,
// subscriptions, event bridges and bridged posts.

#include "Core/CLog.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CObjectTree.h"

// Looks the event up in the class's handler table. A handler that takes arguments gets args; any
// other handler is called with this object alone. An unknown or empty handler is an error.
CError* CObject::runEvent(const CString& eventName, CAttrMap& args) {
    const CEventHandler* handler = mClassEvents ? mClassEvents->lookup(eventName) : nullptr;
    if (!handler || handler->isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", eventName);
    CError* error = handler->takesArgs ? handler->handlerArgs(this, args) : handler->handler(this);
    if (error) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

CError* CObject::runEvent(const CString& eventName) {
    CAttrMap args;
    return runEvent(eventName, args);
}

CError* CObject::fireEvent(const CString& eventName, CAttrMap& args, bool async) {
    // Without a tree there are no listeners, so firing does nothing and succeeds.
    if (!mTree) return nullptr;
    if (CError* error = mTree->dispatchEvent(getFullName(), eventName, args, async))
        return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

CError* CObject::fireEvent(const CString& eventName, bool async) {
    CAttrMap args;
    return fireEvent(eventName, args, async);
}

// Stores a copy of the class's handler under target and event in mListening and, inside a tree,
// registers it there too. An unknown handler is only logged.
void CObject::listenObject(const CString& targetName, const CString& eventName, const CString& handlerName) {
    const CEventHandler* handler = mClassEvents ? mClassEvents->lookup(handlerName) : nullptr;
    if (!handler) {
        CString narrow;
        CString::toNarrow(narrow, handlerName);
        logFormat(getFullName(), "Event handler '%s' not found in listenObject().", narrow.cText());
        return;
    }
    CEventHandlerMap& events = mListening.findOrInsert(targetName)->value;
    if (events.contains(eventName)) return;  // the first subscription stays
    *events.getOrCreate(eventName) = *handler;
    if (mTree) mTree->addListener(this, handlerName, targetName, eventName, *handler);
}

void CObject::unlistenObject(const CString& targetName, const CString& eventName) {
    auto* target = mListening.find(targetName);
    if (!target) return;
    auto* event = target->value.find(eventName);
    if (!event) return;
    target->value.eraseNode(event);
    // A target left with no events is removed from the map.
    if (target->value.isEmpty()) mListening.eraseNode(target);
    if (mTree) mTree->removeListener(this, targetName, eventName);
}

void CObject::unlistenAll() {
    // The target keys stay (with no events); they go with the object.
    for (auto& target : mListening) {
        if (mTree)
            for (auto& event : target.value) mTree->removeListener(this, target.key, event.key);
        target.value.clear();
    }
}

// Walks up past objects that inherit their bridge; the first one that does not is the owner.
// Example: if A owns the bridge and B and C below it inherit, C resolves to A. Null when every
// ancestor inherits.
CObject* CObject::findEventBridge(CObject* object, pthread_t* thread, CObjectEventBridge** bridge) {
    while (object && object->mInheritBridge) object = object->mParent;
    if (!object) return nullptr;
    if (thread) *thread = object->mBridgeThread;
    if (bridge) *bridge = object->mEventBridge;
    return object;
}

void CObject::postBridgedEvent(const CString& sender, const CString& handlerName, CAttrMap& args) {
    CObjectEventBridge* bridge = nullptr;
    // Without an owner, or when the owner has no bridge, the call is dropped.
    if (!findEventBridge(this, nullptr, &bridge) || !bridge) return;
    args.getOrCreate("sender")->value.setFromText(sender);
    args.getOrCreate("listener")->value.setFromText(getFullName());
    args.getOrCreate("listener-id")->value.setInt(static_cast<std::int32_t>(mSerial));
    args.getOrCreate("listener-proc")->value.setFromText(handlerName);
    // A refused post cannot be returned from this void method, so it is logged and destroyed here.
    if (CError* error = bridge->postEvent(args)) {
        CError::log(error);
        CError::destroy(error);
    }
}

// Posts a "release-child-bridged" call, with this object's full name as sender, to run on the
// parent through the parent's bridge.
void CObject::releaseBridged() {
    if (!mParent) return;
    CAttrMap args;
    mParent->postBridgedEvent(getFullName(), "release-child-bridged", args);
}
