#pragma once

#include <cstdint>

#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

// "ui:value-list-manual": an ordered list of choice items for the views that
// offer a choice or show a list. Each item is one text; labels holds what is
// shown, items the full texts. Conventions the consumers rely on:
// - with a separator ("separator-char"), an item is label, separator, value;
//   the label is the text before the separator's last occurrence;
// - an item that begins with "[N/A]" is disabled;
// - the item "[IMG=is.button#HR:Action]" is a separator line, never enabled;
// - "---" is the empty value that "add-empty-value" puts first.
//
// Its items are its manual items (children "ui:textview-p" with "content",
// "content" with "value", "ui:textview-br" for "[BR]"); subclasses compute
// theirs in fillValues. A rebuild ("update-values", a change of
// "max-capacity") fires "values-changed" only when the list changed;
// setItems always fires it. "value-list-ready" follows the first rebuild.
// Editor thread only.
class CValueList : public CObject {
    TRV_OBJECT_CLASS(CValueList, CObject)

public:
    static constexpr const char* kEmptyItem = "---";
    static constexpr const char* kDisabledPrefix = "[N/A]";
    static constexpr const char* kSeparatorLine = "[IMG=is.button#HR:Action]";

    CValueList() = default;
    ~CValueList() override = default;

    // Reads "add-empty-value", "is-add-manual-items", "separator-char" once.
    CError* init() override;
    // The first rebuild, then "value-list-ready".
    CError* initChilds() override;

    // "max-capacity": at most that many filled items (0 or less: no limit).
    virtual CError* attrMaxCapacity(const CAttrValue& value);
    // "update-values": rebuilds.
    virtual CError* onUpdateValues();
    // Appends the items this kind of list computes: the manual items.
    virtual CError* fillValues(CStringArray& list);

    // Recomputes the items; a failed fill keeps the previous ones.
    CError* rebuild();
    // Replaces labels and items by the list as it is (no separator
    // processing) and fires "values-changed".
    CError* setItems(const CStringArray& list);
    // Takes the entry at index out of labels and items together (an index
    // outside the list takes nothing) and fires "values-changed".
    CError* removeItem(std::int32_t index);

    // False for the separator line and for an item beginning with "[N/A]".
    static bool isItemEnabled(const CString& item);
    // The item enabled (without its "[N/A]") or disabled ("[N/A]" in front
    // of an enabled item); the separator line stays as it is.
    static CString setItemEnabled(const CString& item, bool enabled);
    // Appends the manual items that the children of node form.
    static void collectContentText(const CObject* node, CStringArray& list);

    const CStringArray& getLabels() const { return mLabels; }
    const CStringArray& getItems() const { return mItems; }
    const CString& getSeparator() const { return mSeparator; }
    bool isAddEmptyValue() const { return mAddEmptyValue; }
    bool isAddManualItems() const { return mAddManualItems; }
    std::int32_t getMaxCapacity() const { return mMaxCapacity; }
    std::uint32_t getFixedCount() const { return mFixedCount; }

private:
    CStringArray mLabels;
    CStringArray mItems;
    CString mSeparator;
    bool mAddEmptyValue = false;
    bool mAddManualItems = false;
    std::int32_t mMaxCapacity = 0;
    std::uint32_t mFixedCount = 0;
};
