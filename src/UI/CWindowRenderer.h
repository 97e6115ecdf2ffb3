#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "Platform/UI/CNativeSurface.h"
#include "Platform/UI/CPlatformPixelRect.h"
#include "Platform/UI/CPlatformRect.h"
#include "UI/CSectorPainter.h"

class CGlobalSettings;
class CSectorMap;
class CView;
class CWindowSharedData;

// "ui:window-renderer": one window of an editor (the editor embedded in the
// host's window, a popup, a helper or modal window, or the main window of a
// stand-alone build). The data set places it as a child of the root view it
// shows; the renderer names itself to that view through the view's
// attribute "window". Every window of one editor shares
// "ui.window-shared-data".
//
// The root view is the renderer's parent view; the layout size is the
// width and height of the root area's clip rectangle in window pixels, a
// point being pixel-ratio pixels. Screen positions are top-down points
// (origin at the top left of the main display).
//
// Life: created -> init (serial, root view, scale, sector map, shared data,
// event bridge, anchor, kind of window) -> initAttrs (main-window record)
// -> initChilds (timers bound) -> open ("content-ready" or a later geometry
// event once the layout is at least 1 x 1 pixels: placed, native surface
// made, timers linked) -> closed (native side gone) -> detached (position
// stored, shared data told) -> destroyed.
//
// Sources: CWindowRenderer.cpp (passes, opening, native side, helpers and
// the handlers whose behaviour comes with the input, frame and popup work),
// CWindowRendererScale.cpp (scale, placement, geometry),
// CWindowRendererPosition.cpp (stored and actual positions),
// CWindowRendererFrame.cpp (the render tick and the paint).
//
// The class also keeps two process-wide statics that exist from load on:
// the number of processors online, which sizes the render work, and the
// list of open windows, made empty by the library's start-up and freed at
// unload.
class CWindowRenderer : public CObject {
    TRV_OBJECT_CLASS(CWindowRenderer, CObject)
public:
    // Open windows: full name of the renderer -> renderer.
    using WindowList = CMap<CString, CWindowRenderer*>;

    // No sector grid and no surface is made larger than this many window
    // pixels a side; a larger layout is logged and the window keeps the
    // size it had.
    static constexpr double kMaxSurfacePixels = 16384.0;

    CWindowRenderer() = default;
    // Deletes a native surface that is still there.
    ~CWindowRenderer() override;

    // ---- Passes and tree operations (virtual, in slot order) ----
    CError* init() override;
    CError* initAttrs() override;
    CError* initChilds() override;
    // Stops being the key-target window, then CObject::releaseLinks.
    void releaseLinks() override;
    // Stores the position, leaves the top root view's popup map and the
    // shared data, closes the native side, then leaves the parent.
    void detachFromParent() override;

    // ---- Bound operations, in binding order ----
    // Closing, activation and the active popup ("close-window",
    // "perform-close-window", "close-app", "activate-window",
    // "deactivate-window", "deactivate-timer", "popup-changed",
    // "popup-close", "popup-position-timer", "minimize-window"):
    // CWindowRendererClose.cpp. Close pending is set when a close is
    // performed and stays set unless the opener refuses the popup's close.
    // Scale and placement (CWindowRendererScale.cpp).
    virtual CError* attrIsRetinaMode(const CAttrValue& value);
    virtual CError* attrXY(const CAttrValue& value);  // "x" and "y"
    virtual CError* onActivateWindow();
    virtual CError* onAutoClickTimer();
    virtual CError* onChangeKeyFocus(CAttrMap& args);
    virtual CError* onCloseApp();
    virtual CError* onCloseWindow();
    virtual CError* onConstrainWindow();  // CWindowRendererScale.cpp
    virtual CError* onContentReady();
    virtual CError* onDeactivateTimer();
    virtual CError* onDeactivateWindow();
    virtual CError* onDropFiles(CAttrMap& args);
    virtual CError* onFocusLost();
    virtual CError* onKeyPress(CAttrMap& args);
    virtual CError* onKeyRelease(CAttrMap& args);
    virtual CError* onMinimizeWindow();
    virtual CError* onMouseButton(CAttrMap& args);
    virtual CError* onMouseExit();
    virtual CError* onMouseMove(CAttrMap& args);
    virtual CError* onMouseWheel(CAttrMap& args);
    virtual CError* onMouseXButton(CAttrMap& args);
    virtual CError* onMoveMouseCursor(CAttrMap& args);
    virtual CError* onPaint(CAttrMap& args);  // CWindowRendererFrame.cpp
    virtual CError* onPerformCloseWindow();
    virtual CError* onPopupChanged(CAttrMap& args);
    virtual CError* onPopupClose();
    virtual CError* onPopupPositionTimer();
    virtual CError* onRenderTimer();  // CWindowRendererFrame.cpp
    virtual CError* onResetAutoClick();
    virtual CError* onUpdateActualPosTimer();                // CWindowRendererPosition.cpp
    virtual CError* onUpdatePixelSize();                     // CWindowRendererScale.cpp
    virtual CError* onUpdateWindowBounds(CAttrMap& args);    // CWindowRendererScale.cpp
    virtual CError* onUpdateWindowOrigin();                  // CWindowRendererPosition.cpp
    virtual CError* onUpdateWindowScale(CAttrMap& args);     // CWindowRendererScale.cpp
    virtual CError* onUpdateViewable();                      // CWindowRendererFrame.cpp
    virtual CError* onWindowMoved(CAttrMap& args);           // CWindowRendererPosition.cpp
    virtual CError* onWrapAroundMouseCursor();

