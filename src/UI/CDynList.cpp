/*
 * Supplies the defaults of a dynamic list: no selection, no item attributes, and only the top list
 * below the root. Item information is recorded lazily, by asking for a list's texts.
 */
#include "UI/CDynList.h"

#include "Core/CStringArray.h"
#include "Core/CStringMap.h"

std::int32_t CDynList::getSelectedIndex(std::int32_t) { return -1; }

CError* CDynList::getItemAttrs(std::int32_t, std::int32_t, CStringMap& attrs) {
    attrs.clear();
    return nullptr;
}

std::int32_t CDynList::getSubListId(std::int32_t parentListId, std::int32_t) { return parentListId == -1 ? 0 : -1; }

void CDynList::buildList(std::int32_t listId) {
    CStringArray texts;
    getItemTexts(listId, texts);
}

bool CDynList::isItemDisabled(std::int32_t listId, std::int32_t item) {
    // A list without an entry is built first, so its disabled flags exist before the lookup below.
    if (!itemInfo.contains(listId)) buildList(listId);
    const auto* items = itemInfo.findValue(listId);
    if (!items) return false;
    const CDynListItemInfo* info = items->findValue(item);
    return info && info->isDisabled;
}
