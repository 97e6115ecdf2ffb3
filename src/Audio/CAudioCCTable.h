#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/CAudioParamSharedStore.h"
#include "Core/CObject.h"
#include "Core/CRecursiveMutex.h"

class CAudioParam;

// The MIDI controller table of an instance ("audio:cctable", object
// "plugin.cctable"): one slot per controller number 0 to 127, each naming
// the live parameter the controller is assigned to (null: none). The
// assignments are read once, in the third initialisation pass, from the
// item "ccmap" of the product's application-data store; later changes of
// the item are heard and ignored.
//
// "ccmap" (chunk "adat", little-endian): u32 count n, then n times {u32
// controller number, stream string: the object path of the parameter}.
// Paths are looked up from the table. Live parameters are not objects of
// the tree, so a path names one only when the table has a "param-collector"
// (optional): a path that names no object then names the parameter of the
// collector whose full name the path resolves to. Controller numbers of 128
// and more have no slot and are skipped.
class CAudioCCTable : public CObject, public CAudioParamSharedStoreListener {
    TRV_OBJECT_CLASS(CAudioCCTable, CObject)

public:
    static constexpr std::int32_t kSlotCount = 128;
    static const char* const kItemName;

    CAudioCCTable();
    ~CAudioCCTable() override = default;

    // Third pass: listens to "ccmap" and loads it; a load error is logged,
    // and initialisation succeeds anyway.
    CError* initChilds() override;
    // Clears the slots and reads "ccmap". A damaged item returns the
    // stream's error; the slots read before it keep their assignments.
    CError* load();
    void releaseLinks() override;
    // A change of "ccmap" while the instance runs: ignored.
    virtual void onUpdate(void* source);
    void onSharedItemChanged(void* source) override { onUpdate(source); }

    // The parameter of a controller number (null: none or out of range).
    CAudioParam* getEntry(std::int32_t controller);

    // The product's application-data store that tables read (none: every
    // table stays empty). Set once at start-up.
    static void setProductStore(CAudioParamSharedStore* store);
    static CAudioParamSharedStore* getProductStore();

    CRecursiveMutex mutex;
    CAudioParam* entries[kSlotCount];

private:
    // The store this table listens to, or null.
    CAudioParamSharedStore* mListenedStore = nullptr;
    static std::atomic<CAudioParamSharedStore*> sProductStore;
};
