/*
 * Publishes the input latency when the layout changes. It also notes, per block-list version,
 * whether the release list has the shape that beginDirectBlock needs.
 */
#include "Audio/Processes/CModOutput.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessContext.h"

void CModOutput::reconfigure() {
    if (!inputsChanged()) return;
    CAudioProcessContext* processContext = context();
    // The host's main thread reads the latency while this thread runs.
    if (processContext && processContext->env)
        __atomic_store_n(&processContext->env->latency, inputLatency(), __ATOMIC_RELAXED);
}

void CModOutput::noteDirectForm(std::int32_t count) {
    mDirectVersion = blockListVersion();
    mDirectCount = count;
    mDirectForm = false;
    const CAudioProcessPort* port = mainPort();
    // Version and count are noted before any check, so a failed form is not checked again until
    // either changes. A count of zero or less, a missing port or a different channel count leaves
    // the form off.
    if (count <= 0 || !port || port->channelCount != std::uint32_t(count)) return;
    CAudioChannelDesc* const* released = releaseList();
    for (std::int32_t c = 0; c < count; ++c) {
        const CAudioChannelDesc* desc = port->channels[c];
        if (!desc || desc->id != c || released[c] != desc) return;
    }
    // The list must end right after the count descriptors, so the block end releases nothing else.
    mDirectForm = released[count] == nullptr;
}
