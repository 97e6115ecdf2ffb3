/*
 * Keeps virtual time in one atomic that virtualNow reads for CMonotonicClock, and steps it from
 * one due timer to the next, pumping the loop at each step.
 */
#include "Platform/UI/Headless/CHeadlessClock.h"

#include <atomic>

#include "Platform/CRunLoop.h"

namespace {

std::atomic<std::uint64_t> gNow{0};

std::uint64_t virtualNow() { return gNow.load(std::memory_order_acquire); }

}  // namespace

CHeadlessClock::CHeadlessClock(CRunLoop* loop) : mLoop(loop) {
    mLoop->retain();
    const std::uint64_t now = CMonotonicClock::now();
    const std::uint64_t raw = CMonotonicClock::nowRaw();
    // Starting at the later of both clocks keeps any time taken earlier from either clock at or
    // before now.
    mStartNs = now > raw ? now : raw;
    gNow.store(mStartNs, std::memory_order_release);
    mPrevious = CMonotonicClock::setSource(&virtualNow);
}

CHeadlessClock::~CHeadlessClock() {
    CMonotonicClock::setSource(mPrevious);
    mLoop->release();
}

std::uint64_t CHeadlessClock::nowNs() const { return virtualNow(); }

int CHeadlessClock::pump() { return mLoop->runReadyWatches() + mLoop->pump(); }

int CHeadlessClock::advance(std::uint64_t ms) { return advanceNs(ms * 1000000ull); }

void CHeadlessClock::skip(std::uint64_t ms) { gNow.fetch_add(ms * 1000000ull, std::memory_order_acq_rel); }

int CHeadlessClock::advanceNs(std::uint64_t ns) {
    const std::uint64_t target = virtualNow() + ns;
    int ran = pump();
    int still = 0;
    for (;;) {
        const std::int64_t wait = mLoop->getTimeoutNs();
        const std::uint64_t now = virtualNow();
        // Stops on a negative timeout or when the next timer lies past the target: with a target
        // 33 ms on, timers due at 16 and 32 ms run, and one due at 48 ms does not.
        if (wait < 0 || std::uint64_t(wait) > target - now) break;
        if (wait == 0 && ++still > kMaxStillSteps) break;
        if (wait > 0) still = 0;
        gNow.store(now + std::uint64_t(wait), std::memory_order_release);
        ran += pump();
    }
    gNow.store(target, std::memory_order_release);
    return ran + pump();
}
