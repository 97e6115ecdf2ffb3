#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CRecursiveMutex.h"

class CUpdateListener;

// The record that CUpdateNotifier::notify hands to every listener. Senders
// may pass a larger record that starts with these two words (the parameter
// registry adds its own fields); listeners read it as their sender defines.
struct CUpdateInfo {
    void* sender;           // the writer of an application data item (may be null)
    std::int64_t updateId;  // selects the listeners
};

// A store that tells its observers (CUpdateListener) about changes, per
// update id. Either side may be destroyed first: every notifier is entered
// in a process-wide registry of live notifiers (64 stripes, each a recursive
// mutex and a set of addresses), so a listener checks that the notifier it
// remembers still lives before touching it, and a notifier that goes away
// clears the notifier pointer of every listener still filed in it.
//
//   class CMyStore : public CUpdateNotifier { ... };
//   CUpdateInfo info{this, itemId};
//   store->notify(&info);            // every listener filed under itemId
//
// Lock order: listener mutex, stripe mutex, notifier mutex. notify holds the
// notifier's mutex for the whole notification; all mutexes are recursive, so
// a listener may call back into the notifier on the notifying thread.
class CUpdateNotifier : public CCheckedObject {
public:
    // Listener address -> 0.
    using ListenerSet = CMap<CUpdateListener*, std::uint32_t>;

    // Enters the notifier in the live registry.
    CUpdateNotifier();
    // Leaves the registry, then clears the notifier pointer of every
    // listener still filed here.
    ~CUpdateNotifier() override;
    CUpdateNotifier(const CUpdateNotifier&) = delete;
    CUpdateNotifier& operator=(const CUpdateNotifier&) = delete;

    // Turns the key a listener attaches with into an update id; the base
    // uses the key as it is.
    virtual std::int64_t getUpdateId(std::uint64_t key);

    // Calls CUpdateListener::onUpdate of every listener filed under the
    // record's update id (0 for a null record) in ascending address order,
    // on the calling thread. After each call the next listener is looked up
    // afresh, so a listener may attach or detach listeners of this notifier
    // from its onUpdate.
    void notify(const CUpdateInfo* info);
    // Files / unfiles a listener under an id (no change when it already is
    // / is not filed there). An id keeps its entry only while it has
    // listeners.
    void addListener(CUpdateListener* listener, std::int64_t updateId);
    void removeListener(CUpdateListener* listener, std::int64_t updateId);

    // Number of listeners filed under an id, and of ids with listeners.
    int getListenerCount(std::int64_t updateId);
    int getUpdateIdCount();

    // True while the notifier at that address is in the live registry.
    // The caller holds nothing; the answer may be stale at once.
    static bool isAlive(const CUpdateNotifier* notifier);

    // The live registry: created at start-up before any notifier exists
    // (made on first use otherwise), released at unload after the last
    // notifier is gone.
    static void initRegistry();
    static void releaseRegistry();
    // The stripe (0..63) of a notifier address.
    static int stripeOf(const void* notifier);

private:
    friend class CUpdateListener;

    // Stripe helpers for CUpdateListener: lock the notifier's stripe and
    // tell whether it is alive meanwhile.
    static CRecursiveMutex& stripeMutex(const CUpdateNotifier* notifier);
    static bool isAliveLocked(const CUpdateNotifier* notifier);

    CRecursiveMutex mMutex;
    CMap<std::int64_t, ListenerSet> mListeners;
};
