/*
 * Accumulates one stroke's coverage in a byte grid with a kMargin border and blends it into a
 * bitmap. Each row starts with two u32 words holding the first and end columns it has touched, or
 * kEmptyRow when untouched. addPolyline loads the brush through setBrush, which must run before
 * any stamping because it sets the shift and mask, then clears every row. It clips each segment to
 * the corners that keep a whole stamp inside the buffer and lets stampBrush step along it in fixed
 * point, keeping each byte's maximum coverage and widening the row's span. blendInto walks only
 * each row's span and maps it back to bitmap columns.
 */
#include "Other/CCoverageBuffer.h"

#include <algorithm>
#include <cmath>

#include "Core/CMemPool.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "Other/BitmapBlend.h"

namespace {

// The stamp's top-left corner must keep the whole stamp inside the buffer:
// positions are clipped this far inside its edges.
constexpr double kEdgeInset = 0.00001;
// Stamps per diameter along a stroke.
constexpr double kStampsPerDiameter = 3.7;
// Most stamps along one segment (only a brush of diameter near 0 asks for
// more; its stamps are empty anyway).
constexpr double kMaxStampsPerSegment = 1048576.0;

// These are Cohen–Sutherland region bits; a point can carry at most one horizontal and one
// vertical bit.
enum Outcode : unsigned { kLeft = 8, kRight = 4, kTop = 2, kBottom = 1 };

unsigned outcode(double x, double y, double xmin, double ymin, double xmax, double ymax) {
    unsigned code = 0;
    if (x < xmin) code |= kLeft;
    else if (x > xmax) code |= kRight;
    if (y < ymin) code |= kTop;
    else if (y > ymax) code |= kBottom;
    return code;
}

}  // namespace

// Returns true when the segment is dropped, either because it lies wholly outside the box or has a
// non-number coordinate. Returns false when it is kept, with its ends moved onto the box.
bool clipSegment(double xmin, double ymin, double xmax, double ymax, double& x1, double& y1, double& x2,
                 double& y2) {
    unsigned c1 = outcode(x1, y1, xmin, ymin, xmax, ymax);
    unsigned c2 = outcode(x2, y2, xmin, ymin, xmax, ymax);
    // Each move puts one end on a boundary; rounding can at worst undo a
    // bit it cleared before, so a few rounds always settle a real segment.
    for (int round = 0; round < 8; ++round) {
        if ((c1 | c2) == 0) {
            // Coordinates that are not numbers have no outcode bits.
            return !(x1 == x1 && y1 == y1 && x2 == x2 && y2 == y2);
        }
        // Both ends lie beyond the same edge, so no part of the segment is inside.
        if (c1 & c2) return true;
        const bool first = c1 != 0;
        const unsigned code = first ? c1 : c2;
        double x, y;
        if (code & kLeft) {
            x = xmin;
            // Only one end can lie left of xmin here, so x2 - x1 is not zero.
            y = y1 + (y2 - y1) * (xmin - x1) / (x2 - x1);
        } else if (code & kRight) {
            x = xmax;
            y = y1 + (y2 - y1) * (xmax - x1) / (x2 - x1);
        } else if (code & kTop) {
            y = ymin;
            x = x1 + (x2 - x1) * (ymin - y1) / (y2 - y1);
        } else {
            y = ymax;
            x = x1 + (x2 - x1) * (ymax - y1) / (y2 - y1);
        }
        if (first) {
            x1 = x;
            y1 = y;
            c1 = outcode(x1, y1, xmin, ymin, xmax, ymax);
        } else {
            x2 = x;
            y2 = y;
            c2 = outcode(x2, y2, xmin, ymin, xmax, ymax);
        }
    }
    // A segment that has not settled after 8 rounds is dropped.
    return true;
}

CCoverageBuffer::~CCoverageBuffer() {
    freeData();
}

void CCoverageBuffer::freeData() {
    if (data) memFree(data);
    // Nulling both pointers lets a later freeData or init run without freeing the block twice.
    data = nullptr;
    rows = nullptr;
}

void CCoverageBuffer::init(std::int32_t newWidth, std::int32_t newHeight) {
    freeData();
    width = newWidth < 0 ? 0 : newWidth;
    height = newHeight < 0 ? 0 : newHeight;
    rowStride = width + 2 * kMargin + kRowHeader;
    // A 0 x 0 buffer allocates nothing; with data null, the stamping and blending calls return at
    // once.
    if (width == 0 && height == 0) return;
    data = static_cast<std::uint8_t*>(memAlloc(std::size_t(height + 2 * kMargin) * std::size_t(rowStride)));
    rows = data;
    clearRows();
}

