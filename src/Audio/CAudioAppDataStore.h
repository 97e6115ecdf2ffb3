#pragma once

#include <cstdint>

#include "Audio/CAudioParamSharedStore.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CMutex.h"
#include "Core/CUpdateListener.h"

class CAppData;

// A shared store of shared parameters over an application-data store
// (CAppData): texts and raw items are read and written there, and every
// attached listener hears of writes of its item through the store's
// update notifications, with the writer as source.
class CAudioAppDataStore : public CCheckedObject, public CAudioParamSharedStore {
public:
    // store: a fixed store; getStore: a store looked up at every use (one of
    // the process-wide stores, which start-up installs).
    explicit CAudioAppDataStore(CAppData* store);
    explicit CAudioAppDataStore(CAppData* (*getStore)());
    // Detaches every listener still attached.
    ~CAudioAppDataStore() override;
    // Detaches every listener still attached (the adapter stays usable).
    void detachAllListeners();
    CAudioAppDataStore(const CAudioAppDataStore&) = delete;
    CAudioAppDataStore& operator=(const CAudioAppDataStore&) = delete;

    CString readString(const CString& name, const CString& defaultText) override;
    void writeString(const CString& name, const CString& text, void* source) override;
    void read(const CString& name, CByteBuffer& out, std::uint32_t chunkId) override;
    void write(const CString& name, const CByteBuffer& bytes, void* source, std::uint32_t chunkId) override;
    void attachItemListener(CAudioParamSharedStoreListener* listener, const CString& name) override;
    void detachItemListener(CAudioParamSharedStoreListener* listener) override;

    // The adapters of the process-wide stores by the storage type of a
    // shared-storage definition (1 product, 2 maker family, 3 global); null
    // for any other type.
    static CAudioParamSharedStore* forStorageType(std::int32_t storageType);
    // Detaches every listener of those adapters. The library's unload runs
    // it while the stores and the pools still exist: the adapters are never
    // destroyed and hold nothing after it.
    static void detachProcessStoreListeners();

private:
    class CItemListener : public COwnedUpdateListener<CAudioParamSharedStoreListener> {
    public:
        using COwnedUpdateListener::COwnedUpdateListener;
        ~CItemListener() override { detach(); }
        void onUpdate(const CUpdateInfo* info) override;
        CString name;
    };

    CAppData* store() const { return mGetStore ? mGetStore() : mStore; }

    CAppData* mStore = nullptr;
    CAppData* (*mGetStore)() = nullptr;
    // Guards the listener table (never held while a store is notifying).
    CMutex mMutex;
    CMap<CAudioParamSharedStoreListener*, CItemListener*> mListeners;
};
