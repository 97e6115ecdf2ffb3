#pragma once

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
    bool operator==(const CPlatformRect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};
