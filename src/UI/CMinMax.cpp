/*
 * Keeps a minimum/maximum pair of display values in step with the child UI params that register
 * with it, and fires events when the pair or the scale power changes. Children are kept by name in
 * onRegisterUIParam. Their activity flags follow the activate and deactivate callbacks. Each
 * activity change or value update recomputes the pair in updateMinMax. The attribute setters write
 * the fields directly through storeAndAnnounce, and a later recompute from a source overwrites the
 * pair.
 */
#include "UI/CMinMax.h"

#include <cmath>

#include "Core/CError.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

TRV_CLASS_INFO_BEGIN(CMinMax)
    TRV_BIND_ATTR("min", attrMin);
    TRV_BIND_ATTR("max", attrMax);
    TRV_BIND_ATTR("scale-power", attrScalePower);
TRV_CLASS_INFO_END

namespace {

// The tolerance is relative. Held 1.0 against 1.0 + 1e-16 differ by 1e-16, below (1 + 1) *
// 2.22e-16, about 4.4e-16, so they count as equal. A NaN on either side never differs, because the
// comparison with NaN is false.
bool differs(double held, double value) {
    return std::fabs(held - value) > (std::fabs(held) + std::fabs(value)) * 2.2204461e-16;
}

}  // namespace

CError* CMinMax::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    mIsLog = getAttrBool("is-log");
    return nullptr;
}

CError* CMinMax::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    // Fired only after every child has initialised.
    TRV_CHECK_CTX(fireEvent(CString("min-max-ready"), false), getFullName());
    return nullptr;
}

void CMinMax::removeChild(CObject* child) {
    // Each kept pointer is cleared before the base removal, so updateMinMax never reads a param
    // that has left.
    if (child == mUIParamMin) mUIParamMin = nullptr;
    if (child == mUIParamMax) mUIParamMax = nullptr;
    if (child == mUIParamRange) mUIParamRange = nullptr;
    CObject::removeChild(child);
}

void CMinMax::onRegisterUIParam(CUIParam* uiParam) {
    const CString name = uiParam->getName();
    // Other names are ignored. A later param with the same name replaces the kept one.
    if (name == "ui-param-min")
        mUIParamMin = uiParam;
    else if (name == "ui-param-max")
        mUIParamMax = uiParam;
    else if (name == "ui-param-param-min-max")
        mUIParamRange = uiParam;
}

void CMinMax::setActivity(CUIParam* uiParam, bool active) {
    if (uiParam == mUIParamMin)
        mIsMinActive = active;
    else if (uiParam == mUIParamMax)
        mIsMaxActive = active;
    else if (uiParam == mUIParamRange)
        mIsRangeActive = active;
    else
        return;
    // These callbacks return nothing, so an update error is logged here instead of being passed
    // up.
    CError::logAndDestroy(updateMinMax());
}

void CMinMax::onUIParamActivated(CUIParam* uiParam) { setActivity(uiParam, true); }

void CMinMax::onUIParamDeactivated(CUIParam* uiParam) { setActivity(uiParam, false); }

CError* CMinMax::onUIParamUpdate(CUIParam*, std::int32_t, std::int32_t) {
    TRV_CHECK_CTX(updateMinMax(), getFullName());
    return nullptr;
}

CError* CMinMax::updateMinMax() {
    // A UI param reports an activity change when it is asked, which runs an
    // update of its own; asking first keeps this one from reading values
    // under flags that are already out of date.
    for (CUIParam* uiParam : {mUIParamRange, mUIParamMin, mUIParamMax})
        if (uiParam) uiParam->isActive();
    // Both ends start at 0.0, which is what an inactive source yields.
    double low = 0.0;
    double high = 0.0;
    if (mUIParamRange) {
        // An active range parameter has its bridge; without one the range
        // has nothing to come from and reads as (0, 0).
        const CParamBridge* bridge = mUIParamRange->getBridge();
        if (mIsRangeActive && bridge) {
            // Only component 0 is used. The normalised ends 0 and 1 give the display range's two
            // ends.
            low = bridge->normalizedToDisplay(0, 0.0);
            high = bridge->normalizedToDisplay(0, 1.0);
        }
    } else if (mUIParamMin && mUIParamMax) {
        if (mIsMinActive && mIsMaxActive) {
            // Each end is component 0 of the param's normalised value, converted back to its
            // display value.
            low = mUIParamMin->normalizedToDisplay(0, mUIParamMin->getNormalizedValue(0, -1)[0]);
            high = mUIParamMax->normalizedToDisplay(0, mUIParamMax->getNormalizedValue(0, -1)[0]);
        }
    } else {
        // Without any source, the pair keeps what the "min" and "max" attributes set, and no event
        // fires.
        return nullptr;
    }
    // One event fires when either end changed; both ends are stored together.
    if (!differs(mMin, low) && !differs(mMax, high)) return nullptr;
    mMin = low;
    mMax = high;
    TRV_CHECK_CTX(fireEvent(CString("min-max-update"), false), getFullName());
    return nullptr;
}

CError* CMinMax::storeAndAnnounce(double& field, double value) {
    // Shared by all three setters, so setting an unchanged value fires nothing.
    if (!differs(field, value)) return nullptr;
    field = value;
    TRV_CHECK_CTX(fireEvent(CString("min-max-update"), false), getFullName());
    return nullptr;
}

CError* CMinMax::attrMin(const CAttrValue& value) {
    TRV_CHECK_CTX(storeAndAnnounce(mMin, value.getReal()), getFullName());
    return nullptr;
}

CError* CMinMax::attrMax(const CAttrValue& value) {
    TRV_CHECK_CTX(storeAndAnnounce(mMax, value.getReal()), getFullName());
    return nullptr;
}

CError* CMinMax::attrScalePower(const CAttrValue& value) {
    TRV_CHECK_CTX(storeAndAnnounce(mScalePower, value.getReal()), getFullName());
    return nullptr;
}
