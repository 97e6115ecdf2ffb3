/*
 * Draws into a bitmap of 32-bit pixels whose rows are stride bytes apart: rectangle fills, xors,
 * lines, copies and blends, and single-column blends, with the per-pixel blending left to the
 * bitmapblend helpers. Pixels come from memAlloc and are released by freePixels; resize
 * reallocates only when the size changes. Builds without NDEBUG check each non-empty rectangle
 * against the bitmap and abort with a message when it leaves it; with NDEBUG nothing is checked,
 * so callers must keep rectangles inside. Copies go through memmove, so a bitmap may copy onto
 * itself.
 */
#include "Other/CLinearBitmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Other/BitmapBlend.h"
#include "Other/CColor.h"
#include "Other/CCoverageBuffer.h"
#include "Other/GraphicsRound.h"

using namespace bitmapblend;

namespace {

// ---- Range checks of builds without NDEBUG ----

#ifndef NDEBUG
[[noreturn]] void rangeFault(const char* operation, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                             std::int32_t width, std::int32_t height) {
    // The message names the operation and the rectangle before the abort, so the faulting call can
    // be found.
    std::fprintf(stderr, "CLinearBitmap::%s: rectangle (%lld, %lld, %lld, %lld) outside the bitmap of %d x %d\n",
                 operation, static_cast<long long>(x), static_cast<long long>(y), static_cast<long long>(w),
                 static_cast<long long>(h), width, height);
    std::abort();
}

// A non-empty rectangle must lie inside width x height.
void checkRange(const char* operation, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                std::int32_t width, std::int32_t height) {
    // Empty rectangles pass even with coordinates outside the bitmap, since they touch no pixel.
    if (w < 1 || h < 1) return;
    // In 64 bits x + w cannot wrap; for a 100 x 50 bitmap, the rectangle (90, 0, 11, 1) ends at
    // 101 and faults.
    if (x < 0 || y < 0 || x + w > width || y + h > height) rangeFault(operation, x, y, w, h, width, height);
}
#define BITMAP_CHECK(operation, x, y, w, h, bitmap) checkRange(operation, x, y, w, h, (bitmap).width, (bitmap).height)
#else
#define BITMAP_CHECK(operation, x, y, w, h, bitmap) ((void)0)
#endif

// Rows of w pixels from src to dst; memmove because a bitmap may copy from
// itself.
void copyRows(std::uint32_t* dst, std::int32_t dstStride, const std::uint32_t* src, std::int32_t srcStride,
              std::int32_t w, std::int32_t rows) {
    if (w < 1 || rows < 1) return;
    auto* d = reinterpret_cast<std::uint8_t*>(dst);
    auto* s = reinterpret_cast<const std::uint8_t*>(src);
    // Equal strides of exactly w x 4 bytes mean the rows are contiguous, so a single move covers
    // them all; for example, w 10, strides 40 and 5 rows make one move of 200 bytes.
    if (dstStride == srcStride && std::int64_t(w) * 4 == dstStride) {
        std::memmove(d, s, std::size_t(dstStride) * std::size_t(rows));
        return;
    }
    // Otherwise each row moves its own w x 4 bytes, and bytes past the copied width in each row
    // are left alone.
    for (std::int32_t y = 0; y < rows; ++y)
        std::memmove(d + std::ptrdiff_t(y) * dstStride, s + std::ptrdiff_t(y) * srcStride, std::size_t(w) * 4);
}

}  // namespace

// The bytes go in memory order r, g, b, x, so the byte layout is the same on every platform, while
// the integer value depends on byte order.
std::uint32_t CLinearBitmap::makePixel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t x) {
    const std::uint8_t bytes[4] = {r, g, b, x};
    std::uint32_t pixel;
    std::memcpy(&pixel, bytes, 4);
    return pixel;
}

CLinearBitmap::~CLinearBitmap() {
    freePixels();
    delete coverage;
}

// Sizes are reset along with the pointer, so a bitmap without pixels reads as 0 x 0.
void CLinearBitmap::freePixels() {
    if (pixels) memFree(pixels);
    pixels = nullptr;
    width = 0;
    height = 0;
    stride = 0;
}

void CLinearBitmap::allocPixels(std::int32_t newWidth, std::int32_t newHeight, bool clear) {
    // Rows are packed with no padding (stride = width x 4); resize has already limited the byte
    // count to 0x7FFFFFFF.
    const std::size_t bytes = std::size_t(newWidth) * 4 * std::size_t(newHeight);
    pixels = static_cast<std::uint32_t*>(memAlloc(bytes));
    width = newWidth;
    height = newHeight;
    stride = newWidth * 4;
    if (clear) std::memset(pixels, 0, bytes);
}

