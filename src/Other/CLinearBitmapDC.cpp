#include "Other/CLinearBitmapDC.h"

#include <algorithm>

#include "Platform/UI/CBitmapBlitTarget.h"
#include "Other/GraphicsRound.h"

namespace {

// Multiples of step (>= 1) at or below / at or above v.
std::int64_t floorToStep(std::int64_t v, std::int64_t step) {
    const std::int64_t r = v % step;
    return r < 0 ? v - r - step : v - r;
}
std::int64_t ceilToStep(std::int64_t v, std::int64_t step) {
    return -floorToStep(-v, step);
}

std::int32_t toInt32(std::int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : std::int32_t(v);
}

}  // namespace

CLinearBitmapDC::~CLinearBitmapDC() {
    releaseImage();
}

CError* CLinearBitmapDC::resize(std::uint32_t newWidth, std::uint32_t newHeight, bool clear) {
    (void)clear;
    // A screen bitmap never shows undefined memory: a new block starts black.
    return CLinearBitmap::resize(newWidth, newHeight, true);
}

void CLinearBitmapDC::releaseImage() {
    freePixels();
}

void CLinearBitmapDC::drawToContext(CBitmapBlitTarget* target, const std::int32_t rect[4]) {
    if (!target || !pixels) return;
    // The rectangle within the area (64 bits: no sum can wrap).
    std::int64_t left = std::max<std::int64_t>(rect[0], area[0]);
    std::int64_t right = std::min<std::int64_t>(std::int64_t(rect[0]) + rect[2], std::int64_t(area[0]) + area[2]);
    std::int64_t top = std::max<std::int64_t>(rect[1], area[1]);
    std::int64_t bottom = std::min<std::int64_t>(std::int64_t(rect[1]) + rect[3], std::int64_t(area[1]) + area[3]);
    if (right <= left || bottom <= top) return;
    // Widened to the step, so that a scaled rectangle ends on whole points.
    const std::int64_t s = step > 1 ? step : 1;
    left = floorToStep(left, s);
    top = floorToStep(top, s);
    right = ceilToStep(right, s);
    bottom = ceilToStep(bottom, s);
    // Never beyond the pixels held, which widening can reach when the area
    // is not aligned to the step or is larger than the bitmap.
    left = std::max<std::int64_t>(left, area[0]);
    top = std::max<std::int64_t>(top, area[1]);
    right = std::min<std::int64_t>(right, std::int64_t(area[0]) + width);
    bottom = std::min<std::int64_t>(bottom, std::int64_t(area[1]) + height);
    if (right <= left || bottom <= top) return;

    const CPlatformPixelRect source{std::int32_t(left - area[0]), std::int32_t(top - area[1]),
                                    std::int32_t(right - left), std::int32_t(bottom - top)};
    CPlatformRect destination;
    if (scale == 1.0) {
        destination = {double(toInt32(left)), double(toInt32(top)), double(source.width), double(source.height)};
    } else {
        // Also a scale that is not a number: every point then rounds to 0.
        destination = {double(roundToInt32(double(left) / scale)), double(roundToInt32(double(top) / scale)),
                       double(roundToInt32(double(right - left) / scale)),
                       double(roundToInt32(double(bottom - top) / scale))};
    }
    target->blit(reinterpret_cast<const std::uint8_t*>(pixels), stride, source, destination);
}
