#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/CAudioParamListener.h"
#include "Audio/CAudioSpinLock.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"

class CAudioEnv;
class CAudioParam;
class CAudioParamCollector;
class CAudioVizCollector;
class CAudioVizData;
class CAudioVizSlotManager;
class CVizSentReadings;
struct CAudioVizSlot;
class CError;
class COutputStream;

// A visualisation source of one instance: the producer (a meter process)
// and the editors meet here by the source's name. The collector owns it; the
// address stays valid for the collector's life. The counts are touched only
// by the audio thread (processListenChanges).
struct CAudioVizSource {
    static constexpr int kGroupCount = 8;

    CAudioVizCollector* collector = nullptr;
    // Listeners in all, never below 0.
    std::int32_t listeners = 0;
    // Of those, listeners that came through export slots, in all and per
    // channel group.
    std::int32_t slotListeners = 0;
    std::int32_t groupSlotListeners[kGroupCount] = {};
    // The source name (the key of the collector's source map).
    const CString* name = nullptr;
    // The "<name>-enable" parameter, looked up when the source is made so
    // that switching it on the audio thread needs no look-up.
    std::atomic<CAudioParam*> enableParam{nullptr};
};

// One not yet applied listen (+1) or unlisten (-1) request of a source.
struct CAudioVizListenChange {
    CAudioVizSource* source;
    std::int32_t delta;
};

// The pending direct listen changes, in request order. A pool object: the
// instance core takes it out of the collector (takePendingChangesLocked),
// passes it to processListenChanges and then deletes it.
class CAudioVizListenChangeList : public CTrvMemAllocator {
public:
    CArray<CAudioVizListenChange> entries;
};

// The visualisation collector of a plug-in instance ("audio:viz-collector",
// object "plugin.viz-collector"). Producers on the audio thread publish
// records under a source name (the full name of their process); editors
// listen by name and fetch the queued records with "request-viz-data".
// While a source has listeners, the parameter "<source name>-enable" is 1,
// which switches its producer on.
//
// Through the process-wide export slots (CAudioVizSlotManager) an instance
// offers its sources, per channel group, to the editors of other instances,
// and its editors listen to sources of other instances. Taking part needs a
// non-empty "export-slot-param".
//
// Attributes read by init: "env" and "param-collector" (required object
// paths), "export-slot-param", "export-opt-param1", "export-opt-param2"
// (full parameter names; empty "export-slot-param": no export slots).
//
// The notifier base announces update id 0 when the export slot names that
// editors see have changed.
//
// Threads and locks:
// - the environment's hand-off lock guards the pending direct changes and
//   the slots-dirty flag (the instance core takes them at the start of a
//   host block, under that lock, and then calls processListenChanges);
// - the source lock guards the source map, the queue lock the queue, the
//   pending slot lock the pending slot changes; these spin locks are held
//   only for lookups, copies of pointers and swaps and never while another
//   lock is taken. A queued record's reference count changes only under the
//   queue lock;
// - the collector mutex serialises the answers (writeVizData) and guards
//   the readers' positions; an answer takes the slot table's mutexes one at
//   a time;
// - the audio thread (processListenChanges, submitData) takes the spin
//   locks, a slot's data or pending mutex briefly, and, only when a source
//   switches on or off, the parameter write of its "-enable" parameter.
class CAudioVizCollector : public CObject, public CUpdateNotifier {
    TRV_OBJECT_CLASS(CAudioVizCollector, CObject)

public:
    static constexpr int kGroupCount = CAudioVizSource::kGroupCount;
    // Records kept per source until every reader has been given them; the
    // oldest goes first.
    static constexpr int kMaxQueuedRecords = 1024;
    // Records a source's fresh queue array has room for at least.
    static constexpr int kQueueStartCapacity = 64;
    // Update id of the export slot name announcement.
    static constexpr std::int64_t kExportNamesUpdateId = 0;
    // The reader of a request that names none.
    static constexpr std::int32_t kNoReader = -1;

    CAudioVizCollector();
    ~CAudioVizCollector() override;

    // Finds "audio.param-enable-viz", the environment and the parameter
    // collector, and joins the slot table when "export-slot-param" is set.
    CError* init() override;
    // Detaches the parameter listeners and gives every held slot back.
    void releaseLinks() override;

    // ---- Producers ----
    // The source of that name, made on first use (never null).
    CAudioVizSource* getSource(const CString& name);
    // Audio thread: routes one record to the export slot of its group and/or
    // the queue; the collector takes the record over (it is released when
    // nobody wants it). A null source or record does nothing but release.
    void submitData(CAudioVizSource* source, CAudioVizData* record);

