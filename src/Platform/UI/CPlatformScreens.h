#pragma once

#include "Core/CCheckedObject.h"
#include "Platform/UI/CPlatformRect.h"

// The displays, in screen points: index 0 is the main display, whose top
// left corner is the origin. UI thread only.
class CPlatformScreens : public CCheckedObject {
public:
    ~CPlatformScreens() override = default;

    // At least 1.
    virtual int getCount() = 0;
    // The whole display; an index out of range gives the main display's.
    virtual CPlatformRect getFrame(int index) = 0;
    // The part that windows may use (without panels and docks).
    virtual CPlatformRect getVisibleFrame(int index) = 0;
};
