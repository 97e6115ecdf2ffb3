/*
 * Implements the process-wide table of export slots through which plug-in instances share
 * visualisation records. An owning instance claims a slot and appends records to per-source-name
 * lists. Other collectors read the entries they have not yet seen, and an entry leaves once it has
 * had its required number of readers or has expired. Listen requests from any instance collect in
 * a pending map under the slot's pending mutex until the owner takes them. Entries are unlinked
 * and their records released under the slot's data mutex, and the entries themselves are deleted
 * after that lock is dropped.
 */
#include "Audio/CAudioVizSlotManager.h"

#include <new>

#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizData.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/COutputStream.h"
#include "Core/CScopedLock.h"

CAudioVizSlotManager* CAudioVizSlotManager::sTable = nullptr;

namespace {

// Made lazily by processMutex or initProcessState, in pool memory, and torn down by
// releaseProcessState.
CRecursiveMutex* gProcessMutex = nullptr;  // a pool block from start-up to unload

using CMutexHold = CScopedLock<CRecursiveMutex>;

// Adds delta to name's count in map (made when null); an entry that reaches
// 0 goes.
void addNameCount(CAudioVizNameCounts*& map, const CString& name, std::int32_t delta) {
    // The map lives in pool memory, so it must be freed with deleteNameCounts and never with plain
    // delete.
    if (!map) map = new (memAlloc(sizeof(CAudioVizNameCounts))) CAudioVizNameCounts();
    auto* node = map->find(name);
    if (!node) {
        // A missing name with delta 0 is not inserted, so the map never holds a zero count.
        if (delta != 0) map->findOrInsert(name)->value = delta;
        return;
    }
    node->value += delta;
    // Example: listen then unlisten "A" gives 1 and then 0, and the entry is erased, so nothing is
    // left for the owner to apply.
    if (node->value == 0) map->eraseNode(node);
}

void deleteNameCounts(CAudioVizNameCounts*& map) {
    if (!map) return;
    map->~CAudioVizNameCounts();
    memFree(map);
    map = nullptr;
}

using CDataMap = CMap<CString, CAudioVizSlotList>;

void deleteDataMap(CDataMap* map) {
    if (!map) return;
    map->~CDataMap();
    memFree(map);
}

// Unlinks every entry of a data map into one chain; the map is deleted.
CAudioVizSlotEntry* takeAllEntries(CDataMap* map) {
    if (!map) return nullptr;
    CAudioVizSlotEntry* first = nullptr;
    CAudioVizSlotEntry* last = nullptr;
    // Each list's chain is spliced onto the previous list's tail, which yields one chain of every
    // entry in the map.
    for (auto& node : *map) {
        CAudioVizSlotList& list = node.value;
        if (!list.first) continue;
        if (last) {
            last->next = list.first;
            list.first->previous = last;
        } else {
            first = list.first;
        }
        last = list.last;
        // The list is emptied so the destroyed map keeps no pointers to the entries that now
        // belong to the chain.
        list.first = list.last = nullptr;
    }
    deleteDataMap(map);
    return first;
}

// Frees a chain of entries: their record references are released under the
// slot's data mutex, the entries after it.
void freeEntries(CAudioVizSlot& slot, CAudioVizSlotEntry* first) {
    if (!first) return;
    {
        // Reference counts may change only under this slot's data mutex. Entry memory is freed
        // after the lock is released.
        CMutexHold hold(slot.dataMutex);
        for (CAudioVizSlotEntry* entry = first; entry; entry = entry->next) CAudioVizData::releaseRecord(entry->record);
    }
    while (first) {
        CAudioVizSlotEntry* next = first->next;
        delete first;
        first = next;
    }
}

}  // namespace

// ---- Process-wide state ----

CRecursiveMutex& CAudioVizSlotManager::processMutex() {
    // The first call makes the mutex through initProcessState, which also sets the table pointer
    // to null.
    if (!gProcessMutex) initProcessState();
    return *gProcessMutex;
}

void CAudioVizSlotManager::initProcessState() {
    sTable = nullptr;
    // Global placement new builds the mutex in the pool block.
    if (!gProcessMutex) gProcessMutex = ::new (memAlloc(sizeof(CRecursiveMutex))) CRecursiveMutex();
}

void CAudioVizSlotManager::releaseProcessState() {
    delete sTable;
    sTable = nullptr;
    if (gProcessMutex) {
        gProcessMutex->~CRecursiveMutex();
        memFree(gProcessMutex);
        gProcessMutex = nullptr;
    }
}

