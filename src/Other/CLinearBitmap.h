#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"

class CColor;
class CCoverageBuffer;
class CError;
struct CPolylinePaint;
class CImageLayerData;
struct CImageDrawInfo;

// The software canvas of the user interface: width x height pixels of 4 bytes
// in memory order R, G, B, X, rows packed (stride = width x 4), row 0 at the
// top, in one pool block. Fills write X = 255; blends treat X as a fourth
// channel.
//
// Rectangles are i32[4] = (x, y, w, h). No operation clips to the bitmap
// except blit: callers pass rectangles that lie inside it. Builds without
// NDEBUG check that (a non-empty rectangle outside the bitmap aborts with a
// message), because writes past a row stay inside pool memory, where the
// address sanitizer cannot see them. Empty rectangles are no-ops anywhere.
//
// Alpha values are on the 32768 scale. The operations that take an opacity
// draw nothing below 129 (opacity x 32768, rounded) and write without
// blending from 32640 on. Blending rounds:
//     d' = clamp(d + (((s - d) x a + 16384) >> 15), 0, 255)   on every byte.
//
// Nothing here allocates except resize. No lock: one thread at a time writes
// a bitmap; sources and ramps are only read.
class CLinearBitmap : public CTrvMemAllocator {
public:
    std::uint32_t* pixels = nullptr;  // null while empty
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;  // bytes from one row to the next
    // Coverage of the brush strokes: made by the first one, given the
    // bitmap's size at each stroke; owned.
    CCoverageBuffer* coverage = nullptr;
    // Per-row values of the curve-area fill (16 entries inline).
    CBuffer<std::uint32_t> scratch;

    CLinearBitmap() = default;
    ~CLinearBitmap() override;
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;

    // The same size keeps the pixels (even with clear). Otherwise the block is
    // replaced: a zero width or height leaves the bitmap empty (pixels null);
    // else the new pixels are zero with clear and undefined without. A size
    // whose byte count exceeds the i32 range also leaves it empty. Never
    // fails; the result is always null.
    virtual CError* resize(std::uint32_t newWidth, std::uint32_t newHeight, bool clear);

