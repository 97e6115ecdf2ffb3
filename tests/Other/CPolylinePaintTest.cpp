/*
 * Checks how CPolylinePaint::selectPainter picks a painter from the point count, whether a brush
 * is set, and the thin, curve and area flags. For each case it also expects the resulting opacity
 * and whether the view's area and gradient values were copied in.
 */
#include "Other/CPolylinePaint.h"

#include <gtest/gtest.h>

#include "Other/CBrush.h"

// The painter for each kind of line a view asks for.
TEST(CPolylinePaintSelect, PainterTable) {
    CBrush brush;
    struct Case {
        const char* name;
        int count;
        bool hasBrush, thin, curve, area;
        CPolylinePaint::Painter painter;
        double opacity;  // after: 0.8 x the view's 0.5 once past the count
    };
    // Fewer than two points give paintNothing whatever the flags, and keep the opacity at 0.8.
    // From two points on, the opacity becomes 0.8 × 0.5 = 0.4. A thick line without a brush paints
    // nothing, and the area flag counts only for a thin curve.
    const Case cases[] = {
        {"one point", 1, true, true, false, false, &CLinearBitmap::paintNothing, 0.8},
        {"no points", 0, true, false, true, false, &CLinearBitmap::paintNothing, 0.8},
        {"thin polyline", 2, false, true, false, false, &CLinearBitmap::paintPolyline, 0.4},
        {"thin polyline, area ignored", 2, false, true, false, true, &CLinearBitmap::paintPolyline, 0.4},
        {"thin curve", 3, false, true, true, false, &CLinearBitmap::paintCurveLine, 0.4},
        {"thin curve area", 3, false, true, true, true, &CLinearBitmap::paintCurveArea, 0.4},
        {"stroke without brush", 2, false, false, false, false, &CLinearBitmap::paintNothing, 0.4},
        {"curve stroke without brush", 2, false, false, true, false, &CLinearBitmap::paintNothing, 0.4},
        {"brush stroke", 2, true, false, false, false, &CLinearBitmap::paintBrushStroke, 0.4},
        {"brush curve", 2, true, false, true, true, &CLinearBitmap::paintBrushCurve, 0.4},
    };
    const std::int32_t viewArea[4] = {3, 40, 50, 120};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPolylinePaint paint;
        // Preset to a painter that no case expects, so each match shows that selectPainter
        // overwrote it.
        paint.painter = &CLinearBitmap::paintBrushDots;
        paint.count = c.count;
        paint.opacity = 0.8;
        paint.brush = c.hasBrush ? &brush : nullptr;
        // 0.1, 0.9 and 0.25 come back as endValue, splitValue and splitFraction. From viewArea,
        // element 1 (40) becomes areaTop and element 3 (120) becomes areaHeight.
        paint.selectPainter(c.thin, c.curve, c.area, true, 0.1, 0.9, 0.25, 0.5, viewArea);
        EXPECT_TRUE(paint.painter == c.painter);
        EXPECT_DOUBLE_EQ(paint.opacity, c.opacity);
        // Only the curve area takes the view's area and the gradient.
        const bool area = c.painter == &CLinearBitmap::paintCurveArea;
        // Every other painter leaves these fields at their zero defaults.
        EXPECT_EQ(paint.areaHeight, area ? 120.0 : 0.0);
        EXPECT_EQ(paint.areaTop, area ? 40.0 : 0.0);
        EXPECT_EQ(paint.endValue, area ? 0.1 : 0.0);
        EXPECT_EQ(paint.splitValue, area ? 0.9 : 0.0);
        EXPECT_EQ(paint.splitFraction, area ? 0.25 : 0.0);
        EXPECT_EQ(paint.alphaGradient, area);
    }
}
