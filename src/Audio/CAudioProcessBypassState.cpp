/*
 * Decides whether a bypass state holds for one element. Each parameter value is read with 0 as
 * fallback and tested against the definition's range, or against its plain value when no range was
 * parsed; an and-param adds a second test, and is-inverted flips the result.
 */
#include "Audio/CAudioProcessBypassState.h"

#include <cmath>

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBypassStateDef.h"

namespace {

bool holds(double x, const CAudioProcessBypassRange& range, double compared) {
    if (range.set) return range.contains(x);
    // Without a range, value 1.0 holds for 0.95 and 1.05 but not for 1.2.
    return std::fabs(x - compared) <= 0.1;
}

}  // namespace

bool CAudioProcessBypassState::isEngaged(std::uint32_t element) const {
    if (!definition) return false;
    const CAudioProcessBypassStateDef& def = *definition;
    const double v = CAudioProcessBase::readParamValue(values, group, element, 0.0);
    bool engaged = holds(v, def.range, def.value);
    if (!def.andParam.isEmpty()) {
        const double a = CAudioProcessBase::readParamValue(andValues, group, element, 0.0);
        engaged = engaged && holds(a, def.andRange, def.andValue);
    }
    return def.isInverted ? !engaged : engaged;
}
