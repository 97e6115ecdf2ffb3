#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "Core/CArray.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/CUIPlatform.h"
#include "Platform/UI/X11/CX11Clipboard.h"
#include "Platform/UI/X11/CX11Pointer.h"
#include "Platform/UI/X11/CX11Screens.h"

class CX11Connection;
class CX11Surface;

// The X11 back-end of the platform layer. The constructing thread is the
// UI thread and its run loop the UI loop; X is touched on that thread only.
//
// One private connection (CX11Connection) serves the process: opened at the
// first surface (or when the pointer, the screens or the clipboard need
// it), its descriptor watched on the UI loop, and closed when nothing needs
// it any more (no surface, the clipboard not ours, the cursor shown), so
// that a closed editor leaves no window, watch or timer behind. Events are
// read and handed to the surfaces of their windows from the watch; events
// that other calls read already (round trips) are handled from a call
// posted to the loop. Paints are calls posted to the loop, keyed by
// surface, so that nothing runs for a surface that went.
//
// Pixel ratio: Xft.dpi / 96 from the server's resource database (followed
// while it changes), else 1; surfaces with a host scale use that instead.
class CX11Platform : public CUIPlatform {
public:
    // displayName null: $DISPLAY. Nothing is opened yet.
    explicit CX11Platform(const char* displayName = nullptr);
    // Closes what is left (surfaces still alive lose their windows).
    ~CX11Platform() override;
    CX11Platform(const CX11Platform&) = delete;
    CX11Platform& operator=(const CX11Platform&) = delete;

    // How the plug-in picks its back-end: a back-end that is current already
    // stays (the headless one, which tests and the snapshot tool install,
    // with its virtual clock); otherwise X11 when a display answers, which
    // becomes the current back-end and the clipboard's back end. Without a
    // display, or without the X libraries (loaded here, at the first call),
    // there is none and the editor does not open. The connection that
    // answered is kept for the first need (not opened twice). Returns the
    // back-end made (the caller deletes it at unload), or null.
    static CX11Platform* installIfDisplayAvailable(const char* displayName = nullptr);
    // A connection to the display can be made now (it is closed again);
    // false when the X libraries cannot be loaded.
    static bool isDisplayAvailable(const char* displayName = nullptr);

    // ---- CUIPlatform ----
    CRunLoop* getUILoop() override { return mLoop; }
    CPlatformPointer* getPointer() override { return &mPointer; }
    CPlatformScreens* getScreens() override { return &mScreens; }
    CNativeSurface* createSurface(const CNativeSurface::Params& params) override;
    // Online processors, read from the system at the first call.
    std::int32_t getProcessorCount() override;
    double getDisplayPixelRatio() override { return getPixelRatio(); }

    // The CLIPBOARD selection.
    CClipboardBackend* getClipboard() { return &mClipboard; }
    // Backing pixels per point of the display (see above).
    double getPixelRatio();
    // MIT-SHM for the images of surfaces made from now on, where the server
    // offers it (allowed until set).
    void setSharedMemoryAllowed(bool allowed) { mSharedMemoryAllowed = allowed; }
    bool isSharedMemoryAllowed() const { return mSharedMemoryAllowed; }

    // ---- For the back-end's classes ----
    // The connection, opened when there is none; null without a display.
    CX11Connection* acquireConnection();
    // The connection when one is open.
    CX11Connection* getConnection() const { return mConnection; }
    // After calls that may have read events: handles them from the loop,
    // and closes the connection when nothing needs it.
    void settle();
    // The live surface of a window, or of an id; null when none.
    CX11Surface* findSurface(Window window) const;
    CX11Surface* findSurfaceById(std::uint32_t id) const;
    // A surface made by this back-end (any state), else null.
    CX11Surface* asOwnSurface(CNativeSurface* surface) const;
    // Asks for the surface's paint from the loop.
    void postPaint(std::uint32_t surfaceId);
    // The server time of the latest input event (CurrentTime before any).
    Time getLastEventTime() const { return mLastEventTime; }
    void noteEventTime(Time time) {
        if (time != CurrentTime) mLastEventTime = time;
    }
    // Reads and handles the events the connection has.
    void processEvents();

private:
    friend class CX11Surface;
    void forget(CX11Surface* surface);
    void dispatch(XEvent& event);
    // An event of a window of the host's that holds surfaces of ours.
    void dispatchToHeldSurfaces(XEvent& event);
    void readPixelRatio();
    bool isIdle() const;
    void closeConnection();
    void handleBrokenConnection();
    void post(std::uint32_t code);
    static void onReadable(void* context, int fd);
    static void onPosted(void* context, std::int64_t argument);

    CRunLoop* mLoop;
    char mDisplayName[256] = {};
    bool mHasDisplayName = false;
    CX11Connection* mConnection = nullptr;
    // The connection that answered installIfDisplayAvailable, until the
    // first need takes it.
    CX11Connection* mSpareConnection = nullptr;
    CRunLoop::WatchId mWatch = 0;
    CX11Pointer mPointer;
    CX11Screens mScreens;
    CX11Clipboard mClipboard;
    CArray<CX11Surface*> mSurfaces;
    std::uint32_t mNextSurfaceId = 1;
    std::uint32_t mGeneration;
    double mPixelRatio = 1.0;
    bool mRatioKnown = false;
    std::int32_t mProcessorCount = 0;  // 0 until first asked
    bool mSharedMemoryAllowed = true;
    bool mDrainPosted = false;
    int mDispatchDepth = 0;
    bool mInstalled = false;
    Time mLastEventTime = CurrentTime;
};
