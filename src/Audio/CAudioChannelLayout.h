#pragma once

#include <cstddef>
#include <cstdint>

#include "Audio/CAudioChannelDesc.h"
#include "Core/CMemPool.h"

// The channel layout that a link carries: the sample rate, the channels and a
// table from packed channel id to descriptor. The producer assigns it; every
// effective change bumps the change counter of the process that reads the
// link, which then rebuilds its input maps at its next block start.
class CAudioChannelLayout {
public:
    static constexpr std::uint32_t kMaxChannels = 32;  // descriptors and packed ids

    CAudioChannelLayout();

    // Sets the layout from count channel descriptions (ids are packed channel ids). A layout
    // equal in sample rate, count and every channel, sub-port, group and
    // latency is left alone (the reader's counter is not bumped). Descriptor
    // blocks are kept, and table entries of ids no longer present are not
    // cleared. Counts above kMaxChannels are cut, and ids outside the table
    // get no table entry.
    static void assign(CAudioChannelLayout* layout, const CAudioChannelDesc* chanDescs, std::uint32_t count,
                       double sampleRate);

    std::uint32_t* changeCounter;  // input change counter of the reading process
    double sampleRate;             // 1.0 until first assigned
    std::uint32_t count;
    CAudioChannelDesc descs[kMaxChannels];
    CAudioChannelDesc* table[kMaxChannels];  // by packed channel id
};
