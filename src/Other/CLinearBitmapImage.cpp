// The drawing of image layers with run-length coded rows into the bitmap.

#include <cstring>

#include "Other/BitmapBlend.h"
#include "Other/CColor.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CImageLayerData.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"

using namespace bitmapblend;

namespace {

// Records whose opacity is below this draw nothing.
constexpr double kMinImageOpacity = 0.005;

// What kinds 1 and 2 draw with when the ramp has no table yet.
struct WhiteTable {
    std::uint32_t entries[256];
    WhiteTable() {
        for (std::uint32_t& e : entries) e = 0xFFFFFFFFu;
    }
};
const WhiteTable kWhite;

// What a span function needs besides its run: the record's alpha and colour
// table.
struct SpanContext {
    const std::uint32_t* table;
    std::int32_t alpha;
};

// Entry v of a colour table (read as bytes: the table is a ramp's byte block).
inline std::uint32_t entryOf(const std::uint32_t* table, std::uint32_t v) {
    return loadPixel(table + v);
}

std::uint32_t opaqueOf(const std::uint8_t* rgb) {
    return CLinearBitmap::makePixel(rgb[0], rgb[1], rgb[2], 255);
}

#if BITMAP_SSE2
// Lanes R, G and B of two pixels; X lanes zero.
const __m128i kColourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);

// From four 16-bit values in 32-bit lanes (low halves, high halves zero):
// the value of pixel 0 in the four lanes of pixel 0 and the one of pixel 1 in
// those of pixel 1 (lo), likewise pixels 2 and 3 (hi).
inline void spreadWeights(__m128i w32, __m128i& lo, __m128i& hi) {
    const __m128i pairs = _mm_or_si128(w32, _mm_slli_epi32(w32, 16));
    lo = _mm_unpacklo_epi32(pairs, pairs);
    hi = _mm_unpackhi_epi32(pairs, pairs);
}

// The four bytes of v, one per pixel, as the low halves of 32-bit lanes.
inline __m128i bytesToLanes(std::uint32_t v) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), zero), zero);
}

// One pixel in 16-bit lanes (the low four) and back.
inline __m128i widen(std::uint32_t pixel) {
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel)), _mm_setzero_si128());
}
inline std::uint32_t narrow(__m128i v16) {
    return std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v16, v16)));
}

// Four pixels of dst through op(low two pixels, high two pixels) in 16-bit
// lanes.
template <typename Op>
inline void apply4(std::uint32_t* dst, Op op) {
    const __m128i zero = _mm_setzero_si128();
    __m128i* p = reinterpret_cast<__m128i*>(dst);
    const __m128i d = _mm_loadu_si128(p);
    _mm_storeu_si128(p, _mm_packus_epi16(op(_mm_unpacklo_epi8(d, zero), 0), op(_mm_unpackhi_epi8(d, zero), 1)));
}
#endif

// ---- Kind 1: coverage bytes toward entry 255 ----

// The translucent runs (type 1) of all kinds are drawn four pixels at a
// time, the last one to three pixels one by one.

// Truncating blend at w = c x a / 2^23 (translucent) or w = c / 2^8 (opaque).
template <bool Translucent>
void coverageRun(const std::uint8_t* coverage, std::uint32_t* dst, std::int32_t n, std::uint32_t colour,
                 std::int32_t a) {
#if BITMAP_SSE2
    const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), _mm_setzero_si128());  // two pixels
    const __m128i a16 = _mm_set1_epi16(short(a));
    const __m128i negA16 = _mm_set1_epi16(short(-a));
    auto blend = [&](__m128i d16, __m128i w16) {
        if constexpr (Translucent)
            return truncLanesK23(d16, c16, w16, a16, negA16);
        else
            return truncLanesK8(d16, c16, w16);
    };
    auto step4 = [&](std::uint32_t* d, std::uint32_t fourCoverages) {
        __m128i w[2];
        spreadWeights(bytesToLanes(fourCoverages), w[0], w[1]);
        apply4(d, [&](__m128i d16, int half) { return blend(d16, _mm_and_si128(w[half], kColourLanes)); });
    };
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) step4(dst + i, loadPixel(coverage + i));
    for (; i < n; ++i)
        dst[i] = narrow(blend(widen(dst[i]), _mm_and_si128(_mm_set1_epi16(short(coverage[i])), kColourLanes)));
#else
    for (std::int32_t i = 0; i < n; ++i) {
        if constexpr (Translucent)
            dst[i] = truncPixel(dst[i], colour, std::int64_t(coverage[i]) * a, 23);
        else
            dst[i] = truncPixel(dst[i], colour, coverage[i], 8);
    }
