#pragma once

#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CDynList.h"
#include "UI/CImageDrawList.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/Controls/CFrame.h"

class CGlobalSettings;
class CSharedAttribute;
class CStringArray;
class CUIParam;

// "ui:button-base": the push button. A framed view that runs the commands
// its data set attaches to the mouse events and keeps the visual states
// "pushed" (pressed and under the mouse), "hover", "active" and
// "temp-pushed". What a click does is the data set's; the button adds:
//
// - the shadow rule: "is-shadow-hidden" is 1 while the button is pushed,
//   while it is active (unless "is-checkbox"), and always with
//   "ui-style-shadow-hidden";
// - "is-active" bound both ways to the UI param ".ui-param-activity": a
//   change of the attribute writes the param in one edit, a change of the
//   param (its value rounded half away from zero, non-zero = active) sets
//   the attribute; "is-inverse" shows "active" while the button is not;
// - the disabled rule: its own "is-disabled", an empty item list, or an
//   activity param that is bound but inactive;
// - "shared-attr-toggle", which flips the boolean that the shared
//   attribute named by "shared-attribute" mirrors;
// - picture mode ("is-picture"): one frame ("image-set-index", relative to
//   the image-set range) drawn at its unscaled size, aligned by
//   "pic-alignment-h" / "pic-alignment-v", instead of the frame; the
//   compact size is the picture's;
// - an item list ("item-list": a dynamic list, or a value list wrapped in
//   one made from "dynlist-value-list-tag"), whose entries a list button
//   chooses from: "popup-toggle-check-press" opens the popup only for three
//   entries or more, "popup-toggle-check-release" cycles shorter lists, and
//   the wheel and the extra mouse buttons step through it (CButtonItems.cpp).
//   A choice leaves the button as its own event "popup-result" ("index",
//   and when stepping "text" and "combine-changes").
//
// A press whose command opens a popup leaves the button unpressed and
// active until the popup closes. The A/B button and the quick preset
// selector derive from it. Editor thread only, except prepare and paint
// (the frame's rendering contract).
class CButton : public CFrame, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CButton, CFrame)
public:
    CButton() = default;
    ~CButton() override;

    // ---- Overrides, in slot order ----
    CError* init() override;
    // Drops the references to the shared attribute, the global settings
    // and the item list, then the frame's links.
    void releaseLinks() override;
    // Disabling always keeps the button's own rule: an empty item list or
    // an inactive activity param disable it whatever is asked for.
    CError* setDisabled(bool disabled) override;
    // "is-disabled": updateDisabledState with the value.
    CError* attrIsDisabled(const CAttrValue& value) override;
    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseEnterTop() override;
    CError* onMouseExitTop() override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMousePressR(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    // The wheel as x-button 1 (delta below 0) or 2, unless the wheel is off
    // for the button or for lists ("is-mouse-wheel-on-lists").
    CError* onMouseWheel(CAttrMap& args) override;
    // Runs "mouse-xbutton-release" with the arguments; with
    // "is-x-button-allowed" x-button 1 steps forward, 2 back.
    CError* onMouseXButtonRelease(CAttrMap& args) override;
    // The view's own, then "is-active" 0.
    CError* onPopupClosed() override;
    // The view's own; a popup now open makes the button active and
    // releases it.
    CError* onPopupToggle(CAttrMap& args) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    bool prepare() override;
    // Picture mode: "compact-width" and "compact-height" from the
    // picture's unscaled size.
    CError* updateCompactSize() override;
    // Only for the activity registration: the param's value sets "is-active"
    // (its handler deferred) without writing it back.
    CError* onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) override;

    // ---- New virtual operations, in slot order ----
    virtual CError* attrImageSetIndex(const CAttrValue& value);
    virtual CError* attrIsItemListEmpty(const CAttrValue& value);
    virtual CError* attrIsActive(const CAttrValue& value);
    virtual CError* attrIsTempPushed(const CAttrValue& value);
    virtual CError* attrSelectedItem(const CAttrValue& value);
    virtual CError* attrTitle(const CAttrValue& value);
    virtual CError* attrUiStyleShadowHidden(const CAttrValue& value);
    virtual CError* onItemListUpdated();
    virtual CError* onPopupToggleCheckPress(CAttrMap& args);
    virtual CError* onPopupToggleCheckRelease();
    virtual CError* onSharedAttrToggle();
    // Steps from "selected-item" by step (+1 or -1) to the next entry that
    // can be chosen, wrapping at both ends and trying each entry once.
    virtual CError* selectNextItem(std::int32_t step, bool combineChanges);
    // Called whenever the pressed look turns on or off; nothing here.
    virtual CError* setPushedLook(bool pushed);

    // ---- Operations ----
    // A changed flag is stored, the shadow updated, the activity param
    // written (writeParam), the state "active" set to active XOR
    // "is-inverse", and "state-changed" fired.
    CError* setActive(bool active, bool writeParam);
    // "is-shadow-hidden" for the pressed look given.
    CError* updateShadow(bool pressed);
    // Disabled when isDisabled or by the button's own rule.
    CError* updateDisabledState(bool isDisabled);
    // "is-value-undefined" and "is-item-list-empty" from the list and the
    // title (CButtonItems.cpp).
    CError* updateListState();

    // ---- Readers ----
    bool isActive() const { return mActive != 0; }
    bool isPressed() const { return mPressed != 0; }
    bool isPicture() const { return mIsPicture != 0; }
    std::int32_t getPictureFrame() const { return mPictureFrame; }
    std::int32_t getPictureX() const { return mPicturePos[0]; }
    std::int32_t getPictureY() const { return mPicturePos[1]; }
    std::int32_t getPictureAlignH() const { return mPicAlignH; }
    std::int32_t getPictureAlignV() const { return mPicAlignV; }
    std::int32_t getActivityRegistration() const { return mActivityRegistration; }
    // The resolved item list, or null.
    CDynList* getItemList() { return mItemList.resolve(); }
    // The UI param bound to the activity registration, or null.
    CUIParam* getActivityParam() const;
    // The entry texts of the top level of the list (empty without one).
    static void getItemTexts(CDynList* list, CStringArray& texts);

protected:
    // The button's own reasons to be disabled.
    bool isDisabledByOwnRule() const;

private:
    // The three families of press, release and cancel (release and cancel
    // are alike); the commands run without arguments.
    CError* press(const char* eventName);
    CError* release(const char* eventName);
    // Runs the commands of an event; gone: the button went with them.
    CError* runCommands(const char* eventName, CAttrMap* args, bool& gone);
    // The pressed look on or off: state, hook and shadow.
    CError* setPushed(bool pushed, const char* states);
    // Whether the view's own popup window is open.
    bool hasOpenPopup();

    CTarget<CGlobalSettings> mGlobalSettings;
    CImageDrawList mPictureLayers;
    std::int32_t mPicAlignH = -1;
    std::int32_t mPicAlignV = -1;
    std::int32_t mPictureFrame = 0;
    std::uint8_t mActive = 0;
    std::uint8_t mIsInverse = 0;
    std::uint8_t mIsCheckbox = 0;
    std::uint8_t mIsMouseWheelDisabled = 0;
    std::uint8_t mIsPicture = 0;
    std::uint8_t mPressed = 0;
    std::uint8_t mIsRightClickAllowed = 0;
    std::uint8_t mTempPushed = 0;
    std::uint8_t mIsXButtonAllowed = 0;
    CTarget<CDynList> mItemList;
    std::int32_t mPicturePos[2] = {0, 0};  // window pixels
    CTarget<CSharedAttribute> mSharedAttribute;
    std::int32_t mActivityRegistration = -1;
};
