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
    static constexpr bool kMayPassInput0 = true;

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

    // Whether the module mixes its inputs (it passes neither) into input 0's
    // block as that input's only reader, when the blocks allow it.
    bool mixesInPlace() const { return !passFirst && !passSecond && soleReader && second; }
    // The usual block of two modules that both mix in place with the same
    // weight and gain factor (mixesInPlace, as the process found after its
    // update step): when both wet blocks are there with nothing else holding
    // them and both dry blocks are there, both mixes run in one call and
    // true is returned; otherwise nothing is done (each module then runs
    // its own block).
    [[gnu::always_inline]] static bool processPair(CModMix2Module* left, CModMix2Module* right,
                                                   std::uint32_t length) {
        CAudioChannelDesc* const desc0 = left->input0();
        CAudioChannelDesc* const desc1 = right->input0();
        double* const a0 = desc0->block;
        double* const a1 = desc1->block;
        const double* const b0 = (*left->second)->block;
        const double* const b1 = (*right->second)->block;
        if (!a0 || !a1 || !b0 || !b1 || CAudioBlockPool::refCount(a0) != 1 || CAudioBlockPool::refCount(a1) != 1)
            return false;
        left->blockLength = length;
        right->blockLength = length;
        desc0->block = nullptr;
        desc1->block = nullptr;
        *left->output0 = a0;
        *right->output0 = a1;
        mixPairInto(a0, b0, a1, b1, std::int32_t(length), left->weight, left->gainFactor);
        return true;
    }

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
    // Both mixes of processPair: the vector form when mixInto would take it.
    static void mixPairInto(double* a0, const double* b0, double* a1, const double* b1, std::int32_t n, double w,
                            double g) {
        if (sWideMix && n >= 8) return mixPairWide(a0, b0, a1, b1, n, w, g);
        mixPairNarrow(a0, b0, a1, b1, n, w, g);
    }
    static const bool sWideMix;
    [[gnu::noinline]] static void mixPairWide(double* a0, const double* b0, double* a1, const double* b1,
                                              std::int32_t n, double w, double g);
    [[gnu::noinline]] static void mixPairNarrow(double* a0, const double* b0, double* a1, const double* b1,
                                                std::int32_t n, double w, double g);
    [[gnu::noinline]] static void mixWide(const double* a, const double* b, double* out, std::int32_t n, double w,
                                          double g);
    [[gnu::noinline]] void mixNarrow(const double* a, const double* b, double* out);
    // Every block but the usual in-place mix: a pass of either input, a
    // missing block, or the mix into a new block.
    [[gnu::noinline]] void processOther(double* a);
};
