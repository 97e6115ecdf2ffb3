/*
 * Maps a normalized position linearly between the parameter's minimum and maximum, then rounds
 * half away from zero.
 */
#include "Audio/Converters/CAudioParamConverterRound.h"

#include "Audio/CAudioParamInfo.h"

TRV_CLASS_INFO_BEGIN(CAudioParamConverterRound)
TRV_CLASS_INFO_END

double CAudioParamConverterRound::normalizedToValue(const CAudioParamInfo& info, std::int32_t i, double n) const {
    const double lo = minOf(info, i);
    const double hi = maxOf(info, i);
    return roundHalfAway(lo + n * (hi - lo));
}
