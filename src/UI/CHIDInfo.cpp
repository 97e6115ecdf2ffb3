/*
 * Fills the input-state record from two sources, the platform's pointer and an event's attribute
 * map, and lets the program move the cursor while notifying observers. The helpers turn missing
 * attributes into 0.0 or 0 and find the current platform's pointer, which may be absent.
 * moveCursorTo stores the new position before the handlers run, so they already read it, and warps
 * the real pointer last.
 */
#include "UI/CHIDInfo.h"

#include "Core/CAttrMap.h"
#include "Platform/UI/CPlatformPointer.h"
#include "Platform/UI/CUIPlatform.h"
#include "UI/CHIDInfoUpdateHandler.h"

namespace {

// A missing "x" or "y" reads as 0.0.
double realArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getReal() : 0.0;
}

// Flags are kept as 0 or 1 bytes; a missing or false attribute gives 0.
std::uint8_t hidFlagArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool() ? 1 : 0;
}

// Null when no platform is current or it gives no pointer; callers then skip the platform step.
CPlatformPointer* platformPointer() {
    CUIPlatform* platform = CUIPlatform::getCurrent();
    return platform ? platform->getPointer() : nullptr;
}

}  // namespace

void CHIDInfo::updateFromSystem(bool readLocation, bool useAsEventPosition) {
    CPlatformPointer* pointer = platformPointer();
    if (!pointer) return;
    // Without readLocation the stored position stays and only the keys and buttons are refreshed.
    if (readLocation) pointer->getPosition(mouseX, mouseY);
    const std::uint32_t modifiers = pointer->getModifiers();
    isAlt = (modifiers & CPlatformPointer::kModifierAlt) ? 1 : 0;
    isCtrl = (modifiers & CPlatformPointer::kModifierControl) ? 1 : 0;
    isShift = (modifiers & CPlatformPointer::kModifierShift) ? 1 : 0;
    const std::uint32_t buttons = pointer->getButtons();
    isButtonL = (buttons & CPlatformPointer::kButtonLeft) ? 1 : 0;
    isButtonR = (buttons & CPlatformPointer::kButtonRight) ? 1 : 0;
    if (readLocation && useAsEventPosition) {
        eventX = mouseX;
        eventY = mouseY;
    }
}

void CHIDInfo::setFromEventParams(CAttrMap& args, bool positionOnly) {
    mouseX = realArg(args, "x");
    mouseY = realArg(args, "y");
    if (!positionOnly) {
        isButtonL = hidFlagArg(args, "is-button-l");
        isButtonR = hidFlagArg(args, "is-button-r");
        setModifiersFromEventParams(args);
    }
    // The event position follows even when positionOnly is set, so hit tests use this event's
    // point.
    eventX = mouseX;
    eventY = mouseY;
}

void CHIDInfo::setModifiersFromEventParams(CAttrMap& args) {
    isAlt = hidFlagArg(args, "is-alt");
    isCtrl = hidFlagArg(args, "is-ctrl");
    isShift = hidFlagArg(args, "is-shift");
}

void CHIDInfo::moveCursorTo(double x, double y, double screenPointsPerPoint) {
    mouseX = eventX = x;
    mouseY = eventY = y;
    // By index: a handler may change the list while it runs.
    for (int i = 0; i < mHandlers.count(); ++i) mHandlers[i]->handleHIDInfoUpdate();
    // Without a platform pointer the stored position and the handlers still change; only the warp
    // is skipped.
    if (CPlatformPointer* pointer = platformPointer())
        pointer->warp(x * screenPointsPerPoint, y * screenPointsPerPoint);
}

void CHIDInfo::addHandler(CHIDInfoUpdateHandler* handler) {
    // The duplicate check keeps a handler from being told twice about one move.
    if (mHandlers.indexOf(handler) < 0) mHandlers.add(handler);
}

void CHIDInfo::removeHandler(CHIDInfoUpdateHandler* handler) {
    const int index = mHandlers.indexOf(handler);
    if (index >= 0) mHandlers.remove(index);
}
