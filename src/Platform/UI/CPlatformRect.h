#pragma once

#include <cmath>

// A rectangle in points, y growing downward: screen frames in screen
// coordinates (origin at the top left of the main display), dirty and
// destination rectangles in a surface's own coordinates.
struct CPlatformRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool isEmpty() const { return !(width > 0.0) || !(height > 0.0); }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    // The smallest rectangle holding both (an empty one adds nothing).
    CPlatformRect united(const CPlatformRect& other) const {
        if (isEmpty()) return other;
        if (other.isEmpty()) return *this;
        const double left = std::fmin(x, other.x);
        const double top = std::fmin(y, other.y);
        return CPlatformRect{left, top, std::fmax(right(), other.right()) - left,
                             std::fmax(bottom(), other.bottom()) - top};
    }
    // Other lies wholly inside (an empty one nowhere).
    bool contains(const CPlatformRect& other) const {
        return !isEmpty() && !other.isEmpty() && other.x >= x && other.y >= y && other.right() <= right() &&
               other.bottom() <= bottom();
    }
    bool operator==(const CPlatformRect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};