    // ---- Editors (audio-side endpoint of the message link) ----
    // A listen / unlisten request for a source of this instance; applied at
    // the next host block. A listen also gives the source's queue its full
    // room, in the caller's thread, so that records queued while an editor
    // does not fetch them never make the audio thread allocate.
    void listenSource(CAudioVizSource* source);
    void unlistenSource(CAudioVizSource* source);
    // A listen / unlisten request for a source offered through export slot
    // s (0..47; any other index is no slot and is ignored).
    void listenSlot(std::int64_t s, const CString& name);
    void unlistenSlot(std::int64_t s, const CString& name);
    // The payload of "viz-data" for one reader (the client id of an
    // editor): f64 time, source blocks, u32 0. Each reader is given every
    // record queued since its own previous answer, whatever other readers
    // asked for meanwhile; a record is kept until every reader that has
    // asked before has been given it (or its source holds
    // kMaxQueuedRecords). rate is the editor's display rate (it takes effect
    // at the next block). The time written goes to timeOut when given. With
    // sent (what the editor shows, updated here), freshOut says whether the
    // answer is news to it (CVizSentReadings::finishAnswer); without,
    // whether there was a record.
    CError* writeVizData(COutputStream& stream, double rate, std::int32_t reader = kNoReader,
                         double* timeOut = nullptr, CVizSentReadings* sent = nullptr, bool* freshOut = nullptr);
    // A reader that has gone (an editor's client released): the records it
    // was not given yet are no longer kept for it.
    void forgetReader(std::int32_t reader);
    // The payload of "export-slot-names": u32 0 without slot table, else
    // the table's name list.
    CError* writeExportSlotNames(COutputStream& stream);

    // ---- Instance core ----
    // With the environment's hand-off lock held at the start of a host
    // block: takes the pending direct changes (null when none), leaving
    // none.
    CAudioVizListenChangeList* takePendingChangesLocked();
    // With the hand-off lock held: the slots-dirty flag, cleared, when the
    // collector has joined the slot table; otherwise false and the flag
    // stays.
    bool takeSlotsDirtyLocked();
    // Audio thread, first sub-block of a host block, outside the lock:
    // applies the taken changes (which stay the caller's) and claims and
    // releases export slots.
    void processListenChanges(CAudioVizListenChangeList* pending, bool slotsDirty);
    // When processing stops: discards the queued records and this
    // instance's data in its claimed slots.
    void clearData();

    // Recomputes the names this instance gives its export slots.
    void updateExportNames();

    // ---- Inspection ----
    CAudioVizSlotManager* getSlotTable() const { return mSlotTable; }
    std::uint32_t getInstanceNumber() const { return mInstanceNumber; }
    CAudioEnv* getEnv() const { return mEnv; }
    CAudioParamCollector* getParamCollector() const { return mParamCollector; }
    // Claimed slot index of group g (-1: none) and whether it is held.
    std::int32_t getClaimedSlotIndex(int g) const { return g >= 0 && g < kGroupCount ? mClaimedIndex[g] : -1; }
    bool holdsSlot(int g) const { return g >= 0 && g < kGroupCount && mClaimedSlot[g] != nullptr; }
    std::int32_t getClaimedCount() const { return mClaimedCount; }
    bool isSlotsDirty() const { return mSlotsDirty != 0; }
    // Records queued for a source (takes the queue lock).
    int getQueuedCount(CAudioVizSource* source);

    class CExportSlotParamListener;
    class CNameParamListener;

private:
    struct CSlotCount {
        std::uint32_t slot;
        std::int32_t count;
    };
    using CSlotCounts = CArray<CSlotCount>;
    // A source's queued records, oldest first: records[0] has the sequence
    // number first, each later one the next number.
    struct CQueuedRecords {
        CArray<CAudioVizData*> records;
        std::uint64_t first = 0;
    };
    using CQueue = CMap<CAudioVizSource*, CQueuedRecords>;
    using CSlotChanges = CMap<CString, CSlotCounts>;
    // Per source, the sequence number of the first record a reader has not
    // been given yet.
    using CReadPositions = CMap<CAudioVizSource*, std::uint64_t>;
    // A record given to the reader being answered (one reference held).
    struct CTakenRecord {
        CAudioVizSource* source;
        CAudioVizData* record;
    };
    // A source read by the reader being answered: where the reader now
    // stands, and up to where every reader has been given its records.
    struct CReadEnd {
        CAudioVizSource* source;
        std::uint64_t end;
        std::uint64_t readByAll;
    };

