/*
 * Implements a parameter's value storage and text conversion. setNormalized clamps the value and
 * notifies through changed() only on a real change, while the constructors store the default
 * silently. toString and fromString both pass through toPlain and toNormalized, which are identity
 * here. A derived class that overrides those two therefore changes both directions of the text
 * conversion.
 */
#include "Platform/VST3/Parameter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/CString.h"
#include "Platform/VST3/VST3Text.h"

namespace Steinberg {
namespace Vst {

Parameter::Parameter() {
    // Zeroing leaves every text empty, and id, flags, step count and default at 0.
    std::memset(&mInfo, 0, sizeof mInfo);
}

Parameter::Parameter(const ParameterInfo& info) : mInfo(info) {
    storeNormalized(info.defaultNormalizedValue);
}

Parameter::Parameter(const TChar* title, ParamID id, const TChar* units, ParamValue defaultNormalized,
                     int32 stepCount, int32 flags, UnitID unitId, const TChar* shortTitle) {
    std::memset(&mInfo, 0, sizeof mInfo);
    mInfo.id = id;
    utf16Copy(mInfo.title, 128, title);
    utf16Copy(mInfo.shortTitle, 128, shortTitle);
    utf16Copy(mInfo.units, 128, units);
    mInfo.stepCount = stepCount;
    mInfo.defaultNormalizedValue = defaultNormalized;
    mInfo.unitId = unitId;
    mInfo.flags = flags;
    storeNormalized(defaultNormalized);
}

bool Parameter::setNormalized(ParamValue value) {
    if (std::isnan(value)) return false;
    if (value > 1.) value = 1.;
    else if (value < 0.) value = 0.;
    // Compared after clamping: with the value already at 1, setting 1.7 clamps to 1 and returns
    // false without calling changed().
    if (value == getNormalized()) return false;
    storeNormalized(value);
    changed();
    return true;
}

void Parameter::toString(ParamValue valueNormalized, String128 string) const {
    if (!string) return;
    // Written by the framework's own formatting, so that the host's locale
    // never turns the point into a comma.
    const int32 digits = mPrecision < 0 ? 0 : (mPrecision > 16 ? 16 : mPrecision);
    // digits is mPrecision held to 0..16.
    const double plain = toPlain(valueNormalized);
    double scale = 1.;
    for (int32 i = 0; i < digits; ++i) scale *= 10.;
    // Rounds at the chosen precision: a plain value of 0.25 with 4 digits gives scale 10000 and
    // scaled 2500, which fromFixedPoint writes with 4 digits after the point.
    const double scaled = std::round(plain * scale);
    CString text;
    // Keeps the int64 cast in range; an infinite, NaN or huge value falls back to %g text.
    if (std::isfinite(scaled) && std::fabs(scaled) < 9.0e18) {
        const int64 fixed = static_cast<int64>(scaled);
        text = digits > 0 ? CString::fromFixedPoint(fixed, uint32(digits)) : CString::fromInt64(fixed);
    } else {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", plain);
        text = buffer;
    }
    utf16FromString(string, 128, text);
}

bool Parameter::fromString(const TChar* string, ParamValue& valueNormalized) const {
    if (!string) return false;
    CString text;
    utf16ToString(text, string);
    bool ok = false;
    // Surrounding spaces are trimmed first; text parseDouble rejects gives false and leaves
    // valueNormalized untouched.
    const double plain = parseDouble(text.trimmed(), &ok);
    if (!ok) return false;
    ParamValue value = toNormalized(plain);
    // A NaN from toNormalized is refused; any other result is clamped to 0..1.
    if (std::isnan(value)) return false;
    valueNormalized = value < 0. ? 0. : (value > 1. ? 1. : value);
    return true;
}

ParamValue Parameter::toPlain(ParamValue valueNormalized) const {
    return valueNormalized;
}

ParamValue Parameter::toNormalized(ParamValue plainValue) const {
    return plainValue;
}

}  // namespace Vst
}  // namespace Steinberg
