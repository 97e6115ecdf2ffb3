#pragma once

#include <cstdint>

#include "Audio/CAudioProcessBase.h"

// The end of the graph. It does no processing of its own: the plug-in
// instance runs its beginBlock and endBlock around copying its input blocks
// into the host's output buffers. When its input layout changes it publishes
// the graph's latency (its input latency in samples) to the environment of
// its context, which the instance compares after each block.
class CModOutput : public CAudioProcessBase {
public:
    // The host's output bus, written by the adaptor before each block and
    // read by the instance when it copies the blocks; the process does not
    // read them.
    bool output64 = false;
    bool outputInterleaved = false;
    std::int32_t outputChannelCount = 0;

    void reconfigure() override;

    // The usual block on the instance's side: when the main port's channels
    // are the output channels 0 .. count - 1 in order, each delivered by one
    // link, and their descriptors are all that the block end releases, and
    // when nothing rare is due and the input carries at least length
    // samples, the block begins here (its length taken as beginBlock takes
    // it) and the descriptors are returned (count of them, in channel
    // order): the caller writes each channel's block and releases it, which
    // ends the block as endBlock would. Otherwise null, and nothing is done:
    // the caller runs beginBlock, the port's channels and endBlock.
    [[gnu::always_inline]] CAudioChannelDesc* const* beginDirectBlock(std::int32_t count, std::uint32_t length) {
        CAudioProcessLink* const first = firstInputLink();
        if (!first || !usualBlockDue()) return nullptr;
        if (mDirectVersion != blockListVersion() || mDirectCount != count) noteDirectForm(count);
        if (!mDirectForm) return nullptr;
        const std::uint32_t available = first->blockLength;
        if (available < length) return nullptr;
        setBlockLength(available);
        return releaseList();
    }

private:
    // Whether the block lists, as they are now, have the form that
    // beginDirectBlock needs for count channels; noted with their version.
    [[gnu::noinline]] void noteDirectForm(std::int32_t count);
    std::uint32_t mDirectVersion = 0;
    std::int32_t mDirectCount = -1;
    bool mDirectForm = false;
};
