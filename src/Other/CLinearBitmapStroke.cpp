// The line, stroke and curve painters of CLinearBitmap.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CCoverageBuffer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPolylinePaint.h"
#include "Other/GraphicsRound.h"
#include "Other/BitmapBlend.h"

namespace {

using bitmapblend::blendPixel;
using bitmapblend::truncPixel;

// Thin lines are clipped this far inside the clip's edges, so that the floor
// of a clipped end is a pixel of the clip.
constexpr double kClipInset = 0.00001;
// Brush dots are clipped to the clip widened by almost a whole stamp.
constexpr double kDotMargin = 15.99999;
constexpr double kDotsPerDiameter = 3.0;
constexpr double kMaxDotsPerSegment = 1048576.0;
// Integer pixel coordinates of reals are held within this range, far outside
// any bitmap; beyond it (and for coordinates that are not numbers) nothing is
// drawn.
constexpr double kFarAway = 1073741824.0;

struct Rgb {
    std::uint8_t r, g, b;
};

// The entry's colour, white for an entry above 255 or a ramp without table.
Rgb entryColour(const CColor& ramp, std::uint32_t entry) {
    if (entry < 256 && ramp.table) {
        const std::uint8_t* e = ramp.entry(std::int32_t(entry));
        return {e[0], e[1], e[2]};
    }
    return {255, 255, 255};
}

std::uint32_t opaque(Rgb c) {
    return CLinearBitmap::makePixel(c.r, c.g, c.b, 255);
}

// floor(v) (or trunc) as an integer, or false when v is not a number or lies
// beyond kFarAway.
bool toPixel(double v, std::int64_t& out) {
    if (!(v > -kFarAway && v < kFarAway)) return false;
    out = std::int64_t(v);
    return true;
}

// The points of a curve (x of point i = floor(first x) + i) whose column,
// moved by dx, lies in the clip's columns widened by margin on each side:
// [first, last), at least 2 of them.
bool curveRange(const CPolylinePaint& paint, const std::int32_t clip[4], std::int64_t margin, std::int32_t dx,
                std::int64_t& x0, std::int32_t& first, std::int32_t& last) {
    if (paint.count < 2 || !paint.points) return false;
    const std::int64_t left = std::int64_t(clip[0]) - margin - dx;
    const std::int64_t right = std::int64_t(clip[0]) + clip[2] + margin - dx;
    if (!toPixel(std::floor(paint.points[0]), x0)) return false;
    if (right <= x0) return false;
    const std::int64_t from = std::max<std::int64_t>(0, left - x0);
    const std::int64_t to = std::min<std::int64_t>(paint.count, right - x0);
    if (to - from < 2) return false;
    first = std::int32_t(from);
    last = std::int32_t(to);
    return true;
}

// Row of curve point i: trunc(y + 0.5) + dy; far away for a y that is not a
// number.
std::int64_t curveRow(const double* points, std::int32_t i, std::int32_t dy) {
    std::int64_t y;
    if (!toPixel(points[2 * i + 1] + 0.5, y)) y = std::int64_t(-kFarAway);
    return y + dy;
}

// The vertical run [top, bottom] of a curve column at row y that joins it to
// the previous and next columns' rows: of a jump of d rows toward the next
// column this column takes (|d| + 1) >> 1 and the next one the rest, so that
// both runs reach a common row.
struct Run {
    std::int64_t top, bottom;
};

Run joinRun(std::int64_t previous, std::int64_t y, std::int64_t next) {
    const std::int64_t toNext = next - y;
    const std::int64_t nextReach = y + (toNext >= 0 ? (toNext + 1) >> 1 : -((-toNext + 1) >> 1));
    const std::int64_t fromPrevious = y - previous;
    const std::int64_t previousReach =
        y - (fromPrevious >= 0 ? fromPrevious >> 1 : -((-fromPrevious) >> 1));
    return {std::min({y, nextReach, previousReach}), std::max({y, nextReach, previousReach})};
}

Run curveRun(const double* points, std::int32_t i, std::int32_t first, std::int32_t last, std::int32_t dy) {
    const std::int64_t y = curveRow(points, i, dy);
    const std::int64_t previous = i > first ? curveRow(points, i - 1, dy) : y;
    const std::int64_t next = i + 1 < last ? curveRow(points, i + 1, dy) : y;
    return joinRun(previous, y, next);
}

// Bresenham from (x1, y1) toward (x2, y2): the start pixel, then one pixel
// per step along the longer axis (rows when dx <= dy), stopping before the
// end row (column) unless that is the first or last row (column) of the
// bitmap. The other coordinate moves one toward its end whenever the error
// before the step is >= 0.
template <typename Plot>
void traceLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t width,
               std::int32_t height, Plot plot) {
    plot(x1, y1);
    const std::int64_t dx = std::llabs(std::int64_t(x2) - x1);
    const std::int64_t dy = std::llabs(std::int64_t(y2) - y1);
    const bool byRows = dx <= dy;
    std::int32_t x = x1, y = y1;
    std::int32_t& major = byRows ? y : x;
    std::int32_t& minor = byRows ? x : y;
    const std::int32_t majorStep = (byRows ? y2 > y1 : x2 > x1) ? 1 : -1;
    const std::int32_t minorStep = (byRows ? x2 > x1 : y2 > y1) ? 1 : -1;
    const std::int64_t majorDelta = byRows ? dy : dx;
    const std::int64_t minorDelta = byRows ? dx : dy;
    const std::int32_t majorEnd = byRows ? y2 : x2;
    const std::int32_t majorLast = (byRows ? height : width) - 1;
    const std::int64_t steps = (majorEnd == 0 || majorEnd == majorLast) ? majorDelta : majorDelta - 1;
    std::int64_t error = 2 * minorDelta - majorDelta;
    for (std::int64_t i = 0; i < steps; ++i) {
        if (error >= 0) {
            minor += minorStep;
            error -= 2 * majorDelta;
        }
        error += 2 * minorDelta;
        major += majorStep;
        plot(x, y);
    }
}

