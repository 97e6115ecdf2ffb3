#pragma once

#include <cstdint>

// The clocks that timers measure with, in nanoseconds:
//   now()     CLOCK_MONOTONIC: run-loop timers;
//   nowRaw()  CLOCK_MONOTONIC_RAW: not slewed by time adjustment.
// Tests replace both with one source of their own (setSource) so that rates
// can be checked without waiting.
class CMonotonicClock {
public:
    using Source = std::uint64_t (*)();

    static std::uint64_t now();
    static std::uint64_t nowRaw();

    // Makes source answer both clocks; null restores the system clocks.
    // Returns the previous source (null for the system clocks).
    static Source setSource(Source source);
};
