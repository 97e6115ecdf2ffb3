#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/CMemPool.h"

class CAudioBlockPool;
class CDSPModDelay;
struct CAudioChannelDesc;

// One latency-compensation entry of a link: delays one channel of the link
// that arrives earlier than the other inputs of its process. Owns its delay
// line; destroying the entry releases the line's blocks.
class CAudioLinkComp {
public:
    // An entry with a fresh delay line on pool: link block size, crossfade
    // and minimum length of 15 ms at sampleRate, fill value 0.0; prefill
    // takes the fill value from the first sample the line sees.
    CAudioLinkComp(CAudioBlockPool* pool, double sampleRate, bool prefill);
    ~CAudioLinkComp();
    CAudioLinkComp(const CAudioLinkComp&) = delete;
    CAudioLinkComp& operator=(const CAudioLinkComp&) = delete;

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept { memFree(block); }

    std::int32_t channel = -1;
    std::uint32_t group = 0;
    CAudioChannelDesc* desc = nullptr;  // the link descriptor whose block is delayed
    CDSPModDelay* delay;
};
