#include "Core/CObjectTree.h"

#include <sched.h>

#include <new>

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CScopedLock.h"

namespace {

struct TreeRegistry {
    CRecursiveMutex mutex;
    CMap<std::int32_t, CObjectTree*> trees;
    std::uint32_t issued = 0;
};

// Made at first use in a pool block and never destroyed: trees may be looked
// up until the library is unloaded.
TreeRegistry& registry() {
    static TreeRegistry* instance = ::new (memAlloc(sizeof(TreeRegistry))) TreeRegistry();
    return *instance;
}

}  // namespace

CObjectTree::CObjectTree() {
    TreeRegistry& r = registry();
    CScopedLock<CRecursiveMutex> lock(r.mutex);
    mId = ++r.issued;
    r.trees.findOrInsert(static_cast<std::int32_t>(mId))->value = this;
}

CObjectTree::~CObjectTree() {
    {
        TreeRegistry& r = registry();
        CScopedLock<CRecursiveMutex> lock(r.mutex);
        r.trees.erase(static_cast<std::int32_t>(mId));
    }
    // The listener registry goes with the tree.
    for (auto& sender : mSenders) delete sender.value;
    mSenders.clear();
}

std::uint32_t CObjectTree::takeSerial() {
    CScopedLock<CSpinLock> lock(mSerialLock);
    return mNextSerial++;
}

CRecursiveMutex& CObjectTree::registryMutex() { return registry().mutex; }

CObjectTree* CObjectTree::findTree(std::int32_t id) {
    CObjectTree** slot = registry().trees.findValue(id);
    return slot ? *slot : nullptr;
}

std::uint32_t CObjectTree::issuedIdCount() {
    TreeRegistry& r = registry();
    CScopedLock<CRecursiveMutex> lock(r.mutex);
    return r.issued;
}

// ---------------------------------------------------------------------------
// Listener registry
//
// Lock order: the registry lock and a sender lock are never held together,
// nor two sender locks, nor any of them while a handler runs. The registry
// lock finds, creates and removes sender entries; the use count keeps an
// entry alive between the two. Everything inside an entry is changed under
// its sender lock. A handler runs after its call is marked running and the
// lock let go: a handler may fire, subscribe and unsubscribe on any sender,
// and a removal on another thread waits for the running call of the
// listener it removes.
// ---------------------------------------------------------------------------

namespace {

using ListenerMap = CMap<CObject*, CEventListenerEntry>;

// The first listener above key in address order, or null. Each step of a
// dispatch looks its next listener up again, so subscriptions and removals
// made meanwhile never leave it on a freed node.
ListenerMap::Node* listenerAfter(const ListenerMap& listeners, CObject* key) {
    ListenerMap::Node* best = nullptr;
    for (ListenerMap::Node* node = listeners.root(); node;) {
        if (mapKeyCompare(node->key, key) > 0) {
            best = node;
            node = static_cast<ListenerMap::Node*>(node->left);
        } else {
            node = static_cast<ListenerMap::Node*>(node->right);
        }
    }
    return best;
}

// Advances the next index over finished calls; an exhausted queue is
// emptied. Under the sender lock.
void compactQueue(CEventSenderEntry* entry) {
    CArray<CQueuedEventCall>& queue = entry->queue;
    while (entry->nextIndex < queue.count() && queue[entry->nextIndex].done) ++entry->nextIndex;
    if (entry->nextIndex >= queue.count()) {
        queue.clear();
        entry->nextIndex = 0;
    }
}

}  // namespace

CEventSenderEntry* CObjectTree::acquireSender(const CString& senderName, bool create) {
    CScopedLock<CRecursiveMutex> lock(mRegistryLock);
    CEventSenderEntry* entry;
    if (create) {
        CEventSenderEntry*& slot = mSenders.findOrInsert(senderName)->value;
        if (!slot) slot = new CEventSenderEntry();
        entry = slot;
    } else {
        CEventSenderEntry** slot = mSenders.findValue(senderName);
        if (!slot) return nullptr;
        entry = *slot;
    }
    entry->useCount.fetch_add(1, std::memory_order_acq_rel);
    return entry;
}

