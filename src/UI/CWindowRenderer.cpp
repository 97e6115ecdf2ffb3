/*
 * Puts one root view on screen as a native surface: a window of its own or, for the main window of
 * a hosted editor, a view inside the host's window. The init passes resolve the root view (the
 * parent), the sector map, the shared window data and the timers. openWindow places the window,
 * creates the surface once the layout has a size within kMaxSurfacePixels, and links the timers;
 * closeNativeWindow and destroySurface undo this. The window follows its opener through offsets
 * taken at init, and helpers derive sizes from the root view's clip rectangle and scale record.
 * Static members count processors and hold a process-wide window list.
 */
#include "UI/CWindowRenderer.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CMemPool.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/GraphicsRound.h"
#include "Platform/UI/CNativeSurface.h"
#include "Platform/UI/CUIPlatform.h"
#include "UI/CGlobalSettings.h"
#include "UI/CIntervalTimer.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"

// Stays 1 until initProcessorCount runs.
std::int32_t CWindowRenderer::sProcessorCount = 1;
// Created by initWindowList in memory from memAlloc and torn down by releaseWindowList; null
// outside that span.
CWindowRenderer::WindowList* CWindowRenderer::sWindowList = nullptr;

namespace {

// The window numbers of the process: every window takes the next one.
std::atomic<std::int32_t> gWindowSerials{0};

const char* const kTick = "tick";
const char* const kPopupPositionTimer = "popup-position-timer";

// Converts field by field to the double-valued rect the platform takes, with no scaling.
CPlatformRect toPoints(const CPlatformPixelRect& rect) {
    return CPlatformRect{double(rect.x), double(rect.y), double(rect.width), double(rect.height)};
}

// The native window of the UI root object's pointer attribute, or 0.
std::uintptr_t nativeWindowAttr(const CObject* object, const char* name) {
    if (!object) return 0;
    // A missing attribute gives 0, which decideEmbedding reads as no host.
    const CAttrValue* value = object->attributes().findAttr(name);
    return value ? reinterpret_cast<std::uintptr_t>(value->getPointer()) : 0;
}

// Logs and frees errors that must not stop the caller; null is ignored.
void logRendererError(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

}  // namespace

TRV_CLASS_INFO_BEGIN(CWindowRenderer)
    TRV_BIND_ATTR("is-retina-mode", attrIsRetinaMode);
    TRV_BIND_ATTR("x", attrXY);
    TRV_BIND_ATTR("y", attrXY);
    TRV_BIND_EVENT("activate-window", onActivateWindow);
    TRV_BIND_EVENT("auto-click-timer", onAutoClickTimer);
    TRV_BIND_EVENT_ARGS("change-key-focus", onChangeKeyFocus);
    TRV_BIND_EVENT("close-app", onCloseApp);
    TRV_BIND_EVENT("close-window", onCloseWindow);
    TRV_BIND_EVENT("constrain-window", onConstrainWindow);
    TRV_BIND_EVENT("content-ready", onContentReady);
    TRV_BIND_EVENT("deactivate-timer", onDeactivateTimer);
    TRV_BIND_EVENT("deactivate-window", onDeactivateWindow);
    TRV_BIND_EVENT_ARGS("drop-files", onDropFiles);
    TRV_BIND_EVENT("focus-lost", onFocusLost);
    TRV_BIND_EVENT_ARGS("key-press", onKeyPress);
    TRV_BIND_EVENT_ARGS("key-release", onKeyRelease);
    TRV_BIND_EVENT("minimize-window", onMinimizeWindow);
    TRV_BIND_EVENT_ARGS("mouse-button", onMouseButton);
    TRV_BIND_EVENT("mouse-exit", onMouseExit);
    TRV_BIND_EVENT_ARGS("mouse-move", onMouseMove);
    TRV_BIND_EVENT_ARGS("mouse-wheel", onMouseWheel);
    TRV_BIND_EVENT_ARGS("mouse-xbutton", onMouseXButton);
    TRV_BIND_EVENT_ARGS("move-mouse-cursor", onMoveMouseCursor);
    TRV_BIND_EVENT_ARGS("paint", onPaint);
    TRV_BIND_EVENT("perform-close-window", onPerformCloseWindow);
    TRV_BIND_EVENT_ARGS("popup-changed", onPopupChanged);
    TRV_BIND_EVENT("popup-close", onPopupClose);
    TRV_BIND_EVENT("popup-position-timer", onPopupPositionTimer);
    TRV_BIND_EVENT("render-timer", onRenderTimer);
    TRV_BIND_EVENT("reset-auto-click", onResetAutoClick);
    TRV_BIND_EVENT("update-actual-pos-timer", onUpdateActualPosTimer);
    TRV_BIND_EVENT("update-pixel-size", onUpdatePixelSize);
    TRV_BIND_EVENT("update-viewable", onUpdateViewable);
    TRV_BIND_EVENT_ARGS("update-window-bounds", onUpdateWindowBounds);
    TRV_BIND_EVENT("update-window-origin", onUpdateWindowOrigin);
    TRV_BIND_EVENT_ARGS("update-window-scale", onUpdateWindowScale);
    TRV_BIND_EVENT_ARGS("window-moved", onWindowMoved);
    TRV_BIND_EVENT("wrap-around-mouse-cursor", onWrapAroundMouseCursor);
TRV_CLASS_INFO_END

// Members go in reverse order: the shared-data target, the unique name, the
// global-settings target; then the object.
CWindowRenderer::~CWindowRenderer() { destroySurface(); }

// ---- Passes ----

CError* CWindowRenderer::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    logFormat(getFullName(), "Open window on: %.4f s", CApplication::getSecondsSinceStart());
    mGlobalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    mSharedData.init(this, CString("ui.window-shared-data"), CString::emptyString, nullptr, CString::emptyString);
    // fetch_add returns the count before the add, so the first window gets serial 1 and the second
    // 2; relaxed ordering suffices because only distinct numbers are needed.
    mSerial = gWindowSerials.fetch_add(1, std::memory_order_relaxed) + 1;
    mIsMainWindow = getAttrBool("is-main-window");

