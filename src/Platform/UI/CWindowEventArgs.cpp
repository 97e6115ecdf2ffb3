/*
 * Fills a window event's argument map through CAttrMap::getOrCreate, so a name already present is
 * overwritten, and returns the event's name; shared helpers turn pointer and modifier bits into
 * 0/1 flags and positions into reals.
 */
#include "Platform/UI/CWindowEventArgs.h"

#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CString.h"
#include "Platform/UI/CPlatformPointer.h"

namespace {

void setInt(CAttrMap& args, const char* name, std::int32_t value) { args.getOrCreate(name)->value.setInt(value); }
void setFlag(CAttrMap& args, const char* name, bool value) { setInt(args, name, value ? 1 : 0); }
void setReal(CAttrMap& args, const char* name, double value) { args.getOrCreate(name)->value.setReal(value); }

void addModifiers(CAttrMap& args, std::uint32_t modifiers) {
    setFlag(args, "is-alt", (modifiers & CPlatformPointer::kModifierAlt) != 0);
    setFlag(args, "is-ctrl", (modifiers & CPlatformPointer::kModifierControl) != 0);
    setFlag(args, "is-shift", (modifiers & CPlatformPointer::kModifierShift) != 0);
}

void addPointer(CAttrMap& args, const CWindowEventArgs::Pointer& pointer) {
    setReal(args, "x", pointer.x);
    setReal(args, "y", pointer.y);
    setFlag(args, "is-button-l", (pointer.buttons & CPlatformPointer::kButtonLeft) != 0);
    setFlag(args, "is-button-r", (pointer.buttons & CPlatformPointer::kButtonRight) != 0);
    addModifiers(args, pointer.modifiers);
}

}  // namespace

const char* CWindowEventArgs::mouseButton(CAttrMap& args, std::int32_t button, bool isDown, std::int32_t clickCount,
                                          const Pointer& pointer) {
    setInt(args, "button", button);
    setFlag(args, "is-button-down", isDown);
    // Parity decides: a click count of 2 or 4 gives 1, and 1 or 3 gives 0.
    setFlag(args, "is-double-click", clickCount % 2 == 0);
    addPointer(args, pointer);
    // Buttons 3 and 4 keep every mouse-button argument and add xbutton (forward 1, back 2), and
    // are sent as mouse-xbutton.
    if (button == kButtonForward || button == kButtonBack) {
        setInt(args, "xbutton", button == kButtonForward ? 1 : 2);
        return kMouseXButton;
    }
    return kMouseButton;
}

const char* CWindowEventArgs::mouseMove(CAttrMap& args, const Pointer& pointer) {
    addPointer(args, pointer);
    return kMouseMove;
}

const char* CWindowEventArgs::mouseWheel(CAttrMap& args, double deltaY, const Pointer& pointer) {
    // Written as a negation so that a NaN delta is dropped too; returning before any set leaves
    // args untouched.
    if (!(std::fabs(deltaY) >= kMinWheelDelta)) return nullptr;
    // Only the sign travels: deltaY 0.5 and 3 both give 1, and -0.02 gives -1.
    setInt(args, "delta", deltaY > 0.0 ? 1 : -1);
    addPointer(args, pointer);
    return kMouseWheel;
}

const char* CWindowEventArgs::keyPress(CAttrMap& args, std::int32_t keycode, std::uint32_t modifiers) {
    addModifiers(args, modifiers);
    setInt(args, "keycode", keycode);
    return kKeyPress;
}

const char* CWindowEventArgs::paint(CAttrMap& args, const CPlatformRect& rect) {
    setReal(args, "x", rect.x);
    setReal(args, "y", rect.y);
    setReal(args, "width", rect.width);
    setReal(args, "height", rect.height);
    return kPaint;
}

const char* CWindowEventArgs::dropFiles(CAttrMap& args, const CString* paths, int count, double x, double y) {
    // A negative count is treated as zero, so only count and the position are set.
    if (count < 0) count = 0;
    setInt(args, "count", count);
    // Each path goes in as text under its index, "0" to "count-1", so paths must hold count
    // entries.
    for (int i = 0; i < count; ++i) args.getOrCreate(CString::fromInt(i))->value.setText(paths[i]);
    setReal(args, "x", x);
    setReal(args, "y", y);
    return kDropFiles;
}

const char* CWindowEventArgs::windowMoved(CAttrMap& args, bool byUser) {
    setFlag(args, "is-moved-by-user", byUser);
    return kWindowMoved;
}
