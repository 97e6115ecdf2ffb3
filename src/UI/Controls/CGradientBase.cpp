#include "UI/Controls/CGradientBase.h"

#include <cmath>

#include "Core/CError.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "UI/CSector.h"

TRV_CLASS_INFO_BEGIN(CGradientBase)
TRV_CLASS_INFO_END

namespace {

void splitColor(std::int32_t rgb, std::uint8_t out[3]) {
    out[0] = std::uint8_t((rgb >> 16) & 0xFF);
    out[1] = std::uint8_t((rgb >> 8) & 0xFF);
    out[2] = std::uint8_t(rgb & 0xFF);
}

// The three-stop blend at t: top to centre over the upper half, centre to
// bottom over the lower one.
double stops(double t, double top, double center, double bottom) {
    if (t < 0.5) return 2.0 * t * center + (1.0 - 2.0 * t) * top;
    return (2.0 * t - 1.0) * bottom + (2.0 - 2.0 * t) * center;
}

}  // namespace

CError* CGradientBase::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    mRgbMode = getAttrBool("is-rgb-mode") ? 1 : 0;
    mMultTop = getAttrDouble("mult-top");
    mMultCenter = getAttrDouble("mult-center");
    mMultBottom = getAttrDouble("mult-bottom");
    splitColor(getAttrInt("color-top"), mColorTop);
    splitColor(getAttrInt("color-center"), mColorCenter);
    splitColor(getAttrInt("color-bottom"), mColorBottom);
    return nullptr;
}

std::uint32_t CGradientBase::rowFactor(double t, double a) const {
    const double m = stops(t, mMultTop, mMultCenter, mMultBottom);
    const double f = (m - 1.0) * (a * 65536.0) + 65536.0;
    // Negative (and NaN) factors keep the channels at 0; from kMaxFactor
    // on every channel above 0 is 255 anyway.
    if (!(f > 0.0)) return 0;
    if (f >= double(kMaxFactor)) return kMaxFactor;
    return std::uint32_t(f);
}

std::uint32_t CGradientBase::rowColor(double t) const {
    std::uint32_t pixel = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const double v = roundHalfAway(stops(t, mColorTop[c], mColorCenter[c], mColorBottom[c]));
        const std::uint32_t byte = v <= 0.0 ? 0u : v >= 255.0 ? 255u : std::uint32_t(v);
        pixel |= byte << (8 * c);
    }
    return pixel;
}

void CGradientBase::multiplyRow(std::uint32_t* pixels, std::int32_t count, std::uint32_t factor) {
    // Products stay below 2^32: channel <= 255, factor <= 255 x 2^16.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        std::uint32_t r = ((p & 0xFFu) * factor) >> 16;
        std::uint32_t g = (((p >> 8) & 0xFFu) * factor) >> 16;
        std::uint32_t b = (((p >> 16) & 0xFFu) * factor) >> 16;
        r = r < 255u ? r : 255u;
        g = g < 255u ? g : 255u;
        b = b < 255u ? b : 255u;
        pixels[i] = (p & 0xFF000000u) | r | (g << 8) | (b << 16);
    }
}

void CGradientBase::paint(CSector* sector) {
    CLinearBitmap* canvas = sector->canvas;
    const CPlatformPixelRect& clip = sector->clipRect;
    if (!canvas || clip.width <= 0 || clip.height <= 0) return;
    const double a = getEffectiveDrawOpacity();
    if (std::fabs(a) <= std::fabs(a) * 2.2204461e-16) return;
    // t runs over the whole area, so that sectors join without a seam.
    const CViewRect& area = getLastTotalRect();
    if (!(area.height > 0.0)) return;
    const double top = area.y;
    const double height = area.height;
    for (std::int32_t y = clip.y; y < clip.y + clip.height; ++y) {
        const double t = (double(y) + double(sector->cellRect.y) - top) / height;
        std::uint32_t* row = canvas->row(y) + clip.x;
        if (mRgbMode) {
            const std::uint32_t color = rowColor(t);
            for (std::int32_t i = 0; i < clip.width; ++i) row[i] = color;
        } else {
            const std::uint32_t factor = rowFactor(t, a);
            if (factor != 65536u) multiplyRow(row, clip.width, factor);
        }
    }
}
