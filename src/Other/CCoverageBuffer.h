#pragma once

#include <cstdint>
#include <cstring>

#include "Core/CCheckedObject.h"

class CBrush;
class CColor;
class CLinearBitmap;

// Cohen-Sutherland clipping of the segment (x1, y1)-(x2, y2) to the
// rectangle [xmin, xmax] x [ymin, ymax]; the kept part replaces the ends.
// Returns true when the segment lies wholly outside (nothing kept), and for
// coordinates that are not numbers.
bool clipSegment(double xmin, double ymin, double xmax, double ymax, double& x1, double& y1, double& x2,
                 double& y2);

// Calls segment(x1, y1, x2, y2) for each segment of a polyline of count
// (x, y) points, moved by (dx, dy) and clipped to [xmin, xmax] x
// [ymin, ymax]; segments wholly outside are skipped. Returns true when the
// last segment was kept, with its clipped end in endX and endY.
template <typename Segment>
bool forEachClippedSegment(const double* points, std::int32_t count, double dx, double dy, double xmin, double ymin,
                           double xmax, double ymax, double& endX, double& endY, Segment segment) {
    bool lastKept = false;
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        double x1 = points[2 * i] + dx, y1 = points[2 * i + 1] + dy;
        double x2 = points[2 * i + 2] + dx, y2 = points[2 * i + 3] + dy;
        lastKept = !clipSegment(xmin, ymin, xmax, ymax, x1, y1, x2, y2);
        if (!lastKept) continue;
        endX = x2;
        endY = y2;
        segment(x1, y1, x2, y2);
    }
    return lastKept;
}

// The coverage of a brush stroke over a bitmap, with a margin of 16 pixels on
// every side: buffer column c and row r cover bitmap pixel (c - 16, r - 16).
// One per bitmap, owned by it.
//
// Memory: height + 32 rows of width + 40 bytes. A row starts with two u32,
// the first covered column and the end column (exclusive), 0xFFFFFFFF in the
// first meaning an empty row; then width + 32 coverage bytes, column 0
// first. Only the bytes in [first, end) are defined.
//
// Stamps combine by maximum: overlapping stamps of one stroke never add up.
class CCoverageBuffer : public CTrvMemAllocator {
public:
    static constexpr std::int32_t kMargin = 16;
    static constexpr std::int32_t kRowHeader = 8;
    static constexpr std::uint32_t kEmptyRow = 0xFFFFFFFFu;
    // Fixed-point positions: 1 pixel = 2^20.
    static constexpr std::int32_t kFixedBits = 20;
    static constexpr double kFixedOne = 1048576.0;
    // Coverage below this is not blended.
    static constexpr std::uint8_t kMinCoverage = 3;

    // The brush of the stroke being stamped: its table, 2^s x K bytes per
    // table row, K, s, 2^s - 1 and 20 - s.
    const std::uint8_t* stampTable = nullptr;
    std::uint32_t stampRowLength = 0;
    std::int32_t stampSize = 0;
    std::int32_t subpixelBits = 0;
    std::uint32_t subpixelMask = 0;
    std::int32_t shift = kFixedBits;
    // The bitmap's size.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t* data = nullptr;  // pool block
    std::uint8_t* rows = nullptr;  // the first row; equal to data
    std::int32_t rowStride = 0;    // width + 40

    CCoverageBuffer() = default;
    ~CCoverageBuffer() override;
    CCoverageBuffer(const CCoverageBuffer&) = delete;
    CCoverageBuffer& operator=(const CCoverageBuffer&) = delete;

    // Takes the size of a bitmap: (height + 32) x (width + 40) bytes from the
    // pools, nothing for 0 x 0. The previous memory is freed.
    void init(std::int32_t newWidth, std::int32_t newHeight);
    // Marks every row empty.
    void clearRows();
    // Takes the brush's table, K and s for the next stamps.
    void setBrush(const CBrush& brush);

    // Stamps the polyline (count points of f64 x, y) with the brush, after
    // adding (dx, dy) and the brush's centring to every point: stamps along
    // each segment clipped to the buffer, about 3.7 per diameter, and one at
    // the end of the last segment when that one was not wholly outside.
    // Every row is emptied first.
    void addPolyline(const double* points, std::int32_t count, const CBrush& brush, double dx, double dy);
    // n stamps of the brush set with setBrush, the first with its top-left
    // corner at (x, y) and each next one (stepX, stepY) further, in 20-bit
    // fixed point. A stamp is held inside the buffer.
    void stampBrush(std::int64_t x, std::int64_t y, std::int64_t stepX, std::int64_t stepY, std::int32_t n);
    // Blends the coverage into the bitmap rows and columns of clip (inside
    // the bitmap) toward the ramp's entry (white for an entry above 255 or a
    // ramp without a table): coverage c of 3 and more at weight c x a128,
    // a128 = opacity x 128 x the ramp's opacity, rounded and held to 0..128.
    // The coverage stays.
    void blendInto(CLinearBitmap& bitmap, const std::int32_t clip[4], const CColor* ramp, std::uint32_t entry,
                   double opacity) const;

    // Row r: its two span fields and its coverage bytes (column 0 first).
    std::uint8_t* rowAt(std::int32_t r) const { return rows + std::ptrdiff_t(r) * rowStride; }
    std::uint8_t* coverageAt(std::int32_t r) const { return rowAt(r) + kRowHeader; }
    std::uint32_t rowFirst(std::int32_t r) const { return loadU32(rowAt(r)); }
    std::uint32_t rowEnd(std::int32_t r) const { return loadU32(rowAt(r) + 4); }
    void setRowSpan(std::int32_t r, std::uint32_t first, std::uint32_t end) {
        std::memcpy(rowAt(r), &first, 4);
        std::memcpy(rowAt(r) + 4, &end, 4);
    }

private:
    static std::uint32_t loadU32(const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    void freeData();
};
