#pragma once

// The pixel blends of the linear bitmap, shared by its fills, copies and
// image drawing. Pixels are 4 bytes in memory order R, G, B, X.
//
// Rounded blend (every byte): d' = clamp(d + (((s - d) x w + 16384) >> 15)).
// Truncating blend (R, G and B; X untouched):
//     d' = d + floor((s - d) x w / 2^k)
// with the weight below 2^k, so that d' stays between d and s.

#include <cstdint>
#include <cstring>

// ONDALIS_SCALAR_BITMAP builds the plain forms that machines without SSE2
// use, so that they can be tested here.
#if defined(__SSE2__) && !defined(ONDALIS_SCALAR_BITMAP)
#include <emmintrin.h>
#define BITMAP_SSE2 1
#else
#define BITMAP_SSE2 0
#endif

namespace bitmapblend {

inline std::uint32_t loadPixel(const void* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// ---- The rounded blend ----

// One byte: d + (((s - d) x a + 16384) >> 15), clamped to 0..255. The
// product is formed in 64 bits so that any i32 weight is defined.
inline std::uint32_t blendByte(std::uint32_t d, std::uint32_t s, std::int64_t a) {
    const std::int64_t v = std::int64_t(d) + (((std::int64_t(s) - std::int64_t(d)) * a + 16384) >> 15);
    return v < 0 ? 0u : v > 255 ? 255u : std::uint32_t(v);
}

// All four bytes of a pixel (the byte order does not matter: every byte is
// blended on its own).
inline std::uint32_t blendPixel(std::uint32_t d, std::uint32_t s, std::int64_t a) {
    return blendByte(d & 0xFF, s & 0xFF, a) | (blendByte((d >> 8) & 0xFF, (s >> 8) & 0xFF, a) << 8) |
           (blendByte((d >> 16) & 0xFF, (s >> 16) & 0xFF, a) << 16) |
           (blendByte(d >> 24, s >> 24, a) << 24);
}

// The vector form needs the weight in a signed 16-bit lane.
inline bool fitsLane(std::int64_t a) {
    return a >= -32768 && a <= 32767;
}

// ---- The truncating blend ----

// R, G and B of d toward s at weight w / 2^k; X kept. (s - d) x w must fit
// 64 bits; the shift of a negative product rounds toward minus infinity.
inline std::uint32_t truncPixel(std::uint32_t d, std::uint32_t s, std::int64_t w, int k) {
    std::uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::int64_t db = (d >> shift) & 0xFF, sb = (s >> shift) & 0xFF;
        out |= std::uint32_t((db + (((sb - db) * w) >> k)) & 0xFF) << shift;
    }
    return out;
}

#if BITMAP_SSE2
// Four pixels at once, exact for weights of -32768..32767. Per 16-bit lane,
// with e = s - d and the 32-bit product P = e x a split into its signed high
// half hi and unsigned low half lo:
//     (P + 16384) >> 15 = 2 hi + ((lo + 16384) >> 15) = 2 hi + (((lo >> 14) + 1) >> 1)
// (the last term is bit 15 plus bit 14 of lo, which _mm_avg_epu16 with 0
// gives). |result| stays below 256, so d plus it fits the lane, and the
// unsigned saturating pack is the clamp to 0..255.
inline __m128i blendLanes(__m128i d16, __m128i s16, __m128i a16) {
    const __m128i e = _mm_sub_epi16(s16, d16);
    const __m128i lo = _mm_mullo_epi16(e, a16);
    const __m128i hi = _mm_mulhi_epi16(e, a16);
    const __m128i delta = _mm_add_epi16(_mm_slli_epi16(hi, 1), _mm_avg_epu16(_mm_srli_epi16(lo, 14), _mm_setzero_si128()));
    return _mm_add_epi16(d16, delta);
}

inline __m128i blend4(__m128i d, __m128i s, __m128i a16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = blendLanes(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), a16);
    const __m128i hi = blendLanes(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), a16);
    return _mm_packus_epi16(lo, hi);
}

// Colour c (already widened to 16-bit lanes, two pixels) over four pixels.
inline __m128i blend4Colour(__m128i d, __m128i c16, __m128i a16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = blendLanes(_mm_unpacklo_epi8(d, zero), c16, a16);
    const __m128i hi = blendLanes(_mm_unpackhi_epi8(d, zero), c16, a16);
    return _mm_packus_epi16(lo, hi);
}

// Truncating blends of 16-bit lanes, exact for 0 <= w < 2^k; a lane of
// weight 0 keeps its value. With e = s - d and P = e x w = hi x 2^16 + lo:
// k = 8, w < 256:    floor(P / 2^8)  = (hi << 8) + (lo >> 8)
// k = 15, w < 2^15:  floor(P / 2^15) = (hi << 1) + (lo >> 15)
// (computed modulo 2^16, which is exact because the result lies in
// -255..255).
inline __m128i truncLanesK8(__m128i d16, __m128i s16, __m128i w16) {
    const __m128i e = _mm_sub_epi16(s16, d16);
    const __m128i delta =
        _mm_add_epi16(_mm_slli_epi16(_mm_mulhi_epi16(e, w16), 8), _mm_srli_epi16(_mm_mullo_epi16(e, w16), 8));
    return _mm_add_epi16(d16, delta);
}

