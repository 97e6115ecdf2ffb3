/*
 * Binds each attribute name of the settings object to the handler that stores its converted value,
 * and computes the three precision curves as the exponential of a sum of logarithms. Every handler
 * overwrites exactly one field and returns null, so no value is refused here, and a field keeps
 * its default until its attribute arrives.
 */
#include "UI/CGlobalSettings.h"

#include <cmath>

TRV_CLASS_INFO_BEGIN(CGlobalSettings)
    TRV_BIND_ATTR("drag-precision", attrDragPrecision);
    TRV_BIND_ATTR("frames-per-second", attrFramesPerSecond);
    TRV_BIND_ATTR("is-curve-drag-adds-points", attrIsCurveDragAddsPoints);
    TRV_BIND_ATTR("is-eq-auto-click", attrIsEqAutoClick);
    TRV_BIND_ATTR("is-mouse-wheel-on-lists", attrIsMouseWheelOnLists);
    TRV_BIND_ATTR("mouse-wheel-precision", attrMouseWheelPrecision);
    TRV_BIND_ATTR("radial-knob-mode", attrRadialKnobMode);
    TRV_BIND_ATTR("shift-key-precision", attrShiftKeyPrecision);
    TRV_BIND_ATTR("show-knob-labels", attrShowKnobLabels);
    TRV_BIND_ATTR("show-preset-selector", attrShowPresetSelector);
    TRV_BIND_ATTR("show-virtual-keyboard", attrShowVirtualKeyboard);
    TRV_BIND_ATTR("tablet-mode", attrTabletMode);
TRV_CLASS_INFO_END

double CGlobalSettings::dragPrecisionFactor(double x) { return std::exp(std::log(0.05) + x * std::log(0.02)); }

// exp(log 0.2 + x log 0.025) is 0.2 × 0.025^x; x = 0.5 gives 0.2 × 0.158 ≈ 0.032.
double CGlobalSettings::mouseWheelPrecisionFactor(double x) {
    return std::exp(std::log(0.2) + x * std::log(0.025));
}

// The reciprocal turns a growing curve into a shrinking multiplier: x = 0.5 gives 1 / (1.5 × 2.58)
// ≈ 0.258.
double CGlobalSettings::shiftKeyPrecisionFactor(double x) {
    return 1.0 / std::exp(std::log(1.5) + x * std::log(20.0 / 3.0));
}

// x = 0.5 stores 0.05 × √0.02 ≈ 0.0071; x is not clamped here, so a value outside 0 to 1
// extrapolates along the curve.
CError* CGlobalSettings::attrDragPrecision(const CAttrValue& value) {
    dragPrecision = dragPrecisionFactor(value.getReal());
    return nullptr;
}

// Stored as given, with no range check here.
CError* CGlobalSettings::attrFramesPerSecond(const CAttrValue& value) {
    framesPerSecond = value.getInt();
    return nullptr;
}

CError* CGlobalSettings::attrIsCurveDragAddsPoints(const CAttrValue& value) {
    isCurveDragAddsPoints = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrIsEqAutoClick(const CAttrValue& value) {
    isEqAutoClick = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrIsMouseWheelOnLists(const CAttrValue& value) {
    isMouseWheelOnLists = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrMouseWheelPrecision(const CAttrValue& value) {
    mouseWheelPrecision = mouseWheelPrecisionFactor(value.getReal());
    return nullptr;
}

CError* CGlobalSettings::attrRadialKnobMode(const CAttrValue& value) {
    radialKnobMode = value.getBool();
    return nullptr;
}

// x = 0 stores 2/3 and x = 1 stores 0.1, so a larger setting makes shift-dragging finer.
CError* CGlobalSettings::attrShiftKeyPrecision(const CAttrValue& value) {
    shiftKeyPrecision = shiftKeyPrecisionFactor(value.getReal());
    return nullptr;
}

CError* CGlobalSettings::attrShowKnobLabels(const CAttrValue& value) {
    showKnobLabels = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrShowPresetSelector(const CAttrValue& value) {
    showPresetSelector = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrShowVirtualKeyboard(const CAttrValue& value) {
    showVirtualKeyboard = value.getBool();
    return nullptr;
}

CError* CGlobalSettings::attrTabletMode(const CAttrValue& value) {
    tabletMode = value.getBool();
    return nullptr;
}
