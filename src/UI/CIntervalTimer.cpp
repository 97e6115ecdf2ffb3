/*
 * Turns a window's render pulses into "tick" events spaced by at least the interval. initChilds
 * finds the nearest view ancestor through the installed ViewAccess hooks and listens to that
 * view's window's "render" as "update-timer". onUpdateTimer compares the raw clock with the time
 * of the last tick.
 */
#include "UI/CIntervalTimer.h"

#include <atomic>

#include "Core/CLog.h"
#include "Platform/CMonotonicClock.h"

TRV_CLASS_INFO_BEGIN(CIntervalTimer)
    TRV_BIND_ATTR("interval", attrInterval);
    TRV_BIND_EVENT("update-timer", onUpdateTimer);
TRV_CLASS_INFO_END

namespace {
std::atomic<const CIntervalTimer::ViewAccess*> gTimerViewAccess{nullptr};
}

void CIntervalTimer::setViewAccess(const ViewAccess* access) {
    gTimerViewAccess.store(access, std::memory_order_release);
}

CIntervalTimer::CIntervalTimer() : mLastTick(CMonotonicClock::nowRaw()) {}

CError* CIntervalTimer::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    const ViewAccess* access = gTimerViewAccess.load(std::memory_order_acquire);
    if (!access) return nullptr;

    CObject* view = getParent();
    while (view && !access->isView(view)) view = view->getParent();
    if (!view) return nullptr;

    if (CObject* window = access->getWindow(view))
        listenObject(window->getFullName(), "render", "update-timer");
    else
        logFormat(getFullName(), "No parent CView for the interval timer!");
    return nullptr;
}

CError* CIntervalTimer::attrInterval(const CAttrValue& value) {
    mInterval = value.getReal();
    return nullptr;
}

CError* CIntervalTimer::onUpdateTimer() {
    const std::uint64_t now = CMonotonicClock::nowRaw();
    // Example: interval 0.5, last tick at 1.0e9 ns. A pulse at 1.4e9 gives 0.4 s and no tick; one
    // at 1.6e9 ticks and becomes the new last tick, so spacing follows the pulses, not a fixed
    // grid.
    if (double(now - mLastTick) * 1e-9 < mInterval) return nullptr;
    mLastTick = now;
    TRV_CHECK_CTX(fireEvent("tick", false), getFullName());
    return nullptr;
}
