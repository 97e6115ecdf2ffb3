/*
 * Moves visualisation records from the audio thread to editor threads, either directly or through
 * export slots shared with other instances. Editors register interest with listenSource or
 * listenSlot; those requests are merged under spin locks and later applied on the audio-thread
 * side by processListenChanges. That method keeps per-source listener counts and switches each
 * source's enable parameter when a count leaves or reaches zero. submitData sends each record to
 * the slot its group has claimed, to a capped per-source queue, or both. writeVizData copies
 * references to queued records under the queue lock, writes them grouped by source, and then drops
 * the records that every reader has been given.
 */
#include "Audio/CAudioVizCollector.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Audio/CVizSentReadings.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/COutputStream.h"
#include "Core/CScopedLock.h"
#include "Core/CWriteSeqBuffer.h"

TRV_CLASS_INFO_BEGIN(CAudioVizCollector)
TRV_CLASS_INFO_END

namespace {

using CMutexHold = CScopedLock<CRecursiveMutex>;

// Object looked up in init; when it is a parameter definition, its info is given to each source's
// "-enable" parameter in getEnableParam.
const char* const kEnableDefPath = "shared::audio.param-enable-viz";
// Parameters that init attaches name listeners to; updateExportNames reads them to build each
// slot's published name.
const char* const kGroupNamesParam = "plugin.modMain.io-params.group-names";
const char* const kInstanceNameParam = "plugin.modMain.instance-name";
const char* const kTrackNameParam = "plugin.modMain.host-track-name";

// Objects made here come from the framework allocator and must be destroyed with deletePlain, not
// delete.
template <typename T>
T* newPlain() {
    return ::new (memAlloc(sizeof(T))) T();
}

template <typename T>
void deletePlain(T*& object) {
    // The caller's pointer is reset to null, so a second call on the same pointer does nothing.
    if (!object) return;
    object->~T();
    memFree(object);
    object = nullptr;
}

// The value of group g, element 0 of a storage; its default value when the
// group holds none. False when the storage has neither (a parameter that
// was never allocated).
bool readFirstValue(const CAudioParamStorage& storage, std::int32_t g, double* value) {
    const double* values = storage.getGroupValues(g);
    if (values && storage.getElementCount(g) > 0) {
        *value = values[0];
        return true;
    }
    const double* defaults = storage.getDefValues();
    if (defaults && storage.getDefValueCount() > 0) {
        *value = defaults[0];
        return true;
    }
    return false;
}

// Nearest integer, halves away from zero; false for values no slot or
// option number can have.
bool roundValue(double value, std::int64_t* out) {
    // The ±1e9 bound keeps the conversion to int64 and the later narrowing to int32 in range. For
    // example, 2.5 gives 3, -2.5 gives -3, and NaN gives false.
    if (!std::isfinite(value) || value > 1e9 || value < -1e9) return false;
    *out = std::int64_t(std::round(value));
    return true;
}

}  // namespace

// ---- Construction ----

CAudioVizCollector::CAudioVizCollector() {
    // Index -1 means no slot is wanted for the group. A real index with a null slot means the slot
    // was wanted but could not be claimed, which updateSlotClaims treats as a retry.
    for (int g = 0; g < kGroupCount; ++g) {
        mClaimedIndex[g] = -1;
        mClaimedSlot[g] = nullptr;
    }
}

CAudioVizCollector::~CAudioVizCollector() {
    // Listeners are detached before they are deleted, so no parameter keeps a pointer to a freed
    // listener.
    detachParamListeners();
    delete mExportSlotListener;
    for (CNameParamListener*& listener : mNameListeners) {
        delete listener;
        listener = nullptr;
    }
    deletePlain(mPendingSlotChanges);
    releaseQueue(mQueue);
    mQueue = nullptr;
    delete mPendingChanges;
}

