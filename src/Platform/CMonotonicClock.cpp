/*
 * Reads the monotonic clocks in nanoseconds, unless a test source is installed in an atomic
 * pointer; then both now and nowRaw return that source.
 */
#include "Platform/CMonotonicClock.h"

#include <time.h>

#include <atomic>

namespace {

std::atomic<CMonotonicClock::Source> gSource{nullptr};

std::uint64_t readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // tv_sec 2 and tv_nsec 500 give 2000000500.
    return std::uint64_t(ts.tv_sec) * 1000000000u + std::uint64_t(ts.tv_nsec);
}

}  // namespace

std::uint64_t CMonotonicClock::now() {
    if (Source source = gSource.load(std::memory_order_acquire)) return source();
    return readClock(CLOCK_MONOTONIC);
}

std::uint64_t CMonotonicClock::nowRaw() {
    if (Source source = gSource.load(std::memory_order_acquire)) return source();
    return readClock(CLOCK_MONOTONIC_RAW);
}

CMonotonicClock::Source CMonotonicClock::setSource(Source source) {
    return gSource.exchange(source, std::memory_order_acq_rel);
}
