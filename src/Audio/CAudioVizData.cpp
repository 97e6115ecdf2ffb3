/*
 * Serialises visualisation records (meter, info, spectrum, scope) to and from streams, copies them
 * and counts their references. Every kind's save and load handle the common fields first and then
 * the kind's own fields, in the same order. readNew reads a kind and a payload size, makes the
 * record through create, and loads it through a CPayloadStream bounded by that size, so that
 * counts read from the payload cannot run past the record; unknown kinds are skipped. clone
 * dispatches on type to each kind's copy, and scope records rebuild their grid pointers into their
 * cells after load or copy.
 */
#include "Audio/CAudioVizData.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace {

// Single values go through the array writer and reader, so they share the stream format of f64
// arrays.
CError* writeVizF64(COutputStream& stream, double value) { return CAudioStreamIO::writeF64Array(stream, &value, 1); }
CError* readVizF64(CInputStream& stream, double* value) { return CAudioStreamIO::readF64Array(stream, value, 1); }

// A view of the next size bytes of a stream: reads beyond them fail, and it
// tells how many of them are left, so that the counts a record reads are
// bounded by its payload.
class CPayloadStream : public CInputStream {
public:
    CPayloadStream(CInputStream& inner, std::uint32_t size) : mInner(inner), mLeft(size) {}

    // A non-positive count reads nothing and succeeds. A read that would pass the bound fails
    // without touching the inner stream.
    CError* read(void* buffer, std::int32_t count) override {
        if (count <= 0) return nullptr;
        if (std::uint32_t(count) > mLeft)
            return TRV_ERROR("@trvstr_CAudioVizData_read_EOP Read beyond the end of the record.");
        // The bound shrinks before the inner read, so a failed inner read still uses up its bytes.
        mLeft -= std::uint32_t(count);
        return mInner.read(buffer, count);
    }
    bool getBytesLeft(std::uint64_t* count) override {
        std::uint64_t inner = 0;
        *count = mInner.getBytesLeft(&inner) && inner < mLeft ? inner : mLeft;
        return true;
    }
    std::uint32_t left() const { return mLeft; }

private:
    CInputStream& mInner;
    std::uint32_t mLeft;
};

// Reads a u32 count of elements of elementSize bytes that must fit the data
// the stream has left (and a signed 32-bit byte count).
CError* readCount(CInputStream& stream, std::uint32_t elementSize, std::uint32_t* count) {
    TRV_CHECK(CAudioStreamIO::readU32(stream, count));
    // The byte count must fit a signed 32-bit value, e.g. 0x20000000 elements of 8 bytes give 2^32
    // bytes and are refused, and the stream must still hold that much data.
    if (std::uint64_t(*count) * elementSize > std::uint64_t(std::numeric_limits<std::int32_t>::max()) ||
        !CAudioStreamIO::fitsData(stream, *count, elementSize))
        return TRV_ERROR("@trvstr_CAudioVizData_load_BadCount Invalid element count %1 in a visualisation record.",
                         CString::fromInt64(std::int64_t(*count)));
    return nullptr;
}

// Makes array hold n elements; a pool block is taken only when the inline
// room (or the current block) is too small, and then of exactly n.
template <typename T>
void resizeExact(CArray<T>& array, std::uint32_t n) {
    // Capacity only grows, so a large enough array keeps its storage. The new elements are filled
    // by the reads that follow.
    if (n > array.capacity()) array.storage().setCapacity(n);
    array.setCountRaw(int(n));
}

}  // namespace

// ---- Common part ----

void CAudioVizData::release() {
    // A count below 2 means this is the last holder, so the record is deleted; otherwise one
    // reference is dropped.
    if (refCount < 2) delete this;
    else --refCount;
}

// Copies only the fields the common save writes; type and refCount are left as the new record has
// them.
void CAudioVizData::copyCommon(const CAudioVizData& source) {
    channel = source.channel;
    group = source.group;
    element = source.element;
    timeStamp = source.timeStamp;
    slot = source.slot;
}

// Wire order of the common part: u32 channel, group, element, f64 time stamp, i32 slot. load reads
// the same order.
CError* CAudioVizData::save(COutputStream& stream) const {
    TRV_CHECK(CAudioStreamIO::writeU32(stream, channel));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, group));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, element));
    TRV_CHECK(writeVizF64(stream, timeStamp));
    TRV_CHECK(CAudioStreamIO::writeI32(stream, slot));
    return nullptr;
}

CError* CAudioVizData::load(CInputStream& stream) {
    TRV_CHECK(CAudioStreamIO::readU32(stream, &channel));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &group));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &element));
    TRV_CHECK(readVizF64(stream, &timeStamp));
    TRV_CHECK(CAudioStreamIO::readI32(stream, &slot));
    return nullptr;
}