CAudioVizSlotManager* CAudioVizSlotManager::joinTable(std::uint32_t* instanceNumber) {
    CMutexHold hold(processMutex());
    if (!sTable) sTable = new CAudioVizSlotManager();
    *instanceNumber = ++sTable->mInstanceCounter;
    return sTable;
}

// ---- Slot records ----

void destroyVizSlotRecord(CAudioVizSlot* slot) {
    if (!slot) return;
    CDataMap* taken = nullptr;
    {
        // The map is detached and the owner reset under the lock; the entries are freed only after
        // it is released.
        CMutexHold hold(slot->dataMutex);
        taken = slot->dataMap;
        slot->dataMap = nullptr;
        slot->owner = -1;
    }
    freeEntries(*slot, takeAllEntries(taken));
    {
        CMutexHold hold(slot->pendingMutex);
        // listenedNames is deleted without a lock because only the owner's audio thread uses it.
        deleteNameCounts(slot->pendingChanges);
    }
    deleteNameCounts(slot->listenedNames);
    slot->names.clear();
}

CAudioVizSlotManager::~CAudioVizSlotManager() {
    // Slots are destroyed from the last to the first.
    for (int s = kSlotCount - 1; s >= 0; --s) destroyVizSlotRecord(&mSlots[s]);
}

// ---- Owner operations ----

CAudioVizSlot* CAudioVizSlotManager::claimSlot(std::int32_t s, std::int32_t instance) {
    if (!isValidSlot(s)) return nullptr;
    CAudioVizSlot& slot = mSlots[s];
    // The test and the set happen under one lock, so when two instances race for a free slot, only
    // one of them sees -1.
    CMutexHold hold(slot.dataMutex);
    if (slot.owner != -1) return nullptr;
    slot.owner = instance;
    return &slot;
}

void CAudioVizSlotManager::releaseSlot(std::int32_t s, std::int32_t instance) {
    if (!isValidSlot(s)) return;
    CAudioVizSlot& slot = mSlots[s];
    CDataMap* taken = nullptr;
    {
        CMutexHold hold(slot.dataMutex);
        // A call from an instance that does not own the slot changes nothing: not the data, and
        // not the names.
        if (slot.owner != instance) return;
        slot.owner = -1;
        taken = slot.dataMap;
        slot.dataMap = nullptr;
    }
    freeEntries(slot, takeAllEntries(taken));
    // The table mutex is taken only after the data mutex is released, following the locking order.
    CMutexHold hold(mTableMutex);
    for (int i = 0; i < slot.names.count(); ++i) {
        if (slot.names.at(i)->instance != instance) continue;
        slot.names.remove(i);
        // The version changes only when the displayed entry 0 goes. Example: with [A of 3, B of
        // 5], releasing 5 (i=1) leaves it unchanged, while releasing 3 (i=0) bumps it and makes B
        // the displayed name.
        if (i == 0 || slot.names.isEmpty()) ++mVersion;
        break;
    }
}

void CAudioVizSlotManager::submitSlotData(std::int32_t s, const CString& name, CAudioVizData* record,
                                          std::uint32_t requiredReaders, double time) {
    // A null record is ignored, and there is nothing to release.
    if (!record) return;
    if (!isValidSlot(s)) {
        record->release();
        return;
    }
    CAudioVizSlot& slot = mSlots[s];
    // The entry is built before the lock is taken, so only the linking runs under it.
    auto* entry = new CAudioVizSlotEntry();
    entry->time = time;
    entry->record = record;
    entry->requiredReaders = requiredReaders;
    CMutexHold hold(slot.dataMutex);
    if (!slot.dataMap) slot.dataMap = new (memAlloc(sizeof(CDataMap))) CDataMap();
    CAudioVizSlotList& list = slot.dataMap->findOrInsert(name)->value;
    // New entries go to the tail, so each list stays in submit order.
    entry->previous = list.last;
    if (list.last) list.last->next = entry;
    else list.first = entry;
    list.last = entry;
}

