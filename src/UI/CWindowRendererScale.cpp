// The window's scale, its placement by alignment, popups turned above their
// opener, windows pulled back onto their screen, and the geometry events.

#include <cmath>

#include "Core/COwnedArray.h"
#include "Core/CUIScaleSetting.h"
#include "Platform/UI/CNativeSurface.h"
#include "Platform/UI/CPlatformScreens.h"
#include "Platform/UI/CUIPlatform.h"
#include "UI/CSectorMap.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace {

// Margin in points that a popup turned above its opener keeps to the edges
// of the visible area.
constexpr double kPopupScreenMargin = 50.0;
// A window that covers more than this share of the visible area in either
// direction is never pulled back.
constexpr double kMaxConstrainedShare = 0.8;
// The share of a window that may lie beyond an edge before it is pulled
// back.
constexpr double kMaxOutsideShare = 0.6666666666666666;

// Every comparison of scales and positions below goes through this one test, so all of them share
// whatever tolerance CViewAreaSolver::differs applies.
bool scaleDiffers(double a, double b) { return CViewAreaSolver::differs(a, b); }

// Null when there is no current platform; the callers then count zero screens, so no screen is
// found and no rectangle is filled.
CPlatformScreens* platformScreens() {
    CUIPlatform* platform = CUIPlatform::getCurrent();
    return platform ? platform->getScreens() : nullptr;
}

// A rectangle of the platform's screen points in a window's points.
CPlatformRect inWindowPoints(const CPlatformRect& rect, double k) {
    // Origin and size are scaled alike: a screen frame (100, 0, 1920, 1080) with k = 2 becomes
    // (200, 0, 3840, 2160).
    return CPlatformRect{rect.x * k, rect.y * k, rect.width * k, rect.height * k};
}

// The area of the intersection: a = (0, 0, 100, 100) and b = (50, 50, 100, 100) give w = 50, h =
// 50, so 2500. Rectangles that only touch or lie apart give 0, never a negative area.
double areaOverlap(const CPlatformRect& a, const CPlatformRect& b) {
    const double w = std::fmin(a.right(), b.right()) - std::fmax(a.x, b.x);
    const double h = std::fmin(a.bottom(), b.bottom()) - std::fmax(a.y, b.y);
    return w > 0.0 && h > 0.0 ? w * h : 0.0;
}

// Null at the first missing link: no view, no area, or no scale record.
const CViewScaleRecord* scaleOf(CView* view) {
    CViewArea* area = view ? view->getArea() : nullptr;
    return area ? area->scaleRecord() : nullptr;
}

// A view without a scale record counts as scale 1, so the ratios built from it stay finite.
double layoutScaleOf(CView* view) {
    const CViewScaleRecord* record = scaleOf(view);
    return record ? record->layoutScale : 1.0;
}

// An empty rectangle when the view or its area is missing, so the offsets built from it in
// createWindow lose those terms.
CViewRect totalRectOf(CView* view) {
    CViewArea* area = view ? view->getArea() : nullptr;
    return area ? area->totalRect() : CViewRect{};
}

// The root view of the window that shows view: its window's root view, or
// the nearest root view above it while it has no window.
CView* windowRootOf(CView* view) {
    // The window's root view wins; the view's own root view is used only while it has no window,
    // or its window has no root view.
    if (!view) return nullptr;
    if (CWindowRenderer* window = view->getWindow())
        if (window->getRootView()) return window->getRootView();
    return view->getRootView();
}

// The view named by the root view's "opener", or null.
CView* openerViewOf(CView* root) { return dynamic_cast<CView*>(root->findObject(root->getAttrStr("opener"))); }

// The visible frame of the screen that shows the popup's opener.
bool openerScreen(CView* root, CPlatformRect& visible) {
    // False when the name finds nothing or no CView, the view has no window, that window has no
    // surface, or no screen overlaps it, which leaves the visible height at 0.
    CView* opener = openerViewOf(root);
    CWindowRenderer* openerWindow = opener ? opener->getWindow() : nullptr;
    CPlatformRect content;
    return openerWindow && openerWindow->getScreenAndContentRects(visible, content) && visible.height > 0.0;
}

// An exact match against these eight names; an empty alignment matches none of them.
bool isKnownAlignment(const CString& alignment) {
    static const char* const kAlignments[] = {"bottom", "bottom-center", "bottom-local-center", "center",
                                              "center-overlay", "left", "right", "cursor"};
    // Each known name is compared in turn; the first match ends the search.
    for (const char* known : kAlignments)
        if (alignment.equals(known)) return true;
    return false;
}

}  // namespace

// ---- Scale ----

