/*
 * Implements the attribute value's stores and its cached reads. Each store writes one slot and
 * replaces kind and form flags through storeKind, keeping the marks. Each read goes through
 * ensureForm, which returns at once when the form's flag is set and otherwise runs the table cell
 * for (kind, form), setting the flag only when that cell succeeds. formColumn maps a form flag to
 * its table column.
 */
#include "Core/CAttrValue.h"

#include <cmath>
#include <cstdio>

// The cells of the conversion table. Each writes one form of the value from
// its current kind and reports success; the caller sets the form's flag.
struct CAttrValueConversions {
    // ---- from bool ----
    static bool boolToInt(const CAttrValue& v) {
        v.mInt = v.mBool ? 1 : 0;
        return true;
    }
    static bool boolToText(const CAttrValue& v) {
        v.mString = v.mBool ? "true" : "false";
        return true;
    }
    static bool fails(const CAttrValue&) { return false; }

    // ---- from real ----
    static bool realToBool(const CAttrValue& v) {
        // For example, 0.5 and -0.7 give 1, while 0.4999 gives 0.
        v.mBool = (v.mReal >= 0.5 || v.mReal <= -0.5) ? 1 : 0;  // NaN: false
        return true;
    }
    // Half away from zero.
    static double roundHalfAway(double x) { return x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x); }
    static bool realToInt(const CAttrValue& v) {
        // For example, 2.5 rounds to 3, -2.5 to -floor(3.0) = -3, and -2.4 to -floor(2.9) = -2.
        const double r = roundHalfAway(v.mReal);
        // Out of range and NaN give the most negative integer, as the
        // processor's truncating conversion does.
        v.mInt = (r >= -2147483648.0 && r < 2147483648.0) ? static_cast<std::int32_t>(r) : INT32_MIN;
        return true;
    }
    static bool realToText(const CAttrValue& v) {
        // Four decimals through a scaled integer: 1.23456 scales to 12345.6, rounds to 12346 and
        // prints as "1.2346"; 2.5 gives 25000, "2.5000".
        const double scaled = roundHalfAway(v.mReal * 10000.0);
        // The bounds keep the cast inside the 64-bit range (limit about 9.22e18); NaN fails both
        // comparisons.
        if (scaled > -9.2e18 && scaled < 9.2e18) {
            v.mString = CString::fromFixedPoint(static_cast<std::int64_t>(scaled), 4);
        } else {
            // Beyond the fixed-point range (and NaN, infinities): the C
            // library's rendering with four decimals.
            char buffer[400];
            // The largest double prints with about 309 integer digits, so sign, point and four
            // decimals still fit in 400 bytes.
            std::snprintf(buffer, sizeof buffer, "%.4f", v.mReal);
            v.mString = buffer;
        }
        return true;
    }

    // ---- from int ----
    static bool intToBool(const CAttrValue& v) {
        v.mBool = v.mInt != 0 ? 1 : 0;
        return true;
    }
    static bool intToReal(const CAttrValue& v) {
        // Every 32-bit integer is exact in a double.
        v.mReal = v.mInt;
        return true;
    }
    static bool intToText(const CAttrValue& v) {
        v.mString = CString::fromInt(v.mInt);
        return true;
    }

    // ---- from string ----
    static bool textToBool(const CAttrValue& v) {
        bool ok = false;
        // The slot is written even when parsing fails; ensureForm then leaves the flag unset and
        // the getter returns false, not the slot.
        v.mBool = v.mString.toBool(false, &ok) ? 1 : 0;
        return ok;
    }
    static bool textToReal(const CAttrValue& v) {
        bool ok = false;
        const double d = parseDouble(v.mString, &ok);
        v.mReal = ok ? d : 0.0;
        return ok;
    }
    static bool textToInt(const CAttrValue& v) {
        bool ok = false;
        v.mInt = v.mString.toInt(0, &ok);
        return ok;
    }

    // ---- from empty ----
    static bool emptyToBool(const CAttrValue& v) {
        v.mBool = 0;
        return true;
    }
    static bool emptyToReal(const CAttrValue& v) {
        v.mReal = 0.0;
        return true;
    }
    static bool emptyToInt(const CAttrValue& v) {
        v.mInt = 0;
        return true;
    }
    static bool emptyToText(const CAttrValue& v) {
        v.mString = CString::emptyString;
        return true;
    }
};

using C = CAttrValueConversions;

// Rows: source kind; columns: target form (bool, real, int, text, pointer,
// empty). The diagonal is never used: a value's own form is always valid.
const CAttrValue::Conversion CAttrValue::attrKindConversionTable[kKindCount][kKindCount] = {
    /* bool    */ {nullptr, C::fails, C::boolToInt, C::boolToText, nullptr, nullptr},
    /* real    */ {C::realToBool, nullptr, C::realToInt, C::realToText, nullptr, nullptr},
    /* int     */ {C::intToBool, C::intToReal, nullptr, C::intToText, nullptr, nullptr},
    /* string  */ {C::textToBool, C::textToReal, C::textToInt, nullptr, nullptr, nullptr},
    /* pointer */ {C::fails, C::fails, C::fails, C::fails, nullptr, nullptr},
    /* empty   */ {C::emptyToBool, C::emptyToReal, C::emptyToInt, C::emptyToText, nullptr, nullptr},
};

