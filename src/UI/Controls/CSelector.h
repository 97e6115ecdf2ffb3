#pragma once

#include <cstdint>
#include <vector>

#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CView.h"

class CValueList;

// A view that owns a row of buttons, one per title, of which at most one is
// active. The buttons are run-time children ("button-tag") named button0,
// button1, ...; their titles are the items of the value list named by
// "button-title-list" or, without one, "button-count" times "?". Each button
// gets seven view commands that report its mouse events back to the selector
// with "index" = the button's index ("button-released", "button-enter", ...).
// With a "separator-char", a button shows the part of its item before the
// last separator; the part after it is the button's key, which decides
// whether the active index survives a rebuild. Draws nothing itself.
// Editor thread only.
class CSelector : public CView {
    TRV_OBJECT_CLASS(CSelector, CView)
public:
    CSelector() = default;
    ~CSelector() override;

    CError* initChilds() override;
    void releaseLinks() override;

    // ---- Bound operations ----
    virtual CError* refreshActiveButton();
    // Makes the button of that index the only active one (none for an index
    // outside the buttons). fromUser: the choice is the user's click.
    virtual CError* setActiveButton(std::int32_t index, bool fromUser);
    virtual CError* attrActiveButton(const CAttrValue& value);
    virtual CError* onButtonEnter(CAttrMap& args);
    virtual CError* onButtonExit(CAttrMap& args);
    virtual CError* onButtonCancelledR(CAttrMap& args);
    virtual CError* onButtonPressedR(CAttrMap& args);
    virtual CError* onButtonReleased(CAttrMap& args);
    virtual CError* onButtonReleasedR(CAttrMap& args);
    virtual CError* onButtonXbutton(CAttrMap& args);
    virtual CError* onRebuildButtons();
    // After a rebuild: keeps the active index when its button still has the
    // key of savedTitle, else falls back to the first button.
    virtual CError* validateActiveButton(const CString& savedTitle);

    // Hides the old buttons (destroyed later through the bridge) and builds
    // new ones from the current titles.
    CError* rebuildButtons();

    std::int32_t getActiveButton() const { return mActiveButton; }
    const std::vector<CObject*>& getButtons() const { return mButtons; }
    // The key of a full title: the part after the last separator, or the
    // whole text.
    CString titleKey(const CString& title) const;

private:
    std::int32_t mActiveButton = -2;
    std::vector<CObject*> mButtons;  // children of the selector, not owned here
    CTarget<CValueList> mButtonTitleList;
    CString mSeparatorChar;
};
