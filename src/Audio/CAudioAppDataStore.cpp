/*
 * Adapts an application-data store to the shared-parameter store interface. Reads and writes go to
 * a fixed store or to one fetched at every call, and fall back to the default text or an empty
 * buffer when there is no store. Each listener gets one owned item listener, kept in a
 * mutex-guarded table and attached to the store under its item name; updates reach the listener
 * with the update's sender. Detaching takes the entry out under the lock and deletes it outside
 * it, so a notification in progress can finish.
 */
#include "Audio/CAudioAppDataStore.h"

#include <new>

#include "Audio/CAudioParamSharedStorage.h"
#include "Core/CAppData.h"
#include "Core/CScopedLock.h"
#include "Core/CUpdateNotifier.h"

CAudioAppDataStore::CAudioAppDataStore(CAppData* fixedStore) : mStore(fixedStore) {}

CAudioAppDataStore::CAudioAppDataStore(CAppData* (*getStore)()) : mGetStore(getStore) {}

CAudioAppDataStore::~CAudioAppDataStore() { detachAllListeners(); }

void CAudioAppDataStore::detachAllListeners() {
    CMap<CAudioParamSharedStoreListener*, CItemListener*> items;
    {
        CScopedLock<CMutex> guard(mMutex);
        // Swapping the table out empties it under the lock, so deleting the items (which may wait
        // on notifications) happens without holding the mutex.
        items.swap(mListeners);
    }
    // Each waits for a notification of its item in progress, then goes.
    for (auto* node = items.first(); node; node = node->next()) delete node->value;
}

CString CAudioAppDataStore::readString(const CString& name, const CString& defaultText) {
    CAppData* target = store();
    return target ? target->readString(name, defaultText) : defaultText;
}

void CAudioAppDataStore::writeString(const CString& name, const CString& text, void* source) {
    if (CAppData* target = store()) target->writeString(name, text, source);
}

void CAudioAppDataStore::read(const CString& name, CByteBuffer& out, std::uint32_t chunkId) {
    if (CAppData* target = store()) target->read(name, out, chunkId, false);
    else out = CByteBuffer();
}

void CAudioAppDataStore::write(const CString& name, const CByteBuffer& bytes, void* source, std::uint32_t chunkId) {
    if (CAppData* target = store()) target->write(name, bytes, source, chunkId);
}

void CAudioAppDataStore::attachItemListener(CAudioParamSharedStoreListener* listener, const CString& name) {
    if (!listener) return;
    CScopedLock<CMutex> guard(mMutex);
    // operator[] inserts a null entry for a new listener; attaching the same listener again reuses
    // its item and only renames and reattaches it.
    CItemListener*& item = mListeners[listener];
    if (!item) item = new CItemListener(listener);
    item->name = name;
    // The attach key is the address of the item's own name field, which stays fixed while the item
    // lives.
    item->attach(store(), static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&item->name)));
}

void CAudioAppDataStore::detachItemListener(CAudioParamSharedStoreListener* listener) {
    CItemListener* item = nullptr;
    {
        CScopedLock<CMutex> guard(mMutex);
        auto* node = mListeners.find(listener);
        if (!node) return;
        item = node->value;
        mListeners.eraseNode(node);
    }
    // Waits for a notification of the item in progress, then goes.
    delete item;
}

void CAudioAppDataStore::CItemListener::onUpdate(const CUpdateInfo* info) {
    // A null update info passes a null sender.
    owner->onSharedItemChanged(info ? info->sender : nullptr);
}

namespace {

// The adapters of the process-wide stores, made at first use and never
// destroyed: instances that a host releases after the library's static
// objects are gone (at process exit) still detach from them, and the
// unload steps empty them whenever they run.
CAudioAppDataStore* processStore(std::int32_t storageType) {
    // Placement new into static byte arrays registers no destructor, so these adapters outlive the
    // library's other static objects.
    alignas(CAudioAppDataStore) static unsigned char storage[3][sizeof(CAudioAppDataStore)];
    static CAudioAppDataStore* local = ::new (storage[0]) CAudioAppDataStore(&CAppData::localStore);
    static CAudioAppDataStore* group = ::new (storage[1]) CAudioAppDataStore(&CAppData::groupStore);
    static CAudioAppDataStore* global = ::new (storage[2]) CAudioAppDataStore(&CAppData::globalStore);
    switch (storageType) {
        case CAudioParamSharedStorage::kStorageLocal:
            return local;
        case CAudioParamSharedStorage::kStorageGroup:
            return group;
        case CAudioParamSharedStorage::kStorageGlobal:
            return global;
        default:
            return nullptr;
    }
}

}  // namespace

CAudioParamSharedStore* CAudioAppDataStore::forStorageType(std::int32_t storageType) {
    return processStore(storageType);
}

void CAudioAppDataStore::detachProcessStoreListeners() {
    // processStore returns non-null for these three types, so the call needs no null check.
    for (std::int32_t type : {CAudioParamSharedStorage::kStorageLocal, CAudioParamSharedStorage::kStorageGroup,
                              CAudioParamSharedStorage::kStorageGlobal})
        processStore(type)->detachAllListeners();
}