void CAudioVizSlotManager::expireSlotData(std::int32_t s, double time) {
    if (!isValidSlot(s)) return;
    CAudioVizSlot& slot = mSlots[s];
    // Example: time 10.0 gives limit 9.25. An entry at 9.2 goes, and one at exactly 9.25 stays
    // because the comparison is strict.
    const double limit = time - kExpiryTime;
    CAudioVizSlotEntry* taken = nullptr;
    CAudioVizSlotEntry* takenLast = nullptr;
    {
        CMutexHold hold(slot.dataMutex);
        if (!slot.dataMap) return;
        for (auto& node : *slot.dataMap) {
            CAudioVizSlotList& list = node.value;
            // Only head entries are tested, and the walk stops at the first one that is not
            // expired; this relies on the tail-append order.
            while (list.first && list.first->time < limit) {
                CAudioVizSlotEntry* entry = list.first;
                list.first = entry->next;
                if (list.first) list.first->previous = nullptr;
                else list.last = nullptr;
                entry->next = nullptr;
                // Expired entries from every name are chained together so they can be freed in one
                // pass.
                entry->previous = takenLast;
                if (takenLast) takenLast->next = entry;
                else taken = entry;
                takenLast = entry;
            }
        }
    }
    freeEntries(slot, taken);
}

void CAudioVizSlotManager::clearSlotData(std::int32_t s) {
    if (!isValidSlot(s)) return;
    CAudioVizSlot& slot = mSlots[s];
    CDataMap* taken = nullptr;
    {
        CMutexHold hold(slot.dataMutex);
        taken = slot.dataMap;
        slot.dataMap = nullptr;
    }
    freeEntries(slot, takeAllEntries(taken));
}

void CAudioVizSlotManager::removeSourceData(std::int32_t s, const CString& name) {
    if (!isValidSlot(s)) return;
    CAudioVizSlot& slot = mSlots[s];
    CAudioVizSlotEntry* taken = nullptr;
    {
        CMutexHold hold(slot.dataMutex);
        if (!slot.dataMap) return;
        auto* node = slot.dataMap->find(name);
        if (!node) return;
        // The chain is saved before the node is erased, so its entries outlive the map node and
        // are freed outside the lock.
        taken = node->value.first;
        slot.dataMap->eraseNode(node);
    }
    freeEntries(slot, taken);
}

CAudioVizNameCounts* CAudioVizSlotManager::takePendingChanges(std::int32_t s) {
    if (!isValidSlot(s)) return nullptr;
    CAudioVizSlot& slot = mSlots[s];
    CMutexHold hold(slot.pendingMutex);
    // Ownership passes to the caller; new requests start a fresh map.
    CAudioVizNameCounts* taken = slot.pendingChanges;
    slot.pendingChanges = nullptr;
    return taken;
}

CAudioVizNameCounts* CAudioVizSlotManager::getListenedNames(std::int32_t s) {
    if (!isValidSlot(s)) return nullptr;
    CAudioVizSlot& slot = mSlots[s];
    // Made without a lock because only the owner's audio thread calls this.
    if (!slot.listenedNames) slot.listenedNames = new (memAlloc(sizeof(CAudioVizNameCounts))) CAudioVizNameCounts();
    return slot.listenedNames;
}

void CAudioVizSlotManager::addListenedCount(std::int32_t s, const CString& name, std::int32_t delta) {
    if (!isValidSlot(s)) return;
    addNameCount(mSlots[s].listenedNames, name, delta);
}

std::int32_t CAudioVizSlotManager::getOwner(std::int32_t s) {
    if (!isValidSlot(s)) return -1;
    // The owner is read under the same mutex that claimSlot and releaseSlot use to change it.
    CMutexHold hold(mSlots[s].dataMutex);
    return mSlots[s].owner;
}

void CAudioVizSlotManager::freeNameCounts(CAudioVizNameCounts*& map) { deleteNameCounts(map); }

// ---- Any instance ----

void CAudioVizSlotManager::listenSlotName(std::int32_t s, const CString& name) {
    if (!isValidSlot(s)) return;
    CMutexHold hold(mSlots[s].pendingMutex);
    // Counts are deltas. An unlisten with no pending entry is kept as -1, while listen followed by
    // unlisten cancels out.
    addNameCount(mSlots[s].pendingChanges, name, +1);
}

void CAudioVizSlotManager::unlistenSlotName(std::int32_t s, const CString& name) {
    if (!isValidSlot(s)) return;
    CMutexHold hold(mSlots[s].pendingMutex);
    addNameCount(mSlots[s].pendingChanges, name, -1);
}

