/*
 * Paints the gradient one clip row at a time. Each row gets a position t from its place in the
 * whole area. From t it gets either one fixed-point factor, which scales the pixels already there,
 * or one opaque colour, which is written over the row. init reads the stops once, and rowFactor
 * and rowColor blend them with the same three-stop curve. multiplyRow runs an SSE2 or AVX2 group
 * loop as CRowKernel selects, then finishes the remaining pixels in scalar code.
 */
#include "UI/Controls/CGradientBase.h"

#include <cmath>

#include "Core/CError.h"
#include "Other/BitmapBlend.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "UI/CSector.h"
#include "UI/Controls/CRowKernel.h"

#if CONTROL_ROW_AVX2
#include <immintrin.h>
#endif

TRV_CLASS_INFO_BEGIN(CGradientBase)
TRV_CLASS_INFO_END

namespace {

// Bits above the low 24 are dropped; e.g. 0x336699 gives 0x33, 0x66, 0x99.
void splitColor(std::int32_t rgb, std::uint8_t out[3]) {
    out[0] = std::uint8_t((rgb >> 16) & 0xFF);
    out[1] = std::uint8_t((rgb >> 8) & 0xFF);
    out[2] = std::uint8_t(rgb & 0xFF);
}

// The three-stop blend at t: top to centre over the upper half, centre to
// bottom over the lower one.
double stops(double t, double top, double center, double bottom) {
    // Both halves give exactly center at t = 0.5; e.g. t = 0.25 gives 0.5 x center + 0.5 x top. A
    // t outside 0..1 extends the nearer half's line.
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
    // E.g. the panel overlay at t = 0.5 and a = 1 has m = 1.2, so f = 0.2 x 65536 + 65536 =
    // 78643.2, truncated to 78643. At a = 0, f is exactly 65536, and paint skips that row.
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
        // Each channel is blended as a double, rounded by roundHalfAway and clamped to 0..255
        // before it is shifted into place.
        const double v = roundHalfAway(stops(t, mColorTop[c], mColorCenter[c], mColorBottom[c]));
        const std::uint32_t byte = v <= 0.0 ? 0u : v >= 255.0 ? 255u : std::uint32_t(v);
        // Red goes to the low byte and blue to the third, the same order multiplyRow reads; e.g.
        // 0x336699 gives 0xFF996633.
        pixel |= byte << (8 * c);
    }
    return pixel;
}

namespace {

// The vector forms of a row's multiplication. With f = fi x 2^16 + ff,
// (c x f) >> 16 = c x fi + ((c x ff) >> 16): below 2^16 for c <= 255 and
// fi <= 255, so each term fits an unsigned 16-bit lane. The fourth bytes
// are put back unchanged. Each does what it can in groups and returns how
// many pixels it did.

#if BITMAP_SSE2
std::int32_t multiplySse2(std::uint32_t* pixels, std::int32_t count, std::uint32_t factor) {
    const __m128i zero = _mm_setzero_si128();
    // whole is at most 255 because factor is at most kMaxFactor. part is reinterpreted as a short,
    // but mulhi_epu16 treats it as unsigned.
    const __m128i whole = _mm_set1_epi16(static_cast<short>(factor >> 16));
    const __m128i part = _mm_set1_epi16(static_cast<short>(factor & 0xFFFFu));
    const __m128i cap = _mm_set1_epi16(255);
    const __m128i fourth = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // min(v, 255) = v - (v -sat 255).
    auto scale = [&](__m128i c16) {
        // E.g. c = 200 with factor 78643 (whole 1, part 13107): 200 + (200 x 13107 >> 16) = 200 +
        // 39 = 239, the same as the scalar (200 x 78643) >> 16.
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(c16, whole), _mm_mulhi_epu16(c16, part));
        return _mm_sub_epi16(v, _mm_subs_epu16(v, cap));
    };
    std::int32_t i = 0;
    // Groups of four pixels. The returned i tells multiplyRow where the scalar tail starts; e.g.
    // count 10 returns 8.
    for (; i + 4 <= count; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(pixels + i);
        const __m128i d = _mm_loadu_si128(p);
        const __m128i scaled =
            _mm_packus_epi16(scale(_mm_unpacklo_epi8(d, zero)), scale(_mm_unpackhi_epi8(d, zero)));
        // The fourth byte of each pixel is taken from the loaded d, not from the scaled result.
        _mm_storeu_si128(p, _mm_or_si128(_mm_andnot_si128(fourth, scaled), _mm_and_si128(fourth, d)));
    }
    return i;
}
#endif

