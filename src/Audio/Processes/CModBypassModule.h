#pragma once

#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/CDenormNoiseState.h"

class CAudioParamStorage;

// Passes either its channel (input port 0) or, while "enable" is on, the
// matching channel of input port 1, both by reference. Emits denormal noise
// instead when another group is soloed and its own is not, or when it is
// enabled and port 1 has no matching channel. Parameters: 0 "enable",
// 1 "group-solo" (one value per group).
class CModBypassModule : public CAudioModule {
public:
    static constexpr std::int32_t kParamEnable = 0;
    static constexpr std::int32_t kParamGroupSolo = 1;
    static constexpr bool kOutput0Through = true;
    static constexpr bool kMayPassInput0 = true;

    void init() override;
    void updateParams() override;
    void process() override;
    void registerParams() override;
    bool passesInput0() const override { return passFirst != 0; }

    bool passesFirst() const { return passFirst != 0; }
    bool isMuted() const { return muted != 0; }
    CAudioChannelDesc** getSecond() const { return second; }

    const CAudioParamStorage* enableStorage;
    std::uint8_t enableChanged;
    const CAudioParamStorage* soloStorage;
    std::uint8_t soloChanged;
    std::uint8_t passFirst;
    std::uint8_t muted;
    CDenormNoiseState noise;
    CAudioChannelDesc** second;

private:
    // The second input's block or, muted, a noise block. Out of line, so
    // that the usual pass-through saves no registers.
    [[gnu::noinline]] void processOther();
};
