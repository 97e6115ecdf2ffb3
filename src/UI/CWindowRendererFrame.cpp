// The window's frames. The render tick ("render-timer") runs the window's
// "render" (the state animations), the pending layout, turns the layout's
// redraw queue into dirty sectors and asks the surface to redraw the dirty
// rectangle snapped to whole points. The paint ("paint", sent by the surface
// with the rectangle to draw) prepares and paints the dirty sectors
// (CSectorPainter) and copies the requested rectangle of the sector bitmaps
// to the surface.

#include "UI/CWindowRenderer.h"

#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Other/GraphicsRound.h"
#include "Platform/CMonotonicClock.h"
#include "Platform/UI/CNativeSurface.h"
#include "UI/CSectorMap.h"
#include "UI/CSectorPainter.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CWindowSharedData.h"

namespace {

// The window's event that drives the state animations; views and timers
// listen to it.
const char* const kRender = "render";

double frameRealArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value ? value->getReal() : 0.0;
}

// The smallest rectangle that holds both (neither empty).
CPlatformPixelRect unite(const CPlatformPixelRect& a, const CPlatformPixelRect& b) {
    const std::int64_t left = a.x < b.x ? a.x : b.x;
    const std::int64_t top = a.y < b.y ? a.y : b.y;
    const std::int64_t ar = std::int64_t(a.x) + a.width, br = std::int64_t(b.x) + b.width;
    const std::int64_t ab = std::int64_t(a.y) + a.height, bb = std::int64_t(b.y) + b.height;
    const std::int64_t right = ar > br ? ar : br;
    const std::int64_t bottom = ab > bb ? ab : bb;
    return CPlatformPixelRect{std::int32_t(left), std::int32_t(top), std::int32_t(right - left),
                              std::int32_t(bottom - top)};
}

// Whether outer holds all of inner.
bool containsRect(const CPlatformPixelRect& outer, const CPlatformPixelRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           std::int64_t(inner.x) + inner.width <= std::int64_t(outer.x) + outer.width &&
           std::int64_t(inner.y) + inner.height <= std::int64_t(outer.y) + outer.height;
}

}  // namespace

CError* CWindowRenderer::onRenderTimer() {
    CWindowSharedData* shared = getSharedData();
    if (shared) shared->updateFrameTime();
    // Nothing before the first paint: the redraw queue waits for it.
    if (mFrameCounter == 0 || !mRootView || !mSectorMap) return nullptr;
    TRV_CHECK_CTX(fireEvent(CString(kRender), false), getFullName());
    TRV_CHECK_CTX(CSectorPainter::markDirtySectors(mRootView, *mSectorMap), getFullName());
    noteRenderTick(mFullInvalidationRequested || !mSectorMap->dirtySet().isEmpty());
    if (mFullInvalidationRequested) {
        TRV_CHECK_CTX(invalidateAll(), getFullName());
        return nullptr;
    }
    // The dirty set and rectangle stay for the paint.
    if (mSectorMap->dirtySet().isEmpty()) return nullptr;
    const CPlatformPixelRect dirty = CSectorPainter::snapRect(mSectorMap->dirtyRect(), mSectorMap->getScale(),
                                                              mSectorMap->getWindowExtent());
    // The surface's points, top-down like the pixels.
    const double f = getInvPixelRatio();
    const CPlatformRect points{double(roundToInt32(dirty.x * f)), double(roundToInt32(dirty.y * f)),
                               double(roundToInt32(dirty.width * f)), double(roundToInt32(dirty.height * f))};
    if (points.width <= 0.0 || points.height <= 0.0 || !mSurface) return nullptr;
    mTickRequest = mTickRequest.isEmpty() ? points : mTickRequest.united(points);
    mSurface->invalidate(points);
    return nullptr;
}

void CWindowRenderer::noteRenderTick(bool busy) {
    if (busy) {
        wakeRenderTimer();
        return;
    }
    auto* timer = dynamic_cast<CUpdateTimer*>(mRenderTimer);
    if (!timer || timer->isSlowed() || ++mQuietTicks < kQuietTicksToSlow) return;
    CError::logAndDestroy(timer->setSlowed(true));
}

void CWindowRenderer::wakeRenderTimer() {
    mQuietTicks = 0;
    auto* timer = dynamic_cast<CUpdateTimer*>(mRenderTimer);
    if (timer && timer->isSlowed()) CError::logAndDestroy(timer->setSlowed(false));
}

void CWindowRenderer::onFrameWork(void* context) { static_cast<CWindowRenderer*>(context)->wakeRenderTimer(); }

void CWindowRenderer::hookFrameWork(bool on) {
    // Only the root view that holds this renderer is sure to outlive it
    // (its area, solver and sector map go after its children).
    if (!mRootView || mRootView != getParent()) return;
    CViewAreaSolver* solver = mRootView->getArea() ? mRootView->getArea()->solver() : nullptr;
    if (solver && (on || solver->hasQueueHook(this)))
        solver->setQueueHook(on ? &CWindowRenderer::onFrameWork : nullptr, on ? this : nullptr);
    if (mSectorMap && (on || mSectorMap->hasDirtyHook(this)))
        mSectorMap->setDirtyHook(on ? &CWindowRenderer::onFrameWork : nullptr, on ? this : nullptr);
}

