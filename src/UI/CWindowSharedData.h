#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "UI/CImagePreparer.h"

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

    // ---- Image layer preparation (CImagePreparer) ----
    // The drawing records of the views' image frames and the layers scaled
    // for each display scale of the window tree.
    CImagePreparer& getImagePreparer() { return mImagePreparer; }
    // Fills the record now or queues it for the frame's batch.
    void prepareImageLayer(CImageDrawInfo* record, CImageLayer* layer, const CColor* ramp, std::uint8_t flags,
                           double opacity, double displayScale) {
        mImagePreparer.prepareImageLayer(record, layer, ramp, flags, opacity, displayScale);
    }
    // Once per frame, after the prepares and before the sectors are
    // painted: scales the requested layers with at most maxWorkers extra
    // threads and fills the waiting records.
    void runPrepareJobs(std::int32_t maxWorkers) { mImagePreparer.runPrepareJobs(maxWorkers); }

private:
    CMap<std::int32_t, CUpdateTimerGroup*> mTimerGroups;
    double mFrameTime = 0.0;
    CImagePreparer mImagePreparer;
};