CError* CAudioVizCollector::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    TRV_CHECK_CTX(findObjectChecked<CObject>(&mEnableDef, CString(kEnableDefPath)), getFullName());
    TRV_CHECK_CTX(findObjectByAttr<CAudioEnv>(&mEnv, CString("env"), true), getFullName());
    TRV_CHECK_CTX(findObjectByAttr<CAudioParamCollector>(&mParamCollector, CString("param-collector"), true),
                  getFullName());
    // Without this attribute the collector has no slot table, and every slot path checks
    // mSlotTable and does nothing.
    const CString& slotParamName = getAttrStr("export-slot-param");
    if (slotParamName.isEmpty()) return nullptr;

    // The shared table is joined only once; a repeated init keeps the table it already has.
    if (!mSlotTable) mSlotTable = CAudioVizSlotManager::joinTable(&mInstanceNumber);
    // With this starting value, the first writeSlotRecords normally sees a version change, and
    // that answer notifies editors to reload the export names.
    mSeenVersionRequests = std::uint32_t(-1);

    // init may run again, so listeners are detached from the old parameters before the parameter
    // pointers below are replaced.
    detachParamListeners();
    mExportSlotParam = mParamCollector->getParam(slotParamName);
    mGroupNamesParam = mParamCollector->getParam(CString(kGroupNamesParam));
    mInstanceNameParam = mParamCollector->getParam(CString(kInstanceNameParam));
    mTrackNameParam = mParamCollector->getParam(CString(kTrackNameParam));
    const CString& option1 = getAttrStr("export-opt-param1");
    const CString& option2 = getAttrStr("export-opt-param2");
    mOption1Param = option1.isEmpty() ? nullptr : mParamCollector->getParam(option1);
    mOption2Param = option2.isEmpty() ? nullptr : mParamCollector->getParam(option2);

    delete mExportSlotListener;
    mExportSlotListener = new CExportSlotParamListener(this);
    mParamCollector->attachListener(mExportSlotListener, mExportSlotParam);
    CAudioParam* const named[5] = {mGroupNamesParam, mInstanceNameParam, mTrackNameParam, mOption1Param,
                                   mOption2Param};
    // A listener is created for all five entries, but it is attached only when its parameter
    // exists; the option parameters are null when their attribute is empty.
    for (int i = 0; i < 5; ++i) {
        delete mNameListeners[i];
        mNameListeners[i] = new CNameParamListener(this);
        if (named[i]) mParamCollector->attachListener(mNameListeners[i], named[i]);
    }
    updateExportNames();
    return nullptr;
}

// Uses the current parameter pointers, so it must run before those pointers are replaced or
// cleared.
void CAudioVizCollector::detachParamListeners() {
    if (!mParamCollector) return;
    if (mExportSlotListener && mExportSlotParam) mParamCollector->detachListener(mExportSlotListener, mExportSlotParam);
    CAudioParam* const named[5] = {mGroupNamesParam, mInstanceNameParam, mTrackNameParam, mOption1Param,
                                   mOption2Param};
    for (int i = 0; i < 5; ++i)
        if (mNameListeners[i] && named[i]) mParamCollector->detachListener(mNameListeners[i], named[i]);
}

void CAudioVizCollector::releaseSlots() {
    if (!mSlotTable) return;
    for (int g = 0; g < kGroupCount; ++g) {
        // Setting mSlotsDirty below makes the next updateSlotClaims start again from no claims.
        if (mClaimedSlot[g]) mSlotTable->releaseSlot(mClaimedIndex[g], std::int32_t(mInstanceNumber));
        mClaimedSlot[g] = nullptr;
        mClaimedIndex[g] = -1;
    }
    mClaimedCount = 0;
    mSlotsDirty = 1;
}

void CAudioVizCollector::releaseLinks() {
    detachParamListeners();
    // With the pointers cleared, the destructor's later detachParamListeners has nothing left to
    // detach.
    mExportSlotParam = mGroupNamesParam = mInstanceNameParam = mTrackNameParam = nullptr;
    mOption1Param = mOption2Param = nullptr;
    releaseSlots();
    Super::releaseLinks();
}

// ---- Sources ----

CAudioVizSource* CAudioVizCollector::findOrMakeSource(const CString& name) {
    // The first lookup fills in the back pointer and the name; later lookups of the same name
    // return the same entry.
    CAudioSpinLockGuard guard(mSourceLock);
    auto* node = mSources.findOrInsert(name);
    if (!node->value.collector) {
        node->value.collector = this;
        node->value.name = &node->key;
    }
    return &node->value;
}

CAudioParam* CAudioVizCollector::getEnableParam(CAudioVizSource* source) {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the info set on it.
    CAudioParam* parameter = source->enableParam.load(std::memory_order_acquire);
    if (parameter || !mParamCollector) return parameter;
    parameter = mParamCollector->getParam(*source->name + "-enable");
    if (!parameter->info) {
        if (auto* definition = dynamic_cast<CAudioParamDef*>(mEnableDef)) {
            CAudioParamWriteContext context;
            parameter->setInfo(&definition->info, nullptr, context);
        }
    }
    source->enableParam.store(parameter, std::memory_order_release);
    return parameter;
}

CAudioVizSource* CAudioVizCollector::getSource(const CString& name) {
    // Resolves the enable parameter now, so the audio thread's setSourceEnabled usually finds it
    // through the fast path.
    CAudioVizSource* source = findOrMakeSource(name);
    getEnableParam(source);
    return source;
}

