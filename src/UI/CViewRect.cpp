/*
 * Turns a layout rectangle into text and compares two of them. toText converts each of the four
 * values to hundredths before formatting them. isSame needs all four pairs of values to pass the
 * area solver's change test as equal.
 */
#include "UI/CViewRect.h"

#include <cstdint>

#include "UI/CViewAreaSolver.h"

namespace {

// v in hundredths, rounded half away from zero; limited to the range of the
// integer (a NaN reads as 0).
std::int64_t hundredths(double v) {
    const double h = v * 100.0;
    if (!(h == h)) return 0;
    const double rounded = CViewAreaSolver::roundHalfAway(h);
    // 9.2e18 lies just below INT64_MAX (about 9.223e18), so the cast below stays in range; 20.125
    // becomes 2012.5, rounds to 2013 and is written as 20.13.
    if (rounded >= 9.2e18) return INT64_MAX;
    if (rounded <= -9.2e18) return -INT64_MAX;
    return std::int64_t(rounded);
}

}  // namespace

CString CViewRect::toText(const CViewRect& rect) {
    CString text("(");
    text.append(CString::fromFixedPoint(hundredths(rect.x), 2));
    text.append(" ");
    text.append(CString::fromFixedPoint(hundredths(rect.y), 2));
    text.append("; ");
    text.append(CString::fromFixedPoint(hundredths(rect.width), 2));
    text.append(" x ");
    text.append(CString::fromFixedPoint(hundredths(rect.height), 2));
    text.append(")");
    return text;
}

bool CViewRect::isSame(const CViewRect& a, const CViewRect& b) {
    return !CViewAreaSolver::differs(a.x, b.x) && !CViewAreaSolver::differs(a.y, b.y) &&
           !CViewAreaSolver::differs(a.width, b.width) && !CViewAreaSolver::differs(a.height, b.height);
}