    // ---- Opening and the native side (CWindowRenderer.cpp) ----
    // Nothing before the third pass has finished or while the layout is
    // below 1 x 1 pixels; an open window only follows its geometry.
    // Otherwise places the window, restores its stored position, lays the
    // sector grid out, makes the native surface and links the timers. An
    // error leaves the window closed.
    CError* openWindow();
    // What the geometry events ("x", "y", "update-window-bounds", a scale
    // change) run: a window whose content is ready but that is not open yet
    // (its layout was below 1 x 1 pixels) opens now; otherwise
    // updateWindowGeometry.
    CError* followGeometry();
    // The main window is embedded when the UI root object has a
    // "ParentWindow" (or a "ContentView" that a host provides): its host
    // parent is that window. Every other window gets a surface of its own.
    void decideEmbedding();
    // The embedded surface (createContentSubview) or an own surface
    // (createNativeWindow); popups and helper windows also get their
    // "popup-position-timer", whose handler runs once at once.
    CError* createNativeView();
    // An own surface of the window's kind: a popup for popups, helper
    // windows and nested popups (isNestedPopup), a transient modal window
    // for modal ones, a normal window for the main window; a popup follows
    // its opener's surface unless the top of the opener chain is embedded,
    // other windows always (describeOwnWindow).
    CError* createNativeWindow();
    // An embedded surface in the host's window, sized by the content frame.
    CError* createContentSubview();

    // ---- Popups and own windows (CWindowRendererPopups.cpp) ----
    // A local window opened by a view of a popup (not a helper): a popup
    // on screen too, whatever its root view's "is-popup-window" says.
    bool isNestedPopup();
    // The surface is a popup on screen (not a helper window).
    bool isPopupOnScreen() const;
    // The title of an own window: the root view's "title", else its
    // "message-title", else the product's name and what the window is for
    // (from its "window-tag").
    CString getWindowTitle();
    // The title of an own window that is no popup, and the opener that it
    // stays in front of (the window of the view that opened it).
    void describeOwnWindow(CNativeSurface::Params& params);
    // Moves a popup wholly onto the screen of its opener's window.
    CError* keepPopupOnOwnerScreen();
    // A popup whose opener's window is open but not on the screen (its
    // host hid it) closes; closed tells whether it did. Run by the
    // update-actual-pos timer and the popup-position timer.
    CError* closeIfOwnerOffScreen(bool& closed);
    // A window of its own (not a popup) hides while the window that opened
    // it is off the screen (the host hid the editor) and shows again with it.
    void followOwnerOnScreen();
    // The windows of their own that this one opened follow it at once when
    // its viewability changes.
    void updateOwnedWindowsShown();
    // A press outside popups (target: the view it reaches, null outside
    // every window): the outermost open popup that does not hold target
    // closes, with the popups opened from it.
    CError* closePopupsOutside(CView* target);
    // Removes the native side: shows the cursor, unbinds the surface (it
    // sends no "close-window"), optionally unlinks the timers (the
    // update-actual-pos timer stays linked), clears the key target unless
    // this is a helper window, closes and deletes the surface and resets
    // the open state. Nothing when the window is not open.
    void closeNativeWindow(bool unlinkTimers);
    // Applies the content frame (the window rectangle) to the surface and
    // has it repainted whole.
    CError* invalidateAll();