void CCoverageBuffer::clearRows() {
    if (!data) return;
    // Every row, including the margin rows, starts with an empty span.
    for (std::int32_t r = 0; r < height + 2 * kMargin; ++r) setRowSpan(r, kEmptyRow, 0);
}

void CCoverageBuffer::setBrush(const CBrush& brush) {
    stampTable = brush.stampTable();
    stampSize = brush.stampSize;
    subpixelBits = brush.subpixelBits;
    stampRowLength = brush.stampRowLength();
    // With s 4 the mask is 15; the shift turns a fixed-point coordinate into sub-pixel units,
    // whose low s bits pick the stamp.
    subpixelMask = (1u << subpixelBits) - 1;
    shift = kFixedBits - subpixelBits;
}

void CCoverageBuffer::addPolyline(const double* points, std::int32_t count, const CBrush& brush, double dx,
                                  double dy) {
    setBrush(brush);
    clearRows();
    if (count < 2 || !data || !stampTable || stampSize < 1) return;
    // Moves a stroke point into buffer coordinates (plus kMargin) and from the disc centre back to
    // the stamp's top-left corner (minus centreOffset).
    const double offset = kMargin - brush.centreOffset;
    const double ox = dx + offset;
    const double oy = dy + offset;
    const double xmin = kEdgeInset;
    const double ymin = kEdgeInset;
    // This is the largest corner position whose K columns still fit inside the buffer width plus
    // both margins.
    const double xmax = double(width) - stampSize + 2 * kMargin - kEdgeInset;
    const double ymax = double(height) - stampSize + 2 * kMargin - kEdgeInset;

    double endX = 0.0, endY = 0.0;
    const bool lastKept = forEachClippedSegment(
        points, count, ox, oy, xmin, ymin, xmax, ymax, endX, endY, [&](double x1, double y1, double x2, double y2) {
            const double length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
            // For example, length 10 with diameter 3 gives floor(12.33) = 12 stamps, about 0.83 px
            // apart. Diameter 0 yields infinity, which is capped; 0 / 0 yields NaN, which becomes
            // 1.
            double stamps = std::floor(length * kStampsPerDiameter / brush.diameter);
            if (!(stamps >= 1.0)) stamps = 1.0;
            if (stamps > kMaxStampsPerSegment) stamps = kMaxStampsPerSegment;
            const std::int32_t n = std::int32_t(stamps);
            const double step = kFixedOne / n;
            stampBrush(std::int64_t(std::floor(x1 * kFixedOne)), std::int64_t(std::floor(y1 * kFixedOne)),
                       std::int64_t(roundHalfAway((x2 - x1) * step)), std::int64_t(roundHalfAway((y2 - y1) * step)),
                       n);
        });
    // Each segment stamps n times from its start without reaching its end, so the kept final point
    // gets one stamp of its own.
    if (lastKept)
        stampBrush(std::int64_t(std::floor(endX * kFixedOne)), std::int64_t(std::floor(endY * kFixedOne)), 0, 0, 1);
}

