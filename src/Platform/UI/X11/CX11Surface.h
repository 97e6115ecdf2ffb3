#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "Platform/UI/CNativeSurface.h"
#include "Platform/UI/CWindowEventArgs.h"
#include "Platform/UI/X11/CX11ClickCounter.h"
#include "Platform/UI/X11/CX11Viewability.h"

class CX11Image;
class CX11Platform;

// A surface of the X11 back-end: an X window of our own connection.
//
// Embedded: a child of the host's window (Params::parent, the window id)
// that follows XEmbed (_XEMBED_INFO, its mapped flag following show and
// hide); it is moved and resized only when asked. Own windows are
// top-level: popups and helpers override-redirect (a popup grabs the
// pointer and the keyboard while shown, so that a press outside it reaches
// it and Escape asks it to close; a helper does not), the others dialogs
// (_NET_WM_WINDOW_TYPE_DIALOG, modal ones with _NET_WM_STATE_MODAL) except
// the main window of a stand-alone editor, all with WM_TRANSIENT_FOR the
// opener's top-level window when there is an opener, and with the title of
// Params in WM_NAME and (UTF-8) _NET_WM_NAME. When a popup that holds the
// grabs hides or goes, the latest popup still shown takes them again, so a
// popup under a nested one closed keeps getting its presses outside.
//
// Input becomes the window events of CWindowEventArgs: "x", "y" in root
// points (pixels divided by the pixel ratio), click counts per button in
// time and distance (CX11ClickCounter), Enter and Motion "mouse-move", Leave
// "mouse-exit". Keys are taken only while the editor wants them
// (setKeyboardFocus until the focus goes elsewhere or
// releaseKeyboardFocus): otherwise the window
// does not select them, so they go on to the host's windows and its
// shortcuts keep working.
//
// Painting: Expose and invalidate gather into one "paint" run from the UI
// loop; blits during it go through the window's CX11Image (only pixels that
// changed, and what was exposed, are sent). Nothing is painted while the
// window cannot be seen (CX11Viewability: hidden, unmapped with a window that
// holds it, wholly covered, minimised); "update-viewable" tells the window
// when that changes, and what waited is painted when it can be seen again.
// A ConfigureNotify of the window or of a window that holds it (the host's,
// a window manager's frame moving it) sends "window-moved". An own window
// that then stands where it was never asked to be (by setFrame, or as made)
// was moved by the window manager (the user dragging it with the window
// manager, its keyboard move): "is-moved-by-user" tells so, and its frame
// takes that place. A change of the pixel ratio leaves an own window where
// it is on the screen, in pixels, until its window places it anew; an
// embedded one keeps its points. A window that the host or the system
// destroys sends "close-window" once; events of windows no longer ours are
// never looked at.
class CX11Surface : public CNativeSurface {
public:
    CX11Surface(const Params& params, CX11Platform& platform, std::uint32_t id);
    ~CX11Surface() override;

    // Makes the window; false when the system refuses (a parent that does
    // not exist, no display).
    bool create();

    // ---- CNativeSurface ----
    CPlatformRect getFrame() override;
    void setFrame(const CPlatformRect& frame) override;
    void show() override;
    void hide() override;
    bool isVisible() override { return mVisible; }
    // Asks the server whether the window is viewable (mapped, and every
    // ancestor mapped).
    bool isOnScreen() override;
    bool isViewable() override { return mVisible && mViewability.isViewable(); }
    void raise() override;
    void iconify() override;
    void close() override;
    double getPixelRatio() override { return mRatio; }
    CPlatformRect getOpenerTopLevelFrame() override;
    CPlatformRect getParentScreenFrame() override;
    bool isInsideHostWindow() override;
    void setKeyboardFocus() override;
    bool hasKeyboardFocus() override { return mWantsKeys; }
    void releaseKeyboardFocus() override;
    void invalidate(const CPlatformRect& rect) override;
    bool blit(const std::uint8_t* pixels, std::int32_t strideBytes, const CPlatformPixelRect& source,
              const CPlatformRect& destination) override;

    // The host's scale for this surface (0: none, the display's ratio
    // holds); a change sends "update-pixel-size".
    void setHostScale(double scale) override;
    // A round trip; a DestroyNotify of the window waiting unread is handled
    // at once (see destroyedBySystem).
    bool confirmWindow() override;

