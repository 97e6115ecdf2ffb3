#pragma once

#include <cstdint>

// Where a screen bitmap goes: a native surface that takes a rectangle of
// 32-bit RGBX pixels during its paint and scales it to a rectangle of its own
// in top-down points.
class CBitmapBlitTarget {
public:
    virtual ~CBitmapBlitTarget() = default;

    // pixels: the bitmap's first row; strideBytes: bytes from one row to the
    // next; srcPixels: (x, y, w, h) in bitmap pixels, inside the bitmap;
    // dstPoints: (x, y, w, h) in the surface's points, top-down.
    virtual void blitBitmap(const std::uint8_t* pixels, std::int32_t strideBytes, const std::int32_t srcPixels[4],
                            const std::int32_t dstPoints[4]) = 0;
};
