#pragma once

#include <cstdint>

// The one record shape used for channels in the process graph. Its meaning
// depends on where it lies:
//   - a channel description (a process's output layout): id is the packed channel id,
//     sub-port x 16 + channel;
//   - a link's layout: id is the channel (0..15), subPort the producer's
//     output port the channel belongs to, block the channel's block of the
//     current block;
//   - a port's channel record: id is the channel (-1 = record not in use),
//     linkCount the number of links delivering it, next the following record
//     of the process's multi-link chain, block the combined block.
struct CAudioChannelDesc {
    std::int32_t id;
    std::uint32_t group;    // parameter group whose values apply to the channel
    std::uint32_t latency;  // samples, relative to the instance's input
    union {
        std::int32_t subPort;
        std::uint32_t linkCount;
    };
    CAudioChannelDesc* next;
    double* block;
};
