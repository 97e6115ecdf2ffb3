#pragma once

// Helpers shared by the bitmap tests: pixel access by bytes, deterministic
// contents, and the rounded blend written out from its formula.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Other/CLinearBitmap.h"

namespace bitmaptest {

using Rgbx = std::array<std::uint8_t, 4>;  // R, G, B, X in memory order

inline Rgbx pixelAt(const CLinearBitmap& bitmap, int x, int y) {
    Rgbx b;
    std::memcpy(b.data(), reinterpret_cast<const std::uint8_t*>(bitmap.pixels) + y * bitmap.stride + x * 4, 4);
    return b;
}

inline void setPixel(CLinearBitmap& bitmap, int x, int y, Rgbx b) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(bitmap.pixels) + y * bitmap.stride + x * 4, b.data(), 4);
}

// All bytes of the bitmap, row by row.
inline std::vector<std::uint8_t> bytesOf(const CLinearBitmap& bitmap) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < bitmap.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(bitmap.pixels) + y * bitmap.stride;
        out.insert(out.end(), row, row + bitmap.width * 4);
    }
    return out;
}

// A small, fast, deterministic generator (xorshift32).
struct Noise {
    std::uint32_t state;
    explicit Noise(std::uint32_t seed) : state(seed ? seed : 1) {}
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

inline void fillNoise(CLinearBitmap& bitmap, Noise& noise) {
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) bitmap.row(y)[x] = noise.next();
}

inline void fillWith(CLinearBitmap& bitmap, Rgbx b) {
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) setPixel(bitmap, x, y, b);
}

constexpr Rgbx kBlack = {0, 0, 0, 0};
constexpr Rgbx kWhite = {255, 255, 255, 255};

// A bitmap of w x h pixels of one value.
struct Canvas {
    CLinearBitmap bitmap;
    Canvas(int w, int h, Rgbx value) {
        bitmap.resize(std::uint32_t(w), std::uint32_t(h), false);
        fillWith(bitmap, value);
    }
};

// d' = clamp(d + floor(((s - d) x a + 16384) / 32768), 0, 255): the rounded
// blend (halves up), computed in doubles, which hold these products exactly.
inline std::uint8_t blendByte(int d, int s, std::int64_t a) {
    const double v = d + std::floor((double(s - d) * double(a) + 16384.0) / 32768.0);
    return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline Rgbx blendBytes(Rgbx d, Rgbx s, std::int64_t a) {
    return {blendByte(d[0], s[0], a), blendByte(d[1], s[1], a), blendByte(d[2], s[2], a), blendByte(d[3], s[3], a)};
}

}  // namespace bitmaptest
