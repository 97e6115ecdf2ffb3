#include "UI/Controls/CSpotlightBase.h"

#include <algorithm>
#include <cmath>

#include "Core/CError.h"
#include "Other/BitmapBlend.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSector.h"
#include "UI/CViewColorTable.h"
#include "UI/Controls/CRowKernel.h"

#if CONTROL_ROW_AVX2
#include <immintrin.h>
#endif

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

// One row of the spotlight with weights within 0..32768 (every channel
// stays between its value and the light's: no clamp): dx2 the squared
// horizontal distances of the row's pixels from the centre, dy2 the row's
// squared vertical one. The vector kernels do what they can in groups and
// return how many pixels they did; the scalar one does the rest. All give
// the same pixels: the table position (dx2 + dy2) k is computed by the same
// double operations, in lanes or one at a time.
struct SpotRow {
    const double* weights;
    const double* slopes;  // one more than the weights' table: 0 at the tail
    const double* dx2;
    double k, dy2;
    std::uint32_t light;
};

// The weight at table position q: interpolated below 100, the tail from
// there on (and for NaN); compared before the conversion, so that a far
// pixel never indexes past the table.
inline std::int32_t interpolate(const double* weights, const double* slopes, double q) {
    if (!(q < double(CSpotlightBase::kTableSize))) return std::int32_t(weights[CSpotlightBase::kTableSize]);
    const std::int32_t n = std::int32_t(q);
    return std::int32_t(weights[n] + slopes[n] * (q - double(n)));
}

inline std::int32_t rowWeight(const SpotRow& r, std::int32_t i) {
    return interpolate(r.weights, r.slopes, (r.dx2[i] + r.dy2) * r.k);
}

void spotRowScalar(const SpotRow& r, std::uint32_t* row, std::int32_t from, std::int32_t count) {
    const std::int32_t lr = std::int32_t(r.light & 0xFFu);
    const std::int32_t lg = std::int32_t((r.light >> 8) & 0xFFu);
    const std::int32_t lb = std::int32_t((r.light >> 16) & 0xFFu);
    for (std::int32_t i = from; i < count; ++i) {
        const std::int32_t w = rowWeight(r, i);
        const std::uint32_t p = row[i];
        const std::int32_t cr = std::int32_t(p & 0xFFu);
        const std::int32_t cg = std::int32_t((p >> 8) & 0xFFu);
        const std::int32_t cb = std::int32_t((p >> 16) & 0xFFu);
        row[i] = (p & 0xFF000000u) | std::uint32_t(cr + (((lr - cr) * w) >> 15)) |
                 std::uint32_t(cg + (((lg - cg) * w) >> 15)) << 8 | std::uint32_t(cb + (((lb - cb) * w) >> 15)) << 16;
    }
}

#if BITMAP_SSE2
// Four pixels at a time: the table positions in two pairs of doubles, the table
// read per pixel, the blends in 16-bit lanes (exact for weights below
// 2^15). A group that holds the full weight (the centre) is left to the
// scalar kernel, which then goes on from there.
std::int32_t spotRowSse2(const SpotRow& r, std::uint32_t* row, std::int32_t count) {
    const __m128d kv = _mm_set1_pd(r.k);
    const __m128d dy2v = _mm_set1_pd(r.dy2);
    const __m128d last = _mm_set1_pd(double(CSpotlightBase::kTableSize));
    const __m128i zero = _mm_setzero_si128();
    const __m128i light16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(r.light)), zero);
    // R, G, B lanes of two pixels; the fourth byte gets weight 0.
    const __m128i rgbLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i full = _mm_set1_epi32(32767);
    auto weights2 = [&](const double* dx2) {
        // min passes 100 for a NaN position too: the tail, with slope 0.
        const __m128d q = _mm_min_pd(_mm_mul_pd(_mm_add_pd(_mm_loadu_pd(dx2), dy2v), kv), last);
        const __m128i n = _mm_cvttpd_epi32(q);
        const int n0 = _mm_cvtsi128_si32(n);
        const int n1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(n, 1));
        const __m128d frac = _mm_sub_pd(q, _mm_cvtepi32_pd(n));
        const __m128d w = _mm_add_pd(_mm_set_pd(r.weights[n1], r.weights[n0]),
                                     _mm_mul_pd(_mm_set_pd(r.slopes[n1], r.slopes[n0]), frac));
        return _mm_cvttpd_epi32(w);
    };
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i w = _mm_unpacklo_epi64(weights2(r.dx2 + i), weights2(r.dx2 + i + 2));
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(w, full)) != 0) break;
        const __m128i w16 = _mm_packs_epi32(w, w);           // w0 w1 w2 w3 w0 w1 w2 w3
        const __m128i pairs = _mm_unpacklo_epi16(w16, w16);  // w0 w0 w1 w1 w2 w2 w3 w3
        const __m128i lanes01 = _mm_and_si128(_mm_unpacklo_epi32(pairs, pairs), rgbLanes);
        const __m128i lanes23 = _mm_and_si128(_mm_unpackhi_epi32(pairs, pairs), rgbLanes);
        __m128i* p = reinterpret_cast<__m128i*>(row + i);
        const __m128i d = _mm_loadu_si128(p);
        const __m128i lo = bitmapblend::truncLanesK15(_mm_unpacklo_epi8(d, zero), light16, lanes01);
        const __m128i hi = bitmapblend::truncLanesK15(_mm_unpackhi_epi8(d, zero), light16, lanes23);
        _mm_storeu_si128(p, _mm_packus_epi16(lo, hi));
    }
    return i;
}
#endif

