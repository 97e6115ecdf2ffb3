#include "Other/CImageResizer.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "Core/COwnedPtr.h"
#include "Other/ResizerMemory.h"

// ONDALIS_SCALAR_BITMAP builds the plain forms of machines without SSE2.
#if defined(__SSE2__) && !defined(ONDALIS_SCALAR_BITMAP)
#include <emmintrin.h>
#define RESIZER_SSE2 1
#else
#define RESIZER_SSE2 0
#endif

const CImageResizeParams kDefaultResizeParams = {0, 0, 0.0, 0.0, 0.0, 0.0, 3.0};

namespace {

// Sample positions may lie this far outside the source at most: the pads
// that would hold them are allocated.
constexpr double kMaxOutside = 1048576.0;
// Kernels wider than this many source pixels on each side are refused.
constexpr double kMaxRadius = 65536.0;
// The band's working set: about 5.5 MB.
constexpr double kBandBytes = 5500000.0;
constexpr std::int32_t kMinBandRows = 8;

// Round to nearest (ties to even) for the duration of a call, whatever the
// caller's mode; the caller's mode is restored afterwards.
class NearestRounding {
public:
    NearestRounding() : mOld(std::fegetround()) {
        if (mOld != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~NearestRounding() {
        if (mOld != FE_TONEAREST) std::fesetround(mOld);
    }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

private:
    int mOld;
};

// ---- Dot products: taps x C floats of weights with as many of data, giving
// C floats. Weights are 16-byte aligned, data need not be. ----

template <int C>
inline void dot(const float* w, const float* d, std::int32_t taps, float* out);

#if RESIZER_SSE2

inline float sumLanes(__m128 v) {
    v = _mm_add_ps(v, _mm_movehl_ps(v, v));
    v = _mm_add_ss(v, _mm_shuffle_ps(v, v, 1));
    return _mm_cvtss_f32(v);
}

// Four partial sums (unreduced) of taps floats; the last two of a count
// that is not a multiple of 4 are loaded alone, so nothing beyond is read.
inline __m128 partial1(const float* w, const float* d, std::int32_t taps) {
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    std::int32_t i = 0;
    for (; i + 8 <= taps; i += 8) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(w + i), _mm_loadu_ps(d + i)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(w + i + 4), _mm_loadu_ps(d + i + 4)));
    }
    if (i + 4 <= taps) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(w + i), _mm_loadu_ps(d + i)));
        i += 4;
    }
    if (i < taps) {  // two left (taps is even); the weights' padding is zero
        const __m128 last = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(d + i));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(w + i), last));
    }
    return _mm_add_ps(a0, a1);
}

// Partial sums of 2 x taps floats (a multiple of 4): lanes 0 and 2 belong
// to the first channel, 1 and 3 to the second.
inline __m128 partial2(const float* w, const float* d, std::int32_t taps) {
    const std::int32_t n = 2 * taps;
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(w + i), _mm_loadu_ps(d + i)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(w + i + 4), _mm_loadu_ps(d + i + 4)));
    }
    if (i < n) a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(w + i), _mm_loadu_ps(d + i)));
    return _mm_add_ps(a0, a1);
}

template <>
inline void dot<1>(const float* w, const float* d, std::int32_t taps, float* out) {
    out[0] = sumLanes(partial1(w, d, taps));
}

template <>
inline void dot<2>(const float* w, const float* d, std::int32_t taps, float* out) {
    __m128 a = partial2(w, d, taps);
    a = _mm_add_ps(a, _mm_movehl_ps(a, a));
    _mm_storel_pi(reinterpret_cast<__m64*>(out), a);
}

