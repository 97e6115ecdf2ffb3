// CButton: states, mouse handling, the shadow and disabled rules, the
// activity binding, the shared-attribute toggle, popups and picture mode.
// The item list and stepping are in CButtonItems.cpp.

#include "UI/Controls/CButton.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CSharedAttribute.h"
#include "UI/CDynListValueList.h"
#include "UI/CUIParam.h"

// Binds the data set's attribute and event names to the handlers below, so a change of
// "is-active", for example, reaches attrIsActive.
TRV_CLASS_INFO_BEGIN(CButton)
    TRV_BIND_ATTR("image-set-index", attrImageSetIndex);
    TRV_BIND_ATTR("is-item-list-empty", attrIsItemListEmpty);
    TRV_BIND_ATTR("is-active", attrIsActive);
    TRV_BIND_ATTR("is-temp-pushed", attrIsTempPushed);
    TRV_BIND_ATTR("selected-item", attrSelectedItem);
    TRV_BIND_ATTR("title", attrTitle);
    TRV_BIND_ATTR("ui-style-shadow-hidden", attrUiStyleShadowHidden);
    TRV_BIND_EVENT("item-list-updated", onItemListUpdated);
    TRV_BIND_EVENT_ARGS("popup-toggle-check-press", onPopupToggleCheckPress);
    TRV_BIND_EVENT("popup-toggle-check-release", onPopupToggleCheckRelease);
    TRV_BIND_EVENT("shared-attr-toggle", onSharedAttrToggle);
TRV_CLASS_INFO_END

namespace {

// State names for setState and unsetState; setPushed is also given "hover pushed", so one states
// string can name more than one of these.
const char* const kPushed = "pushed";
const char* const kHover = "hover";
const char* const kActive = "active";
const char* const kTempPushed = "temp-pushed";

// -1 unless the text is exactly one of the two words.
std::int32_t buttonAlignmentOf(const CString& text, const char* end) {
    // For pic-alignment-h, "center" gives 0, "right" gives 1 and "left" gives -1.
    if (text.equals("center")) return 0;
    if (text.equals(end)) return 1;
    return -1;
}

}  // namespace

CButton::~CButton() = default;

// The frame initialises first; the item list is resolved before updateListState, which reads it to
// set "is-item-list-empty" and so feeds the disabled rule.
CError* CButton::init() {
    TRV_CHECK_CTX(CFrame::init(), getFullName());
    // The shared attribute is found through the "shared-attribute" attribute and only resolved
    // when onSharedAttrToggle runs.
    mSharedAttribute.init(this, CString::emptyString, CString::emptyString, nullptr, CString("shared-attribute"));
    mGlobalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    // Marked required, unlike the shared attribute link above.
    mGlobalSettings.isRequired = true;
    // Optional: the activity param takes no part in the handler's activity.
    mActivityRegistration = registerUIParam(CString(".ui-param-activity"), false);

    // Attribute flags are read once here and kept as 0 or 1 bytes; later changes to these
    // attributes are not picked up.
    mIsMouseWheelDisabled = getAttrBool("is-mouse-wheel-disabled") ? 1 : 0;
    mIsPicture = getAttrBool("is-picture") ? 1 : 0;
    mIsXButtonAllowed = getAttrBool("is-x-button-allowed") ? 1 : 0;
    if (mIsPicture) {
        // Alignments are read only in picture mode; otherwise both stay -1.
        mPicAlignH = buttonAlignmentOf(getAttrStr("pic-alignment-h"), "right");
        mPicAlignV = buttonAlignmentOf(getAttrStr("pic-alignment-v"), "bottom");
    }
    mIsInverse = getAttrBool("is-inverse") ? 1 : 0;
    mIsCheckbox = getAttrBool("is-checkbox") ? 1 : 0;
    mIsRightClickAllowed = getAttrBool("is-right-click-allowed") ? 1 : 0;
    // An inverse button is not active yet: it shows "active" from the start.
    if (mIsInverse) TRV_CHECK_CTX(setState(CString(kActive), true), getFullName());

    // Changes to the list fire "item-list-updated", which the class info binds to
    // onItemListUpdated.
    TRV_CHECK_CTX(CDynListValueList::resolveDynList(*this, mItemList, CString("item-list"),
                                                    CString("item-list-updated"), false),
                  getFullName());
    TRV_CHECK_CTX(updateListState(), getFullName());
    return nullptr;
}

