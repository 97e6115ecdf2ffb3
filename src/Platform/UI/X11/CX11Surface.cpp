/*
 * Implements one window of the X11 back-end: create makes the X window (own top-level,
 * override-redirect popup, or XEmbed child of a host window) and releaseWindow frees it and its
 * GC, input context and image. Frames are kept in points and turned into pixels with mRatio, the
 * host scale when one is set, else the back-end's pixel ratio. Painting is deferred: invalidate
 * merges into mPendingPaint and posts one paint; runPaint sends a paint event during which blit
 * writes into a CX11Image copy and puts what changed. send reports whether the surface outlived
 * its handler, and callers stop when it did not.
 */
#include "Platform/UI/X11/CX11Surface.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdint>

#include "Core/CAttrMap.h"
#include "Core/CString.h"
#include "Platform/UI/X11/CX11Connection.h"
#include "Platform/UI/X11/CX11Image.h"
#include "Platform/UI/X11/CX11InputMap.h"
#include "Platform/UI/X11/CX11Platform.h"
#include "Platform/UI/X11/CX11Pointer.h"
#include "Platform/UI/X11/X11Functions.h"

namespace {

// What every window of ours listens to; keys only while they are wanted.
constexpr long kBaseEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                EnterWindowMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask |
                                VisibilityChangeMask | PropertyChangeMask;

// XEmbed messages and flags.
constexpr long kXEmbedRequestFocus = 3;
constexpr long kXEmbedFocusOut = 5;
// Flag bit of the _XEMBED_INFO property that tells the embedder to map the window.
constexpr long kXEmbedMapped = 1;

// X refuses zero-size windows, so 0 or fewer pixels become 1.
unsigned int atLeastOne(std::int32_t pixels) { return pixels > 0 ? unsigned(pixels) : 1u; }

// The top-level window that holds window: the first one up the tree with
// WM_STATE (a client window of the window manager), else the one just
// below the root. 0 when the tree cannot be walked.
Window topLevelAncestor(CX11Connection& connection, Window window) {
    Display* display = connection.display();
    // The walk gives up after 64 levels and returns 0, as a failed query does.
    for (int depth = 0; window && depth < 64; ++depth) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Length 0 only asks whether WM_STATE exists; a type other than None says it does.
        if (XGetWindowProperty(display, window, connection.atoms().wmState, 0, 0, False, AnyPropertyType, &type,
                               &format, &count, &after, &data) == Success) {
            if (data) XFree(data);
            if (type != None) return window;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &childCount)) return 0;
        if (children) XFree(children);
        // A child of the root without WM_STATE counts as the top level.
        if (parent == root || parent == 0) return window;
        window = parent;
    }
    return 0;
}

// The frame of a window in root pixels; false when it does not exist.
bool rootFrame(CX11Connection& connection, Window window, int& x, int& y, unsigned int& width,
               unsigned int& height) {
    Display* display = connection.display();
    Window root = 0, child = 0;
    int localX = 0, localY = 0;
    unsigned int border = 0, depth = 0;
    if (!XGetGeometry(display, window, &root, &localX, &localY, &width, &height, &border, &depth)) return false;
    // The position is translated to the root because XGetGeometry gives it relative to the parent,
    // which for a top-level may be a window manager frame.
    return XTranslateCoordinates(display, window, connection.root(), 0, 0, &x, &y, &child) != 0;
}

}  // namespace

CX11Surface::CX11Surface(const Params& params, CX11Platform& platform, std::uint32_t id)
    : CNativeSurface(params), mPlatform(&platform), mId(id), mFrame(params.frame) {}

CX11Surface::~CX11Surface() {
    // A detached surface has already released its window and is out of the back-end's list.
    if (!mPlatform) return;
    releaseWindow(true);
    mPlatform->forget(this);
}

// Example: 10.3 points at ratio 1.5 is 15.45, rounded to 15 pixels.
std::int32_t CX11Surface::toPixels(double points) const { return std::int32_t(std::lround(points * mRatio)); }

bool CX11Surface::usesSharedMemory() const { return mImage && mImage->usesSharedMemory(); }

// ---------------------------------------------------------------------------
// Making and releasing the window
// ---------------------------------------------------------------------------

