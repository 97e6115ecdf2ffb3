#include "UI/Controls/CSpotlightBase.h"

#include <algorithm>
#include <cmath>

#include "Core/CError.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSector.h"
#include "UI/CViewColorTable.h"

TRV_CLASS_INFO_BEGIN(CSpotlightBase)
TRV_CLASS_INFO_END

namespace {

// The falloff: a rational fit of exp(-x) for x up to about 3, sampled at
// x = 0.07 i.
constexpr double kFitA = 11.768513091756;
constexpr double kFitB = 0.7445819484211781;
constexpr double kFitC = 5.82967906616499;
// The fit at x = 7.0.
constexpr double kTail = 0.0017196962734455372;
// 100 / 7: table positions per unit of (1.5 d / radius)^2.
constexpr double kPositionsPerUnit = 14.285714285714285;

// A length attribute: a number of layout units times the scale, or a
// percentage of the reference length; 0 when it does not parse.
double lengthOf(const CString& text, double reference, double scale) {
    if (!text.isEmpty() && text.charAt(text.length() - 1) == U'%')
        return CViewBasePlacement::parsePercent(text) * reference;
    bool ok = false;
    const double value = parseDouble(text, &ok);
    return ok ? value * scale : 0.0;
}

bool differs(double a, double b) { return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

std::uint32_t clampByte(std::int32_t v) { return v < 0 ? 0u : v > 255 ? 255u : std::uint32_t(v); }

}  // namespace

CError* CSpotlightBase::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    mCenterX = mCenterY = 0.5;
    mGeometryDirty = 1;
    mRadius = 0.0;
    mLastIntensity = -1.0;
    mBrightness = getAttrDouble("brightness");
    mLightColor = nullptr;
    const CString& color = getAttrStr("color");
    CView* root = getRootView();
    CViewColorTable* table = root ? root->getColorTable() : nullptr;
    if (CDynamicPalette* palette = table ? table->getPalette() : nullptr)
        if (!color.isEmpty()) mLightColor = palette->getColor(color, 0.0);
    mUseWindowSizeCenter = getAttrBool("use-window-size-center") ? 1 : 0;
    return nullptr;
}

CError* CSpotlightBase::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    TRV_CHECK_CTX(CView::handleViewAreaUpdate(total, clip), getFullName());
    mGeometryDirty = 1;
    return nullptr;
}

void CSpotlightBase::updateGeometry() {
    const double s = getDisplayScale();
    const CViewRect& area = getLastTotalRect();
    const CView* root = getRootView();
    const CViewRect& reference = mUseWindowSizeCenter && root ? root->getLastTotalRect() : area;
    mCenterX = lengthOf(getAttrStr("center-x"), reference.width, s);
    mCenterY = lengthOf(getAttrStr("center-y"), reference.height, s);
    mCenterX += lengthOf(getAttrStr("offset-x"), area.x, s);
    mCenterY += lengthOf(getAttrStr("offset-y"), area.y, s);
    mRadius = lengthOf(getAttrStr("radius"), std::max(area.width, area.height), s);
}

void CSpotlightBase::buildTable(double intensity) {
    for (int i = 0; i < kTableSize; ++i) {
        const double x = 0.07 * i;
        mWeights[i] = intensity * (kFitA - x) / (kFitA + kFitB * i + (x * x + kFitC) * x * x);
    }
    mWeights[kTableSize] = intensity * kTail;
    for (int i = 0; i < kTableSize; ++i) mSlopes[i] = mWeights[i + 1] - mWeights[i];
    mTailWeight = std::int32_t(mWeights[kTableSize]);
    ++mTableRevision;
}

