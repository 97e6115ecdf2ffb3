#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/CObject.h"

class CUpdateTimer;
class CUpdateTimerGroup;

// "ui:window-shared-data", the object "ui.window-shared-data" that all
// windows of one editor share. Here: the frame time and the registry of
// update-timer groups by interval (the groups are its children).
class CWindowSharedData : public CObject {
    TRV_OBJECT_CLASS(CWindowSharedData, CObject)
public:
    CWindowSharedData() = default;

    // CObject::initChilds, then the frame time.
    CError* initChilds() override;
    // Forgets the groups (its children, destroyed next), then
    // CObject::releaseLinks.
    void releaseLinks() override;

    // Seconds since the program started (raw monotonic clock), taken by
    // updateFrameTime.
    double getFrameTime() const { return mFrameTime; }
    void updateFrameTime();

    // ---- Update-timer groups ----
    // Adds the timer to the group of its interval, creating the group (from
    // the run-time template "ui:update-timer-group", named "group-timer",
    // with "interval") when there is none.
    CError* getUpdateTimerGroup(CUpdateTimer* timer);
    // Removes the timer from the group of its interval; a group left empty
    // is destroyed with its system timer (after its tick run, when one is
    // in progress). Nothing without a group.
    void unregisterTimer(CUpdateTimer* timer);
    // The group of an interval, or null.
    CUpdateTimerGroup* findUpdateTimerGroup(std::int32_t interval) const;
    int getUpdateTimerGroupCount() const { return mTimerGroups.count(); }

private:
    CMap<std::int32_t, CUpdateTimerGroup*> mTimerGroups;
    double mFrameTime = 0.0;
};