    std::uint32_t* row(std::int32_t y) {
        return reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pixels) +
                                                std::ptrdiff_t(y) * stride);
    }
    const std::uint32_t* row(std::int32_t y) const {
        return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(pixels) +
                                                      std::ptrdiff_t(y) * stride);
    }

    // The 32-bit pixel whose bytes in memory order are r, g, b, x.
    static std::uint32_t makePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t x);

    // Fills rect with the ramp's entry (white for an entry above 255 or a ramp
    // without a table) at opacity x the ramp's opacity. A null ramp draws
    // nothing.
    void fillRect(const std::int32_t rect[4], const CColor* ramp, std::uint32_t entry, double opacity);
    // XORs the bytes of every pixel of rect with (r, g, b, xMask); twice
    // restores them.
    void xorRect(const std::int32_t rect[4], std::uint8_t xMask, std::uint8_t r, std::uint8_t g,
                 std::uint8_t b);
    // Row y from x1 to x2 (column x from y1 to y2), both ends included, in
    // (r, g, b, 255) at an alpha value used as it is: set from 32640 on,
    // blended below (no lower threshold). Nothing when x2 < x1 (y2 < y1).
    void drawHLine(std::int32_t x1, std::int32_t x2, std::int32_t y, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b, std::int32_t alpha);
    void drawVLine(std::int32_t x, std::int32_t y1, std::int32_t y2, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b, std::int32_t alpha);

    // Becomes a copy of the source, resized to it first.
    void copyFrom(const CLinearBitmap& source);
    // Resized to the source, then rect copied to the same place.
    void copyRectFrom(const CLinearBitmap& source, const std::int32_t rect[4]);
    // Copies the source's rect (which lies inside the source) to
    // (pos.x + rect.x, pos.y + rect.y), clipped to this bitmap.
    void blit(const CLinearBitmap& source, const std::int32_t pos[2], const std::int32_t rect[4]);
    // Blends rect of an equally sized source over the same rect of this one at
    // opacity; a source of another size does nothing.
    void blendFrom(const CLinearBitmap& source, const std::int32_t rect[4], double opacity);
    // blendFrom over the whole bitmap.
    void blendAllFrom(const CLinearBitmap& source, double opacity);
    // Adds 16 to every byte (X included) below 240.
    void lighten();

    // Column operations: column x from row y0 up to y1 (excluded), nothing
    // when y1 <= y0; row i of the run (0 at y0) is blended at its own weight,
    // whatever its value (the formula above, clamped).
    // Colour (r, g, b, 255) at weight coverage[i] x (start + i x step) >> 15.
    void blendColumnCoverage(std::int32_t x, std::int32_t y0, std::int32_t y1, const std::uint8_t* coverage,
                             std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int32_t start,
                             std::int32_t step);
    // Source pixel source[i] at weight start + i x step.
    void blendColumnPixelsRamp(std::int32_t x, std::int32_t y0, std::int32_t y1, const std::uint32_t* source,
                               std::int32_t start, std::int32_t step);
    // Colour at weight a0 + i x ((a1 - a0) / max(rows - 1, 1)), the division
    // truncating.
    void blendColumnGradient(std::int32_t x, std::int32_t y0, std::int32_t y1, std::int32_t a0,
                             std::int32_t a1, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    // Colour at weight alphas[i].
    void blendColumnAlphas(std::int32_t x, std::int32_t y0, std::int32_t y1, const std::int32_t* alphas,
                           std::uint8_t r, std::uint8_t g, std::uint8_t b);
    // source[i] set from alpha 32640 on, else blended at alpha.
    void copyColumn(std::int32_t x, std::int32_t y0, std::int32_t y1, const std::uint32_t* source,
                    std::int32_t alpha);

    // ---- Lines, strokes and curves ----
    //
    // The painters of a CPolylinePaint record: each adds (dx, dy) to every
    // point and draws only inside clip (x, y, w, h), which lies inside the
    // bitmap. Curves have one point per pixel column: point i lies at
    // x = floor(first x) + i. None reports anything; fewer than 2 points, a
    // missing brush or ramp, or a zero opacity draw nothing.

    // Draws nothing.
    void paintNothing(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy, const std::int32_t clip[4]);
    // The polyline stroked with the record's brush: stamps into the coverage
    // buffer (overlaps keep the larger coverage), then one blend of it.
    void paintBrushStroke(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy,
                          const std::int32_t clip[4]);
    // paintBrushStroke of the curve's points within a stamp size of the clip.
    void paintBrushCurve(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy,
                         const std::int32_t clip[4]);
    // The polyline one pixel wide at opacity x 32768 (no lower threshold, the
    // ramp's opacity unused): set from 32640 on, else truncating-blended.
    void paintPolyline(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy, const std::int32_t clip[4]);
    // The curve one pixel wide; each column draws a vertical run that meets
    // its neighbours', so the curve stays connected.
    void paintCurveLine(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy, const std::int32_t clip[4]);
    // The area under the curve (or between two curves) with a vertical
    // gradient of colour or of alpha: the end value at the area's top and
    // bottom, the split value at the split row. Each column is filled from
    // the row after the curve's joining run (the run itself only with the
    // edge flag, fading in toward the fill): with the colour gradient down
    // to the clip's bottom; with the alpha gradient down to the split row
    // included, or, for a curve below the split row, from the split row to
    // the row before the run; with a second curve, the rows strictly between
    // the two runs (alpha gradient: from split x A next to the first curve to
    // end x A next to the second).
    void paintCurveArea(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy, const std::int32_t clip[4]);
    // The polyline as separate brush stamps, centred on points about a third
    // of a diameter apart, blended straight into the bitmap (truncating).
    void paintBrushDots(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy, const std::int32_t clip[4]);

    // Bresenham line in (r, g, b, 255): the start pixel always, the end pixel
    // only when it lies in the bitmap's first or last row (column) of the
    // stepping axis. drawLine sets the pixels; blendLine truncating-blends
    // R, G and B at alpha (0..32768).
    void drawLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t r,
                  std::uint8_t g, std::uint8_t b);
    void blendLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t r,
                   std::uint8_t g, std::uint8_t b, std::int32_t alpha);

    // Builds without NDEBUG: a non-empty rectangle outside the bitmap aborts
    // with a message naming the operation. Nothing otherwise.
    void checkRect(const char* operation, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) const;
    // Image drawing (CLinearBitmapImage.cpp). prepareImage fills a record for
    // a layer with run-length coded rows, a ramp and an opacity (times the
    // ramp's opacity unless ignoreRampOpacity); the record draws nothing
    // (alpha 0) below opacity 0.005, for an empty layer, a layer that is not
    // coded or has a channel count other than 1, 2 or 4, and for a null ramp.
    // A ramp without a table draws kinds 1 and 2 in white.
    static void prepareImage(CImageDrawInfo& info, const CImageLayerData& layer, const CColor* ramp,
                             bool ignoreRampOpacity, double opacity);
    // Draws a prepared record with the layer's origin at (x, y), inside clip
    // (x, y, w, h) and, unlike the other operations, inside the bitmap. Reads only the record, the layer and the
    // ramp, so one record may be drawn into several bitmaps at once.
    void drawImage(const CImageDrawInfo& info, std::int32_t x, std::int32_t y, const std::int32_t clip[4]);

protected:
    // Frees the block and empties the bitmap.
    void freePixels();
    // Allocates width x height pixels (both above 0, byte count in range).
    void allocPixels(std::int32_t newWidth, std::int32_t newHeight, bool clear);
};
