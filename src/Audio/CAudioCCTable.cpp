/*
 * Maps MIDI controller numbers to live parameters, read from an item of the shared product store.
 * initChilds moves its item listener to the current store and then calls load, which rebuilds all
 * 128 slots under the table's mutex; getEntry reads a slot under that same mutex. The store
 * pointer is one process-wide atomic, so every table reads the same store. Change notifications
 * reach onUpdate, which does nothing, so the slots change only when load or initChilds runs again.
 */
#include "Audio/CAudioCCTable.h"

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CScopedLock.h"

const char* const CAudioCCTable::kItemName = "ccmap";
std::atomic<CAudioParamSharedStore*> CAudioCCTable::sProductStore{nullptr};

TRV_CLASS_INFO_BEGIN(CAudioCCTable)
TRV_CLASS_INFO_END

CAudioCCTable::CAudioCCTable() {
    for (CAudioParam*& entry : entries) entry = nullptr;
}

void CAudioCCTable::setProductStore(CAudioParamSharedStore* store) {
    sProductStore.store(store, std::memory_order_release);
}

CAudioParamSharedStore* CAudioCCTable::getProductStore() { return sProductStore.load(std::memory_order_acquire); }

CError* CAudioCCTable::initChilds() {
    TRV_CHECK_CTX(Super::initChilds(), getFullName());
    // Detaching from the store listened to before means a repeated initChilds leaves no listener
    // on a store that is no longer the product store.
    if (mListenedStore) mListenedStore->detachItemListener(this);
    mListenedStore = getProductStore();
    if (mListenedStore) mListenedStore->attachItemListener(this, CString(kItemName));
    if (CError* error = load()) {
        CError::log(error);
        CError::destroy(error);
    }
    return nullptr;
}

CError* CAudioCCTable::load() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    // Slots are cleared before any early return, so a missing store or an empty item leaves the
    // table empty instead of keeping earlier assignments.
    for (CAudioParam*& entry : entries) entry = nullptr;
    CAudioParamSharedStore* store = getProductStore();
    if (!store) return nullptr;
    CByteBuffer bytes;
    store->read(CString(kItemName), bytes, CAudioParamSharedStore::kRawChunkId);
    if (bytes.size() == 0) return nullptr;

    CAudioParamCollector* collector = nullptr;
    if (!getAttrStr("param-collector").isEmpty()) {
        if (CError* error = findObjectByAttr<CAudioParamCollector>(&collector, CString("param-collector"), false)) {
            CError::log(error);
            CError::destroy(error);
            collector = nullptr;
        }
    }

    CMemoryReader reader(bytes);
    std::int32_t count = 0;
    // A negative count reads no pairs.
    TRV_CHECK_CTX(CAudioStreamIO::readI32(reader, &count), getFullName());
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t controller = 0;
        CString path;
        TRV_CHECK_CTX(CAudioStreamIO::readU32(reader, &controller), getFullName());
        TRV_CHECK_CTX(reader.readString(path), getFullName());
        // The item is user data: a number without a slot is skipped.
        if (controller >= std::uint32_t(kSlotCount)) continue;
        CAudioParam* parameter = nullptr;
        // A live parameter is never an object of the tree; a path that
        // names an object therefore names no parameter.
        if (!findObject(path) && collector) {
            CString fullName = resolvePath(path);
            // Resolved below the root (whose full name is empty), the name
            // comes back with a leading separator.
            if (!fullName.isEmpty() && fullName.charAt(0) == U'.') fullName = fullName.substring(1);
            if (!fullName.isEmpty()) parameter = collector->getParam(fullName);
        }
        // A later pair with the same controller number overwrites an earlier one, and a path that
        // resolves to no parameter sets the slot to null.
        entries[controller] = parameter;
    }
    return nullptr;
}

void CAudioCCTable::releaseLinks() {
    if (mListenedStore) mListenedStore->detachItemListener(this);
    mListenedStore = nullptr;
    Super::releaseLinks();
}

void CAudioCCTable::onUpdate(void*) {}

CAudioParam* CAudioCCTable::getEntry(std::int32_t controller) {
    // The range is checked before the lock is taken, so an out-of-range number never waits on the
    // mutex.
    if (controller < 0 || controller >= kSlotCount) return nullptr;
    CScopedLock<CRecursiveMutex> guard(mutex);
    return entries[controller];
}
