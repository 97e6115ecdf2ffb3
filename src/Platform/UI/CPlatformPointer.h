#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"

// The mouse pointer and keyboard modifiers as the editor sees them, in
// screen points (origin at the top left of the main display, y downward).
// UI thread only.
class CPlatformPointer : public CCheckedObject {
public:
    // Bits of getButtons.
    enum Button : std::uint32_t { kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 4 };
    // Bits of getModifiers. Control plays the part of the Command key
    // ("is-ctrl"), Alt is "is-alt".
    enum Modifier : std::uint32_t { kModifierShift = 1, kModifierControl = 2, kModifierAlt = 4 };

    ~CPlatformPointer() override = default;

    // The pointer's current location.
    virtual void getPosition(double& x, double& y) = 0;
    // The buttons held now.
    virtual std::uint32_t getButtons() = 0;
    // The modifier keys held now.
    virtual std::uint32_t getModifiers() = 0;
    // Moves the pointer.
    virtual void warp(double x, double y) = 0;
    // Hides (true) or shows (false) the cursor; the calls do not nest here
    // (the shared data counts them).
    virtual void setCursorHidden(bool hidden) = 0;
};
