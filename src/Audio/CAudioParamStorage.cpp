/*
 * Keeps a parameter's values as numbered groups of doubles. Each group is an array of elements
 * that are elementSize doubles long. For item formats, each element holds the id of a string or
 * raw item in the storage's own item store (mData). The format must be set, through setFormat or a
 * whole-storage block, before group writes are accepted. applyBlock writes ranges of a group and
 * fills any gap from the default values. save and load write and read the version, the format and
 * the groups, and item ids are renumbered through a fresh store on both sides.
 */
#include "Audio/CAudioParamStorage.h"

#include <cstdint>
#include <cstring>

#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemPool.h"
#include "Core/CNeverDestroyed.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace {

// Most values a group may address through applyValues: its bytes stay within
// a signed 32-bit size.
constexpr std::int64_t kMaxGroupValues = 0x7FFFFFFF / 8;

// Stands in for the store of a block that names none.
CNeverDestroyed<CAudioParamData> gNoItems;
// Lets item copies take a store reference even when a block names no store.
const CAudioParamData& kNoItems = gNoItems.value;

}  // namespace

// The destructor releases every group array and item like clear does.
CAudioParamStorage::~CAudioParamStorage() {
    clear();
}

// Frees the arrays from the last group down, and empties the item store and the defaults. The
// format, mIsFormatted and the capacity of the two group arrays are kept.
void CAudioParamStorage::clear() {
    for (std::int32_t g = mGroupCount - 1; g >= 0; --g) {
        memFree(mGroups[std::size_t(g)]);
        mGroups[std::size_t(g)] = nullptr;
        mElementCounts[std::size_t(g)] = 0;
    }
    mGroupCount = 0;
    mData.clear();
    mDefValues.release();
    mDefCount = 0;
}

// Any change of format discards all groups, items and defaults first.
void CAudioParamStorage::setFormat(const CAudioParamFormat& format) {
    clear();
    mFormat = format;
    mIsFormatted = true;
}

// Replaces the default values. For item formats, each id in values is looked up in source and
// copied into mData, and the default keeps the new id. A count of 0 or less leaves no defaults.
void CAudioParamStorage::setDefValues(const double* values, std::int32_t n, const CAudioParamData& source) {
    CBuffer<double> defaults;
    if (n > 0) {
        defaults.allocate(std::uint32_t(n));
        // Number formats copy the doubles as they are.
        if (mFormat.hasItems()) {
            for (std::int32_t i = 0; i < n; ++i)
                defaults[std::size_t(i)] = mData.copyItem(CAudioParamValueBlock::idOf(values[i]), source);
        } else {
            std::memcpy(defaults.data(), values, std::size_t(n) * sizeof(double));
        }
    }
    mDefValues.swap(defaults);
    mDefCount = n > 0 ? n : 0;
}

void CAudioParamStorage::setDefValues(const CArray<double>& values, const CAudioParamData& source) {
    setDefValues(values.data(), values.count(), source);
}

// Makes group 0's current values the defaults: its element count times elementSize doubles, copied
// as they stand. With no group 0, the defaults become empty.
void CAudioParamStorage::captureDefaults() {
    CBuffer<double> defaults;
    std::int32_t n = 0;
    if (mGroupCount > 0 && mGroups[0]) {
        n = mElementCounts[0] * mFormat.elementSize;
        if (n > 0) {
            defaults.allocate(std::uint32_t(n));
            std::memcpy(defaults.data(), mGroups[0], std::size_t(n) * sizeof(double));
        }
    }
    mDefValues.swap(defaults);
    mDefCount = n;
}