    // ---- For the back-end ----
    std::uint32_t getId() const { return mId; }
    Window getWindow() const { return mWindow; }
    // The window still exists and is ours.
    bool isLive() const { return mWindow != 0; }
    bool usesSharedMemory() const;
    // Handles an event of this surface's window.
    void handleEvent(XEvent& event);
    // The posted paint.
    void runPaint();
    // Images put on the window so far (each blit that sent pixels).
    std::uint32_t getImagesPut() const { return mImagesPut; }
    // Pixels converted into the window's copy so far (every blit's).
    std::uint64_t getPixelsConverted() const;
    // The windows that hold this one, followed for its viewability.
    const CX11Viewability& getViewability() const { return mViewability; }
    // An event of a window that holds this one.
    void handleAncestorEvent(XEvent& event);
    // The display's ratio changed: a surface without a host scale follows.
    void displayRatioChanged();
    // The system took the window away (the connection was lost).
    void lostBySystem();
    // The platform goes: the window goes without a word.
    void detachPlatform();

private:
    CWindowEventArgs::Pointer pointerFromEvent(unsigned int state, int xRoot, int yRoot) const;
    void onButton(const XButtonEvent& event, bool isDown);
    void onMotion(XEvent& event);
    void onKey(XKeyEvent& event);
    void onClientMessage(const XClientMessageEvent& event);
    void onExpose(const XExposeEvent& event);
    // A ConfigureNotify of the window: "window-moved", telling whether it
    // was moved by someone else.
    void onConfigure();
    // The root position (pixels) that the window was asked to take; the
    // last kAskedPlaces are kept, since the window manager's answers to a
    // run of moves (a drag) arrive after later ones were asked.
    void noteAskedPlace(int x, int y);
    // Whether the window's root position is one that was asked for it, or
    // the window lies that far inside a window manager's frame put there
    // (_NET_FRAME_EXTENTS: the frame takes the place asked).
    bool isAskedPlace(int x, int y);
    void destroyedBySystem();
    void onViewabilityEvent(const XEvent& event);
    // After the viewability was read: on a change, what waited is painted
    // and "update-viewable" sent.
    void viewabilityChanged(bool changed);
    void applyRatio(double ratio);
    void schedulePaint();
    void updateEventMask();
    // The input context of the connection's input method, made when the
    // window first takes keys (not at all without an input method).
    void makeInputContext();
    void dropKeys();
    void releaseWindow(bool destroyWindow);
    void setXEmbedMapped(bool mapped);
    void setSizeHints();
    std::int32_t toPixels(double points) const;
    // Sends an event; false when the surface went away while it ran.
    bool send(const char* name, CAttrMap* args);
    Window openerTopLevelWindow();
    // ---- Popups and titles (CX11SurfacePopups.cpp) ----
    // A popup (not a helper) that grabs the pointer and keyboard while shown.
    bool grabsWhileShown() const;
    // Grabs the pointer and the keyboard for this popup, shown last.
    void takePopupGrab();
    // Lets go of the grabs (when held), then hands them to the popup shown
    // last among those still shown.
    void releasePopupGrab();
    void handGrabToLatestPopup();
    // A key that reached a grabbing popup: Escape asks it to close.
    void onPopupKey(KeySym keysym);
    // WM_NAME and _NET_WM_NAME from the title of Params.
    void setTitleProperties();

    CX11Platform* mPlatform;
    std::uint32_t mId;
    Window mWindow = 0;
    Window mParent = 0;
    GC mGC = nullptr;
    XIC mInputContext = nullptr;  // made when the window first takes keys
    bool mInputContextTried = false;
    CX11Image* mImage = nullptr;
    CPlatformRect mFrame;
    double mRatio = 1.0;
    bool mVisible = false;
    bool mClosed = false;
    bool mWantsKeys = false;
    bool mPainting = false;
    bool mPaintPosted = false;
    bool mGrabbed = false;
    std::uint32_t mGrabRank = 0;  // the order in which grabbing popups were shown
    bool mPointerInside = false;  // "mouse-exit" not sent since it came in
    unsigned long mFocusSerial = 0;  // the request that asked for the focus
    unsigned long mInputMask = 0;     // what the input context asks to see
    CPlatformRect mPendingPaint;
    CPlatformPixelRect mForced;  // pixels to send whether they changed or not
    CPlatformPixelRect mBlitted;  // the bounds of the current paint's blits
    CX11ClickCounter mClicks;
    CX11Viewability mViewability;
    bool mReportedViewable = false;  // isViewable when last told
    std::uint32_t mImagesPut = 0;
    static constexpr int kAskedPlaces = 16;
    int mAskedX[kAskedPlaces] = {};
    int mAskedY[kAskedPlaces] = {};
    int mAskedCount = 0;
    int mAskedNext = 0;
};
