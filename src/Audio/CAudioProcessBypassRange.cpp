#include "Audio/CAudioProcessBypassRange.h"

#include <cmath>

#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace {

// x / step rounded half away from zero, when that fits an i32.
bool toSteps(double x, double step, std::int32_t& out) {
    const double n = std::round(x / step);
    if (!(n >= -2147483648.0 && n <= 2147483647.0)) return false;
    out = std::int32_t(n);
    return true;
}

// One end: "*" (open) or a number in steps.
bool parseEnd(const CString& piece, double step, std::int32_t& value, bool& open) {
    const CString text = piece.trimmed();
    if (text.equals("*")) {
        open = true;
        return true;
    }
    open = false;
    bool ok = false;
    const double x = parseDouble(text, &ok);
    return ok && toSteps(x, step, value);
}

}  // namespace

bool CAudioProcessBypassRange::parse(const CString& text) {
    set = false;
    const int n = text.length();
    if (n < 5) return false;
    const char32_t first = text.charAt(0);
    const char32_t last = text.charAt(n - 1);
    if ((first != U'[' && first != U'(') || (last != U']' && last != U')')) return false;
    lowInclusive = first == U'[';
    highInclusive = last == U']';

    CStringArray parts;
    CString::split(text.substring(1, n - 2), parts, U';', true, true);
    if (parts.count() != 2 && parts.count() != 3) return false;

    step = kDefaultStep;
    if (parts.count() == 3) {
        bool ok = false;
        step = parseDouble(parts[2].trimmed(), &ok);
        // A step of zero or below would divide by zero or turn the range
        // round; such a range is refused.
        if (!ok || !(step > 0.0) || !std::isfinite(step)) return false;
    }
    if (!parseEnd(parts[0], step, low, lowOpen)) return false;
    if (!parseEnd(parts[1], step, high, highOpen)) return false;
    if (!lowOpen && !highOpen && low > high) return false;
    set = true;
    return true;
}

bool CAudioProcessBypassRange::contains(double value) const {
    const double n = std::round(value / step);
    if (!lowOpen) {
        const double l = double(low);
        if (lowInclusive ? !(l <= n) : !(l < n)) return false;
    }
    if (!highOpen) {
        const double h = double(high);
        if (highInclusive ? !(n <= h) : !(n < h)) return false;
    }
    return true;
}
