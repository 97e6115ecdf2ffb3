/*
 * Keeps one interval's timers sorted and ticks them when the system timer child, created and
 * listened to in init, sends its tick. removeTimer and onSystemTimerTick share mRunning, the copy
 * being ticked, so that a removal made during a run also reaches that copy.
 */
#include "UI/CUpdateTimerGroup.h"

#include "Core/CAttrMap.h"
#include "UI/CUpdateTimer.h"

TRV_CLASS_INFO_BEGIN(CUpdateTimerGroup)
    TRV_BIND_EVENT("system-timer-tick", onSystemTimerTick);
TRV_CLASS_INFO_END

CError* CUpdateTimerGroup::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    const std::int32_t interval = getAttrInt("interval");
    const CString tag = getAttrStr("timer-tag");

    CAttrMap attrs;
    // The group's interval is in milliseconds but the system timer's is in seconds: 17 becomes
    // 0.017.
    attrs.getOrCreate("interval")->value.setReal(interval * 0.001);
    CObject* systemTimer = nullptr;
    TRV_CHECK_CTX(createChild(&systemTimer, tag, CString("system-timer"), true, nullptr, &attrs), getFullName());

    mSystemTimer.init(this, CString(".system-timer"), CString::emptyString, nullptr, CString::emptyString);
    mSystemTimer.isRequired = true;
    mSystemTimer.listen(CString("tick"), CString("system-timer-tick"));
    return nullptr;
}

void CUpdateTimerGroup::releaseLinks() {
    mSystemTimer.reset();
    CObject::releaseLinks();
}

void CUpdateTimerGroup::addTimer(CUpdateTimer* timer) {
    for (int i = 0; i < mTimers.count(); ++i) {
        // Example: the orders [5, 3, 1] plus a new 3 give [5, 3new, 3, 1]. The run takes them from
        // the end: 1, the older 3, the new 3, then 5.
        if (mTimers[i]->getOrder() <= timer->getOrder()) {
            mTimers.insert(i, timer);
            return;
        }
    }
    mTimers.add(timer);
}

void CUpdateTimerGroup::removeTimer(CUpdateTimer* timer) {
    const int index = mTimers.indexOf(timer);
    if (index >= 0) mTimers.remove(index);
    if (!mRunning) return;
    const int running = mRunning->indexOf(timer);
    if (running >= 0) mRunning->remove(running);
    if (mRunning->isEmpty()) mRunning = nullptr;
}

CError* CUpdateTimerGroup::onSystemTimerTick() {
    if (mTimers.isEmpty()) return nullptr;
    // The list runs by descending order and the run takes it from the end:
    // ascending order, the earlier registered first among equal orders.
    // A group emptied meanwhile is destroyed only after the run (see
    // CWindowSharedData::unregisterTimer).
    CArray<CUpdateTimer*> snapshot(mTimers);
    mRunning = &snapshot;
    mTicking = true;
    // The loop stops at the first error, and the timers still in the copy wait for the next run.
    CError* error = nullptr;
    while (!snapshot.isEmpty() && !error) {
        CUpdateTimer* timer = snapshot.last();
        snapshot.removeLast();
        // The pointer is cleared before the last tick, so a removal made during that tick leaves
        // the emptied copy alone.
        if (snapshot.isEmpty()) mRunning = nullptr;
        error = timer->tick();
    }
    mRunning = nullptr;
    mTicking = false;
    if (error) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}
