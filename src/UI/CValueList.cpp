/*
 * Keeps two parallel string lists, items and their labels, built from fixed entries (an optional
 * empty item and the text of content children) plus whatever fillValues supplies. It fires
 * "values-changed" whenever either list differs. rebuild runs once the children are initialised,
 * again on "update-values" and on a new "max-capacity". setItems and removeItem edit the lists
 * directly.
 */
#include "UI/CValueList.h"

#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CValueList)
    TRV_BIND_ATTR("max-capacity", attrMaxCapacity);
    TRV_BIND_EVENT("update-values", onUpdateValues);
TRV_CLASS_INFO_END

CError* CValueList::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    mAddEmptyValue = getAttrBool("add-empty-value");
    mAddManualItems = getAttrBool("is-add-manual-items");
    mSeparator = getAttrStr("separator-char");
    return nullptr;
}

CError* CValueList::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    TRV_CHECK_CTX(rebuild(), getFullName());
    TRV_CHECK_CTX(fireEvent(CString("value-list-ready"), false), getFullName());
    return nullptr;
}

CError* CValueList::attrMaxCapacity(const CAttrValue& value) {
    const std::int32_t capacity = value.getInt();
    if (capacity == mMaxCapacity) return nullptr;
    mMaxCapacity = capacity;
    TRV_CHECK_CTX(rebuild(), getFullName());
    return nullptr;
}

CError* CValueList::onUpdateValues() {
    TRV_CHECK_CTX(rebuild(), getFullName());
    return nullptr;
}

CError* CValueList::fillValues(CStringArray& list) {
    collectContentText(this, list);
    return nullptr;
}

CError* CValueList::rebuild() {
    CStringArray labels;
    // The fixed entries come first and mFixedCount counts them, so the capacity cut below never
    // removes them.
    if (mAddEmptyValue) labels.addCopy(kEmptyItem);
    if (mAddManualItems) collectContentText(this, labels);
    mFixedCount = std::uint32_t(labels.count());
    TRV_CHECK_CTX(fillValues(labels), getFullName());
    // The capacity limits the filled items only.
    // Counted in 64 bits: a capacity near the top of the i32 range plus the
    // fixed items must not wrap round.
    const std::int64_t limit = std::int64_t(mMaxCapacity) + mFixedCount;
    // Example: a capacity of 3, one empty item and ten filled labels keeps 4 entries. A capacity
    // of 0 or below means no limit.
    if (mMaxCapacity > 0 && labels.count() > limit) labels.setCount(std::int32_t(limit));

    CStringArray items;
    items = labels;
    // Items keep the full text while labels end before the last separator. With "|", the text
    // "Red|#f00" gives the label "Red" and the item "Red|#f00".
    if (!mSeparator.isEmpty()) {
        for (int i = 0; i < labels.count(); ++i) {
            const int at = labels[i].findLast(mSeparator);
            if (at >= 0) labels[i] = labels[i].substring(0, at);
        }
    }

    // Both lists are compared, so a change behind the separator alone still counts.
    bool changed = labels.count() != mLabels.count();
    for (int i = 0; !changed && i < labels.count(); ++i)
        changed = labels[i] != mLabels[i] || items[i] != mItems[i];
    if (!changed) return nullptr;
    mLabels = labels;
    mItems = items;
    TRV_CHECK_CTX(fireEvent(CString("values-changed"), false), getFullName());
    return nullptr;
}

namespace {

// Copies element by element into the strings already there: a list rewritten
// with as many items (the level texts of a meter, many times a second)
// allocates nothing.
void assignInPlace(CStringArray& target, const CStringArray& source) {
    target.setCount(source.count());
    for (int i = 0; i < source.count(); ++i) {
        const CString* from = source.at(i);
        CString* to = target.at(i);
        // A null source entry stays a null slot, and the string that was there is freed.
        if (!from) {
            target.items().data()[i] = nullptr;
            ownedDestroy(to);
        } else if (!to) {
            target.items().data()[i] = ownedCreate<CString>(*from);
        } else {
            *to = *from;
        }
    }
}

}  // namespace

CError* CValueList::setItems(const CStringArray& list) {
    assignInPlace(mLabels, list);
    assignInPlace(mItems, list);
    // Here there is no separator split and no change check: both lists get the same texts and the
    // event always fires.
    TRV_CHECK_CTX(fireEvent(CString("values-changed"), false), getFullName());
    return nullptr;
}

CError* CValueList::removeItem(std::int32_t index) {
    if (index >= 0 && index < mLabels.count() && index < mItems.count()) {
        mLabels.remove(index);
        mItems.remove(index);
    }
    TRV_CHECK_CTX(fireEvent(CString("values-changed"), false), getFullName());
    return nullptr;
}

bool CValueList::isItemEnabled(const CString& item) {
    if (item == kSeparatorLine) return false;
    return item.find(kDisabledPrefix) != 0;
}

CString CValueList::setItemEnabled(const CString& item, bool enabled) {
    if (enabled) return item.find(kDisabledPrefix) == 0 ? item.substring(5) : item;
    // An item that is already disabled, the separator line included, comes back unchanged, so the
    // prefix is never doubled.
    if (!isItemEnabled(item)) return item;
    return CString(kDisabledPrefix) + item;
}

void CValueList::collectContentText(const CObject* node, CStringArray& list) {
    CString current;
    for (const CObject* child : node->getChildren()) {
        const CString& tag = child->getTag();
        if (tag == "content") {
            current += child->getAttrStr("value");
        } else if (tag == "ui:textview-br") {
            current += "[BR]";
        } else if (tag == "ui:textview-p") {
            // Example: "content" a followed by a paragraph whose content is b gives the entry
            // "ab". The paragraph's children are then read as entries of their own, and other tags
            // are skipped with their children.
            current += child->getAttrStr("content");
            if (!current.isEmpty()) {
                list.addCopy(current);
                current = CString();
            }
            collectContentText(child, list);
        }
    }
    if (!current.isEmpty()) list.addCopy(current);
}
