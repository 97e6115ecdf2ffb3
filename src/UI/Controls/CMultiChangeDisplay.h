#pragma once

#include <cstdint>

#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/Controls/CFrame.h"

class CUIParamController;

// "ui:multichange-display": the small frame beside a control while the user
// edits one parameter in several audio groups at once. It lists one item
// per active audio group with the group's name and the parameter's value
// there, and follows the value while the drag goes on.
//
// Controls drive it: showDisplay(true) when a press begins a multi-group
// edit, rebuildItems after each value change, showDisplay(false) on
// release. While shown, the UI param controller named by
// "ui-param-controller-path" edits every active group together.
//
// The data set provides a child view ".items"; each item is a view made
// from the run-time template "multichange-item-tag", named "item", and
// receives the text attributes "group-name" and "value". The active groups
// come from the value list named by "active-audio-groups", whose items read
// "name;N" (N the group counted from 1).
//
// Surplus items are hidden at once and released through the deferred
// release; items already asked to go are not counted again and are
// released once. Editor thread only.
class CMultiChangeDisplay : public CFrame {
    TRV_OBJECT_CLASS(CMultiChangeDisplay, CFrame)
public:
    CMultiChangeDisplay() = default;
    ~CMultiChangeDisplay() override;

    // CFrame::init, then "element", "offset-y" and the two references.
    CError* init() override;
    // "offset-y": the display's vertical offset from its owner in layout
    // units, applied at the next rebuild (replaces the placement handling).
    CError* attrOffsetY(const CAttrValue& value) override;
    // "element": the parameter element shown.
    virtual CError* attrElement(const CAttrValue& value);

    // Sets or clears the view state "show" and the controller's multi-group
    // edit; nothing when already so or when the controller is missing.
    CError* showDisplay(bool show);
    // While shown and the owner resolves: one item per active group with
    // its name and value text, then the display is laid out and placed
    // centred on the owner, inside the root's width.
    CError* rebuildItems();

    // The left outer border that centres a display selfW wide on an owner
    // ownerW wide at ownerX, kept inside a root rootW wide (the upper limit
    // wins when both conflict).
    static double placementLeft(double ownerX, double ownerW, double selfW, double rootW);

    // ---- Readers ----
    bool isShown() const { return mIsShown; }
    std::int32_t getElement() const { return mElement; }
    double getOffsetY() const { return mOffsetY; }
    // The item views not yet asked to go, in order.
    std::int32_t countLiveItems(CObject* items) const;

private:
    // The group names and value texts of the active groups; both empty
    // without a controller or its UI param.
    CError* collectGroups(CStringArray& names, CStringArray& values);
    // The live children of ".items" made equal in number to count.
    CError* resizeItems(CView* items, std::int32_t count);
    CError* placeDisplay();

    std::int32_t mElement = 0;
    bool mIsShown = false;
    double mOffsetY = 0.0;
    CTarget<CView> mOwner;
    CTarget<CUIParamController> mController;
};