void CObjectTree::releaseSender(const CString& senderName, CEventSenderEntry* entry) {
    CScopedLock<CRecursiveMutex> lock(mRegistryLock);
    if (entry->useCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    mSenders.erase(senderName);
    delete entry;
}

int CObjectTree::senderEntryCount() {
    CScopedLock<CRecursiveMutex> lock(mRegistryLock);
    return mSenders.count();
}

int CObjectTree::listenerCount(const CString& senderName, const CString& eventName) {
    CEventSenderEntry* entry = acquireSender(senderName, false);
    if (!entry) return 0;
    int count = 0;
    {
        CScopedLock<CRecursiveMutex> lock(entry->lock);
        if (const auto* listeners = entry->events.findValue(eventName)) count = listeners->count();
    }
    releaseSender(senderName, entry);
    return count;
}

void CObjectTree::addListener(CObject* listener, const CString& handlerName, const CString& senderName,
                              const CString& eventName, CEventHandler handler) {
    CEventSenderEntry* entry = acquireSender(senderName, true);
    {
        CScopedLock<CRecursiveMutex> lock(entry->lock);
        ListenerMap& listeners = entry->events.findOrInsert(eventName)->value;
        ListenerMap::Node* node = listeners.find(listener);
        if (!node) {
            node = listeners.findOrInsert(listener);
            entry->useCount.fetch_add(1, std::memory_order_acq_rel);  // the registration
        }
        node->value.handler = handler;
        node->value.handlerName = handlerName;
    }
    releaseSender(senderName, entry);
}

void CObjectTree::removeListener(CObject* listener, const CString& senderName, const CString& eventName) {
    CEventSenderEntry* entry = acquireSender(senderName, false);
    if (!entry) return;
    {
        CScopedLock<CRecursiveMutex> lock(entry->lock);
        auto* event = entry->events.find(eventName);
        ListenerMap::Node* node = event ? event->value.find(listener) : nullptr;
        if (node) {
            // Its calls on this sender go, whatever event queued them; the
            // lock may be let go meanwhile, so the registration is looked up
            // again.
            cancelCalls(entry, listener);
            event = entry->events.find(eventName);
            node = event ? event->value.find(listener) : nullptr;
        }
        if (node) {
            event->value.eraseNode(node);
            if (event->value.isEmpty()) entry->events.eraseNode(event);
            entry->useCount.fetch_sub(1, std::memory_order_acq_rel);  // the registration
        }
    }
    releaseSender(senderName, entry);
}

void CObjectTree::cancelCalls(CEventSenderEntry* entry, CObject* listener) {
    const pthread_t self = pthread_self();
    CArray<CQueuedEventCall>& queue = entry->queue;
    for (int i = entry->nextIndex; i < queue.count(); ++i)
        if (queue[i].listener == listener) queue[i].done = 1;
    compactQueue(entry);
    // Calls queued meanwhile are cancelled the same way: the registration
    // stays until this returns.
    for (;;) {
        bool running = false;
        for (const CRunningEventCall& call : entry->running)
            running = running || (call.listener == listener && !pthread_equal(call.thread, self));
        if (!running) return;
        entry->lock.unlock();
        sched_yield();
        entry->lock.lock();
        for (int i = entry->nextIndex; i < queue.count(); ++i)
            if (queue[i].listener == listener) queue[i].done = 1;
        compactQueue(entry);
    }
}

CError* CObjectTree::dispatchEvent(const CString& senderName, const CString& eventName, CAttrMap& args, bool async) {
    CEventSenderEntry* entry = acquireSender(senderName, false);
    if (!entry) return nullptr;
    args.getOrCreate("sender")->value.setFromText(senderName);
    args.getOrCreate("event-name")->value.setFromText(eventName);
    const pthread_t self = pthread_self();
    CError* error = nullptr;

    // Collect: bridged listeners are posted at once, direct ones queued.
    entry->lock.lock();
    CObject* previous = nullptr;
    for (bool first = true;; first = false) {
        const ListenerMap* listeners = entry->events.findValue(eventName);
        ListenerMap::Node* node = !listeners ? nullptr : first ? listeners->first() : listenerAfter(*listeners, previous);
        if (!node) break;
        previous = node->key;
        CObject* listener = node->key;

        pthread_t bridgeThread{};
        CObjectEventBridge* bridge = nullptr;
        if (!CObject::findEventBridge(listener, &bridgeThread, &bridge) || !bridge) continue;
        if (!async && pthread_equal(bridgeThread, self)) {
            const CEventHandler& handler = node->value.handler;
            entry->queue.add(CQueuedEventCall{listener, handler.handler, handler.handlerArgs, handler.takesArgs, self, 0});
        } else {
            args.getOrCreate("listener")->value.setFromText(listener->getFullName());
            args.getOrCreate("listener-id")->value.setInt(static_cast<std::int32_t>(listener->getSerial()));
            args.getOrCreate("listener-proc")->value.setFromText(node->value.handlerName);
            if ((error = bridge->postEvent(args))) break;
        }
    }
    entry->lock.unlock();

    // Run this thread's pending calls, one at a time, each without the
    // sender lock. A call is copied out of the queue before it runs: its
    // handler may queue more calls (a nested dispatch), which can move the
    // queue's storage. While it runs it is entered as running.
    while (!error) {
        CQueuedEventCall call{};
        {
            CScopedLock<CRecursiveMutex> lock(entry->lock);
            CArray<CQueuedEventCall>& queue = entry->queue;
            int i = entry->nextIndex;
            while (i < queue.count() && (queue[i].done || !pthread_equal(queue[i].thread, self))) ++i;
            if (i >= queue.count()) break;
            call = queue[i];
            queue[i].done = 1;
            compactQueue(entry);
            entry->running.add(CRunningEventCall{call.listener, self});
        }
        if (call.takesArgs) {
            if (call.handlerArgs) error = call.handlerArgs(call.listener, args);
        } else if (call.handler) {
            error = call.handler(call.listener);
        }
        CScopedLock<CRecursiveMutex> lock(entry->lock);
        // Nested calls of this thread end first: its latest entry is this
        // call's.
        CArray<CRunningEventCall>& running = entry->running;
        for (int k = running.count() - 1; k >= 0; --k) {
            if (running[k].listener != call.listener || !pthread_equal(running[k].thread, self)) continue;
            running.remove(k);
            break;
        }
    }

    releaseSender(senderName, entry);
    return error;
}