#if CONTROL_ROW_AVX2
CONTROL_ROW_AVX2_FUNCTION inline __m256i scaleAvx2(__m256i c16, __m256i whole, __m256i part, __m256i cap) {
    // AVX2 has an unsigned 16-bit min, so the cap needs one instruction instead of SSE2's
    // saturating-subtract pair.
    return _mm256_min_epu16(_mm256_add_epi16(_mm256_mullo_epi16(c16, whole), _mm256_mulhi_epu16(c16, part)), cap);
}

CONTROL_ROW_AVX2_FUNCTION std::int32_t multiplyAvx2(std::uint32_t* pixels, std::int32_t count,
                                                    std::uint32_t factor) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i whole = _mm256_set1_epi16(static_cast<short>(factor >> 16));
    const __m256i part = _mm256_set1_epi16(static_cast<short>(factor & 0xFFFFu));
    const __m256i cap = _mm256_set1_epi16(255);
    const __m256i fourth = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::int32_t i = 0;
    // Groups of eight pixels; e.g. count 10 returns 8, which leaves 2 pixels to the scalar loop.
    for (; i + 8 <= count; i += 8) {
        __m256i* p = reinterpret_cast<__m256i*>(pixels + i);
        const __m256i d = _mm256_loadu_si256(p);
        // The 256-bit unpack and pack both work within each 128-bit half, so the pixels return in
        // the order they were loaded.
        const __m256i scaled = _mm256_packus_epi16(scaleAvx2(_mm256_unpacklo_epi8(d, zero), whole, part, cap),
                                                   scaleAvx2(_mm256_unpackhi_epi8(d, zero), whole, part, cap));
        // blendv takes d's byte wherever the mask byte's top bit is set, which is only the fourth
        // byte of each pixel.
        _mm256_storeu_si256(p, _mm256_blendv_epi8(scaled, d, fourth));
    }
    return i;
}
#endif

}  // namespace

void CGradientBase::multiplyRow(std::uint32_t* pixels, std::int32_t count, std::uint32_t factor) {
    std::int32_t i = 0;
    // If neither build flag is set, or the level matches neither, i stays 0 and the scalar loop
    // does every pixel.
    const int level = CRowKernel::get();
#if CONTROL_ROW_AVX2
    if (level == CRowKernel::kAvx2) i = multiplyAvx2(pixels, count, factor);
#endif
#if BITMAP_SSE2
    if (level == CRowKernel::kSse2) i = multiplySse2(pixels, count, factor);
#endif
    (void)level;
    // Products stay below 2^32: channel <= 255, factor <= 255 x 2^16.
    for (; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        // Each channel is clamped separately; e.g. kMaxFactor turns c = 1 into 255, while c = 0
        // stays 0.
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
    // Nothing is drawn without a canvas or with an empty clip.
    if (!canvas || clip.width <= 0 || clip.height <= 0) return;
    const double a = getEffectiveDrawOpacity();
    // This returns for an opacity of exactly 0, in RGB mode too. Any other finite opacity passes.
    if (std::fabs(a) <= std::fabs(a) * 2.2204461e-16) return;
    // t runs over the whole area, so that sectors join without a seam.
    const CViewRect& area = getLastTotalRect();
    // A zero or NaN height would leave t undefined.
    if (!(area.height > 0.0)) return;
    const double top = area.y;
    const double height = area.height;
    for (std::int32_t y = clip.y; y < clip.y + clip.height; ++y) {
        // Adding cellRect.y puts y in the area's coordinates; e.g. area.y 100, height 200, y 20
        // and cellRect.y 130 give t = 0.25.
        const double t = (double(y) + double(sector->cellRect.y) - top) / height;
        std::uint32_t* row = canvas->row(y) + clip.x;
        if (mRgbMode) {
            const std::uint32_t color = rowColor(t);
            // RGB mode uses the opacity only for the zero test above; rows are overwritten opaque.
            for (std::int32_t i = 0; i < clip.width; ++i) row[i] = color;
        } else {
            const std::uint32_t factor = rowFactor(t, a);
            // A factor of exactly 65536 (1.0) leaves the pixels unchanged, so the row is skipped.
            if (factor != 65536u) multiplyRow(row, clip.width, factor);
        }
    }
}