    // ---- What the user can see (CWindowRendererFrame.cpp) ----
    // Follows the surface's isViewable (what "update-viewable" runs, and the
    // window's own show): while the window cannot be seen its render timer
    // is suspended (no frame, no "render" for the animations and the
    // interval timers of the meters) and the shared data is told (the link
    // idles when no window can be seen). Seen again after it was painted:
    // the hook runs, then one whole frame is asked for.
    CError* updateViewable();
    // Counts quiet render ticks and slows the render timer after enough.
    void noteRenderTick(bool busy);
    // Installs (or removes) the wake-ups of the root's solver and sector map.
    void hookFrameWork(bool on);
    static void onFrameWork(void* context);
    bool isViewable() const { return mViewable; }
    // Run when the window can be seen again after it was hidden (a host
    // that hides the editor's window instead of closing it shows it again).
    using ShownAgainHook = void (*)(void* context);
    void setShownAgainHook(ShownAgainHook hook, void* context) {
        mShownAgainHook = hook;
        mShownAgainContext = context;
    }

    // ---- Scale and placement (CWindowRendererScale.cpp) ----
    CError* updateScale(bool initial);
    CError* updateWindowGeometry();
    CError* createWindow();
    // A window whose root view sets "is-window-centered-at-parent" and that
    // has an opener window is centred on it (true); false for any other.
    bool centreOnOpener(CError*& error);
    CError* placePopup();
    // A window opened by a view whose root view sets "is-limited-to-screen"
    // (the popup lists and the sub-lists beside them) is never taller than
    // its opener's screen leaves room for (the visible height less the
    // margins a popup keeps to its edges): limitToScreen gives its root
    // view that "max-height" before the first layout, keepOnScreen moves it
    // up until its bottom keeps the margin (never above the top margin).
    bool isLimitedToScreen() const;
    CError* limitToScreen();
    CError* keepOnScreen();
    // A popup placed from an anchor below its opener (not one centred on
    // its opener's window, which follows it anyway) is placed again from
    // its opener when the scale changes: the opener moved on the screen and
    // the popup changed its size. The anchor keeps its offset to the
    // opener's window in points, which a change of scale leaves as it is;
    // then the popup is placed as when it opened and kept on its opener's
    // screen.
    CError* placeAgainAtOpener();
    // The window whose place a window opened at its opener follows: the
    // opener's window (the window that holds it for one centred on it);
    // null when it follows none.
    CWindowRenderer* getPlacementOpener();
    // A window opened at its opener (a popup placed below it, a window
    // centred on it) whose opener's window moved since it was placed there
    // (the window manager moved the host's window, also after a change of
    // scale grew it) is placed again as at a change of scale, wholly on
    // its opener's screen. One the user moved elsewhere stays; a held one
    // goes once its opener's window stands.
    CError* followOpener();
    // Every open window whose placement follows this one follows it now.
    CError* placeFollowersAgain();
    // The user put the window somewhere (dragged its title bar, or moved it
    // with the window manager): it stays there, whatever its opener's
    // window does, until it is opened again.
    void noteMovedByUser() { mMovedByUser = true; }
    // A change of scale moves the opener's window too: the host grows or
    // shrinks it, and a window manager may then move it. A window that
    // follows its opener holds still meanwhile (holdForOpener: its surface
    // is neither moved, resized nor painted, and shows what it showed) and
    // goes once, at its new size, where it belongs when its opener's window
    // stands (isSettled): on the geometry events of the opener's window, at
    // the latest at the second tick of the update-actual-pos timer (a host
    // whose windows never tell). Nothing is held when the opener's window
    // stands already.
    CError* holdForOpener();
    // Places a held window at its opener and applies its frame; unless
    // forced, only once the opener's window stands.
    CError* releaseHold(bool force);
    // The window stands where it stays: not held; an embedded one lies
    // within the host's windows (isInsideHostWindow); an own one has the
    // editor's scale, its frame applied, and stands where it was put.
    bool isSettled();
    // An own window's change of scale is still to come: its surface has yet
    // to take the editor's scale, or the window its surface's ratio.
    bool isScalePending();
    // The position and the applied frame become the surface's frame as it
    // stands (after a change of ratio an own surface keeps its pixels, the
    // window manager may have moved it).
    CError* adoptSurfaceFrame();
    CError* constrainToScreen();
    // The visible frame of the screen of the window's surface and the
    // surface's rectangle on screen; false without a surface.
    bool getScreenAndContentRects(CPlatformRect& visible, CPlatformRect& content);
    // The main screen's visible frame (zeros without screens).
    void getMainScreenVisibleRect(CPlatformRect& rect);
    // The visible frame (the whole frame with fullMonitor) of the first
    // screen that contains the point; false when none does.
    bool getScreenVisibleRect(double x, double y, CPlatformRect& rect, bool fullMonitor);

