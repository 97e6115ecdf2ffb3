#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"

class CError;
class CInputStream;
class COutputStream;

// A round, anti-aliased pen tip, pre-rendered as coverage stamps at 2^s x 2^s
// sub-pixel positions, so that a stroke stamps the tip at fractional
// positions instead of rendering a disc each time.
//
// Stamp table: (2^s x K)^2 coverage bytes (0 uncovered, 255 fully covered),
// rows of 2^s x K bytes. The K x K stamp for sub-pixel position (fx, fy)
// occupies rows fy x K .. fy x K + K - 1 and columns fx x K .. fx x K + K - 1:
// byte [(fy x K + row) x (2^s x K) + fx x K + column] is pixel (column, row)
// of that stamp.
//
// Stream form (little-endian): f64 centreOffset, f64 diameter, i32 stampSize,
// i32 subpixelBits, then the table as a byte buffer (u32 size, bytes).
//
// Built once, then only read.
class CBrush {
public:
    static constexpr std::int32_t kMaxStampSize = 16;
    static constexpr std::int32_t kMaxSubpixelBits = 4;
    // Radius of the largest disc, which fills a stamp of kMaxStampSize.
    static constexpr double kMaxRadius = 7.5;

    // Distance from a stamp's first pixel centre to the disc centre at
    // sub-pixel position 0, in pixels: radius - 0.5.
    double centreOffset = 0.0;
    // The owned stamp table.
    CByteBuffer stamps;
    // A table used in place in a memory stream's data; when set it is used
    // instead of stamps.
    const std::uint8_t* stampsInPlace = nullptr;
    double diameter = 0.0;
    // K: width and height of one stamp in pixels.
    std::int32_t stampSize = 0;
    // s: 2^s sub-pixel positions per axis.
    std::int32_t subpixelBits = 0;

    CBrush() = default;
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    // Brushes are pool blocks.
    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept {
        if (block) memFree(block);
    }

    const std::uint8_t* stampTable() const { return stampsInPlace ? stampsInPlace : stamps.data(); }
    // Bytes of one table row: 2^s x K.
    std::uint32_t stampRowLength() const { return std::uint32_t(stampSize) << subpixelBits; }
    // (2^s x K)^2 for the given stamp size and sub-pixel bits.
    static std::uint32_t tableSize(std::int32_t stampSize, std::int32_t subpixelBits) {
        const std::uint32_t row = std::uint32_t(stampSize) << subpixelBits;
        return row * row;
    }

    // Builds the stamps of a disc of that diameter: K = min(ceil(1 +
    // diameter), 16), radius diameter / 2 (7.5 when the stamp size is capped).
    // Sub-pixel bits are held to 0..4; a diameter below 0 or not finite
    // counts as 0 (an empty 1 x 1 stamp). An existing owned table is replaced
    // and an in-place one dropped.
    void create(std::int32_t subpixelBits, double diameter);

    // Renders one disc of the diameter centred at (cx, cy) (pixel-edge
    // coordinates of the block: pixel (c, r) covers [c, c + 1) x [r, r + 1))
    // into an n x n block of coverage bytes, row r at out + r x stride.
    // Each pixel row is sampled on 40 sub-scanlines; each contributes the
    // exact horizontal overlap of the disc with the pixel.
    static void renderDisc(std::int32_t n, std::uint8_t* out, std::int32_t stride, double diameter, double cx,
                           double cy);

    // Reads the stream form. From a stream that exposes its data in memory
    // the table is used in place (the memory must outlive the brush) and the
    // owned table emptied; otherwise it is read into stamps. A stamp size
    // outside 1..16, sub-pixel bits outside 0..4, a table smaller than its
    // stamps need, or a centre offset or diameter that is not a finite
    // number is refused with an error. A failed read leaves the brush as it
    // was.
    CError* read(CInputStream& stream);
    // Writes the stream form with the table in use (the in-place one when
    // set), (2^s x K)^2 bytes of it.
    CError* write(COutputStream& stream) const;
};

// One brush per diameter, built on first request and kept until the cache
// goes. Safe to use from several threads.
class CBrushCache {
public:
    static constexpr std::int32_t kSubpixelBits = 4;

    CBrushCache() = default;
    CBrushCache(const CBrushCache&) = delete;
    CBrushCache& operator=(const CBrushCache&) = delete;

    // The brush of that diameter (4 sub-pixel bits), built under the cache's
    // lock on first request. Diameters below 0 or not finite share the brush
    // of diameter 0.
    CBrush* getBrush(double diameter);

    int count() const { return mBrushes.count(); }

private:
    CMutex mMutex;
    CMap<double, CBrush> mBrushes;
};
