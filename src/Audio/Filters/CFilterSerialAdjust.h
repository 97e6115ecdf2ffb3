#pragma once

#include "Core/CArray.h"

class CString;

// The per-item adjustment of a serial generator: position j of the value
// vector becomes factor_j * value_j ^ exponent_j before the item's generator
// sees it; a position beyond either list uses 1.0 for it.
class CFilterSerialAdjust {
public:
    CArray<double> factors;
    CArray<double> exponents;

    // Appends the numbers of a comma-separated text to list: empty pieces are
    // skipped, a piece that is not a number gives 1.0.
    static void parseList(const CString& text, CArray<double>& list);
    // Sets both lists from the "adjust" and "adjust-pow" texts.
    void setTexts(const CString& adjust, const CString& adjustPow);

    double getFactor(int position) const {
        return position < factors.count() ? factors[position] : 1.0;
    }
    double getExponent(int position) const {
        return position < exponents.count() ? exponents[position] : 1.0;
    }

    // adjusted = the adjusted copy of values (same count; inline up to 8
    // values, so no allocation for small vectors).
    void apply(const CArray<double>& values, CArray<double>& adjusted) const;
};