// ---- Listen requests ----

void CAudioVizCollector::addDirectChange(CAudioVizSource* source, std::int32_t delta) {
    if (!source || !mEnv) return;
    // Changes are merged under the hand-off lock, and handoffPending tells the audio side that a
    // list is waiting to be taken.
    CAudioSpinLockGuard guard(mEnv->handoffLock);
    mEnv->handoffPending.store(true, std::memory_order_relaxed);
    if (!mPendingChanges) mPendingChanges = new CAudioVizListenChangeList();
    // Deltas for the same source are added together. For example, a listen followed by an unlisten
    // before the list is taken leaves delta 0, which applyListenerDelta ignores.
    for (CAudioVizListenChange& change : mPendingChanges->entries) {
        if (change.source == source) {
            change.delta += delta;
            return;
        }
    }
    mPendingChanges->entries.add(CAudioVizListenChange{source, delta});
}

void CAudioVizCollector::listenSource(CAudioVizSource* source) {
    // Room for the source's queue is taken on this thread before the listen is counted, so the
    // audio thread never has to grow the array.
    reserveQueue(source);
    addDirectChange(source, +1);
}
void CAudioVizCollector::unlistenSource(CAudioVizSource* source) { addDirectChange(source, -1); }

void CAudioVizCollector::addSlotChange(std::int64_t s, const CString& name, std::int32_t delta) {
    // Invalid slot numbers are ignored. Otherwise the slot table is told at once, and the per-name
    // counts below are kept for writeSlotRecords.
    if (!CAudioVizSlotManager::isValidSlot(s)) return;
    if (mSlotTable) {
        if (delta > 0) mSlotTable->listenSlotName(std::int32_t(s), name);
        else mSlotTable->unlistenSlotName(std::int32_t(s), name);
    }
    CAudioSpinLockGuard guard(mPendingSlotLock);
    if (!mPendingSlotChanges) mPendingSlotChanges = newPlain<CSlotChanges>();
    CSlotCounts& counts = mPendingSlotChanges->findOrInsert(name)->value;
    for (CSlotCount& entry : counts) {
        // Requests for the same name and slot are merged. For example, two listenSlot(3, "x")
        // calls leave the single entry {3, 2}.
        if (entry.slot == std::uint32_t(s)) {
            entry.count += delta;
            return;
        }
    }
    counts.add(CSlotCount{std::uint32_t(s), delta});
}

void CAudioVizCollector::listenSlot(std::int64_t s, const CString& name) { addSlotChange(s, name, +1); }
void CAudioVizCollector::unlistenSlot(std::int64_t s, const CString& name) { addSlotChange(s, name, -1); }

// ---- Block start (audio thread) ----

CAudioVizListenChangeList* CAudioVizCollector::takePendingChangesLocked() {
    // The caller takes ownership of the list. It is filled under mEnv->handoffLock, so it must be
    // taken under that lock.
    CAudioVizListenChangeList* taken = mPendingChanges;
    mPendingChanges = nullptr;
    return taken;
}

bool CAudioVizCollector::takeSlotsDirtyLocked() {
    // Without a slot table the flag is left as it is and reported as clean.
    if (!mSlotTable) return false;
    const bool dirty = mSlotsDirty != 0;
    mSlotsDirty = 0;
    return dirty;
}

void CAudioVizCollector::setSourceEnabled(CAudioVizSource* source, bool on) {
    CAudioParam* parameter = getEnableParam(source);
    if (parameter) parameter->setValue(0, nullptr, nullptr, on ? 1.0 : 0.0);
}

void CAudioVizCollector::applyListenerDelta(CAudioVizSource* source, std::int32_t delta, std::int32_t group) {
    // group is -1 for direct listeners; a slot listener also counts toward the slot totals and its
    // group's total.
    if (!source || delta == 0) return;
    const std::int32_t before = source->listeners;
    source->listeners += delta;
    if (group >= 0 && group < kGroupCount) {
        source->slotListeners += delta;
        source->groupSlotListeners[group] += delta;
    }
    if (source->listeners < 0) source->listeners = 0;
    // Only transitions act. For example, 0 listeners with delta +1 switches the source on; 2
    // listeners with delta -2 switches it off; 0 listeners with delta -1 is clamped to 0 and does
    // nothing.
    const bool on = delta > 0 && before == 0;
    const bool off = before != 0 && source->listeners == 0;
    if (!on && !off) return;
    if (off) {
        // The queued records go, but the queue array keeps its room (taken
        // on the listener's thread, beyond the pools' block sizes) for the
        // next listener: this may be the audio thread, which frees nothing
        // to the system. An empty array is not written.
        CAudioSpinLockGuard guard(mQueueLock);
        if (mQueue)
            if (CQueuedRecords* queued = mQueue->findValue(source)) dropRecords(*queued, queued->records.count());
    }
    setSourceEnabled(source, on);
}