std::int32_t clampAlpha(std::int64_t a) {
    return std::int32_t(a < 0 ? 0 : a > 32767 ? 32767 : a);
}

std::uint8_t clampByte(double v) {
    const double r = roundHalfAway(v);
    return std::uint8_t(r > 0.0 ? (r < 255.0 ? r : 255.0) : 0.0);
}

}  // namespace

void CLinearBitmap::paintNothing(const CPolylinePaint&, std::int32_t, std::int32_t, const std::int32_t*) {}

void CLinearBitmap::paintBrushStroke(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy,
                                     const std::int32_t clip[4]) {
    checkRect("paintBrushStroke", clip[0], clip[1], clip[2], clip[3]);
    if (!paint.brush || !paint.ramp || !paint.points || paint.count < 2 || !pixels) return;
    if (!coverage) {
        coverage = new CCoverageBuffer;
        coverage->init(width, height);
    } else if (coverage->width != width || coverage->height != height) {
        coverage->init(width, height);
    }
    coverage->addPolyline(paint.points, paint.count, *paint.brush, dx, dy);
    coverage->blendInto(*this, clip, paint.ramp, paint.entry, paint.opacity);
}

void CLinearBitmap::paintBrushCurve(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy,
                                    const std::int32_t clip[4]) {
    if (!paint.brush) return;
    const std::int64_t k = paint.brush->stampSize;
    std::int64_t x0;
    std::int32_t first, last;
    if (!curveRange(paint, clip, k, dx, x0, first, last)) return;
    CPolylinePaint kept = paint;
    kept.points = paint.points + 2 * std::ptrdiff_t(first);
    kept.count = last - first;
    paintBrushStroke(kept, dx, dy, clip);
}

void CLinearBitmap::paintPolyline(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy,
                                  const std::int32_t clip[4]) {
    checkRect("paintPolyline", clip[0], clip[1], clip[2], clip[3]);
    if (!paint.ramp || !paint.points || paint.count < 2 || clip[2] < 1 || clip[3] < 1) return;
    const Rgb colour = entryColour(*paint.ramp, paint.entry);
    // No lower threshold: only an alpha of 0 or less draws nothing.
    const std::int32_t alpha = alphaValue(paint.opacity);
    if (alpha <= 0) return;
    const double xmin = clip[0] + kClipInset, ymin = clip[1] + kClipInset;
    const double xmax = double(clip[0]) + clip[2] - kClipInset, ymax = double(clip[1]) + clip[3] - kClipInset;
    double endX = 0.0, endY = 0.0;
    const bool lastKept = forEachClippedSegment(
        paint.points, paint.count, dx, dy, xmin, ymin, xmax, ymax, endX, endY,
        [&](double x1, double y1, double x2, double y2) {
            const auto ix1 = std::int32_t(std::floor(x1)), iy1 = std::int32_t(std::floor(y1));
            const auto ix2 = std::int32_t(std::floor(x2)), iy2 = std::int32_t(std::floor(y2));
            if (alpha >= kAlphaOpaque)
                drawLine(ix1, iy1, ix2, iy2, colour.r, colour.g, colour.b);
            else
                blendLine(ix1, iy1, ix2, iy2, colour.r, colour.g, colour.b, alpha);
        });
    if (!lastKept) return;
    std::uint32_t* p = row(std::int32_t(std::floor(endY))) + std::int32_t(std::floor(endX));
    *p = alpha >= kAlphaOpaque ? opaque(colour) : truncPixel(*p, opaque(colour), alpha, 15);
}

