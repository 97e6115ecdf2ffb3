/*
 * Answers pointer questions for the X11 back-end: one XQueryPointer on the root per call gives
 * position, buttons and modifiers, position is turned into points with the back-end's pixel ratio,
 * XWarpPointer moves the pointer and XFixes hides the cursor over the whole screen. Each call
 * acquires the connection and ends with settle, so the connection may open for the call and close
 * again at once; a hidden cursor keeps it open through isIdle.
 */
#include "Platform/UI/X11/CX11Pointer.h"

#include <X11/extensions/Xfixes.h>

#include <cmath>

#include "Platform/UI/X11/CX11Connection.h"
#include "Platform/UI/X11/CX11Platform.h"
#include "Platform/UI/X11/X11Functions.h"

std::uint32_t CX11Pointer::buttonsOf(unsigned int state) {
    std::uint32_t buttons = 0;
    // Button3 is the right and Button2 the middle button in X.
    if (state & Button1Mask) buttons |= kButtonLeft;
    if (state & Button3Mask) buttons |= kButtonRight;
    if (state & Button2Mask) buttons |= kButtonMiddle;
    return buttons;
}

std::uint32_t CX11Pointer::modifiersOf(unsigned int state) {
    std::uint32_t modifiers = 0;
    if (state & ShiftMask) modifiers |= kModifierShift;
    if (state & ControlMask) modifiers |= kModifierControl;
    if (state & Mod1Mask) modifiers |= kModifierAlt;
    return modifiers;
}

bool CX11Pointer::query(int& x, int& y, unsigned int& mask) {
    x = y = 0;
    mask = 0;
    CX11Connection* connection = mPlatform.acquireConnection();
    // Without a display, position and mask stay 0 and false is returned.
    if (!connection) return false;
    Window root = 0, child = 0;
    int windowX = 0, windowY = 0;
    const bool ok = XQueryPointer(connection->display(), connection->root(), &root, &child, &x, &y, &windowX,
                                  &windowY, &mask) != 0;
    mPlatform.settle();
    return ok;
}

void CX11Pointer::getPosition(double& x, double& y) {
    int px = 0, py = 0;
    unsigned int mask = 0;
    query(px, py, mask);
    // Example: root pixel 300 at ratio 1.5 gives 200 points.
    const double ratio = mPlatform.getPixelRatio();
    x = px / ratio;
    y = py / ratio;
}

std::uint32_t CX11Pointer::getButtons() {
    int x = 0, y = 0;
    unsigned int mask = 0;
    query(x, y, mask);
    return buttonsOf(mask);
}

std::uint32_t CX11Pointer::getModifiers() {
    int x = 0, y = 0;
    unsigned int mask = 0;
    query(x, y, mask);
    return modifiersOf(mask);
}

void CX11Pointer::warp(double x, double y) {
    CX11Connection* connection = mPlatform.acquireConnection();
    if (!connection) return;
    const double ratio = mPlatform.getPixelRatio();
    // Points back to root pixels, rounded to the nearest.
    XWarpPointer(connection->display(), None, connection->root(), 0, 0, 0, 0, int(std::lround(x * ratio)),
                 int(std::lround(y * ratio)));
    XFlush(connection->display());
    mPlatform.settle();
}

void CX11Pointer::setCursorHidden(bool hidden) {
    if (hidden == mHidden) return;
    // Hiding may open a connection; showing only uses an open one, because when the connection
    // closes the server shows the cursor again and connectionClosed clears mHidden.
    CX11Connection* connection = hidden ? mPlatform.acquireConnection() : mPlatform.getConnection();
    // Recorded even without XFixes, so isIdle keeps the connection while the cursor is meant to be
    // hidden.
    mHidden = hidden;
    if (connection && connection->hasXFixes()) {
        if (hidden)
            XFixesHideCursor(connection->display(), connection->root());
        else
            XFixesShowCursor(connection->display(), connection->root());
        XFlush(connection->display());
    }
    mPlatform.settle();
}