    // The renderer must be the child of a view: that view is the root view it shows, and it gets
    // this renderer's full name as its "window" attribute.
    mRootView = dynamic_cast<CView*>(getParent());
    if (!mRootView) return TRV_ERROR_CTX(getFullName(), "@trvstr_CWindow_init_NoRootView Unable to find root view.");
    TRV_CHECK_CTX(mRootView->setAttribute(CString("window"), getFullName(), true), getFullName());
    TRV_CHECK_CTX(updateScale(true), getFullName());

    CView* top = mRootView->getRootView();
    mSectorMap = top ? top->getSectorMap() : nullptr;
    if (!mSectorMap) return TRV_ERROR_CTX(getFullName(), "@trvstr_CWindow_init_NoSectorMap Unable to find sector map.");
    mUniqueName = mRootView->getAttrStr("unique-name");

    CWindowSharedData* shared = nullptr;
    TRV_CHECK_CTX(findObjectChecked(&shared, CString("ui.window-shared-data")), getFullName());
    TRV_CHECK_CTX(shared->addWindow(this), getFullName());

    pthread_t thread{};
    CObjectEventBridge* bridge = nullptr;
    // Init fails unless an event bridge is found for this object and the bridge's thread is the
    // calling thread.
    if (!findEventBridge(this, &thread, &bridge) || !bridge || !pthread_equal(thread, pthread_self()))
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");