    // ---- Positions (CWindowRendererPosition.cpp) ----
    CError* updateActualPos(bool silent);
    void storeWindowPosition();
    CError* restoreWindowPosition();

    // ---- Input (CWindowRendererMouse.cpp, CWindowRendererKeys.cpp) ----
    // The host editor's wheel: buttons and modifiers refreshed from the
    // platform (not the position), then "mouse-wheel" with "delta" -1 or +1
    // at the last known position; an error is logged. Always true.
    bool sendMouseWheel(bool negative);
    // Translates the key of "key-press" or "key-release" (Control shortcuts
    // to the private codes, Shift rules) and delivers it to the view that
    // holds the key focus; combinations no view uses end silently.
    CError* dispatchKey(CAttrMap& args, bool isPress);
    // The code a key reaches a view with: the Control shortcuts and Shift
    // rules applied; 0 for a combination that no view uses.
    static std::int32_t translateKey(std::int32_t code, bool ctrl, bool shift);
    // The view that holds the key focus when it can take keys now (not
    // disabled), else null.
    CView* getKeyFocusView();
    // "focus-lost" keeps the key focus while this time (seconds on the
    // shared data's frame-time clock, 0 by default) is ahead of the frame
    // time. Views set it.
    double getFocusGuardTime() const { return mFocusGuardTime; }
    void setFocusGuardTime(double seconds) { mFocusGuardTime = seconds; }
    // Frame time at which the next auto-click is due; below 1.0 until armed.
    double getAutoClickDeadline() const { return mAutoClickDeadline; }
    // Moves a point that lies within 70 points of an edge of the visible
    // rectangle 140 points back inside from the opposite side; false when
    // it lies away from every edge (the point is then unchanged).
    static bool wrapAroundPoint(const CPlatformRect& visible, double& x, double& y);
    // Whether a view is a text view (auto-click goes only to text views, a
    // right press on one keeps the key focus): a CTextView, or a view that
    // the installed extra test accepts (tests use it for stand-in classes).
    using ViewTest = bool (*)(const CView* view);
    static void setTextViewTest(ViewTest test) { sTextViewTest = test; }
    static bool isTextView(const CView* view);

    // ---- Helpers for other units (CWindowRenderer.cpp) ----
    // The top of the chain of openers, starting at window.
    static CWindowRenderer* getTopWindow(CWindowRenderer* window);
    // The window of the view that holds this window's root view, or null.
    CWindowRenderer* getOpenerWindow();
    // The actual position after a silent refresh (its error is logged).
    void getActualPos(double& x, double& y);
    // After the same refresh: the actual position and the layout size in
    // points.
    CPlatformRect getContentRect();
    // Position rounded (0, 0 when embedded) and layout size in points
    // rounded.
    CPlatformPixelRect getWindowRect() const;
    // Appends the parts of a that b does not cover: left, right, top and
    // bottom strips in that order, or a whole when they do not overlap.
    static void subtractRect(const CPlatformPixelRect& a, const CPlatformPixelRect& b,
                             CArray<CPlatformPixelRect>& out);
    // Runs "close-window" on this window when it is the active popup and
    // closing on deactivation is not disabled; errors are logged.
    void closeIfActivePopup();
    // Whether a layout of width x height window pixels fits a surface;
    // when not, the size is logged.
    bool fitsSurfaceLimit(double width, double height) const;