void CCoverageBuffer::stampBrush(std::int64_t x, std::int64_t y, std::int64_t stepX, std::int64_t stepY,
                                 std::int32_t n) {
    if (!data || !stampTable || stampSize < 1) return;
    const std::int64_t k = stampSize;
    // The rounding of the fixed-point steps can carry the last stamps of a
    // long segment a little past its clipped end; the corner is held so that
    // the stamp stays inside the buffer.
    const std::int64_t maxColumn = std::int64_t(width) + 2 * kMargin - k;
    const std::int64_t maxRow = std::int64_t(height) + 2 * kMargin - k;
    for (std::int32_t i = 0; i < n; ++i) {
        // After the shift, the high bits give the pixel column and the low s bits give the
        // sub-pixel position fx.
        const std::int64_t px = x >> shift;
        const std::int64_t py = y >> shift;
        std::int64_t c = px >> subpixelBits;
        std::int64_t r = py >> subpixelBits;
        const std::int64_t fx = px & subpixelMask;
        const std::int64_t fy = py & subpixelMask;
        c = c < 0 ? 0 : c > maxColumn ? maxColumn : c;
        r = r < 0 ? 0 : r > maxRow ? maxRow : r;
        // This is the stamp for (fx, fy), laid out as the brush's table describes.
        const std::uint8_t* stamp = stampTable + std::size_t(fy * k) * stampRowLength + std::size_t(fx * k);
        const std::uint32_t start = std::uint32_t(c);
        const std::uint32_t stop = std::uint32_t(c + k);
        for (std::int64_t row = 0; row < k; ++row, stamp += stampRowLength) {
            std::uint8_t* line = rowAt(std::int32_t(r + row));
            std::uint8_t* cov = line + kRowHeader;
            std::uint32_t first = loadU32(line);
            std::uint32_t end = loadU32(line + 4);
            // The row is empty, so the stamp alone becomes its span.
            if (first == kEmptyRow) {
                std::memcpy(cov + start, stamp, std::size_t(k));
                first = start;
                end = stop;
            } else if (first <= start && stop <= end) {
                for (std::int64_t j = 0; j < k; ++j) cov[start + j] = std::max(cov[start + j], stamp[j]);
            } else if (first <= start && start < end) {
                for (std::uint32_t j = start; j < end; ++j) cov[j] = std::max(cov[j], stamp[j - start]);
                std::memcpy(cov + end, stamp + (end - start), stop - end);
                end = stop;
            } else if (end <= start) {
                std::memset(cov + end, 0, start - end);
                std::memcpy(cov + start, stamp, std::size_t(k));
                end = stop;
            } else {
                // Left of the first column: the stamp up to the old first
                // column, zeros in a gap before it, the maximum over the
                // overlap, and the stamp again past the old end.
                const std::uint32_t copyEnd = stop < first ? stop : first;
                std::memcpy(cov + start, stamp, copyEnd - start);
                if (stop < first) std::memset(cov + stop, 0, first - stop);
                const std::uint32_t overlapEnd = stop < end ? stop : end;
                for (std::uint32_t j = first; j < overlapEnd; ++j) cov[j] = std::max(cov[j], stamp[j - start]);
                if (stop > end) {
                    std::memcpy(cov + end, stamp + (end - start), stop - end);
                    end = stop;
                }
                first = start;
            }
            // The widened span is written back to the row header after every stamp row.
            std::memcpy(line, &first, 4);
            std::memcpy(line + 4, &end, 4);
        }
        x += stepX;
        y += stepY;
    }
}

void CCoverageBuffer::blendInto(CLinearBitmap& bitmap, const std::int32_t clip[4], const CColor* ramp,
                                std::uint32_t entry, double opacity) const {
    bitmap.checkRect("blendInto", clip[0], clip[1], clip[2], clip[3]);
    if (!data || !ramp || clip[2] < 1 || clip[3] < 1) return;
    // Combined opacity on a 0..128 scale; for example, 0.5 × ramp opacity 1.0 gives 64.
    std::int32_t a128 = roundToInt32(opacity * 128.0 * ramp->opacity);
    a128 = a128 < 0 ? 0 : a128 > 128 ? 128 : a128;
    if (a128 == 0) return;
    // The colour is white when the entry is out of range or the ramp has no table.
    std::uint32_t colour = CLinearBitmap::makePixel(255, 255, 255, 255);
    if (entry < 256 && ramp->table) {
        const std::uint8_t* e = ramp->entry(std::int32_t(entry));
        colour = CLinearBitmap::makePixel(e[0], e[1], e[2], 255);
    }
    const std::int64_t clipRight = std::int64_t(clip[0]) + clip[2];
    for (std::int32_t y = clip[1]; y < clip[1] + clip[3]; ++y) {
        const std::int32_t r = y + kMargin;
        if (r < 0 || r >= height + 2 * kMargin) continue;
        const std::uint32_t first = rowFirst(r);
        if (first == kEmptyRow) continue;
        // Subtracting kMargin maps the span from buffer columns to bitmap columns, and the range
        // is then cut to the clip.
        const std::int64_t from = std::max<std::int64_t>(std::int64_t(first) - kMargin, clip[0]);
        const std::int64_t to = std::min<std::int64_t>(std::int64_t(rowEnd(r)) - kMargin, clipRight);
        // Offsetting by kMargin lets cov be indexed by bitmap x.
        const std::uint8_t* cov = coverageAt(r) + kMargin;
        std::uint32_t* pixels = bitmap.row(y);
        for (std::int64_t x = from; x < to; ++x) {
            const std::uint32_t c = cov[x];
            // The weight runs up to 255 × 128; pixels with coverage below kMinCoverage are left
            // unchanged.
            if (c >= kMinCoverage) pixels[x] = bitmapblend::blendPixel(pixels[x], colour, std::int64_t(c) * a128);
        }
    }
}