void CLinearBitmap::drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t r,
                             std::uint8_t g, std::uint8_t b) {
    checkRect("drawLine", std::min(x1, x2), std::min(y1, y2), std::int64_t(std::llabs(std::int64_t(x2) - x1)) + 1,
              std::int64_t(std::llabs(std::int64_t(y2) - y1)) + 1);
    const std::uint32_t colour = makePixel(r, g, b, 255);
    traceLine(x1, y1, x2, y2, width, height, [&](std::int32_t x, std::int32_t y) { row(y)[x] = colour; });
}

void CLinearBitmap::blendLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t r,
                              std::uint8_t g, std::uint8_t b, std::int32_t alpha) {
    checkRect("blendLine", std::min(x1, x2), std::min(y1, y2), std::int64_t(std::llabs(std::int64_t(x2) - x1)) + 1,
              std::int64_t(std::llabs(std::int64_t(y2) - y1)) + 1);
    const std::uint32_t colour = makePixel(r, g, b, 255);
    traceLine(x1, y1, x2, y2, width, height, [&](std::int32_t x, std::int32_t y) {
        std::uint32_t* p = row(y) + x;
        *p = truncPixel(*p, colour, alpha, 15);
    });
}

void CLinearBitmap::paintCurveLine(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy,
                                   const std::int32_t clip[4]) {
    checkRect("paintCurveLine", clip[0], clip[1], clip[2], clip[3]);
    if (!paint.ramp || clip[2] < 1 || clip[3] < 1) return;
    std::int64_t x0;
    std::int32_t first, last;
    if (!curveRange(paint, clip, 1, dx, x0, first, last)) return;
    const Rgb colour = entryColour(*paint.ramp, paint.entry);
    const std::int32_t alpha = alphaValue(paint.opacity);
    if (alpha <= 0) return;
    const std::int64_t clipBottom = std::int64_t(clip[1]) + clip[3] - 1;
    for (std::int32_t i = first; i < last; ++i) {
        const std::int64_t x = x0 + i + dx;
        if (x < clip[0] || x >= std::int64_t(clip[0]) + clip[2]) continue;
        const Run run = curveRun(paint.points, i, first, last, dy);
        const std::int64_t top = std::max<std::int64_t>(run.top, clip[1]);
        const std::int64_t bottom = std::min(run.bottom, clipBottom);
        if (top <= bottom)
            drawVLine(std::int32_t(x), std::int32_t(top), std::int32_t(bottom), colour.r, colour.g, colour.b, alpha);
    }
}

