/*
 * Declares the percent converter, which overrides only text parsing, formatting and the display
 * mapping; the normalized mapping is inherited from CAudioParamConverter.
 */
#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

// Percent converter ("audio:cvt-percent"): values are fractions, display
// values and texts percent ("50.0", short "50"). Linear; honours the
// description's switch entry.
class CAudioParamConverterPercent : public CAudioParamConverter {
    TRV_OBJECT_CLASS(CAudioParamConverterPercent, CAudioParamConverter)

public:
    double textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) const override;
    double textToValueUnclamped(const CAudioParamInfo& info, std::int32_t i, const CString& text,
                                bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t i, const CAudioParamData* items,
                        std::int32_t form, double value) const override;
    // Display values are the value times 100, and displayToNormalized clamps the value before
    // mapping it back.
    double normalizedToDisplay(const CAudioParamInfo& info, std::int32_t i, double n) const override;
    double displayToNormalized(const CAudioParamInfo& info, std::int32_t i, double d) const override;
};