CError* CLinearBitmap::resize(std::uint32_t newWidth, std::uint32_t newHeight, bool clear) {
    // An unchanged size keeps the pixels as they are, even when clear is asked for.
    if (newWidth == std::uint32_t(width) && newHeight == std::uint32_t(height)) return nullptr;
    freePixels();
    // Every path returns null, so a caller finds an empty result by checking pixels or width, not
    // the error.
    if (newWidth == 0 || newHeight == 0) return nullptr;
    // Sizes whose bytes do not fit the i32 fields stay empty.
    if (std::uint64_t(newWidth) * 4 * std::uint64_t(newHeight) > 0x7FFFFFFFu) return nullptr;
    allocPixels(std::int32_t(newWidth), std::int32_t(newHeight), clear);
    return nullptr;
}

void CLinearBitmap::fillRect(const std::int32_t rect[4], const CColor* ramp, std::uint32_t entry, double opacity) {
    BITMAP_CHECK("fillRect", rect[0], rect[1], rect[2], rect[3], *this);
    if (!ramp) return;
    // The drawn alpha is the call's opacity times the ramp's own; below kAlphaMin nothing is
    // drawn.
    const std::int32_t a = alphaValue(opacity * ramp->opacity);
    if (a < kAlphaMin) return;
    // White is drawn when entry is 256 or more or when the ramp has no table.
    std::uint32_t colour = makePixel(255, 255, 255, 255);
    if (entry < 256 && ramp->table) {
        const std::uint8_t* e = ramp->entry(std::int32_t(entry));
        colour = makePixel(e[0], e[1], e[2], 255);
    }
    const std::int32_t w = rect[2], h = rect[3];
    if (w < 1 || h < 1) return;
    for (std::int32_t y = rect[1]; y < rect[1] + h; ++y) {
        std::uint32_t* p = row(y) + rect[0];
        // A partial alpha blends each row; a full alpha overwrites it.
        if (a < kAlphaOpaque)
            blendRowColour(p, w, colour, a);
        else
            fillRow(p, w, colour);
    }
}

void CLinearBitmap::xorRect(const std::int32_t rect[4], std::uint8_t xMask, std::uint8_t r, std::uint8_t g,
                            std::uint8_t b) {
    BITMAP_CHECK("xorRect", rect[0], rect[1], rect[2], rect[3], *this);
    const std::int32_t w = rect[2], h = rect[3];
    if (w < 1 || h < 1) return;
    // The mask's bytes are r, g, b, xMask, so each channel toggles its own bits; the same call
    // made twice restores the pixels.
    const std::uint32_t mask = makePixel(r, g, b, xMask);
    for (std::int32_t y = rect[1]; y < rect[1] + h; ++y) {
        std::uint32_t* p = row(y) + rect[0];
        for (std::int32_t i = 0; i < w; ++i) p[i] ^= mask;
    }
}

void CLinearBitmap::drawHLine(std::int32_t x1, std::int32_t x2, std::int32_t y, std::uint8_t r, std::uint8_t g,
                              std::uint8_t b, std::int32_t alpha) {
    // Both ends are included, so x1 == x2 draws one pixel and reversed ends draw nothing.
    if (x2 < x1) return;
    BITMAP_CHECK("drawHLine", x1, y, std::int64_t(x2) - x1 + 1, 1, *this);
    const std::uint32_t colour = makePixel(r, g, b, 255);
    const std::int32_t n = x2 - x1 + 1;
    std::uint32_t* p = row(y) + x1;
    // There are three paths: opaque fill, row blend when fitsLane accepts the alpha, and otherwise
    // a blend pixel by pixel.
    if (alpha >= kAlphaOpaque)
        fillRow(p, n, colour);
    else if (fitsLane(alpha))
        blendRowColour(p, n, colour, alpha);
    else
        for (std::int32_t i = 0; i < n; ++i) p[i] = blendPixel(p[i], colour, alpha);
}

void CLinearBitmap::drawVLine(std::int32_t x, std::int32_t y1, std::int32_t y2, std::uint8_t r, std::uint8_t g,
                              std::uint8_t b, std::int32_t alpha) {
    if (y2 < y1) return;
    BITMAP_CHECK("drawVLine", x, y1, 1, std::int64_t(y2) - y1 + 1, *this);
    const std::uint32_t colour = makePixel(r, g, b, 255);
    for (std::int32_t y = y1; y <= y2; ++y) {
        std::uint32_t* p = row(y) + x;
        *p = alpha >= kAlphaOpaque ? colour : blendPixel(*p, colour, alpha);
    }
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source) {
    // Copying onto itself would change nothing, so it returns early.
    if (&source == this) return;
    if (source.width != width || source.height != height) {
        if (CError* error = resize(std::uint32_t(source.width), std::uint32_t(source.height), false)) {
            CError::destroy(error);
            return;
        }
    }
    // A resize that could not take the source's size leaves nothing to copy.
    if (!pixels || source.width != width || source.height != height) return;
    // Each side advances by its own stride.
    copyRows(pixels, stride, source.pixels, source.stride, width, height);
}