inline __m128i truncLanesK15(__m128i d16, __m128i s16, __m128i w16) {
    const __m128i e = _mm_sub_epi16(s16, d16);
    const __m128i delta =
        _mm_add_epi16(_mm_slli_epi16(_mm_mulhi_epi16(e, w16), 1), _mm_srli_epi16(_mm_mullo_epi16(e, w16), 15));
    return _mm_add_epi16(d16, delta);
}

// k = 23 with w = c x a (c < 256 per lane, one a < 2^15 for all lanes; the
// caller passes a and its negation modulo 2^16). Floors compose, so
// floor(e c a / 2^23) = floor(floor(e c a / 2^16) / 2^7). e c lies within
// +-65025, so its high half h is 0 or -1 and its low half l is unsigned:
// floor(e c a / 2^16) = h a + floor(l a / 2^16), a value within +-32640.
inline __m128i truncLanesK23(__m128i d16, __m128i s16, __m128i c16, __m128i a16, __m128i negA16) {
    const __m128i e = _mm_sub_epi16(s16, d16);
    const __m128i l = _mm_mullo_epi16(e, c16);
    const __m128i h = _mm_mulhi_epi16(e, c16);
    const __m128i q = _mm_add_epi16(_mm_mulhi_epu16(l, a16), _mm_and_si128(h, negA16));
    return _mm_add_epi16(d16, _mm_srai_epi16(q, 7));
}
#endif

// n pixels of a row toward one colour at a (-32768..32767).
inline void blendRowColour(std::uint32_t* dst, std::int32_t n, std::uint32_t colour, std::int32_t a) {
    std::int32_t i = 0;
#if BITMAP_SSE2
    const __m128i a16 = _mm_set1_epi16(static_cast<short>(a));
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), _mm_setzero_si128());
    for (; i + 8 <= n; i += 8) {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d0 = _mm_loadu_si128(p);
        const __m128i d1 = _mm_loadu_si128(p + 1);
        _mm_storeu_si128(p, blend4Colour(d0, c16, a16));
        _mm_storeu_si128(p + 1, blend4Colour(d1, c16, a16));
    }
    for (; i + 4 <= n; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, blend4Colour(_mm_loadu_si128(p), c16, a16));
    }
#endif
    for (; i < n; ++i) dst[i] = blendPixel(dst[i], colour, a);
}

// n pixels of a row toward the n pixels at src (4 bytes each, any alignment)
// at a (-32768..32767).
inline void blendRowPixels(std::uint32_t* dst, const void* src, std::int32_t n, std::int32_t a) {
    const auto* s = static_cast<const std::uint8_t*>(src);
    std::int32_t i = 0;
#if BITMAP_SSE2
    const __m128i a16 = _mm_set1_epi16(static_cast<short>(a));
    for (; i + 8 <= n; i += 8) {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        const __m128i* q = reinterpret_cast<const __m128i*>(s + std::size_t(i) * 4);
        const __m128i d0 = _mm_loadu_si128(p);
        const __m128i d1 = _mm_loadu_si128(p + 1);
        const __m128i s0 = _mm_loadu_si128(q);
        const __m128i s1 = _mm_loadu_si128(q + 1);
        _mm_storeu_si128(p, blend4(d0, s0, a16));
        _mm_storeu_si128(p + 1, blend4(d1, s1, a16));
    }
    for (; i + 4 <= n; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, blend4(_mm_loadu_si128(p),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + std::size_t(i) * 4)), a16));
    }
#endif
    for (; i < n; ++i) dst[i] = blendPixel(dst[i], loadPixel(s + std::size_t(i) * 4), a);
}

inline void fillRow(std::uint32_t* dst, std::int32_t n, std::uint32_t colour) {
    std::int32_t i = 0;
#if BITMAP_SSE2
    const __m128i c = _mm_set1_epi32(static_cast<int>(colour));
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), c);
    }
#endif
    for (; i < n; ++i) dst[i] = colour;
}

// n pixels of a row toward one colour with the truncating blend at w / 2^15
// (0 <= w < 2^15).
inline void truncRowColourK15(std::uint32_t* dst, std::int32_t n, std::uint32_t colour, std::int32_t w) {
    std::int32_t i = 0;
#if BITMAP_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i w16 = _mm_set_epi16(0, short(w), short(w), short(w), 0, short(w), short(w), short(w));
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);
    for (; i + 4 <= n; i += 4) {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        const __m128i d = _mm_loadu_si128(p);
        const __m128i lo = truncLanesK15(_mm_unpacklo_epi8(d, zero), c16, w16);
        const __m128i hi = truncLanesK15(_mm_unpackhi_epi8(d, zero), c16, w16);
        _mm_storeu_si128(p, _mm_packus_epi16(lo, hi));
    }
    for (; i < n; ++i) {
        const __m128i d = truncLanesK15(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(dst[i])), zero), c16, w16);
        dst[i] = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(d, d)));
    }
#else
    for (; i < n; ++i) dst[i] = truncPixel(dst[i], colour, w, 15);
#endif
}

}  // namespace bitmapblend