    mAnchorX = mRootView->getAttrInt("window-x");
    mAnchorY = mRootView->getAttrInt("window-y");
    // The opener's window published its origin as the anchor was taken.
    const CString& openerName = mRootView->getAttrStr("opener");
    auto* opener = openerName.isEmpty() ? nullptr : dynamic_cast<CView*>(mRootView->findObject(openerName));
    CWindowRenderer* openerWindow = opener ? opener->getWindow() : nullptr;
    // An opener offset is kept only when the root view has an explicit "window-x" and the opener
    // lives in another window; an anchor of 300 with the opener's window at 200 gives an offset of
    // 100, and the opener's current position is remembered as placed.
    mHasOpenerOffset = openerWindow && openerWindow != this && !mRootView->getAttrStr("window-x").isEmpty();
    if (mHasOpenerOffset) {
        mOpenerOffsetX = mAnchorX - openerWindow->getActualX();
        mOpenerOffsetY = mAnchorY - openerWindow->getActualY();
        mPlacedOpenerX = openerWindow->getActualX();
        mPlacedOpenerY = openerWindow->getActualY();
    }
    // x and y start at the anchor; limitToScreen below may still move them.
    TRV_CHECK_CTX(setAttrDouble(CString("x"), mAnchorX, false), getFullName());
    TRV_CHECK_CTX(setAttrDouble(CString("y"), mAnchorY, false), getFullName());

    mIsHelperWindow = mRootView->getAttrBool("is-helper-window");
    mIsPopupWindow = mRootView->getAttrBool("is-popup-window");
    // A popup registers as the active popup of its opener, with a null opener when none is named.
    if (mIsPopupWindow) {
        const CString& openerPath = mRootView->getAttrStr("opener");
        shared->setActivePopup(openerPath.isEmpty() ? nullptr : mRootView->findObject(openerPath), this);
    }
    TRV_CHECK_CTX(limitToScreen(), getFullName());
    mIsPositionStored = mRootView->getAttrBool("is-window-position-stored");
    mIsPositionStoredGlobally = mRootView->getAttrBool("is-window-position-stored-globally");

    // The first paint shows the values the audio side holds now.
    if (mIsMainWindow) {
        auto* client = dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client")));
        if (client && client->getClientConnector())
            TRV_CHECK_CTX(client->getClientConnector()->pullBaseData(), getFullName());
    }
    return nullptr;
}

CError* CWindowRenderer::initAttrs() {
    TRV_CHECK_CTX(CObject::initAttrs(), getFullName());
    // Only a main window registers itself as main, and only when the shared data resolves.
    if (mIsMainWindow)
        if (CWindowSharedData* shared = mSharedData.resolve()) shared->setMainWindow(this);
    return nullptr;
}

CError* CWindowRenderer::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    // All four pointers are cleared first, so a window without an auto-click timeout, or one that
    // is not a popup, keeps null there; the render and actual-position timers are required, and
    // their absence fails the pass.
    mAutoClickTimer = mDeactivateTimer = mRenderTimer = mUpdateActualPosTimer = nullptr;
    CUpdateTimer* timer = nullptr;
    if (mRootView && mRootView->getAttrDouble("auto-click-timeout") > 0.0) {
        TRV_CHECK_CTX(findObjectChecked(&timer, CString(".auto-click-timer")), getFullName());
        mAutoClickTimer = timer;
    }
    if (mIsPopupWindow) {
        TRV_CHECK_CTX(findObjectChecked(&timer, CString(".deactivate-timer")), getFullName());
        mDeactivateTimer = timer;
    }
    TRV_CHECK_CTX(findObjectChecked(&timer, CString(".render-timer")), getFullName());
    mRenderTimer = timer;
    CIntervalTimer* interval = nullptr;
    TRV_CHECK_CTX(findObjectChecked(&interval, CString(".update-actual-pos-timer")), getFullName());
    mUpdateActualPosTimer = interval;
    // openWindow does nothing until this flag is set.
    mInitDone = true;
    return nullptr;
}

void CWindowRenderer::releaseLinks() {
    // The process-wide record must never keep a window that is going.
    CKeyTargetWindow::clearTarget(this);
    hookFrameWork(false);
    CObject::releaseLinks();
}

