#pragma once

#include <cstdint>

class CAudioParamStorage;
class CAudioProcessLinkStateDef;

// A composite process's run-time record of one link state definition: the
// current state value (the watched parameter's element 0, rounded) of the
// composite's group. The composite makes it and watches the parameter.
struct CAudioProcessLinkState {
    static constexpr std::int32_t kNoState = -99999;

    std::int32_t group = 0;
    std::int32_t state = kNoState;
    const CAudioProcessLinkStateDef* definition = nullptr;
    const CAudioParamStorage* values = nullptr;
    std::uint32_t mask = 0;

    // Reads the parameter, rounds it (halves away from zero) and stores it;
    // true when the state changed. A storage without numeric values reads
    // as -99999.
    bool update();
};