bool CX11Surface::create() {
    CX11Connection* connection = mPlatform->acquireConnection();
    // No connection means no window; the back-end then deletes the surface.
    if (!connection) return false;
    Display* display = connection->display();
    const CX11Connection::Atoms& atoms = connection->atoms();
    const Params& params = getParams();
    const bool embedded = isEmbedded();
    const bool popup = !embedded && params.isPopup;
    // The ratio is fixed before any conversion below uses it.
    mRatio = getHostScale() > 0.0 ? getHostScale() : mPlatform->getPixelRatio();
    if (embedded) {
        // For an embedded surface the params' parent value is the host's window id.
        mParent = Window(params.parent);
        XWindowAttributes attributes;
        // The host's window must exist (a round trip).
        if (!mParent || !XGetWindowAttributes(display, mParent, &attributes)) return false;
    } else {
        mParent = connection->root();
    }

    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // what was there stays until painted
    attributes.border_pixel = 0;
    attributes.colormap = connection->colormap();
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = kBaseEventMask;
    // Popups bypass the window manager and ask for save-under.
    attributes.override_redirect = popup ? True : False;
    attributes.save_under = popup ? True : False;
    // The error count before the request tells errors it caused apart from earlier ones after the
    // sync.
    const std::uint32_t errors = connection->errorCount();
    mWindow = XCreateWindow(display, mParent, toPixels(mFrame.x), toPixels(mFrame.y),
                            atLeastOne(toPixels(mFrame.width)), atLeastOne(toPixels(mFrame.height)), 0,
                            connection->depth(), InputOutput, connection->visual(),
                            CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask |
                                CWOverrideRedirect | CWSaveUnder,
                            &attributes);
    // When sync reports above 0 or the error count moved, the window id is destroyed and create
    // fails, so no half-made window is used.
    if (connection->sync() > 0 || connection->errorCount() != errors) {
        if (mWindow) XDestroyWindow(display, mWindow);
        mWindow = 0;
        return false;
    }
    // The asked place is remembered so the ConfigureNotify it brings is not taken for the user's
    // move.
    if (!embedded) noteAskedPlace(toPixels(mFrame.x), toPixels(mFrame.y));
    XGCValues values{};
    // No GraphicsExpose or NoExpose events from drawing with this GC.
    values.graphics_exposures = False;
    mGC = XCreateGC(display, mWindow, GCGraphicsExposures, &values);

    if (embedded) {
        // Embedded windows start with the mapped flag off; show() turns it on.
        setXEmbedMapped(false);
    } else {
        setSizeHints();
        if (XWMHints* hints = XAllocWMHints()) {
            hints->flags = InputHint | StateHint;
            hints->input = popup ? False : True;  // popups never take the keys
            hints->initial_state = NormalState;
            XSetWMHints(display, mWindow, hints);
            XFree(hints);
        }
        char name[] = "ondalis";
        char className[] = "Ondalis";
        XClassHint classHint{name, className};
        XSetClassHint(display, mWindow, &classHint);
        if (!popup) {
            Atom protocols[] = {atoms.wmDeleteWindow};
            // With WM_DELETE_WINDOW the close box sends a ClientMessage, handled in
            // onClientMessage, instead of the window manager killing the connection.
            XSetWMProtocols(display, mWindow, protocols, 1);
        }
        // Transient for the opener's top level: its own window, or for an embedded opener the
        // host's top-level window.
        if (const Window opener = openerTopLevelWindow()) XSetTransientForHint(display, mWindow, opener);
        // Every own window but a stand-alone editor's main window belongs
        // to the editor (or the host's window that holds it): a dialog.
        const long type = long(popup                 ? atoms.netWmWindowTypePopupMenu
                               : params.isMainWindow ? atoms.netWmWindowTypeNormal
                                                     : atoms.netWmWindowTypeDialog);
        XChangeProperty(display, mWindow, atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        if (params.hasOwnTitleBar) {
            // The window manager's decorations off (the hints that window
            // managers read for that: flags, functions, decorations, input
            // mode, status; flag 2 says the decorations are given, 0: none).
            const long hints[5] = {2, 0, 0, 0, 0};
            XChangeProperty(display, mWindow, atoms.motifWmHints, atoms.motifWmHints, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(hints), 5);
        }
        if (params.isModal) {
            const long state = long(atoms.netWmStateModal);
            XChangeProperty(display, mWindow, atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&state), 1);
        }
        setTitleProperties();
    }
    // The callback answers whether any surface other than the given tracker watches an ancestor
    // window, searching the back-end passed as context.
    mViewability.follow(
        *connection, mWindow,
        [](void* context, Window ancestor, const CX11Viewability* except) {
            for (CX11Surface* surface : static_cast<CX11Platform*>(context)->mSurfaces)
                if (&surface->mViewability != except && surface->mViewability.watches(ancestor)) return true;
            return false;
        },
        mPlatform);
    XFlush(display);
    return true;
}

void CX11Surface::makeInputContext() {
    // Tried once per window: a failed XCreateIC is not retried until releaseWindow resets
    // mInputContextTried.
    if (mInputContext || mInputContextTried || !isLive()) return;
    mInputContextTried = true;
    if (XIM method = mPlatform->getConnection()->inputMethod()) {
        mInputContext = XCreateIC(method, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                                  mWindow, XNFocusWindow, mWindow, nullptr);
        // mInputMask gets the events the input method wants to see; updateEventMask adds them
        // while keys are wanted.
        if (mInputContext) XGetICValues(mInputContext, XNFilterEvents, &mInputMask, nullptr);
    }
}

void CX11Surface::releaseWindow(bool destroyWindow) {
    delete mImage;  // before the connection may go
    mImage = nullptr;
    if (!mWindow) return;
    // A detached surface, or one whose back-end has no connection, only resets its own fields
    // below.
    CX11Connection* connection = mPlatform ? mPlatform->getConnection() : nullptr;
    if (connection) {
        // On a broken connection these only free our side (Xlib sends
        // nothing any more).
        Display* display = connection->display();
        mViewability.stop(connection);
        if (mGrabbed) {
            XUngrabPointer(display, CurrentTime);
            XUngrabKeyboard(display, CurrentTime);
        }
        if (mInputContext) XDestroyIC(mInputContext);
        if (mGC) XFreeGC(display, mGC);
        if (destroyWindow) XDestroyWindow(display, mWindow);
        if (!connection->isBroken()) XFlush(display);
    }
    // Decided before mGrabbed is cleared: the grab is handed on only over a working connection.
    const bool handBack = mGrabbed && connection && !connection->isBroken();
    mViewability.stop(nullptr);
    mGrabbed = false;
    mInputContext = nullptr;
    mInputContextTried = false;
    mGC = nullptr;
    mWindow = 0;
    if (handBack) handGrabToLatestPopup();
}

