#pragma once

#include <cstdint>

// A rectangle of whole pixels of a bitmap, y growing downward.
struct CPlatformPixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const CPlatformPixelRect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};