template <>
inline void dot<3>(const float* w, const float* d, std::int32_t taps, float* out) {
    // 3 x taps = 6 x halfTaps: blocks of 12 floats (4 taps), then 6 more
    // when halfTaps is odd. Lane k of block float i holds channel i mod 3.
    const std::int32_t n = 3 * taps;
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps();
    std::int32_t i = 0;
    for (; i + 12 <= n; i += 12) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(w + i), _mm_loadu_ps(d + i)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(w + i + 4), _mm_loadu_ps(d + i + 4)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_load_ps(w + i + 8), _mm_loadu_ps(d + i + 8)));
    }
    float tail1 = 0.0f, tail2 = 0.0f;
    if (i < n) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(w + i), _mm_loadu_ps(d + i)));
        tail1 = w[i + 4] * d[i + 4];
        tail2 = w[i + 5] * d[i + 5];
    }
    alignas(16) float l0[4], l1[4], l2[4];
    _mm_store_ps(l0, a0);
    _mm_store_ps(l1, a1);
    _mm_store_ps(l2, a2);
    out[0] = (l0[0] + l0[3]) + (l1[2] + l2[1]);
    out[1] = (l0[1] + l1[0]) + (l1[3] + l2[2]) + tail1;
    out[2] = (l0[2] + l1[1]) + (l2[0] + l2[3]) + tail2;
}

template <>
inline void dot<4>(const float* w, const float* d, std::int32_t taps, float* out) {
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
    std::int32_t j = 0;
    for (; j + 2 <= taps; j += 2) {
        a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(w + 4 * j), _mm_loadu_ps(d + 4 * j)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(w + 4 * j + 4), _mm_loadu_ps(d + 4 * j + 4)));
    }
    _mm_storeu_ps(out, _mm_add_ps(a0, a1));
}

#else

template <int C>
inline void dot(const float* w, const float* d, std::int32_t taps, float* out) {
    float acc[C] = {};
    for (std::int32_t j = 0; j < taps; ++j)
        for (int c = 0; c < C; ++c) acc[c] += w[j * C + c] * d[j * C + c];
    for (int c = 0; c < C; ++c) out[c] = acc[c];
}

#endif

// The groups of four of a row (count a multiple of 4), in the current
// (nearest) rounding mode.
void convertGroups(const float* v, std::int32_t count, std::uint8_t* out) {
    std::int32_t i = 0;
#if RESIZER_SSE2
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
    auto toInts = [&](const float* p) { return _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(_mm_loadu_ps(p), top), zero)); };
    for (; i + 16 <= count; i += 16) {
        const __m128i ab = _mm_packs_epi32(toInts(v + i), toInts(v + i + 4));
        const __m128i cd = _mm_packs_epi32(toInts(v + i + 8), toInts(v + i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(ab, cd));
    }
    for (; i < count; i += 4) {
        const __m128i a = _mm_packs_epi32(toInts(v + i), _mm_setzero_si128());
        const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
        std::memcpy(out + i, &bytes, 4);
    }
#else
    for (; i < count; ++i) {
        float x = v[i] < 255.0f ? v[i] : 255.0f;
        x = x > 0.0f ? x : 0.0f;
        out[i] = std::uint8_t(std::nearbyint(x));
    }
#endif
}

void convertRowNearest(const float* values, std::int32_t count, std::uint8_t* out) {
    const std::int32_t groups = count & ~3;
    convertGroups(values, groups, out);
    for (std::int32_t i = groups; i < count; ++i) {
        float x = values[i] < 255.0f ? values[i] : 255.0f;
        x = x > 0.0f ? x : 0.0f;  // also a value that is not a number
        out[i] = std::uint8_t(x + 0.5f);
    }
}

// ---- The two passes for C channels ----

// One source column: the band rows' dot products with the line buffer,
// into the band at out, rows rowFloats apart.
template <int C>
inline void filterColumn(const CResizeTapList::Entry* rows, std::int32_t count, std::int32_t taps, float* out,
                         std::size_t rowFloats) {
    for (std::int32_t r = 0; r < count; ++r)
        dot<C>(rows[r].weights, reinterpret_cast<const float*>(rows[r].position), taps,
               out + std::size_t(r) * rowFloats);
}

