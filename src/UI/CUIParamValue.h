#pragma once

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
};
