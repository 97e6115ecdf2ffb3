/*
 * Runs the X11 back-end on the UI thread around one connection, which acquireConnection opens on
 * first need (taking the spare left by installIfDisplayAvailable when it still works). Events come
 * in through a run-loop watch, pass through processEvents and dispatch, and go to the clipboard,
 * to the surface of their window, or to surfaces that watch that window as an ancestor. Each
 * posted call packs the back-end's generation with a code (a surface id to paint, or kDrainCode),
 * and onPosted finds the back-end by that generation. settle runs after anything that may have
 * read events: it closes a broken or idle connection, or posts one drain for queued events.
 */
#include "Platform/UI/X11/CX11Platform.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Platform/CClipboardBackend.h"
#include "Platform/UI/X11/CX11Connection.h"
#include "Platform/UI/X11/CX11Surface.h"
#include "Platform/UI/X11/X11Functions.h"

namespace {

// Posted calls name their back-end by generation, so that a call left on
// the loop after its back-end went does nothing. UI thread only.
constexpr int kMaxPlatforms = 8;
// Registry slots of live back-ends, null when free; onPosted searches them to turn a posted
// generation back into a back-end.
CX11Platform* gPlatforms[kMaxPlatforms];
// Generation of the back-end in the same slot; matching on it rather than on the pointer keeps a
// new back-end at a reused address from running an old call.
std::uint32_t gGenerations[kMaxPlatforms];
// Next generation to hand out; the constructor skips 0 when the counter wraps.
std::uint32_t gNextGeneration = 1;

// The codes of posted calls: a surface id (its paint), or this one.
constexpr std::uint32_t kDrainCode = 0;

// The pixel ratio of an Xft.dpi value: dpi / 96 for a sensible value, else 1.
double ratioOfDpi(const char* text) {
    // Example: "144" gives 1.5 and "96" gives 1; a missing value gives 1.
    if (!text) return 1.0;
    char* end = nullptr;
    const double dpi = std::strtod(text, &end);
    // Rejects text with no number at the start, infinities and NaN, and anything outside 24 to 768
    // dpi (ratios 0.25 to 8), all of which give 1.
    if (end == text || !std::isfinite(dpi) || dpi < 24.0 || dpi > 96.0 * 8) return 1.0;
    return dpi / 96.0;
}

}  // namespace

// The loop reference, pointer, screens and clipboard are set up here, but no connection is opened
// until acquireConnection.
CX11Platform::CX11Platform(const char* displayName)
    : mLoop(CRunLoop::acquireCurrent()), mPointer(*this), mScreens(*this), mClipboard(*this) {
    // The name is copied only when it fits with its terminator; otherwise mHasDisplayName stays
    // false and later opens pass null, meaning $DISPLAY.
    if (displayName && std::strlen(displayName) < sizeof mDisplayName) {
        std::strcpy(mDisplayName, displayName);
        mHasDisplayName = true;
    }
    mGeneration = gNextGeneration++;
    // After the counter wraps to 0 it restarts at 1, so no back-end gets generation 0.
    if (gNextGeneration == 0) gNextGeneration = 1;
    // Takes the first free slot only; when all eight are taken the back-end is left out of the
    // registry, and onPosted then finds nothing for its calls.
    for (int i = 0; i < kMaxPlatforms; ++i) {
        if (gPlatforms[i]) continue;
        gPlatforms[i] = this;
        gGenerations[i] = mGeneration;
        break;
    }
}

CX11Platform::~CX11Platform() {
    // Leaving the registry first makes every call still posted for this back-end do nothing.
    for (int i = 0; i < kMaxPlatforms; ++i)
        if (gPlatforms[i] == this) gPlatforms[i] = nullptr;
    if (CUIPlatform::getCurrent() == this) CUIPlatform::setCurrent(nullptr);
    // The clipboard back end is cleared only if this back-end installed itself and is still the
    // one set.
    if (mInstalled && getClipboardBackend() == &mClipboard) setClipboardBackend(nullptr);
    // Surfaces that outlive the back-end lose their windows now.
    CArray<CX11Surface*> surfaces(mSurfaces);
    // detachPlatform releases each window over the still-open connection and nulls the surface's
    // back-end pointer, so its later destructor does not call forget.
    for (CX11Surface* surface : surfaces) surface->detachPlatform();
    mSurfaces.clear();
    // Runs after the surfaces gave back their windows, GCs and input contexts through the
    // connection.
    closeConnection();
    // A spare connection that was never taken is deleted here.
    delete mSpareConnection;
    mSpareConnection = nullptr;
    // Balances acquireCurrent in the constructor.
    mLoop->release();
}