#endif
}

// Translucent: the truncating blend toward the colour at a / 2^15; opaque:
// the colour.
template <bool Translucent>
void colourRun(std::uint32_t* dst, std::int32_t n, std::uint32_t colour, std::int32_t a) {
    if constexpr (Translucent)
        truncRowColourK15(dst, n, colour, a);
    else
        fillRow(dst, n, colour);
}

// ---- Kind 2: ramp entries by value, with alpha ----

// Pairs of (value, alpha): translucent, the rounded blend toward the entry at
// w = alpha x (a >> 8); opaque, the truncating blend at alpha / 2^8.
template <bool Translucent>
void valueAlphaRun(const std::uint8_t* data, std::uint32_t* dst, std::int32_t n, const std::uint32_t* table,
                   std::int32_t a) {
    const std::int32_t factor = a >> 8;
#if BITMAP_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor16 = _mm_set1_epi16(short(factor));
    auto blend = [&](__m128i d16, __m128i s16, __m128i alpha16) {
        if constexpr (Translucent)
            return blendLanes(d16, s16, _mm_mullo_epi16(alpha16, factor16));
        else
            return truncLanesK8(d16, s16, _mm_and_si128(alpha16, kColourLanes));
    };
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint8_t* q = data + 2 * i;
        const __m128i s = _mm_set_epi32(int(entryOf(table, q[6])), int(entryOf(table, q[4])),
                                        int(entryOf(table, q[2])), int(entryOf(table, q[0])));
        // (value, alpha) pairs widened: the alphas are the high halves.
        const __m128i pairs = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero);
        __m128i w[2];
        spreadWeights(_mm_srli_epi32(pairs, 16), w[0], w[1]);
        const __m128i s16[2] = {_mm_unpacklo_epi8(s, zero), _mm_unpackhi_epi8(s, zero)};
        apply4(dst + i, [&](__m128i d16, int half) { return blend(d16, s16[half], w[half]); });
    }
    for (; i < n; ++i)
        dst[i] = narrow(
            blend(widen(dst[i]), widen(entryOf(table, data[2 * i])), _mm_set1_epi16(short(data[2 * i + 1]))));
#else
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t s = entryOf(table, data[2 * i]);
        const std::int32_t c = data[2 * i + 1];
        if constexpr (Translucent)
            dst[i] = blendPixel(dst[i], s, c * factor);
        else
            dst[i] = truncPixel(dst[i], s, c, 8);
    }
#endif
}

// One value per pixel: translucent, the rounded blend toward each entry at a;
// opaque, the entries themselves.
template <bool Translucent>
void valueRun(const std::uint8_t* values, std::uint32_t* dst, std::int32_t n, const std::uint32_t* table,
              std::int32_t a) {
    if constexpr (!Translucent) {
        for (std::int32_t i = 0; i < n; ++i) dst[i] = entryOf(table, values[i]);
    } else {
#if BITMAP_SSE2
        const __m128i a16 = _mm_set1_epi16(short(a));
        std::int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const std::uint8_t* q = values + i;
            const __m128i s = _mm_set_epi32(int(entryOf(table, q[3])), int(entryOf(table, q[2])),
                                            int(entryOf(table, q[1])), int(entryOf(table, q[0])));
            __m128i* p = reinterpret_cast<__m128i*>(dst + i);
            _mm_storeu_si128(p, blend4(_mm_loadu_si128(p), s, a16));
        }
        for (; i < n; ++i) dst[i] = narrow(blendLanes(widen(dst[i]), widen(entryOf(table, values[i])), a16));
#else
        for (std::int32_t i = 0; i < n; ++i) dst[i] = blendPixel(dst[i], entryOf(table, values[i]), a);
#endif
    }
}

// ---- Kind 4: R, G, B and A per pixel ----

// The rounded blend toward each (R, G, B, A) at w = A x factor, all four bytes.
void colourAlphaRun(const std::uint8_t* data, std::uint32_t* dst, std::int32_t n, std::int32_t factor) {
#if BITMAP_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor16 = _mm_set1_epi16(short(factor));
    auto step4 = [&](std::uint32_t* d, __m128i s) {
        __m128i w[2];
        spreadWeights(_mm_srli_epi32(s, 24), w[0], w[1]);
        const __m128i s16[2] = {_mm_unpacklo_epi8(s, zero), _mm_unpackhi_epi8(s, zero)};
        apply4(d, [&](__m128i d16, int half) {
            return blendLanes(d16, s16[half], _mm_mullo_epi16(w[half], factor16));
        });
    };
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4)
        step4(dst + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 4 * std::size_t(i))));
    for (; i < n; ++i) {
        const std::uint8_t* q = data + 4 * std::size_t(i);
        dst[i] = narrow(blendLanes(widen(dst[i]), widen(loadPixel(q)), _mm_set1_epi16(short(q[3] * factor))));
    }