void CButton::releaseLinks() {
    // The button's own links are dropped before the frame's.
    mSharedAttribute.reset();
    mGlobalSettings.reset();
    mItemList.reset();
    CFrame::releaseLinks();
}

// ---- Disabled state ----

CUIParam* CButton::getActivityParam() const {
    // Looks up the record by the id that init got from registerUIParam; no record gives null.
    const CUIParamRegistration* record = registrations.findValue(mActivityRegistration);
    return record ? record->uiParam : nullptr;
}

// An empty item list disables in every mode; the activity param counts only in registration mode
// with the handler active, and an unbound param disables nothing.
bool CButton::isDisabledByOwnRule() const {
    if (getAttrBool("is-item-list-empty")) return true;
    if (!isRegistrationMode || !isHandlerActive) return false;
    CUIParam* activity = getActivityParam();
    return activity && !activity->isActive();
}

CError* CButton::setDisabled(bool disabled) {
    // The own rule is ORed in, so setDisabled(false) with an empty item list still disables.
    TRV_CHECK_CTX(CFrame::setDisabled(disabled || isDisabledByOwnRule()), getFullName());
    return nullptr;
}

CError* CButton::updateDisabledState(bool isDisabled) {
    TRV_CHECK_CTX(setDisabled(isDisabled), getFullName());
    return nullptr;
}

// Routed through updateDisabledState so that the own rule still applies.
CError* CButton::attrIsDisabled(const CAttrValue& value) {
    TRV_CHECK_CTX(updateDisabledState(value.getBool()), getFullName());
    return nullptr;
}

// Re-evaluates using the current "is-disabled": a list that becomes non-empty re-enables the
// button only if "is-disabled" is false.
CError* CButton::attrIsItemListEmpty(const CAttrValue&) {
    TRV_CHECK_CTX(updateDisabledState(getAttrBool("is-disabled")), getFullName());
    return nullptr;
}

// ---- Mouse ----

CError* CButton::runCommands(const char* eventName, CAttrMap* args, bool& gone) {
    // Once the button is gone, its name is not read to add context to the error.
    if (CError* error = runCommandUntilGone(CString(eventName), args, gone))
        return gone ? TRV_FRAME(error) : TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}

// Order: states first, then the setPushedLook hook, then the shadow, which depends on the pressed
// flag given.
CError* CButton::setPushed(bool pushed, const char* states) {
    const CString names(states);
    TRV_CHECK_CTX(pushed ? setState(names, false) : unsetState(names, false), getFullName());
    TRV_CHECK_CTX(setPushedLook(pushed), getFullName());
    TRV_CHECK_CTX(updateShadow(pushed), getFullName());
    return nullptr;
}

CError* CButton::press(const char* eventName) {
    // Set before the commands run, so an onPopupToggle they trigger can clear it again.
    mPressed = 1;
    bool gone = false;
    if (CError* error = runCommands(eventName, nullptr, gone)) return error;
    // The button went with its commands; no member may be touched.
    if (gone) return nullptr;
    // A command that opened a popup has released the button already.
    if (mPressed) TRV_CHECK_CTX(setPushed(true, kPushed), getFullName());
    return nullptr;
}

CError* CButton::release(const char* eventName) {
    // Cleared before the commands run, so they see the button as released.
    mPressed = 0;
    bool gone = false;
    if (CError* error = runCommands(eventName, nullptr, gone)) return error;
    if (gone) return nullptr;
    // Unsets "pushed" even when press never set it, as after a popup opened.
    TRV_CHECK_CTX(setPushed(false, kPushed), getFullName());
    return nullptr;
}

CError* CButton::onMousePress(CAttrMap&) { return press("mouse-press"); }
CError* CButton::onMouseRelease(CAttrMap&) { return release("mouse-release"); }
CError* CButton::onMouseCancel() { return release("mouse-cancel"); }

// The right-button family does nothing unless "is-right-click-allowed" was set at init.
CError* CButton::onMousePressR(CAttrMap&) { return mIsRightClickAllowed ? press("mouse-press-r") : nullptr; }
CError* CButton::onMouseReleaseR(CAttrMap&) { return mIsRightClickAllowed ? release("mouse-release-r") : nullptr; }
CError* CButton::onMouseCancelR() { return mIsRightClickAllowed ? release("mouse-cancel-r") : nullptr; }

