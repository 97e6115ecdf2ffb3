#include "UI/CWindowSharedData.h"

#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"

// The class information of plain CObject.
TRV_CLASS_INFO_BEGIN(CWindowSharedData)
TRV_CLASS_INFO_END

CError* CWindowSharedData::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    updateFrameTime();
    return nullptr;
}

void CWindowSharedData::releaseLinks() {
    mTimerGroups.clear();
    CObject::releaseLinks();
}

void CWindowSharedData::updateFrameTime() { mFrameTime = CApplication::getSecondsSinceStart(); }

CUpdateTimerGroup* CWindowSharedData::findUpdateTimerGroup(std::int32_t interval) const {
    CUpdateTimerGroup* const* group = mTimerGroups.findValue(interval);
    return group ? *group : nullptr;
}

CError* CWindowSharedData::getUpdateTimerGroup(CUpdateTimer* timer) {
    const std::int32_t interval = timer->getInterval();
    CUpdateTimerGroup* group = findUpdateTimerGroup(interval);
    if (!group) {
        CAttrMap attrs;
        attrs.getOrCreate("interval")->value.setInt(interval);
        CError* error =
            createChild(&group, CString("ui:update-timer-group"), CString("group-timer"), true, nullptr, &attrs);
        if (error) {
            // A group whose pass failed stays in the tree: take it out.
            if (group) CObject::destroy(group);
            return TRV_FRAME_CTX(error, getFullName());
        }
        mTimerGroups.findOrInsert(interval)->value = group;
    }
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::unregisterTimer(CUpdateTimer* timer) {
    auto* node = mTimerGroups.find(timer->getInterval());
    if (!node) return;
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (!group->isEmpty()) return;
    mTimerGroups.eraseNode(node);
    // A group in its own tick run goes once the run is over.
    if (group->isRunning())
        group->releaseBridged();
    else
        CObject::destroy(group);
}
