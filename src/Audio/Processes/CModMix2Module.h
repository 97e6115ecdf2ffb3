#pragma once

#include <cstdint>

#include "Audio/CAudioBlockPool.h"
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
    static constexpr bool kOutput0Through = true;

    void init() override;
    void updateParams() override;
    // The usual block mixes into the first input's block when nothing else
    // holds it (each sample is read before it is written); every other case
    // runs out of line. While the module is input 0's only reader, input 0
    // is left empty.
    void process() override {
        CAudioChannelDesc* const desc = input0();
        double* const a = desc->block;
        if (!passFirst && !passSecond && soleReader) {
            const double* const b = (*second)->block;
            if (a && b && CAudioBlockPool::refCount(a) == 1) {
                desc->block = nullptr;
                *output0 = a;
                mixInto(a, b, a);
                return;
            }
        }
        processOther(a);
    }
    void registerParams() override;
    bool passesInput0() const override { return passFirst != 0; }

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
    // out = the crossfade of a and b (out may be a): blocks of eight samples
    // and more in the vector form where the processor has it (chosen when
    // the library loads), called from here; shorter ones in the scalar form.
    void mixInto(const double* a, const double* b, double* out) {
        if (sWideMix && blockLength >= 8)
            return mixWide(a, b, out, std::int32_t(blockLength), weight, gainFactor);
        mixNarrow(a, b, out);
    }
    static const bool sWideMix;
    [[gnu::noinline]] static void mixWide(const double* a, const double* b, double* out, std::int32_t n, double w,
                                          double g);
    [[gnu::noinline]] void mixNarrow(const double* a, const double* b, double* out);
    // Every block but the usual in-place mix: a pass of either input, a
    // missing block, or the mix into a new block.
    [[gnu::noinline]] void processOther(double* a);
};