// Leaves the surface closed and hidden with no window; mPlatform is nulled last because
// releaseWindow still reaches the connection through it.
void CX11Surface::detachPlatform() {
    mClosed = true;
    mVisible = false;
    mWantsKeys = false;
    releaseWindow(true);
    mPlatform = nullptr;
}

void CX11Surface::setSizeHints() {
    // Placed by us: the window manager keeps position and size.
    XSizeHints* size = XAllocSizeHints();
    if (!size) return;
    size->flags = USPosition | USSize;
    size->x = toPixels(mFrame.x);
    size->y = toPixels(mFrame.y);
    size->width = int(atLeastOne(toPixels(mFrame.width)));
    size->height = int(atLeastOne(toPixels(mFrame.height)));
    XSetWMNormalHints(mPlatform->getConnection()->display(), mWindow, size);
    XFree(size);
}

void CX11Surface::setXEmbedMapped(bool mapped) {
    CX11Connection* connection = mPlatform->getConnection();
    const long info[2] = {0, mapped ? kXEmbedMapped : 0};  // version, flags
    XChangeProperty(connection->display(), mWindow, connection->atoms().xembedInfo, connection->atoms().xembedInfo,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(info), 2);
}

Window CX11Surface::openerTopLevelWindow() {
    // asOwnSurface turns away openers of another back-end.
    CX11Surface* opener = mPlatform->asOwnSurface(getParams().opener);
    if (!opener || !opener->isLive()) return 0;
    if (!opener->isEmbedded()) return opener->mWindow;
    CX11Connection* connection = mPlatform->getConnection();
    // For an embedded opener the host's top-level window is found by walking up from the opener's
    // parent.
    return connection ? topLevelAncestor(*connection, opener->mParent) : 0;
}

// ---------------------------------------------------------------------------
// Geometry and state
// ---------------------------------------------------------------------------

CPlatformRect CX11Surface::getFrame() {
    // Embedded surfaces and ones without a window give the stored frame.
    if (isEmbedded() || !isLive()) return mFrame;
    // An own window may have been moved by the window manager or the user.
    CX11Connection* connection = mPlatform->getConnection();
    int x = 0, y = 0;
    unsigned int width = 0, height = 0;
    const bool known = rootFrame(*connection, mWindow, x, y, width, height);
    // The round trips may queue events, which settle drains.
    mPlatform->settle();
    if (!known) return mFrame;
    // A window standing exactly at the pixels asked for gives back the stored points, so rounding
    // never drifts them; 10.3 points at ratio 1.5 stays 10.3 and does not become 15 / 1.5 = 10.
    if (x == toPixels(mFrame.x) && y == toPixels(mFrame.y) && width == atLeastOne(toPixels(mFrame.width)) &&
        height == atLeastOne(toPixels(mFrame.height)))
        return mFrame;  // where it was put
    return CPlatformRect{x / mRatio, y / mRatio, width / mRatio, height / mRatio};
}

void CX11Surface::setFrame(const CPlatformRect& frame) {
    // Stored first, so a surface without a window still reports the frame from getFrame.
    mFrame = frame;
    if (!isLive()) return;
    Display* display = mPlatform->getConnection()->display();
    XMoveResizeWindow(display, mWindow, toPixels(frame.x), toPixels(frame.y), atLeastOne(toPixels(frame.width)),
                      atLeastOne(toPixels(frame.height)));
    if (!isEmbedded()) {
        // Remembered as asked and in the size hints, so the ConfigureNotify that follows is not
        // taken for a user move.
        noteAskedPlace(toPixels(frame.x), toPixels(frame.y));
        setSizeHints();
    }
    XFlush(display);
}

void CX11Surface::show() {
    if (!isLive()) return;
    // Marked visible before mapping; setKeyboardFocus only sets the X focus on visible surfaces.
    mVisible = true;
    Display* display = mPlatform->getConnection()->display();
    if (isEmbedded()) {
        setXEmbedMapped(true);
        XMapWindow(display, mWindow);
    } else if (getParams().isPopup) {
        XMapRaised(display, mWindow);
        // Popups that grab take the grab right after being mapped and raised.
        if (grabsWhileShown()) takePopupGrab();
    } else {
        XMapWindow(display, mWindow);
    }
    XFlush(display);
    // Mapped at once when every window that holds it is.
    viewabilityChanged(mViewability.refresh(*mPlatform->getConnection()));
    if (mPlatform) mPlatform->settle();
}

void CX11Surface::hide() {
    // Cleared even without a window.
    mVisible = false;
    if (!isLive()) return;
    CX11Connection* connection = mPlatform->getConnection();
    Display* display = connection->display();
    // A popup's grab goes before its window is unmapped.
    releasePopupGrab();
    if (isEmbedded()) {
        setXEmbedMapped(false);
        XUnmapWindow(display, mWindow);
    } else if (getParams().isPopup) {
        XUnmapWindow(display, mWindow);
    } else {
        // Own top-levels are withdrawn so the window manager forgets them as well; popups and
        // embedded windows are only unmapped.
        XWithdrawWindow(display, mWindow, connection->screen());
    }
    XFlush(display);
    // The tracker is cleared at once instead of waiting for UnmapNotify, so the surface is
    // reported unviewable right away.
    viewabilityChanged(mViewability.clear());
}