CError* CWindowRenderer::onPaint(CAttrMap& args) {
    const std::uint64_t start = CMonotonicClock::nowRaw();
    CWindowSharedData* shared = getSharedData();
    if (shared) {
        shared->updateFrameTime();
        CHIDInfo& input = shared->getHIDInfo();
        input.eventX = input.mouseX;
        input.eventY = input.mouseY;
    }
    // A held window shows what it showed; its release repaints it whole.
    if (!mRootView || !mSectorMap || mHeldForOpener) return nullptr;

    const bool first = mFrameCounter == 0;
    ++mFrameCounter;
    if (first) {
        TRV_CHECK_CTX(updateScale(false), getFullName());
        TRV_CHECK_CTX(fireEvent(CString(kRender), false), getFullName());
    }
    TRV_CHECK_CTX(CSectorPainter::markDirtySectors(mRootView, *mSectorMap), getFullName());
    if (first) {
        TRV_CHECK_CTX(invalidateAll(), getFullName());
        // The whole surface once, also when its frame was already right.
        if (mSurface) {
            const CPlatformPixelRect frame = getWindowRect();
            mSurface->invalidate(CPlatformRect{0.0, 0.0, double(frame.width), double(frame.height)});
        }
    }

    CSectorMap& map = *mSectorMap;
    CSectorPainter::queueDirtySectors(map, CSectorPainter::nextFrameStamp(), getFullName());
    CSectorPainter::notePaintedRects(map, mPaintedRects);
    TRV_CHECK_CTX(CSectorPainter::renderQueue(map, shared), getFullName());

    // A paint that only the render ticks asked for copies the rectangles
    // painted, each from its sector: nothing else on the screen changed, and
    // two small changes far apart do not copy everything between them (a
    // change queued after the last tick is among them).
    const CPlatformRect asked{frameRealArg(args, "x"), frameRealArg(args, "y"), frameRealArg(args, "width"),
                              frameRealArg(args, "height")};
    const bool onlyTicksAsked = !first && mTickRequest.contains(asked);
    mTickRequest = CPlatformRect{};
    if (onlyTicksAsked) {
        CSectorPainter::finishFrame(map);
        CSectorPainter::blitPainted(mPaintedRects, mSurface);
    } else {
        // What to copy: the rectangle asked for, grown by what changed.
        const double ratio = getPixelRatio();
        const CViewRect event{asked.x * ratio, asked.y * ratio, asked.width * ratio, asked.height * ratio};
        CPlatformPixelRect rect{roundToInt32(event.x), roundToInt32(event.y), roundToInt32(event.width),
                                roundToInt32(event.height)};
        const CPlatformPixelRect askedPixels = rect;
        const CPlatformPixelRect dirty =
            CSectorPainter::snapRect(map.dirtyRect(), map.getScale(), map.getWindowExtent());
        if (!dirty.isEmpty()) rect = rect.width != 0 || rect.height != 0 ? unite(rect, dirty) : dirty;
        CSectorPainter::finishFrame(map);
        CSectorPainter::blitSectors(map, event, rect, mSurface);
        // A change queued after the last render tick (a new palette while the
        // editor idles) was painted now; what of it lies outside the rectangle
        // asked for is asked of the surface, whose next paint copies it: its
        // dirty marks are gone, so no later tick would.
        if (!dirty.isEmpty() && mSurface && !containsRect(askedPixels, dirty)) {
            const double f = getInvPixelRatio();
            mSurface->invalidate(CPlatformRect{double(roundToInt32(dirty.x * f)), double(roundToInt32(dirty.y * f)),
                                               double(roundToInt32(dirty.width * f)),
                                               double(roundToInt32(dirty.height * f))});
        }
    }
    mPaintedRects.clear();

    if (first) {
        logFormat(getFullName(), "First render time: %.4f s @ %.4f s",
                  double(CMonotonicClock::nowRaw() - start) * 1e-9, CApplication::getSecondsSinceStart());
    }
    // Layer backing has no counterpart on this platform: the flag only
    // records that the paint saw it.
    mLayerBackingPending = false;
    return nullptr;
}

CError* CWindowRenderer::onUpdateViewable() {
    TRV_CHECK_CTX(updateViewable(), getFullName());
    return nullptr;
}

CError* CWindowRenderer::updateViewable() {
    const bool viewable = !mSurface || mSurface->isViewable();
    CWindowSharedData* shared = getSharedData();
    if (viewable == mViewable) {
        // A window that opens while the link idles wakes it.
        if (viewable && mOpen && shared && shared->isLinkIdle()) shared->setWindowViewable(this, true);
        return nullptr;
    }
    mViewable = viewable;
    if (auto* timer = dynamic_cast<CUpdateTimer*>(mRenderTimer))
        TRV_CHECK_CTX(timer->setSuspended(!viewable), getFullName());
    if (shared) shared->setWindowViewable(this, viewable);
    updateOwnedWindowsShown();
    // Before the first paint there is nothing to show again.
    if (!viewable || mFrameCounter == 0) return nullptr;
    if (mShownAgainHook) mShownAgainHook(mShownAgainContext);
    // One whole frame: what changed meanwhile waited in the redraw queue.
    mTickRequest = CPlatformRect{};
    if (mSurface) {
        const CPlatformPixelRect frame = getWindowRect();
        mSurface->invalidate(CPlatformRect{0.0, 0.0, double(frame.width), double(frame.height)});
    }
    return nullptr;
}
