#pragma once

#include <cstdint>

#include "Core/CObject.h"
#include "Core/CString.h"

class CAudioParamData;
class CAudioParamInfo;

// A value converter of the shared data set: translates one component of a
// parameter between its stored value, its normalized position (0..1), its
// display value and its text. A converter holds only its own configuration;
// the range, state names and switch entry of the parameter come from the
// description passed with every call, together with the component index i.
//
// The conversions change nothing, take no lock and may run on any thread (the
// audio thread included); only the text operations allocate.
//
// Base mapping (lo = minValues[i], hi = maxValues[i], which differ; hi may
// lie below lo):
//   normalizedToValue(n) = lo + n * (hi - lo)        (n not clamped)
//   valueToNormalized(v) = (v - lo) / (hi - lo)      (not clamped)
//   display value = value; displayToNormalized clamps to the range first.
class CAudioParamConverter : public CObject {
    TRV_ABSTRACT_OBJECT_CLASS(CAudioParamConverter, CObject)

public:
    // Text forms of valueToText; a converter treats a form it does not
    // distinguish like kFormFull.
    enum TextForm : std::int32_t {
        kFormFull = 0,     // the default text
        kFormShort = 1,    // compact, for small readouts
        kFormHost = 2,     // handed to the host: short state names
        kFormPrecise = 3,  // two decimals for frequencies and gains
    };

    // Third pass: reads "label" and "is-discrete" (once).
    CError* initChilds() override;

    // ---- Conversions (i: component index, 0 .. elementSize - 1) ----
    // The value of a text, clamped to the component's range; *ok (when
    // given) tells whether the text parses. A failed parse leaves a value
    // that has no meaning.
    virtual double textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) const = 0;
    // The same without clamping; a text that does not parse gives the
    // converter's fixed fallback value.
    virtual double textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                        bool* ok) const = 0;
    // The text of a value in one of the text forms; items is the item store
    // of the parameter's values (text parameters read their texts there).
    virtual CString valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData* items,
                                std::int32_t form, double value) const = 0;
    virtual double normalizedToValue(const CAudioParamInfo& info, std::int32_t i, double n) const;
    // Terms of normalizedToValue that depend only on the converter and the
    // component's range, kept by a caller that converts many positions of
    // one component (an exported parameter under host automation). They are
    // made again whenever the converter or either end of the range (bit for
    // bit) differs from the one they were made for.
    struct CRangeTerms {
        const CAudioParamConverter* converter = nullptr;
        double lo = 0.0;
        double hi = 0.0;
        double terms[4] = {0.0, 0.0, 0.0, 0.0};
    };
    // normalizedToValue with the range terms kept in cache: the same result
    // (the base recomputes nothing and leaves cache alone).
    virtual double normalizedToValueCached(const CAudioParamInfo& info, std::int32_t i, double n,
                                           CRangeTerms& cache) const {
        (void)cache;
        return normalizedToValue(info, i, n);
    }
    // valueToNormalized with the range terms kept in cache: the same result.
    virtual double valueToNormalizedCached(const CAudioParamInfo& info, std::int32_t i, double v,
                                           CRangeTerms& cache) const {
        (void)cache;
        return valueToNormalized(info, i, v);
    }
    virtual double valueToNormalized(const CAudioParamInfo& info, std::int32_t i, double v) const;
    virtual double normalizedToDisplay(const CAudioParamInfo& info, std::int32_t i, double n) const;
    virtual double displayToNormalized(const CAudioParamInfo& info, std::int32_t i, double d) const;

    // ---- Helpers shared by the converters ----
    // The range's ends as stored, and its lower and upper end.
    static double minOf(const CAudioParamInfo& info, std::int32_t i);
    static double maxOf(const CAudioParamInfo& info, std::int32_t i);
    static double lowerEnd(const CAudioParamInfo& info, std::int32_t i);
    // v limited to the range; NaN passes unchanged.
    static double clamp(const CAudioParamInfo& info, std::int32_t i, double v);
    // Rounding half away from zero: floor(x + 0.5) for x >= 0, -floor(0.5 - x)
    // below.
    static double roundHalfAway(double x);
    // The rounded value as an integer. Values beyond the type's range give
    // its smallest or largest value and NaN gives 0, so a non-finite number
    // never reaches an undefined conversion.
    static std::int64_t roundToInt64(double x);
    static std::int32_t roundToInt32(double x);
    // round(10 * x) as a 32-bit integer.
    static std::int32_t r10(double x) { return roundToInt32(10.0 * x); }
    // Text of x / 10^d with exactly d (>= 1) fraction digits: fixed(-602, 2)
    // is "-6.02".
    static CString fixed(std::int64_t x, std::uint32_t d) { return CString::fromFixedPoint(x, d); }
    // Decimal text of an integer.
    static CString intText(std::int64_t x) { return CString::fromInt64(x); }
    // 10^d for d = 0 .. 12, exact.
    static double pow10(std::int32_t d);

    // Unit of the values ("dB", "Hz", "%", "ms", "s"); "label".
    CString label;
    // A typed text without the unit the values are shown in: the
    // text less its blanks at either end and, when it then ends with the
    // label (in any case), the label and the blanks before it ("50 %" and
    // "50%" give "50", "-3 dB" gives "-3"). Other texts come back trimmed.
    CString withoutUnit(const CString& text) const;
    // The component takes whole values only; "is-discrete".
    bool isDiscrete = false;
};