void CX11Surface::raise() {
    if (!isLive()) return;
    Display* display = mPlatform->getConnection()->display();
    XRaiseWindow(display, mWindow);
    XFlush(display);
}

void CX11Surface::iconify() {
    // Only own top-levels can be iconified.
    if (!isLive() || isEmbedded() || getParams().isPopup) return;
    CX11Connection* connection = mPlatform->getConnection();
    XIconifyWindow(connection->display(), mWindow, connection->screen());
    XFlush(connection->display());
}

void CX11Surface::close() {
    // Repeated calls do nothing; the surface stays in the back-end's list until deleted.
    if (mClosed) return;
    mClosed = true;
    mVisible = false;
    mWantsKeys = false;
    // Pending paint is dropped, so a paint already posted finds nothing to do.
    mPendingPaint = CPlatformRect{};
    releaseWindow(true);
    if (mPlatform) mPlatform->settle();
}

CPlatformRect CX11Surface::getOpenerTopLevelFrame() {
    if (!isEmbedded()) {
        CNativeSurface* opener = getParams().opener;
        if (!opener) return CPlatformRect{};
        // Goes through embedded openers until an own one gives its window frame; no opener gives
        // an empty frame.
        return opener->isEmbedded() ? opener->getOpenerTopLevelFrame() : opener->getFrame();
    }
    CX11Connection* connection = mPlatform ? mPlatform->getConnection() : nullptr;
    if (!connection || !mParent) return CPlatformRect{};
    CPlatformRect frame;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0;
    const Window top = topLevelAncestor(*connection, mParent);
    if (top && rootFrame(*connection, top, x, y, width, height))
        frame = CPlatformRect{x / mRatio, y / mRatio, width / mRatio, height / mRatio};
    mPlatform->settle();
    return frame;
}

bool CX11Surface::isInsideHostWindow() {
    // A surface that is not embedded, has no window or cannot be measured counts as inside.
    if (!isEmbedded() || !isLive()) return true;
    CX11Connection* connection = mPlatform->getConnection();
    if (!connection || !mParent) return true;
    int x = 0, y = 0, parentX = 0, parentY = 0, topX = 0, topY = 0;
    unsigned int width = 0, height = 0, parentWidth = 0, parentHeight = 0, topWidth = 0, topHeight = 0;
    const Window top = topLevelAncestor(*connection, mParent);
    const bool known = top && rootFrame(*connection, mWindow, x, y, width, height) &&
                       rootFrame(*connection, mParent, parentX, parentY, parentWidth, parentHeight) &&
                       rootFrame(*connection, top, topX, topY, topWidth, topHeight);
    mPlatform->settle();
    if (!known) return true;
    const auto inside = [](int ax, int ay, unsigned int aw, unsigned int ah, int bx, int by, unsigned int bw,
                           unsigned int bh) {
        // Sums in 64 bits so a position plus a size does not overflow int.
        return ax >= bx && ay >= by && std::int64_t(ax) + aw <= std::int64_t(bx) + bw &&
               std::int64_t(ay) + ah <= std::int64_t(by) + bh;
    };
    // Inside means the surface within its parent and the parent within the host's top-level
    // window.
    return inside(x, y, width, height, parentX, parentY, parentWidth, parentHeight) &&
           inside(parentX, parentY, parentWidth, parentHeight, topX, topY, topWidth, topHeight);
}

CPlatformRect CX11Surface::getParentScreenFrame() {
    if (!isEmbedded()) return getOpenerTopLevelFrame();
    CX11Connection* connection = mPlatform ? mPlatform->getConnection() : nullptr;
    if (!connection || !mParent) return CPlatformRect{};
    // Hosts embed in a child of their window: its own place on the screen.
    CPlatformRect frame;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0;
    if (rootFrame(*connection, mParent, x, y, width, height))
        frame = CPlatformRect{x / mRatio, y / mRatio, width / mRatio, height / mRatio};
    mPlatform->settle();
    return frame;
}

// ---------------------------------------------------------------------------
// Pixel ratio
// ---------------------------------------------------------------------------

void CX11Surface::setHostScale(double scale) {
    CNativeSurface::setHostScale(scale);
    // A scale of 0 or below hands control back to the display's ratio, or 1 once the surface is
    // detached.
    applyRatio(getHostScale() > 0.0 ? getHostScale() : (mPlatform ? mPlatform->getPixelRatio() : 1.0));
}

void CX11Surface::displayRatioChanged() {
    // A host scale overrides the display's ratio.
    if (getHostScale() > 0.0) return;
    applyRatio(mPlatform->getPixelRatio());
}

void CX11Surface::applyRatio(double ratio) {
    // Nothing is done when the ratio is the same or there is no window; mRatio then keeps its old
    // value.
    if (ratio == mRatio || !isLive()) return;
    const double previous = mRatio;
    mRatio = ratio;
    if (isEmbedded()) {
        setFrame(mFrame);  // the same points in other pixels
    } else {
        // An own window stays where it is on the screen, at its size, until
        // its window places it at the new ratio: no frame shows it at the
        // old points in the new pixels (twice as far from the screen's
        // corner at twice the ratio).
        const double k = previous / ratio;
        mFrame = CPlatformRect{mFrame.x * k, mFrame.y * k, mFrame.width * k, mFrame.height * k};
    }
    // The whole surface repaints at the new ratio, and listeners then hear that its pixel size
    // changed.
    invalidate(CPlatformRect{0.0, 0.0, mFrame.width, mFrame.height});
    send(CWindowEventArgs::kUpdatePixelSize, nullptr);
}

