#pragma once

#include <cstdint>

// A rectangle of whole pixels of a bitmap, y growing downward.
struct CPlatformPixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    // The smallest rectangle holding both (an empty one adds nothing).
    CPlatformPixelRect united(const CPlatformPixelRect& other) const {
        if (isEmpty()) return other;
        if (other.isEmpty()) return *this;
        const std::int32_t left = x < other.x ? x : other.x, top = y < other.y ? y : other.y;
        const std::int32_t r = x + width > other.x + other.width ? x + width : other.x + other.width;
        const std::int32_t b = y + height > other.y + other.height ? y + height : other.y + other.height;
        return CPlatformPixelRect{left, top, r - left, b - top};
    }
    // The common part (empty when there is none).
    CPlatformPixelRect intersected(const CPlatformPixelRect& other) const {
        const std::int32_t left = x > other.x ? x : other.x, top = y > other.y ? y : other.y;
        const std::int32_t r = x + width < other.x + other.width ? x + width : other.x + other.width;
        const std::int32_t b = y + height < other.y + other.height ? y + height : other.y + other.height;
        if (r <= left || b <= top) return CPlatformPixelRect{};
        return CPlatformPixelRect{left, top, r - left, b - top};
    }
    bool operator==(const CPlatformPixelRect& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
};
