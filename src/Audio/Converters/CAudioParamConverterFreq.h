#pragma once

#include "Audio/Converters/CAudioParamConverterLog.h"

// Frequency converter ("audio:cvt-freq"): values in hertz on a logarithmic
// scale. Texts may end in "k"/"K" (thousands: "1.5k", "1,5K" give 1500) and
// may be the description's switch name. Full texts keep three significant
// digits ("440", "1.00k", "21.0k"), short texts fewer ("1.5k", "21k"),
// precise texts two decimals ("440.00").
class CAudioParamConverterFreq : public CAudioParamConverterLog {
    TRV_OBJECT_CLASS(CAudioParamConverterFreq, CAudioParamConverterLog)

public:
    double textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData* items,
                        std::int32_t form, double value) const override;

    // The text of a frequency in a text form (no switch lookup).
    static CString formatFrequency(std::int32_t form, double f);

private:
    // The number of a text, a trailing "k"/"K" multiplying by 1000; the
    // switch name gives the clamped switch value.
    static double parse(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok);
};