// ---------------------------------------------------------------------------
// Keyboard focus
// ---------------------------------------------------------------------------

void CX11Surface::updateEventMask() {
    // Key events are selected only while keys are wanted, together with what the input method asks
    // for.
    const long keys = mWantsKeys ? KeyPressMask | KeyReleaseMask | long(mInputMask) : 0;
    XSelectInput(mPlatform->getConnection()->display(), mWindow, kBaseEventMask | keys);
}

void CX11Surface::setKeyboardFocus() {
    // Popups never take the keyboard.
    if (getParams().isPopup || !isLive()) return;
    // One surface takes the keys at a time.
    CArray<std::uint32_t> others;
    for (CX11Surface* surface : mPlatform->mSurfaces)
        if (surface != this && surface->mWantsKeys) others.add(surface->mId);
    for (std::uint32_t id : others)
        if (CX11Surface* other = mPlatform->findSurfaceById(id)) other->dropKeys();

    makeInputContext();
    CX11Connection* connection = mPlatform->getConnection();
    Display* display = connection->display();
    // Focus changes reported for requests before this one are stale.
    mFocusSerial = NextRequest(display);
    mWantsKeys = true;
    updateEventMask();
    if (isEmbedded()) {
        // XEmbed: the embedder decides; hosts that do not speak it get the
        // focus set directly below.
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = mParent;
        message.xclient.message_type = connection->atoms().xembed;
        message.xclient.format = 32;
        // The latest input event's server time is the timestamp of the XEmbed request.
        message.xclient.data.l[0] = long(mPlatform->getLastEventTime());
        message.xclient.data.l[1] = kXEmbedRequestFocus;
        XSendEvent(display, mParent, False, NoEventMask, &message);
    }
    // The X focus is set only on a visible surface, since X refuses focus on a window that is not
    // viewable.
    if (mVisible) XSetInputFocus(display, mWindow, RevertToParent, CurrentTime);
    if (mInputContext) XSetICFocus(mInputContext);
    XFlush(display);
}

void CX11Surface::releaseKeyboardFocus() {
    // Does nothing unless this surface has the keys.
    if (!mWantsKeys) return;
    dropKeys();
    if (!isLive()) return;
    // The input focus, when it is still ours, goes back to the window
    // around us (the host's for an embedded surface).
    Display* display = mPlatform->getConnection()->display();
    Window focus = 0;
    int revert = 0;
    // A round trip; settle drains anything it queued.
    XGetInputFocus(display, &focus, &revert);
    if (focus == mWindow) {
        if (isEmbedded())
            XSetInputFocus(display, mParent, RevertToParent, CurrentTime);
        else
            XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    }
    XFlush(display);
    mPlatform->settle();
}

