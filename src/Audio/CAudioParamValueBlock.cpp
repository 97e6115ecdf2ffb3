/*
 * Converts value blocks to and from their stream record and maps stored doubles back to item ids.
 * save writes the eight-word header, then either the doubles or cloned items renumbered with their
 * store. load reads the same layout back and checks the header and payload size before it
 * allocates anything. It places the values and items into a caller's buffer, which the block then
 * points into.
 */
#include "Audio/CAudioParamValueBlock.h"

#include <cmath>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamValueBuffer.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

std::int32_t CAudioParamValueBlock::idOf(double value) {
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double rounded = value < 0.0 ? -std::floor(0.5 - value) : std::floor(value + 0.5);
    // NaN fails both comparisons.
    if (!(rounded > -9223372036854775808.0 && rounded < 9223372036854775808.0)) return 0;
    // Keeps the low 32 bits, so 4294967297.0 gives 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(rounded)));
}

CError* CAudioParamValueBlock::save(COutputStream& stream) const {
    // Negative integers are written as their u32 bit patterns and load reads them back as i32; the
    // flags are written as 0 or 1.
    const std::uint32_t header[8] = {
        static_cast<std::uint32_t>(group),       static_cast<std::uint32_t>(first),
        static_cast<std::uint32_t>(count),       resize ? 1u : 0u,
        static_cast<std::uint32_t>(format.elementSize), static_cast<std::uint32_t>(format.dataType),
        format.isSingleGroup ? 1u : 0u,          format.isSingleElement ? 1u : 0u};
    for (std::uint32_t word : header) TRV_CHECK(CAudioStreamIO::writeU32(stream, word));
    const std::int64_t n = valueCount();
    if (format.dataType == CAudioParamFormat::kTypeFloat) {
        if (n > 0 && values) {
            TRV_CHECK(CAudioStreamIO::writeF64Array(stream, values, std::uint32_t(n)));
        } else {
            // A block without values still writes the payload its header announces.
            const double zero = 0.0;
            // Zeros keep the payload as long as the header's count says, so a reader stays
            // aligned.
            for (std::int64_t i = 0; i < n; ++i) TRV_CHECK(CAudioStreamIO::writeF64Array(stream, &zero, 1));
        }
        return nullptr;
    }
    // Items travel as clones numbered 1..count in element order; an element
    // whose item is missing is written as an empty item of the block's kind.
    CAudioParamData items;
    // A fresh store numbers its clones from 1 in element order; copyItem returning 0 is taken as a
    // missing item.
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t id = values && data ? items.copyItem(idOf(values[i]), *data) : 0;
        if (id == 0)
            id = format.dataType == CAudioParamFormat::kTypeRaw ? items.addRaw() : items.addString(CString::emptyString);
        TRV_CHECK(CAudioStreamIO::writeU32(stream, id));
    }
    // The store record follows all ids, which is the order load expects.
    TRV_CHECK(items.save(stream));
    return nullptr;
}

bool CAudioParamValueBlock::hasOnlyFiniteValues() const {
    // Item types and blocks without values count as finite.
    if (format.hasItems() || !values) return true;
    const std::int64_t n = valueCount();
    for (std::int64_t i = 0; i < n; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

CError* CAudioParamValueBlock::load(CInputStream& stream, CAudioParamValueBuffer& buffer, void* sourceObject) {
    std::uint32_t word = 0;
    TRV_CHECK(CAudioStreamIO::readI32(stream, &group));
    TRV_CHECK(CAudioStreamIO::readI32(stream, &first));
    TRV_CHECK(CAudioStreamIO::readI32(stream, &count));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &word));
    resize = word != 0;
    source = sourceObject;
    TRV_CHECK(CAudioStreamIO::readI32(stream, &format.elementSize));
    TRV_CHECK(CAudioStreamIO::readI32(stream, &format.dataType));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &word));
    format.isSingleGroup = word != 0;
    TRV_CHECK(CAudioStreamIO::readU32(stream, &word));
    format.isSingleElement = word != 0;
    // values stays null until the payload is read, so a failed load leaves the block without a
    // pointer into the buffer.
    values = nullptr;
    data = &buffer.data;

    // Nothing is allocated before the header has proved sound.
    const bool itemTypes = format.hasItems();
    // The int64 product cannot overflow. With elementSize 2, a count of 524288 addresses exactly
    // kMaxValues and passes, while 524289 fails.
    if (group < 0 || group > kWholeStorage || first < 0 || count < 0 || !format.isValid() ||
        (std::int64_t(first) + count) * format.elementSize > kMaxValues)
        return TRV_ERROR("@trvstr_CAudioParamValueBlock_load_HeaderError Invalid value block (group %1, first %2, count %3, esize %4, dtype %5).",
                         CString::fromInt(group), CString::fromInt(first), CString::fromInt(count),
                         CString::fromInt(format.elementSize), CString::fromInt(format.dataType));
    // n cannot exceed kMaxValues here, so it fits in 32 bits.
    const std::uint32_t n = static_cast<std::uint32_t>(std::int64_t(count) * format.elementSize);
    // Floats take 8 bytes each; ids 4 each, followed by at least the store's count.
    if (!CAudioStreamIO::fitsData(stream, std::uint64_t(n) + (itemTypes ? 1 : 0), itemTypes ? 4 : 8))
        return TRV_ERROR("@trvstr_CAudioParamValueBlock_load_SizeError Value block of %1 elements exceeds the data.",
                         CString::fromInt(count));

    // Old values are released before the new allocation; with n 0 the buffer stays empty.
    buffer.values.release();
    if (n > 0) buffer.values.allocate(n);
    if (!itemTypes) {
        TRV_CHECK(CAudioStreamIO::readF64Array(stream, buffer.values.data(), n));
    } else {
        CArray<std::int32_t> ids;
        ids.setCount(count);
        // All ids are read first because the record places the item store after them.
        for (std::int32_t i = 0; i < count; ++i) TRV_CHECK(CAudioStreamIO::readI32(stream, &ids[i]));
        TRV_CHECK(buffer.data.load(stream));
        for (std::int32_t i = 0; i < count; ++i) {
            // Every id is checked against the store that was read with it before the id is stored
            // as a value.
            if (!buffer.data.hasItem(ids[i]))
                return TRV_ERROR("@trvstr_CAudioParamValueBlock_load_IdError Item id %1 not found in the block's items.",
                                 CString::fromInt(ids[i]));
            buffer.values[i] = ids[i];
        }
    }
    // A block with n 0 carries a null values pointer.
    values = n > 0 ? buffer.values.data() : nullptr;
    return nullptr;
}
