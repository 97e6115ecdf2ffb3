/*
 * Passes port 0's channel layout to the output, and each block passes every present input block on
 * by reference: one reference is added per channel, and no samples are copied.
 */
#include "Audio/Processes/CModNode.h"

#include <cstring>

#include "Audio/CAudioBlockPool.h"

void CModNode::reconfigure() {
    if (inputsChanged()) passInputLayout(0);
}

void CModNode::passInputLayout(std::uint32_t addedLatency) {
    const CAudioProcessPort* port = mainPort();
    OutputLayout& layout = editOutputLayout();
    layout.sampleRate = inputSampleRate();
    layout.count = port->channelCount;
    for (std::uint32_t j = 0; j < port->channelCount; ++j) {
        CAudioChannelDesc& d = layout.chanDescs[j];
        // Zeroing the descriptor first leaves every field but id, group and latency at zero.
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        d.id = port->records[j].id;
        d.group = port->records[j].group;
        d.latency = port->records[j].latency + addedLatency;
    }
    assignOutputLayout();
}

void CModNode::process() {
    beginBlock();
    const CAudioProcessPort* port = mainPort();
    for (std::uint32_t j = 0; j < port->channelCount; ++j) {
        double* block = port->channels[j]->block;
        // A channel with no block this time is skipped and gets nothing handed out.
        if (!block) continue;
        CAudioBlockPool::addRef(block);
        handOutBlock(j, block);
    }
    endBlockHere();
}