void CAudioParamStorage::setGroupCount(std::int32_t n) {
    // A negative count is taken as 0.
    if (n < 0) n = 0;
    if (n == mGroupCount) return;
    // Growing adds empty groups with null arrays. The capacity of the arrays only ever grows.
    if (n > mGroupCount) {
        if (std::uint32_t(n) > mGroups.capacity()) mGroups.setCapacity(std::uint32_t(n));
        if (std::uint32_t(n) > mElementCounts.capacity()) mElementCounts.setCapacity(std::uint32_t(n));
        for (std::int32_t g = mGroupCount; g < n; ++g) {
            mGroups[std::size_t(g)] = nullptr;
            mElementCounts[std::size_t(g)] = 0;
        }
        mGroupCount = n;
        return;
    }
    // Shrinking works from the last group down. Each group's items are released before its array
    // is freed.
    while (mGroupCount > n) {
        const std::int32_t g = mGroupCount - 1;
        removeItems(g, 0, mElementCounts[std::size_t(g)]);
        memFree(mGroups[std::size_t(g)]);
        mGroups[std::size_t(g)] = nullptr;
        mElementCounts[std::size_t(g)] = 0;
        mGroupCount = g;
    }
}

// Makes the group's array hold at least n doubles and returns it. A smaller request never shrinks
// it, and n of 0 or less returns the current array, which may be null.
double* CAudioParamStorage::reserveGroup(std::int32_t g, std::int64_t n) {
    double*& values = mGroups[std::size_t(g)];
    if (n <= 0) return values;
    const std::size_t bytes = std::size_t(n) * sizeof(double);
    // An array is reallocated only when its block is too small, so repeated writes within the size
    // move nothing.
    if (!values) values = static_cast<double*>(memAlloc(bytes));
    else if (memBlockSize(values) < bytes) values = static_cast<double*>(memRealloc(values, bytes));
    return values;
}

// Releases the items of elements from through to - 1 from mData, reading one id per element. The
// array itself is not changed, and number formats have nothing to release.
void CAudioParamStorage::removeItems(std::int32_t g, std::int32_t from, std::int32_t to) {
    if (!mFormat.hasItems()) return;
    const double* values = mGroups[std::size_t(g)];
    for (std::int32_t e = from; e < to; ++e) mData.removeItem(CAudioParamValueBlock::idOf(values[e]));
}

void CAudioParamStorage::moveValues(double* to, const double* from, std::size_t n) {
    std::memmove(to, from, n * sizeof(double));
}

// Malformed blocks are dropped silently: negative positions, a group past kWholeStorage, or an
// invalid format.
void CAudioParamStorage::applyBlock(const CAudioParamValueBlock& block) {
    if (block.first < 0 || block.count < 0 || block.group < 0 || block.group > CAudioParamValueBlock::kWholeStorage ||
        !block.format.isValid())
        return;
    // The limit is checked on the block's end times elementSize. For example, first 100, count 50
    // and elementSize 2 give 300 values, well within the limit.
    const std::int64_t end = std::int64_t(block.first) + block.count;
    // At most 268435455 values, so a group's bytes fit a signed 32-bit size.
    if (end * block.format.elementSize > kMaxGroupValues) return;
    if (block.count > 0 && !block.values) return;
    // A block without a store copies its items from the empty kNoItems.
    const CAudioParamData& source = block.data ? *block.data : kNoItems;

    if (block.group == CAudioParamValueBlock::kWholeStorage) {
        // The new defaults are built before the storage is emptied, since the
        // block may point into it; group 0 is then written from them.
        const std::int32_t n = static_cast<std::int32_t>(block.valueCount());
        CBuffer<double> defaults;
        CAudioParamData items;
        if (n > 0) {
            defaults.allocate(std::uint32_t(n));
            if (block.format.hasItems()) {
                for (std::int32_t i = 0; i < n; ++i)
                    defaults[std::size_t(i)] = items.copyItem(CAudioParamValueBlock::idOf(block.values[i]), source);
            } else {
                std::memcpy(defaults.data(), block.values, std::size_t(n) * sizeof(double));
            }
        }
        // The whole-storage case replaces the format, the item store and the defaults at once, and
        // then writes group 0 from the new defaults.
        setFormat(block.format);
        mData.swap(items);
        mDefValues.swap(defaults);
        mDefCount = n;
        writeGroup(0, block.first, block.count, block.resize, getDefValues(), mData);
        return;
    }
    // Group writes need a format set earlier, matching the block's. Anything else is ignored.
    if (!mIsFormatted || block.format != mFormat) return;
    writeGroup(block.group, block.first, block.count, block.resize, block.values, source);
}

