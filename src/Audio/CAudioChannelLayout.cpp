/*
 * Copies a producer's channel descriptions into a link's layout, unpacking each id into channel
 * and sub-port, and skips the copy when nothing changed.
 */
#include "Audio/CAudioChannelLayout.h"

#include <cstring>

CAudioChannelLayout::CAudioChannelLayout() : changeCounter(nullptr), sampleRate(1.0), count(0) {
    std::memset(static_cast<void*>(descs), 0, sizeof descs);
    std::memset(static_cast<void*>(table), 0, sizeof table);
}

void CAudioChannelLayout::assign(CAudioChannelLayout* layout, const CAudioChannelDesc* chanDescs, std::uint32_t count,
                                 double sampleRate) {
    if (count > kMaxChannels) count = kMaxChannels;
    if (sampleRate == layout->sampleRate && count == layout->count) {
        bool same = true;
        for (std::uint32_t k = 0; k < count && same; ++k) {
            const CAudioChannelDesc& s = chanDescs[k];
            const CAudioChannelDesc& d = layout->descs[k];
            // The comparison uses the unpacked form: packed id 18 matches a descriptor with id 2
            // and subPort 1.
            same = (s.id & 15) == d.id && (s.id >> 4) == d.subPort && s.group == d.group && s.latency == d.latency;
        }
        if (same) return;
    }
    // The reader's counter is bumped once for each assign that changes something, before any field
    // is written.
    if (layout->changeCounter) ++*layout->changeCounter;
    layout->sampleRate = sampleRate;
    layout->count = count;
    for (std::uint32_t k = 0; k < count; ++k) {
        const CAudioChannelDesc& s = chanDescs[k];
        CAudioChannelDesc& d = layout->descs[k];
        d.id = s.id & 15;
        d.group = s.group;
        d.latency = s.latency;
        d.subPort = s.id >> 4;
        // The table is indexed by the packed id, so id 18 stores its descriptor at table[18].
        if (s.id >= 0 && std::uint32_t(s.id) < kMaxChannels) layout->table[s.id] = &d;
    }
}