CError* CWindowRenderer::updateScale(bool initial) {
    // Nothing changes until the root view has an area with a scale record; the record is then
    // written in place.
    CViewArea* area = mRootView ? mRootView->getArea() : nullptr;
    CViewScaleRecord* record = area ? area->scaleRecord() : nullptr;
    if (!record) return nullptr;

    CObject* uiRoot = getUIRoot();
    // A missing UI root counts as 0, which the next line turns into the user's scale.
    double visualScale = uiRoot ? uiRoot->getAttrDouble("VisualScale") : 0.0;
    // 0 asks for the user's scale; a value that can scale nothing does too.
    if (!(visualScale > 0.0) || !std::isfinite(visualScale)) visualScale = CUIScaleSetting::read();

    // The ratio stays 1 on the first call, without a surface, or when the surface reports 0.01 or
    // less or a value that is not finite.
    double pixelRatio = 1.0;
    if (!initial && mSurface) {
        const double backing = mSurface->getPixelRatio();
        if (backing > 0.01 && std::isfinite(backing)) pixelRatio = backing;
    }

    // Retina mode is read from the shared main window, or from this one when it is the main window
    // and none is registered; when it is set, it forces a ratio of 2 whatever the surface reports.
    CWindowRenderer* source = nullptr;
    if (CWindowSharedData* shared = getSharedData()) source = shared->getMainWindow();
    if (!source && mIsMainWindow) source = this;
    if (source && source->getAttrBool("is-retina-mode")) pixelRatio = 2.0;

    // For example, a visual scale of 1.5 at ratio 2 gives a layout scale of 3, stored with the
    // inverses 1/3 and 0.5.
    const double layoutScale = visualScale * pixelRatio;
    // On later calls unchanged scales stop here, so repeated pixel-size events neither lay out nor
    // move the window again; the first call always writes.
    if (!initial && !scaleDiffers(record->pixelRatio, pixelRatio) && !scaleDiffers(record->layoutScale, layoutScale))
        return nullptr;

    record->pixelRatio = pixelRatio;
    record->invPixelRatio = 1.0 / pixelRatio;
    record->layoutScale = layoutScale;
    record->invLayoutScale = 1.0 / layoutScale;
    area->setScales(layoutScale, pixelRatio);
    // The first call only sets the scales; placing the window is left to the code that opens it.
    if (initial) return nullptr;

    // An own window's surface kept its place on the screen: in the new
    // points, that is where the window stands (one the user put somewhere
    // stays there).
    if (mOpen) TRV_CHECK_CTX(adoptSurfaceFrame(), getFullName());
    // The order counts: the stored position is read in the new points, max-height is capped before
    // the layout that uses it, and the window is held before it is placed again, so that it goes
    // only once its opener stands.
    TRV_CHECK_CTX(restoreWindowPosition(), getFullName());
    TRV_CHECK_CTX(limitToScreen(), getFullName());
    TRV_CHECK_CTX(mRootView->updateLayout(), getFullName());
    TRV_CHECK_CTX(holdForOpener(), getFullName());
    TRV_CHECK_CTX(placeAgainAtOpener(), getFullName());
    TRV_CHECK_CTX(followGeometry(), getFullName());
    mRootView->invalidate();
    // Without force, this releases only when the opener has settled; otherwise the timer releases
    // it on its second tick.
    TRV_CHECK_CTX(releaseHold(false), getFullName());
    // The windows placed at this one that wait for it go when it stands.
    TRV_CHECK_CTX(placeFollowersAgain(), getFullName());
    return nullptr;
}

// Only an open window of its own, with a surface, not moved by the user, not closing and not
// already held, is held, and only while its placement opener is open but not yet settled. The tick
// count restarts at 0.
CError* CWindowRenderer::holdForOpener() {
    if (mEmbedded || !mOpen || !mSurface || mMovedByUser || mClosePending || mHeldForOpener) return nullptr;
    CWindowRenderer* opener = getPlacementOpener();
    if (!opener || !opener->isOpen() || opener->isSettled()) return nullptr;
    mHeldForOpener = true;
    mHoldTicks = 0;
    return nullptr;
}

// With force the opener is not asked. The hold is cleared first, even when the window can no
// longer be placed (closed, no surface or root view, or closing).
CError* CWindowRenderer::releaseHold(bool force) {
    if (!mHeldForOpener) return nullptr;
    CWindowRenderer* opener = getPlacementOpener();
    if (!force && opener && opener->isOpen() && !opener->isSettled()) return nullptr;
    mHeldForOpener = false;
    mHoldTicks = 0;
    if (!mOpen || !mSurface || mClosePending || !mRootView) return nullptr;
    // Where it belongs now, at its size, at once, and painted whole.
    if (!mRootView->getAttrBool("is-window-centered-at-parent")) TRV_CHECK_CTX(placeAgainAtOpener(), getFullName());
    TRV_CHECK_CTX(updateWindowGeometry(), getFullName());
    TRV_CHECK_CTX(invalidateAll(), getFullName());
    // The windows placed at this one follow it there.
    TRV_CHECK_CTX(placeFollowersAgain(), getFullName());
    return nullptr;
}