void CLinearBitmap::copyRectFrom(const CLinearBitmap& source, const std::int32_t rect[4]) {
    // The rectangle is checked against the source, before any resize.
    BITMAP_CHECK("copyRectFrom", rect[0], rect[1], rect[2], rect[3], source);
    if (source.width != width || source.height != height) {
        if (CError* error = resize(std::uint32_t(source.width), std::uint32_t(source.height), false)) {
            CError::destroy(error);
            return;
        }
    }
    // A rectangle copied onto its own bitmap would be unchanged, so it returns early.
    if (&source == this || !pixels || source.width != width || source.height != height) return;
    const std::int32_t w = rect[2], h = rect[3];
    if (w < 1 || h < 1) return;
    copyRows(row(rect[1]) + rect[0], stride, source.row(rect[1]) + rect[0], source.stride, w, h);
}

void CLinearBitmap::blit(const CLinearBitmap& source, const std::int32_t pos[2], const std::int32_t rect[4]) {
    BITMAP_CHECK("blit", rect[0], rect[1], rect[2], rect[3], source);
    // In 64 bits, so that no position can wrap.
    const std::int64_t dx = std::int64_t(pos[0]) + rect[0];
    const std::int64_t dy = std::int64_t(pos[1]) + rect[1];
    std::int64_t w = rect[2];
    const std::int64_t h = rect[3];
    std::int64_t left = 0;
    // Clipping is done in source terms. For example, width 100, pos (-5, 0) and rect (0, 0, 20,
    // 10) give dx -5 and left 5, so 15 columns go to x 0 from source x 5.
    if (dx < 0) {
        left = -dx;
        if (w <= left) return;
    }
    // w still counts the columns cut at the left, so the copied width is w - left.
    const std::int64_t overRight = dx + w - width;
    if (overRight > 0) {
        if (w <= overRight) return;
        w -= overRight;
    }
    std::int64_t top = 0;
    if (dy < 0) {
        top = -dy;
        if (h <= top) return;
    }
    std::int64_t rows;
    const std::int64_t overBottom = dy + h - height;
    if (overBottom > 0) {
        // Rows cut at both top and bottom are subtracted together; if nothing is left, the call
        // returns.
        if (h <= overBottom || h - overBottom <= top) return;
        rows = h - overBottom - top;
    } else {
        rows = h - top;
    }
    // This catches a rectangle cut on both sides to nothing, which neither single check above
    // sees.
    if (w - left < 1 || rows < 1) return;
    copyRows(row(std::int32_t(dy + top)) + (dx + left), stride,
             source.row(std::int32_t(rect[1] + top)) + (rect[0] + left), source.stride, std::int32_t(w - left),
             std::int32_t(rows));
}

void CLinearBitmap::blendFrom(const CLinearBitmap& source, const std::int32_t rect[4], double opacity) {
    BITMAP_CHECK("blendFrom", rect[0], rect[1], rect[2], rect[3], *this);
    // Unlike the copies, a size mismatch is not fixed by a resize: the call does nothing.
    if (rect[2] < 1 || source.width != width || source.height != height) return;
    const std::int32_t a = alphaValue(opacity);
    if (a < kAlphaMin) return;
    // Full opacity becomes a plain copy of the same rectangle.
    if (a >= kAlphaOpaque) {
        copyRectFrom(source, rect);
        return;
    }
    for (std::int32_t y = rect[1]; y < rect[1] + rect[3]; ++y)
        blendRowPixels(row(y) + rect[0], source.row(y) + rect[0], rect[2], a);
}

void CLinearBitmap::blendAllFrom(const CLinearBitmap& source, double opacity) {
    // An empty bitmap or a size mismatch draws nothing.
    if (width < 1 || source.width != width || source.height != height) return;
    const std::int32_t a = alphaValue(opacity);
    if (a < kAlphaMin) return;
    if (a >= kAlphaOpaque) {
        copyFrom(source);
        return;
    }
    for (std::int32_t y = 0; y < height; ++y) blendRowPixels(row(y), source.row(y), width, a);
}