std::int32_t CAudioVizCollector::readSlotParam(CAudioParam* parameter, std::int32_t g, bool audioSide,
                                               bool minusOne) {
    // With minusOne, the parameter holds a 1-based slot number. For example, 3.0 becomes slot 2,
    // and 0 becomes -1, meaning no slot.
    const std::int32_t none = minusOne ? -1 : 0;
    if (!parameter) return none;
    double value = 0.0;
    bool found = false;
    if (audioSide) {
        // The audio thread never waits for a writer: a busy parameter is
        // evaluated again at the next block.
        if (!parameter->mutex.tryLock()) {
            // The current claim is returned, so nothing changes now. The dirty flag makes the next
            // block run updateSlotClaims again.
            if (mEnv) {
                CAudioSpinLockGuard guard(mEnv->handoffLock);
                mSlotsDirty = 1;
            }
            return mClaimedIndex[g];
        }
        found = readFirstValue(parameter->values, g, &value);
        parameter->mutex.unlock();
    } else {
        CMutexHold hold(parameter->mutex);
        found = readFirstValue(parameter->values, g, &value);
    }
    std::int64_t rounded = 0;
    if (!found || !roundValue(value, &rounded)) return none;
    if (!minusOne) return std::int32_t(rounded);
    return CAudioVizSlotManager::isValidSlot(rounded - 1) ? std::int32_t(rounded - 1) : -1;
}

void CAudioVizCollector::updateSlotClaims() {
    // Called only when slots are dirty or, during a retry, the table version has changed; it
    // brings each group's claim in line with the export-slot parameter.
    mClaimRetry = 0;
    const auto instance = std::int32_t(mInstanceNumber);
    for (int g = 0; g < kGroupCount; ++g) {
        const std::int32_t wanted = readSlotParam(mExportSlotParam, g, true, true);
        // Skips a group whose wanted slot is already held, or when no slot is wanted. A wanted
        // slot whose earlier claim failed falls through and is claimed again.
        if (wanted == mClaimedIndex[g] && (mClaimedIndex[g] == -1 || mClaimedSlot[g])) continue;
        if (mClaimedSlot[g]) {
            --mClaimedCount;
            const std::int32_t held = mClaimedIndex[g];
            // Counts that editors placed on the old slot are taken off its sources before release.
            // A source left with no listeners is switched off.
            if (CAudioVizNameCounts* listened = mSlotTable->getListenedNames(held))
                for (auto& node : *listened) applyListenerDelta(findOrMakeSource(node.key), -node.value, g);
            mSlotTable->releaseSlot(held, instance);
            mClaimedSlot[g] = nullptr;
        }
        // The index is stored even when the claim below fails. That leaves the group in the retry
        // state described in the constructor.
        mClaimedIndex[g] = wanted;
        if (wanted == -1) continue;
        CAudioVizSlot* slot = mSlotTable->claimSlot(wanted, instance);
        if (!slot) {
            mClaimRetry = 1;
            continue;
        }
        mClaimedSlot[g] = slot;
        ++mClaimedCount;
        // Editors that listened before this instance took the slot.
        if (CAudioVizNameCounts* listened = mSlotTable->getListenedNames(wanted))
            for (auto& node : *listened) applyListenerDelta(findOrMakeSource(node.key), node.value, g);
    }
}

void CAudioVizCollector::processListenChanges(CAudioVizListenChangeList* pending, bool slotsDirty) {
    if (mSlotTable) {
        // After a failed claim, the table version decides whether to try again: the claims are
        // re-evaluated only when another instance has changed the table.
        if (mClaimRetry) {
            CMutexHold hold(mSlotTable->tableMutex());
            const std::uint32_t version = mSlotTable->getVersion();
            if (version != mSeenVersionAudio) slotsDirty = true;
            mSeenVersionAudio = version;
        }
        if (slotsDirty) updateSlotClaims();
        const double now = mEnv ? mEnv->streamTime : 0.0;
        for (int g = 0; g < kGroupCount; ++g) {
            if (!mClaimedSlot[g]) continue;
            const std::int32_t s = mClaimedIndex[g];
            // Slot data that has aged past the current stream time is expired before the editors'
            // new requests are applied.
            mSlotTable->expireSlotData(s, now);
            CAudioVizNameCounts* changes = mSlotTable->takePendingChanges(s);
            if (!changes) continue;
            for (auto& node : *changes) {
                mSlotTable->addListenedCount(s, node.key, node.value);
                CAudioVizSource* source = findOrMakeSource(node.key);
                applyListenerDelta(source, node.value, g);
                // Data stored for a name on this slot is removed once no slot listener of that
                // source remains.
                if (source->slotListeners <= 0) mSlotTable->removeSourceData(s, node.key);
            }
            CAudioVizSlotManager::freeNameCounts(changes);
        }
    }
    // Direct requests are applied after the slot requests. The list stays owned by the caller.
    if (pending)
        for (const CAudioVizListenChange& change : pending->entries)
            applyListenerDelta(change.source, change.delta, -1);
}