    // Applies one listener change (group -1: direct) and switches the
    // producer when the source gains its first or loses its last listener.
    void applyListenerDelta(CAudioVizSource* source, std::int32_t delta, std::int32_t group);
    // Writes "<name>-enable" (group 0, element 0) to 1 or 0.
    void setSourceEnabled(CAudioVizSource* source, bool on);
    // Evaluates the wanted slot of every group against the claimed one.
    void updateSlotClaims();
    // Wanted slot index of group g: the export slot parameter's value,
    // rounded, minus 1; -1 when outside 0..47. audioSide reads the audio
    // copy (audio thread) instead of the values under the parameter lock.
    std::int32_t readSlotParam(CAudioParam* parameter, std::int32_t g, bool audioSide, bool minusOne);
    CAudioVizSource* findOrMakeSource(const CString& name);
    // The source's "-enable" parameter, made (with the description of
    // "audio.param-enable-viz" when it has none) on first use.
    CAudioParam* getEnableParam(CAudioVizSource* source);
    void addDirectChange(CAudioVizSource* source, std::int32_t delta);
    void addSlotChange(std::int64_t s, const CString& name, std::int32_t delta);
    // What an answer being written carries: what the editor shows (may be
    // null: then fresh says whether there was a record).
    struct CVizNews {
        CVizSentReadings* sent;
        bool fresh;
    };
    // Writes one source block (queued records, oldest first).
    CError* writeSourceData(COutputStream& stream, CAudioVizSource* source, const CTakenRecord* records,
                            std::int32_t count, CVizNews& news);
    // Under the collector mutex: gives the reader at positions the records
    // it has not been given yet (mTaken, each with a reference) and notes
    // where it now stands (mReadEnds).
    void takeRecords(const CReadPositions& positions);
    // Under the collector mutex, after the answer: drops the references of
    // mTaken and the records that every reader has been given.
    void releaseTaken();
    // Drops a source's records, keeping the array's room (queue lock held).
    static void dropRecords(CQueuedRecords& queued, std::int32_t count);
    // Writes one export slot record as a source block of one record.
    CError* writeSlotData(COutputStream& stream, const CString& name, CAudioVizData* record, CVizNews& news);
    static CError* writeRecord(COutputStream& stream, const CString& name, CAudioVizData* record, CVizNews& news);
    // Under the collector mutex: takes the listen changes of export slots
    // and writes the slot records the reader has not read; whether the slot
    // table's names changed since the last answer.
    bool writeSlotRecords(COutputStream& stream, std::int32_t reader, CVizNews& news);
    static void releaseQueue(CQueue* queue);
    // Gives the source's queue array room for kMaxQueuedRecords, allocated
    // on the calling (listening) thread.
    void reserveQueue(CAudioVizSource* source);
    void detachParamListeners();
    void releaseSlots();

    // Slot table, or null without export slots.
    CAudioVizSlotManager* mSlotTable = nullptr;
    CRecursiveMutex mMutex;
    std::uint32_t mSeenVersionRequests = 0;
    std::uint32_t mSeenVersionAudio = 0;
    CObject* mEnableDef = nullptr;
    std::int32_t mClaimedIndex[kGroupCount];
    CAudioVizSlot* mClaimedSlot[kGroupCount];
    std::int32_t mClaimedCount = 0;
    std::uint8_t mSlotsDirty = 1;
    std::uint32_t mInstanceNumber = 0;
    std::uint8_t mClaimRetry = 0;
    CAudioEnv* mEnv = nullptr;
    CAudioParamCollector* mParamCollector = nullptr;
    CAudioVizListenChangeList* mPendingChanges = nullptr;
    CAudioSpinLock mSourceLock;
    CMap<CString, CAudioVizSource> mSources;
    CAudioSpinLock mQueueLock;
    CQueue* mQueue = nullptr;
    // The readers' positions, and what the answer being written took
    // (collector mutex; the arrays keep their room).
    CMap<std::int32_t, CReadPositions> mReaders;
    CArray<CTakenRecord> mTaken;
    CArray<CReadEnd> mReadEnds;
    CAudioSpinLock mPendingSlotLock;
    CSlotChanges* mPendingSlotChanges = nullptr;
    CSlotChanges mListenedSlots;

    CExportSlotParamListener* mExportSlotListener = nullptr;
    CAudioParam* mExportSlotParam = nullptr;
    CAudioParam* mGroupNamesParam = nullptr;
    CAudioParam* mInstanceNameParam = nullptr;
    CAudioParam* mTrackNameParam = nullptr;
    CAudioParam* mOption1Param = nullptr;
    CAudioParam* mOption2Param = nullptr;
    CNameParamListener* mNameListeners[5] = {};
};

// Watches the export slot parameter: marks the slot selection for a new
// evaluation (under the environment's hand-off lock) and renames the slots.
class CAudioVizCollector::CExportSlotParamListener : public CCheckedObject, public CAudioParamListener {
public:
    explicit CExportSlotParamListener(CAudioVizCollector* owner) : collector(owner) {}
    void onParamUpdate(const CAudioParamUpdateInfo& info) override;
    CAudioVizCollector* const collector;
};

// Watches a parameter that goes into the export names.
class CAudioVizCollector::CNameParamListener : public CCheckedObject, public CAudioParamListener {
public:
    explicit CNameParamListener(CAudioVizCollector* owner) : collector(owner) {}
    void onParamUpdate(const CAudioParamUpdateInfo& info) override;
    CAudioVizCollector* const collector;
};
