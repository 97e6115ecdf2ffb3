/*
 * Offers a value list's items as a dynamic list. The "value-list" target forwards the list's
 * "values-changed" to onValuesChanged, which clears itemInfo and fires "dynamic-list-updated".
 * resolveDynList lets other objects accept either a dynamic list or a value list, wrapping a value
 * list in a new child of this kind.
 */
#include "UI/CDynListValueList.h"

#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "UI/CValueList.h"

TRV_CLASS_INFO_BEGIN(CDynListValueList)
    TRV_BIND_EVENT("values-changed", onValuesChanged);
TRV_CLASS_INFO_END

CError* CDynListValueList::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    // The target is named by the "value-list" attribute, and a change of the resolved list itself
    // also runs "values-changed".
    mValueList.init(this, CString::emptyString, CString("values-changed"), nullptr, CString("value-list"));
    mValueList.isRequired = true;
    mValueList.listen(CString("values-changed"), CString("values-changed"));
    return nullptr;
}

void CDynListValueList::releaseLinks() {
    mValueList.reset();
    CDynListObject::releaseLinks();
}

CError* CDynListValueList::onValuesChanged() {
    TRV_CHECK_CTX(notifyUpdated(), getFullName());
    return nullptr;
}

void CDynListValueList::getItemTexts(std::int32_t listId, CStringArray& texts) {
    CValueList* list = mValueList.resolve();
    if (!list) return;
    const CString& separator = list->getSeparator();
    const CStringArray& items = list->getItems();
    auto& infos = itemInfo[listId];
    for (int i = 0; i < items.count(); ++i) {
        const CString& item = items[i];
        // The last separator is used, so with separator "|" the item "A|B|1" shows "A|B". An empty
        // separator keeps every item whole.
        const int at = separator.isEmpty() ? -1 : item.findLast(separator);
        if (at >= 0)
            texts.addCopy(item.substring(0, at));
        else
            texts.addCopy(item);
        // Each index gets a fresh enabled entry, overwriting flags left from an earlier build.
        infos[i] = CDynListItemInfo{};
    }
}

CError* CDynListValueList::resolveDynList(CObject& owner, CTarget<CDynList>& target, const CString& attrName,
                                          const CString& handlerEvent, bool required) {
    const CString path = owner.getAttrStr(attrName);
    CObject* found = path.isEmpty() ? nullptr : owner.findObject(path);
    // A value list is wrapped in a new child made from the owner's template; any other object is
    // bound by the attribute.
    if (auto* list = dynamic_cast<CValueList*>(found)) {
        CAttrMap attrs;
        attrs.getOrCreate("value-list")->value.setText(list->getFullName());
        CObject* child = nullptr;
        TRV_CHECK_CTX(owner.createChild(&child, owner.getAttrStr("dynlist-value-list-tag"),
                                        CString("dynlist-value-list"), false, nullptr, &attrs),
                      owner.getFullName());
        // The target is bound by the child's full name, not by attrName.
        target.init(&owner, child->getFullName(), handlerEvent, nullptr, CString::emptyString);
    } else {
        target.init(&owner, CString::emptyString, handlerEvent, nullptr, attrName);
    }
    target.isRequired = required;
    // A list that is not required is not resolved here, and the listener is registered even when
    // nothing is found.
    if (!required || target.resolve()) {
        if (!handlerEvent.isEmpty()) target.listen(CString("dynamic-list-updated"), handlerEvent);
        return nullptr;
    }
    return TRV_ERROR_CTX(owner.getFullName(),
                         "@trvstr_CControlArray_init_NoTag Name attribute '%1' refers to invalid dynamic/value list "
                         "'%2' (in '%3').",
                         attrName, path, owner.getFullName());
}
