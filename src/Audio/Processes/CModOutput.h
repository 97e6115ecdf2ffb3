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
};
