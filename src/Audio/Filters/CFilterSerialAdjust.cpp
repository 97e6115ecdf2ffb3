#include "Audio/Filters/CFilterSerialAdjust.h"

#include <cmath>
#include <cstdint>

#include "Core/CString.h"
#include "Core/CStringArray.h"

void CFilterSerialAdjust::parseList(const CString& text, CArray<double>& list) {
    CStringArray pieces;
    CString::split(text, pieces, U',', true, true);
    for (const CString* piece : pieces) {
        bool ok = false;
        const double value = parseDouble(*piece, &ok);
        list.add(ok ? value : 1.0);
    }
}

void CFilterSerialAdjust::setTexts(const CString& adjust, const CString& adjustPow) {
    factors.clear();
    exponents.clear();
    parseList(adjust, factors);
    parseList(adjustPow, exponents);
}

void CFilterSerialAdjust::apply(const CArray<double>& values, CArray<double>& adjusted) const {
    const int n = values.count();
    // An exact capacity keeps up to 8 values in the inline area (the growth
    // rule would step past 8 and take a pool block).
    if (n > 0 && adjusted.capacity() < std::uint32_t(n)) adjusted.storage().setCapacity(std::uint32_t(n));
    adjusted.setCount(n);
    for (int j = 0; j < n; ++j)
        adjusted[j] = getFactor(j) * std::pow(values[j], getExponent(j));
}
