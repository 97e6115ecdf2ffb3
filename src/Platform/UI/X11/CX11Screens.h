#pragma once

#include "Core/CArray.h"
#include "Platform/UI/CPlatformScreens.h"

class CX11Platform;

// The displays of the X11 back-end, asked of the server at each call: the
// RandR monitors (the primary one first), else the root window; the
// visible frame of each is its part of the work area (_NET_WORKAREA of the
// current desktop), the whole monitor without one. Root points: pixels
// divided by the display's pixel ratio.
class CX11Screens : public CPlatformScreens {
public:
    explicit CX11Screens(CX11Platform& platform) : mPlatform(platform) {}

    int getCount() override;
    CPlatformRect getFrame(int index) override;
    CPlatformRect getVisibleFrame(int index) override;

private:
    struct Screen {
        CPlatformRect frame;
        CPlatformRect visible;
    };
    void query(CArray<Screen>& screens);
    Screen at(int index);

    CX11Platform& mPlatform;
};