// One band row (padded) into dstWidth pixels of the line buffer. With one
// or two channels, four or two pixels share the reduction of their sums.
template <int C>
inline void filterRow(const CResizeTapList::Entry* pixels, std::int32_t dstWidth, std::int32_t taps, const float* row,
                      float* line) {
    const char* base = reinterpret_cast<const char*>(row);
    auto at = [base](const CResizeTapList::Entry& e) { return reinterpret_cast<const float*>(base + e.position); };
    std::int32_t i = 0;
#if RESIZER_SSE2
    if constexpr (C == 1) {
        for (; i + 4 <= dstWidth; i += 4) {
            const CResizeTapList::Entry* e = pixels + i;
            const __m128 a = partial1(e[0].weights, at(e[0]), taps), b = partial1(e[1].weights, at(e[1]), taps);
            const __m128 c = partial1(e[2].weights, at(e[2]), taps), d = partial1(e[3].weights, at(e[3]), taps);
            // Lanes 0 and 2 of each, then 1 and 3, side by side.
            const __m128 ab = _mm_add_ps(_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b));
            const __m128 cd = _mm_add_ps(_mm_unpacklo_ps(c, d), _mm_unpackhi_ps(c, d));
            _mm_storeu_ps(line + i, _mm_add_ps(_mm_movelh_ps(ab, cd), _mm_movehl_ps(cd, ab)));
        }
    } else if constexpr (C == 2) {
        for (; i + 2 <= dstWidth; i += 2) {
            const CResizeTapList::Entry* e = pixels + i;
            const __m128 a = partial2(e[0].weights, at(e[0]), taps), b = partial2(e[1].weights, at(e[1]), taps);
            _mm_storeu_ps(line + 2 * i, _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)),
                                                   _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2))));
        }
    }
#endif
    for (; i < dstWidth; ++i) dot<C>(pixels[i].weights, at(pixels[i]), taps, line + i * C);
}

// One source column's padded rows first..last into the line buffer as floats.
template <int C>
inline void gatherColumn(const std::uint8_t* column, std::size_t stride, std::int64_t first, std::int64_t last,
                         std::int64_t leftPad, std::int32_t srcHeight, float* line) {
    std::int64_t p = first;
    // Above the image: row 0.
    for (; p <= last && p < leftPad; ++p)
        for (int c = 0; c < C; ++c) line[p * C + c] = column[c];
    const std::int64_t inside = leftPad + srcHeight;
    if (p <= last && p < inside) {
        const std::uint8_t* s = column + std::size_t(p - leftPad) * stride;
        for (; p <= last && p < inside; ++p, s += stride)
            for (int c = 0; c < C; ++c) line[p * C + c] = s[c];
    }
    // Below: the last row.
    const std::uint8_t* bottom = column + std::size_t(srcHeight - 1) * stride;
    for (; p <= last; ++p)
        for (int c = 0; c < C; ++c) line[p * C + c] = bottom[c];
}

// ---- Groups of columns side by side: 4 of 1 channel, 2 of 2, 1 of 4, so
// that each padded row of the group is 4 floats in the line buffer (at
// index x 4) and the vertical pass works on 4 floats at once. ----

// 4 bytes into 4 floats.
inline void bytesToFloats(const std::uint8_t* s, float* out) {
#if RESIZER_SSE2
    std::int32_t v;
    std::memcpy(&v, s, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    _mm_store_ps(out, _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)));
#else
    for (int i = 0; i < 4; ++i) out[i] = s[i];
#endif
}

// A group's padded rows first..last into the line buffer (rows above and
// below the image repeat its first and last row).
inline void gatherGroup(const std::uint8_t* column, std::size_t stride, std::int64_t first, std::int64_t last,
                        std::int64_t leftPad, std::int32_t srcHeight, float* line) {
    std::int64_t p = first;
    if (p <= last && p < leftPad) {
        bytesToFloats(column, line + p * 4);
        for (++p; p <= last && p < leftPad; ++p) std::memcpy(line + p * 4, line + first * 4, 16);
    }
    const std::int64_t inside = leftPad + srcHeight;
    if (p <= last && p < inside) {
        const std::uint8_t* s = column + std::size_t(p - leftPad) * stride;
        for (; p <= last && p < inside; ++p, s += stride) bytesToFloats(s, line + p * 4);
    }
    if (p <= last) {
        const std::int64_t bottom = p;
        bytesToFloats(column + std::size_t(srcHeight - 1) * stride, line + bottom * 4);
        for (++p; p <= last; ++p) std::memcpy(line + p * 4, line + bottom * 4, 16);
    }
}

