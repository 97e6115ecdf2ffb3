/*
 * Looks up a named parameter's value through its position. It fails on missing maps, unmapped
 * names and out-of-range positions, leaving *value unchanged.
 */
#include "Audio/Filters/CFilterGenParams.h"

bool CFilterGenParams::findValue(const CString& name, double* value) const {
    if (!names || !values) return false;
    const std::int32_t* position = names->findValue(name);
    if (!position || *position < 0 || *position >= values->count()) return false;
    *value = (*values)[*position];
    return true;
}
