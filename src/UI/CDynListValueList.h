#pragma once

#include "Core/CTarget.h"
#include "UI/CDynListObject.h"

class CValueList;

// "ui:dynlist-value-list": a value list offered as a dynamic list. Every list
// id gives the value list's items, each cut before the last occurrence of the
// list's separator (the value part is not shown), all enabled. It follows the
// value list ("value-list", required) through "values-changed" and passes
// every change on as "dynamic-list-updated". Editor thread only.
class CDynListValueList : public CDynListObject {
    TRV_OBJECT_CLASS(CDynListValueList, CDynListObject)

public:
    CDynListValueList() = default;

    // CObject::init, then binds and follows the value list.
    CError* init() override;
    void releaseLinks() override;

    // "values-changed" of the value list (and a change of the list found).
    virtual CError* onValuesChanged();
    void getItemTexts(std::int32_t listId, CStringArray& texts) override;

    // Binds an owner's target to the list that the owner's attribute
    // attrName names: a dynamic list as it is, a value list through a new
    // child "dynlist-value-list" made from the template that the owner's
    // "dynlist-value-list-tag" names (one more on every call). The owner's
    // handlerEvent (when not empty) runs on a change of the target and on
    // the list's "dynamic-list-updated". A required list that is not found
    // is an error (NoTag).
    static CError* resolveDynList(CObject& owner, CTarget<CDynList>& target, const CString& attrName,
                                  const CString& handlerEvent, bool required);

    CTarget<CValueList>& valueListTarget() { return mValueList; }

private:
    CTarget<CValueList> mValueList;
};
