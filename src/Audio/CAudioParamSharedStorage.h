#pragma once

#include <cstdint>

#include "Core/CObject.h"

// A parameter whose value lives in an item of application data, shared
// beyond the instance ("audio:param-shared-storage"): "param" (the parameter
// relative to its process), "data-name" (the item) and "storage-type"
// ("local" the product's store, "group" the maker-family store, "global"
// the store of all of the maker's software; exact and case-sensitive).
class CAudioParamSharedStorage : public CObject {
    TRV_OBJECT_CLASS(CAudioParamSharedStorage, CObject)

public:
    // The application-data store an item lives in.
    enum StorageType : std::int32_t { kStorageNone = 0, kStorageLocal, kStorageGroup, kStorageGlobal };

    CError* init() override;

    // The attributes' own texts (not copies).
    const CString& getParamName() const { return paramName ? *paramName : CString::emptyString; }
    const CString& getDataName() const { return dataName ? *dataName : CString::emptyString; }

    const CString* paramName = nullptr;
    const CString* dataName = nullptr;
    StorageType storageType = kStorageNone;
};
