/*
 * Turns "fps" and "interval" into milliseconds and keeps the timer in the window shared data's
 * group for its group interval. Each change of interval or slowing takes the group interval before
 * and after, leaves the old group and joins the new one. A timer is registered only while its
 * interval is above 0 and it is not suspended, and releaseLinks follows the same rule.
 */
#include "UI/CUpdateTimer.h"

#include <algorithm>
#include <cmath>

#include "Core/CTarget.h"
#include "UI/CWindowSharedData.h"

TRV_CLASS_INFO_BEGIN(CUpdateTimer)
    TRV_BIND_ATTR("fps", attrFps);
    TRV_BIND_ATTR("interval", attrInterval);
TRV_CLASS_INFO_END

namespace {

// The shared data of the owner's tree, through a temporary required
// reference (a miss is logged).
CWindowSharedData* findSharedData(CObject* owner) {
    // The shared data is looked up afresh on each change, so no reference to it is kept between
    // calls.
    CTarget<CWindowSharedData> target;
    target.init(owner, CString("ui.window-shared-data"), CString::emptyString, nullptr, CString::emptyString);
    target.isRequired = true;
    return target.resolve();
}

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

std::int32_t CUpdateTimer::intervalForFps(double fps) {
    // Example: 60 fps gives round(16.67) = 17 ms. A value that is not finite becomes 0, then is
    // clamped to 0.001, which gives 1000000 ms.
    fps = std::clamp(finiteOrZero(fps), 0.001, 1000.0);
    return std::int32_t(std::round(1000.0 / fps));
}

std::int32_t CUpdateTimer::intervalForSeconds(double seconds) {
    // Clamped before rounding: a large value would overflow 32 bits.
    const double ms = std::clamp(finiteOrZero(seconds) * 1000.0, double(kMinInterval), double(kMaxInterval));
    return std::int32_t(std::round(ms));
}

CError* CUpdateTimer::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    mOrder = getAttrInt("order-asc");
    return nullptr;
}

void CUpdateTimer::releaseLinks() {
    if (mInterval > 0 && !mSuspended)
        if (CWindowSharedData* shared = findSharedData(this)) shared->unregisterTimer(this, getGroupInterval());
    CObject::releaseLinks();
}

CError* CUpdateTimer::attrFps(const CAttrValue& value) {
    TRV_CHECK_CTX(setInterval(intervalForFps(value.getReal())), getFullName());
    return nullptr;
}

CError* CUpdateTimer::attrInterval(const CAttrValue& value) {
    TRV_CHECK_CTX(setInterval(intervalForSeconds(value.getReal())), getFullName());
    return nullptr;
}

CError* CUpdateTimer::setInterval(std::int32_t ms) {
    // 0 and negative values also become 1, so an interval set here is never the unregistered -1.
    if (ms < 2) ms = 1;
    if (ms == mInterval) return nullptr;
    const std::int32_t before = getGroupInterval();
    mInterval = ms;
    TRV_CHECK_CTX(changeGroup(before), getFullName());
    return nullptr;
}

CError* CUpdateTimer::setSlowed(bool slowed) {
    if (slowed == mSlowed) return nullptr;
    const std::int32_t before = getGroupInterval();
    mSlowed = slowed;
    TRV_CHECK_CTX(changeGroup(before), getFullName());
    return nullptr;
}

CError* CUpdateTimer::changeGroup(std::int32_t before) {
    // An unchanged group interval needs no move. Example: a 500 ms timer that is slowed stays at
    // 500.
    if (mSuspended || before == getGroupInterval()) return nullptr;
    CWindowSharedData* shared = findSharedData(this);
    if (!shared) return nullptr;
    // before is -1 for a timer that was never registered, so there is no group to leave.
    if (before > 0) shared->unregisterTimer(this, before);
    TRV_CHECK_CTX(shared->getUpdateTimerGroup(this), getFullName());
    return nullptr;
}

CError* CUpdateTimer::setSuspended(bool suspended) {
    if (suspended == mSuspended) return nullptr;
    mSuspended = suspended;
    // The flag is stored even before a rate is set. changeGroup then keeps a suspended timer
    // unregistered when a rate arrives.
    if (mInterval <= 0) return nullptr;
    CWindowSharedData* shared = findSharedData(this);
    if (!shared) return nullptr;
    if (suspended) {
        shared->unregisterTimer(this, getGroupInterval());
        return nullptr;
    }
    TRV_CHECK_CTX(shared->getUpdateTimerGroup(this), getFullName());
    return nullptr;
}

CError* CUpdateTimer::tick() {
    TRV_CHECK_CTX(fireEvent(CString("tick"), false), getFullName());
    return nullptr;
}