bool CSpotlightBase::prepare() {
    if (mGeometryDirty) {
        mGeometryDirty = 0;
        updateGeometry();
    }
    mDraws = 0;
    if (!mLightColor) return true;

    double intensity = mLightColor->opacity * 32768.0 * mBrightness;
    if (std::isnan(intensity)) intensity = 0.0;
    intensity = std::clamp(intensity, -kMaxIntensity, kMaxIntensity);
    if (differs(intensity, mLastIntensity)) {
        mLastIntensity = intensity;
        buildTable(intensity);
    }

    const std::uint8_t* light = mLightColor->table ? mLightColor->entry(255) : nullptr;
    mLight = light ? std::uint32_t(light[0]) | std::uint32_t(light[1]) << 8 | std::uint32_t(light[2]) << 16
                   : 0x00FFFFFFu;
    const CViewRect& area = getLastTotalRect();
    mOriginX = area.x + mCenterX;
    mOriginY = area.y + mCenterY;
    // A radius of 0 or below has no falloff to draw.
    if (!(mRadius > 0.0) || !std::isfinite(mRadius)) return true;
    const double r = 1.5 / mRadius;
    mK = r * r * kPositionsPerUnit;
    mOvershoot = mLastIntensity < 0.0 || mLastIntensity > 32768.0 ? 1 : 0;
    mDraws = mLastIntensity != 0.0 && std::isfinite(mK) && std::isfinite(mOriginX) && std::isfinite(mOriginY) ? 1 : 0;
    return true;
}

std::int32_t CSpotlightBase::weightAt(double q) const {
    // Compared before the conversion, so that a far pixel never indexes
    // past the table.
    if (!(q < double(kTableSize))) return mTailWeight;
    const std::int32_t n = std::int32_t(q);
    return std::int32_t(mWeights[n] + mSlopes[n] * (q - double(n)));
}

std::uint32_t CSpotlightBase::blendPixel(std::uint32_t pixel, std::uint32_t light, std::int32_t w) {
    std::uint32_t out = pixel & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::int32_t c = std::int32_t((pixel >> shift) & 0xFFu);
        const std::int32_t l = std::int32_t((light >> shift) & 0xFFu);
        out |= clampByte(c + (((l - c) * w) >> 15)) << shift;
    }
    return out;
}

void CSpotlightBase::paint(CSector* sector) {
    CLinearBitmap* canvas = sector->canvas;
    const CPlatformPixelRect& clip = sector->clipRect;
    if (!mDraws || !canvas || clip.width <= 0 || clip.height <= 0) return;

    const double k = mK;
    const double cx = mOriginX;
    const double cy = mOriginY;
    const std::uint32_t light = mLight;
    const std::int32_t lr = std::int32_t(light & 0xFFu);
    const std::int32_t lg = std::int32_t((light >> 8) & 0xFFu);
    const std::int32_t lb = std::int32_t((light >> 16) & 0xFFu);
    const double* weights = mWeights;
    const double* slopes = mSlopes;
    const std::int32_t tail = mTailWeight;
    const double left = double(sector->cellRect.x) + double(clip.x);

    for (std::int32_t y = clip.y; y < clip.y + clip.height; ++y) {
        // Window positions: the same values whatever the sector, so that
        // sectors join exactly.
        const double dy = double(sector->cellRect.y) + double(y) - cy;
        const double dy2 = dy * dy;
        std::uint32_t* row = canvas->row(y) + clip.x;
        double px = left;
        if (!mOvershoot) {
            // Weights within 0..32768: every channel stays between its value
            // and the light's.
            for (std::int32_t i = 0; i < clip.width; ++i, px += 1.0) {
                const double dx = px - cx;
                const double q = (dx * dx + dy2) * k;
                std::int32_t w = tail;
                if (q < double(kTableSize)) {
                    const std::int32_t n = std::int32_t(q);
                    w = std::int32_t(weights[n] + slopes[n] * (q - double(n)));
                }
                const std::uint32_t p = row[i];
                const std::int32_t r = std::int32_t(p & 0xFFu);
                const std::int32_t g = std::int32_t((p >> 8) & 0xFFu);
                const std::int32_t b = std::int32_t((p >> 16) & 0xFFu);
                row[i] = (p & 0xFF000000u) | std::uint32_t(r + (((lr - r) * w) >> 15)) |
                         std::uint32_t(g + (((lg - g) * w) >> 15)) << 8 |
                         std::uint32_t(b + (((lb - b) * w) >> 15)) << 16;
            }
        } else {
            for (std::int32_t i = 0; i < clip.width; ++i, px += 1.0) {
                const double dx = px - cx;
                row[i] = blendPixel(row[i], light, weightAt((dx * dx + dy2) * k));
            }
        }
    }
}
