#pragma once

#include <cstdint>

// One entry of a plug-in instance's event queue: something that happens at a
// sample position of the current host block.
struct CAudioTimedEvent {
    // Kinds.
    static constexpr std::uint32_t kGeneric = 0;
    static constexpr std::uint32_t kParamChange = 1;

    // Sample position within the host block; 0 is the block's first sample.
    std::int32_t offset;
    // kGeneric, kParamChange; other kinds are skipped.
    std::uint32_t kind;
    // kParamChange: index of the parameter in the exported parameter list.
    std::int32_t paramIndex;
    // kParamChange: the new normalized value (0 to 1).
    double value;
};
