/*
 * Turns a view's flags into the member painter that paintInto calls, storing the gradient inputs
 * only when the curve area is chosen.
 */
#include "Other/CPolylinePaint.h"

void CPolylinePaint::selectPainter(bool thin, bool curve, bool area, bool alphaGradientFlag, double end,
                                   double split, double fraction, double viewOpacity,
                                   const std::int32_t viewArea[4]) {
    if (count <= 1) {
        painter = &CLinearBitmap::paintNothing;
        return;
    }
    // Reached only with two or more points; calling this again on the same object multiplies the
    // opacity by the view's once more.
    opacity *= viewOpacity;
    if (thin) {
        if (!curve) {
            painter = &CLinearBitmap::paintPolyline;
        } else if (!area) {
            painter = &CLinearBitmap::paintCurveLine;
        } else {
            // The other painters leave these fields as they were; viewArea is (x, y, w, h), so [3]
            // is H and [1] is T.
            areaHeight = viewArea[3];
            areaTop = viewArea[1];
            endValue = end;
            splitValue = split;
            splitFraction = fraction;
            alphaGradient = alphaGradientFlag;
            painter = &CLinearBitmap::paintCurveArea;
        }
        return;
    }
    if (!brush)
        painter = &CLinearBitmap::paintNothing;
    else
        painter = curve ? &CLinearBitmap::paintBrushCurve : &CLinearBitmap::paintBrushStroke;
}