void CX11Surface::dropKeys() {
    if (!mWantsKeys) return;
    mWantsKeys = false;
    // Without a window only the flag changes.
    if (!isLive()) return;
    updateEventMask();
    if (mInputContext) XUnsetICFocus(mInputContext);
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

void CX11Surface::invalidate(const CPlatformRect& rect) {
    if (rect.isEmpty() || !isLive()) return;
    // Rectangles merge into one bounding rectangle, and only one paint is posted until runPaint
    // runs.
    mPendingPaint = mPendingPaint.united(rect);
    schedulePaint();
}

void CX11Surface::schedulePaint() {
    // One paint call in flight per surface.
    if (mPaintPosted || !isLive()) return;
    mPaintPosted = true;
    mPlatform->postPaint(mId);
}

void CX11Surface::onExpose(const XExposeEvent& event) {
    const CPlatformPixelRect pixels{event.x, event.y, event.width, event.height};
    if (pixels.isEmpty()) return;
    // Exposed pixels are kept so they are put again even when the paint handler blits nothing over
    // them.
    mForced = mForced.united(pixels);
    // The points that cover the exposed pixels.
    const double x0 = std::floor(event.x / mRatio), y0 = std::floor(event.y / mRatio);
    const double x1 = std::ceil((event.x + event.width) / mRatio), y1 = std::ceil((event.y + event.height) / mRatio);
    invalidate(CPlatformRect{x0, y0, x1 - x0, y1 - y0});
}

void CX11Surface::runPaint() {
    // Cleared first so that a paint asked for during this one is posted anew.
    mPaintPosted = false;
    // What cannot be seen waits until it can.
    if (!isLive() || mPainting || mPendingPaint.isEmpty() || !isViewable()) return;
    const CPlatformRect rect = mPendingPaint;
    // Taken and cleared before the event, so areas invalidated by the handler make the next paint.
    mPendingPaint = CPlatformRect{};
    // The copy of the window's pixels follows its size; a new one is sent
    // whole.
    const std::int32_t width = std::int32_t(atLeastOne(toPixels(mFrame.width)));
    const std::int32_t height = std::int32_t(atLeastOne(toPixels(mFrame.height)));
    // The image is made on first paint, with shared memory as allowed at that moment.
    if (!mImage) mImage = new CX11Image(*mPlatform->getConnection(), mPlatform->isSharedMemoryAllowed());
    if (mImage->width() != width || mImage->height() != height) {
        mImage->resize(width, height);
        // A resized copy holds nothing sent yet, so the whole window is put afterwards.
        mForced = CPlatformPixelRect{0, 0, width, height};
    }
    mPainting = true;
    // Reset so that blit collects just this paint's covered pixels.
    mBlitted = CPlatformPixelRect{};
    CAttrMap args;
    const char* name = CWindowEventArgs::paint(args, rect);
    // The handler deleted the surface: nothing of it may be touched.
    if (!send(name, &args)) return;
    mPainting = false;
    // Exposed pixels that no blit covered (the window copied only what
    // changed) go out from the copy, which holds what was last sent.
    const CPlatformPixelRect forced = mForced.intersected(CPlatformPixelRect{0, 0, width, height});
    // The copy is put only when some forced pixel lies outside what was blitted; mImagesPut counts
    // puts.
    if (!forced.isEmpty() && !(mBlitted.intersected(forced) == forced) && mImage->put(mWindow, mGC, forced))
        ++mImagesPut;
    mForced = CPlatformPixelRect{};
    if (isLive()) XFlush(mPlatform->getConnection()->display());
}

std::uint64_t CX11Surface::getPixelsConverted() const { return mImage ? mImage->getPixelsConverted() : 0; }

bool CX11Surface::blit(const std::uint8_t* pixels, std::int32_t strideBytes, const CPlatformPixelRect& source,
                       const CPlatformRect& destination) {
    // Accepted only inside runPaint's paint event, with a window and image.
    if (!mPainting || !isLive() || !mImage || !pixels || source.isEmpty() || destination.isEmpty() || source.x < 0 ||
        source.y < 0)
        return false;
    const std::int32_t x0 = toPixels(destination.x), y0 = toPixels(destination.y);
    const std::int32_t x1 = toPixels(destination.right()), y1 = toPixels(destination.bottom());
    // A destination rounding to no pixels is accepted but writes nothing.
    if (x1 <= x0 || y1 <= y0) return true;
    const CPlatformPixelRect target{x0, y0, x1 - x0, y1 - y0};
    mBlitted = mBlitted.united(target);
    // write gives the part of the target where the copy changed.
    const CPlatformPixelRect changed = mImage->write(pixels, strideBytes, source, target);
    // Exposed pixels go out even when the copy already had them.
    const CPlatformPixelRect send = changed.united(target.intersected(mForced));
    if (mImage->put(mWindow, mGC, send)) ++mImagesPut;
    return true;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

bool CX11Surface::send(const char* name, CAttrMap* args) {
    // The back-end and id are copied before the event because the handler may delete this surface;
    // a surface without a back-end always reports true.
    CX11Platform* platform = mPlatform;
    const std::uint32_t id = mId;
    sendEvent(name, args);
    // The handler may have deleted the surface.
    return !platform || platform->findSurfaceById(id) != nullptr;
}

CWindowEventArgs::Pointer CX11Surface::pointerFromEvent(unsigned int state, int xRoot, int yRoot) const {
    CWindowEventArgs::Pointer pointer;
    // Root coordinates in points, matching CX11Pointer's positions.
    pointer.x = xRoot / mRatio;
    pointer.y = yRoot / mRatio;
    pointer.buttons = CX11Pointer::buttonsOf(state);
    pointer.modifiers = CX11Pointer::modifiersOf(state);
    return pointer;
}

void CX11Surface::handleEvent(XEvent& event) {
    if (!isLive()) return;
    switch (event.type) {
        case Expose:
            onExpose(event.xexpose);
            break;
        case ButtonPress:
        case ButtonRelease:
            onButton(event.xbutton, event.type == ButtonPress);
            break;
        case MotionNotify:
            onMotion(event);
            break;
        case EnterNotify: {
            mPlatform->noteEventTime(event.xcrossing.time);
            // Marks the pointer inside so the next LeaveNotify makes one exit.
            mPointerInside = true;
            CAttrMap args;
            const auto& crossing = event.xcrossing;
            send(CWindowEventArgs::mouseMove(args, pointerFromEvent(crossing.state, crossing.x_root, crossing.y_root)),
                 &args);
            break;
        }
        case LeaveNotify:
            // Once per stay: leaving during a drag, and the crossing that
            // ends its grab outside, make one exit.
            if (event.xcrossing.detail == NotifyInferior || !mPointerInside) break;
            mPointerInside = false;
            send(CWindowEventArgs::kMouseExit, nullptr);
            break;
        case KeyPress:
            onKey(event.xkey);
            break;
        case FocusOut: {
            const XFocusChangeEvent& focus = event.xfocus;
            // Only real losses drop the keys: grab and ungrab modes, pointer and inferior details,
            // and changes from before the latest setKeyboardFocus request are ignored.
            if ((focus.mode == NotifyNormal || focus.mode == NotifyWhileGrabbed) && focus.detail != NotifyPointer &&
                focus.detail != NotifyInferior && focus.serial >= mFocusSerial)
                dropKeys();
            break;
        }
        case ClientMessage:
            onClientMessage(event.xclient);
            break;
        case DestroyNotify:
            // Only the destruction of this window closes the surface.
            if (event.xdestroywindow.window == mWindow) destroyedBySystem();
            break;
        case ConfigureNotify:
            // Also the window manager's synthetic one: the frame moved.
            onConfigure();
            break;
        case MapNotify:
        case UnmapNotify:
        case ReparentNotify:
        case VisibilityNotify:
        case PropertyNotify:
            onViewabilityEvent(event);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------------------
// Viewability
// ---------------------------------------------------------------------------

void CX11Surface::handleAncestorEvent(XEvent& event) {
    if (!isLive()) return;
    // A window that holds ours moved (the window manager keeping the
    // host's grown window on the screen): ours moved with it, and gets no
    // event of its own for that.
    if (event.type == ConfigureNotify) {
        CAttrMap args;
        // Sent as not moved by the user.
        send(CWindowEventArgs::windowMoved(args, false), &args);
        return;
    }
    onViewabilityEvent(event);
}

void CX11Surface::onViewabilityEvent(const XEvent& event) {
    viewabilityChanged(mViewability.handleEvent(*mPlatform->getConnection(), event));
}

void CX11Surface::viewabilityChanged(bool changed) {
    if (!changed || !isLive()) return;
    const bool viewable = isViewable();
    // Only an actual flip of viewability is reported.
    if (viewable == mReportedViewable) return;
    mReportedViewable = viewable;
    // Paints held back while unviewable are posted now.
    if (viewable && !mPendingPaint.isEmpty()) schedulePaint();
    send(CWindowEventArgs::kUpdateViewable, nullptr);
}

// ---------------------------------------------------------------------------
// Moves
// ---------------------------------------------------------------------------

void CX11Surface::onConfigure() {
    bool byUser = false;
    if (!isEmbedded()) {
        // Where the window stands now (the event may be one of several on
        // their way): a place the editor never asked for is the user's.
        int x = 0, y = 0;
        unsigned int width = 0, height = 0;
        if (rootFrame(*mPlatform->getConnection(), mWindow, x, y, width, height) && !isAskedPlace(x, y)) {
            byUser = true;
            mFrame.x = x / mRatio;
            mFrame.y = y / mRatio;
            // The history is reset to this one place, so later moves are judged against where the
            // user put the window.
            mAskedCount = mAskedNext = 0;
            noteAskedPlace(x, y);
        }
        // rootFrame round-trips; settle drains what it queued.
        mPlatform->settle();
    }
    CAttrMap args;
    send(CWindowEventArgs::windowMoved(args, byUser), &args);
}

void CX11Surface::noteAskedPlace(int x, int y) {
    // Ring of the last kAskedPlaces asked positions; mAskedNext is the slot to overwrite next.
    mAskedX[mAskedNext] = x;
    mAskedY[mAskedNext] = y;
    mAskedNext = (mAskedNext + 1) % kAskedPlaces;
    if (mAskedCount < kAskedPlaces) ++mAskedCount;
}

bool CX11Surface::isAskedPlace(int x, int y) {
    // Order does not matter, only the mAskedCount filled slots are compared.
    for (int i = 0; i < mAskedCount; ++i)
        if (mAskedX[i] == x && mAskedY[i] == y) return true;
    // Decorations of the window manager: left, right, top, bottom.
    CX11Connection* connection = mPlatform->getConnection();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long left = 0, top = 0;
    if (XGetWindowProperty(connection->display(), mWindow, connection->atoms().netFrameExtents, 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 4) {
        const long* extents = reinterpret_cast<const long*>(data);
        left = extents[0];
        top = extents[2];
    }
    if (data) XFree(data);
    // Without frame extents, or with left and top both 0, only exact matches count.
    if (left == 0 && top == 0) return false;
    // Example: asked 100, 50 with left 4 and top 24 accepts a window standing at 104, 74.
    for (int i = 0; i < mAskedCount; ++i)
        if (mAskedX[i] + left == x && mAskedY[i] + top == y) return true;
    return false;
}

void CX11Surface::onButton(const XButtonEvent& event, bool isDown) {
    mPlatform->noteEventTime(event.time);
    const CX11InputMap::Button button = CX11InputMap::button(event.button);
    CWindowEventArgs::Pointer pointer = pointerFromEvent(event.state, event.x_root, event.y_root);
    CAttrMap args;
    if (button.kind == CX11InputMap::Button::kWheel) {
        if (!isDown) return;  // one step per press
        if (const char* name = CWindowEventArgs::mouseWheel(args, button.delta, pointer)) send(name, &args);
        return;
    }
    // Buttons of other kinds are ignored.
    if (button.kind != CX11InputMap::Button::kClick) return;
    // The state tells the buttons held before the event: this one is held
    // after a press and no longer after a release.
    std::uint32_t bit = 0;
    if (button.code == CWindowEventArgs::kButtonLeft) bit = CPlatformPointer::kButtonLeft;
    if (button.code == CWindowEventArgs::kButtonRight) bit = CPlatformPointer::kButtonRight;
    if (button.code == CWindowEventArgs::kButtonMiddle) bit = CPlatformPointer::kButtonMiddle;
    pointer.buttons = isDown ? pointer.buttons | bit : pointer.buttons & ~bit;
    // The click counter takes press time and root position for multiple clicks; a release reports
    // the count for that button.
    const std::int32_t count = isDown
                                   ? mClicks.press(button.code, std::uint32_t(event.time), event.x_root, event.y_root)
                                   : mClicks.release(button.code);
    send(CWindowEventArgs::mouseButton(args, button.code, isDown, count, pointer), &args);
}

void CX11Surface::onMotion(XEvent& event) {
    // Only the latest of the motions waiting in a row counts.
    Display* display = mPlatform->getConnection()->display();
    // Only events already in Xlib's queue are looked at; the socket is not read.
    while (XEventsQueued(display, QueuedAlready) > 0) {
        XEvent next;
        XPeekEvent(display, &next);
        // Stops at the first event that is not this window's motion, so order with other events is
        // kept.
        if (next.type != MotionNotify || next.xmotion.window != mWindow) break;
        XNextEvent(display, &event);
    }
    const XMotionEvent& motion = event.xmotion;
    mPlatform->noteEventTime(motion.time);
    const std::int32_t width = std::int32_t(atLeastOne(toPixels(mFrame.width)));
    const std::int32_t height = std::int32_t(atLeastOne(toPixels(mFrame.height)));
    // A motion inside marks the pointer inside, so a LeaveNotify is reported even without an
    // EnterNotify first.
    if (motion.x >= 0 && motion.y >= 0 && motion.x < width && motion.y < height) mPointerInside = true;
    CAttrMap args;
    send(CWindowEventArgs::mouseMove(args, pointerFromEvent(motion.state, motion.x_root, motion.y_root)), &args);
}

void CX11Surface::onKey(XKeyEvent& event) {
    mPlatform->noteEventTime(event.time);
    Display* display = mPlatform->getConnection()->display();
    // A popup holding the grab without key focus takes keysyms for its own handling.
    if (mGrabbed && !mWantsKeys) {
        KeySym keysym = NoSymbol;
        XLookupString(&event, nullptr, 0, &keysym, nullptr);
        onPopupKey(keysym);
        return;
    }
    if (!mWantsKeys) {
        // Not ours: back to the host's window (never one it sent us).
        if (isEmbedded() && !event.send_event) {
            XEvent forward;
            forward.xkey = event;
            forward.xkey.window = mParent;
            // Forwarded with the key mask to the host's window as a synthetic event, which onKey
            // of a surface never forwards back.
            XSendEvent(display, mParent, True, KeyPressMask, &forward);
        }
        return;
    }
    // Control plays the part of Command: the key's own character, not the
    // control character.
    XKeyEvent plain = event;
    plain.state &= ~unsigned(ControlMask);
    KeySym keysym = NoSymbol;
    XLookupString(&plain, nullptr, 0, &keysym, nullptr);
    char text[64];
    int length = 0;
    if (mInputContext) {
        Status status = 0;
        KeySym ignored = NoSymbol;
        length = Xutf8LookupString(mInputContext, &plain, text, int(sizeof text) - 1, &ignored, &status);
        // Only character results count; other statuses give no text.
        if (status != XLookupChars && status != XLookupBoth) length = 0;
    }
    const std::uint32_t modifiers = CX11Pointer::modifiersOf(event.state);
    CAttrMap args;
    // Keys with a code of their own go out as one key press and any text is not used.
    if (const std::int32_t code = CX11InputMap::keyCode(keysym)) {
        send(CWindowEventArgs::keyPress(args, code, modifiers), &args);
        return;
    }
    CString characters;
    if (length > 0) characters.setUtf8Bytes(text, std::size_t(length));
    // No text: the keysym's own character, when it has one.
    if (characters.length() == 0) {
        if (const std::int32_t c = CX11InputMap::keysymCharacter(keysym)) {
            send(CWindowEventArgs::keyPress(args, c, modifiers), &args);
        }
        return;
    }
    for (int i = 0; i < characters.length(); ++i) {
        const char32_t c = characters.charAt(i);
        if (c < 0x20 || c == 0x7F) continue;  // control characters are no text
        args.clear();
        // Stops when a handler deletes the surface.
        if (!send(CWindowEventArgs::keyPress(args, std::int32_t(c), modifiers), &args)) return;
    }
}

void CX11Surface::onClientMessage(const XClientMessageEvent& event) {
    const CX11Connection::Atoms& atoms = mPlatform->getConnection()->atoms();
    if (event.format != 32) return;
    if (event.message_type == atoms.wmProtocols && Atom(event.data.l[0]) == atoms.wmDeleteWindow) {
        // The close box of an own window: the window decides.
        if (!getEventTarget()) {
            // Without an event target the surface closes itself.
            close();
            return;
        }
        send(CWindowEventArgs::kCloseWindow, nullptr);
    } else if (event.message_type == atoms.xembed && event.data.l[1] == kXEmbedFocusOut &&
               event.serial >= mFocusSerial) {
        dropKeys();
    }
}

void CX11Surface::destroyedBySystem() {
    // A surface closed already sends no second close event.
    if (mClosed) return;
    mClosed = true;
    mVisible = false;
    mWantsKeys = false;
    mPendingPaint = CPlatformRect{};
    // The window is already gone on the server, so it is released without XDestroyWindow.
    releaseWindow(false);
    // Sent after the release; the handler may delete the surface.
    send(CWindowEventArgs::kCloseWindow, nullptr);
}

// A lost connection is handled as the window's destruction.
void CX11Surface::lostBySystem() { destroyedBySystem(); }

bool CX11Surface::confirmWindow() {
    if (!isLive()) return false;
    CX11Connection* connection = mPlatform->getConnection();
    if (!connection || connection->isBroken()) return false;
    // What the server sent up to now is read; a destruction of the window
    // (its own, or with the host's window that holds it) is among it.
    connection->sync();
    const auto isDestroyNotify = [](Display*, XEvent* event, XPointer window) -> Bool {
        return event->type == DestroyNotify && event->xdestroywindow.window == *reinterpret_cast<Window*>(window);
    };
    XEvent event;
    // Takes only this window's DestroyNotify out of the queue; without one the window still
    // stands.
    if (!XCheckIfEvent(connection->display(), &event, isDestroyNotify, reinterpret_cast<XPointer>(&mWindow)))
        return true;
    destroyedBySystem();  // may delete this surface
    return false;
}