// The band rows of one group: the taps' weights (each expanded C times)
// times the group's padded rows from the row's first tap on, 4 floats per
// band row.
template <int C>
inline void filterGroup(const CResizeTapList::Entry* rows, std::int32_t count, std::int32_t taps, const float* line,
                        float* out, std::size_t rowFloats) {
    for (std::int32_t r = 0; r < count; ++r) {
        const float* w = rows[r].weights;
        const float* d = line + rows[r].index * 4;
        float* o = out + std::size_t(r) * rowFloats;
#if RESIZER_SSE2
        __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps();
        if constexpr (C == 4) {
            for (std::int32_t j = 0; j < taps; j += 2) {
                a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_load_ps(w + 4 * j), _mm_load_ps(d + 4 * j)));
                a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_load_ps(w + 4 * j + 4), _mm_load_ps(d + 4 * j + 4)));
            }
        } else if constexpr (C == 2) {
            for (std::int32_t j = 0; j < taps; j += 2) {
                const __m128 wv = _mm_load_ps(w + 2 * j);  // w_j w_j w_j+1 w_j+1
                a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_movelh_ps(wv, wv), _mm_load_ps(d + 4 * j)));
                a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_movehl_ps(wv, wv), _mm_load_ps(d + 4 * j + 4)));
            }
        } else {
            std::int32_t j = 0;
            for (; j + 4 <= taps; j += 4) {
                const __m128 wv = _mm_load_ps(w + j);
                a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_shuffle_ps(wv, wv, 0x00), _mm_load_ps(d + 4 * j)));
                a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_shuffle_ps(wv, wv, 0x55), _mm_load_ps(d + 4 * j + 4)));
                a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_shuffle_ps(wv, wv, 0xAA), _mm_load_ps(d + 4 * j + 8)));
                a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_shuffle_ps(wv, wv, 0xFF), _mm_load_ps(d + 4 * j + 12)));
            }
            if (j < taps) {  // two taps left (taps is even)
                const __m128 wv = _mm_load_ps(w + j);
                a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_shuffle_ps(wv, wv, 0x00), _mm_load_ps(d + 4 * j)));
                a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_shuffle_ps(wv, wv, 0x55), _mm_load_ps(d + 4 * j + 4)));
            }
        }
        _mm_storeu_ps(o, _mm_add_ps(a0, a1));
#else
        float acc[4] = {};
        for (std::int32_t j = 0; j < taps; ++j)
            for (int l = 0; l < 4; ++l) acc[l] += w[j * C] * d[4 * j + l];
        for (int l = 0; l < 4; ++l) o[l] = acc[l];
#endif
    }
}

// Copies of the first and last source pixel into a band row's pads.
template <int C>
inline void padRow(float* row, std::int32_t leftPad, std::int32_t width, std::int32_t rightPad) {
    const float* first = row + std::size_t(leftPad) * C;
    for (std::int32_t i = 0; i < leftPad; ++i)
        for (int c = 0; c < C; ++c) row[i * C + c] = first[c];
    const float* last = row + std::size_t(leftPad + width - 1) * C;
    float* after = row + std::size_t(leftPad + width) * C;
    for (std::int32_t i = 0; i < rightPad; ++i)
        for (int c = 0; c < C; ++c) after[i * C + c] = last[c];
}

struct Pass {
    const std::uint8_t* src;
    std::size_t srcStride;
    std::int32_t srcWidth, srcHeight;
    std::uint8_t* dst;
    std::size_t dstStride;
    std::int32_t dstWidth, dstHeight;
    std::int32_t bandRows;
    std::size_t rowFloats;
};

