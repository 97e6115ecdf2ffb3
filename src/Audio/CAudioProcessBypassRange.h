#pragma once

#include <cstdint>

class CString;

// An interval that a bypass state tests a parameter value against, written
// "[low;high]" or "(low;high;step)": "[" and "]" include their end, "(" and
// ")" exclude it, "*" leaves an end open, and the step (0.01 when absent)
// is the unit in which both ends and the tested value are compared after
// rounding, so "[0.5;*]" holds every value from 0.495 up.
struct CAudioProcessBypassRange {
    bool set = false;
    std::int32_t low = 0;  // in steps
    bool lowOpen = false;
    bool lowInclusive = false;
    std::int32_t high = 0;  // in steps
    bool highOpen = false;
    bool highInclusive = false;
    double step = 0.0;

    static constexpr double kDefaultStep = 0.01;

    // Reads a range text into this record; true (and set) when it is valid.
    // A step of zero or below, a number that is no number and low above high
    // (both ends closed) make the text invalid. The record keeps what was
    // read before the failure.
    bool parse(const CString& text);
    // value / step rounded to the nearest integer (halves away from zero)
    // lies within the range.
    bool contains(double value) const;
};