// Returns null for an unknown kind, which readNew uses to skip the payload.
CAudioVizData* CAudioVizData::create(std::uint32_t kind) {
    switch (kind) {
        case kTypeMeter: return new CAudioVizDataMeter();
        case kTypeInfo: return new CAudioVizDataInfo();
        case kTypeSpectrum: return new CAudioVizDataSpectrum();
        case kTypeScope: return new CAudioVizDataVScope();
        default: return nullptr;
    }
}

// Dispatches on the stored type; a record of an unknown type clones to null.
CAudioVizData* CAudioVizData::clone() const {
    switch (type) {
        case kTypeMeter: return static_cast<const CAudioVizDataMeter*>(this)->copy();
        case kTypeInfo: return static_cast<const CAudioVizDataInfo*>(this)->copy();
        case kTypeSpectrum: return static_cast<const CAudioVizDataSpectrum*>(this)->copy();
        case kTypeScope: return static_cast<const CAudioVizDataVScope*>(this)->copy();
        default: return nullptr;
    }
}

CError* CAudioVizData::readNew(CInputStream& stream, CAudioVizData*& record) {
    std::uint32_t kind = 0, size = 0;
    TRV_CHECK(CAudioStreamIO::readU32(stream, &kind));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &size));
    // The size is checked before the kind, so a size beyond the data is an error even for an
    // unknown kind.
    if (!CAudioStreamIO::fitsData(stream, size, 1))
        return TRV_ERROR("@trvstr_CAudioVizData_readNew_BadSize Visualisation record size %1 exceeds the data.",
                         CString::fromInt64(std::int64_t(size)));
    CAudioVizData* fresh = create(kind);
    if (!fresh) {
        // Unknown kind: its payload is skipped (in steps a signed count holds).
        std::uint32_t left = size;
        while (left > 0) {
            // Steps of at most 2^30 fit the signed count of skip: size 0x90000000 is skipped as
            // 0x40000000, 0x40000000, 0x10000000.
            std::uint32_t step = left > 0x40000000u ? 0x40000000u : left;
            TRV_CHECK(stream.skip(std::int32_t(step)));
            left -= step;
        }
        // The caller's previous record is released both here and on success; on an error it is
        // left as it was.
        releaseRecord(record);
        return nullptr;
    }
    CPayloadStream payload(stream, size);
    // A record that failed to load was never handed out, so it is deleted directly.
    if (CError* error = fresh->load(payload)) {
        delete fresh;
        return TRV_FRAME(error);
    }
    releaseRecord(record);
    record = fresh;
    return nullptr;
}

// ---- Meter ----

double CAudioVizDataMeter::toDb(double value) { return std::log(std::fabs(value) + 1e-15) * 8.685889638065037; }

CError* CAudioVizDataMeter::save(COutputStream& stream) const {
    TRV_CHECK(CAudioVizData::save(stream));
    TRV_CHECK(writeVizF64(stream, level));
    TRV_CHECK(writeVizF64(stream, peak));
    return nullptr;
}

CError* CAudioVizDataMeter::load(CInputStream& stream) {
    TRV_CHECK(CAudioVizData::load(stream));
    TRV_CHECK(readVizF64(stream, &level));
    TRV_CHECK(readVizF64(stream, &peak));
    return nullptr;
}

CAudioVizDataMeter* CAudioVizDataMeter::copy() const {
    auto* result = new CAudioVizDataMeter();
    result->copyCommon(*this);
    result->level = level;
    result->peak = peak;
    return result;
}

// ---- Info ----

CError* CAudioVizDataInfo::save(COutputStream& stream) const {
    TRV_CHECK(CAudioVizData::save(stream));
    TRV_CHECK(stream.writeString(text));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, number));
    return nullptr;
}

CError* CAudioVizDataInfo::load(CInputStream& stream) {
    TRV_CHECK(CAudioVizData::load(stream));
    TRV_CHECK(stream.readString(text));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &number));
    return nullptr;
}

CAudioVizDataInfo* CAudioVizDataInfo::copy() const {
    auto* result = new CAudioVizDataInfo();
    result->copyCommon(*this);
    result->text = text;
    result->number = number;
    return result;
}

// ---- Spectrum ----

CError* CAudioVizDataSpectrum::save(COutputStream& stream) const {
    TRV_CHECK(CAudioVizData::save(stream));
    // The count goes first so that load can check it with readCount (8-byte elements) before
    // sizing values.
    TRV_CHECK(CAudioStreamIO::writeU32(stream, std::uint32_t(values.count())));
    TRV_CHECK(CAudioStreamIO::writeF64Array(stream, values.data(), std::uint32_t(values.count())));
    TRV_CHECK(writeVizF64(stream, extraReal1));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, extraCount1));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, extraCount2));
    TRV_CHECK(writeVizF64(stream, extraReal2));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, extraCount3));
    return nullptr;
}

// Fields are read in exactly the order save writes them.
CError* CAudioVizDataSpectrum::load(CInputStream& stream) {
    TRV_CHECK(CAudioVizData::load(stream));
    std::uint32_t n = 0;
    TRV_CHECK(readCount(stream, 8, &n));
    resizeExact(values, n);
    TRV_CHECK(CAudioStreamIO::readF64Array(stream, values.data(), n));
    TRV_CHECK(readVizF64(stream, &extraReal1));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &extraCount1));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &extraCount2));
    TRV_CHECK(readVizF64(stream, &extraReal2));
    TRV_CHECK(CAudioStreamIO::readU32(stream, &extraCount3));
    return nullptr;
}

