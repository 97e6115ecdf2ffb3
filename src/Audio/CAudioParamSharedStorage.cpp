/*
 * Reads a shared-storage entry's attributes in init, after the base class's init. Both names are
 * required, and the storage type must be one of three exact words. Any failure returns an error.
 */
#include "Audio/CAudioParamSharedStorage.h"

TRV_CLASS_INFO_BEGIN(CAudioParamSharedStorage)
TRV_CLASS_INFO_END

CError* CAudioParamSharedStorage::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    // getAttrStr returns a reference, and the address of the attribute's own text is kept rather
    // than a copy.
    paramName = &getAttrStr("param");
    if (paramName->isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioParamSharedStorage_init_InvalidParamName Invalid parameter name specified.");
    dataName = &getAttrStr("data-name");
    if (dataName->isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioParamSharedStorage_init_InvalidDataName Invalid shared data name specified.");
    // Matching is exact. "Local" or an empty type is refused, and storageType then stays
    // kStorageNone.
    const CString& type = getAttrStr("storage-type");
    if (type == "local") storageType = kStorageLocal;
    else if (type == "group") storageType = kStorageGroup;
    else if (type == "global") storageType = kStorageGlobal;
    else
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioParamSharedStorage_init_InvalidStorageType Invalid storage type \"%1\" specified.",
                             type);
    return nullptr;
}
