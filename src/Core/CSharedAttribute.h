#pragma once

#include "Core/CAppData.h"
#include "Core/CObject.h"
#include "Core/CString.h"

class CSharedAttribute;

// The listener of a shared attribute's item: on every write of the item it
// has its owner post the event "update" to itself.
class CSharedAttributeListener : public CAppDataListener<CSharedAttribute> {
public:
    using CAppDataListener::CAppDataListener;
    ~CSharedAttributeListener() override { detach(); }
    void onUpdate(const CUpdateInfo* info) override;
};

// "core:shared-attribute": mirrors one of its own attributes in an
// application data item, so that a setting is shared between instances and
// kept from one run to the next.
//
//   <core:shared-attribute name="meter-mode" storage-type="local"
//                          attribute="value" def-value="peak"/>
//
// "storage-type" picks the store ("local", "group", "global", exact case),
// "attribute" the attribute that shows the value, "data-name" the item (the
// object's own name when empty), "def-value" the value while the item has no
// data. Views that edit the setting call storeValue; the attribute follows
// once the store announces the write, on the thread of the object's event
// bridge. Text read from the item is set raw (no brace expansion).
class CSharedAttribute : public CObject {
    TRV_OBJECT_CLASS(CSharedAttribute, CObject)
public:
    CSharedAttribute();
    ~CSharedAttribute() override;

    // First pass: reads the settings, attaches to the item and loads it.
    CError* init() override;
    // Detaches from the item, then the CObject links.
    void releaseLinks() override;
    // "update": loads the item's text into the attribute (handler at once).
    virtual CError* onUpdate();

    // Writes value to the item; the attribute changes when the write is
    // announced (not at all when the store cannot write). Always null.
    CError* storeValue(const CString& value);

    CAppData* getStore() const { return mStore; }
    const CString& getAttributeName() const { return mAttributeName; }
    const CString& getDataName() const { return mDataName; }
    const CString& getDefaultValue() const { return mDefaultValue; }

    // Called by the listener on the writing thread.
    void postUpdate();

private:
    CSharedAttributeListener mListener;
    CAppData* mStore = nullptr;
    CString mAttributeName;
    CString mDataName;
    CString mDefaultValue;
};
