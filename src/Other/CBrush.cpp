/*
 * Builds anti-aliased disc coverage stamps, stores them in a little-endian stream form, and caches
 * one brush per diameter. create samples a disc once for each sub-pixel position through
 * renderDiscRow and writes the results into the owned table. read checks every header value and
 * the table length before it sets any field; it then either points at a memory stream's data or
 * swaps in a freshly read buffer. write emits the same layout that read accepts.
 * CBrushCache::getBrush builds a brush, under its mutex, the first time a diameter is asked for.
 */
#include "Other/CBrush.h"

#include <cmath>
#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CScopedLock.h"
#include "Core/CString.h"
#include "Other/GraphicsRound.h"

namespace {

// The 40 sub-scanlines sit at the centres of 40 equal bands of the pixel row: the first at r +
// 0.0125 and the last at r + 0.9875.
constexpr int kSubScanlines = 40;
constexpr double kSubScanlineStep = 0.025;
constexpr double kFirstSubScanline = 0.0125;
// 255 / 40: a pixel covered on every sub-scanline becomes 255.
constexpr double kCoverageScale = 6.375;

// A diameter that builds a stamp: below 0 or not a number counts as 0.
double usableDiameter(double diameter) {
    // A NaN fails the >= test and an infinity fails isfinite, so both become 0.
    return diameter >= 0.0 && std::isfinite(diameter) ? diameter : 0.0;
}

// Coverage bytes of n pixels of row r (pixel-edge coordinates) of a disc of
// that radius centred at (cx, cy).
void renderDiscRow(std::int32_t n, std::uint8_t* out, std::int32_t r, double radius, double cx, double cy) {
    // A stamp row never exceeds kMaxStampSize, so it fits on the stack; a wider renderDisc row
    // gets a heap buffer that lives until the function returns.
    double accumulators[CBrush::kMaxStampSize];
    double* acc = accumulators;
    // Only renderDisc asks for rows wider than a stamp.
    CByteBuffer wide;
    if (n > CBrush::kMaxStampSize) {
        wide.reallocate(std::uint32_t(n) * sizeof(double));
        acc = reinterpret_cast<double*>(wide.data());
    }
    for (std::int32_t c = 0; c < n; ++c) acc[c] = 0.0;
    const double radius2 = radius * radius;
    for (int i = 0; i < kSubScanlines; ++i) {
        const double y = r + kFirstSubScanline + kSubScanlineStep * i;
        const double d = y - cy;
        // A sub-scanline that misses the disc adds nothing, which also keeps the sqrt argument
        // positive.
        if (d * d >= radius2) continue;
        const double hw = std::sqrt(radius2 - d * d);
        for (std::int32_t c = 0; c < n; ++c) {
            // This is the overlap of pixel [c, c+1) with the chord [-hw, hw] about the centre. For
            // example, with radius 1, cx 1 and d 0, pixel 0 gets right 0 minus left -1, which is
            // 1. A pixel covered on all 40 sub-scanlines sums to 40, and 40 × 6.375 = 255.
            const double left = std::fmax(c - cx, -hw);
            const double right = std::fmin(c + 1 - cx, hw);
            if (right > left) acc[c] += right - left;
        }
    }
    for (std::int32_t c = 0; c < n; ++c) {
        const double v = roundHalfAway(acc[c] * kCoverageScale);
        // The clamp keeps accumulated rounding within the byte range.
        out[c] = std::uint8_t(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v);
    }
}

// The value is assembled from little-endian bytes, so the result does not depend on host byte
// order.
CError* readI32(CInputStream& stream, std::int32_t& out) {
    std::uint8_t bytes[4];
    TRV_CHECK(stream.read(bytes, 4));
    out = std::int32_t(std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) | (std::uint32_t(bytes[2]) << 16) |
                       (std::uint32_t(bytes[3]) << 24));
    return nullptr;
}

CError* writeBrushU32(COutputStream& stream, std::uint32_t value) {
    const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 24)};
    return stream.write(bytes, 4);
}

// Writes the double's bit pattern least significant byte first, which is the order the stream form
// uses.
CError* writeF64(COutputStream& stream, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, 8);
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = std::uint8_t(bits >> (8 * i));
    return stream.write(bytes, 8);
}

}  // namespace

void CBrush::create(std::int32_t bits, double diam) {
    const std::int32_t s = bits < 0 ? 0 : bits > kMaxSubpixelBits ? kMaxSubpixelBits : bits;
    diam = usableDiameter(diam);
    // The extra pixel leaves room for the centre shift of up to one pixel across sub-pixel
    // positions. For example, diameter 3 gives K 4 and radius 1.5. Diameter 20 gives span 21, so K
    // is capped at 16 and the radius at 7.5. Diameter 0 gives an empty 1 x 1 stamp.
    const double span = std::ceil(1.0 + diam);
    const std::int32_t k = span <= kMaxStampSize ? std::int32_t(span) : kMaxStampSize;
    const double radius = span <= kMaxStampSize ? diam / 2.0 : kMaxRadius;
    const std::int32_t positions = 1 << s;
    const std::uint32_t rowLength = std::uint32_t(k) << s;

    // The loops below write every byte of the table: each fy, r and fx covers one K-byte slice,
    // and together they tile all (2^s × K)^2 bytes.
    stamps.reallocate(tableSize(k, s));
    for (std::int32_t fy = 0; fy < positions; ++fy) {
        for (std::int32_t fx = 0; fx < positions; ++fx) {
            // Stamp (fx, fy) shifts the disc right and down by fx / 2^s and fy / 2^s pixels; with
            // s 4, fx 8 gives +0.5.
            const double cx = radius + double(fx) / positions;
            const double cy = radius + double(fy) / positions;
            for (std::int32_t r = 0; r < k; ++r)
                renderDiscRow(k, stamps.data() + std::size_t(fy * k + r) * rowLength + std::size_t(fx) * k, r,
                              radius, cx, cy);
        }
    }
    // Pixel 0's centre is at 0.5, so the disc centre at sub-pixel position 0 lies radius - 0.5
    // beyond it.
    centreOffset = radius - 0.5;
    diameter = diam;
    stampSize = k;
    subpixelBits = s;
    // Clearing the in-place pointer makes stampTable() return the table just built.
    stampsInPlace = nullptr;
}

