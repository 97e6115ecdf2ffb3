#pragma once

#include <cstdint>

#include <pthread.h>

#include <atomic>

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CCheckedObject.h"
#include "Core/CClassInfo.h"
#include "Core/CMap.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CSpinLock.h"
#include "Core/CString.h"

class CError;
class CObject;

// ---------------------------------------------------------------------------
// Listener registry records (see CObjectTree::dispatchEvent)
// ---------------------------------------------------------------------------

// One listener of one event of a sender.
struct CEventListenerEntry {
    CEventHandler handler;
    CString handlerName;  // the event name of the listener's class
};

// A direct call collected by a dispatch, run on the thread that queued it.
struct CQueuedEventCall {
    CObject* listener;
    CEventHandlerPlain handler;
    CEventHandlerArgs handlerArgs;
    std::uint8_t takesArgs;
    pthread_t thread;
    std::uint8_t done;  // cancelled or taken to run
};

// A handler that runs (without the sender lock), for removals on other
// threads to wait for.
struct CRunningEventCall {
    CObject* listener;
    pthread_t thread;
};

// Everything registered under one sender name. It lives while a listener is
// registered or an operation on it is in progress (the use count).
struct CEventSenderEntry : public CCheckedObject {
    CRecursiveMutex lock;
    std::atomic<std::uint32_t> useCount{0};
    // event name -> listener (by address) -> entry
    CMap<CString, CMap<CObject*, CEventListenerEntry>> events;
    CArray<CQueuedEventCall> queue;  // one call inline
    std::int32_t nextIndex = 0;      // first position that may hold a pending call
    CArray<CRunningEventCall> running;
};

// The record shared by the objects of one instance or editor tree (the
// shared tree has none): the serial counter and the listener registry. It is
// owned by the root object and destroyed with it.
//
// Every record is entered in the global tree registry under an id that
// counts up from 1 and is never reused. Code that may outlive a tree keeps
// the id and looks the record up later:
//
//   CScopedLock<CRecursiveMutex> lock(CObjectTree::registryMutex());
//   if (CObjectTree* tree = CObjectTree::findTree(id)) { ... use it under the lock ... }
class CObjectTree : public CCheckedObject {
public:
    // Takes the next id and enters the record in the global tree registry.
    CObjectTree();
    // Removes the record from the global tree registry.
    ~CObjectTree() override;
    CObjectTree(const CObjectTree&) = delete;
    CObjectTree& operator=(const CObjectTree&) = delete;

    std::uint32_t getId() const { return mId; }
    // The serial of the next object linked into the tree (counts from 0).
    std::uint32_t takeSerial();
    // Guards the listener registry.
    CRecursiveMutex& listenerLock() { return mRegistryLock; }

    // ---- Listener registry (subscriptions by the sender's full name) ----
    // Registers listener for eventName of senderName with the handler bound
    // to handlerName in its class; a repeated registration replaces the
    // handler.
    void addListener(CObject* listener, const CString& handlerName, const CString& senderName,
                     const CString& eventName, CEventHandler handler);
    // Removes the registration and cancels every call of listener still
    // queued on that sender, whatever its event. A call of listener that
    // another thread runs meanwhile ends before this returns, so that the
    // listener may go once it has unsubscribed.
    void removeListener(CObject* listener, const CString& senderName, const CString& eventName);
    // Delivers an event: writes "sender" and "event-name" into args, posts
    // it to every listener that cannot be called directly (through its event
    // bridge, with "listener", "listener-id" and "listener-proc"), then calls
    // the listeners whose bridge thread is this thread, unless async. A
    // listener without a bridge receives nothing. Handlers run without any
    // lock of the registry held, so that a handler that fires an event of
    // another tree (or of this one) never takes two senders' locks at once.
    CError* dispatchEvent(const CString& senderName, const CString& eventName, CAttrMap& args, bool async);
    // Number of sender entries (tests).
    int senderEntryCount();
    // Number of listeners of one event of a sender (tests).
    int listenerCount(const CString& senderName, const CString& eventName);

    // ---- Global tree registry ----
    // Guards the registry; hold it while using a record found by findTree.
    static CRecursiveMutex& registryMutex();
    // The record of an id, or null when the tree is gone; the caller holds
    // registryMutex().
    static CObjectTree* findTree(std::int32_t id);
    // Number of ids issued so far.
    static std::uint32_t issuedIdCount();

private:
    std::uint32_t mId;
    CSpinLock mSerialLock;
    std::uint32_t mNextSerial = 0;
    CRecursiveMutex mRegistryLock;
    CMap<CString, CEventSenderEntry*> mSenders;  // guarded by mRegistryLock

    // Finds (or, with create, makes) the entry of a sender and raises its
    // use count; null when missing.
    CEventSenderEntry* acquireSender(const CString& senderName, bool create);
    // Lowers the use count; the entry goes at zero.
    void releaseSender(const CString& senderName, CEventSenderEntry* entry);
    // Under the entry's lock (held once): cancels the pending calls of
    // listener on the entry and returns when no other thread runs one,
    // letting the lock go while it waits.
    static void cancelCalls(CEventSenderEntry* entry, CObject* listener);
};
