#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamDeferredListener.h"
#include "Audio/CAudioParamListener.h"
#include "Audio/CAudioParamSharedStore.h"
#include "Audio/CAudioParamWatch.h"
#include "Audio/CAudioSpinLock.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CMutex.h"
#include "Core/CObject.h"
#include "Core/CPagedArray.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CString.h"
#include "Core/CThreadScopeDepths.h"

class CAudioEnv;
class CAudioParamChange;
class CAudioParamChangeList;
class CAudioParamRegistryBase;
class CAudioParamValueBlock;

// The parameter collector of a plug-in instance ("audio:param-collector",
// attribute "env": the path of the instance's CAudioEnv). It owns every live
// parameter by full name, creating one on first request; keeps the
// instance's registries, longest hierarchy prefix first, and offers each
// parameter to them; keeps the parameters shared through application data;
// notifies the listeners of parameter writes; and runs the write machinery:
// write batches with deferred notifications, the change list handed to the
// audio thread, and the pool of watch records.
//
// Locks, outermost first: the collector mutex; registry locks; parameter
// mutexes (CAudioParamLock). Leaves, never held while calling out: the
// notifier mutex (filing listeners), the queue mutex (serialises the
// writers' work on the change list), and the spin locks (batch counters,
// the watch lock), each held for a few pointer or counter operations.
//
// The hand-off to the audio thread takes no lock: the change list, the
// spare list objects and the applied records pass between the writers and
// the audio thread through atomic pointer exchanges. A writer takes the
// list out, appends (or folds) and puts it back; the audio thread takes
// whatever is in place (nothing while a writer holds it out: those changes
// come with the next block), applies it and gives the records and the list
// object back. So no thread, preempted or not, can make the audio thread
// wait there. Besides that the audio thread takes only the watch lock,
// around each applied change, against addWatch and removeWatch. It frees
// nothing: the writers free the applied records, or reuse a few of them.
class CAudioParamCollector : public CObject {
    TRV_OBJECT_CLASS(CAudioParamCollector, CObject)

public:
    // Kinds of write batch.
    static constexpr std::int32_t kParamBatch = 0;
    static constexpr std::int32_t kRegistryBatch = 1;

    class CSharedParam;

    CAudioParamCollector();
    ~CAudioParamCollector() override;

    // First pass: finds the "env" object (required).
    CError* init() override;

    // ---- Parameters ----
    // The parameter of that full name, created (and, once the registries
    // are bound, offered to them) when new. Never null; valid as long as
    // the collector.
    CAudioParam* getParam(const CString& fullName);
    // getParam of the name that the remapping table leads to.
    CAudioParam* getParamRemapped(const CString& fullName);
    // The table leads fullName to another name.
    bool isParamRemapped(const CString& fullName) const;
    // Enters a remapping (read without a lock later: initialisation only).
    // Refused (false) when it would close a cycle.
    bool addParamRemap(const CString& oldName, const CString& newName);
    // Enters a parameter built elsewhere (nothing when it has a collector).
    void adoptParam(CAudioParam* parameter, const CString* fullName);
    // Number of parameters.
    std::int32_t getParamCount();

    // ---- Registries ----
    // The registry whose object full name is fullName, or null.
    CAudioParamRegistryBase* findRegistry(const CString& fullName);
    void addRegistry(CAudioParamRegistryBase* registry);
    void removeRegistry(CAudioParamRegistryBase* registry);
    // Once: offers every parameter (ascending name order), then runs every
    // registry's bind step; new parameters are offered from then on.
    void bindRegistries();
    bool isBound() const { return mBound; }
    // The registries, longest hierarchy prefix first (read under no lock;
    // for inspection).
    const CArray<CAudioParamRegistryBase*>& getRegistryList() const { return mRegistryList; }

    // ---- Shared parameters ----
    // Keeps paramName's value in the item dataName of store, in both
    // directions; loads the stored value now.
    CSharedParam* addSharedParam(const CString& paramName, CAudioParamSharedStore* store, const CString& dataName);

    // ---- Listeners of parameter writes ----
    // Files a listener under a parameter (once). Both take the parameter's
    // mutex first, so a listener is never detached while a write of its
    // parameter (its notification included) is under way in another thread.
    void attachListener(CAudioParamListener* listener, CAudioParam* parameter);
    void detachListener(CAudioParamListener* listener, CAudioParam* parameter);
    // Calls the listeners filed under info.parameter in ascending address
    // order, each looked up again after the previous call returns. The
    // caller holds the parameter's mutex (every write does), under which
    // alone its listeners are filed and unfiled, so the look-ups take no
    // other lock: a listener that writes another parameter never holds up
    // writers of other parameters.
    void notifyListeners(const CAudioParamUpdateInfo& info);