void CBrush::renderDisc(std::int32_t n, std::uint8_t* out, std::int32_t stride, double diam, double cx, double cy) {
    const double radius = usableDiameter(diam) / 2.0;
    for (std::int32_t r = 0; r < n; ++r) renderDiscRow(n, out + std::ptrdiff_t(r) * stride, r, radius, cx, cy);
}

CError* CBrush::read(CInputStream& stream) {
    // The fields are parsed into locals so that a failed read leaves the brush unchanged.
    double offset = 0.0;
    double diam = 0.0;
    std::int32_t k = 0;
    std::int32_t s = 0;
    TRV_CHECK(stream.readDouble(offset));
    TRV_CHECK(stream.readDouble(diam));
    TRV_CHECK(readI32(stream, k));
    TRV_CHECK(readI32(stream, s));
    // The stamp painters read K x K bytes per stamp row from the table at
    // offsets given by K and s: values that do not fit the table would send
    // them past it.
    if (k < 1 || k > kMaxStampSize)
        return TRV_ERROR("@trvstr_CBrush_read_BadStampSize Brush stamp size %1 is outside 1 to %2.",
                         CString::fromInt(k), CString::fromInt(kMaxStampSize));
    if (s < 0 || s > kMaxSubpixelBits)
        return TRV_ERROR("@trvstr_CBrush_read_BadSubpixelBits Brush sub-pixel bits %1 are outside 0 to %2.",
                         CString::fromInt(s), CString::fromInt(kMaxSubpixelBits));
    if (!std::isfinite(offset) || !std::isfinite(diam))
        return TRV_ERROR("@trvstr_CBrush_read_BadGeometry Brush centre offset or diameter is not a finite number.");
    // k and s are already checked here, so the size is at most (16 << 4)^2 = 65536 and cannot
    // overflow.
    const std::uint32_t needed = tableSize(k, s);

    // The memory pointer is taken before the buffer is skipped, so memory + 4 steps over its u32
    // size prefix to the first table byte.
    if (const std::uint8_t* memory = stream.getMemoryPtr()) {
        std::uint32_t size = 0;
        TRV_CHECK(stream.skipBuffer(&size));
        if (size < needed)
            return TRV_ERROR("@trvstr_CBrush_read_TableTooSmall Brush stamp table of %1 bytes is smaller than the %2 bytes of its stamps.",
                             CString::fromInt64(size), CString::fromInt64(needed));
        stamps.clear();
        stampsInPlace = memory + 4;
    } else {
        CByteBuffer table;
        TRV_CHECK(stream.readBuffer(table));
        if (table.size() < needed)
            return TRV_ERROR("@trvstr_CBrush_read_TableTooSmall Brush stamp table of %1 bytes is smaller than the %2 bytes of its stamps.",
                             CString::fromInt64(table.size()), CString::fromInt64(needed));
        // The swap hands the read bytes to the brush without a copy; the old table leaves with the
        // local buffer.
        stamps.swap(table);
        stampsInPlace = nullptr;
    }
    centreOffset = offset;
    diameter = diam;
    stampSize = k;
    subpixelBits = s;
    return nullptr;
}

CError* CBrush::write(COutputStream& stream) const {
    const std::uint8_t* table = stampTable();
    // The byte count comes from K and s, which are the same numbers read uses to check the table.
    std::uint32_t size = tableSize(stampSize, subpixelBits);
    // A brush that was never built has no table.
    if (!table || stampSize < 1) size = 0;
    // The count is held to the owned buffer's length, so the write never reads past it.
    if (!stampsInPlace && size > stamps.size()) size = stamps.size();
    TRV_CHECK(writeF64(stream, centreOffset));
    TRV_CHECK(writeF64(stream, diameter));
    TRV_CHECK(writeBrushU32(stream, std::uint32_t(stampSize)));
    TRV_CHECK(writeBrushU32(stream, std::uint32_t(subpixelBits)));
    TRV_CHECK(writeBrushU32(stream, size));
    if (size > 0) TRV_CHECK(stream.write(table, size));
    return nullptr;
}

CBrush* CBrushCache::getBrush(double diameter) {
    // Clamping the key makes negative, NaN and infinite diameters all share the entry of diameter
    // 0.
    const double key = usableDiameter(diameter);
    CScopedLock<CMutex> lock(mMutex);
    if (CBrush* brush = mBrushes.findValue(key)) return brush;
    // The brush is built while the lock is still held, so no other caller gets it half-built.
    CBrush* brush = &mBrushes.findOrInsert(key)->value;
    brush->create(kSubpixelBits, key);
    return brush;
}
