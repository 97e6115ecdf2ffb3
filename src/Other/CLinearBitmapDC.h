#pragma once

#include <cstdint>

#include "Other/CLinearBitmap.h"

class CBitmapBlitTarget;

// The bitmap that reaches the screen: it holds one part of a window (area, in
// backing pixels) and hands a rectangle of itself to the window's native
// surface. Its pixels are one block of its own (rows packed, 16-byte
// aligned), taken as sRGB. Its owner sets scale, step and area.
class CLinearBitmapDC : public CLinearBitmap {
public:
    double scale = 1.0;            // backing pixels per point of the surface
    std::int32_t step = 1;         // alignment of the rectangles it draws, in pixels
    std::int32_t area[4] = {0, 0, 0, 0};  // x, y, w, h in backing pixels

    CLinearBitmapDC() = default;
    ~CLinearBitmapDC() override;

    // The same size keeps the pixels; any other size gives a new block, zeroed
    // (clear is not used). Always null.
    CError* resize(std::uint32_t newWidth, std::uint32_t newHeight, bool clear) override;
    // Frees the pixels; the bitmap is empty afterwards.
    void releaseImage();

    // Draws the window rectangle rect (backing pixels) into target: clipped
    // to the area and to the pixels held, widened to the step, and scaled to
    // whole points (copied pixel for pixel at scale 1.0). Nothing without a
    // target or pixels, or when nothing of rect lies in the area.
    void drawToContext(CBitmapBlitTarget* target, const std::int32_t rect[4]);
};
