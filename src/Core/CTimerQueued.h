#pragma once

#include "Core/CObject.h"
#include "Platform/CRunLoop.h"

// "core:timer": fires "tick" (no arguments) at a fixed rate from a repeating
// timer of the main run loop (CRunLoop::getMain). The tick is always
// delivered through the listeners' event bridges (an asynchronous fire), so
// every listener runs on its own bridge thread after the timer callback.
//
// Attributes: "fps" (ticks per second, at most 1000; below 0.001 a tick
// every 1000 seconds), "interval" (seconds, at least 0.001),
// "is-high-precision" (accepted, no effect). A rate that does not differ
// from the current one by more than a relative 2.2204461e-16 leaves the
// installed timer alone. No timer runs until a rate is first set.
class CTimerQueued : public CObject {
    TRV_OBJECT_CLASS(CTimerQueued, CObject)
public:
    CTimerQueued() = default;

    // Removes the timer, then CObject::releaseLinks.
    void releaseLinks() override;

    virtual CError* attrFps(const CAttrValue& value);
    virtual CError* attrInterval(const CAttrValue& value);
    virtual CError* attrIsHighPrecision(const CAttrValue& value);

    // (Re)installs the timer for the current interval; none when it is not
    // above 0.
    CError* initTimer();
    // Removes the timer when one is installed.
    void removeTimer();

    // A paused timer keeps its rate but has no system timer, so it neither
    // ticks nor wakes the loop; resumed, it ticks once at once (what waited
    // is fetched) and then at its rate again.
    CError* setPaused(bool paused);
    bool isPaused() const { return mPaused; }

    double getInterval() const { return mInterval; }
    bool isInstalled() const { return mLoop != nullptr; }

private:
    CError* changeInterval(double interval);
    static void timerProc(void* context);

    double mInterval = 0.0;  // seconds; 0: no timer
    CRunLoop::TimerId mTimer = 0;
    CRunLoop* mLoop = nullptr;  // the loop the timer is installed on (referenced); null: none
    bool mPaused = false;
};
