#pragma once

#include <cmath>
#include <cstdint>

// The values of one element of a parameter as the editor handles them: one
// real per value component, at most four (components beyond the parameter's
// element size are 0). Passed and returned by value.
struct CUIParamValue {
    static constexpr int kComponents = 4;

    double values[kComponents] = {0.0, 0.0, 0.0, 0.0};

    double& operator[](int i) { return values[i]; }
    double operator[](int i) const { return values[i]; }

    // A normalised value limited to 0..1 (not a number gives 0).
    static double clampUnit(double v) { return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0; }
    // A value read as a whole number (an element count, a group): rounded
    // half away from zero and limited to the i32 range; a value that is not
    // finite counts as 0.
    static std::int32_t toWholeNumber(double v) {
        if (!std::isfinite(v)) return 0;
        const double r = std::round(v);
        if (r >= 2147483647.0) return 2147483647;
        if (r <= -2147483648.0) return -2147483647 - 1;
        return static_cast<std::int32_t>(r);
    }
};
