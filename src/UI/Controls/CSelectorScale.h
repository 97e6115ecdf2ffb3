#pragma once

#include "Core/CTarget.h"
#include "UI/CView.h"

class CButton;
class CSharedAttribute;

// "ui:selector-scale": chooses the size of the user interface through a
// drop-down button ("dropdown-button-path") that shows "scale" as a
// percentage and lists the offered scales, the items "title;scale" of the
// value list ".ui-scale-titles". A pick ("select-scale" with "text") stores
// the scale as text with four fraction digits in the shared attribute named
// by "shared-attribute" (which needs "shared-attribute2" to exist too).
// When the root's "VisualScale" is 0 the open windows re-scale at once:
// each gets "update-window-scale" with "mode" 1 before the store and "mode"
// 2 after it. A scale that is no number, not finite or outside the range the
// editor accepts is refused. Draws nothing itself. Editor thread only.
class CSelectorScale : public CView {
    TRV_OBJECT_CLASS(CSelectorScale, CView)
public:
    CSelectorScale() = default;
    ~CSelectorScale() override;

    CError* init() override;
    CError* initChilds() override;
    void releaseLinks() override;

    virtual CError* attrScale(const CAttrValue& value);
    virtual CError* attrScale2(const CAttrValue& value);
    virtual CError* attrScaleUsesr(const CAttrValue& value);
    virtual CError* onSelectScale(CAttrMap& args);

    // The button's title from "scale" and its selected item.
    CError* updateDropdownButton();
    // Stores the scale and, when the windows follow it, re-scales them.
    CError* applyScale(double scale);

private:
    // Runs "update-window-scale" with the mode on every open window that is
    // not closing.
    CError* updateWindows(std::int32_t mode);

    CTarget<CButton> mDropdownButton;
    CTarget<CSharedAttribute> mSharedAttribute;
    CTarget<CSharedAttribute> mSharedAttribute2;
};
