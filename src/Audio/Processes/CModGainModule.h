#pragma once

#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/CDenormNoiseState.h"

class CAudioParamStorage;

// Scales its channel by a linear gain, optionally inverted. At unity gain it
// passes the input block itself; muted, it emits denormal noise instead of
// silence. Parameters: 0 "gain" (linear factor), 1 "mute", 2 "phase-invert".
class CModGainModule : public CAudioModule {
public:
    static constexpr std::int32_t kParamGain = 0;
    static constexpr std::int32_t kParamMute = 1;
    static constexpr std::int32_t kParamPhaseInvert = 2;
    static constexpr bool kOutput0Through = true;
    static constexpr bool kMayPassInput0 = true;

    void init() override;
    void updateParams() override;
    void process() override;
    void registerParams() override;
    bool passesInput0() const override { return !active; }

    bool isMuted() const { return muted != 0; }
    bool isActive() const { return active != 0; }
    double getFactor() const { return factor; }

    const CAudioParamStorage* gainStorage;
    std::uint8_t gainChanged;
    const CAudioParamStorage* muteStorage;
    std::uint8_t muteChanged;
    const CAudioParamStorage* invertStorage;
    std::uint8_t invertChanged;
    std::uint8_t muted;
    std::uint8_t active;  // the factor is not 1
    double factor;
    CDenormNoiseState noise;

private:
    // The new block of a gain other than 1 or of a mute (none for a missing
    // input unless muted). Out of line, so that the usual pass-through saves
    // no registers.
    [[gnu::noinline]] void processGain();
};