// Writes count elements at element index first of group g, copying values or cloning their items
// from source. resize makes the group end exactly at first + count. Otherwise it only ever grows.
void CAudioParamStorage::writeGroup(std::int32_t g, std::int32_t first, std::int32_t count, bool resize,
                                    const double* values, const CAudioParamData& source) {
    const std::int32_t esize = mFormat.elementSize;
    const bool items = mFormat.hasItems();
    // Values overwriting existing elements of a number group (an automation
    // point, an edit) change no count and move no array.
    if (!items && g < mGroupCount && count > 0) {
        const std::int32_t have = mElementCounts[std::size_t(g)];
        const std::int32_t end = first + count;
        if (end <= have && (!resize || end == have)) {
            std::memmove(mGroups[std::size_t(g)] + std::size_t(first) * std::size_t(esize), values,
                         std::size_t(count) * std::size_t(esize) * sizeof(double));
            return;
        }
    }
    // Writing to a group past the end creates the missing groups empty.
    if (g >= mGroupCount) setGroupCount(g + 1);
    std::int32_t& elements = mElementCounts[std::size_t(g)];

    // Values that lie in this group's own array are copied first: growing
    // the group may move the array.
    CBuffer<double> ownValues;
    // The block's values are taken as lying in the group's array when their address falls inside
    // its memory block.
    if (const double* array = mGroups[std::size_t(g)]; array && count > 0) {
        const auto begin = reinterpret_cast<std::uintptr_t>(array);
        const auto end = begin + memBlockSize(array);
        const auto at = reinterpret_cast<std::uintptr_t>(values);
        if (at >= begin && at < end) {
            const std::size_t n = std::size_t(count) * std::size_t(esize);
            ownValues.allocate(std::uint32_t(n));
            std::memcpy(ownValues.data(), values, n * sizeof(double));
            values = ownValues.data();
        }
    }

    // Elements between the group's end and the block are filled from the
    // default values (default element j, or 0 past their end; zeros, or no
    // item, when there are none).
    if (first > elements) {
        // Example: with 2 elements, 3 default elements and first = 5, elements 2 gets default 2,
        // while elements 3 and 4 get default element 0.
        double* array = reserveGroup(g, std::int64_t(first) * esize);
        const std::int32_t defElements = mDefCount / esize;
        const double* defaults = mDefValues.data();
        for (std::int32_t j = elements; j < first; ++j) {
            double* to = array + std::size_t(j) * std::size_t(esize);
            if (defElements == 0) {
                for (std::int32_t k = 0; k < esize; ++k) to[k] = 0.0;
                continue;
            }
            const double* from = defaults + std::size_t(j < defElements ? j : 0) * std::size_t(esize);
            // Default items are cloned within mData, so each element owns its own item.
            if (items) to[0] = mData.copyItem(CAudioParamValueBlock::idOf(from[0]), mData);
            else std::memcpy(to, from, std::size_t(esize) * sizeof(double));
        }
        elements = first;
    }

    // New ids are made first because the block may name ids of this very storage that the removal
    // below would free.
    const std::int32_t end = first + count;
    // Item types: the clones are made before the overwritten elements lose
    // their items, so that a block naming this storage's own items works.
    CArray<std::int32_t> newIds;
    if (items) {
        newIds.setCount(count);
        for (std::int32_t i = 0; i < count; ++i)
            newIds[i] = static_cast<std::int32_t>(mData.copyItem(CAudioParamValueBlock::idOf(values[i]), source));
    }
    // Releases the items of the elements being overwritten. With 10 elements, first 2 and count 3,
    // ids 2 to 4 are released without resize, and ids 2 to 9 with it.
    if (items) removeItems(g, first, resize ? elements : (end < elements ? end : elements));

    // The group grows to the block's end, or with resize is cut back to it.
    if (end > elements) {
        reserveGroup(g, std::int64_t(end) * esize);
        elements = end;
    } else if (resize) {
        elements = end;
    }
    double* array = mGroups[std::size_t(g)];
    // A count of 0 can still resize. For example, first 4 with resize leaves the group with
    // exactly 4 elements.
    if (count == 0) return;
    if (items) {
        for (std::int32_t i = 0; i < count; ++i) array[first + i] = newIds[i];
    } else {
        std::memmove(array + std::size_t(first) * std::size_t(esize), values,
                     std::size_t(count) * std::size_t(esize) * sizeof(double));
    }
}