CError* CButton::onMouseEnterTop() {
    // A disabled button, or one inside a disabled parent, gets no hover state and runs no enter or
    // exit commands.
    if (isDisabledInChain()) return nullptr;
    // When the mouse returns to a button still held down, both hover and pushed come back;
    // otherwise only hover.
    if (mPressed)
        TRV_CHECK_CTX(setPushed(true, "hover pushed"), getFullName());
    else
        TRV_CHECK_CTX(setState(CString(kHover), false), getFullName());
    // gone is ignored because nothing follows the commands.
    bool gone = false;
    return runCommands("mouse-enter", nullptr, gone);
}

CError* CButton::onMouseExitTop() {
    if (isDisabledInChain()) return nullptr;
    if (mPressed)
        TRV_CHECK_CTX(setPushed(false, "hover pushed"), getFullName());
    else
        TRV_CHECK_CTX(unsetState(CString(kHover), false), getFullName());
    bool gone = false;
    return runCommands("mouse-exit", nullptr, gone);
}

// Base hook that does nothing; derived buttons override it.
CError* CButton::setPushedLook(bool) { return nullptr; }

// ---- Shadow and activity ----

CError* CButton::updateShadow(bool pressed) {
    // Example: style flag off, not pressed, active and not a checkbox gives hidden 1; the same as
    // a checkbox gives 0.
    bool hidden = getAttrBool("ui-style-shadow-hidden");
    if (!hidden) hidden = pressed || (mActive && !mIsCheckbox);
    TRV_CHECK_CTX(setAttrInt(CString("is-shadow-hidden"), hidden ? 1 : 0, true), getFullName());
    return nullptr;
}

CError* CButton::attrUiStyleShadowHidden(const CAttrValue&) {
    // Recomputes with the stored pressed flag when the style attribute changes.
    TRV_CHECK_CTX(updateShadow(mPressed != 0), getFullName());
    return nullptr;
}

CError* CButton::setActive(bool active, bool writeParam) {
    const std::uint8_t flag = active ? 1 : 0;
    // Unchanged values return early, so the param is not written and "state-changed" is not fired
    // again.
    if (flag == mActive) return nullptr;
    mActive = flag;
    TRV_CHECK_CTX(updateShadow(mPressed != 0), getFullName());
    // Same gate as the disabled rule: the param is written only in registration mode with the
    // handler active.
    if (writeParam && isRegistrationMode && isHandlerActive) {
        if (CUIParam* activity = getActivityParam()) {
            CUIParamValue value;
            // Channel 0 gets 1.0 or 0.0, written between beginEdit and endEdit as one edit.
            value[0] = active ? 1.0 : 0.0;
            activity->beginEdit(false, -1, nullptr, false);
            activity->setValue(0, -1, value);
            activity->endEdit(false);
        }
    }
    const CString state(kActive);
    // Example: with is-inverse, active true gives true != true, so "active" is unset; active false
    // sets it, matching init.
    TRV_CHECK_CTX(active != (mIsInverse != 0) ? setState(state, false) : unsetState(state, false), getFullName());
    // Fired after the shadow and state are up to date.
    TRV_CHECK_CTX(fireEvent(CString("state-changed"), false), getFullName());
    return nullptr;
}

CError* CButton::attrIsActive(const CAttrValue& value) {
    TRV_CHECK_CTX(setActive(value.getBool(), true), getFullName());
    return nullptr;
}

CError* CButton::onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) {
    // Updates for other registrations, or with no param, are ignored.
    if (info.id != mActivityRegistration || !info.uiParam) return nullptr;
    // Example: 0.4 rounds to 0, which is inactive; 0.5 rounds to 1 and -0.6 rounds to -1, which
    // are both active.
    const bool active = std::round(info.uiParam->getValue(0, -1)[0]) != 0.0;
    if (active == (mActive != 0)) return nullptr;
    // The attribute follows without its handler (which would write the
    // param back); when the queued handler runs, nothing has changed.
    TRV_CHECK_CTX(setAttrInt(CString("is-active"), active ? 1 : 0, false), getFullName());
    // writeParam is false so the value read from the param is not written back to it.
    TRV_CHECK_CTX(setActive(active, false), getFullName());
    return nullptr;
}

