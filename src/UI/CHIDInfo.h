#pragma once

#include <cstdint>

#include "Core/CArray.h"

class CAttrMap;
class CHIDInfoUpdateHandler;

// The mouse and keyboard state of one editor, kept in its window shared
// data: the last known pointer position in screen points (origin at the top
// left of the main display, y downward), the buttons and modifier keys, and
// the position that drags and hit tests use. The window's input handlers
// fill it from each event's arguments, and from the platform's pointer when
// no event is at hand. "is-ctrl" is the Control key here (the key that
// plays the menu-shortcut role), "is-alt" the Alt key.
//
// The cursor hide counter and the hidden flag belong to the shared data's
// cursor logic (CWindowSharedData::setCursorVisible). UI thread only.
class CHIDInfo {
public:
    CHIDInfo() = default;
    CHIDInfo(const CHIDInfo&) = delete;
    CHIDInfo& operator=(const CHIDInfo&) = delete;

    // Reads the platform's pointer: the location when readLocation is set,
    // then always the modifiers and buttons; the event position takes the
    // new location only when both flags are set. Without a platform nothing
    // changes.
    void updateFromSystem(bool readLocation, bool useAsEventPosition);
    // The position from "x" and "y" (0.0 when missing or not numeric); unless
    // positionOnly, the buttons from "is-button-l" and "is-button-r" and the
    // modifiers as setModifiersFromEventParams does; finally the event
    // position becomes the new position.
    void setFromEventParams(CAttrMap& args, bool positionOnly);
    // "is-alt", "is-ctrl", "is-shift" (false when missing).
    void setModifiersFromEventParams(CAttrMap& args);
    // The program moves the cursor: position and event position become
    // (x, y), every registered handler is told in registration order, and
    // only then the platform's pointer is warped there. (x, y) are in the
    // editor's points, screenPointsPerPoint of the platform's screen points
    // each (other than 1 where a host's scale sets the editor's points
    // apart from the display's).
    void moveCursorTo(double x, double y, double screenPointsPerPoint = 1.0);

    // Appends the handler unless it is listed already.
    void addHandler(CHIDInfoUpdateHandler* handler);
    // Removes its first occurrence.
    void removeHandler(CHIDInfoUpdateHandler* handler);
    const CArray<CHIDInfoUpdateHandler*>& getHandlers() const { return mHandlers; }

    // Fields, in record order.
    std::int32_t cursorHideCounter = 0;
    std::uint8_t isAlt = 0;
    std::uint8_t isCtrl = 0;
    std::uint8_t cursorHidden = 0;
    std::uint8_t isButtonL = 0;
    std::uint8_t isButtonR = 0;
    std::uint8_t isShift = 0;
    double mouseX = 0.0;
    double mouseY = 0.0;
    double eventX = 0.0;
    double eventY = 0.0;

private:
    CArray<CHIDInfoUpdateHandler*> mHandlers;  // not owned
};
