#pragma once

#include <cstdint>

#include "Audio/CAudioParamDataItem.h"
#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/COwnedPtr.h"
#include "Core/CString.h"

class CError;
class CInputStream;
class COutputStream;

// Item store of a parameter: text and raw data items under integer ids. New
// ids are lastId + 1, so the first is 1, 0 is never handed out and an id is
// not reused while the store lives. The store owns its items.
//
// Record: u32 item count, then per item in ascending id order u32 id, u32 data
// type (1 text, 2 raw) and the item's content. lastId is not stored; a reader
// sets it to the largest id it reads.
class CAudioParamData {
public:
    using ItemMap = CMap<std::int32_t, COwnedPtr<CAudioParamDataItem>>;

    CAudioParamData() = default;
    ~CAudioParamData() = default;
    // Deep copy (items cloned under their own ids, lastId copied).
    CAudioParamData(const CAudioParamData& source);
    CAudioParamData& operator=(const CAudioParamData& source);

    // A new text item holding a copy of text; returns its id.
    std::uint32_t addString(const CString& text);
    // A new raw item that takes over the buffer's bytes (inline bytes are
    // copied, a heap block passes to the item); bytes is left empty.
    std::uint32_t addRaw(CByteBuffer&& bytes);
    // A new raw item holding a copy of the bytes.
    std::uint32_t addRaw(const CByteBuffer& bytes);
    // A new raw item with no bytes.
    std::uint32_t addRaw();
    // Clones source's item of that id into this store under a new id and
    // returns it. An id that names no item of source does nothing and
    // returns 0. source may be this store.
    std::uint32_t copyItem(std::int32_t id, const CAudioParamData& source);
    // Deletes the item of that id, if there is one.
    void removeItem(std::int32_t id);
    // Deletes every item; lastId becomes 0.
    void clear();
    // Exchanges the items and last ids of two stores.
    void swap(CAudioParamData& other);

    // The text of a text item, else (missing id, raw item) the empty string.
    const CString& getString(std::int32_t id) const;
    // The bytes of a raw item, else (missing id, text item) an empty buffer.
    const CByteBuffer& getRaw(std::int32_t id) const;
    // The item of that id, or null.
    CAudioParamDataItem* getItem(std::int32_t id) const;
    bool hasItem(std::int32_t id) const { return mItems.find(id) != nullptr; }

    std::uint32_t getLastId() const { return mLastId; }
    int getCount() const { return mItems.count(); }
    const ItemMap& getItems() const { return mItems; }

    CError* save(COutputStream& stream) const;
    // Replaces the content by a store record. On failure the items read so
    // far stay (the failing one empty or partly read).
    CError* load(CInputStream& stream);

    // The shared empty byte buffer that getRaw returns for a missing item.
    static const CByteBuffer& emptyRaw;

private:
    // Places item under lastId + 1 and returns that id.
    std::uint32_t addItem(CAudioParamDataItem* item);
    // Places item under id, deleting an item already there.
    void placeItem(std::int32_t id, CAudioParamDataItem* item);

    std::uint32_t mLastId = 0;
    ItemMap mItems;
};
