#pragma once

// A rectangle in window pixels, y growing downward: the total and clip
// rectangles of a layout area.
struct CViewRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};
