#pragma once

#include <cstdint>

#include "Core/CObject.h"

// "ui:update-timer": fires "tick" (no arguments) at a rate in milliseconds
// set by "fps" or "interval" (seconds). Timers of one interval share the
// CUpdateTimerGroup that the window shared data ("ui.window-shared-data")
// keeps for that interval: one system timer ticks them all, in ascending
// "order-asc" (read by the first pass, 0 when missing; among equal orders
// the earlier registered first). A timer is unregistered (interval -1)
// until a rate is first set or while it is suspended, and leaves its group
// in releaseLinks. A slowed timer ticks in the group of kSlowInterval (or
// of its own interval when that is longer): its owner slows it while the
// ticks find nothing to do, so that an idle editor wakes the process a few
// times a second instead of at the frame rate.
class CUpdateTimer : public CObject {
    TRV_OBJECT_CLASS(CUpdateTimer, CObject)
public:
    // The interval range in milliseconds.
    static constexpr std::int32_t kMinInterval = 1;
    static constexpr std::int32_t kMaxInterval = 1000000;
    // The interval of a slowed timer, in milliseconds.
    static constexpr std::int32_t kSlowInterval = 250;

    CUpdateTimer() = default;

    // CObject::init, then the order from "order-asc".
    CError* init() override;
    // Leaves the group, then CObject::releaseLinks: never ticked again.
    void releaseLinks() override;

    // Frames per second, clamped to 0.001 ... 1000 (not a finite number: 0).
    virtual CError* attrFps(const CAttrValue& value);
    // Seconds (not a finite number: 0).
    virtual CError* attrInterval(const CAttrValue& value);

    // Moves the timer to the group of ms (below 2: 1); nothing when the
    // interval stays. Without a shared data object nothing is registered.
    CError* setInterval(std::int32_t ms);
    // A suspended timer leaves its group (a group left empty stops its
    // system timer) and keeps its interval; resumed, it joins the group of
    // that interval again. Not suspended at first.
    CError* setSuspended(bool suspended);
    bool isSuspended() const { return mSuspended; }
    // Moves the timer to the group of its slow interval, or back to that of
    // its interval. Not slowed at first.
    CError* setSlowed(bool slowed);
    bool isSlowed() const { return mSlowed; }
    // Fires "tick" to the listeners.
    CError* tick();

    // The interval asked for ("fps", "interval", setInterval).
    std::int32_t getInterval() const { return mInterval; }
    // The interval it ticks at: its group's.
    std::int32_t getGroupInterval() const {
        return mSlowed && mInterval > 0 && mInterval < kSlowInterval ? kSlowInterval : mInterval;
    }
    std::int32_t getOrder() const { return mOrder; }

    // Milliseconds for a rate in frames per second and for seconds, rounded
    // half away from zero.
    static std::int32_t intervalForFps(double fps);
    static std::int32_t intervalForSeconds(double seconds);

private:
    // Leaves the group of interval before (when registered) and joins the
    // group of the current one.
    CError* changeGroup(std::int32_t before);

    std::int32_t mInterval = -1;  // ms; -1 until a rate is set
    std::int32_t mOrder = 0;
    bool mSuspended = false;
    bool mSlowed = false;
};