// ---- Records (audio thread) ----

void CAudioVizCollector::submitData(CAudioVizSource* source, CAudioVizData* record) {
    // Takes ownership of record: each path below releases it, hands it to the slot table, or
    // queues it.
    if (!record) return;
    if (!source) {
        record->release();
        return;
    }
    // True when every listener comes through a slot, so no direct queue is needed. With no
    // listeners at all (0 >= 0), the record is released.
    const bool allSlot = source->slotListeners >= source->listeners;
    const std::uint32_t g = record->group;
    // Groups from 8 on take no part in export slots.
    if (g < std::uint32_t(kGroupCount) && source->groupSlotListeners[g] > 0) {
        if (mClaimedSlot[g] && mSlotTable) {
            // When direct listeners also exist, the slot gets a clone and the original is queued.
            // For example, with 3 listeners of which 1 is a slot listener, the record goes to
            // both.
            CAudioVizData* toSlot = allSlot ? record : record->clone();
            if (toSlot) {
                toSlot->slot = mClaimedIndex[g];
                toSlot->timeStamp = 0.0;
                mSlotTable->submitSlotData(mClaimedIndex[g], *source->name, toSlot,
                                           std::uint32_t(source->groupSlotListeners[g]), mEnv ? mEnv->streamTime : 0.0);
            }
            if (allSlot) return;
        } else if (allSlot) {
            record->release();
            return;
        }
    } else if (allSlot) {
        record->release();
        return;
    }
    // Queued records are marked as not belonging to any slot.
    record->slot = -1;
    CAudioSpinLockGuard guard(mQueueLock);
    if (!mQueue) mQueue = newPlain<CQueue>();
    CQueuedRecords& queued = mQueue->findOrInsert(source)->value;
    // A fresh queue array starts at one fixed size; it keeps its room
    // from then on.
    if (queued.records.capacity() < std::uint32_t(kQueueStartCapacity)) queued.records.reserve(kQueueStartCapacity);
    // The oldest goes (a reader may hold it while its answer is written:
    // the count changes under the lock).
    if (queued.records.count() >= kMaxQueuedRecords) dropRecords(queued, 1);
    queued.records.add(record);
}

void CAudioVizCollector::reserveQueue(CAudioVizSource* source) {
    if (!source) return;
    // The memory is taken here, on the listener's thread: a queue array of
    // kMaxQueuedRecords pointers is beyond the pools' block sizes, and the
    // audio thread must never allocate one from the system.
    CArray<CAudioVizData*> room;
    room.reserve(kMaxQueuedRecords);
    CQueue* fresh = newPlain<CQueue>();
    {
        CAudioSpinLockGuard guard(mQueueLock);
        if (!mQueue) {
            mQueue = fresh;
            fresh = nullptr;
        }
        CArray<CAudioVizData*>& records = mQueue->findOrInsert(source)->value.records;
        // Only a queue smaller than the cap is replaced, and its pointers are carried over in
        // order.
        if (records.capacity() < room.capacity()) {
            for (CAudioVizData* record : records) room.add(record);
            records.swap(room);
            room.clear();
        }
    }
    // A map made while another thread installed its own is not needed and is freed outside the
    // lock.
    if (fresh) deletePlain(fresh);
}

void CAudioVizCollector::releaseQueue(CQueue* queue) {
    if (!queue) return;
    // Every record still queued is released before the map itself is freed.
    for (auto& node : *queue)
        for (CAudioVizData*& record : node.value.records) CAudioVizData::releaseRecord(record);
    deletePlain(queue);
}

