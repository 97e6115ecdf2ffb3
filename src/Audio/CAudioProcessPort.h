#pragma once

#include <cstddef>
#include <cstdint>

#include "Audio/CAudioChannelDesc.h"
#include "Core/CArray.h"
#include "Core/CMemPool.h"

class CAudioProcessBase;
class CAudioProcessLink;

// An input port of a process: the links that deliver into it (owned), the
// pass-through routes from it to other processes, and its channel records.
// For each channel in record order, the channel pointer says where that
// channel's block lies in the current block: in the single delivering link's
// descriptor, or in the port's own record when several links deliver it.
class CAudioProcessPort {
public:
    static constexpr std::uint32_t kMaxChannels = 16;

    // A pass-through route: its link belongs to the destination's port.
    struct Route {
        CAudioProcessBase* dest;
        std::uint32_t destPort;
        CAudioProcessLink* link;
    };

    explicit CAudioProcessPort(std::uint32_t id);
    // Destroys the input links (and their compensation entries); the routes'
    // links belong to their destinations and stay.
    ~CAudioProcessPort();
    CAudioProcessPort(const CAudioProcessPort&) = delete;
    CAudioProcessPort& operator=(const CAudioProcessPort&) = delete;

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept { memFree(block); }

    // Index of link among the input links, or -1.
    int findInputLink(const CAudioProcessLink* link) const;
    // Index of the first route to dest's port destPort, or -1.
    int findRoute(const CAudioProcessBase* dest, std::uint32_t destPort) const;

    std::uint32_t id;
    CArray<CAudioProcessLink*> inputLinks;
    CArray<Route> routes;
    CAudioChannelDesc* channels[kMaxChannels];
    CAudioChannelDesc records[kMaxChannels];
    std::uint32_t channelCount = 0;
    std::uint32_t changeCounter = 0;  // bumped when the channels changed
};
