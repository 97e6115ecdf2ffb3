#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Platform/CMonotonicClock.h"

class CRunLoop;

// The virtual clock of the headless back-end: while it lives it answers
// CMonotonicClock (both clocks), starting where the system clocks stood
// when it was made (so that times taken before stay in the past), and time
// moves only through advance. pump() runs what is due on the UI loop now; advance(ms)
// moves time in steps to each due timer up to the target and pumps at each
// step, so timers fire by advance alone, as often as they would have in
// that time, with no real waiting. One clock at a time; UI thread only.
class CHeadlessClock : public CCheckedObject {
public:
    // Steps of one advance that may run with no time passing (calls that
    // keep posting calls) before it moves on.
    static constexpr int kMaxStillSteps = 10000;

    // Installs the clock for loop (retained).
    explicit CHeadlessClock(CRunLoop* loop);
    // Restores the clock that was in use before.
    ~CHeadlessClock() override;
    CHeadlessClock(const CHeadlessClock&) = delete;
    CHeadlessClock& operator=(const CHeadlessClock&) = delete;

    std::uint64_t nowNs() const;
    // The time at construction.
    std::uint64_t getStartNs() const { return mStartNs; }
    // Nanoseconds since construction.
    std::uint64_t elapsedNs() const { return nowNs() - mStartNs; }
    // Runs the readable watches and pumps the loop once; returns what ran.
    int pump();
    // Moves time forward by ms milliseconds (see above); returns what ran.
    int advance(std::uint64_t ms);
    int advanceNs(std::uint64_t ns);
    // Moves time forward without running anything: what an outside driver
    // (a host's loop) sees between its call-backs.
    void skip(std::uint64_t ms);

    CRunLoop* getLoop() const { return mLoop; }

private:
    CRunLoop* mLoop;
    CMonotonicClock::Source mPrevious;
    std::uint64_t mStartNs;
};
