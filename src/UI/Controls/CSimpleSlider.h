#pragma once

#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CImageDrawList.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

class CGlobalSettings;
class CMultiChangeDisplay;
class CUIParamController;

// "ui:simple-slider": a handle (frame 0, frame 1 while an edit runs) moving
// along a pit drawn from frames 2, 3, 4, horizontally or vertically
// ("is-vertical"), with a shadow (frame 5) unless "ui-style-shadow-hidden"
// or while dragging. It shows the normalised value of element 0 of its UI
// param (value 0 at the left or top end, 1 at the right or bottom end) and
// edits it through ".ui-param-controller": only a press on the handle
// (within 0.4 of the handle size of its centre) drags or, double-clicked,
// resets; the wheel steps it anywhere over the slider. The drag scale is
// 2 x drag precision / pixel ratio. With Alt at the press the optional
// "multichange-display" shows during the drag (not for a single-group
// parameter). After a drag the pointer lands on the spot of the handle it
// grabbed. A cancelled press ends the edit as a release would. Editor
// thread only; prepare and paint follow the rendering contract.
class CSimpleSlider : public CView, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CSimpleSlider, CView)
public:
    CSimpleSlider() = default;
    ~CSimpleSlider() override;

    // ---- Virtual operations, in slot order ----
    CError* init() override;
    CError* initChilds() override;
    CError* onMouseCancel() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    bool prepare() override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    CError* onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count) override;
    virtual CError* attrUiStyleShadowHidden(const CAttrValue& value);
    CError* updateCompactSize() override;

    // ---- Readers ----
    // Window pixels.
    std::int32_t getHandleX() const { return mHandle[0]; }
    std::int32_t getHandleY() const { return mHandle[1]; }
    double getValue() const { return mValue; }
    bool isHovered() const { return mHovered; }
    bool isShadowHidden() const { return mShadowHidden; }
    // (x, y) in view coordinates lies over the handle.
    bool isOverHandle(double x, double y) const;
    CUIParamController* getController() const { return mController; }

private:
    // The handle point along the axis for the current value.
    void placeHandle();
    bool isEditing() const;
    CError* finishEdit();

    double mPressOffset[2] = {0.0, 0.0};
    std::int32_t mHandle[2] = {0, 0};
    std::int32_t mBase[2] = {0, 0};
    double mHandleSize[2] = {0.0, 0.0};
    double mTravel = 0.0;
    std::int32_t mPitPoints[3][2] = {};
    std::int32_t mPitRegions[3] = {0, 0, 0};
    // Frames 2, 3, 4, 5, 0, 1.
    CImageDrawList mLayers[6];
    CTarget<CGlobalSettings> mSettings;
    bool mHovered = false;
    bool mShadowHidden = false;
    bool mVertical = false;
    CTarget<CMultiChangeDisplay> mDisplay;
    double mValue = 0.0;
    CUIParamController* mController = nullptr;
};