void CLinearBitmap::paintCurveArea(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy,
                                   const std::int32_t clip[4]) {
    checkRect("paintCurveArea", clip[0], clip[1], clip[2], clip[3]);
    if (!paint.ramp || clip[2] < 1 || clip[3] < 1) return;
    if (paint.secondCurve && !paint.secondPoints) return;
    std::int64_t x0;
    std::int32_t first, last;
    if (!curveRange(paint, clip, 1, dx, x0, first, last)) return;
    const Rgb colour = entryColour(*paint.ramp, paint.entry);
    const std::int32_t fullAlpha = clampAlpha(alphaValue(paint.opacity));
    const std::int32_t rows = clip[3];

    // The gradient: the end value at the area's top, the split value at the
    // split row S (relative to the clip's top), the end value again at the
    // area's bottom.
    const double h = paint.areaHeight;
    const double f = paint.splitFraction;
    const std::int32_t split = roundToInt32(double(dy) - clip[1] + paint.areaTop + h * f);
    double slopeAbove = f > 0.0 ? (paint.splitValue - paint.endValue) / (h * f) : 0.0;
    double slopeBelow = f < 1.0 ? (paint.endValue - paint.splitValue) / ((1.0 - f) * h) : 0.0;
    if (!std::isfinite(slopeAbove)) slopeAbove = 0.0;
    if (!std::isfinite(slopeBelow)) slopeBelow = 0.0;
    double g = paint.splitValue - (split >= 0 ? slopeAbove : slopeBelow) * split;
    const std::int32_t turn = std::min(std::max(split, 0), rows);

    // One value per clip row: the row's colour (colour gradient) or its
    // alpha (alpha gradient).
    if (scratch.capacity() < std::uint32_t(rows)) scratch.setCapacity(bufGrowCapacity(scratch.capacity(), rows));
    std::uint32_t* table = scratch.data();
    const double alphaScale = paint.opacity * 32768.0;
    for (std::int32_t i = 0; i < rows; ++i) {
        if (paint.alphaGradient)
            table[i] = std::uint32_t(clampAlpha(roundToInt32(g * alphaScale)));
        else
            table[i] = makePixel(clampByte(g * colour.r), clampByte(g * colour.g), clampByte(g * colour.b), 255);
        g += i < turn ? slopeAbove : slopeBelow;
    }
    const auto* alphas = reinterpret_cast<const std::int32_t*>(table);

    const std::int64_t clipTop = clip[1];
    const std::int64_t clipEnd = clipTop + rows;  // exclusive
    const std::int64_t splitRow = clipTop + split;
    const std::uint32_t solid = opaque(colour);
    for (std::int32_t i = first; i < last; ++i) {
        const std::int64_t x64 = x0 + i + dx;
        if (x64 < clip[0] || x64 >= std::int64_t(clip[0]) + clip[2]) continue;
        const auto x = std::int32_t(x64);
        const std::int64_t y = curveRow(paint.points, i, dy);
        const Run run = curveRun(paint.points, i, first, last, dy);
        Run other{0, 0};
        if (paint.secondCurve) other = curveRun(paint.secondPoints, i, first, last, dy);

        // Which side of the curve's run is filled: below it, or above it when
        // the area lies above (alpha gradient with the curve below the split
        // row, or a second curve above the first).
        bool fillBelow = true;
        if (paint.secondCurve)
            fillBelow = y <= curveRow(paint.secondPoints, i, dy);
        else if (paint.alphaGradient)
            fillBelow = y <= splitRow;

        if (paint.edge) {
            // The run fades in from its far end toward the filled side: the
            // row j places from the far end gets (j + 1) / length of the
            // full weight.
            const std::int64_t length = run.bottom - run.top + 1;
            const std::int64_t from = std::max(run.top, clipTop);
            const std::int64_t to = std::min(run.bottom + 1, clipEnd);
            if (from < to) {
                if (!paint.alphaGradient) {
                    const std::int64_t step = fullAlpha / length;
                    const std::int64_t start = fillBelow ? (from - run.top + 1) * step : (run.bottom - from + 1) * step;
                    blendColumnPixelsRamp(x, std::int32_t(from), std::int32_t(to), table + (from - clipTop),
                                          std::int32_t(start), std::int32_t(fillBelow ? step : -step));
                } else {
                    for (std::int64_t r = from; r < to; ++r) {
                        const std::int64_t j = fillBelow ? r - run.top : run.bottom - r;
                        std::uint32_t* p = row(std::int32_t(r)) + x;
                        *p = blendPixel(*p, solid, std::int64_t(alphas[r - clipTop]) * (j + 1) / length);
                    }
                }
            }
        }

        // The filled rows [fillFrom, fillTo).
        std::int64_t fillFrom, fillTo;
        if (paint.secondCurve) {
            fillFrom = (fillBelow ? run.bottom : other.bottom) + 1;
            fillTo = fillBelow ? other.top : run.top;
        } else if (!paint.alphaGradient) {
            fillFrom = run.bottom + 1;
            fillTo = clipEnd;
        } else if (fillBelow) {
            fillFrom = run.bottom + 1;
            fillTo = splitRow + 1;
        } else {
            fillFrom = splitRow;
            fillTo = run.top;
        }
        const std::int64_t from = std::max(fillFrom, clipTop);
        const std::int64_t to = std::min(fillTo, clipEnd);
        if (from >= to) continue;
        if (!paint.alphaGradient) {
            copyColumn(x, std::int32_t(from), std::int32_t(to), table + (from - clipTop), fullAlpha);
        } else if (!paint.secondCurve) {
            blendColumnAlphas(x, std::int32_t(from), std::int32_t(to), alphas + (from - clipTop), colour.r, colour.g,
                              colour.b);
        } else {
            // From split value x A next to the first curve to end value x A
            // next to the second, over the whole gap; the clipped part takes
            // its share of the line.
            const double nearFirst = paint.splitValue * fullAlpha;
            const double nearSecond = paint.endValue * fullAlpha;
            const double atTop = fillBelow ? nearFirst : nearSecond;
            const double atBottom = fillBelow ? nearSecond : nearFirst;
            const double span = double(std::max<std::int64_t>(fillTo - 1 - fillFrom, 1));
            const auto at = [&](std::int64_t r) {
                return clampAlpha(roundToInt32(atTop + (atBottom - atTop) * double(r - fillFrom) / span));
            };
            blendColumnGradient(x, std::int32_t(from), std::int32_t(to), at(from), at(to - 1), colour.r, colour.g,
                                colour.b);
        }
    }
}

