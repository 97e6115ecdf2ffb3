#pragma once

#include "Audio/Converters/CAudioParamConverter.h"

// Stepped mapping: the linear mapping whose values are rounded half away
// from zero to whole numbers (kept as doubles); lo = 0, hi = 7 puts 0.5 at 4.
// The inverse and the display values are the base ones, so the display
// value is the rounded value.
class CAudioParamConverterRound : public CAudioParamConverter {
    TRV_ABSTRACT_OBJECT_CLASS(CAudioParamConverterRound, CAudioParamConverter)

public:
    double normalizedToValue(const CAudioParamInfo& info, std::int32_t i, double n) const override;
};
