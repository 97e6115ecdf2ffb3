#pragma once

#include <cstdint>

class CAudioParamStorage;
class CAudioProcessBypassStateDef;

// A composite process's run-time record of one bypass state definition: the
// composite's group and the watched parameters ("param" and, when given,
// "and-param") with their change masks. The composite makes and watches it;
// a mask is non-zero while its parameter has reported a change since the
// last update step.
struct CAudioProcessBypassState {
    std::uint32_t group = 0;
    const CAudioProcessBypassStateDef* definition = nullptr;
    const CAudioParamStorage* values = nullptr;
    std::uint32_t mask = 0;
    // Null when the definition has no "and-param".
    const CAudioParamStorage* andValues = nullptr;
    std::uint32_t andMask = 0;

    // The test's result when the composite last rebuilt its wiring (-1:
    // not rebuilt yet).
    std::int8_t wiredEngaged = -1;

    // The state's test for the element of the process that asks.
    bool isEngaged(std::uint32_t element) const;
    // One parameter has reported a change.
    bool hasChanged() const { return mask != 0 || andMask != 0; }
    // A parameter has reported a change and the test's result now differs
    // from the one the wiring was built with (a value rewritten, or moved
    // within the same side of the test, leaves the wiring as it is).
    bool hasTurned(std::uint32_t element) const {
        return hasChanged() && std::int8_t(isEngaged(element) ? 1 : 0) != wiredEngaged;
    }
};
