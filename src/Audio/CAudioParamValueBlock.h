#pragma once

#include <cstdint>

#include "Audio/CAudioParamFormat.h"

class CAudioParamData;
class CAudioParamValueBuffer;
class CError;
class CInputStream;
class COutputStream;

// The unit in which parameter values travel: a view of count elements of one
// group, starting at element first, pointing at values and items that
// somebody else owns. Value k of element first + i is values[i * elementSize +
// k]; for the item types each element's value is the id of an item of data.
//
// Stream record (little-endian): eight u32 words group, first, count, resize,
// elementSize, dataType, isSingleGroup, isSingleElement (flags written 0 or 1,
// read as set when non-zero), then for data type 0 count * elementSize
// doubles, else count u32 ids followed by the item store record. The ids
// written are 1..count in element order (each element's item is cloned).
class CAudioParamValueBlock {
public:
    // The group of a block that replaces the whole storage.
    static constexpr std::int32_t kWholeStorage = 9999;
    // Most values (first + count) * elementSize that a block read from a stream
    // may address, and that a storage record may hold per group.
    static constexpr std::int64_t kMaxValues = std::int64_t(1) << 20;

    std::int32_t group = 0;
    std::int32_t first = 0;
    std::int32_t count = 0;
    bool resize = false;
    // Originator of the change; never written to a stream.
    void* source = nullptr;
    CAudioParamFormat format;
    const double* values = nullptr;
    const CAudioParamData* data = nullptr;

    // Number of values the block carries (count * elementSize; 0 for negative).
    std::int64_t valueCount() const {
        return count > 0 && format.elementSize > 0 ? std::int64_t(count) * format.elementSize : 0;
    }

    // Whether every value is finite (the item types carry ids, which are).
    // The message link refuses a block with a value that is not.
    bool hasOnlyFiniteValues() const;

    CError* save(COutputStream& stream) const;
    // Reads a record into this block; the values and items go to buffer,
    // which must outlive the use of the block. The header is validated
    // (group 0..9999, first and count not negative, a valid format, at most
    // kMaxValues values addressed, a payload the data can hold) and every id
    // must name an item of the store read with it. After a failure the block
    // and the buffer are to be discarded.
    CError* load(CInputStream& stream, CAudioParamValueBuffer& buffer, void* source);

    // The id that a value names: rounded half away from zero and truncated
    // to 32 bits; NaN and values beyond the 64-bit range give 0.
    static std::int32_t idOf(double value);
};