#else
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint8_t* q = data + 4 * std::size_t(i);
        dst[i] = blendPixel(dst[i], loadPixel(q), std::int32_t(q[3]) * factor);
    }
#endif
}

// ---- Rows ----

// The visible part of a draw: rows [firstRow, firstRow + rows) of the layer,
// skip columns passed over at the left of each, count columns drawn, the
// destination of the first drawn pixel of the first row, the bitmap's stride.
struct RowWindow {
    std::int32_t firstRow;
    std::int32_t rows;
    std::int32_t skip;
    std::int32_t count;
    std::uint8_t* dst;
    std::int32_t stride;
};

// The span functions of one kind and record: run types 1 to 3, each drawing
// n pixels of a run whose data starts at data.
template <std::int32_t Kind, bool Translucent>
struct Spans {
    const SpanContext& ctx;

    void translucent(const std::uint8_t* data, std::uint32_t* dst, std::int32_t n) const {
        if constexpr (Kind == 1)
            coverageRun<Translucent>(data, dst, n, entryOf(ctx.table, 255), ctx.alpha);
        else if constexpr (Kind == 2)
            valueAlphaRun<Translucent>(data, dst, n, ctx.table, ctx.alpha);
        else  // in an opaque record A = 255 weighs 255 x 128 = 32640, not 32768
            colourAlphaRun(data, dst, n, Translucent ? ctx.alpha >> 8 : 128);
    }
    void opaque(const std::uint8_t* data, std::uint32_t* dst, std::int32_t n) const {
        if constexpr (Kind == 1)
            colourRun<Translucent>(dst, n, entryOf(ctx.table, 255), ctx.alpha);
        else if constexpr (Kind == 2)
            valueRun<Translucent>(data, dst, n, ctx.table, ctx.alpha);
        else if constexpr (Translucent)
            blendRowPixels(dst, data, n, ctx.alpha);
        else
            std::memcpy(dst, data, std::size_t(n) * 4);
    }
    void oneColour(const std::uint8_t* data, std::uint32_t* dst, std::int32_t n) const {
        if constexpr (Kind == 1)
            colourRun<Translucent>(dst, n, entryOf(ctx.table, 255), ctx.alpha);
        else if constexpr (Kind == 2)
            colourRun<Translucent>(dst, n, entryOf(ctx.table, data[0]), ctx.alpha);
        else if constexpr (Translucent)
            blendRowColour(dst, n, loadPixel(data), ctx.alpha);
        else
            fillRow(dst, n, opaqueOf(data));
    }
};

// Decodes every visible row run by run: runs left of the window are passed
// over by their sizes, the run that straddles its left edge is entered part
// way (a one-colour run keeps its payload), the last one is cut at its right
// edge. The span functions are chosen per kind and record once, per run by
// type.
template <std::int32_t Kind, bool Translucent>
void drawRows(const std::uint8_t* block, const RowWindow& w, const SpanContext& ctx) {
    // Payload bytes per pixel of run types 1 and 2, and of a type-3 run.
    constexpr std::size_t kTranslucentBytes = Kind;
    constexpr std::size_t kOpaqueBytes = Kind == 4 ? 4 : Kind - 1;
    const Spans<Kind, Translucent> spans{ctx};

    std::uint8_t* rowDst = w.dst;
    for (std::int32_t r = 0; r < w.rows; ++r, rowDst += w.stride) {
        const std::uint8_t* entry = block + 2 + 4 * std::size_t(w.firstRow + r);
        const std::uint32_t offset = std::uint32_t(entry[0]) | (std::uint32_t(entry[1]) << 8) |
                                     (std::uint32_t(entry[2]) << 16) | (std::uint32_t(entry[3]) << 24);
        if (offset == 0) continue;
        const std::uint8_t* p = block + offset;
        auto* dst = reinterpret_cast<std::uint32_t*>(rowDst);
        std::int32_t skip = w.skip;
        std::int32_t count = w.count;
        for (;;) {
            std::uint32_t header = *p++;
            if (header & 4) header |= std::uint32_t(*p++) << 8;
            std::int32_t length = std::int32_t(header >> 3);
            const std::uint32_t type = header & 3;
            if (skip > 0) {
                const std::size_t perPixel = type == 1 ? kTranslucentBytes : type == 2 ? kOpaqueBytes : 0;
                if (skip >= length) {
                    p += std::size_t(length) * perPixel + (type == 3 ? kOpaqueBytes : 0);
                    skip -= length;
                    continue;
                }
                p += std::size_t(skip) * perPixel;
                length -= skip;
                skip = 0;
            }
            const std::int32_t n = count < length ? count : length;
            switch (type) {
            case 1:
                spans.translucent(p, dst, n);
                p += std::size_t(length) * kTranslucentBytes;
                break;
            case 2:
                spans.opaque(p, dst, n);
                p += std::size_t(length) * kOpaqueBytes;
                break;
            case 3:
                spans.oneColour(p, dst, n);
                p += kOpaqueBytes;
                break;
            default:
                break;
            }
            count -= length;
            if (count <= 0) break;
            dst += length;
        }
    }
}

}  // namespace