    // ---- Readers ----
    CView* getRootView() const { return mRootView; }
    CSectorMap* getSectorMap() const { return mSectorMap; }
    // The native side: an own window or a child embedded in a window of the
    // host; null while the window is closed.
    CNativeSurface* getSurface() const { return mSurface; }
    // The window shared data (null when it cannot be found).
    CWindowSharedData* getSharedData();
    // The content lives in a window given by the host, so the window has no
    // native window of its own.
    bool isEmbedded() const { return mEmbedded; }
    bool isOpen() const { return mOpen; }
    // The three init passes have run.
    bool isInitDone() const { return mInitDone; }
    bool isContentReady() const { return mContentReady; }
    bool isMainWindow() const { return mIsMainWindow; }
    bool isPopupWindow() const { return mIsPopupWindow; }
    bool isHelperWindow() const { return mIsHelperWindow; }
    bool isClosePending() const { return mClosePending; }
    bool isMouseInside() const { return mMouseInside; }
    bool isMouseSeen() const { return mMouseSeen; }
    bool isPositionStored() const { return mIsPositionStored; }
    bool isPositionStoredGlobally() const { return mIsPositionStoredGlobally; }
    bool isFullInvalidationRequested() const { return mFullInvalidationRequested; }
    bool isLayerBackingPending() const { return mLayerBackingPending; }
    std::uint32_t getFrameCounter() const { return mFrameCounter; }
    std::int32_t getSerial() const { return mSerial; }
    const CString& getUniqueName() const { return mUniqueName; }
    const CPlatformPixelRect& getContentFrame() const { return mContentFrame; }
    std::uintptr_t getHostParent() const { return mHostParent; }
    // Puts a slowed render timer back at its rate: a frame has work. The
    // timer slows down after a run of render ticks that found nothing to
    // paint; changes wake it through the root's layout solver and the sector
    // map as they are queued.
    void wakeRenderTimer();
    // The render ticks in a row that found nothing to paint, after which
    // the render timer slows down: half a second or more at the usual
    // rates, so that a blinking caret (0.3 s) keeps the full rate.
    static constexpr std::uint32_t kQuietTicksToSlow = 20;

    // The bound timers (null when not bound).
    CObject* getAutoClickTimer() const { return mAutoClickTimer; }
    CObject* getDeactivateTimer() const { return mDeactivateTimer; }
    CObject* getRenderTimer() const { return mRenderTimer; }
    CObject* getUpdateActualPosTimer() const { return mUpdateActualPosTimer; }
    // Whether the modal blocking holds this window: the root view's
    // "is-blocked", which the shared data writes (false without a root
    // view). Reading it from the root view keeps both sides in agreement.
    bool isBlocked() const;
    // The host's content scale for the editor (0: none, the display's ratio
    // holds): this window's surface takes it, and on the editor's main
    // window so do the surfaces of its other open windows; windows opened
    // later start at it (see getEditorHostScale).
    void setHostScale(double scale);
    // The host scale of the editor's windows: the main window's surface's
    // (0: none, or no main window with a surface).
    double getEditorHostScale();
    // This window's points per screen point of the platform's screens and
    // pointer: 1 unless a host scale sets the window's pixel ratio apart
    // from the display's.
    double getPointsPerScreenPoint();
    // Window pixels per point: the root area's scale record (1.0 without a
    // root view).
    double getPixelRatio() const;
    double getInvPixelRatio() const;
    // The layout scale of the root area's scale record (1.0 without one).
    double getLayoutScale() const;
    // The root area's clip rectangle size in window pixels (0 without a
    // root view).
    void getLayoutSize(double& width, double& height) const;
    // Top-left corner of the content on screen, top-down points, as last
    // refreshed.
    double getActualX() const { return mActualX; }
    double getActualY() const { return mActualY; }
    // The window's position (mirrored in "x" and "y") and the anchor.
    double getX() const { return mX; }
    double getY() const { return mY; }
    double getAnchorX() const { return mAnchorX; }
    double getAnchorY() const { return mAnchorY; }
    // Layout size times the inverse pixel ratio.
    void getContentSize(double& width, double& height) const;
    // 1.0.
    double getCursorScale() const { return 1.0; }
    // True when a is b, else when a lies inside b (by full name).
    static bool isSelfOrInside(const CObject* a, const CObject* b);

