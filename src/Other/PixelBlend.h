#pragma once

#include <cstdint>

// The two per-pixel blends of the bitmap painters, on 32-bit pixels whose
// bytes are R, G, B, X in memory order.
namespace bitmapblend {

// Rounded blend of one byte: d + (((s - d) x a + 16384) >> 15), clamped to
// 0..255. The product is formed in 64 bits so that any i32 weight is defined.
inline std::uint32_t blendByte(std::uint32_t d, std::uint32_t s, std::int64_t a) {
    const std::int64_t v = std::int64_t(d) + (((std::int64_t(s) - std::int64_t(d)) * a + 16384) >> 15);
    return v < 0 ? 0u : v > 255 ? 255u : std::uint32_t(v);
}

// The rounded blend of all four bytes of a pixel (each byte on its own).
inline std::uint32_t blendPixel(std::uint32_t d, std::uint32_t s, std::int64_t a) {
    return blendByte(d & 0xFF, s & 0xFF, a) | (blendByte((d >> 8) & 0xFF, (s >> 8) & 0xFF, a) << 8) |
           (blendByte((d >> 16) & 0xFF, (s >> 16) & 0xFF, a) << 16) |
           (blendByte(d >> 24, s >> 24, a) << 24);
}

// Truncating blend of R, G and B (X kept): d + floor((s - d) x w / 2^k) per
// byte. For 0 <= w <= 2^k the result lies between d and s.
inline std::uint32_t blendPixelTruncating(std::uint32_t d, std::uint32_t s, std::int64_t w, int k) {
    std::uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::int64_t db = (d >> shift) & 0xFF;
        const std::int64_t sb = (s >> shift) & 0xFF;
        out |= (std::uint32_t(db + (((sb - db) * w) >> k)) & 0xFFu) << shift;
    }
    return out;
}

}  // namespace bitmapblend
