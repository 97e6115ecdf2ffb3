/*
 * Binds one of the object's attributes to a named item in an application data store. init picks
 * the store and the names, attaches the listener and loads the item once. On each write, the
 * listener posts "update" to the object, and onUpdate then copies the stored text, or the default,
 * into the attribute. storeValue only writes to the store, so the attribute changes only through
 * that event. releaseLinks detaches the listener before the base class releases its links.
 */
#include "Core/CSharedAttribute.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CSharedAttribute)
    TRV_BIND_EVENT("update", onUpdate);
TRV_CLASS_INFO_END

void CSharedAttributeListener::onUpdate(const CUpdateInfo* info) {
    (void)info;
    owner->postUpdate();
}

CSharedAttribute::CSharedAttribute() : mListener(this) {}

CSharedAttribute::~CSharedAttribute() = default;

CError* CSharedAttribute::init() {
    if (CError* error = CObject::init()) return TRV_FRAME_CTX(error, getFullName());

    const CString& storageType = getAttrStr("storage-type");
    // The comparison is exact, so "Local" falls through to the invalid storage type error.
    if (storageType == "local")
        mStore = CAppData::localStore();
    else if (storageType == "group")
        mStore = CAppData::groupStore();
    else if (storageType == "global")
        mStore = CAppData::globalStore();
    else
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CSharedAttribute_init_InvalidStorageType Invalid storage type \"%1\" specified.",
                             storageType);
    if (!mStore)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CSharedAttribute_init_NoStore The application data store \"%1\" does not exist.",
                             storageType);

    mAttributeName = getAttrStr("attribute");
    if (mAttributeName.isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CSharedAttribute_init_NoAttribute No attached attribute name specified.");

    mDataName = getAttrStr("data-name");
    // An empty data-name makes the object's own name the item's name.
    if (mDataName.isEmpty()) mDataName = getName();
    mDefaultValue = getAttrStr("def-value");

    // The listener is attached before the first load, so no write after that load goes unnoticed.
    mListener.attachItem(mStore, mDataName);
    if (CError* error = onUpdate()) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

void CSharedAttribute::releaseLinks() {
    mListener.detach();
    CObject::releaseLinks();
}

CError* CSharedAttribute::onUpdate() {
    if (!mStore) return nullptr;
    const CString text = mStore->readString(mDataName, mDefaultValue);
    if (CError* error = setAttributeRaw(mAttributeName, text, true)) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

CError* CSharedAttribute::storeValue(const CString& value) {
    if (mStore) mStore->writeString(mDataName, value, this);
    return nullptr;
}

void CSharedAttribute::postUpdate() {
    CAttrMap args;
    postBridgedEvent(getFullName(), "update", args);
}