template <int C>
void runBands(const CImageResizer& resizer, const Pass& pass, const CResizeTapList& vTaps, std::int32_t vCount,
              const CResizeTapList& hTaps, std::int32_t hCount, float* band, float* line) {
    const std::int32_t hLeft = hTaps.leftPad;
    for (std::int32_t r0 = 0; r0 < pass.dstHeight; r0 += pass.bandRows) {
        const std::int32_t rows = pass.bandRows < pass.dstHeight - r0 ? pass.bandRows : pass.dstHeight - r0;
        const CResizeTapList::Entry* first = vTaps.entries + r0;
        const std::int64_t lo = first[0].index;
        const std::int64_t hi = first[rows - 1].index + vCount - 1;
        std::int32_t x = 0;
        if constexpr (C != 3) {
            constexpr std::int32_t kGroup = 4 / C;
            for (; x + kGroup <= pass.srcWidth; x += kGroup) {
                gatherGroup(pass.src + std::size_t(x) * C, pass.srcStride, lo, hi, vTaps.leftPad, pass.srcHeight, line);
                float* out = band + std::size_t(hLeft + x) * C;
                if constexpr (C == 2)
                    resizer.filterColumn2(first, rows, out, pass.rowFloats);
                else
                    filterGroup<C>(first, rows, vCount, line, out, pass.rowFloats);
            }
        }
        // The columns left over (all of them with 3 channels) one at a time.
        for (; x < pass.srcWidth; ++x) {
            gatherColumn<C>(pass.src + std::size_t(x) * C, pass.srcStride, lo, hi, vTaps.leftPad, pass.srcHeight, line);
            filterColumn<C>(first, rows, vCount, band + std::size_t(hLeft + x) * C, pass.rowFloats);
        }
        for (std::int32_t r = 0; r < rows; ++r) {
            float* row = band + std::size_t(r) * pass.rowFloats;
            padRow<C>(row, hLeft, pass.srcWidth, hTaps.rightPad);
            if constexpr (C == 2)
                resizer.filterRow2(row, pass.dstWidth);
            else
                filterRow<C>(hTaps.entries, pass.dstWidth, hCount, row, line);
            convertRowNearest(line, pass.dstWidth * C, pass.dst + std::size_t(r0 + r) * pass.dstStride);
        }
    }
}

// The scale and start of one axis after the centre term (step 3); false
// when they are not usable.
bool axisGeometry(double scale, double offset, std::int32_t srcSize, std::int32_t dstSize, double& step,
                  double& start) {
    if (scale < 0.0) {
        step = -scale;
        start = offset;
    } else {
        step = scale == 0.0 ? double(srcSize) / double(dstSize) : scale;
        start = offset - 0.5 + 0.5 * step;
    }
    if (!std::isfinite(step) || !std::isfinite(start)) return false;
    const double last = start + step * double(dstSize - 1);
    return start >= -kMaxOutside && last <= srcSize + kMaxOutside;
}

}  // namespace

CImageResizer::~CImageResizer() {
    delete[] bandRaw;
    delete[] lineRaw;
}

void CImageResizer::filterColumn2(const CResizeTapList::Entry* rows, std::int32_t count, float* out,
                                  std::size_t rowFloats) const {
    filterGroup<2>(rows, count, vertical.taps, line, out, rowFloats);
}

void CImageResizer::filterRow2(const float* row, std::int32_t dstWidth) const {
    filterRow<2>(horizontalTaps.entries, dstWidth, horizontalTaps.keyKernel->taps, row, line);
}

void CImageResizer::convertRow(const float* values, std::int32_t count, std::uint8_t* out) {
    NearestRounding nearest;
    convertRowNearest(values, count, out);
}

