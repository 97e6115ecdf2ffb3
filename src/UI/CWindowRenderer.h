#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "Platform/UI/CPlatformPixelRect.h"
#include "Platform/UI/CPlatformRect.h"

class CGlobalSettings;
class CNativeSurface;
class CSectorMap;
class CView;
class CWindowSharedData;

// "ui:window-renderer": one window of an editor (the editor embedded in the
// host's window, a popup, a helper or modal window, or the main window of a
// stand-alone build). The data set places it as a child of the root view it
// shows; the root view names it in its attribute "window". Every window of
// one editor shares "ui.window-shared-data".
//
// Here: the window's data and the plain readers that the shared data and
// the views use. The root view is the renderer's parent view; the layout
// size is the width and height of the root area's clip rectangle in window
// pixels, a point being pixel-ratio pixels.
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

    CWindowRenderer() = default;
    ~CWindowRenderer() override;

    // Stops being the key-target window, then CObject::releaseLinks.
    void releaseLinks() override;

    // ---- Readers ----
    CView* getRootView() const { return mRootView; }
    CSectorMap* getSectorMap() const { return mSectorMap; }
    // The native side: an own window or a child embedded in a window of the
    // host; null while the window is closed.
    CNativeSurface* getSurface() const { return mSurface; }
    // The content lives in a window given by the host, so the window has no
    // native window of its own.
    bool isEmbedded() const { return mEmbedded; }
    bool isOpen() const { return mOpen; }
    bool isMainWindow() const { return mIsMainWindow; }
    bool isPopupWindow() const { return mIsPopupWindow; }
    bool isHelperWindow() const { return mIsHelperWindow; }
    bool isClosePending() const { return mClosePending; }
    bool isMouseInside() const { return mMouseInside; }
    std::int32_t getSerial() const { return mSerial; }
    const CString& getUniqueName() const { return mUniqueName; }
    // Whether the modal blocking holds this window: the root view's
    // "is-blocked", which the shared data writes (false without a root
    // view). Reading it from the root view keeps both sides in agreement.
    bool isBlocked() const;
    // Window pixels per point: the root area's scale record (1.0 without a
    // root view).
    double getPixelRatio() const;
    double getInvPixelRatio() const;
    // The root area's clip rectangle size in window pixels (0 without a
    // root view).
    void getLayoutSize(double& width, double& height) const;
    // Top-left corner of the content on screen, top-down points, as last
    // refreshed.
    double getActualX() const { return mActualX; }
    double getActualY() const { return mActualY; }
    // The actual position and the layout size in points.
    CPlatformRect getContentRect() const;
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
    bool mOpen = false;
    bool mIsPositionStored = false;
    bool mIsPositionStoredGlobally = false;
    std::uint32_t mFrameCounter = 0;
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
    double mX = 0.0;
    double mY = 0.0;
    CTarget<CWindowSharedData> mSharedData;

private:
    static std::int32_t sProcessorCount;
    static WindowList* sWindowList;
};
