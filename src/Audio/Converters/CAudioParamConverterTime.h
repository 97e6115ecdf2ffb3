#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

// Time converter ("audio:cvt-time"): the display value is value / scale
// ("scale" 0.001 stores seconds and shows milliseconds). The mapping is
// logarithmic ("is-log"), linear ("is-exact") or quadratic (otherwise, which
// gives small times more of the travel). Texts keep about three significant
// digits; "is-exact" always shows two decimals and "is-precise" one more.
class CAudioParamConverterTime : public CAudioParamConverter {
    TRV_OBJECT_CLASS(CAudioParamConverterTime, CAudioParamConverter)

public:
    // First pass: reads "is-log", "scale" (must be > 0), "is-exact" and
    // "is-precise".
    CError* init() override;

    double textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData* items,
                        std::int32_t form, double value) const override;
    double normalizedToValue(const CAudioParamInfo& info, std::int32_t i, double n) const override;
    // With "is-log" a value at or below zero maps like the range's lower end.
    double valueToNormalized(const CAudioParamInfo& info, std::int32_t i, double v) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, std::int32_t i, double n) const override;
    double displayToNormalized(const CAudioParamInfo& info, std::int32_t i, double d) const override;

    bool isLog = false;
    double scale = 0.0;
    bool isExact = false;
    bool isPrecise = false;
};
