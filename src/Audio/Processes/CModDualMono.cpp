#include "Audio/Processes/CModDualMono.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioBlockPool.h"

namespace {

// The run list of a leaf: no children.
CAudioProcessBase* const kNoChildren[1] = {nullptr};

}  // namespace

CModDualMono::CModDualMono() { setRunList(kNoChildren, false); }

void CModDualMono::attachParams() { bindParamByIndex(0, &mSwapValues, &mSwapMask); }

void CModDualMono::reconfigure() {
    if (!inputsChanged() && !mSwapMask) return;

    const CAudioProcessPort* port = mainPort();
    const std::uint32_t latency = inputLatency();
    std::int32_t count = std::int32_t(port->channelCount);
    if (count > kMaxOutputs) count = kMaxOutputs;
    for (std::int32_t i = 0; i < count; ++i) {
        CAudioChannelDesc& d = mOutputs[i];
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        d.id = port->records[i].id;
        d.group = 0;
        d.latency = latency;
        mChannelMap[i] = i;
    }
    if (count == 1) {
        CAudioChannelDesc& d = mOutputs[1];
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        d.id = 1;
        d.group = 0;
        d.latency = latency;
        mChannelMap[1] = 0;
        count = 2;
    }

    OutputLayout& layout = editOutputLayout();
    layout.sampleRate = inputSampleRate();
    layout.count = std::uint32_t(count);
    for (std::int32_t i = 0; i < count; ++i) layout.chanDescs[i] = mOutputs[i];
    assignOutputLayout();

    mInputChannels = port->channels;
    mOutputCount = count;
    markInputTakers();

    // A changed input layout sets the mask too (forced update), so the swap
    // is applied again to the fresh map.
    if (mSwapMask && count >= 2) {
        const double swap = readParamValue(mSwapValues, group(), element(), 0.0);
        if (std::round(swap) != 0.0) {
            const std::int32_t first = mChannelMap[0];
            mChannelMap[0] = mChannelMap[1];
            mChannelMap[1] = first;
            markInputTakers();
        }
    }
}

void CModDualMono::markInputTakers() {
    CAudioChannelDesc* const* taken[kMaxOutputs];
    std::int32_t takenCount = 0;
    for (std::int32_t i = 0; i < mOutputCount; ++i) {
        bool last = true;
        for (std::int32_t j = i + 1; j < mOutputCount; ++j)
            if (mChannelMap[j] == mChannelMap[i]) last = false;
        mTakesInput[i] = last ? 1 : 0;
        mSources[i] = &mInputChannels[mChannelMap[i]];
        if (last) taken[takenCount++] = mSources[i];
    }
    // Every input channel that an output carries is emptied by the block's
    // hand-out: endBlock releases only the others.
    setTakenInputs(taken, takenCount);
}

void CModDualMono::process() {
    beginBlock();
    if (outputLinkCount() == 1) {
        // The usual wiring has one output link: no further references, and
        // the link and its descriptors are read once.
        CAudioProcessLink* const link = outputLink(0);
        CAudioChannelDesc* const out = link->layout.descs;
        // The link takes the block length whether or not a block goes out.
        link->blockLength = blockLength();
        for (std::int32_t i = 0; i < mOutputCount; ++i) {
            CAudioChannelDesc* const input = *mSources[i];
            double* const block = input->block;
            if (!block) continue;
            // The last output that carries an input channel takes its
            // reference over (endBlock then finds the channel empty).
            if (mTakesInput[i])
                input->block = nullptr;
            else
                CAudioBlockPool::addRef(block);
            out[i].block = block;
        }
    } else {
        handOutAll();
    }
    endBlockHere();
}

void CModDualMono::handOutAll() {
    for (std::int32_t i = 0; i < mOutputCount; ++i) {
        CAudioChannelDesc* input = mInputChannels[mChannelMap[i]];
        double* block = input->block;
        if (!block) continue;
        // The last output that carries an input channel takes its reference
        // over (endBlock then finds the channel empty); earlier ones add one.
        if (mTakesInput[i])
            input->block = nullptr;
        else
            CAudioBlockPool::addRef(block);
        handOutBlock(std::uint32_t(i), block);
    }
}

bool CModDualMono::steadyHandOns(SteadyHandOns* out) {
    if (outputLinkCount() != 1 || mOutputCount == 0) return false;
    CAudioProcessLink* const link = outputLink(0);
    mSteadyHops.clear();
    for (int pass = 0; pass < 2; ++pass) {
        for (std::int32_t i = 0; i < mOutputCount; ++i) {
            if (mTakesInput[i] != pass) continue;
            CAudioChannelDesc* const input = *mSources[i];
            if (!input) return false;
            mSteadyHops.add(HandOn{input, &link->layout.descs[i]});
        }
        mSteadyHops.add(HandOn{nullptr, nullptr});
    }
    mSteadyLinks[0] = link;
    mSteadyLinks[1] = nullptr;
    const HandOn* take = mSteadyHops.data();
    while (take->from) ++take;
    *out = SteadyHandOns{mSteadyHops.data(), take + 1, mSteadyLinks};
    return true;
}