    // ---- Write batches and deferred notifications ----
    // Opens a batch (a registry opens its registry batch before it takes its
    // own mutex; CAudioParamLock opens parameter batches).
    void beginBatch(std::int32_t kind);
    // Closes a batch. When no batch of either kind is open any more, the
    // pending notifications are delivered by this thread, outside every
    // lock, round after round until none are pending. Ends without a
    // matching begin do not drive the counts below zero.
    void endBatch(std::int32_t kind);
    // Queues (listener, id, value) for delivery at the end of the last open
    // batch.
    void queueNotification(CAudioParamDeferredListener* listener, std::uint32_t id, double value);
    // Frees, undelivered, what is pending for listener (a listener about to
    // go away); returns how many there were.
    std::int32_t dropNotifications(const CAudioParamDeferredListener* listener);
    // Notifications waiting for delivery (for inspection).
    std::int32_t getPendingNotificationCount();
    // Marks the calling thread, for the scope's life, as one that never
    // delivers deferred notifications: the audio thread, whose own parameter
    // writes end batches too. The listeners call host and editor code and
    // take registry and notifier mutexes, so what is pending when such a
    // thread ends the last batch waits for the next outermost batch end of
    // another thread, or for deliverDeferred. Scopes nest.
    class CNoDeliveryScope {
    public:
        CNoDeliveryScope() : CNoDeliveryScope(threadScopeDepths()) {}
        // With the calling thread's record, looked up by the caller.
        explicit CNoDeliveryScope(CThreadScopeDepths& depths) : mDepths(depths) { ++mDepths.noDelivery; }
        ~CNoDeliveryScope() { --mDepths.noDelivery; }
        CNoDeliveryScope(const CNoDeliveryScope&) = delete;
        CNoDeliveryScope& operator=(const CNoDeliveryScope&) = delete;

    private:
        CThreadScopeDepths& mDepths;
    };
    // Delivers what is pending unless a batch is open (the main thread's
    // timer: what the audio thread left behind).
    void deliverDeferred();
    // Open batches of each kind (for inspection).
    void getBatchCounts(std::int32_t* paramBatches, std::int32_t* registryBatches);

    // ---- The change hand-off ----
    // Queues a write for the audio thread. immediate: applied to the audio
    // copy at once, in this thread. Otherwise a change record is appended to
    // the change list; while processing is inactive it folds into the last
    // record of the same parameter and group when the rules allow.
    void queueChange(CAudioParam* parameter, const CAudioParamValueBlock& block, bool immediate);
    // Hands over the changes a write context collected (a preset, an undo
    // step). Other threads may have written the same parameters since the
    // changes were collected, and their changes are queued already; so for
    // each parameter of the list, under its lock, the groups the list
    // touches are queued as they are now (the whole storage when the list
    // holds a whole-storage change), which keeps the audio copy in step with
    // the writers' values. Appended while processing is active, folded in
    // otherwise. list is left empty and stays the caller's, who must hold no
    // parameter lock.
    void submitChangeList(CAudioParamChangeList*& list);
    // Audio thread: takes the change list (null when nothing is pending).
    CAudioParamChangeList* takeChanges();
    // Audio thread: applies every change to its parameter's audio copy and
    // flags the watches, then gives the records and the list object back
    // (list becomes null; it must come from takeChanges). Takes no lock but
    // the watch lock (around each change); frees nothing, and allocates
    // nothing for changes that keep the shape of a float parameter's groups.
    void applyChanges(CAudioParamChangeList*& list);
    // takeChanges and applyChanges.
    void processChanges();

    // Takes, without waiting, every mutex that a write of one parameter
    // takes: the parameter's, those of the parameters its filters read and
    // write (and theirs in turn), and the collector's queue mutex.
    // acquired() is false when another thread held one of them: then
    // nothing is held and the caller writes later. While the scope holds
    // them, the write re-enters them and never waits. The audio
    // thread writes host automation inside one. The listeners such a write
    // calls must take no mutex of their own (those of exported parameters
    // queue deferred notifications), and a parameter that selects a
    // registry's program is applied under the registry's own locks, which
    // the scope does not take.
    //
    // Inside a CNoWaitRun of the same collector in the same thread the
    // queue mutex is the run's, and the scope takes only parameter mutexes.
    //
    // For the audio thread only: once it holds the queue mutex, it applies
    // the change list queued so far (as processChanges). A write that
    // another thread queued after the audio thread's last take would
    // otherwise reach the audio copy after this newer value; and no other
    // thread can queue while the mutex is held.
    class CNoWaitWrite {
    public:
        // Parameters a scope can hold (more: not acquired).
        static constexpr std::int32_t kMaxParams = 16;

