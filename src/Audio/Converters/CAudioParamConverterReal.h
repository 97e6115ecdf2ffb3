#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

// Plain-number converter ("audio:cvt-real"): value, display value and text
// are the same number; "decimals" (0 to 10) sets the fraction digits of the
// full text. Linear.
class CAudioParamConverterReal : public CAudioParamConverter {
    TRV_OBJECT_CLASS(CAudioParamConverterReal, CAudioParamConverter)

public:
    // First pass: reads "decimals".
    CError* init() override;

    double textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData* items,
                        std::int32_t form, double value) const override;

    std::int32_t decimals = 0;
};