// A held window never counts as settled, and one without a surface always does; an embedded one is
// settled once it is inside its host's window.
bool CWindowRenderer::isSettled() {
    if (mHeldForOpener) return false;
    if (!mSurface) return true;
    if (mSurface->isEmbedded()) return mSurface->isInsideHostWindow();
    // An own window has taken the editor's scale, been placed at it, and
    // stands where it was put (a window manager may still have to move it).
    if (mFullInvalidationRequested || isScalePending() || !(getWindowRect() == mContentFrame)) return false;
    const CPlatformRect frame = mSurface->getFrame();
    // The surface origin is rounded before the comparison: a frame x of 99.6 matches a content
    // frame x of 100.
    return std::lround(frame.x) == mContentFrame.x && std::lround(frame.y) == mContentFrame.y;
}

CError* CWindowRenderer::placeAgainAtOpener() {
    // Only a window opened at an offset from its opener is placed here; a window centred at its
    // parent is placed by centreOnOpener instead.
    if (!mHasOpenerOffset || mEmbedded || mMovedByUser || !mRootView ||
        mRootView->getAttrBool("is-window-centered-at-parent"))
        return nullptr;
    // A window at the pointer stays where it is.
    if (mRootView->getAttrStr("window-alignment").equals("cursor")) return nullptr;
    CView* opener = openerViewOf(mRootView);
    CWindowRenderer* openerWindow = opener ? opener->getWindow() : nullptr;
    // A window that names itself as opener is not placed at itself.
    if (!openerWindow || openerWindow == this) return nullptr;
    TRV_CHECK_CTX(openerWindow->updateActualPos(true), getFullName());
    // The opener's position is recorded so that followOpener can tell when it moves. The anchor is
    // that position plus the offset: an opener at (300, 200) and an offset of (40, 120) give an
    // anchor at (340, 320).
    mPlacedOpenerX = openerWindow->getActualX();
    mPlacedOpenerY = openerWindow->getActualY();
    mAnchorX = openerWindow->getActualX() + mOpenerOffsetX;
    mAnchorY = openerWindow->getActualY() + mOpenerOffsetY;
    mX = mAnchorX;
    mY = mAnchorY;
    // The alignment is applied again from the new anchor before the clamp below.
    TRV_CHECK_CTX(createWindow(), getFullName());
    // Wholly on the opener's screen, as a popup opens; one larger than the
    // screen keeps its left or top edge on it.
    CPlatformRect visible, content;
    double width = 0.0, height = 0.0;
    getContentSize(width, height);
    // min is taken before max, so a window wider than the screen keeps its left edge on it:
    // visible 0 to 1000, width 1200 and x 300 give min(300, -200) = -200, then max(-200, 0) = 0.
    if (openerWindow->getScreenAndContentRects(visible, content) && visible.width >= 1.0 && visible.height >= 1.0) {
        mX = std::fmax(std::fmin(mX, visible.right() - width), visible.x);
        mY = std::fmax(std::fmin(mY, visible.bottom() - height), visible.y);
    }
    TRV_CHECK_CTX(setAttrDouble("x", mX, false), getFullName());
    TRV_CHECK_CTX(setAttrDouble("y", mY, false), getFullName());
    return nullptr;
}

CWindowRenderer* CWindowRenderer::getPlacementOpener() {
    // Null for embedded windows and windows without a root view; later code relies on a non-null
    // result meaning that the root view exists.
    if (mEmbedded || !mRootView) return nullptr;
    CWindowRenderer* opener = nullptr;
    // A window centred at its parent follows its opener window; one with an opener offset follows
    // the window of its opener view, unless it is placed at the cursor.
    if (mRootView->getAttrBool("is-window-centered-at-parent")) {
        opener = getOpenerWindow();
    } else if (mHasOpenerOffset && !mRootView->getAttrStr("window-alignment").equals("cursor")) {
        CView* view = openerViewOf(mRootView);
        opener = view ? view->getWindow() : nullptr;
    }
    // A window is never its own placement opener.
    return opener != this ? opener : nullptr;
}

bool CWindowRenderer::isScalePending() {
    // Only an own window with a surface can have a change of scale pending.
    if (!mSurface || mSurface->isEmbedded()) return false;
    const double hostScale = getEditorHostScale();
    // Pending when the main window's host scale is positive and differs from the surface's, or
    // when the surface's pixel ratio differs from the ratio this window laid out with. A host
    // scale of 0 means that no host scale is known.
    return (hostScale > 0.0 && scaleDiffers(mSurface->getHostScale(), hostScale)) ||
           scaleDiffers(mSurface->getPixelRatio(), getPixelRatio());
}

