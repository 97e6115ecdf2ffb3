/*
 * Refreshes a link state's value from its watched parameter storage and returns whether the
 * rounded value differs from the stored one.
 */
#include "Audio/CAudioProcessLinkState.h"

#include <cmath>

#include "Audio/CAudioParamStorage.h"

bool CAudioProcessLinkState::update() {
    double value = double(kNoState);
    if (values && values->isFormatted()) {
        // A single-group storage is always read at group 0; otherwise the composite's own group is
        // used.
        const std::int32_t g = values->getFormat().isSingleGroup ? 0 : group;
        const double* groupValues = values->getGroupValues(g);
        // If the group has no element values, the first default value is used. If there is
        // neither, the value stays -99999.
        if (groupValues && values->getElementCount(g) >= 1)
            value = groupValues[0];
        else if (values->getDefValueCount() > 0)
            value = values->getDefValues()[0];
    }
    const double rounded = std::round(value);
    // A value outside the i32 range (or NaN) selects no state.
    const std::int32_t next =
        rounded >= -2147483648.0 && rounded <= 2147483647.0 ? std::int32_t(rounded) : kNoState;
    if (next == state) return false;
    state = next;
    return true;
}
