/*
 * Binds three attributes to handlers that turn a rate into mInterval in seconds and reinstall a
 * repeating main-loop timer. The timer holds a reference on its loop from initTimer until
 * removeTimer, and each tick fires "tick" and logs any error.
 */
#include "Core/CTimerQueued.h"

#include <algorithm>
#include <cmath>

TRV_CLASS_INFO_BEGIN(CTimerQueued)
    TRV_BIND_ATTR("fps", attrFps);
    TRV_BIND_ATTR("interval", attrInterval);
    TRV_BIND_ATTR("is-high-precision", attrIsHighPrecision);
TRV_CLASS_INFO_END

void CTimerQueued::releaseLinks() {
    // The timer goes first, so that the loop stops calling timerProc on this object before the
    // base class releases its links.
    removeTimer();
    CObject::releaseLinks();
}

CError* CTimerQueued::attrFps(const CAttrValue& value) {
    const double fps = value.getReal();
    // Example: fps 50 gives 1/50 = 0.02 s; fps 5000 is capped to 1000, giving 0.001 s; fps 0 gives
    // 1000 s.
    return changeInterval(fps < 0.001 ? 1000.0 : 1.0 / std::min(fps, 1000.0));
}

CError* CTimerQueued::attrInterval(const CAttrValue& value) { return changeInterval(std::max(value.getReal(), 0.001)); }

CError* CTimerQueued::attrIsHighPrecision(const CAttrValue&) { return nullptr; }

CError* CTimerQueued::changeInterval(double interval) {
    // Rounding differences count as no change.
    if (std::fabs(interval - mInterval) <= (std::fabs(mInterval) + std::fabs(interval)) * 2.2204461e-16) return nullptr;
    mInterval = interval;
    TRV_CHECK_CTX(initTimer(), getFullName());
    return nullptr;
}

CError* CTimerQueued::initTimer() {
    removeTimer();
    // With a zero interval or while paused, the old timer is already gone and none is installed,
    // so mLoop stays null.
    if (!(mInterval > 0.0) || mPaused) return nullptr;
    CRunLoop* loop = CRunLoop::getMain();
    // Example: 0.02 s becomes 20,000,000 ns, passed as both of addTimer's first two arguments.
    const auto periodNs = static_cast<std::uint64_t>(mInterval * 1e9);
    const CRunLoop::TimerId timer = loop ? loop->addTimer(periodNs, periodNs, &CTimerQueued::timerProc, this) : 0;
    if (timer == 0) {
        const std::int16_t status = -1;
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CTimerQueued_initTimer_createTimer Timer creation error %1.",
                             CString::fromInt(status));
    }
    loop->retain();
    mLoop = loop;
    mTimer = timer;
    return nullptr;
}

CError* CTimerQueued::setPaused(bool paused) {
    if (paused == mPaused) return nullptr;
    mPaused = paused;
    if (paused) {
        removeTimer();
        return nullptr;
    }
    TRV_CHECK_CTX(initTimer(), getFullName());
    // The catch-up tick happens only when initTimer installed a timer; a zero interval gives none.
    if (mLoop) timerProc(this);
    return nullptr;
}

void CTimerQueued::removeTimer() {
    if (!mLoop) return;
    mLoop->removeTimer(mTimer);
    mLoop->release();
    mLoop = nullptr;
    mTimer = 0;
}

void CTimerQueued::timerProc(void* context) {
    auto* timer = static_cast<CTimerQueued*>(context);
    if (CError* error = timer->fireEvent("tick", true)) {
        CError::log(error);
        CError::destroy(error);
    }
}
