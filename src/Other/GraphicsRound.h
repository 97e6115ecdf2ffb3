#pragma once

#include <cmath>
#include <cstdint>

// Rounding shared by the graphics classes: every real that becomes an integer
// (a table byte, an alpha value, a point) rounds half away from zero.
inline double roundHalfAway(double x) {
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

// roundHalfAway(x) as an i32, saturated at the ends of the range; not a
// number gives 0.
inline std::int32_t roundToInt32(double x) {
    if (!(x == x)) return 0;
    const double r = roundHalfAway(x);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(r);
}

// roundHalfAway(x) as an i64, saturated at the ends of the range; not a
// number gives 0.
inline std::int64_t roundToInt64(double x) {
    if (!(x == x)) return 0;
    const double r = roundHalfAway(x);
    if (r >= 9223372036854775807.0) return INT64_MAX;
    if (r <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(r);
}

// A position on the pixel grid: first to 1/128 of a pixel, then to a whole
// pixel, both half away from zero.
inline std::int32_t snapToPixel(double x) { return roundToInt32(roundHalfAway(x * 128.0) / 128.0); }

// The integer alpha value of an opacity: opacity x 32768, rounded. The drawing
// operations draw nothing below kAlphaMin and write without blending from
// kAlphaOpaque on.
constexpr std::int32_t kAlphaMin = 129;
constexpr std::int32_t kAlphaOpaque = 32640;
inline std::int32_t alphaValue(double opacity) {
    return roundToInt32(opacity * 32768.0);
}