void CAudioVizSlotManager::readSlotData(std::int32_t s, const CString& name, std::uint32_t reader,
                                        CArray<CAudioVizData*>& out) {
    if (!isValidSlot(s)) return;
    CAudioVizSlot& slot = mSlots[s];
    CAudioVizSlotEntry* done = nullptr;
    {
        CMutexHold hold(slot.dataMutex);
        if (!slot.dataMap) return;
        auto* node = slot.dataMap->find(name);
        if (!node) return;
        CAudioVizSlotList& list = node->value;
        // The walk goes from newest to oldest and stops at the first entry this reader has already
        // noted; older entries are not visited.
        CAudioVizSlotEntry* entry = list.last;
        while (entry && entry->readers.indexOf(reader) < 0) {
            CAudioVizSlotEntry* older = entry->previous;
            // This reference belongs to the caller's array and keeps the record alive even if the
            // entry is dropped below.
            entry->record->addRef();
            out.add(entry->record);
            // The +1 counts the current reader. With requiredReaders 2, the first reader is noted
            // and the second removes the entry; with 0 or 1, the first reader removes it.
            if (std::uint32_t(entry->readers.count()) + 1 >= entry->requiredReaders) {
                // Every expected reader has it now: the entry goes.
                if (entry->previous) entry->previous->next = entry->next;
                else list.first = entry->next;
                if (entry->next) entry->next->previous = entry->previous;
                else list.last = entry->previous;
                // Only the entry's own reference is released; the one just added to out remains.
                CAudioVizData::releaseRecord(entry->record);
                // The entry's next field is reused to chain removed entries, which are deleted
                // after the lock is released.
                entry->next = done;
                done = entry;
            } else {
                entry->readers.add(reader);
            }
            // older was read before next was overwritten, and unlinking does not change previous.
            entry = older;
        }
    }
    while (done) {
        CAudioVizSlotEntry* next = done->next;
        delete done;
        done = next;
    }
}

void CAudioVizSlotManager::releaseReadRecords(std::int32_t s, CArray<CAudioVizData*>& records) {
    if (records.isEmpty()) return;
    // Releases happen under the slot's data mutex, as the reference-count rule requires; an
    // invalid index has no slot mutex to take.
    if (isValidSlot(s)) {
        CMutexHold hold(mSlots[s].dataMutex);
        for (CAudioVizData*& record : records) CAudioVizData::releaseRecord(record);
    } else {
        for (CAudioVizData*& record : records) CAudioVizData::releaseRecord(record);
    }
    records.clear();
}

void CAudioVizSlotManager::setNames(const CMap<std::int32_t, CString>& names, std::int32_t instance) {
    CMutexHold hold(mTableMutex);
    bool changed = false;
    for (int s = 0; s < kSlotCount; ++s) {
        CAudioVizSlot& slot = mSlots[s];
        // The first pass drops this instance's entry from every slot that names no longer
        // mentions.
        if (names.contains(s)) continue;
        for (int i = 0; i < slot.names.count(); ++i) {
            if (slot.names.at(i)->instance != instance) continue;
            slot.names.remove(i);
            if (i == 0 || slot.names.isEmpty()) changed = true;
            break;
        }
    }
    for (const auto& node : names) {
        if (!isValidSlot(node.key)) continue;
        CAudioVizSlot& slot = mSlots[node.key];
        bool found = false;
        for (int i = 0; i < slot.names.count(); ++i) {
            CAudioVizSlotName* entry = slot.names.at(i);
            if (entry->instance != instance) continue;
            found = true;
            if (entry->name != node.value) {
                entry->name = node.value;
                // Renaming only changes the displayed name when this instance's entry is first.
                if (i == 0) changed = true;
            }
            break;
        }
        if (!found) {
            // Adding to an empty list gives the slot a displayed name; otherwise the new entry
            // waits behind the existing ones.
            if (slot.names.isEmpty()) changed = true;
            CAudioVizSlotName* entry = slot.names.addNew();
            entry->instance = instance;
            entry->name = node.value;
        }
    }
    // At most one version bump happens per call, however many names changed.
    if (changed) ++mVersion;
}

CError* CAudioVizSlotManager::writeNames(COutputStream& stream) {
    CMutexHold hold(mTableMutex);
    std::uint32_t count = 0;
    // The count and the pairs are produced under one hold of the table mutex, so the written count
    // matches the number of pairs.
    for (const CAudioVizSlot& slot : mSlots)
        if (!slot.names.isEmpty()) ++count;
    TRV_CHECK(CAudioStreamIO::writeU32(stream, count));
    for (int s = 0; s < kSlotCount; ++s) {
        if (mSlots[s].names.isEmpty()) continue;
        TRV_CHECK(CAudioStreamIO::writeU32(stream, std::uint32_t(s)));
        // Only entry 0, the displayed name, is written for each slot.
        TRV_CHECK(stream.writeString(mSlots[s].names.at(0)->name));
    }
    return nullptr;
}

std::uint32_t CAudioVizSlotManager::getVersion() {
    CMutexHold hold(mTableMutex);
    // The read takes the same mutex that guards changes to the version.
    return mVersion;
}