CError* CButton::attrIsTempPushed(const CAttrValue& value) {
    // Like setActive, nothing happens when the value is unchanged; only the state changes, with no
    // shadow update or event.
    const std::uint8_t flag = value.getBool() ? 1 : 0;
    if (flag == mTempPushed) return nullptr;
    mTempPushed = flag;
    const CString state(kTempPushed);
    TRV_CHECK_CTX(flag ? setState(state, false) : unsetState(state, false), getFullName());
    return nullptr;
}

// ---- Shared attribute ----

CError* CButton::onSharedAttrToggle() {
    // Without a shared attribute the toggle does nothing.
    CSharedAttribute* shared = mSharedAttribute.resolve();
    if (!shared) return nullptr;
    // Reads the attribute whose name the shared attribute keeps in "attribute"; a missing value
    // counts as off, so "true" is stored.
    const CAttrValue* value = shared->attributes().findAttr(shared->getAttrStr("attribute"));
    const bool on = value && value->getBool();
    TRV_CHECK_CTX(shared->storeValue(CString(on ? "false" : "true")), getFullName());
    return nullptr;
}

// ---- Popups ----

bool CButton::hasOpenPopup() {
    // No popup name, or no object found under it, means no open popup.
    const CString* name = getLocalPopupName();
    return name && findObject(*name) != nullptr;
}

CError* CButton::onPopupToggle(CAttrMap& args) {
    // The view's toggle runs first; the check below sees whether it left a popup open.
    TRV_CHECK_CTX(CFrame::onPopupToggle(args), getFullName());
    if (!hasOpenPopup()) return nullptr;
    // Clearing mPressed is what makes press() skip setting "pushed" after its commands.
    TRV_CHECK_CTX(setAttrInt(CString("is-active"), 1, true), getFullName());
    mPressed = 0;
    TRV_CHECK_CTX(setPushed(false, kPushed), getFullName());
    return nullptr;
}

CError* CButton::onPopupClosed() {
    TRV_CHECK_CTX(CFrame::onPopupClosed(), getFullName());
    // Every close sets "is-active" back to 0, even for a button that was active before the popup
    // opened.
    TRV_CHECK_CTX(setAttrInt(CString("is-active"), 0, true), getFullName());
    return nullptr;
}

// ---- Picture mode ----

CError* CButton::attrImageSetIndex(const CAttrValue& value) {
    // The frame index is kept outside picture mode too; a repaint is requested only in picture
    // mode.
    mPictureFrame = value.getInt();
    if (mIsPicture) invalidate();
    return nullptr;
}

CError* CButton::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    TRV_CHECK_CTX(CFrame::handleViewAreaUpdate(total, clip), getFullName());
    // The position is recomputed on each view update; paint reads mPicturePos.
    if (mIsPicture) getAlignedImageCoords(mPictureFrame, true, mPicAlignH, mPicAlignV, kClipRegion, mPicturePos);
    return nullptr;
}

CError* CButton::updateCompactSize() {
    if (!mIsPicture) {
        TRV_CHECK_CTX(CFrame::updateCompactSize(), getFullName());
        return nullptr;
    }
    double width = 0.0, height = 0.0;
    // The compact size becomes the picture frame's own width and height, not the frame view's.
    getImageSize(mPictureFrame, true, width, height, false);
    TRV_CHECK_CTX(setAttrDouble(CString("compact-width"), width, true), getFullName());
    TRV_CHECK_CTX(setAttrDouble(CString("compact-height"), height, true), getFullName());
    return nullptr;
}

bool CButton::prepare() {
    // Outside picture mode, preparation is the frame's.
    if (!mIsPicture) return CFrame::prepare();
    // Prepares the layers for the current picture frame and always reports true.
    prepareImage(mPictureLayers, mPictureFrame, true, 0, nullptr, 1.0);
    return true;
}

void CButton::paint(CSector* sector) {
    if (!mIsPicture) {
        CFrame::paint(sector);
        return;
    }
    // Draws at the position from handleViewAreaUpdate, clipped to the view's clip region.
    paintImage(sector, mPictureLayers, mPicturePos[0], mPicturePos[1], kClipRegion, false, false);
}
