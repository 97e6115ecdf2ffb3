#pragma once

#include <cstdint>

#include "Core/CObject.h"

// "ui:global-settings", the object "ui.global-settings": the user's
// interaction preferences. Each attribute handler converts its value once
// into the field that readers use; a value that does not convert counts as
// 0.0, 0 or false. The precisions arrive on a 0-to-1 scale and become
// multipliers on exponential curves:
//   "drag-precision" x         0.05 x 0.02^x       (0.05 ... 0.001)
//   "mouse-wheel-precision" x  0.2 x 0.025^x       (0.2 ... 0.005)
//   "shift-key-precision" x    1 / (1.5 x (20/3)^x) (2/3 ... 0.1)
class CGlobalSettings : public CObject {
    TRV_OBJECT_CLASS(CGlobalSettings, CObject)
public:
    CGlobalSettings() = default;

    // The factors of the three precision curves for a setting x.
    static double dragPrecisionFactor(double x);
    static double mouseWheelPrecisionFactor(double x);
    static double shiftKeyPrecisionFactor(double x);

    virtual CError* attrDragPrecision(const CAttrValue& value);
    virtual CError* attrFramesPerSecond(const CAttrValue& value);
    virtual CError* attrIsCurveDragAddsPoints(const CAttrValue& value);
    virtual CError* attrIsEqAutoClick(const CAttrValue& value);
    virtual CError* attrIsMouseWheelOnLists(const CAttrValue& value);
    virtual CError* attrMouseWheelPrecision(const CAttrValue& value);
    virtual CError* attrRadialKnobMode(const CAttrValue& value);
    virtual CError* attrShiftKeyPrecision(const CAttrValue& value);
    virtual CError* attrShowKnobLabels(const CAttrValue& value);
    virtual CError* attrShowPresetSelector(const CAttrValue& value);
    virtual CError* attrShowVirtualKeyboard(const CAttrValue& value);
    virtual CError* attrTabletMode(const CAttrValue& value);

    // ---- The converted values (read directly) ----
    double dragPrecision = 0.0;
    std::int32_t framesPerSecond = 0;
    bool isCurveDragAddsPoints = true;
    bool isEqAutoClick = false;
    bool isMouseWheelOnLists = false;
    bool radialKnobMode = false;
    bool showKnobLabels = true;
    bool showPresetSelector = false;
    bool showVirtualKeyboard = true;
    bool tabletMode = false;
    double mouseWheelPrecision = 0.0;
    double shiftKeyPrecision = 0.0;
};
