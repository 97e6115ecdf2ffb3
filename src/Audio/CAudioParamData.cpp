/*
 * Keeps a map from ids to owned text or raw items and hands out rising ids. Every add path builds
 * a heap item and passes it to addItem, which takes the next id and lets placeItem hand the
 * pointer to the map entry. Copying clones each item under its own key. save writes the item
 * count, then id, type and content per item. load rebuilds the map and recomputes the last id from
 * the ids it reads.
 */
#include "Audio/CAudioParamData.h"

#include "Audio/CAudioParamDataItemRaw.h"
#include "Audio/CAudioParamDataItemString.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CNeverDestroyed.h"
#include "Core/COutputStream.h"

namespace {

// Holds the buffer that emptyRaw refers to; getRaw returns this one buffer for every id without a
// raw item.
CNeverDestroyed<CByteBuffer> gEmptyRaw;

}  // namespace

constinit const CByteBuffer& CAudioParamData::emptyRaw = gEmptyRaw.value;

CAudioParamData::CAudioParamData(const CAudioParamData& source) {
    *this = source;
}

CAudioParamData& CAudioParamData::operator=(const CAudioParamData& source) {
    // Without this guard the clear below would delete the very items the loop is about to clone.
    if (this == &source) return *this;
    mItems.clear();
    mLastId = source.mLastId;
    // Clones go under the source's keys, so ids survive the copy; with the copied lastId, a later
    // add continues after the source's highest id instead of landing on a copied key.
    for (auto& node : source.mItems) placeItem(node.key, node.value.get()->clone());
    return *this;
}

std::uint32_t CAudioParamData::addItem(CAudioParamDataItem* item) {
    // Incremented before use, so a fresh store hands out 1 first and 0 stays free to mean no item,
    // as copyItem returns it.
    ++mLastId;
    placeItem(static_cast<std::int32_t>(mLastId), item);
    return mLastId;
}

void CAudioParamData::placeItem(std::int32_t id, CAudioParamDataItem* item) {
    // findOrInsert yields the entry for id, new or existing; reset deletes any item already there,
    // so a repeated id keeps only the item placed last.
    mItems.findOrInsert(id)->value.reset(item);
}

std::uint32_t CAudioParamData::addString(const CString& text) {
    return addItem(new CAudioParamDataItemString(text));
}

std::uint32_t CAudioParamData::addRaw(CByteBuffer&& bytes) {
    auto* item = new CAudioParamDataItemRaw();
    item->bytes = static_cast<CByteBuffer&&>(bytes);
    return addItem(item);
}

std::uint32_t CAudioParamData::addRaw(const CByteBuffer& bytes) {
    return addItem(new CAudioParamDataItemRaw(bytes));
}

std::uint32_t CAudioParamData::addRaw() {
    return addItem(new CAudioParamDataItemRaw());
}

std::uint32_t CAudioParamData::copyItem(std::int32_t id, const CAudioParamData& source) {
    const CAudioParamDataItem* item = source.getItem(id);
    // A 0 here cannot be mistaken for an id, since addItem never returns it.
    if (!item) return 0;
    // Cloned before it is placed: source may be this store.
    return addItem(item->clone());
}

void CAudioParamData::removeItem(std::int32_t id) {
    mItems.erase(id);
}

void CAudioParamData::clear() {
    mItems.clear();
    // With lastId back at 0, the next add hands out 1 again.
    mLastId = 0;
}

void CAudioParamData::swap(CAudioParamData& other) {
    mItems.swap(other.mItems);
    std::uint32_t lastId = mLastId;
    mLastId = other.mLastId;
    other.mLastId = lastId;
}

CAudioParamDataItem* CAudioParamData::getItem(std::int32_t id) const {
    auto* value = mItems.findValue(id);
    // The map keeps ownership; the caller only borrows the pointer until the item is removed or
    // replaced.
    return value ? value->get() : nullptr;
}

const CString& CAudioParamData::getString(std::int32_t id) const {
    CAudioParamDataItem* item = getItem(id);
    // The type is checked before the static_cast; a raw item under this id gives the empty string.
    if (item && item->getDataType() == CAudioParamDataItem::kTypeString)
        return static_cast<CAudioParamDataItemString*>(item)->text;
    return CString::emptyString;
}

const CByteBuffer& CAudioParamData::getRaw(std::int32_t id) const {
    CAudioParamDataItem* item = getItem(id);
    if (item && item->getDataType() == CAudioParamDataItem::kTypeRaw)
        return static_cast<CAudioParamDataItemRaw*>(item)->bytes;
    return emptyRaw;
}

CError* CAudioParamData::save(COutputStream& stream) const {
    TRV_CHECK(CAudioStreamIO::writeU32(stream, static_cast<std::uint32_t>(mItems.count())));
    // Items go out in the map's iteration order; each record is key, data type and then whatever
    // the item's own save writes. The first failing write ends the save with its error.
    for (auto& node : mItems) {
        const CAudioParamDataItem* item = node.value.get();
        TRV_CHECK(CAudioStreamIO::writeI32(stream, node.key));
        TRV_CHECK(CAudioStreamIO::writeU32(stream, item->getDataType()));
        TRV_CHECK(item->save(stream));
    }
    return nullptr;
}

CError* CAudioParamData::load(CInputStream& stream) {
    // Clearing first means lastId is rebuilt only from the ids in the record; a count of 0 or
    // below leaves an empty store and no error.
    clear();
    std::int32_t count = 0;
    TRV_CHECK(CAudioStreamIO::readI32(stream, &count));
    if (count < 1) return nullptr;
    // Every item takes at least 12 bytes (id, type, content length).
    if (!CAudioStreamIO::fitsData(stream, std::uint64_t(count), 12))
        return TRV_ERROR("@trvstr_CAudioParamData_load_CountError Item count %1 exceeds the data.",
                         CString::fromInt(count));
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t id = 0;
        std::uint32_t type = 0;
        TRV_CHECK(CAudioStreamIO::readI32(stream, &id));
        // lastId follows the largest id read: ids 3, 7, 5 leave it at 7, so the next add gives 8.
        // Negative ids never raise it.
        if (id > static_cast<std::int32_t>(mLastId)) mLastId = static_cast<std::uint32_t>(id);
        TRV_CHECK(CAudioStreamIO::readU32(stream, &type));
        CAudioParamDataItem* item;
        // An unknown type returns before an item is made, leaving the items read so far in place.
        if (type == CAudioParamDataItem::kTypeRaw) item = new CAudioParamDataItemRaw();
        else if (type == CAudioParamDataItem::kTypeString) item = new CAudioParamDataItemString();
        else
            return TRV_ERROR("@trvstr_CAudioParamData_load_TypeError Unknown data type %1 encountered",
                             CString::fromInt64(std::int64_t(type)));
        // The item is placed before its content is read, so the store owns it even when item->load
        // fails.
        placeItem(id, item);
        TRV_CHECK(item->load(stream));
    }
    return nullptr;
}
