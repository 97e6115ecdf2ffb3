#pragma once

#include <cstdint>

#include "Audio/CAudioModule.h"

class CAudioParamStorage;

// Crossfades between its channel (input port 0) and the matching channel of
// input port 1 on a raised-cosine law, w = 0.5 - 0.5 cos(pi m) for the mix
// fraction m, with an extra gain of the process's mid gain (dB) at m = 0.5
// that falls to none at both ends: 10^(midGain sin^4(pi m) / 20). At either
// end the chosen input block is passed on by reference. Parameter 0 "mix".
class CModMix2Module : public CAudioModule {
public:
    static constexpr std::int32_t kParamMix = 0;

    void init() override;
    void updateParams() override;
    void process() override;
    void registerParams() override;

    double getWeight() const { return weight; }
    double getGainFactor() const { return gainFactor; }
    bool passesFirst() const { return passFirst != 0; }
    bool passesSecond() const { return passSecond != 0; }
    // The slot of port 1's matching channel, or null.
    CAudioChannelDesc** getSecond() const { return second; }

    const CAudioParamStorage* mixStorage;
    std::uint8_t mixChanged;
    double weight;      // of the second input
    double midGainDb;   // the process's "mid-gain"
    double gainFactor;
    std::uint8_t passFirst;
    std::uint8_t passSecond;
    CAudioChannelDesc** second;

private:
    // The mix into a new block (out of line: the usual mix goes into the
    // first input's block, and its path then makes no call but the last).
    [[gnu::noinline]] void mixIntoNewBlock(const double* a, const double* b);
};
