// The popup side of an X11 surface: the pointer and keyboard grabs of a
// shown popup and who takes them when it goes, Escape on a popup, whether a
// window is on the screen, and the titles of own windows.

#include "Platform/UI/X11/CX11Surface.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <cstring>
#include <string>

#include "Core/CByteBuffer.h"
#include "Platform/UI/X11/CX11Connection.h"
#include "Platform/UI/X11/CX11Platform.h"
#include "Platform/UI/X11/X11Functions.h"

namespace {

constexpr unsigned int kPopupGrabMask =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;

// The order in which grabbing popups were shown (UI thread only).
std::uint32_t gLastGrabRank = 0;

}  // namespace

bool CX11Surface::grabsWhileShown() const {
    const Params& params = getParams();
    return !isEmbedded() && params.isPopup && !params.isHelper;
}

void CX11Surface::takePopupGrab() {
    Display* display = mPlatform->getConnection()->display();
    mGrabRank = ++gLastGrabRank;
    // A press outside the popup reaches it (in root points outside its
    // frame); presses in our other windows reach them. Keys all come here:
    // a popup takes no key focus, so the keyboard grab only serves Escape.
    mGrabbed = XGrabPointer(display, mWindow, True, kPopupGrabMask, GrabModeAsync, GrabModeAsync, None, None,
                            CurrentTime) == GrabSuccess;
    if (mGrabbed) XGrabKeyboard(display, mWindow, False, GrabModeAsync, GrabModeAsync, CurrentTime);
}

void CX11Surface::releasePopupGrab() {
    if (!mGrabbed) return;
    mGrabbed = false;
    Display* display = mPlatform->getConnection()->display();
    // The grabs belong to the connection: this lets go of those a nested
    // popup took over too, which the latest one still shown takes again.
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    handGrabToLatestPopup();
}

void CX11Surface::handGrabToLatestPopup() {
    if (!mPlatform) return;
    CX11Surface* latest = nullptr;
    for (CX11Surface* surface : mPlatform->mSurfaces)
        if (surface != this && surface->isLive() && surface->mVisible && surface->grabsWhileShown() &&
            (!latest || surface->mGrabRank > latest->mGrabRank))
            latest = surface;
    if (latest) latest->takePopupGrab();
}

void CX11Surface::onPopupKey(KeySym keysym) {
    if (keysym != XK_Escape) return;
    // As the close box of a window: the window decides.
    if (!getEventTarget()) {
        hide();
        return;
    }
    send(CWindowEventArgs::kCloseWindow, nullptr);
}

bool CX11Surface::isOnScreen() {
    if (!mVisible || !isLive()) return false;
    XWindowAttributes attributes{};
    const bool viewable = XGetWindowAttributes(mPlatform->getConnection()->display(), mWindow, &attributes) &&
                          attributes.map_state == IsViewable;
    mPlatform->settle();
    return viewable;
}

void CX11Surface::setTitleProperties() {
    const CString& title = getParams().title;
    if (title.length() == 0) return;
    Display* display = mPlatform->getConnection()->display();
    CByteBuffer utf8;
    title.toUtf8(utf8);
    // The text ends at its terminating zero.
    const int length = int(std::strlen(reinterpret_cast<const char*>(utf8.data())));
    const Atom utf8String = mPlatform->getConnection()->atoms().utf8String;
    XChangeProperty(display, mWindow, mPlatform->getConnection()->atoms().netWmName, utf8String, 8, PropModeReplace,
                    utf8.data(), length);
    // WM_NAME: Latin-1 text as STRING, which every window manager reads;
    // other text as UTF8_STRING, which current ones read.
    std::string latin1;
    bool isLatin1 = true;
    for (int i = 0; i < title.length() && isLatin1; ++i) {
        const char32_t c = title.charAt(i);
        isLatin1 = c < 0x100;
        latin1.push_back(char(c));
    }
    if (isLatin1)
        XChangeProperty(display, mWindow, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
    else
        XChangeProperty(display, mWindow, XA_WM_NAME, utf8String, 8, PropModeReplace, utf8.data(), length);
}