CError* CAudioParamStorage::save(COutputStream& stream, std::int32_t group) const {
    // Group -1 saves every group. Any other group outside the list is an error.
    if (group != -1 && (group < 0 || group >= mGroupCount))
        return TRV_ERROR("@trvstr_CAudioParamStorage_save_GroupError Group %1 does not exist (%2 groups).",
                         CString::fromInt(group), CString::fromInt(mGroupCount));
    // Records version, elementSize, dataType and group count. Number groups follow as an element
    // count with their doubles each, and item formats write the item store and then, for each
    // group, the count and the ids.
    const std::int32_t firstGroup = group == -1 ? 0 : group;
    const std::int32_t endGroup = group == -1 ? mGroupCount : group + 1;
    TRV_CHECK(CAudioStreamIO::writeU32(stream, kVersion));
    TRV_CHECK(CAudioStreamIO::writeI32(stream, mFormat.elementSize));
    TRV_CHECK(CAudioStreamIO::writeI32(stream, mFormat.dataType));
    TRV_CHECK(CAudioStreamIO::writeI32(stream, endGroup - firstGroup));

    // Number formats write each group's count followed by count times elementSize doubles.
    if (!mFormat.hasItems()) {
        for (std::int32_t g = firstGroup; g < endGroup; ++g) {
            const std::int32_t n = mElementCounts[std::size_t(g)];
            TRV_CHECK(CAudioStreamIO::writeI32(stream, n));
            if (n > 0)
                TRV_CHECK(CAudioStreamIO::writeF64Array(stream, mGroups[std::size_t(g)],
                                                        std::uint32_t(n) * std::uint32_t(mFormat.elementSize)));
        }
        return nullptr;
    }

    // Each element's item is cloned into a fresh store, so the ids run 1, 2,
    // ... in group and element order; an element without item is saved as an
    // empty item of the storage's kind. The store precedes the ids.
    CAudioParamData items;
    // The ids go to a memory buffer first, because the store they index must come before them in
    // the stream.
    CWriteSeqBuffer ids;
    for (std::int32_t g = firstGroup; g < endGroup; ++g) {
        const std::int32_t n = mElementCounts[std::size_t(g)];
        const double* values = mGroups[std::size_t(g)];
        CAudioStreamIO::writeI32(ids, n);  // in-memory writes never fail
        for (std::int32_t e = 0; e < n; ++e) {
            std::uint32_t id = items.copyItem(CAudioParamValueBlock::idOf(values[e]), mData);
            // An element whose id is found in no item is saved as an empty raw item or an empty
            // string, so that every saved id exists in the store.
            if (id == 0)
                id = mFormat.dataType == CAudioParamFormat::kTypeRaw ? items.addRaw()
                                                                     : items.addString(CString::emptyString);
            CAudioStreamIO::writeU32(ids, id);
        }
    }
    // The store is written before the ids, as load expects.
    TRV_CHECK(items.save(stream));
    TRV_CHECK(ids.writeTo(stream));
    return nullptr;
}