CAudioVizDataSpectrum* CAudioVizDataSpectrum::copy() const {
    auto* result = new CAudioVizDataSpectrum();
    result->copyCommon(*this);
    result->values = values;
    result->extraReal1 = extraReal1;
    result->extraCount1 = extraCount1;
    result->extraCount2 = extraCount2;
    result->extraReal2 = extraReal2;
    result->extraCount3 = extraCount3;
    return result;
}

// ---- Scope ----

std::uint64_t CAudioVizDataVScope::getRequiredCellCount() const {
    // Each grid is size by size cells, summed in 64 bits: sizes {2, 3} need 4 + 9 = 13 cells.
    // Sizes of 0 or below need none.
    std::uint64_t total = 0;
    for (std::int32_t size : gridSizes)
        if (size > 0) total += std::uint64_t(size) * std::uint64_t(size);
    return total;
}

void CAudioVizDataVScope::setupLayout(bool clear) {
    layoutSizes = gridSizes;
    if (clear) {
        std::uint64_t total = getRequiredCellCount();
        // Totals whose byte size would not fit a signed 32-bit count become 0, leaving no cells;
        // every non-empty grid then gets a null start.
        if (total > std::uint64_t(std::numeric_limits<std::int32_t>::max() / 4)) total = 0;
        cells.setCount(int(total));
        if (total > 0) std::memset(cells.data(), 0, std::size_t(total) * sizeof(std::uint32_t));
    }
    gridStarts.setCount(gridSizes.count());
    const std::uint64_t available = std::uint64_t(cells.count());
    std::uint64_t start = 0;
    // Grids lie one after another in cells. With sizes {2, 3} the starts are 0 and 4; if cells
    // held only 10, the second grid (4 + 9 > 10) gets a null start. With no cells, every grid
    // start is null.
    for (int k = 0; k < gridSizes.count(); ++k) {
        const std::int32_t size = gridSizes[k];
        const std::uint64_t need = size > 0 ? std::uint64_t(size) * std::uint64_t(size) : 0;
        gridStarts[k] = start + need <= available && available > 0 ? cells.data() + start : nullptr;
        start += need;
    }
}

CError* CAudioVizDataVScope::save(COutputStream& stream) const {
    TRV_CHECK(CAudioVizData::save(stream));
    // Cells are written one by one as u32, after their count, then the grid sizes as i32 after
    // theirs.
    TRV_CHECK(CAudioStreamIO::writeU32(stream, std::uint32_t(cells.count())));
    for (std::uint32_t cell : cells) TRV_CHECK(CAudioStreamIO::writeU32(stream, cell));
    TRV_CHECK(CAudioStreamIO::writeU32(stream, std::uint32_t(gridSizes.count())));
    for (std::int32_t size : gridSizes) TRV_CHECK(CAudioStreamIO::writeI32(stream, size));
    return nullptr;
}

CError* CAudioVizDataVScope::load(CInputStream& stream) {
    TRV_CHECK(CAudioVizData::load(stream));
    std::uint32_t n = 0;
    TRV_CHECK(readCount(stream, 4, &n));
    resizeExact(cells, n);
    // The cell count was checked against the payload by readCount, so the loop cannot read past
    // the record.
    for (std::uint32_t i = 0; i < n; ++i) TRV_CHECK(CAudioStreamIO::readU32(stream, &cells[int(i)]));
    TRV_CHECK(readCount(stream, 4, &n));
    resizeExact(gridSizes, n);
    for (std::uint32_t i = 0; i < n; ++i) TRV_CHECK(CAudioStreamIO::readI32(stream, &gridSizes[int(i)]));
    // Negative sizes are refused here, although getRequiredCellCount would count them as 0.
    for (std::int32_t size : gridSizes)
        if (size < 0)
            return TRV_ERROR("@trvstr_CAudioVizDataVScope_load_BadGrid Invalid grid size %1 in a scope record.",
                             CString::fromInt(size));
    // After this check every grid fits, so setupLayout gives each one a start.
    if (getRequiredCellCount() > std::uint64_t(cells.count()))
        return TRV_ERROR("@trvstr_CAudioVizDataVScope_load_BadCells Scope grids need more cells than the record "
                         "holds (%1).",
                         CString::fromInt(cells.count()));
    setupLayout(false);
    return nullptr;
}

CAudioVizDataVScope* CAudioVizDataVScope::copy() const {
    auto* result = new CAudioVizDataVScope();
    result->copyCommon(*this);
    result->cells = cells;
    result->gridSizes = gridSizes;
    // gridStarts are pointers into cells and are not copied, so they are rebuilt over the copy's
    // own cells.
    result->setupLayout(false);
    return result;
}