// Drops the oldest count records and keeps the array's capacity. first advances, so the absolute
// record numbers that readers store stay valid.
void CAudioVizCollector::dropRecords(CQueuedRecords& queued, std::int32_t count) {
    CArray<CAudioVizData*>& records = queued.records;
    if (count > records.count()) count = records.count();
    if (count <= 0) return;
    for (std::int32_t i = 0; i < count; ++i) CAudioVizData::releaseRecord(records[i]);
    const std::int32_t left = records.count() - count;
    std::memmove(static_cast<void*>(records.data()), records.data() + count, std::size_t(left) * sizeof(CAudioVizData*));
    records.setCountRaw(left);
    // For example, with first at 10 and 5 records, dropping 2 leaves 3 records numbered 12 to 14.
    queued.first += std::uint64_t(count);
}

// Empties the direct queues and the data of each claimed slot; listener counts and claims stay as
// they are.
void CAudioVizCollector::clearData() {
    {
        // The arrays keep their room for the next records.
        CAudioSpinLockGuard guard(mQueueLock);
        if (mQueue)
            for (auto& node : *mQueue) dropRecords(node.value, node.value.records.count());
    }
    if (mSlotTable)
        for (int g = 0; g < kGroupCount; ++g)
            if (mClaimedSlot[g]) mSlotTable->clearSlotData(mClaimedIndex[g]);
}

int CAudioVizCollector::getQueuedCount(CAudioVizSource* source) {
    CAudioSpinLockGuard guard(mQueueLock);
    if (!mQueue) return 0;
    const CQueuedRecords* queued = mQueue->findValue(source);
    return queued ? queued->records.count() : 0;
}

// ---- Requests (editor threads) ----

CError* CAudioVizCollector::writeRecord(COutputStream& stream, const CString& name, CAudioVizData* record,
                                        CVizNews& news) {
    // The payload is serialised first, so its size can be written before its bytes.
    CWriteSeqBuffer payload;
    TRV_CHECK(record->save(payload));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, record->type));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, payload.getSize()));
    // With readings tracking, the bytes are noted before they are sent; without it, every answer
    // counts as fresh.
    if (news.sent) {
        CByteBuffer bytes;
        payload.getData(bytes);
        news.sent->note(name, *record, bytes.data(), bytes.size());
        TRV_CHECK(stream.write(bytes.data(), bytes.size()));
    } else {
        news.fresh = true;
        TRV_CHECK(payload.writeTo(stream));
    }
    return nullptr;
}

CError* CAudioVizCollector::writeSourceData(COutputStream& stream, CAudioVizSource* source,
                                            const CTakenRecord* records, std::int32_t count, CVizNews& news) {
    // A source block is a record count, the source name, and then the records; an empty block
    // writes nothing.
    if (count <= 0) return nullptr;
    TRV_CHECK(CAudioStreamIO::writeU32(stream, std::uint32_t(count)));
    TRV_CHECK(stream.writeString(*source->name));
    for (std::int32_t i = 0; i < count; ++i) TRV_CHECK(writeRecord(stream, *source->name, records[i].record, news));
    return nullptr;
}

// Expects mTaken and mReadEnds to be empty after releaseTaken; it clears them anyway before
// filling them again.
void CAudioVizCollector::takeRecords(const CReadPositions& positions) {
    mTaken.clear();
    mReadEnds.clear();
    for (;;) {
        std::int32_t records = 0, sources = 0;
        {
            CAudioSpinLockGuard guard(mQueueLock);
            if (mQueue) {
                for (const auto& node : *mQueue) {
                    ++sources;
                    records += node.value.records.count();
                }
            }
            // Only pointers are copied under the lock, into room taken
            // before it.
            if (std::uint32_t(records) <= mTaken.capacity() && std::uint32_t(sources) <= mReadEnds.capacity()) {
                if (!mQueue) return;
                for (const auto& node : *mQueue) {
                    const CQueuedRecords& queued = node.value;
                    const std::uint64_t end = queued.first + std::uint64_t(queued.records.count());
                    // A reader new to the source starts at its oldest record;
                    // one that is behind what the queue still holds, there.
                    const std::uint64_t* at = positions.findValue(node.key);
                    // For example, with first 12 and end 15: a reader at 5 starts at 12, a reader
                    // at 14 starts at 14, and a reader at 20 gets nothing.
                    const std::uint64_t from = at && *at > queued.first ? std::min(*at, end) : queued.first;
                    for (std::uint64_t n = from; n < end; ++n) {
                        CAudioVizData* record = queued.records[std::int32_t(n - queued.first)];
                        // The extra reference keeps each record alive after the lock is released,
                        // until releaseTaken.
                        record->addRef();
                        mTaken.add(CTakenRecord{node.key, record});
                    }
                    // The second end starts as the upper bound for readByAll; releaseTaken lowers
                    // it.
                    mReadEnds.add(CReadEnd{node.key, end, end});
                }
                return;
            }
        }
        // The margins allow for records and sources added before the next attempt.
        mTaken.reserve(records + 16);
        mReadEnds.reserve(sources + 4);
    }
}