bool CX11Platform::isDisplayAvailable(const char* displayName) {
    // The X libraries are loaded here first: the editor of a process
    // without them does not open.
    if (!CX11Library::load()) return false;
    // A throwaway connection that only tests whether the display answers.
    Display* display = XOpenDisplay(displayName);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

CX11Platform* CX11Platform::installIfDisplayAvailable(const char* displayName) {
    // An existing current back-end is left in place and nothing is made.
    if (CUIPlatform::getCurrent()) return nullptr;
    if (!CX11Library::load()) return nullptr;
    // The connection that answers is kept for the first need (the editor
    // that opens next) rather than opened twice.
    CX11Connection* connection = CX11Connection::open(displayName);
    // No display means no back-end: nothing is created or installed.
    if (!connection) return nullptr;
    // The tested connection becomes the spare; acquireConnection takes it at the first need unless
    // it has broken by then.
    CX11Platform* platform = new CX11Platform(displayName);
    platform->mSpareConnection = connection;
    platform->mInstalled = true;
    // The back-end becomes current before it is the clipboard's back end, and mInstalled lets the
    // destructor undo both.
    CUIPlatform::setCurrent(platform);
    setClipboardBackend(&platform->mClipboard);
    return platform;
}

std::int32_t CX11Platform::getProcessorCount() {
    // Read once: the system answers from a file it opens each time, and
    // every paint asks.
    if (mProcessorCount == 0) {
        const long count = sysconf(_SC_NPROCESSORS_ONLN);
        // A failing or zero answer counts as one processor, so the result is at least 1 and
        // sysconf runs once.
        mProcessorCount = count > 0 ? std::int32_t(count) : 1;
    }
    return mProcessorCount;
}

// ---------------------------------------------------------------------------
// The connection
// ---------------------------------------------------------------------------

CX11Connection* CX11Platform::acquireConnection() {
    // An open but broken connection gives null and is kept until settle or handleBrokenConnection
    // closes it; no new one is opened meanwhile.
    if (mConnection) return mConnection->isBroken() ? nullptr : mConnection;
    // Prefers the spare while it works; otherwise opens with the stored name, or with null for
    // $DISPLAY.
    mConnection = mSpareConnection && !mSpareConnection->isBroken()
                      ? mSpareConnection
                      : CX11Connection::open(mHasDisplayName ? mDisplayName : nullptr);
    // A spare that was not used (because it broke) is deleted, so the spare is tried at most once.
    if (mSpareConnection && mSpareConnection != mConnection) delete mSpareConnection;
    mSpareConnection = nullptr;
    if (!mConnection) return nullptr;
    // Each opened connection gets a read watch on its descriptor; closeConnection removes it.
    mWatch = mLoop->addWatch(mConnection->fd(), &CX11Platform::onReadable, this);
    // Clearing mRatioKnown first makes readPixelRatio take the new value as the first one, so
    // opening never notifies surfaces of a change.
    mRatioKnown = false;
    readPixelRatio();
    return mConnection;
}

bool CX11Platform::isIdle() const {
    // The connection stays needed while any surface is listed (closed ones stay listed until
    // deleted), the selection is ours, or the cursor is hidden.
    return mSurfaces.isEmpty() && !mClipboard.isOwner() && !mPointer.isCursorHidden();
}

void CX11Platform::closeConnection() {
    if (!mConnection) return;
    // Clipboard and pointer drop their state tied to this connection before it is deleted.
    mClipboard.connectionClosed();
    mPointer.connectionClosed();
    mLoop->removeWatch(mWatch);
    mWatch = 0;
    delete mConnection;
    mConnection = nullptr;
    // A drain already posted now finds no connection and returns; clearing the flag lets the next
    // connection post its own.
    mDrainPosted = false;
}

void CX11Platform::settle() {
    // Nothing happens during dispatch; processEvents calls settle itself once the outermost loop
    // ends, so the connection is never closed under a running handler.
    if (!mConnection || mDispatchDepth > 0) return;
    if (mConnection->isBroken()) {
        handleBrokenConnection();
        return;
    }
    // With nothing needing it the connection closes, and the next acquireConnection opens a new
    // one.
    if (isIdle()) {
        closeConnection();
        return;
    }
    // Round trips in other calls can leave events in Xlib's queue, which the descriptor watch does
    // not report; one drain call at a time is posted to read them.
    if (!mDrainPosted && mConnection->hasQueuedEvents()) {
        mDrainPosted = true;
        post(kDrainCode);
    }
}

void CX11Platform::handleBrokenConnection() {
    // Every window went with the server.
    CArray<std::uint32_t> ids;
    // Ids are taken first because lostBySystem sends close events whose handlers may delete
    // surfaces; each id is looked up again before use.
    for (CX11Surface* surface : mSurfaces)
        if (surface->isLive()) ids.add(surface->getId());
    for (std::uint32_t id : ids)
        if (CX11Surface* surface = findSurfaceById(id)) surface->lostBySystem();
    // Closing after the surfaces were told leaves no watch on the dead descriptor.
    closeConnection();
}

// ---------------------------------------------------------------------------
// Posted calls and events
// ---------------------------------------------------------------------------

void CX11Platform::post(std::uint32_t code) {
    // Example: generation 3 and surface 5 give 0x0000000300000005; the context pointer is unused
    // since the generation finds the back-end.
    mLoop->post(&CX11Platform::onPosted, nullptr, std::int64_t(std::uint64_t(mGeneration) << 32 | code));
}

void CX11Platform::postPaint(std::uint32_t surfaceId) { post(surfaceId); }

void CX11Platform::onPosted(void*, std::int64_t argument) {
    const std::uint32_t generation = std::uint32_t(std::uint64_t(argument) >> 32);
    const std::uint32_t code = std::uint32_t(argument);
    CX11Platform* platform = nullptr;
    for (int i = 0; i < kMaxPlatforms; ++i)
        if (gPlatforms[i] && gGenerations[i] == generation) platform = gPlatforms[i];
    if (!platform) return;
    if (code == kDrainCode) {
        // Cleared before processing, so the settle at the end of processEvents can post another
        // drain.
        platform->mDrainPosted = false;
        platform->processEvents();
    } else if (CX11Surface* surface = platform->findSurfaceById(code)) {
        surface->runPaint();
        // Painting may round-trip or close things, so settle follows.
        platform->settle();
    }
}

void CX11Platform::onReadable(void* context, int) { static_cast<CX11Platform*>(context)->processEvents(); }

void CX11Platform::processEvents() {
    if (!mConnection) return;
    // The depth counter tells settle, also when it is called from inside a handler, that dispatch
    // is under way.
    ++mDispatchDepth;
    // Connection and its state are checked on each turn, since a handler may break or close it.
    while (mConnection && !mConnection->isBroken() && XPending(mConnection->display()) > 0) {
        XEvent event;
        XNextEvent(mConnection->display(), &event);
        dispatch(event);
    }
    --mDispatchDepth;
    // After the outermost dispatch ends, this settle does what the blocked inner calls could not.
    settle();
}

void CX11Platform::dispatch(XEvent& event) {
    // Input methods see every event first (compose sequences).
    if (XFilterEvent(&event, None)) return;
    switch (event.type) {
        case PropertyNotify:
            // Others are of our windows or of those that hold them.
            if (event.xproperty.window != mConnection->root()) break;
            // A RESOURCE_MANAGER change on the root may bring a new Xft.dpi; surfaces hear of it
            // only when the ratio actually differs.
            if (event.xproperty.atom == XA_RESOURCE_MANAGER) readPixelRatio();
            // Root property events go no further.
            return;
        case MappingNotify:
            // Keeps Xlib's keysym tables current after a keyboard layout change.
            XRefreshKeyboardMapping(&event.xmapping);
            return;
        case SelectionRequest:
        case SelectionClear:
            // Selection events count only on the connection's utility window; others are dropped.
            if (event.xany.window == mConnection->utilityWindow()) mClipboard.handleEvent(event);
            return;
        default:
            break;
    }
    // RandR screen changes (numbered from the extension's event base) only update Xlib's idea of
    // the screen and reach no surface.
    if (mConnection->hasMonitors() && event.type == mConnection->randrEventBase() + RRScreenChangeNotify) {
        XRRUpdateConfiguration(&event);
        return;
    }
    // Only windows we own now: anything else (a window we closed, the
    // host's) is not ours to look at, except the structure of the windows
    // that hold ours (their viewability).
    if (CX11Surface* surface = findSurface(event.xany.window)) {
        surface->handleEvent(event);
        return;
    }
    // Events of unknown windows still reach surfaces whose viewability tracker watches that
    // window.
    dispatchToHeldSurfaces(event);
}

void CX11Platform::dispatchToHeldSurfaces(XEvent& event) {
    CArray<std::uint32_t> ids;
    // One ancestor can hold several surfaces, so every live surface that watches the window gets
    // the event.
    for (CX11Surface* surface : mSurfaces)
        if (surface->isLive() && surface->getViewability().watches(event.xany.window)) ids.add(surface->getId());
    // A handler may close surfaces: each is looked up again.
    for (std::uint32_t id : ids)
        if (CX11Surface* surface = findSurfaceById(id)) surface->handleAncestorEvent(event);
}

// ---------------------------------------------------------------------------
// Pixel ratio
// ---------------------------------------------------------------------------

double CX11Platform::getPixelRatio() {
    // Opening a connection reads the ratio; the settle after it closes the connection again if
    // nothing else needs it. Without a display the last value is returned, 1 at first.
    if (!mRatioKnown && acquireConnection()) settle();
    return mPixelRatio;
}

void CX11Platform::readPixelRatio() {
    if (!mConnection) return;
    Display* display = mConnection->display();
    // The property itself: Xlib's copy of it is taken only at the opening.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    double ratio = 1.0;
    // The property is read fresh from the server; a missing property, another type or format, or
    // no Xft.dpi entry leaves the ratio at 1.
    if (XGetWindowProperty(display, mConnection->root(), XA_RESOURCE_MANAGER, 0, 0x100000, False, XA_STRING, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_STRING && format == 8 && data) {
        // The resource manager must be initialised before a database is built from the string.
        XrmInitialize();
        if (XrmDatabase database = XrmGetStringDatabase(reinterpret_cast<const char*>(data))) {
            char* valueType = nullptr;
            XrmValue value{};
            if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &valueType, &value) && value.addr)
                ratio = ratioOfDpi(value.addr);
            XrmDestroyDatabase(database);
        }
    }
    if (data) XFree(data);
    // Only a change after a known first value counts.
    const bool changed = mRatioKnown && ratio != mPixelRatio;
    mPixelRatio = ratio;
    mRatioKnown = true;
    if (!changed) return;
    // Ids are copied because displayRatioChanged sends events whose handlers may delete surfaces.
    CArray<std::uint32_t> ids;
    for (CX11Surface* surface : mSurfaces) ids.add(surface->getId());
    for (std::uint32_t id : ids)
        if (CX11Surface* surface = findSurfaceById(id)) surface->displayRatioChanged();
}

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

