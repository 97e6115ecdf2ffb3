#pragma once

#include <cstddef>
#include <cstdint>

#include "Audio/CAudioChannelLayout.h"
#include "Core/CArray.h"
#include "Core/CMemPool.h"

class CAudioLinkComp;

// A live link from an output sub-port of one process to an input port of
// another. The reading process creates it and its port owns it. Every block
// the producer puts one block reference into each descriptor of the layout
// and sets the block length; the reader releases them at its block end.
class CAudioProcessLink {
public:
    // A link taking the channels of the producer's sub-port sourcePort; its
    // layout reports changes to changeCounter (the reader's input change
    // counter).
    CAudioProcessLink(std::uint32_t sourcePort, std::uint32_t* changeCounter);
    // Destroys the compensation entries (their delay lines release their
    // blocks). Blocks in the descriptors are not released.
    ~CAudioProcessLink();
    CAudioProcessLink(const CAudioProcessLink&) = delete;
    CAudioProcessLink& operator=(const CAudioProcessLink&) = delete;

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept { memFree(block); }

    std::uint32_t sourcePort;
    CAudioChannelLayout layout;
    std::uint32_t blockLength = 0;
    // One entry per delayed channel, in descriptor order (slots may be null
    // while a rebuild fills them).
    CArray<CAudioLinkComp*> comps;
};
