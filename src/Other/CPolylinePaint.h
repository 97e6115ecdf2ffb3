#pragma once

#include <cstdint>

#include "Other/CLinearBitmap.h"

class CBrush;
class CColor;

// What a view paints as a line: a polyline, or a curve with one point per
// pixel column (point i at x = floor(first x) + i), and the painter chosen
// for it. The painter is called on each sector's bitmap with dx and dy = minus
// the sector's left and top (the points are in window pixels) and the
// sector's clip rectangle.
struct CPolylinePaint {
    using Painter = void (CLinearBitmap::*)(const CPolylinePaint& paint, std::int32_t dx, std::int32_t dy,
                                            const std::int32_t clip[4]);

    Painter painter = &CLinearBitmap::paintNothing;
    // count (x, y) pairs.
    const double* points = nullptr;
    // The second curve of the gradient area, read when secondCurve is set.
    const double* secondPoints = nullptr;
    std::int32_t count = 0;
    const CColor* ramp = nullptr;
    double opacity = 1.0;
    // Gradient area: the view's area height H and top T in window pixels,
    // the gradient value at its top and bottom (end) and at the split row
    // (split), which lies at splitFraction x H below the top.
    double areaHeight = 0.0;
    double areaTop = 0.0;
    double endValue = 0.0;
    double splitValue = 0.0;
    double splitFraction = 0.0;
    // true: the gradient varies the alpha; false: the colour.
    bool alphaGradient = false;
    // The brush of the anti-aliased strokes; null means no stroke.
    const CBrush* brush = nullptr;
    // Ramp entry; 256 and more (or a ramp without table) means white.
    std::uint32_t entry = 255;
    // Gradient area: also blend the curve's own run with a weight ramp.
    bool edge = false;
    // Gradient area: fill toward the second curve.
    bool secondCurve = false;

    // Picks the painter for what the view asks: thin lines (a polyline, a
    // curve, or the area under a curve) or brush strokes. Fewer than 2
    // points paint nothing; otherwise the opacity is multiplied by the
    // view's. The area takes H and T from the view's area (x, y, w, h) and
    // the gradient values given here. Brush strokes without a brush paint
    // nothing.
    void selectPainter(bool thin, bool curve, bool area, bool alphaGradientFlag, double end, double split,
                       double fraction, double viewOpacity, const std::int32_t viewArea[4]);

    // Runs the chosen painter.
    void paintInto(CLinearBitmap& bitmap, std::int32_t dx, std::int32_t dy, const std::int32_t clip[4]) const {
        (bitmap.*painter)(*this, dx, dy, clip);
    }
};
