#pragma once

#include "Platform/UI/CPlatformPointer.h"

class CX11Platform;

// The pointer of the X11 back-end: XQueryPointer on the root window (root
// points: pixels divided by the display's pixel ratio), XWarpPointer, and
// XFixes to hide the cursor on the whole screen.
class CX11Pointer : public CPlatformPointer {
public:
    explicit CX11Pointer(CX11Platform& platform) : mPlatform(platform) {}

    void getPosition(double& x, double& y) override;
    std::uint32_t getButtons() override;
    std::uint32_t getModifiers() override;
    void warp(double x, double y) override;
    void setCursorHidden(bool hidden) override;

    bool isCursorHidden() const { return mHidden; }
    // The connection closed: the server has shown the cursor again.
    void connectionClosed() { mHidden = false; }

    // CPlatformPointer bits of an X state mask.
    static std::uint32_t buttonsOf(unsigned int state);
    static std::uint32_t modifiersOf(unsigned int state);

private:
    bool query(int& x, int& y, unsigned int& mask);

    CX11Platform& mPlatform;
    bool mHidden = false;
};