void CLinearBitmap::paintBrushDots(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy,
                                   const std::int32_t clip[4]) {
    checkRect("paintBrushDots", clip[0], clip[1], clip[2], clip[3]);
    const CBrush* brush = paint.brush;
    if (!brush || !paint.ramp || !paint.points || paint.count < 2 || clip[2] < 1 || clip[3] < 1) return;
    const std::uint8_t* stamps = brush->stampTable();
    const std::int32_t k = brush->stampSize;
    if (!stamps || k < 1) return;
    const std::uint32_t colour = opaque(entryColour(*paint.ramp, paint.entry));
    const std::int32_t alpha = alphaValue(paint.opacity * paint.ramp->opacity);
    if (alpha <= 0) return;
    const std::int32_t positions = 1 << brush->subpixelBits;
    const std::uint32_t rowLength = brush->stampRowLength();
    const std::int64_t clipRight = std::int64_t(clip[0]) + clip[2];
    const std::int64_t clipBottom = std::int64_t(clip[1]) + clip[3];

    // One stamp centred on (x, y), cut to the clip.
    const auto stampAt = [&](double x, double y) {
        const double sx = x - brush->centreOffset, sy = y - brush->centreOffset;
        std::int64_t column, top;
        if (!toPixel(std::floor(sx), column) || !toPixel(std::floor(sy), top)) return;
        const std::int64_t fx = std::min<std::int64_t>(std::int64_t((sx - double(column)) * positions), positions - 1);
        const std::int64_t fy = std::min<std::int64_t>(std::int64_t((sy - double(top)) * positions), positions - 1);
        const std::uint8_t* stamp = stamps + std::size_t(fy * k) * rowLength + std::size_t(fx * k);
        for (std::int64_t r = 0; r < k; ++r, stamp += rowLength) {
            const std::int64_t y0 = top + r;
            if (y0 < clip[1] || y0 >= clipBottom) continue;
            std::uint32_t* line = row(std::int32_t(y0));
            for (std::int64_t j = 0; j < k; ++j) {
                const std::int64_t x0 = column + j;
                const std::uint32_t c = stamp[j];
                if (c == 0 || x0 < clip[0] || x0 >= clipRight) continue;
                line[x0] = alpha >= kAlphaOpaque ? truncPixel(line[x0], colour, c, 8)
                                                 : truncPixel(line[x0], colour, std::int64_t(c) * alpha, 23);
            }
        }
    };

    const double xmin = clip[0] - kDotMargin, ymin = clip[1] - kDotMargin;
    const double xmax = double(clipRight) + kDotMargin, ymax = double(clipBottom) + kDotMargin;
    double endX = 0.0, endY = 0.0;
    const bool lastKept = forEachClippedSegment(
        paint.points, paint.count, dx, dy, xmin, ymin, xmax, ymax, endX, endY,
        [&](double x1, double y1, double x2, double y2) {
            const double length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
            double count = std::floor(length * kDotsPerDiameter / brush->diameter);
            if (!(count >= 1.0)) count = 1.0;
            if (count > kMaxDotsPerSegment) count = kMaxDotsPerSegment;
            const auto n = std::int32_t(count);
            for (std::int32_t s = 0; s < n; ++s) stampAt(x1 + s * (x2 - x1) / n, y1 + s * (y2 - y1) / n);
        });
    if (lastKept) stampAt(endX, endY);
}