CError* CWindowRenderer::followOpener() {
    // A window whose change of scale is still to come is placed by it.
    if (!mOpen || mOpening || mClosePending || !mSurface || mMovedByUser || isScalePending()) return nullptr;
    // A held window tries to go instead of following; it moves only once its opener has settled.
    if (mHeldForOpener) return releaseHold(false);
    CWindowRenderer* opener = getPlacementOpener();
    if (!opener || !opener->isOpen()) return nullptr;
    TRV_CHECK_CTX(opener->updateActualPos(true), getFullName());
    // The window moves only when the opener's position differs from the one recorded when it was
    // last placed or centred there.
    if (!scaleDiffers(opener->getActualX(), mPlacedOpenerX) && !scaleDiffers(opener->getActualY(), mPlacedOpenerY))
        return nullptr;
    // A window centred on its opener's window is centred again with its
    // geometry.
    if (!mRootView->getAttrBool("is-window-centered-at-parent")) TRV_CHECK_CTX(placeAgainAtOpener(), getFullName());
    TRV_CHECK_CTX(followGeometry(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::placeFollowersAgain() {
    CWindowSharedData* shared = getSharedData();
    if (!shared) return nullptr;
    // Placing a window may open or close others: the names are taken first.
    COwnedArray<CString> names;
    // The names are copied before any window is placed, and each one is looked up again, so a
    // window closed in the meantime is skipped once findObject no longer returns a window renderer
    // for it.
    for (const CString* name : shared->getOpenWindows()) names.addCopy(*name);
    for (const CString* name : names) {
        auto* other = dynamic_cast<CWindowRenderer*>(findObject(*name));
        if (other && other != this && other->getPlacementOpener() == this)
            TRV_CHECK_CTX(other->followOpener(), getFullName());
    }
    return nullptr;
}

// ---- Geometry ----

CError* CWindowRenderer::updateWindowGeometry() {
    // Geometry waits for initialisation, a root view and a sector map; a size below 1 point in
    // either direction, or one that the surface limit rejects, changes nothing.
    if (!mInitDone || !mRootView || !mSectorMap) return nullptr;
    double width = 0.0, height = 0.0;
    getLayoutSize(width, height);
    if (width < 1.0 || height < 1.0) return nullptr;
    if (!fitsSurfaceLimit(width, height)) return nullptr;

    // The sector map is rebuilt at the layout size and pixel ratio before the window is placed.
    mSectorMap->rebuild(mRootView, width, height, getPixelRatio());

    // A window the user put somewhere stays there.
    if (!mEmbedded && !mMovedByUser) {
        CError* error = nullptr;
        // Three ways to place a window: centred at its parent, the popup rules alone when the
        // alignment is not automatic, or the full alignment when it is. An error from centring is
        // returned with this window's name added.
        if (centreOnOpener(error)) {
            if (error) return TRV_FRAME_CTX(error, getFullName());
        } else if (!mRootView->getAttrBool("is-window-alignment-auto")) {
            TRV_CHECK_CTX(placePopup(), getFullName());
            TRV_CHECK_CTX(keepOnScreen(), getFullName());
        } else {
            TRV_CHECK_CTX(createWindow(), getFullName());
        }
    }

    // A closed window is placed but not painted.
    if (!mOpen) return nullptr;
    // After the first frame, an unchanged frame needs no repaint, and a change of size waits for
    // the render tick; a frame that only moved, or the first frame, is repainted at once.
    if (mFrameCounter != 0) {
        const CPlatformPixelRect frame = getWindowRect();
        if (frame == mContentFrame) return nullptr;
        if (frame.width != mContentFrame.width || frame.height != mContentFrame.height) {
            // The next render tick applies it, so that the resize and its
            // repaint arrive together.
            mFullInvalidationRequested = true;
            wakeRenderTimer();
            return nullptr;
        }
    }
    TRV_CHECK_CTX(invalidateAll(), getFullName());
    return nullptr;
}

bool CWindowRenderer::centreOnOpener(CError*& error) {
    // Returns true whenever it centred the window, even when setting x or y failed; that failure
    // comes back through error.
    error = nullptr;
    CWindowRenderer* opener = getOpenerWindow();
    if (!opener || !mRootView || !mRootView->getAttrBool("is-window-centered-at-parent")) return false;
    // A failure to refresh the opener's position is logged and dropped; centring goes on with the
    // last known position.
    if (CError* refresh = opener->updateActualPos(true)) {
        CError::log(refresh);
        CError::destroy(refresh);
    }
    double openerWidth = 0.0, openerHeight = 0.0, ownWidth = 0.0, ownHeight = 0.0;
    opener->getContentSize(openerWidth, openerHeight);
    getContentSize(ownWidth, ownHeight);
    mPlacedOpenerX = opener->getActualX();
    mPlacedOpenerY = opener->getActualY();
    // An opener at (100, 100) that is 800 by 600, with a window of 400 by 300, puts the window at
    // (300, 250).
    mX = opener->getActualX() + (openerWidth - ownWidth) * 0.5;
    mY = opener->getActualY() + (openerHeight - ownHeight) * 0.5;
    // Centred on an opener near a screen's edge, the window would reach
    // past it (its title bar above the top, out of reach): it stays on the
    // opener's screen, its top left corner first where it cannot fit.
    CPlatformRect visible, content;
    // The clamp applies min before max, so where the window cannot fit its top left corner stays
    // on the opener's screen.
    if (opener->getScreenAndContentRects(visible, content) && visible.width > 0.0 && visible.height > 0.0) {
        mX = std::fmax(std::fmin(mX, visible.x + visible.width - ownWidth), visible.x);
        mY = std::fmax(std::fmin(mY, visible.y + visible.height - ownHeight), visible.y);
    }
    // y is set only when setting x succeeded.
    error = setAttrDouble("x", mX, false);
    if (!error) error = setAttrDouble("y", mY, false);
    return true;
}

// ---- Alignment ----

CError* CWindowRenderer::createWindow() {
    // Without a root view, or below 1 point in either direction, nothing is placed and no error is
    // returned.
    if (!mRootView) return nullptr;
    double width = 0.0, height = 0.0;
    getLayoutSize(width, height);
    if (width < 1.0 || height < 1.0) return nullptr;

    const CString alignment = mRootView->getAttrStr("window-alignment");
    // An unknown alignment is an error, and the window keeps its position.
    if (!isKnownAlignment(alignment))
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CWindow_createWindow_InvalidWinAlign Invalid window alignment '%1'", alignment);

    // Every alignment starts from the anchor.
    mX = mAnchorX;
    mY = mAnchorY;

    // At the cursor the window opens 5 points right of and 3 points below the mouse, or at (5, 3)
    // without shared data, and skips the popup rules, the screen checks and the centring of the
    // main window.
    if (alignment.equals("cursor")) {
        CWindowSharedData* shared = getSharedData();
        const double mouseX = shared ? shared->getHIDInfo().mouseX : 0.0;
        const double mouseY = shared ? shared->getHIDInfo().mouseY : 0.0;
        mX = mouseX + 5.0;
        mY = mouseY + 3.0;
        TRV_CHECK_CTX(setAttrDouble("x", mX, false), getFullName());
        TRV_CHECK_CTX(setAttrDouble("y", mY, false), getFullName());
        return nullptr;
    }

    // "bottom" takes no offsets: the window stays at its anchor and only the popup rules below may
    // move it.
    CView* opener = alignment.equals("bottom") ? nullptr : openerViewOf(mRootView);
    if (opener) {
        // a is the opener view's rectangle, r the rectangle of its window's root view, t this
        // window's own; dx and dy are in the opener's layout units, sx and sy in this window's.
        const CViewRect a = totalRectOf(opener);
        CView* openerRoot = windowRootOf(opener);
        const CViewRect r = totalRectOf(openerRoot);
        const CViewRect t = totalRectOf(mRootView);
        const bool center = alignment.equals("center");
        const bool left = alignment.equals("left");
        const bool right = alignment.equals("right");
        double dx = 0.0, dy = 0.0, sx = 0.0, sy = 0.0;
        if (alignment.equals("bottom-center") || center) {
            // For "center": r.width 1000 and a.x 200 give dx = 300; t.width 400 gives sx = -200.
            dx = r.width * 0.5 - a.x;
            sx = -t.width * 0.5;
        }
        if (alignment.equals("bottom-local-center")) {
            dx = a.width * 0.5;
            sx = -t.width * 0.5;
        }
        if (center) {
            dy = r.height * 0.5 - (a.y + a.height);
            sy = -t.height * 0.5;
        }
        if (alignment.equals("center-overlay")) {
            dx = a.width * 0.5;
            dy = a.height * 0.5;
            sx = -t.width * 0.5;
            sy = -t.height * 0.5;
        }
        if (left) {
            dx = -a.x;
            sx = -t.width;
        }
        if (right) dx = r.width - a.x;
        if (left || right) dy = -(a.height + a.y);

        // With equal layout scales and a pixel ratio of 2, the centre example gives offsetX = 300
        // - 200 = 100, and x moves 50 points from the anchor.
        const double scale = layoutScaleOf(mRootView) / layoutScaleOf(openerRoot);
        const double offsetX = dx * scale + sx;
        const double offsetY = dy * scale + sy;
        const double pixelRatio = getPixelRatio();
        // An offset of exactly 0 leaves that attribute untouched.
        if (offsetX != 0.0) {
            mX = mAnchorX + offsetX / pixelRatio;
            TRV_CHECK_CTX(setAttrDouble("x", mX, false), getFullName());
        }
        if (offsetY != 0.0) {
            mY = mAnchorY + offsetY / pixelRatio;
            TRV_CHECK_CTX(setAttrDouble("y", mY, false), getFullName());
        }
    }

    TRV_CHECK_CTX(placePopup(), getFullName());
    TRV_CHECK_CTX(keepOnScreen(), getFullName());

    // The main window of its own is centred on the first screen's visible frame, overriding all of
    // the above: visible (0, 25, 1440, 875) and a size of 800 by 600 give (320, 162.5).
    if (mIsMainWindow && !mEmbedded) {
        CPlatformRect visible;
        getMainScreenVisibleRect(visible);
        double ownWidth = 0.0, ownHeight = 0.0;
        getContentSize(ownWidth, ownHeight);
        mX = (visible.width - ownWidth) * 0.5 + visible.x;
        mY = (visible.height - ownHeight) * 0.5 + visible.y;
        TRV_CHECK_CTX(setAttrDouble("x", mX, false), getFullName());
        TRV_CHECK_CTX(setAttrDouble("y", mY, false), getFullName());
    }
    return nullptr;
}

// ---- Popups above their opener ----

CError* CWindowRenderer::placePopup() {
    // Only a popup aligned "bottom" or "bottom-local-center" is turned above its opener.
    if (!mIsPopupWindow || !mRootView) return nullptr;
    const CString& alignment = mRootView->getAttrStr("window-alignment");
    if (!alignment.equals("bottom") && !alignment.equals("bottom-local-center")) return nullptr;
    double width = 0.0, height = 0.0;
    getContentSize(width, height);
    if (width < 1.0 || height < 1.0) return nullptr;
    CView* opener = openerViewOf(mRootView);
    CWindowRenderer* openerWindow = opener ? opener->getWindow() : nullptr;
    if (!openerWindow) return nullptr;
    CPlatformRect visible, content;
    // Without a surface on the opener's window there is no screen to measure against, and the
    // popup stays where it is.
    if (!openerWindow->getScreenAndContentRects(visible, content)) return nullptr;

    // Both limits keep a margin of 50 points to the visible edges.
    const double lowerLimit = visible.y + visible.height - kPopupScreenMargin;
    const double upperLimit = visible.y + kPopupScreenMargin;
    double candidate = 0.0;
    // With automatic coordinates the popup turns when it would pass the lower limit, or when the
    // opener's centre lies in the lower half of its window; the candidate is the opener's top on
    // the screen.
    if (!mRootView->getAttrBool("is-manual-coords")) {
        const CViewRect a = totalRectOf(opener);
        CView* openerRoot = windowRootOf(opener);
        const CViewRect r = totalRectOf(openerRoot);
        const double k = layoutScaleOf(mRootView) / getPixelRatio();
        // a.y in the opener's layout units is taken to points: with equal layout scales and a
        // ratio of 2, a.y = 400 gives 200.
        const double openerTop = a.y * k / layoutScaleOf(openerRoot);
        const bool passesBottom = mY + height > lowerLimit;
        const bool openerInLowerHalf = r.height * 0.5 < a.y + a.height * 0.5;
        if (!passesBottom && !openerInLowerHalf) return nullptr;
        candidate = openerTop + content.y;
    } else {
        // With manual coordinates it turns only when it would pass the lower limit from its
        // anchor, and then ends at the anchor.
        if (!(mAnchorY + height > lowerLimit)) return nullptr;
        candidate = mAnchorY;
    }
    // It turns only when its top keeps the upper margin: with visible 0 to 1000 and a height of
    // 300, a candidate of 700 gives y 400, while a candidate of 300 gives 0, above the margin of
    // 50, and the popup stays.
    if (upperLimit <= candidate - height) {
        mY = candidate - height;
        TRV_CHECK_CTX(setAttrDouble("y", mY, false), getFullName());
    }
    return nullptr;
}

// ---- Popups that stay on their screen ----

bool CWindowRenderer::isLimitedToScreen() const {
    return mRootView && mRootView->getAttrBool("is-limited-to-screen");
}

CError* CWindowRenderer::limitToScreen() {
    // Only a root view with "is-limited-to-screen" set is capped.
    if (!isLimitedToScreen()) return nullptr;
    CPlatformRect visible;
    if (!openerScreen(mRootView, visible)) return nullptr;
    // Two margins are taken off the visible height; a screen too low for that leaves the cap
    // alone.
    const double points = visible.height - 2.0 * kPopupScreenMargin;
    if (points < 1.0) return nullptr;
    // Points to layout units: times the pixel ratio, over the layout scale.
    const double units = points * getPixelRatio() / layoutScaleOf(mRootView);
    const double own = mRootView->getAttrDouble("max-height");
    // A positive max-height at or below the screen's is kept; 0 or a larger value is replaced.
    if (own > 0.0 && own <= units) return nullptr;
    TRV_CHECK_CTX(mRootView->setAttrDouble(CString("max-height"), units, true), getFullName());
    return nullptr;
}

CError* CWindowRenderer::keepOnScreen() {
    if (!isLimitedToScreen() || mEmbedded) return nullptr;
    double width = 0.0, height = 0.0;
    getContentSize(width, height);
    CPlatformRect visible;
    if (height < 1.0 || !openerScreen(mRootView, visible)) return nullptr;
    const double lowerLimit = visible.y + visible.height - kPopupScreenMargin;
    // Only a window reaching past the lower limit moves.
    if (!(mY + height > lowerLimit)) return nullptr;
    // It moves up to end at the lower limit, but its top never goes above the upper margin:
    // visible 0 to 1000, height 300 and y 800 give max(650, 50) = 650.
    const double y = std::fmax(lowerLimit - height, visible.y + kPopupScreenMargin);
    if (!scaleDiffers(y, mY)) return nullptr;
    mY = y;
    TRV_CHECK_CTX(setAttrDouble("y", mY, false), getFullName());
    return nullptr;
}

// ---- Keeping a window on its screen ----

CError* CWindowRenderer::constrainToScreen() {
    if (mEmbedded) return nullptr;
    // A popup kept on its owner's screen has a path of its own.
    if (isPopupOnScreen()) return keepPopupOnOwnerScreen();
    CPlatformRect v, c;
    if (!getScreenAndContentRects(v, c)) return nullptr;
    // Only a window between 1 point and 80% of the visible area in each direction is pulled back.
    if (!(c.width <= kMaxConstrainedShare * v.width && c.height <= kMaxConstrainedShare * v.height && c.width >= 1.0 &&
          c.height >= 1.0))
        return nullptr;
    // A window whose top is above the visible area is always pulled back; otherwise only one lying
    // more than two thirds beyond the right, bottom or left edge is.
    if (c.y >= v.y) {
        // Width 300 and right edge 1000: x 900 lies 200 beyond, which is not more than 200, so it
        // stays; x 950 lies 250 beyond, and the clamp below brings it to 700.
        const bool beyondRight = c.x + c.width - (v.x + v.width) > kMaxOutsideShare * c.width;
        const bool belowBottom = c.y + c.height - (v.y + v.height) > kMaxOutsideShare * c.height;
        const bool beyondLeft = c.x - v.x < -kMaxOutsideShare * c.width;
        if (!beyondRight && !belowBottom && !beyondLeft) return nullptr;
    }
    const double nx = std::fmax(std::fmin(v.x + v.width - c.width, c.x), v.x);
    const double ny = std::fmax(std::fmin(v.y + v.height - c.height, c.y), v.y);
    // Nothing is set when the clamp leaves the window where it is.
    if (!scaleDiffers(nx, c.x) && !scaleDiffers(ny, c.y)) return nullptr;
    TRV_CHECK_CTX(setAttrDouble("x", nx, false), getFullName());
    TRV_CHECK_CTX(setAttrDouble("y", ny, true), getFullName());
    return nullptr;
}

// ---- Screens ----

bool CWindowRenderer::getScreenAndContentRects(CPlatformRect& visible, CPlatformRect& content) {
    // Both rectangles start empty: false only without a surface, while true with no screen
    // overlapping leaves visible empty, which callers catch by its size.
    visible = CPlatformRect{};
    content = CPlatformRect{};
    if (!mSurface) return false;
    if (CError* error = updateActualPos(true)) {
        CError::log(error);
        CError::destroy(error);
    }
    const CPlatformRect frame = mSurface->getFrame();
    content = CPlatformRect{mActualX, mActualY, frame.width, frame.height};
    // The window's screen is the one that holds most of it.
    CPlatformScreens* screens = platformScreens();
    const double k = getPointsPerScreenPoint();
    double best = 0.0;
    const int count = screens ? screens->getCount() : 0;
    for (int i = 0; i < count; ++i) {
        const double overlap = areaOverlap(inWindowPoints(screens->getFrame(i), k), content);
        // The comparison is strict, so of two screens that hold equal shares, the first listed
        // wins.
        if (overlap > best) {
            best = overlap;
            visible = inWindowPoints(screens->getVisibleFrame(i), k);
        }
    }
    return true;
}

void CWindowRenderer::getMainScreenVisibleRect(CPlatformRect& visible) {
    CPlatformScreens* screens = platformScreens();
    // The screen at index 0 is taken as the main screen; with no screens the rectangle is empty.
    visible = screens && screens->getCount() > 0 ? inWindowPoints(screens->getVisibleFrame(0), getPointsPerScreenPoint())
                                                 : CPlatformRect{};
}

bool CWindowRenderer::getScreenVisibleRect(double x, double y, CPlatformRect& visible, bool fullMonitor) {
    CPlatformScreens* screens = platformScreens();
    const double k = getPointsPerScreenPoint();
    const int count = screens ? screens->getCount() : 0;
    for (int i = 0; i < count; ++i) {
        const CPlatformRect frame = inWindowPoints(screens->getFrame(i), k);
        // Right and bottom edges are excluded, so a point on a shared edge belongs to the next
        // screen.
        if (x >= frame.x && x < frame.right() && y >= frame.y && y < frame.bottom()) {
            // fullMonitor gives the whole screen frame; otherwise the visible frame.
            visible = fullMonitor ? frame : inWindowPoints(screens->getVisibleFrame(i), k);
            return true;
        }
    }
    return false;
}

// ---- Host scale ----

void CWindowRenderer::setHostScale(double scale) {
    // Every window's surface takes the scale, but only the main window passes it on to the others.
    if (mSurface) mSurface->setHostScale(scale);
    CWindowSharedData* shared = getSharedData();
    if (!shared || shared->getMainWindow() != this) return;
    // Each window re-lays itself out as its surface changes, which may
    // open or close windows: the names are taken first.
    COwnedArray<CString> names;
    // The names are copied first, as each surface change may open or close windows.
    for (const CString* name : shared->getOpenWindows()) names.addCopy(*name);
    for (const CString* name : names) {
        auto* other = dynamic_cast<CWindowRenderer*>(findObject(*name));
        if (other && other != this && other->mSurface) other->mSurface->setHostScale(scale);
    }
}

double CWindowRenderer::getEditorHostScale() {
    CWindowSharedData* shared = getSharedData();
    CWindowRenderer* main = shared ? shared->getMainWindow() : nullptr;
    if (!main && mIsMainWindow) main = this;
    // The main window's surface gives the host scale; 0 when there is no main window or no
    // surface, which isScalePending reads as no host scale.
    return main && main->mSurface ? main->mSurface->getHostScale() : 0.0;
}

double CWindowRenderer::getPointsPerScreenPoint() {
    // A window's own surface is asked first, and the editor's host scale only without one.
    const double host = mSurface ? mSurface->getHostScale() : getEditorHostScale();
    // A host scale that is not positive gives 1.
    if (!(host > 0.0)) return 1.0;
    CUIPlatform* platform = CUIPlatform::getCurrent();
    const double display = platform ? platform->getDisplayPixelRatio() : 1.0;
    // Display ratio over host scale: a ratio of 2 and a host scale of 1.5 give 1.333; without a
    // platform the ratio counts as 1, and an unusable ratio gives 1.
    return display > 0.0 && std::isfinite(display) ? display / host : 1.0;
}

// ---- Attribute and event handlers ----

CError* CWindowRenderer::attrXY(const CAttrValue&) {
    // The attributes are read back as integers into the fields that the geometry uses.
    mX = getAttrInt("x");
    mY = getAttrInt("y");
    TRV_CHECK_CTX(followGeometry(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::attrIsRetinaMode(const CAttrValue& value) {
    CWindowSharedData* shared = getSharedData();
    // Only the main window passes the mode on to the other open windows, before rescaling itself.
    if (shared && shared->getMainWindow() == this) {
        const std::int32_t on = value.getBool() ? 1 : 0;
        for (const CString* name : shared->getOpenWindows()) {
            auto* other = dynamic_cast<CWindowRenderer*>(findObject(*name));
            if (!other || other == this) continue;
            TRV_CHECK_CTX(other->setAttrInt("is-retina-mode", on, true), getFullName());
        }
    }
    TRV_CHECK_CTX(updateScale(false), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdatePixelSize() {
    // The layer backing is marked pending before the rescale, which may stop early when the scales
    // are unchanged.
    mLayerBackingPending = true;
    TRV_CHECK_CTX(updateScale(false), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowBounds(CAttrMap& args) {
    TRV_CHECK_CTX(followGeometry(), getFullName());
    const CAttrValue* isWinSize = args.findAttr("is-winsize");
    // Only a change of size tells the window to pull itself back onto its screen.
    if (isWinSize && isWinSize->getBool()) TRV_CHECK_CTX(constrainToScreen(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onConstrainWindow() {
    TRV_CHECK_CTX(constrainToScreen(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onUpdateWindowScale(CAttrMap& args) {
    const CAttrValue* modeValue = args.findAttr("mode");
    bool isInt = false;
    // A missing mode, or one that is not an integer, falls through to the error.
    const std::int32_t mode = modeValue ? modeValue->getInt(&isInt) : 0;
    // Mode 1 stores the position; mode 2 rescales; any other mode is an error.
    if (isInt && mode == 1) {
        storeWindowPosition();
        return nullptr;
    }
    if (isInt && mode == 2) {
        TRV_CHECK_CTX(updateScale(false), getFullName());
        return nullptr;
    }
    return TRV_ERROR_CTX(getFullName(), "@trvstr_CWindowRenderer_onUpdateWindowScale_InvalidMode Invalid mode.");
}