CNativeSurface* CX11Platform::createSurface(const CNativeSurface::Params& params) {
    // Without a display no surface is made.
    if (!acquireConnection()) return nullptr;
    CX11Surface* surface = new CX11Surface(params, *this, mNextSurfaceId++);
    // Ids start at 1 and skip 0 on wrap, since 0 is kDrainCode in posted calls.
    if (mNextSurfaceId == kDrainCode) mNextSurfaceId = 1;
    // Listed before create(), so that on failure the surface's destructor finds it and forget
    // takes it out again.
    mSurfaces.add(surface);
    if (!surface->create()) {
        delete surface;  // leaves the list
        return nullptr;
    }
    // create round-trips to the server, which may queue events for settle to drain.
    settle();
    return surface;
}

void CX11Platform::forget(CX11Surface* surface) {
    const int index = mSurfaces.indexOf(surface);
    // A surface not in the list (already forgotten) is ignored.
    if (index < 0) return;
    mSurfaces.remove(index);
    // The last surface leaving can let settle close the connection.
    settle();
}

CX11Surface* CX11Platform::findSurface(Window window) const {
    // Window 0 never matches, although surfaces without a window hold 0.
    if (window == 0) return nullptr;
    for (CX11Surface* surface : mSurfaces)
        if (surface->getWindow() == window) return surface;
    return nullptr;
}

CX11Surface* CX11Platform::findSurfaceById(std::uint32_t id) const {
    for (CX11Surface* surface : mSurfaces)
        if (surface->getId() == id) return surface;
    return nullptr;
}

CX11Surface* CX11Platform::asOwnSurface(CNativeSurface* surface) const {
    // Compares pointers only, so a surface of another back-end, or null, gives null without being
    // touched.
    for (CX11Surface* own : mSurfaces)
        if (own == surface) return own;
    return nullptr;
}
