#pragma once

#include "Core/CString.h"

// A rectangle in window pixels, y growing downward: the total and clip
// rectangles of a layout area.
struct CViewRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    // "(x y; width x height)", each value rounded half away from zero to
    // hundredths and written with two decimals: "(10.00 20.13; 300.00 x 40.50)".
    static CString toText(const CViewRect& rect);
    // True when no value of b differs from a's under the layout's change test
    // (by more than rounding noise).
    static bool isSame(const CViewRect& a, const CViewRect& b);
};
