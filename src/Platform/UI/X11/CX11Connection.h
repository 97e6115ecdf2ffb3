#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "Core/CCheckedObject.h"

// The process's own connection to the X server (never the host's), used on
// the UI thread only: the display, the atoms the back-end speaks, what the
// server offers (MIT-SHM, XFixes, RandR monitors, an input method), a hidden
// utility window (clipboard owner and requestor) and the errors of the
// connection.
//
// Errors: Xlib's default error handler ends the process, yet a request on a
// window that the host has just destroyed (BadWindow) is normal for an
// embedded window. While a connection is open, one process-wide handler is
// installed: errors of this connection are counted and logged, errors of
// every other connection (the host's) go on to the handler that was
// installed before. The same for I/O errors: a lost server marks this
// connection broken instead of ending the process, and the host's handler
// still sees its own connections' I/O errors.
class CX11Connection : public CCheckedObject {
public:
    struct Atoms {
        Atom xembed;
        Atom xembedInfo;
        Atom wmProtocols;
        Atom wmDeleteWindow;
        Atom wmState;
        Atom netWmName;
        Atom netWmState;
        Atom netWmStateModal;
        Atom netWmStateHidden;
        Atom netWmWindowType;
        Atom netWmWindowTypeDialog;
        Atom netWmWindowTypeNormal;
        Atom netWmWindowTypePopupMenu;
        Atom netFrameExtents;
        Atom motifWmHints;
        Atom netWorkarea;
        Atom netCurrentDesktop;
        Atom clipboard;
        Atom targets;
        Atom utf8String;
        Atom incr;
        Atom transfer;  // the property that clipboard reads arrive in
    };

    // Opens the display (null: $DISPLAY), loading the X libraries at the
    // first call (CX11Library); null when there is no display or they cannot
    // be loaded.
    static CX11Connection* open(const char* displayName);
    ~CX11Connection() override;
    CX11Connection(const CX11Connection&) = delete;
    CX11Connection& operator=(const CX11Connection&) = delete;

    Display* display() const { return mDisplay; }
    int fd() const { return mFd; }
    int screen() const { return mScreen; }
    Window root() const { return mRoot; }
    Visual* visual() const { return mVisual; }
    int depth() const { return mDepth; }
    Colormap colormap() const { return mColormap; }
    const Atoms& atoms() const { return mAtoms; }
    // A hidden window of ours that owns the clipboard and receives what
    // other clients send to us.
    Window utilityWindow() const { return mUtilityWindow; }
    // Null when the server offers no input method; text then comes from the
    // keysyms. Opened at the first call.
    XIM inputMethod();

    bool hasSharedMemory() const { return mSharedMemory; }
    bool hasXFixes() const { return mXFixes; }
    // RandR 1.5 or later (monitors).
    bool hasMonitors() const { return mMonitors; }
    int randrEventBase() const { return mRandrEventBase; }

    // Errors of this connection so far, and the last one's code.
    std::uint32_t errorCount() const { return mErrorCount; }
    int lastErrorCode() const { return mLastErrorCode; }
    // Sends what is buffered and waits until the server has handled it;
    // returns the number of errors it caused.
    std::uint32_t sync();
    // The server went away: nothing is sent any more.
    bool isBroken() const { return mBroken; }

    // Waits at most timeoutNs for an event that match accepts, reading from
    // this connection only; events of other kinds stay queued.
    bool waitForEvent(XEvent& out, Bool (*match)(Display*, XEvent*, XPointer), XPointer argument,
                      std::int64_t timeoutNs);
    // Events read already and not handled yet.
    bool hasQueuedEvents() const;

private:
    CX11Connection() = default;
    bool setUp();
    static int onError(Display* display, XErrorEvent* error);
    static int onIOError(Display* display);
    static void onIOErrorExit(Display* display, void* context);

    Display* mDisplay = nullptr;
    int mFd = -1;
    int mScreen = 0;
    Window mRoot = 0;
    Visual* mVisual = nullptr;
    int mDepth = 0;
    Colormap mColormap = 0;
    Window mUtilityWindow = 0;
    XIM mInputMethod = nullptr;
    bool mInputMethodTried = false;
    Atoms mAtoms{};
    bool mSharedMemory = false;
    bool mXFixes = false;
    bool mMonitors = false;
    int mRandrEventBase = 0;
    std::uint32_t mErrorCount = 0;
    int mLastErrorCode = 0;
    bool mBroken = false;
};