    // ---- Process-wide statics ----
    static std::int32_t getProcessorCount() { return sProcessorCount; }
    // Start-up: the processor count from the system.
    static void initProcessorCount();
    // Start-up: an empty window list; unload: frees it.
    static void initWindowList();
    static void releaseWindowList();
    // The window list (null before start-up and after unload).
    static WindowList* getWindowList() { return sWindowList; }

protected:
    // The UI root object (the root of the renderer's tree).
    CObject* getUIRoot() const { return getRoot(); }
    // Listens to or stops listening to the "tick" of a bound timer with the
    // handler of that name.
    void linkTimer(CObject* timer, const char* handler);
    void unlinkTimer(CObject* timer);
    // Deletes the surface after unbinding and closing it.
    void destroySurface();

    // Fields in record order (native references are the surface here).
    CNativeSurface* mSurface = nullptr;
    double mOpenerX = 0.0;
    double mOpenerY = 0.0;
    std::uintptr_t mHostParent = 0;  // the host's parent window; 0 for an own window
    double mAutoClickDeadline = 0.0;
    CObject* mAutoClickTimer = nullptr;
    CPlatformPixelRect mContentFrame;
    CObject* mDeactivateTimer = nullptr;
    bool mLayerBackingPending = true;
    bool mFullInvalidationRequested = false;
    CTarget<CGlobalSettings> mGlobalSettings;
    bool mMouseSeen = false;
    bool mIsHelperWindow = false;
    bool mEmbedded = false;
    bool mIsMainWindow = false;
    bool mMouseInside = false;
    bool mIsPopupWindow = false;
    bool mClosePending = false;
    bool mHiddenWithOwner = false;
    bool mOpen = false;
    bool mIsPositionStored = false;
    bool mIsPositionStoredGlobally = false;
    std::uint32_t mFrameCounter = 0;
    std::uint32_t mQuietTicks = 0;
    // What the render ticks asked the surface to redraw since the last paint
    // (points), and the rectangles a paint painted (window pixels, each in
    // its sector).
    CPlatformRect mTickRequest;
    CArray<CSectorPainter::PaintedRect> mPaintedRects;
    CObject* mRenderTimer = nullptr;
    CView* mRootView = nullptr;
    CSectorMap* mSectorMap = nullptr;
    std::int32_t mSerial = 0;
    CString mUniqueName;
    CObject* mUpdateActualPosTimer = nullptr;
    double mActualX = 0.0;
    double mActualY = 0.0;
    double mAnchorX = 0.0;
    double mAnchorY = 0.0;
    // The anchor's offset to its opener's window (points), when it has one.
    bool mHasOpenerOffset = false;
    double mOpenerOffsetX = 0.0;
    double mOpenerOffsetY = 0.0;
    // Where the opener's window was when this window was last placed at it.
    double mPlacedOpenerX = 0.0;
    double mPlacedOpenerY = 0.0;
    // The user put the window somewhere: it no longer follows its opener's
    // window.
    bool mMovedByUser = false;
    // Held still during a change of scale until the opener's window
    // stands; the update-actual-pos ticks seen meanwhile.
    bool mHeldForOpener = false;
    std::uint32_t mHoldTicks = 0;
    double mX = 0.0;
    double mY = 0.0;
    CTarget<CWindowSharedData> mSharedData;
    // Set when the third pass has bound the timers.
    bool mInitDone = false;
    // "content-ready" has run and the window has not been closed since.
    bool mContentReady = false;
    // openWindow is at work (a position restored meanwhile only moves).
    bool mOpening = false;
    // Seconds of frame time until which "focus-lost" is ignored.
    double mFocusGuardTime = 0.0;
    // The surface could be seen when last looked at (a window without a
    // surface counts as seen).
    bool mViewable = true;
    ShownAgainHook mShownAgainHook = nullptr;
    void* mShownAgainContext = nullptr;

private:
    static std::int32_t sProcessorCount;
    static WindowList* sWindowList;
    static ViewTest sTextViewTest;
};
