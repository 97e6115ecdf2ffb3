#pragma once

#include <cstdint>

#include "Core/CTarget.h"
#include "UI/Controls/CButton.h"

class CView;

// "ui:button-ab": the button that switches the plug-in between its states A
// and B. A click flips the flag, writes it to the A/B state parameter (the
// UI param ".ui-param-ab-state": 0 for A, 1 for B) and runs "on-ab" on the
// plug-in control "ui.plugin-control", which exchanges the states on the
// audio side. An update of the parameter (its value rounded half away from
// zero) sets the flag without sending anything.
//
// The state shows as the view state "b-state" on the button and on the
// companion button named by "copy-button-path" (which may be created
// later: it gets the state when it fires "view-ready"), and in the colours
// of the two letters ".labels.a" and ".labels.b": the current state's
// letter "Selection", the other "ButtonAB". While pushed, the letters move
// by one pixel ("outer-border" "LT1 BR-1").
//
// Init fails when "ui.plugin-control" is missing or no plug-in control, and
// when ".labels", ".labels.a" or ".labels.b" is missing. Without the A/B
// state parameter a click still runs "on-ab". Editor thread only, like the
// button.
class CButtonAB : public CButton {
    TRV_OBJECT_CLASS(CButtonAB, CButton)
public:
    CButtonAB() = default;
    ~CButtonAB() override;

    // CButton::init, the A/B registration, the copy button and the check
    // of the plug-in control.
    CError* init() override;
    // The view's pass, the letters, then the initial state shown.
    CError* initChilds() override;
    // Flips the state (with the parameter and "on-ab"), then the button's
    // own release.
    CError* onMouseRelease(CAttrMap& args) override;
    // The button's own, then the state from an update of the A/B
    // parameter.
    CError* onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info) override;
    // The letters' offset while pushed.
    CError* setPushedLook(bool pushed) override;

    // "copy-button-ready": a copy button created after this one gets the
    // current state.
    virtual CError* onCopyButtonReady();

    // Sets the state; with notify a change writes the parameter and runs
    // "on-ab". The state is shown again in any case.
    CError* setABState(bool aActive, bool notify);

    bool isAActive() const { return mAActive != 0; }
    std::int32_t getABRegistration() const { return mABRegistration; }

private:
    // The UI param of the A/B registration while the handler is active.
    CUIParam* abStateParam() const;

    CTarget<CButton> mCopyButton;
    std::uint8_t mAActive = 1;
    CView* mLabels = nullptr;
    CView* mLabelA = nullptr;
    CView* mLabelB = nullptr;
    std::int32_t mABRegistration = -1;
};