namespace {

// Column of a form flag in the conversion table.
int formColumn(CAttrValue::Flag form) {
    switch (form) {
        case CAttrValue::kFormBool: return CAttrValue::kBool;
        case CAttrValue::kFormReal: return CAttrValue::kReal;
        case CAttrValue::kFormInt: return CAttrValue::kInt;
        case CAttrValue::kFormText: return CAttrValue::kString;
        case CAttrValue::kFormPointer: return CAttrValue::kPointer;
        // A mark bit or a combination of form bits has no column, so ensureForm refuses it.
        default: return -1;
    }
}

}  // namespace

// The members start at their defaults, so the queue link, handler and marks are fresh; assign
// copies only kind and forms.
CAttrValue::CAttrValue(const CAttrValue& source) { assign(source); }

void CAttrValue::setFromText(const CString& text) {
    bool ok = false;
    const std::int32_t number = text.toInt(0, &ok);
    if (ok) {
        // Only the canonical decimal form of the number becomes an integer.
        const CString printed = CString::fromInt(number);
        // An accepted text must print back identically: should toInt read "05" as 5, the printed
        // "5" differs in length and the text stays kind string.
        if (printed.length() == text.length() && CString::compare(printed, text) == 0) {
            mInt = number;
            storeKind(kInt, kFormInt);
            return;
        }
    }
    if (text.isEmpty()) {
        storeKind(kEmpty, 0);
        return;
    }
    if (text.equals("true") || text.equals("false")) {
        mBool = text.equals("true") ? 1 : 0;
        storeKind(kBool, kFormBool);
        return;
    }
    mString = text;
    storeKind(kString, kFormText);
}

void CAttrValue::setText(const CString& text) {
    mString = text;
    storeKind(kString, kFormText);
}

void CAttrValue::setBool(bool value) {
    mBool = value ? 1 : 0;
    storeKind(kBool, kFormBool);
}

void CAttrValue::setReal(double value) {
    mReal = value;
    storeKind(kReal, kFormReal);
}

void CAttrValue::setInt(std::int32_t value) {
    mInt = value;
    storeKind(kInt, kFormInt);
}

void CAttrValue::setPointer(void* value) {
    mPointer = value;
    storeKind(kPointer, kFormPointer);
}

void CAttrValue::setEmpty() { storeKind(kEmpty, 0); }

void CAttrValue::assign(const CAttrValue& source) {
    if (this == &source) return;
    // Only the slots valid in the source are copied; stale slots here are left as they are, but
    // storeKind clears their flags.
    const std::uint8_t forms = source.mFlags & kFormMask;
    if (forms & kFormBool) mBool = source.mBool;
    if (forms & kFormReal) mReal = source.mReal;
    if (forms & kFormInt) mInt = source.mInt;
    if (forms & kFormText) mString = source.mString;
    if (forms & kFormPointer) mPointer = source.mPointer;
    // storeKind keeps this record's own queue and handler marks, not the source's.
    storeKind(static_cast<Kind>(source.mKind), forms);
}

bool CAttrValue::ensureForm(Flag form) const {
    // Every store sets the flag of its own kind's form, so the table's diagonal is never reached.
    if (mFlags & form) return true;
    const int column = formColumn(form);
    if (column < 0) return false;
    // For example, kind string read as int runs textToInt; kind empty read as text runs
    // emptyToText.
    const Conversion convert = attrKindConversionTable[mKind][column];
    // A null cell or a failed conversion leaves the flags unchanged, so the next read tries the
    // conversion again.
    if (!convert || !convert(*this)) return false;
    mFlags = static_cast<std::uint8_t>(mFlags | form);
    return true;
}

bool CAttrValue::getBool(bool* ok) const {
    const bool valid = ensureForm(kFormBool);
    if (ok) *ok = valid;
    return valid && mBool != 0;
}

double CAttrValue::getReal(bool* ok) const {
    const bool valid = ensureForm(kFormReal);
    if (ok) *ok = valid;
    return valid ? mReal : 0.0;
}

std::int32_t CAttrValue::getInt(bool* ok) const {
    const bool valid = ensureForm(kFormInt);
    if (ok) *ok = valid;
    return valid ? mInt : 0;
}

const CString& CAttrValue::getText(bool* ok) const {
    const bool valid = ensureForm(kFormText);
    if (ok) *ok = valid;
    // On failure the shared empty string is returned instead of mString, which may hold text from
    // an earlier store.
    return valid ? mString : CString::emptyString;
}
