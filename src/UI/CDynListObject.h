#pragma once

#include "Core/CObject.h"
#include "UI/CDynList.h"

// The base of the dynamic lists that are objects of the editor's tree. A
// kind calls notifyUpdated when its items changed: the recorded item
// information goes and the list's views are told to ask again
// ("dynamic-list-updated", without arguments). Editor thread only.
class CDynListObject : public CObject, public CDynList {
    TRV_ABSTRACT_OBJECT_CLASS(CDynListObject, CObject)

public:
    CDynListObject() = default;
    ~CDynListObject() override { itemInfo.clear(); }

    // Drops itemInfo and fires "dynamic-list-updated".
    CError* notifyUpdated();
};