std::int32_t CImageResizer::resize(const std::uint8_t* src, std::int32_t srcWidth, std::int32_t srcHeight,
                                   std::uint8_t* dst, std::int32_t dstWidth, std::int32_t dstHeight,
                                   std::int32_t channels, const CImageResizeParams* params) {
    const CImageResizeParams& p = params ? *params : kDefaultResizeParams;
    if (!src || !dst || dst == src || srcWidth < 0 || srcHeight < 0 || dstWidth <= 0 || dstHeight <= 0) return 0;
    if (channels < 1 || channels > 4 || !(p.lobes >= 2.0)) return 0;

    const std::size_t dstRowBytes = std::size_t(dstWidth) * std::size_t(channels);
    const std::size_t dstStride = p.dstStride > 0 ? std::size_t(p.dstStride) : dstRowBytes;
    if (srcWidth == 0 || srcHeight == 0) {
        for (std::int32_t r = 0; r < dstHeight; ++r) std::memset(dst + std::size_t(r) * dstStride, 0, dstRowBytes);
        return dstHeight;
    }
    const std::size_t srcStride =
        p.srcStride > 0 ? std::size_t(p.srcStride) : std::size_t(srcWidth) * std::size_t(channels);

    double stepX, startX, stepY, startY;
    if (!std::isfinite(p.lobes) || !axisGeometry(p.scaleX, p.offsetX, srcWidth, dstWidth, stepX, startX) ||
        !axisGeometry(p.scaleY, p.offsetY, srcHeight, dstHeight, stepY, startY))
        return 0;
    if (p.lobes * (stepX > 1.0 ? stepX : 1.0) > kMaxRadius || p.lobes * (stepY > 1.0 ? stepY : 1.0) > kMaxRadius)
        return 0;

    NearestRounding nearest;

    // Kernels, then the tap lists that depend on them.
    if (vertical.setup(channels, p.lobes, stepY)) {
        verticalTaps.markStale();
        horizontalTaps.markStale();
    }
    CResizeKernel* hKernel = &vertical;
    if (stepX != stepY) {
        if (horizontal.setup(channels, p.lobes, stepX)) horizontalTaps.markStale();
        hKernel = &horizontal;
    }
    verticalTaps.build(srcHeight, dstHeight, vertical, line, startY);
    horizontalTaps.build(srcWidth, dstWidth, *hKernel, nullptr, startX);

    // Buffers and the band height.
    const std::size_t c = std::size_t(channels);
    const std::size_t rowFloats =
        (std::size_t(horizontalTaps.leftPad) + std::size_t(srcWidth) + std::size_t(horizontalTaps.rightPad)) * c;
    double rows = std::trunc(kBandBytes * dstHeight /
                             (double(srcStride) * srcHeight + 1.0 + 4.0 * dstHeight * double(rowFloats)));
    if (rows < kMinBandRows) rows = kMinBandRows;
    if (rows > dstHeight) rows = dstHeight;
    std::int32_t bandRows = std::int32_t(rows);
    if (bandRowLimit > 0 && bandRows > bandRowLimit) bandRows = bandRowLimit;

    // A padded column, or a group of columns (4 floats a row).
    const std::size_t columnFloats =
        (std::size_t(verticalTaps.leftPad) + std::size_t(srcHeight) + std::size_t(verticalTaps.rightPad)) *
        (channels == 3 ? 3 : 4);
    const std::size_t lineFloats = (columnFloats > dstRowBytes ? columnFloats : dstRowBytes) + 16;
    if (resizermem::ensureFloats(lineRaw, lineCapacity, line, lineFloats))
        for (std::int32_t i = 0; i < dstHeight; ++i) {
            CResizeTapList::Entry& entry = verticalTaps.entries[i];
            entry.position = reinterpret_cast<std::intptr_t>(line + entry.index * std::int64_t(c));
        }
    resizermem::ensureFloats(bandRaw, bandCapacity, band, std::size_t(bandRows) * rowFloats + 16);

    const Pass pass{src, srcStride, srcWidth, srcHeight, dst, dstStride, dstWidth, dstHeight, bandRows, rowFloats};
    const std::int32_t vCount = vertical.taps, hCount = hKernel->taps;
    switch (channels) {
        case 1:
            runBands<1>(*this, pass, verticalTaps, vCount, horizontalTaps, hCount, band, line);
            break;
        case 2:
            runBands<2>(*this, pass, verticalTaps, vCount, horizontalTaps, hCount, band, line);
            break;
        case 3:
            runBands<3>(*this, pass, verticalTaps, vCount, horizontalTaps, hCount, band, line);
            break;
        default:
            runBands<4>(*this, pass, verticalTaps, vCount, horizontalTaps, hCount, band, line);
            break;
    }
    return dstHeight;
}

void destroyResizerWorkspaceChain(CImageResizer* first) {
    // Reversed, so that the workspaces behind one go before it.
    CImageResizer* reversed = nullptr;
    while (first) {
        CImageResizer* next = first->next;
        first->next = reversed;
        reversed = first;
        first = next;
    }
    while (reversed) {
        CImageResizer* next = reversed->next;
        ownedDestroy(reversed);
        reversed = next;
    }
}