        explicit CNoWaitWrite(CAudioParam* parameter);
        // inRun: the calling thread holds a run of the parameter's collector
        // (CNoWaitRun::holds), found by the caller, or else the queue mutex
        // with the list applied (CNoWaitQueue): the scope leaves it alone.
        CNoWaitWrite(CAudioParam* parameter, bool inRun);
        ~CNoWaitWrite() { release(); }
        CNoWaitWrite(const CNoWaitWrite&) = delete;
        CNoWaitWrite& operator=(const CNoWaitWrite&) = delete;

        bool acquired() const { return mAcquired; }
        // The write lies in a CNoWaitRun, whose batch covers it.
        bool inRun() const { return mInRun; }

    private:
        bool take(CAudioParam* parameter);
        // Inline: after every write, mostly one parameter mutex to unlock.
        void release() {
            while (mCount > 0) mParams[--mCount]->mutex.unlock();
            if (mQueue) mCollector->mQueueMutex.unlock();
            mQueue = mAcquired = mInRun = false;
        }

        CAudioParamCollector* mCollector = nullptr;
        CAudioParam* mParams[kMaxParams];
        std::int32_t mCount = 0;
        bool mQueue = false;
        bool mAcquired = false;
        bool mInRun = false;
    };
    // Holds, without waiting, the queue mutex and one parameter write batch
    // for a run of no-wait writes by the calling thread (the host automation
    // points at one position of a block), so that each write of the run
    // takes only its parameter mutexes and opens no batch of its own. Not
    // acquired, holding nothing, when another thread holds the queue mutex
    // or the thread is in a run already: each write then takes the queue
    // mutex and its batch itself. Ends in the thread that made it. Audio
    // thread only: once acquired, it applies the change list queued so far,
    // which covers every write of the run (see CNoWaitWrite).
    class CNoWaitRun {
    public:
        explicit CNoWaitRun(CAudioParamCollector* collector);
        ~CNoWaitRun();
        CNoWaitRun(const CNoWaitRun&) = delete;
        CNoWaitRun& operator=(const CNoWaitRun&) = delete;

        bool acquired() const { return mCollector != nullptr; }
        // The calling thread holds a run of collector.
        static bool holds(const CAudioParamCollector* collector);

    private:
        CAudioParamCollector* mCollector = nullptr;
    };
    // Holds, without waiting, the queue mutex alone for one no-wait write
    // outside a run, having applied the change list queued so far (as
    // CNoWaitWrite does): enough for a write that notifies no one, which
    // needs no batch. Not acquired, holding nothing, when another thread
    // holds the mutex. Audio thread only.
    class CNoWaitQueue {
    public:
        explicit CNoWaitQueue(CAudioParamCollector* collector) {
            if (!collector->mQueueMutex.tryLock()) return;
            collector->applyQueuedLocked();
            mCollector = collector;
        }
        ~CNoWaitQueue() {
            if (mCollector) mCollector->mQueueMutex.unlock();
        }
        CNoWaitQueue(const CNoWaitQueue&) = delete;
        CNoWaitQueue& operator=(const CNoWaitQueue&) = delete;

        bool acquired() const { return mCollector != nullptr; }

    private:
        CAudioParamCollector* mCollector = nullptr;
    };
    // Frees records that the audio thread has given back, at most
    // kFreeAppliedPerCall of them (every queueing writer does this too).
    void freeAppliedChanges();
    static constexpr int kFreeAppliedPerCall = 32;
    // Changes waiting for the audio thread (for inspection, while no audio
    // thread runs).
    std::int32_t getPendingChangeCount();

    // ---- Watch records ----
    // A record from the pool (grown by one page of 256 when empty), unlinked.
    CAudioParamWatch* takeWatchRecord();
    // Puts an unlinked record back on the free list.
    void returnWatchRecord(CAudioParamWatch* watch);
    // Guards the pool, every parameter's watch list and, around each
    // applied change, the parameters' audio copies.
    CAudioSpinLock& watchLock() { return mWatchLock; }

    CAudioEnv* getEnv() const { return mEnv; }

private:
    // A deferred notification, queued in order.
    struct CPendingNotification {
        CAudioParamDeferredListener* listener;
        std::uint32_t id;
        double value;
        CPendingNotification* next;
    };