// Every byte below 240, the fourth byte included, gains 16, so 239 becomes 255 while 240 stays
// 240.
void CLinearBitmap::lighten() {
    for (std::int32_t y = 0; y < height; ++y) {
        auto* p = reinterpret_cast<std::uint8_t*>(row(y));
        for (std::int32_t i = 0; i < width * 4; ++i)
            if (p[i] < 240) p[i] = std::uint8_t(p[i] + 16);
    }
}

void CLinearBitmap::blendColumnCoverage(std::int32_t x, std::int32_t y0, std::int32_t y1,
                                        const std::uint8_t* coverage, std::uint8_t r, std::uint8_t g,
                                        std::uint8_t b, std::int32_t start, std::int32_t step) {
    if (y1 <= y0) return;
    BITMAP_CHECK("blendColumnCoverage", x, y0, 1, std::int64_t(y1) - y0, *this);
    const std::uint32_t colour = makePixel(r, g, b, 255);
    for (std::int32_t i = 0; i < y1 - y0; ++i) {
        // The weight is coverage times the ramp value start + i x step, shifted right by 15; for
        // example, coverage 255 with start 32768 and step 0 gives 255.
        const std::int64_t weight = (std::int64_t(coverage[i]) * (std::int64_t(start) + std::int64_t(i) * step)) >> 15;
        std::uint32_t* p = row(y0 + i) + x;
        *p = blendPixel(*p, colour, weight);
    }
}

void CLinearBitmap::blendColumnPixelsRamp(std::int32_t x, std::int32_t y0, std::int32_t y1,
                                          const std::uint32_t* source, std::int32_t start, std::int32_t step) {
    if (y1 <= y0) return;
    BITMAP_CHECK("blendColumnPixelsRamp", x, y0, 1, std::int64_t(y1) - y0, *this);
    for (std::int32_t i = 0; i < y1 - y0; ++i) {
        std::uint32_t* p = row(y0 + i) + x;
        *p = blendPixel(*p, source[i], std::int64_t(start) + std::int64_t(i) * step);
    }
}

void CLinearBitmap::blendColumnGradient(std::int32_t x, std::int32_t y0, std::int32_t y1, std::int32_t a0,
                                        std::int32_t a1, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (y1 <= y0) return;
    BITMAP_CHECK("blendColumnGradient", x, y0, 1, std::int64_t(y1) - y0, *this);
    const std::uint32_t colour = makePixel(r, g, b, 255);
    const std::int64_t rows = std::int64_t(y1) - y0;
    // Dividing by rows - 1 makes the last row reach a1; for example, 5 rows from 0 to 100 step by
    // 25. Division truncates, so 0 to 10 over 5 rows steps by 2 and ends at 8; one or two rows
    // divide by 1.
    const std::int64_t increment = (std::int64_t(a1) - a0) / (rows - 1 > 1 ? rows - 1 : 1);
    for (std::int32_t i = 0; i < rows; ++i) {
        std::uint32_t* p = row(y0 + i) + x;
        *p = blendPixel(*p, colour, a0 + std::int64_t(i) * increment);
    }
}

void CLinearBitmap::blendColumnAlphas(std::int32_t x, std::int32_t y0, std::int32_t y1, const std::int32_t* alphas,
                                      std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (y1 <= y0) return;
    BITMAP_CHECK("blendColumnAlphas", x, y0, 1, std::int64_t(y1) - y0, *this);
    const std::uint32_t colour = makePixel(r, g, b, 255);
    for (std::int32_t i = 0; i < y1 - y0; ++i) {
        std::uint32_t* p = row(y0 + i) + x;
        *p = blendPixel(*p, colour, alphas[i]);
    }
}

void CLinearBitmap::copyColumn(std::int32_t x, std::int32_t y0, std::int32_t y1, const std::uint32_t* source,
                               std::int32_t alpha) {
    if (y1 <= y0) return;
    BITMAP_CHECK("copyColumn", x, y0, 1, std::int64_t(y1) - y0, *this);
    for (std::int32_t i = 0; i < y1 - y0; ++i) {
        std::uint32_t* p = row(y0 + i) + x;
        *p = alpha >= kAlphaOpaque ? source[i] : blendPixel(*p, source[i], alpha);
    }
}

// The same range check as the drawing calls, offered to callers; it does nothing when NDEBUG is
// defined.
void CLinearBitmap::checkRect(const char* operation, std::int64_t x, std::int64_t y, std::int64_t w,
                              std::int64_t h) const {
#ifndef NDEBUG
    checkRange(operation, x, y, w, h, width, height);
#else
    (void)operation, (void)x, (void)y, (void)w, (void)h;
#endif
}