#if CONTROL_ROW_AVX2
// The weights of four pixels at px.
CONTROL_ROW_AVX2_FUNCTION inline __m128i avx2Weights(const SpotRow& r, const double* dx2, __m256d dy2v, __m256d kv,
                                                      __m256d last) {
    // min passes 100 for a NaN position too: the tail, with slope 0.
    const __m256d q = _mm256_min_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_loadu_pd(dx2), dy2v), kv), last);
    const __m128i n = _mm256_cvttpd_epi32(q);
    const __m256d frac = _mm256_sub_pd(q, _mm256_cvtepi32_pd(n));
    // The masked gathers, with every lane on: the plain ones leave their
    // source undefined, which compilers warn about.
    const __m256d none = _mm256_setzero_pd();
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const __m256d w = _mm256_add_pd(_mm256_mask_i32gather_pd(none, r.weights, n, all, 8),
                                    _mm256_mul_pd(_mm256_mask_i32gather_pd(none, r.slopes, n, all, 8), frac));
    return _mm256_cvttpd_epi32(w);
}

// d + floor((s - d) w / 2^15) per 16-bit lane, exact for 0 <= w < 2^15.
CONTROL_ROW_AVX2_FUNCTION inline __m256i avx2Blend(__m256i d16, __m256i s16, __m256i w16) {
    const __m256i e = _mm256_sub_epi16(s16, d16);
    const __m256i delta = _mm256_add_epi16(_mm256_slli_epi16(_mm256_mulhi_epi16(e, w16), 1),
                                           _mm256_srli_epi16(_mm256_mullo_epi16(e, w16), 15));
    return _mm256_add_epi16(d16, delta);
}

// Eight pixels at a time: the table positions in two groups of four doubles,
// the table read by gathers, the blends in 16-bit lanes of 256 bits (the
// pixel pairs of each 128-bit half as the unpacks leave them).
CONTROL_ROW_AVX2_FUNCTION std::int32_t spotRowAvx2(const SpotRow& r, std::uint32_t* row, std::int32_t count) {
    const __m256d kv = _mm256_set1_pd(r.k);
    const __m256d dy2v = _mm256_set1_pd(r.dy2);
    const __m256d last = _mm256_set1_pd(double(CSpotlightBase::kTableSize));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i light16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(r.light)), zero);
    const __m256i rgbLanes = _mm256_set_epi16(0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1, 0, -1, -1, -1);
    const __m256i full = _mm256_set1_epi32(32767);
    std::int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i w = _mm256_set_m128i(avx2Weights(r, r.dx2 + i + 4, dy2v, kv, last),
                                           avx2Weights(r, r.dx2 + i, dy2v, kv, last));
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(w, full)) != 0) break;
        // Per half: w0 w0 w0 0 w1 w1 w1 0 for its unpacked low pixels, the
        // same for its high ones.
        const __m256i w16 = _mm256_packs_epi32(w, w);
        const __m256i pairs = _mm256_unpacklo_epi16(w16, w16);
        const __m256i lanesLo = _mm256_and_si256(_mm256_unpacklo_epi32(pairs, pairs), rgbLanes);
        const __m256i lanesHi = _mm256_and_si256(_mm256_unpackhi_epi32(pairs, pairs), rgbLanes);
        __m256i* p = reinterpret_cast<__m256i*>(row + i);
        const __m256i d = _mm256_loadu_si256(p);
        const __m256i lo = avx2Blend(_mm256_unpacklo_epi8(d, zero), light16, lanesLo);
        const __m256i hi = avx2Blend(_mm256_unpackhi_epi8(d, zero), light16, lanesHi);
        _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
    }
    return i;
}
#endif

bool spotlightDiffers(double a, double b) { return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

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
    // Positions from 100 on read the tail with no slope.
    mSlopes[kTableSize] = 0.0;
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
    if (spotlightDiffers(intensity, mLastIntensity)) {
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

std::int32_t CSpotlightBase::weightAt(double q) const { return interpolate(mWeights, mSlopes, q); }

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
    SpotRow r;
    r.weights = mWeights;
    r.slopes = mSlopes;
    r.k = mK;
    r.light = mLight;
    const int kernel = mOvershoot ? CRowKernel::kScalar : CRowKernel::get();
    // The clip in bands of columns whose squared horizontal distances are
    // computed once for all rows. Window positions: the same values
    // whatever the sector, so that sectors join exactly.
    constexpr std::int32_t kBand = 512;
    alignas(32) double dx2[kBand];
    r.dx2 = dx2;
    for (std::int32_t band = 0; band < clip.width; band += kBand) {
        const std::int32_t count = std::min(kBand, clip.width - band);
        const double left = double(sector->cellRect.x) + double(clip.x + band);
        for (std::int32_t i = 0; i < count; ++i) {
            const double dx = (left + double(i)) - mOriginX;
            dx2[i] = dx * dx;
        }
        for (std::int32_t y = clip.y; y < clip.y + clip.height; ++y) {
            const double dy = double(sector->cellRect.y) + double(y) - mOriginY;
            r.dy2 = dy * dy;
            std::uint32_t* row = canvas->row(y) + clip.x + band;
            if (mOvershoot) {
                for (std::int32_t i = 0; i < count; ++i)
                    row[i] = blendPixel(row[i], mLight, weightAt((dx2[i] + r.dy2) * r.k));
                continue;
            }
            std::int32_t done = 0;
#if CONTROL_ROW_AVX2
            if (kernel == CRowKernel::kAvx2) done = spotRowAvx2(r, row, count);
#endif
#if BITMAP_SSE2
            if (kernel == CRowKernel::kSse2) done = spotRowSse2(r, row, count);
#endif
            spotRowScalar(r, row, done, count);
        }
    }
}
