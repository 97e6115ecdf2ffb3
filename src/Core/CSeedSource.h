#pragma once

#include <cstdint>

// The process-wide seed of the random generators: a 64-bit counter that
// starts from a mix of the time of day and addresses (so each load of the
// library starts elsewhere) and rises by one per take.
//
//   std::uint64_t seed = CSeedSource::take();   // any thread
//
// The start-up runs init before any user; release at unload frees the
// anchor block whose address went into the mix.
class CSeedSource {
public:
    static void init();
    static void release();
    // The counter's value; the counter rises by one. Under a spin lock.
    static std::uint64_t take();
    // The start value init makes from the time of day (seconds and
    // microseconds) and two addresses: a change in any input changes about
    // half of the bits.
    static std::uint64_t mix(std::uint64_t seconds, std::uint64_t microseconds, std::uintptr_t anchor,
                             std::uintptr_t stack);
};
