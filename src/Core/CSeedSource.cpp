/*
 * Keeps one process-wide 64-bit counter under a spin lock. init seeds the counter from the time of
 * day, a heap address and a stack address, and take hands out successive values. release frees the
 * heap byte whose address went into the mix.
 */
#include "Core/CSeedSource.h"

#include <sys/time.h>

#include <cstdlib>

#include "Core/CScopedLock.h"
#include "Core/CSpinLock.h"

namespace {

CSpinLock gLock;
std::uint64_t gCounter = 0;
void* gAnchor = nullptr;  // one byte of the system allocator, kept until unload

// One multiply-and-fold step: the 128-bit product folded to 64 bits.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

void CSeedSource::init() {
    CScopedLock<CSpinLock> lock(gLock);
    gCounter = 0;
    timeval now{};
    gettimeofday(&now, nullptr);
    // The byte is allocated only once, so a repeated init reuses the same address until release
    // frees it.
    if (!gAnchor) gAnchor = std::malloc(1);
    int onStack = 0;
    gCounter = mix(static_cast<std::uint64_t>(now.tv_sec), static_cast<std::uint64_t>(now.tv_usec),
                   reinterpret_cast<std::uintptr_t>(gAnchor), reinterpret_cast<std::uintptr_t>(&onStack));
}

std::uint64_t CSeedSource::mix(std::uint64_t seconds, std::uint64_t microseconds, std::uintptr_t anchor,
                               std::uintptr_t stack) {
    // Each input is XORed into the running value and then folded through a multiply by its own
    // constant, so each input affects every later step.
    std::uint64_t m = fold(seconds ^ 0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull);
    m = fold(m ^ microseconds, 0x94D049BB133111EBull);
    m = fold(m ^ anchor, 0xD6E8FEB86659FD93ull);
    return fold(m ^ stack, 0x9E3779B97F4A7C15ull);
}

void CSeedSource::release() {
    CScopedLock<CSpinLock> lock(gLock);
    std::free(gAnchor);
    gAnchor = nullptr;
}

std::uint64_t CSeedSource::take() {
    CScopedLock<CSpinLock> lock(gLock);
    return gCounter++;
}