// Runs under mMutex. The current reader's position was already moved to end, so only the other
// readers can hold the drop back.
void CAudioVizCollector::releaseTaken() {
    // Up to where every reader has been given a source's records: readers
    // that have not asked since the source was queued do not hold it back.
    for (CReadEnd& end : mReadEnds)
        for (const auto& reader : mReaders)
            if (const std::uint64_t* at = reader.value.findValue(end.source)) end.readByAll = std::min(end.readByAll, *at);
    CAudioSpinLockGuard guard(mQueueLock);
    for (CTakenRecord& taken : mTaken) CAudioVizData::releaseRecord(taken.record);
    mTaken.clear();
    if (!mQueue) return;
    for (const CReadEnd& end : mReadEnds) {
        CQueuedRecords* queued = mQueue->findValue(end.source);
        if (queued && end.readByAll > queued->first)
            dropRecords(*queued, std::int32_t(std::min<std::uint64_t>(end.readByAll - queued->first,
                                                                      std::uint64_t(queued->records.count()))));
    }
}

void CAudioVizCollector::forgetReader(std::int32_t reader) {
    // A forgotten reader no longer holds back the dropping of records in releaseTaken.
    CMutexHold hold(mMutex);
    mReaders.erase(reader);
}

CError* CAudioVizCollector::writeSlotData(COutputStream& stream, const CString& name, CAudioVizData* record,
                                          CVizNews& news) {
    // Uses the same layout as a source block that holds exactly one record.
    TRV_CHECK(CAudioStreamIO::writeU32(stream, 1));
    TRV_CHECK(stream.writeString(name));
    TRV_CHECK(writeRecord(stream, name, record, news));
    return nullptr;
}

// The answer is the block end time as one double, then the source blocks, the slot blocks, and a
// zero count at the end.
CError* CAudioVizCollector::writeVizData(COutputStream& stream, double rate, std::int32_t reader, double* timeOut,
                                         CVizSentReadings* sent, bool* freshOut) {
    CVizNews news{sent, false};
    double time = 0.0;
    if (mEnv) {
        CAudioSpinLockGuard guard(mEnv->handoffLock);
        // The audio thread takes the lock for the rate only when it is new.
        if (std::bit_cast<std::uint64_t>(rate) != std::bit_cast<std::uint64_t>(mEnv->requestedVizFrameRate))
            mEnv->handoffPending.store(true, std::memory_order_relaxed);
        mEnv->requestedVizFrameRate = rate;
        time = mEnv->readBlockEndTime();
    }
    if (timeOut) *timeOut = time;
    if (sent) sent->beginAnswer();
    bool changed = false;
    CError* error = nullptr;
    {
        // One answer at a time: the readers' positions and the taken
        // records are the collector's.
        CMutexHold hold(mMutex);
        CReadPositions& positions = mReaders.findOrInsert(reader)->value;
        takeRecords(positions);
        // Each source's reader position moves to the queue end taken now, so the next answer
        // starts after these records.
        for (const CReadEnd& end : mReadEnds) positions.findOrInsert(end.source)->value = end.end;
        error = CAudioStreamIO::writeF64Array(stream, &time, 1);
        for (std::int32_t i = 0; !error && i < mTaken.count();) {
            std::int32_t next = i + 1;
            while (next < mTaken.count() && mTaken[next].source == mTaken[i].source) ++next;
            error = writeSourceData(stream, mTaken[i].source, &mTaken[i], next - i, news);
            i = next;
        }
        releaseTaken();
        if (error) return TRV_FRAME_CTX(error, getFullName());
        if (mSlotTable) changed = writeSlotRecords(stream, reader, news);
    }

    error = CAudioStreamIO::writeU32(stream, 0);
    if (!error && changed) {
        // Editors are told about changed export names only after mMutex has been released.
        CUpdateInfo info{this, kExportNamesUpdateId};
        notify(&info);
    }
    if (sent) news.fresh = sent->finishAnswer();
    if (freshOut) *freshOut = news.fresh;
    return error ? TRV_FRAME_CTX(error, getFullName()) : nullptr;
}

