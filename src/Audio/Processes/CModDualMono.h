#pragma once

#include <cstdint>

#include "Audio/CAudioChannelDesc.h"
#include "Audio/CAudioProcessBase.h"
#include "Core/CArray.h"

class CAudioParamStorage;

// The input routing of the graph: hands the channels of input port 0 on to
// its outputs by reference, all in group 0. A mono input is presented as two
// channels carrying the same block; while the "lr-swap" parameter (index 0)
// is on, the first two outputs exchange their sources. The channel map is
// rebuilt from scratch at every reconfiguration, so a swap never
// accumulates.
class CModDualMono : public CAudioProcessBase {
public:
    static constexpr std::int32_t kMaxOutputs = 16;

    CModDualMono();

    void reconfigure() override;
    void process() override;
    // Binds the parameter allocation with index 0 (lr-swap).
    void attachParams() override;

    // ---- Inspection ----
    std::int32_t outputCount() const { return mOutputCount; }
    // Index of the input channel that output i carries.
    std::int32_t mappedInput(std::int32_t output) const { return mChannelMap[output]; }
    const CAudioChannelDesc& output(std::int32_t i) const { return mOutputs[i]; }

protected:
    // The usual block as hand-ons from the input holders to the one output
    // link's descriptors (the last output of each input channel takes its
    // reference over); not with other than one output link.
    bool steadyHandOns(SteadyHandOns* out) override;

private:
    // Marks, for every output, whether it is the last one that carries its
    // input channel, and notes the input holder it reads (after every change
    // of the channel map).
    void markInputTakers();
    // The hand-out to any number of output links (out of line: the usual
    // wiring has one).
    [[gnu::noinline]] void handOutAll();

    const CAudioParamStorage* mSwapValues = nullptr;
    std::uint32_t mSwapMask = 0;
    CAudioChannelDesc* const* mInputChannels = nullptr;
    std::int32_t mOutputCount = 0;
    std::int32_t mChannelMap[kMaxOutputs] = {};
    std::uint8_t mTakesInput[kMaxOutputs] = {};
    // The input holder of each output: the channel map applied once.
    CAudioChannelDesc* const* mSources[kMaxOutputs] = {};
    CAudioChannelDesc mOutputs[kMaxOutputs] = {};
    // Storage of steadyHandOns.
    CArray<HandOn> mSteadyHops;
    CAudioProcessLink* mSteadyLinks[2] = {};
};