void CLinearBitmap::prepareImage(CImageDrawInfo& info, const CImageLayerData& layer, const CColor* ramp,
                                 bool ignoreRampOpacity, double opacity) {
    info.alpha = 0;
    if (!ramp) return;
    const double o = ignoreRampOpacity ? opacity : opacity * ramp->opacity;
    if (!(o >= kMinImageOpacity)) return;
    info.width = layer.width;
    info.height = layer.height;
    info.originX = layer.originX;
    info.originY = layer.originY;
    if (layer.width <= 0 || layer.height <= 0) return;
    // Only coded rows of the three kinds can be drawn.
    if (layer.encoded != 1 || (layer.channels != 1 && layer.channels != 2 && layer.channels != 4)) return;
    info.kind = layer.channels;
    info.colorTable = ramp->table ? reinterpret_cast<const std::uint32_t*>(ramp->table) : kWhite.entries;
    info.layer = &layer;
    info.alpha = alphaValue(o);
    info.translucent = info.alpha < kAlphaOpaque ? 1 : 0;
}

void CLinearBitmap::drawImage(const CImageDrawInfo& info, std::int32_t x, std::int32_t y,
                              const std::int32_t clip[4]) {
    if (info.alpha < 1 || !info.layer || !pixels) return;
    const CImageLayerData& layer = *info.layer;
    // A record that does not match its layer (it is prepared from it) draws
    // nothing rather than read rows the layer does not have.
    if (layer.encoded != 1 || layer.channels != info.kind || info.width > layer.width || info.height > layer.height)
        return;

    // Visible columns and rows: the layer's, inside the clip and the bitmap
    // (in 64 bits, so that no position can wrap).
    const std::int64_t left = std::int64_t(x) + info.originX;
    const std::int64_t top = std::int64_t(y) + info.originY;
    std::int64_t x0 = left > clip[0] ? left : clip[0];
    std::int64_t x1 = left + info.width;
    std::int64_t y0 = top > clip[1] ? top : clip[1];
    std::int64_t y1 = top + info.height;
    if (x1 > std::int64_t(clip[0]) + clip[2]) x1 = std::int64_t(clip[0]) + clip[2];
    if (y1 > std::int64_t(clip[1]) + clip[3]) y1 = std::int64_t(clip[1]) + clip[3];
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > width) x1 = width;
    if (y1 > height) y1 = height;
    if (x1 <= x0 || y1 <= y0) return;

    const std::uint8_t* block = layer.blockData();
    if (!block) return;
    const SpanContext ctx{info.colorTable ? info.colorTable : kWhite.entries, info.alpha};
    const RowWindow window{std::int32_t(y0 - top), std::int32_t(y1 - y0), std::int32_t(x0 - left),
                           std::int32_t(x1 - x0), reinterpret_cast<std::uint8_t*>(row(std::int32_t(y0)) + x0),
                           stride};
    const bool translucent = info.alpha < kAlphaOpaque;
    switch (info.kind) {
    case 1:
        translucent ? drawRows<1, true>(block, window, ctx) : drawRows<1, false>(block, window, ctx);
        break;
    case 2:
        translucent ? drawRows<2, true>(block, window, ctx) : drawRows<2, false>(block, window, ctx);
        break;
    case 4:
        translucent ? drawRows<4, true>(block, window, ctx) : drawRows<4, false>(block, window, ctx);
        break;
    default:
        break;
    }
}
