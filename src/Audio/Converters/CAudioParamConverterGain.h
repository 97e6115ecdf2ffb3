#pragma once

#include "Audio/Converters/CAudioParamConverterLog.h"

// Gain converter ("audio:cvt-gain"): values are linear factors, display
// values and texts decibels, dB(v) = ln(v) * kDecibelsPerLogUnit. With
// "scale-power" 1 and no threshold the normalized position is linear in
// decibels. "decimals" (0 to 10) sets the fraction digits of the full text.
//
// A factor at or below zero has no decibel value: it reads as the lower end
// of the component's range (or, for a range that is not positive, as the
// smallest positive double), so its text is the lowest text the parameter
// shows.
class CAudioParamConverterGain : public CAudioParamConverterLog {
    TRV_OBJECT_CLASS(CAudioParamConverterGain, CAudioParamConverterLog)

public:
    // Decibels per natural-logarithm unit (20 / ln 10).
    static constexpr double kDecibelsPerLogUnit = 8.685889638065037;

    // First pass: the logarithmic mapping's attributes, then "decimals".
    CError* init() override;

    double textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData* items,
                        std::int32_t form, double value) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, std::int32_t i, double n) const override;
    double displayToNormalized(const CAudioParamInfo& info, std::int32_t i, double d) const override;

    // The decibels of a factor (the lowest for a factor at or below zero).
    static double toDecibels(const CAudioParamInfo& info, std::int32_t i, double v);

    std::int32_t decimals = 0;
};
