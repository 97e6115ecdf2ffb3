#pragma once

#include <cstdint>

#include "Core/CObject.h"

// "ui:interval-timer": fires "tick" (no arguments, synchronous: listeners on
// the window's thread are called at once) at most every "interval" seconds,
// riding on the render pulse of the window of its nearest view ancestor.
// At each pulse it ticks when at least the interval has passed since its
// last tick on the raw monotonic clock (CMonotonicClock::nowRaw), so ticks
// land on pulses. An interval of 0 or less ticks at every pulse; the
// interval starts at 0.
class CIntervalTimer : public CObject {
    TRV_OBJECT_CLASS(CIntervalTimer, CObject)
public:
    // The last tick is now.
    CIntervalTimer();

    // After CObject::initChilds: listens with "update-timer" to the event
    // "render" of the window of the nearest view ancestor. Without a view
    // ancestor it stays silent; a view without a window is logged once.
    CError* initChilds() override;

    virtual CError* attrInterval(const CAttrValue& value);
    // "update-timer": one render pulse.
    virtual CError* onUpdateTimer();

    double getInterval() const { return mInterval; }

    // How a view is told and its window found, installed by the view core
    // (null: no object counts as a view).
    struct ViewAccess {
        bool (*isView)(CObject* object);
        CObject* (*getWindow)(CObject* view);  // null when the view has none
    };
    static void setViewAccess(const ViewAccess* access);

private:
    double mInterval = 0.0;
    std::uint64_t mLastTick;  // nanoseconds, raw monotonic clock
};
