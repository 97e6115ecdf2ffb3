#pragma once

#include <cstdint>
#include <cstddef>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamFormat.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"

class CError;
class CInputStream;
class COutputStream;

// All values of one parameter (or one set of its default values): per group
// an array of elements of elementSize doubles, the items that values of the
// item types name, and the default values that fill new elements. It changes
// by value blocks (applyValues) and travels as a storage record.
//
// Storage record (little-endian): u32 version 1, elementSize, dataType, group
// count G; then for data type 0 G times {u32 element count n, n * elementSize
// doubles}, for the item types the item store record followed by G times {u32
// n, n u32 ids}. Ids are saved as 1, 2, ... in group and element order.
class CAudioParamStorage {
public:
    static constexpr std::uint32_t kVersion = 1;
    // Groups 0..9998 exist; 9999 names the whole storage in a value block.
    static constexpr std::int32_t kMaxGroupCount = 9999;

    CAudioParamStorage() = default;
    ~CAudioParamStorage();
    CAudioParamStorage(const CAudioParamStorage&) = delete;
    CAudioParamStorage& operator=(const CAudioParamStorage&) = delete;

    // Empties the storage, takes the format and marks it formatted.
    void setFormat(const CAudioParamFormat& format);
    // Frees every group (last first), every item and the default values; the
    // format stays.
    void clear();
    // The default values become n values (for the item types, ids of clones
    // of source's items). The old default array is freed; its items stay.
    void setDefValues(const double* values, std::int32_t n, const CAudioParamData& source);
    void setDefValues(const CArray<double>& values, const CAudioParamData& source);
    // The default values become a copy of group 0 (ids copied as they are),
    // or empty when there is no group.
    void captureDefaults();
    // Stores a block. Group 9999 re-formats the storage, makes the block's
    // values the default values and writes them as group 0. Any other block
    // is ignored unless the storage is formatted and the formats agree; a
    // block that no storage could hold (negative or too large group, first or
    // count, no values) is ignored too. The block's values and items may lie
    // in this storage itself.
    [[gnu::always_inline]] void applyValues(const CAudioParamValueBlock& block) {
        if (!overwriteInPlace(block)) applyBlock(block);
    }
    // Grows (new groups empty) or shrinks (items of dropped groups removed,
    // last group first) the group tables.
    void setGroupCount(std::int32_t n);

    // Writes every group (group -1) or the one given group.
    CError* save(COutputStream& stream, std::int32_t group = -1) const;
    // Reads a record into this formatted storage. Counts are checked against
    // the data, and ids against the items read with them.
    CError* load(CInputStream& stream);

    // ---- Read access ----
    const CAudioParamFormat& getFormat() const { return mFormat; }
    bool isFormatted() const { return mIsFormatted; }
    std::int32_t getGroupCount() const { return mGroupCount; }
    // Elements of group g (0 for a group that does not exist).
    std::int32_t getElementCount(std::int32_t g) const {
        return g >= 0 && g < mGroupCount ? mElementCounts[std::size_t(g)] : 0;
    }
    // Values of group g, element by element; null when it never held any.
    const double* getGroupValues(std::int32_t g) const {
        return g >= 0 && g < mGroupCount ? mGroups[std::size_t(g)] : nullptr;
    }
    double* getGroupValues(std::int32_t g) {
        return g >= 0 && g < mGroupCount ? mGroups[std::size_t(g)] : nullptr;
    }
    const double* getDefValues() const { return mDefCount > 0 ? mDefValues.data() : nullptr; }
    std::int32_t getDefValueCount() const { return mDefCount; }
    // Whole elements the default values hold (0 without an element size).
    std::int32_t getDefElementCount() const {
        return mFormat.elementSize > 0 ? mDefCount / mFormat.elementSize : 0;
    }
    // Element e of the default values (element 0 for an e outside them), or
    // null when they hold no whole element.
    const double* getDefElement(std::int32_t e) const {
        const std::int32_t defElements = getDefElementCount();
        if (defElements <= 0) return nullptr;
        return mDefValues.data() + std::size_t(e >= 0 && e < defElements ? e : 0) * std::size_t(mFormat.elementSize);
    }
    const CAudioParamData& getData() const { return mData; }
    CAudioParamData& getData() { return mData; }

private:
    // applyValues of a block that overwriteInPlace did not store.
    void applyBlock(const CAudioParamValueBlock& block);
    // Stores a block of this storage's number format whose elements all
    // exist already (an edit, an automation point), without a call: no
    // count changes and no array moves. False, with nothing stored, for
    // every other block.
    [[gnu::always_inline]] bool overwriteInPlace(const CAudioParamValueBlock& block) {
        // One number into an element of one number (a host automation
        // point): fewer checks, the group and element tested unsigned.
        if (block.count == 1 && block.format.elementSize == 1 && block.format.dataType == CAudioParamFormat::kTypeFloat) {
            const std::uint32_t og = std::uint32_t(block.group);
            if (og >= std::uint32_t(mGroupCount) || !mIsFormatted || block.format != mFormat || !block.values)
                return false;
            const std::uint32_t e = std::uint32_t(block.first);
            const std::uint32_t have = std::uint32_t(mElementCounts[og]);
            if (e >= have || (block.resize && e + 1 != have)) return false;
            mGroups[og][e] = *block.values;
            return true;
        }
        const std::int32_t g = block.group;
        if (g < 0 || g >= mGroupCount || block.first < 0 || block.count <= 0 || !block.values || !mIsFormatted ||
            block.format != mFormat || mFormat.dataType != CAudioParamFormat::kTypeFloat || mFormat.elementSize < 1)
            return false;
        const std::int64_t end = std::int64_t(block.first) + block.count;
        const std::int32_t have = mElementCounts[std::size_t(g)];
        if (end > have || (block.resize && end != have)) return false;
        double* to = mGroups[std::size_t(g)] + std::size_t(block.first) * std::size_t(mFormat.elementSize);
        const std::size_t n = std::size_t(block.count) * std::size_t(mFormat.elementSize);
        if (n == 1) *to = *block.values;
        else moveValues(to, block.values, n);
        return true;
    }
    // memmove of n values; out of line, so that a writer's single value
    // (inlined with the in-place path) is never seen as the source of a
    // longer copy.
    [[gnu::noinline]] static void moveValues(double* to, const double* from, std::size_t n);
    // Group g's array with room for at least n values, contents kept.
    double* reserveGroup(std::int32_t g, std::int64_t n);
    // Removes the items of elements [from, to) of group g (item types only).
    void removeItems(std::int32_t g, std::int32_t from, std::int32_t to);
    // Steps 2 to 6 of storing a block into group g.
    void writeGroup(std::int32_t g, std::int32_t first, std::int32_t count, bool resize, const double* values,
                    const CAudioParamData& source);
    CError* loadGroups(CInputStream& stream, std::int32_t groupCount, const CAudioParamData* items);

    CAudioParamFormat mFormat;
    CAudioParamData mData;
    CBuffer<double*> mGroups;
    CBuffer<std::int32_t> mElementCounts;
    std::int32_t mGroupCount = 0;
    bool mIsFormatted = false;
    CBuffer<double> mDefValues;
    std::int32_t mDefCount = 0;
};