void CWindowRenderer::detachFromParent() {
    // The position is stored while the root view and surface still exist; then this tag's popup
    // entry leaves the top root view's list, the shared data is told, and the native window closes
    // with its timers left linked.
    storeWindowPosition();
    if (mRootView) {
        const CString& tag = mRootView->getAttrStr("window-tag");
        if (!tag.isEmpty())
            if (CView* top = mRootView->getTopRootView()) top->getPopupWindows().erase(tag);
    }
    if (CWindowSharedData* shared = mSharedData.resolve()) logRendererError(shared->onWindowClosed(this));
    closeNativeWindow(false);
    CObject::detachFromParent();
}

// ---- Opening ----

CError* CWindowRenderer::openWindow() {
    // A call before initChilds finished, or a re-entry while opening, does nothing.
    if (!mInitDone || mOpening) return nullptr;
    double width = 0.0, height = 0.0;
    getLayoutSize(width, height);
    // A layout under one pixel in either direction waits for a later call; an open window only
    // follows its new geometry.
    if (width < 1.0 || height < 1.0) return nullptr;
    if (mOpen) {
        TRV_CHECK_CTX(updateWindowGeometry(), getFullName());
        return nullptr;
    }
    // Over the surface limit the window stays unopened; fitsSurfaceLimit logs the reason.
    if (!fitsSurfaceLimit(width, height)) return nullptr;

    mOpening = true;
    // Placement already needs to know whether the window lives in a host's
    // window.
    decideEmbedding();
    CError* error = nullptr;
    // Opening a popup first clears the shared key focus view.
    if (mIsPopupWindow)
        if (CWindowSharedData* shared = mSharedData.resolve()) error = shared->setKeyFocusView(nullptr, false);
    // A window centred on its opener opens there at every scale (not only
    // once a change of scale places it again).
    if (!error) {
        // centreOnOpener is tried only for windows of their own; when it does not place the
        // window, createWindow does, and an error from either ends the opening.
        const bool centred = !mEmbedded && centreOnOpener(error);
        if (!centred) error = createWindow();
    }
    if (!error) error = restoreWindowPosition();
    if (!error) {
        // The restored position may have changed the scale and the layout.
        getLayoutSize(width, height);
        // The restored position may have changed the size, so it is checked again; over the limit
        // the call returns without an error and the window stays unopened.
        if (!fitsSurfaceLimit(width, height)) {
            mOpening = false;
            return nullptr;
        }
        // The sector map is rebuilt for the final size and pixel ratio before the native view is
        // created from mContentFrame.
        mSectorMap->rebuild(mRootView, width, height, getPixelRatio());
        mContentFrame = getWindowRect();
        error = createNativeView();
    }
    mOpening = false;
    // Any failure destroys a surface that may exist and forgets the host, so a later openWindow
    // starts from no surface.
    if (error) {
        destroySurface();
        mEmbedded = false;
        mHostParent = 0;
        return TRV_FRAME_CTX(error, getFullName());
    }

    // Timers are linked only after the surface exists; linkTimer skips null ones.
    linkTimer(mAutoClickTimer, "auto-click-timer");
    linkTimer(mDeactivateTimer, "deactivate-timer");
    linkTimer(mRenderTimer, "render-timer");
    linkTimer(mUpdateActualPosTimer, "update-actual-pos-timer");
    wakeRenderTimer();
    hookFrameWork(true);
    mOpen = true;
    // An embedded surface is shown already; own windows once shown.
    if (mEmbedded) TRV_CHECK_CTX(updateViewable(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::followGeometry() {
    // A window that is not open but whose content is ready opens here and, when it has a window of
    // its own, is shown and raised; otherwise only its geometry follows.
    if (!mOpen && mContentReady && !mOpening) {
        TRV_CHECK_CTX(openWindow(), getFullName());
        if (mOpen && mSurface && !mSurface->isEmbedded()) {
            mSurface->show();
            mSurface->raise();
            TRV_CHECK_CTX(updateViewable(), getFullName());
        }
        return nullptr;
    }
    TRV_CHECK_CTX(updateWindowGeometry(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onContentReady() {
    // The flag is set before openWindow so that followGeometry can open the window on later
    // geometry changes.
    mContentReady = true;
    TRV_CHECK_CTX(openWindow(), getFullName());
    if (mSurface && !mSurface->isEmbedded()) {
        mSurface->show();
        mSurface->raise();
        TRV_CHECK_CTX(updateViewable(), getFullName());
    }
    TRV_CHECK_CTX(constrainToScreen(), getFullName());
    // The view under a resting mouse gets its hover look at once.
    CAttrMap args;
    CWindowSharedData* shared = mSharedData.resolve();
    // Without shared data the hover check runs at 0, 0.
    args.getOrCreate("x")->value.setReal(shared ? shared->getHIDInfo().mouseX : 0.0);
    args.getOrCreate("y")->value.setReal(shared ? shared->getHIDInfo().mouseY : 0.0);
    TRV_CHECK_CTX(onMouseMove(args), getFullName());
    return nullptr;
}

void CWindowRenderer::linkTimer(CObject* timer, const char* handler) {
    if (timer) listenObject(timer->getFullName(), CString(kTick), CString(handler));
}

void CWindowRenderer::unlinkTimer(CObject* timer) {
    if (timer) unlistenObject(timer->getFullName(), CString(kTick));
}

// ---- The native side ----

void CWindowRenderer::decideEmbedding() {
    // The editor's main window in the host's window; a view that a host
    // provides in place of a window of our own counts the same.
    std::uintptr_t host = 0;
    // Only a main window embeds: the UI root's "ParentWindow" is tried first, then "ContentView",
    // and a non-zero value becomes the host parent.
    if (mIsMainWindow) {
        host = nativeWindowAttr(getUIRoot(), "ParentWindow");
        if (!host) host = nativeWindowAttr(getUIRoot(), "ContentView");
    }
    mHostParent = host;
    mEmbedded = host != 0;
}

CError* CWindowRenderer::createNativeView() {
    if (mEmbedded)
        TRV_CHECK_CTX(createContentSubview(), getFullName());
    else
        TRV_CHECK_CTX(createNativeWindow(), getFullName());

    if (mIsPopupWindow || mIsHelperWindow) {
        // A window opened again keeps the timer it made the first time.
        CObject* timer = findChild(CString(kPopupPositionTimer));
        if (!timer) {
            CAttrMap preset;
            preset.getOrCreate("fps")->value.setText(CString("{*/^ fps}"));
            TRV_CHECK_CTX(createChild(&timer, getAttrStr("timer-tag"), CString(kPopupPositionTimer), false, &preset,
                                      nullptr),
                          getFullName());
        }
        // Listened to on every creation of the native view, and its handler runs once at once, so
        // the popup is placed before the first tick.
        listenObject(timer->getFullName(), CString(kTick), CString(kPopupPositionTimer));
        TRV_CHECK_CTX(onPopupPositionTimer(), getFullName());
    }
    return nullptr;
}

CError* CWindowRenderer::createNativeWindow() {
    CUIPlatform* platform = CUIPlatform::getCurrent();
    CNativeSurface::Params params;
    params.kind = CNativeSurface::Kind::kWindow;
    params.frame = toPoints(mContentFrame);
    params.isMainWindow = mIsMainWindow;
    // A nested popup gets popup behaviour too, not only windows flagged as popup or helper.
    params.isPopup = mIsPopupWindow || mIsHelperWindow || isNestedPopup();
    params.isHelper = mIsHelperWindow;
    params.isModal = !mIsMainWindow && mRootView && mRootView->getAttrBool("is-modal-window");
    params.acceptsDroppedFiles = getAttrBool("is-drop-files-enabled");
    if (!mIsMainWindow) {
        // Windows of a stand-alone window follow it; those of an editor in a
        // host's window are free, except a modal window, which stays over the
        // window that shows its opener (the host's, for an editor).
        CWindowRenderer* opener = getOpenerWindow();
        CWindowRenderer* top = getTopWindow(this);
        // The opener's surface is passed only for a modal window, or when both the opener's
        // surface and the top window are windows of their own; a non-modal window of an embedded
        // editor therefore has no native opener.
        if (opener && opener->mSurface &&
            (params.isModal || (!opener->mSurface->isEmbedded() && top && !top->isEmbedded())))
            params.opener = opener->mSurface;
    }
    describeOwnWindow(params);
    // The editor's windows all take the scale its host gave it.
    if (!mIsMainWindow) params.hostScale = getEditorHostScale();
    CNativeSurface* surface = platform ? platform->createSurface(params) : nullptr;
    // Without a platform, or when creation fails, this is an error and mSurface stays null.
    if (!surface)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CWindowRenderer_createNativeWindow_NoSurface Unable to create the native window.");
    mSurface = surface;
    mSurface->setEventTarget(this);
    return nullptr;
}

CError* CWindowRenderer::createContentSubview() {
    CUIPlatform* platform = CUIPlatform::getCurrent();
    CNativeSurface::Params params;
    params.kind = CNativeSurface::Kind::kEmbedded;
    params.parent = mHostParent;
    // An embedded view sits at 0, 0 of its host parent with the content size and is shown at once,
    // unlike a window of its own, which onContentReady or followGeometry shows.
    params.frame = CPlatformRect{0.0, 0.0, double(mContentFrame.width), double(mContentFrame.height)};
    params.isMainWindow = mIsMainWindow;
    CNativeSurface* surface = platform ? platform->createSurface(params) : nullptr;
    if (!surface)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CWindowRenderer_createContentSubview_NoSurface Unable to create the native view.");
    mSurface = surface;
    mSurface->setEventTarget(this);
    mSurface->show();
    return nullptr;
}

void CWindowRenderer::destroySurface() {
    if (!mSurface) return;
    CNativeSurface* surface = mSurface;
    // mSurface is cleared before close, so code reached while the surface closes sees none.
    mSurface = nullptr;
    // Unbound first, so that going away sends nothing.
    surface->setEventTarget(nullptr);
    surface->close();
    delete surface;
}

void CWindowRenderer::closeNativeWindow(bool unlinkTimers) {
    // A window that never opened has nothing to close.
    if (!mOpen) return;
    // While the window is destroyed, releaseLinks removed the hooks already.
    if (unlinkTimers) hookFrameWork(false);
    if (CWindowSharedData* shared = mSharedData.resolve()) shared->showCursorForced();
    if (mSurface) mSurface->setEventTarget(nullptr);
    // Without a surface the window counts as seen again (nothing is shown
    // again: no hook). While the window is destroyed (timers kept linked)
    // its children go with it, the render timer perhaps already.
    if (!mViewable) {
        mViewable = true;
        // The render timer is resumed only when timers are unlinked; while the window is destroyed
        // it is left alone.
        if (auto* timer = unlinkTimers ? dynamic_cast<CUpdateTimer*>(mRenderTimer) : nullptr)
            if (CError* error = timer->setSuspended(false)) {
                CError::log(error);
                CError::destroy(error);
            }
        if (CWindowSharedData* shared = mSharedData.resolve()) shared->setWindowViewable(this, true);
    }
    // The actual-position timer stays linked and its pointer kept.
    if (unlinkTimers) {
        unlinkTimer(mAutoClickTimer);
        unlinkTimer(mDeactivateTimer);
        unlinkTimer(mRenderTimer);
        mAutoClickTimer = mDeactivateTimer = mRenderTimer = nullptr;
    }
    // Helper windows leave the key target record as it is.
    if (!mIsHelperWindow) CKeyTargetWindow::clearTarget(this);
    destroySurface();
    mHostParent = 0;
    mOpen = false;
    // Opened again, it opens at its opener.
    mMovedByUser = false;
    mHeldForOpener = false;
    mContentReady = false;
    // A pending full invalidation and the frame counter start again from zero.
    mFullInvalidationRequested = false;
    mFrameCounter = 0;
}

CError* CWindowRenderer::invalidateAll() {
    // A held window keeps its frame until it is released.
    if (mHeldForOpener) {
        mFullInvalidationRequested = true;
        return nullptr;
    }
    mFullInvalidationRequested = false;
    double width = 0.0, height = 0.0;
    getLayoutSize(width, height);
    if (!fitsSurfaceLimit(width, height)) return nullptr;
    const CPlatformPixelRect rect = getWindowRect();
    // Nothing happens when the rounded window rect equals the last content frame, as with a move
    // of a tenth of a pixel that rounds the same.
    if (rect == mContentFrame) return nullptr;
    mContentFrame = rect;
    if (!mSurface) return nullptr;
    const CPlatformRect size{0.0, 0.0, double(rect.width), double(rect.height)};
    // An embedded surface takes a frame at 0, 0; a window of its own takes its screen rect.
    mSurface->setFrame(mSurface->isEmbedded() ? size : toPoints(rect));
    mSurface->invalidate(size);
    return nullptr;
}

bool CWindowRenderer::fitsSurfaceLimit(double width, double height) const {
    // Both sides must be within kMaxSurfacePixels, a side equal to it included; otherwise a log
    // line is written.
    if (width <= kMaxSurfacePixels && height <= kMaxSurfacePixels) return true;
    logFormat(getFullName(), "Window size %.0f x %.0f pixels exceeds %.0f pixels a side; the window keeps its size.",
              width, height, kMaxSurfacePixels);
    return false;
}

// ---- Helpers ----

CWindowRenderer* CWindowRenderer::getOpenerWindow() {
    // The opener window is the window of the view that holds this window's root view as a child;
    // null when that parent is not a view.
    CView* root = mRootView ? mRootView->getRootView() : nullptr;
    CView* holder = root ? dynamic_cast<CView*>(root->getParent()) : nullptr;
    return holder ? holder->getWindow() : nullptr;
}

CWindowRenderer* CWindowRenderer::getTopWindow(CWindowRenderer* window) {
    while (window) {
        CWindowRenderer* opener = window->getOpenerWindow();
        // Stops at a window without an opener, or at one that is its own opener, so a self link
        // cannot loop.
        if (!opener || opener == window) break;
        window = opener;
    }
    return window;
}

void CWindowRenderer::getActualPos(double& x, double& y) {
    // Refreshes the actual position first; a failure is logged and the last known position is
    // returned.
    logRendererError(updateActualPos(true));
    x = mActualX;
    y = mActualY;
}

CPlatformRect CWindowRenderer::getContentRect() {
    CPlatformRect rect;
    getActualPos(rect.x, rect.y);
    getContentSize(rect.width, rect.height);
    return rect;
}

CPlatformPixelRect CWindowRenderer::getWindowRect() const {
    CPlatformPixelRect rect;
    // x and y are set only for a window of its own; the sizes are the content size, rounded.
    if (!mEmbedded) {
        rect.x = roundToInt32(mX);
        rect.y = roundToInt32(mY);
    }
    double width = 0.0, height = 0.0;
    getContentSize(width, height);
    rect.width = roundToInt32(width);
    rect.height = roundToInt32(height);
    return rect;
}

void CWindowRenderer::subtractRect(const CPlatformPixelRect& a, const CPlatformPixelRect& b,
                                   CArray<CPlatformPixelRect>& out) {
    // The right and bottom edges are computed in 64 bits so that x plus width cannot overflow.
    const std::int64_t ar = std::int64_t(a.x) + a.width, ab = std::int64_t(a.y) + a.height;
    const std::int64_t br = std::int64_t(b.x) + b.width, bb = std::int64_t(b.y) + b.height;
    // Without overlap, the whole of a is the result.
    if (!(ar > b.x && ab > b.y && br > a.x && bb > a.y)) {
        out.add(a);
        return;
    }
    const std::int32_t ix = a.x > b.x ? a.x : b.x;
    const std::int32_t iy = a.y > b.y ? a.y : b.y;
    const std::int32_t ix2 = std::int32_t(ar < br ? ar : br);
    const std::int32_t iy2 = std::int32_t(ab < bb ? ab : bb);
    // Up to four pieces: full-height strips left and right of the overlap, then top and bottom
    // strips as wide as the overlap. For a = (0,0,10,10) and b = (5,5,10,10): ix 5, iy 5, ix2 10,
    // iy2 10, giving (0,0,5,10) and (5,0,5,5).
    if (a.x < b.x) out.add(CPlatformPixelRect{a.x, a.y, ix - a.x, a.height});
    if (ar > br) out.add(CPlatformPixelRect{ix2, a.y, std::int32_t(ar - ix2), a.height});
    if (a.y < iy) out.add(CPlatformPixelRect{ix, a.y, ix2 - ix, iy - a.y});
    if (ab > iy2) out.add(CPlatformPixelRect{ix, iy2, ix2 - ix, std::int32_t(ab - iy2)});
}

void CWindowRenderer::closeIfActivePopup() {
    CWindowSharedData* shared = mSharedData.resolve();
    // Only the active popup closes, and only when its root view allows closing on deactivation;
    // the close goes through the "close-window" event, whose error is logged.
    if (!shared || shared->getActivePopupWindow() != this) return;
    if (mRootView && mRootView->getAttrBool("is-close-on-deact-disabled")) return;
    logRendererError(runEvent(CString("close-window")));
}

CWindowSharedData* CWindowRenderer::getSharedData() { return mSharedData.resolve(); }

bool CWindowRenderer::isBlocked() const { return mRootView && mRootView->getAttrBool("is-blocked"); }

namespace {

// Without a root view, area or scale record, each ratio below falls back to 1.
const CViewScaleRecord* scaleRecordOf(const CView* root) {
    return root && root->getArea() ? root->getArea()->scaleRecord() : nullptr;
}

}  // namespace

double CWindowRenderer::getPixelRatio() const {
    const CViewScaleRecord* record = scaleRecordOf(mRootView);
    return record ? record->pixelRatio : 1.0;
}

double CWindowRenderer::getInvPixelRatio() const {
    const CViewScaleRecord* record = scaleRecordOf(mRootView);
    return record ? record->invPixelRatio : 1.0;
}

double CWindowRenderer::getLayoutScale() const {
    const CViewScaleRecord* record = scaleRecordOf(mRootView);
    return record ? record->layoutScale : 1.0;
}

void CWindowRenderer::getLayoutSize(double& width, double& height) const {
    width = height = 0.0;
    if (!mRootView || !mRootView->getArea()) return;
    const CViewRect& clip = mRootView->getArea()->clipRect();
    width = clip.width;
    height = clip.height;
}

void CWindowRenderer::getContentSize(double& width, double& height) const {
    getLayoutSize(width, height);
    // Content size is the layout size times the inverse pixel ratio: a layout of 400 at an inverse
    // ratio of 0.5 gives 200.
    const double inverse = getInvPixelRatio();
    width *= inverse;
    height *= inverse;
}

bool CWindowRenderer::isSelfOrInside(const CObject* a, const CObject* b) {
    if (a == b) return true;
    // True for the same object, two nulls included; otherwise both must exist and a must lie below
    // b by full name.
    return a && b && a->isSelfOrDescendantOf(b->getFullName());
}

// ---- Process-wide statics ----

void CWindowRenderer::initProcessorCount() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // A failed or zero sysconf result falls back to one processor.
    sProcessorCount = online > 0 ? static_cast<std::int32_t>(online) : 1;
}

void CWindowRenderer::initWindowList() {
    // Placement new in pool memory; a second call keeps the existing list.
    if (!sWindowList) sWindowList = ::new (memAlloc(sizeof(WindowList))) WindowList();
}

void CWindowRenderer::releaseWindowList() {
    if (!sWindowList) return;
    // Destruction and the freeing of the memory run in the reverse order of creation.
    sWindowList->~WindowList();
    memFree(sWindowList);
    sWindowList = nullptr;
}