    bool isProcessingActive() const;
    // Offers a parameter to the registries: enumerated registries first
    // (the first that takes it ends the offer), then every other one.
    void offerParam(const CString& fullName, CAudioParam* parameter);
    void rebuildRegistryList();
    // Queues a chain of records (linked by next) in order: appended while
    // processing is active, each folded in where possible otherwise.
    void queueRecords(CAudioParamChange* first);
    // A spare list object, else a new one.
    CAudioParamChangeList* obtainList();
    // Keeps an empty list object as a spare; false when both slots are
    // taken (not reached: at most two list objects exist).
    bool keepSpare(CAudioParamChangeList* list);
    // With the queue mutex held: frees up to limit given-back records,
    // keeping up to kMaxRecycled of them for reuse; limit -1 frees every one,
    // those kept included.
    void freeAppliedLocked(int limit);
    // With the queue mutex held: the second half of queueRecords.
    void appendRecordsLocked(CAudioParamChange* first);
    // With the queue mutex held, in the audio thread: applies the change
    // list queued so far. The holder sees the last list a writer installed,
    // so a plain load tells whether there is one.
    void applyQueuedLocked() {
        if (mChangeList.load(std::memory_order_relaxed)) processChanges();
    }
    static constexpr int kMaxRecycled = 64;
    static CAudioParamChangeList* newList();
    static void deleteList(CAudioParamChangeList* list);
    void deliverPending(CPendingNotification* first);

    bool mBound = false;
    CAudioEnv* mEnv = nullptr;

    // The hand-off slots. A list object is made only when the slot and both
    // spares are empty, that is while the audio thread holds the only other
    // one, so at most two exist and a list given back always finds a spare
    // slot. mApplied is a stack of given-back record chains.
    std::atomic<CAudioParamChangeList*> mChangeList{nullptr};
    std::atomic<CAudioParamChangeList*> mSpareLists[2] = {nullptr, nullptr};
    std::atomic<CAudioParamChange*> mApplied{nullptr};
    // Serialises the writers: only a writer holding it installs a list, so
    // a list taken out is put back into an empty slot. Also guards the
    // writers' backlog of records still to free. Recursive, so that a
    // CNoWaitWrite can hold it across a write.
    CRecursiveMutex mQueueMutex;
    CAudioParamChange* mFreeBacklog = nullptr;
    // Given-back records kept for reuse (under the queue mutex).
    CAudioParamChange* mRecycled = nullptr;
    int mRecycledCount = 0;

    CRecursiveMutex mMutex;
    CMap<CString, CAudioParam> mParams;
    CMap<std::int32_t, CArray<CAudioParamRegistryBase*>> mRegistryTable;
    CArray<CAudioParamRegistryBase*> mRegistryList;

    CAudioSpinLock mWatchLock;
    CMutex mWatchGrowMutex;
    CPagedArray<CAudioParamWatch> mWatchPages;
    std::uint32_t mWatchRecordCount = 0;
    CAudioParamWatch* mFreeWatches = nullptr;

    CAudioSpinLock mBatchLock;
    CPendingNotification* mPendingFirst = nullptr;
    CPendingNotification* mPendingLast = nullptr;
    std::int32_t mRegistryBatchCount = 0;
    std::int32_t mParamBatchCount = 0;

    // Guards the listener table's structure while listeners are filed and
    // unfiled; a parameter's own entry changes under its mutex too, which
    // is what the notification relies on.
    CRecursiveMutex mNotifierMutex;
    CMap<CAudioParam*, CMap<CAudioParamListener*, std::int32_t>> mListeners;

    CMap<CString, CString> mRemaps;
    // Owned; deleted last first when the collector goes.
    CArray<CSharedParam*> mSharedParams;
};

// A parameter whose value is kept in an item of an application-data store:
// a float parameter as the display text of its value, a text parameter as
// its text (both "dstr" items), a raw parameter as its bytes ("adat"). The
// value of group 0, element 0 is what is stored. A write of the parameter by
// anyone but this object updates the item at the end of the outermost write
// batch (with no parameter lock held, so two instances sharing the item
// never wait for each other's parameter); a write of the item by anyone but
// this object reloads the parameter. Neither direction echoes.
class CAudioParamCollector::CSharedParam : public CCheckedObject,
                                           public CAudioParamListener,
                                           public CAudioParamSharedStoreListener,
                                           public CAudioParamDeferredListener {
public:
    CSharedParam(CAudioParamCollector* collector, CAudioParamSharedStore* store, const CString& dataName);
    ~CSharedParam() override;
    CSharedParam(const CSharedParam&) = delete;
    CSharedParam& operator=(const CSharedParam&) = delete;

    // Steps of addSharedParam: default text, listeners, the stored value.
    void start(CAudioParam* parameter);
    // Reads the item into the parameter (source: this object).
    void reload();

    void onParamUpdate(const CAudioParamUpdateInfo& info) override;
    void onSharedItemChanged(void* source) override;
    void deliverNotification(std::uint32_t id, double value) override;

    CAudioParamCollector* const collector;
    CAudioParam* parameter = nullptr;
    CAudioParamSharedStore* const store;
    const CString dataName;
    // The text of the first default value (float and text parameters).
    CString defaultText;

private:
    // A store write is queued and not yet delivered.
    std::atomic<bool> mStorePending{false};
    bool mAttached = false;
};