// Replaces the groups' contents from a record written by save. The record's elementSize and
// dataType must equal the current format, because load never changes the format.
CError* CAudioParamStorage::load(CInputStream& stream) {
    const bool items = mFormat.hasItems();
    // For item formats, every current element's item is released and the counts are zeroed before
    // anything is read.
    if (items) {
        for (std::int32_t g = 0; g < mGroupCount; ++g) {
            removeItems(g, 0, mElementCounts[std::size_t(g)]);
            mElementCounts[std::size_t(g)] = 0;
        }
    }
    // Only the exact version kVersion is accepted.
    std::uint32_t version = 0;
    TRV_CHECK(CAudioStreamIO::readU32(stream, &version));
    if (version != kVersion)
        return TRV_ERROR("@trvstr_CAudioParamStorage_load_VersionError Unsupported data set version %1.",
                         CString::fromInt64(std::int64_t(version)));
    std::int32_t esize = 0;
    std::int32_t dtype = 0;
    TRV_CHECK(CAudioStreamIO::readI32(stream, &esize));
    TRV_CHECK(CAudioStreamIO::readI32(stream, &dtype));
    if (esize != mFormat.elementSize || dtype != mFormat.dataType)
        return TRV_ERROR("@trvstr_CAudioParamStorage_load_FormatError Unsupported storage format (esize=%1, dtype=%2; should be: esize=%3, dtype=%4).",
                         CString::fromInt(esize), CString::fromInt(dtype), CString::fromInt(mFormat.elementSize),
                         CString::fromInt(mFormat.dataType));
    std::int32_t groupCount = 0;
    TRV_CHECK(CAudioStreamIO::readI32(stream, &groupCount));
    // Every group takes at least its count word; the item types add the store's.
    if (groupCount < 0 || groupCount > kMaxGroupCount ||
        !CAudioStreamIO::fitsData(stream, std::uint64_t(groupCount) + (items ? 1 : 0), 4))
        return TRV_ERROR("@trvstr_CAudioParamStorage_load_CountError Invalid group count %1 in storage record.",
                         CString::fromInt(groupCount));
    // The group list takes the record's count. Extra groups are freed, and missing ones are added
    // empty.
    setGroupCount(groupCount);
    // Number formats have no item store. Item formats read theirs first, and each group's ids
    // index into it.
    if (!items) return loadGroups(stream, groupCount, nullptr);

    CAudioParamData source;
    TRV_CHECK(source.load(stream));
    return loadGroups(stream, groupCount, &source);
}

// Reads groupCount groups in save's layout. For item formats, each id is checked against the
// loaded store and its item is copied into mData.
CError* CAudioParamStorage::loadGroups(CInputStream& stream, std::int32_t groupCount, const CAudioParamData* items) {
    const std::int32_t esize = mFormat.elementSize;
    for (std::int32_t g = 0; g < groupCount; ++g) {
        std::int32_t& elements = mElementCounts[std::size_t(g)];
        // The count is zeroed before reading, so a failure leaves the group with only what was
        // read.
        elements = 0;
        std::int32_t n = 0;
        TRV_CHECK(CAudioStreamIO::readI32(stream, &n));
        // The element count is checked against kMaxValues and against the remaining data, 8 bytes
        // per double or 4 per id. For example, 1000 elements of size 2 need 16000 bytes of
        // doubles.
        const std::int64_t valueCount = std::int64_t(n) * esize;
        if (n < 0 || valueCount > CAudioParamValueBlock::kMaxValues ||
            !CAudioStreamIO::fitsData(stream, std::uint64_t(valueCount), items ? 4 : 8))
            return TRV_ERROR("@trvstr_CAudioParamStorage_load_CountError Invalid element count %1 in storage record.",
                             CString::fromInt(n));
        // The array is sized to the checked count before any values are read into it.
        double* values = reserveGroup(g, valueCount);
        if (!items) {
            TRV_CHECK(CAudioStreamIO::readF64Array(stream, values, std::uint32_t(valueCount)));
            elements = n;
            continue;
        }
        // The storage's ids continue from its own last id.
        for (std::int32_t e = 0; e < n; ++e) {
            std::int32_t id = 0;
            TRV_CHECK(CAudioStreamIO::readI32(stream, &id));
            // An id missing from the record's store fails the load.
            if (!items->hasItem(id))
                return TRV_ERROR("@trvstr_CAudioParamStorage_load_IdError Item id %1 not found in the storage record.",
                                 CString::fromInt(id));
            // The item is copied into the storage's own store and gets a new id there, continuing
            // from its last one.
            values[e] = mData.copyItem(id, *items);
            // The count grows one element at a time, so on failure the group holds only the
            // elements already copied.
            elements = e + 1;
        }
    }
    return nullptr;
}
