#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"

class CUpdateTimer;

// "ui:update-timer-group": the timers of one interval ("interval", ms) and
// the one system timer that ticks them: its child "system-timer", made in
// the first pass from the run-time template named by "timer-tag" with
// "interval" in seconds, whose "tick" runs "system-timer-tick". The window
// shared data creates and destroys groups (CWindowSharedData).
//
// A tick run ticks every listed timer once in ascending order; a timer
// removed during the run is skipped, one added during it waits for the next
// run, and an error ends the run (the rest wait too).
class CUpdateTimerGroup : public CObject {
    TRV_OBJECT_CLASS(CUpdateTimerGroup, CObject)
public:
    CUpdateTimerGroup() = default;

    // CObject::init, then the system timer and the subscription to its tick.
    CError* init() override;
    // Ends the subscription, then CObject::releaseLinks.
    void releaseLinks() override;

    // Inserts before the first listed timer whose order is not above the new
    // one's (the list runs by descending order), else at the end.
    void addTimer(CUpdateTimer* timer);
    // Removes the first occurrence, also from a run in progress.
    void removeTimer(CUpdateTimer* timer);
    bool isEmpty() const { return mTimers.isEmpty(); }
    int getTimerCount() const { return mTimers.count(); }
    // A tick run is in progress.
    bool isRunning() const { return mTicking; }

    // "system-timer-tick": one tick run.
    virtual CError* onSystemTimerTick();

private:
    CTarget<CObject> mSystemTimer;
    CArray<CUpdateTimer*> mTimers;       // not owned; descending order
    CArray<CUpdateTimer*>* mRunning = nullptr;  // what the run in progress has left to tick
    bool mTicking = false;
};
