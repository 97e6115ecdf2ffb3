#include "Audio/CAudioParamChange.h"

#include <cstring>

#include "Core/CArray.h"

namespace {

// Most values a record may hold: its bytes stay within a signed 32-bit size.
constexpr std::int64_t kMaxRecordValues = 0x7FFFFFFF / 8;

// The values of block as this record will hold them: floats copied, item ids
// replaced by the ids of clones made in store. A missing value array reads as
// zeros (no item).
void takeValues(const CAudioParamValueBlock& block, CAudioParamData& store, double* out, std::int64_t n) {
    if (!block.values) {
        for (std::int64_t i = 0; i < n; ++i) out[i] = 0.0;
        return;
    }
    if (!block.format.hasItems()) {
        std::memcpy(out, block.values, std::size_t(n) * sizeof(double));
        return;
    }
    for (std::int64_t i = 0; i < n; ++i)
        out[i] = block.data ? store.copyItem(CAudioParamValueBlock::idOf(block.values[i]), *block.data) : 0;
}

}  // namespace

CAudioParamChange::CAudioParamChange(CAudioParam* parameterObject, const CAudioParamValueBlock& source)
    : parameter(parameterObject), block(source) {
    block.data = &data;
    block.values = nullptr;
    if (source.count < 1) return;
    const std::int64_t n = source.valueCount();
    if (n < 1 || n > kMaxRecordValues) {
        block.count = 0;
        return;
    }
    values.allocate(std::uint32_t(n));
    takeValues(source, data, values.data(), n);
    pointBlock();
}

void CAudioParamChange::pointBlock() {
    block.values = block.valueCount() > 0 ? values.data() : nullptr;
}

void CAudioParamChange::dropElements(std::int32_t from, std::int32_t to) {
    if (!block.format.hasItems()) return;
    for (std::int32_t e = from; e < to; ++e) data.removeItem(CAudioParamValueBlock::idOf(values[std::size_t(e)]));
}

bool CAudioParamChange::mergeValues(const CAudioParamValueBlock& later) {
    if (later.format != block.format || !later.format.isValid()) return false;
    if (later.first < 0 || later.count < 0 || (later.count > 0 && !later.values)) return false;
    const std::int64_t esize = block.format.elementSize;
    const std::int64_t a = block.first, n = block.count;
    const std::int64_t b = later.first, m = later.count;
    const std::int64_t lastEnd = a + n > b + m ? a + n : b + m;
    if ((lastEnd - (a < b ? a : b)) * esize > kMaxRecordValues) return false;
    if (b <= a) {
        if (!later.resize && b + m < a) return false;  // a gap before this record
    } else if (b > a + n) {
        return false;  // a gap after this record
    }

    // The incoming values (and clones of their items) are taken first: the
    // block may point into this record.
    CArray<double> incoming;
    incoming.setCount(static_cast<int>(m * esize));
    takeValues(later, data, incoming.data(), m * esize);
    const std::size_t elementBytes = std::size_t(esize) * sizeof(double);

    if (b <= a && later.resize) {
        // The later block replaces this record completely.
        dropElements(0, std::int32_t(n));
        if (std::uint64_t(m * esize) > values.capacity()) values.reallocate(std::uint32_t(m * esize));
        block.first = later.first;
        block.count = later.count;
        block.resize = true;
        if (m > 0) std::memcpy(values.data(), incoming.data(), std::size_t(m) * elementBytes);
    } else if (b <= a) {
        const std::int64_t d = a - b;
        if (n + d <= m) {
            // The later block covers this record.
            dropElements(0, std::int32_t(n));
            values.reallocate(std::uint32_t(m * esize));
            if (m > 0) std::memcpy(values.data(), incoming.data(), std::size_t(m) * elementBytes);
            block.count = later.count;
        } else {
            // This record reaches beyond the later block's end: its tail is kept.
            CBuffer<double> merged;
            merged.allocate(std::uint32_t((n + d) * esize));
            if (m > 0) std::memcpy(merged.data(), incoming.data(), std::size_t(m) * elementBytes);
            if (m > d) dropElements(0, std::int32_t(m - d));
            std::memcpy(merged.data() + std::size_t(m * esize), values.data() + std::size_t((m - d) * esize),
                        std::size_t(n - (m - d)) * elementBytes);
            values.swap(merged);
            block.count = std::int32_t(n + d);
        }
        block.first = later.first;
    } else {
        const std::int64_t off = b - a;
        const std::int64_t end = off + m;
        dropElements(std::int32_t(off), std::int32_t(end < n ? end : n));
        if (end > n) {
            if (std::uint64_t(end * esize) > values.capacity()) values.setCapacity(std::uint32_t(end * esize));
            block.count = std::int32_t(end);
        }
        if (m > 0) std::memcpy(values.data() + std::size_t(off * esize), incoming.data(), std::size_t(m) * elementBytes);
        if (later.resize) {
            // Elements past the later block's end no longer count.
            dropElements(std::int32_t(end), block.count);
            block.count = std::int32_t(end);
            block.resize = true;
        }
    }
    pointBlock();
    return true;
}
