#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"

class CError;
class CStringArray;
class CStringMap;

// What a dynamic list knows of one of its items while it delivers the
// texts of a list.
struct CDynListItemInfo {
    bool isDisabled = false;
};

// A hierarchical source of item texts for the views that show lists (text
// views, buttons with popup item lists, the quick preset selector). Lists
// are addressed by id: -1 is the root (the parent of the top list; never
// asked for items), 0 the top list, other ids are sub-lists numbered by the
// kind. An item may open a sub-list (getSubListId).
//
// A kind records the information of the items of a list (itemInfo) while it
// delivers that list's texts; an item without an entry counts as enabled.
// Callers that want fresh texts drop the list's entry first. Editor thread
// only.
class CDynList : public CCheckedObject {
public:
    CDynList() = default;
    ~CDynList() override = default;

    // The current item of a list (a view makes it its active paragraph);
    // -1 for none.
    virtual std::int32_t getSelectedIndex(std::int32_t listId);
    // Attributes that a view adds to the result it sends when the item is
    // chosen; the base empties the map.
    virtual CError* getItemAttrs(std::int32_t listId, std::int32_t item, CStringMap& attrs);
    // The list that the item opens, -1 for none; the base has only the top
    // list (0 below the root -1).
    virtual std::int32_t getSubListId(std::int32_t parentListId, std::int32_t item);
    // Appends the item texts of a list.
    virtual void getItemTexts(std::int32_t listId, CStringArray& texts) = 0;
    // Asks for a list's texts and drops them, so that its itemInfo is
    // recorded.
    virtual void buildList(std::int32_t listId);

    // Whether the item is disabled; a list without information is built
    // first. False for a list or item without an entry.
    bool isItemDisabled(std::int32_t listId, std::int32_t item);

    // List id -> item index -> information.
    CMap<std::int32_t, CMap<std::int32_t, CDynListItemInfo>> itemInfo;
};
