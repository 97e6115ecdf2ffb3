#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CString.h"

class CAudioVizData;
class CError;
class COutputStream;

// One name that an instance gives an export slot.
struct CAudioVizSlotName : public CTrvMemAllocator {
    std::int32_t instance = 0;
    CString name;
};

// One record waiting in an export slot for its readers. The entry holds one
// reference to the record.
struct CAudioVizSlotEntry : public CTrvMemAllocator {
    double time = 0.0;
    CAudioVizData* record = nullptr;
    // Instance numbers of the collectors that have read the entry.
    CArray<std::uint32_t> readers;
    std::uint32_t requiredReaders = 0;
    CAudioVizSlotEntry* next = nullptr;
    CAudioVizSlotEntry* previous = nullptr;
};

// A source's entries in a slot, oldest first.
struct CAudioVizSlotList {
    CAudioVizSlotEntry* first = nullptr;
    CAudioVizSlotEntry* last = nullptr;
};

// Source name -> count or delta.
using CAudioVizNameCounts = CMap<CString, std::int32_t>;

// One export slot of the process-wide table.
struct CAudioVizSlot {
    // Guards owner and dataMap.
    CRecursiveMutex dataMutex;
    // Guards pendingChanges.
    CRecursiveMutex pendingMutex;
    // Listen (+1) and unlisten (-1) requests of any instance's editors, not
    // yet taken by the owner; null when none were made.
    CAudioVizNameCounts* pendingChanges = nullptr;
    // The slot's current listeners per source name; used only by the owning
    // instance's audio thread (and by claims and releases, which run there).
    CAudioVizNameCounts* listenedNames = nullptr;
    // Instance number of the owner, -1 when free.
    std::int32_t owner = -1;
    // One entry per instance that names the slot, in the order they were
    // added; entry 0 is the displayed name. Guarded by the table mutex.
    COwnedArray<CAudioVizSlotName> names;
    // The owner's records per source name; null when none were added.
    CMap<CString, CAudioVizSlotList>* dataMap = nullptr;
};

// Frees a slot's maps, entries (releasing their record references), names
// and mutexes. Used by the table's teardown, last slot first.
void destroyVizSlotRecord(CAudioVizSlot* slot);

// The process-wide table of 48 visualisation export slots, through which the
// plug-in instances of one host process see each other's visualisation data.
// The first collector that takes part in export slots makes it (joinTable);
// it lives until the library is unloaded. Every joining collector takes an
// instance number (1, 2, ...; never reused).
//
// Slot indices are 0..47; every operation treats any other index as "no
// slot" and does nothing (claimSlot returns null).
//
// Locks: the process mutex guards making the table and the instance
// counter; the table mutex guards the version and the name lists; each
// slot's data mutex guards its owner and data, its pending mutex its pending
// listen changes. No thread holds two slots' mutexes at once, or a slot
// mutex while it takes the table mutex. Records are freed after the slot
// mutex is released where possible.
class CAudioVizSlotManager : public CTrvMemAllocator {
public:
    static constexpr int kSlotCount = 48;
    // Entries older than this (owner's stream time, seconds) expire.
    static constexpr double kExpiryTime = 0.75;

    CAudioVizSlotManager() = default;
    // Destroys the slots from the last to the first.
    ~CAudioVizSlotManager() override;
    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;

    static bool isValidSlot(std::int64_t s) { return s >= 0 && s < kSlotCount; }

    // ---- Process-wide state ----
    // Guards the table pointer (and the making of the table).
    static CRecursiveMutex& processMutex();
    // The table, or null while no collector has made it.
    static CAudioVizSlotManager* getTable() { return sTable; }
    static void setTable(CAudioVizSlotManager* table) { sTable = table; }
    // Start-up: the mutex, and no table.
    static void initProcessState();
    // Unload: destroys the table when there is one, then the mutex.
    static void releaseProcessState();
    // Under the process mutex: makes the table on first use and hands out
    // the next instance number.
    static CAudioVizSlotManager* joinTable(std::uint32_t* instanceNumber);

    // ---- Owner operations ----
    // The slot when it was free (the instance becomes its owner), else null.
    CAudioVizSlot* claimSlot(std::int32_t s, std::int32_t instance);
    // If the instance owns the slot: frees it, drops its data and the
    // instance's name entry. Otherwise nothing at all.
    void releaseSlot(std::int32_t s, std::int32_t instance);
    // Appends an entry {time, record, required readers} to the name's list;
    // the record's reference passes to the slot (released at once for an
    // invalid slot).
    void submitSlotData(std::int32_t s, const CString& name, CAudioVizData* record, std::uint32_t requiredReaders,
                        double time);
    // Removes entries whose time is below time - 0.75.
    void expireSlotData(std::int32_t s, double time);
    // Removes all entries.
    void clearSlotData(std::int32_t s);
    // Removes the list of one source name.
    void removeSourceData(std::int32_t s, const CString& name);
    // Takes the pending listen changes out (null when there are none); the
    // caller frees the map with freeNameCounts.
    CAudioVizNameCounts* takePendingChanges(std::int32_t s);
    // Frees a map of the slot table (null is skipped); map becomes null.
    static void freeNameCounts(CAudioVizNameCounts*& map);
    // The slot's listened-names map, made on first use (null for an invalid
    // slot). Owner's audio thread only.
    CAudioVizNameCounts* getListenedNames(std::int32_t s);
    // Adds delta to the listened count of name (created when absent,
    // removed when it reaches 0). Owner's audio thread only.
    void addListenedCount(std::int32_t s, const CString& name, std::int32_t delta);
    // The owner's instance number, -1 when free or invalid.
    std::int32_t getOwner(std::int32_t s);

    // ---- Any instance ----
    // +1 / -1 in the pending listen changes (an entry reaching 0 goes).
    void listenSlotName(std::int32_t s, const CString& name);
    void unlistenSlotName(std::int32_t s, const CString& name);
    // Collects, newest first, the entries of name that the reader has not
    // read yet (the walk from the newest entry stops at the first one the
    // reader has read), each with one more reference on its record. An
    // entry that has now had its required number of readers goes; the
    // others note the reader. The caller writes the records and then drops
    // those references with releaseReadRecords.
    void readSlotData(std::int32_t s, const CString& name, std::uint32_t reader, CArray<CAudioVizData*>& out);
    // Drops the references readSlotData took (under the slot's data mutex);
    // out is emptied.
    void releaseReadRecords(std::int32_t s, CArray<CAudioVizData*>& records);
    // Makes the instance's name entries equal to names (slot -> name);
    // indices outside 0..47 are ignored.
    void setNames(const CMap<std::int32_t, CString>& names, std::int32_t instance);
    // u32 count of named slots, then {u32 slot, string name of entry 0} in
    // slot order.
    CError* writeNames(COutputStream& stream);
    // The version (changes when a displayed name changes, appears or goes).
    std::uint32_t getVersion();
    CRecursiveMutex& tableMutex() { return mTableMutex; }

    // The instance counter (last number handed out).
    std::uint32_t getInstanceCounter() const { return mInstanceCounter; }
    // Direct access for inspection (tests); the locks above apply.
    CAudioVizSlot* getSlot(std::int32_t s) { return isValidSlot(s) ? &mSlots[s] : nullptr; }

private:
    CRecursiveMutex mTableMutex;
    std::uint32_t mVersion = 0;
    CAudioVizSlot mSlots[kSlotCount];
    std::uint32_t mInstanceCounter = 0;

    static CAudioVizSlotManager* sTable;
};