bool CAudioVizCollector::writeSlotRecords(COutputStream& stream, std::int32_t reader, CVizNews& news) {
    bool changed = false;
    {
        CMutexHold table(mSlotTable->tableMutex());
        const std::uint32_t version = mSlotTable->getVersion();
        // The first call after init normally reports a change because of the starting value set
        // there.
        changed = version != mSeenVersionRequests;
        mSeenVersionRequests = version;
    }
    CSlotChanges* pending = nullptr;
    {
        CAudioSpinLockGuard guard(mPendingSlotLock);
        pending = mPendingSlotChanges;
        mPendingSlotChanges = nullptr;
    }
    if (pending) {
        for (auto& node : *pending) {
            auto* listened = mListenedSlots.findOrInsert(node.key);
            CSlotCounts& counts = listened->value;
            for (const CSlotCount& change : node.value) {
                int i = 0;
                while (i < counts.count() && counts[i].slot != change.slot) ++i;
                if (i < counts.count()) {
                    counts[i].count += change.count;
                    if (counts[i].count == 0) counts.remove(i);
                } else if (change.count > 0) {
                    counts.add(change);
                }
            }
            if (counts.isEmpty()) mListenedSlots.eraseNode(listened);
        }
        deletePlain(pending);
    }
    // Each reader of this instance reads the slots under its own name, so
    // that every editor is given every record.
    const std::uint32_t slotReader = (mInstanceNumber << 16) | (std::uint32_t(reader) & 0xFFFFu);
    bool slotError = false;
    CArray<CAudioVizData*> records;
    for (auto& node : mListenedSlots) {
        for (const CSlotCount& entry : node.value) {
            const auto s = std::int32_t(entry.slot);
            mSlotTable->readSlotData(s, node.key, slotReader, records);
            for (CAudioVizData* record : records) {
                if (slotError) break;
                if (CError* error = writeSlotData(stream, node.key, record, news)) {
                    // The answer ends with the terminator as usual.
                    CError::destroy(error);
                    slotError = true;
                }
            }
            mSlotTable->releaseReadRecords(s, records);
        }
    }
    return changed;
}

CError* CAudioVizCollector::writeExportSlotNames(COutputStream& stream) {
    if (!mSlotTable) {
        // Without a slot table, an empty name list is written as a zero count.
        if (CError* error = CAudioStreamIO::writeU32(stream, 0)) return TRV_FRAME_CTX(error, getFullName());
        return nullptr;
    }
    if (CError* error = mSlotTable->writeNames(stream)) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

// ---- Export names ----

void CAudioVizCollector::updateExportNames() {
    // Called on parameter threads; it uses readSlotParam's blocking path, not the audio thread's
    // try-lock.
    if (!mSlotTable) return;
    CString instanceName = mInstanceNameParam ? mInstanceNameParam->getStringValue(0, 0) : CString();
    if (instanceName.isEmpty() && mTrackNameParam) {
        instanceName = mTrackNameParam->getStringValue(0, 0);
        // Backticks separate the fields of a published name, so they are replaced in the track
        // name.
        instanceName.replaceAll("`", "'");
    }
    CMap<std::int32_t, CString> names;
    for (int g = 0; g < kGroupCount; ++g) {
        const std::int32_t s = readSlotParam(mExportSlotParam, g, false, true);
        if (s == -1) continue;
        const std::int32_t option1 = readSlotParam(mOption1Param, g, false, false);
        const std::int32_t option2 = readSlotParam(mOption2Param, g, false, false);
        // For example, slot 0, instance "Bass", group name "Main" and options 0 and 2 give "1:
        // Bass (Main)`opt1=0`opt2=2".
        CString name = CString::fromInt(s + 1);
        name += ": ";
        name += instanceName;
        name += " (";
        if (mGroupNamesParam) name += mGroupNamesParam->getStringValue(0, g);
        name += ")`opt1=";
        name += CString::fromInt(option1);
        name += "`opt2=";
        name += CString::fromInt(option2);
        names.findOrInsert(s)->value = name;
    }
    mSlotTable->setNames(names, std::int32_t(mInstanceNumber));
}

void CAudioVizCollector::CExportSlotParamListener::onParamUpdate(const CAudioParamUpdateInfo&) {
    if (CAudioEnv* env = collector->mEnv) {
        // The flag is set under the same lock the audio side uses to take it, so the change
        // reaches the next block's claim update.
        CAudioSpinLockGuard guard(env->handoffLock);
        collector->mSlotsDirty = 1;
    } else {
        collector->mSlotsDirty = 1;
    }
    collector->updateExportNames();
}

void CAudioVizCollector::CNameParamListener::onParamUpdate(const CAudioParamUpdateInfo&) {
    // A name change only republishes names; the slot claims are left as they are.
    collector->updateExportNames();
}
