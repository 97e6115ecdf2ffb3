/*
 * Keeps a two-state A/B flag in step between a click, a UI parameter and the plug-in control, and
 * shows it on the button, on an optional companion button and on two letter views. init registers
 * the parameter and either resolves the companion or waits for it. initChilds finds the letters
 * and shows the first state. Every trigger (click, parameter update, companion readiness) goes
 * through setABState. Only a click passes notify true, so a parameter update is never written back
 * to the parameter.
 */
#include "UI/Controls/CButtonAB.h"

#include <cmath>

#include "Core/CError.h"
#include "UI/CPluginControl.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"

// This is the event named in the listen call of init, so the companion's "view-ready" ends up in
// onCopyButtonReady.
TRV_CLASS_INFO_BEGIN(CButtonAB)
    TRV_BIND_EVENT("copy-button-ready", onCopyButtonReady);
TRV_CLASS_INFO_END

namespace {

const char* const kPluginControlPath = "ui.plugin-control";
const char* const kBState = "b-state";

}  // namespace

CButtonAB::~CButtonAB() = default;

CError* CButtonAB::init() {
    TRV_CHECK_CTX(CButton::init(), getFullName());
    // The button works without the A/B parameter: it then only runs "on-ab".
    isAbsentAllowed = true;
    // The returned id is compared with CUIParamUpdateInfo::id in onRegisteredUIParamUpdate and
    // looked up in abStateParam; mABRegistration is -1 until this runs.
    mABRegistration = registerUIParam(CString(".ui-param-ab-state"), true);

    const CString pathAttr("copy-button-path");
    mCopyButton.init(this, CString::emptyString, CString::emptyString, nullptr, pathAttr);
    // If the path does not resolve yet, the object at that path is watched, and the state is
    // pushed when it fires "view-ready"; an empty path means there is no companion.
    if (!mCopyButton.resolve()) {
        const CString& path = getAttrStr(pathAttr);
        if (!path.isEmpty())
            listenObject(resolvePath(path), CString("view-ready"), CString("copy-button-ready"));
    }

    CPluginControl* control = nullptr;
    // Only checks that the control exists with the right type; the pointer is dropped because
    // setABState looks the control up again.
    TRV_CHECK_CTX(findObjectChecked(&control, CString(kPluginControlPath)), getFullName());
    return nullptr;
}

CError* CButtonAB::initChilds() {
    TRV_CHECK_CTX(CButton::initChilds(), getFullName());
    TRV_CHECK_CTX(findObjectChecked(&mLabels, CString(".labels")), getFullName());
    TRV_CHECK_CTX(findObjectChecked(&mLabelA, CString(".labels.a")), getFullName());
    TRV_CHECK_CTX(findObjectChecked(&mLabelB, CString(".labels.b")), getFullName());
    // notify false, so showing the first state neither writes the parameter nor runs "on-ab"; the
    // flag starts as 1, so A is shown first.
    TRV_CHECK_CTX(setABState(mAActive != 0, false), getFullName());
    return nullptr;
}

CUIParam* CButtonAB::abStateParam() const {
    // Null while the handler is inactive or the registration is missing; setABState then skips
    // writing the value.
    if (!isHandlerActive) return nullptr;
    const CUIParamRegistration* record = registrations.findValue(mABRegistration);
    return record ? record->uiParam : nullptr;
}

CError* CButtonAB::setABState(bool aActive, bool notify) {
    // Only a real change writes or runs anything, but the display below is refreshed even when the
    // flag already matches; the init and copy-button paths rely on that.
    if (aActive != (mAActive != 0)) {
        mAActive = aActive ? 1 : 0;
        if (notify) {
            if (CUIParam* param = abStateParam()) {
                CUIParamValue value;
                // A writes 0.0 and B writes 1.0, the reverse of the rounding test in
                // onRegisteredUIParamUpdate.
                value[0] = aActive ? 0.0 : 1.0;
                param->setValue(0, -1, value);
            }
            // Looked up at each use: the control may have been replaced.
            CPluginControl* control = nullptr;
            TRV_CHECK_CTX(findObjectChecked(&control, CString(kPluginControlPath)), getFullName());
            // If this fails, the error returns after mAActive has changed and the parameter has
            // been written.
            TRV_CHECK_CTX(control->runEvent(CString("on-ab")), getFullName());
        }
    }

    const CString state(kBState);
    // The companion gets the same view state; while it does not resolve, only this button changes.
    CButton* copy = mCopyButton.resolve();
    if (mAActive) {
        TRV_CHECK_CTX(unsetState(state, false), getFullName());
        if (copy) TRV_CHECK_CTX(copy->unsetState(state, false), getFullName());
    } else {
        TRV_CHECK_CTX(setState(state, false), getFullName());
        if (copy) TRV_CHECK_CTX(copy->setState(state, false), getFullName());
    }

    if (mLabelA && mLabelB) {
        // The current state's letter is the highlighted one.
        const CString highlighted("Selection");
        const CString plain("ButtonAB");
        const CString color("color");
        TRV_CHECK_CTX(mLabelA->setAttribute(color, mAActive ? highlighted : plain, true), getFullName());
        TRV_CHECK_CTX(mLabelB->setAttribute(color, mAActive ? plain : highlighted, true), getFullName());
    }
    return nullptr;
}

CError* CButtonAB::onMouseRelease(CAttrMap& args) {
    // The flag flips before the base release runs, so the base handling already sees the new
    // state.
    TRV_CHECK_CTX(setABState(mAActive == 0, true), getFullName());
    TRV_CHECK_CTX(CButton::onMouseRelease(args), getFullName());
    return nullptr;
}

CError* CButtonAB::onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) {
    TRV_CHECK_CTX(CButton::onRegisteredUIParamUpdate(info), getFullName());
    if (info.id != mABRegistration || !info.uiParam) return nullptr;
    // Rounding makes 0.4 count as A and 0.6 or 1.0 count as B; notify is false so the update is
    // not sent back.
    const double rounded = std::round(info.uiParam->getValue(0, -1)[0]);
    TRV_CHECK_CTX(setABState(rounded == 0.0, false), getFullName());
    return nullptr;
}

CError* CButtonAB::onCopyButtonReady() {
    TRV_CHECK_CTX(setABState(mAActive != 0, false), getFullName());
    return nullptr;
}

CError* CButtonAB::setPushedLook(bool pushed) {
    // The three views are null until initChilds has found them.
    if (!mLabels || !mLabelA || !mLabelB) return nullptr;
    const CString border(pushed ? "LT1 BR-1" : "");
    const CString name("outer-border");
    TRV_CHECK_CTX(mLabelA->setAttribute(name, border, true), getFullName());
    TRV_CHECK_CTX(mLabelB->setAttribute(name, border, true), getFullName());
    return nullptr;
}
