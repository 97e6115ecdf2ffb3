// The geometry update: an area's solved values become its total rectangle
// (where its content lies; for a scrollable area the whole scrolled content)
// and its clip rectangle (the visible part, cut by the ancestors as its
// unclip level says). The view is told only when either changed.

#include <initializer_list>

#include "Core/CError.h"
#include "UI/CViewArea.h"

namespace {

constexpr double kMinExtent = 1e-5;

bool hasExtent(const CViewRect& r) { return r.width >= kMinExtent && r.height >= kMinExtent; }

// clip := clip ∩ r, only for a clip of some extent; an empty result keeps
// the clip's x and y with zero width and height.
void intersect(CViewRect& clip, const CViewRect& r) {
    if (!hasExtent(clip)) return;
    const double left = clip.x > r.x ? clip.x : r.x;
    const double top = clip.y > r.y ? clip.y : r.y;
    const double clipRight = clip.x + clip.width;
    const double clipBottom = clip.y + clip.height;
    const double right = clipRight < r.x + r.width ? clipRight : r.x + r.width;
    const double bottom = clipBottom < r.y + r.height ? clipBottom : r.y + r.height;
    if (!(right - left > 0.0) || !(bottom - top > 0.0)) {
        clip.width = 0.0;
        clip.height = 0.0;
        return;
    }
    clip = {left, top, right - left, bottom - top};
}

}  // namespace

CError* CViewArea::updateGeometry(CViewArea* area) {
    area->leaveGeometryBatch();
    if (!area->mEffectiveVisible) {
        area->mTotalRect = CViewRect();
        const CViewRect zero;
        if (area->mHandler)
            if (CError* error = area->mHandler->handleViewAreaUpdate(zero, zero)) return TRV_FRAME(error);
        return nullptr;
    }
    CViewRect total;
    CViewRect clip;
    bool changed = false;
    if (CError* error = area->computeRects(total, clip, changed)) {
        // An ancestor's report failed before this area's could be made: it
        // stays queued, so that the next pass makes it.
        mSolver->queueGeometryUpdate(area);
        return TRV_FRAME(error);
    }
    if (changed) {
        // An ancestor was brought up to date first; its view may have changed
        // values this area reads.
        if (CError* error = area->computeRects(total, clip, changed)) {
            mSolver->queueGeometryUpdate(area);
            return TRV_FRAME(error);
        }
    }
    if (CViewRect::isSame(clip, area->mClipRect) && CViewRect::isSame(total, area->mTotalRect) &&
        !area->mForceNotify)
        return nullptr;
    area->mClipRect = clip;
    area->mTotalRect = total;
    area->mForceNotify = 0;
    if (area->mHandler)
        if (CError* error = area->mHandler->handleViewAreaUpdate(area->mTotalRect, area->mClipRect))
            return TRV_FRAME(error);
    mSolver->queueRedraw(area);
    return nullptr;
}

// T is the visible box (short of the scroller bars on a scrollable area), C
// the content: T itself, or the whole scrolled content, 1 / ratio times the
// visible size and moved back by the offset. Both grow by the spread, which
// was stored in design units and is rounded to whole pixels at the current
// scale. The clip starts as T and is cut by the ancestors.
CError* CViewArea::computeRects(CViewRect& total, CViewRect& clip, bool& changed) {
    const double x = property(kX);
    const double y = property(kY);
    const double w = property(kWidth);
    const double h = property(kHeight);
    CViewRect visible = {x, y, w, h};
    total = visible;
    if (mScrollable) {
        visible.width = w - property(kScrollerWidth);
        visible.height = h - property(kScrollerHeight);
        const double contentWidth = visible.width / property(kRatioX);
        const double contentHeight = visible.height / property(kRatioY);
        total = {x - property(kOffsetX) * contentWidth, y - property(kOffsetY) * contentHeight, contentWidth,
                 contentHeight};
    }
    const double s = layoutScale();
    const double left = CViewAreaSolver::roundHalfAway(mSpread[kSpreadLeft] * s);
    const double top = CViewAreaSolver::roundHalfAway(mSpread[kSpreadTop] * s);
    const double right = CViewAreaSolver::roundHalfAway(mSpread[kSpreadRight] * s);
    const double bottom = CViewAreaSolver::roundHalfAway(mSpread[kSpreadBottom] * s);
    for (CViewRect* r : {&visible, &total}) {
        if (!hasExtent(*r)) continue;
        r->x -= left;
        r->y -= top;
        r->width += left + right;
        r->height += top + bottom;
    }
    clip = visible;
    switch (mUnclipLevel) {
    case -1: return clipByScrollableAncestors(clip, changed);
    case -2: intersect(clip, mRoot->mClipRect); return nullptr;
    default: return clipByAncestorLevels(clip, mUnclipLevel, changed);
    }
}

// The part of a child's clip this area lets through: its content shrunk by
// its inner border (the whole content for an overlay) and its own clip. A
// scroller bar, and everything inside one, is cut only by the clip made
// larger by the scroller sizes, so that the bars show beside the scrolled
// content.
void CViewArea::clipChild(CViewRect& clip, const CViewArea* a, bool scrollerGrowth) const {
    CViewRect visible = mClipRect;
    if (scrollerGrowth && a->mInScroller) {
        visible.width += property(kScrollerWidth);
        visible.height += property(kScrollerHeight);
    } else {
        CViewRect content = mTotalRect;
        if (a->mPlacement != kPlaceOverlay) {
            const double left = property(kInnerBorderLeft);
            const double top = property(kInnerBorderTop);
            content.x += left;
            content.y += top;
            content.width = content.width - left - property(kInnerBorderRight);
            content.height = content.height - top - property(kInnerBorderBottom);
        }
        intersect(clip, content);
    }
    intersect(clip, visible);
}

// One step of an ancestor walk from a: the walk ends (parent null) at a
// window overlay, which is cut by the root's clip alone, or at the root; a
// parent still waiting in the geometry batch is brought up to date first.
CError* CViewArea::nextAncestor(const CViewArea* a, CViewRect& clip, CViewArea*& parent, bool& changed) {
    parent = nullptr;
    if (a->mPlacement == kPlaceWindowOverlay) {
        intersect(clip, mRoot->mClipRect);
        return nullptr;
    }
    CViewArea* p = a->mParent;
    if (!p) return nullptr;
    if (p->mGeometryBatch) {
        TRV_CHECK(updateGeometry(p));
        changed = true;
    }
    parent = p;
    return nullptr;
}

// Unclip level -1: only scrollable ancestors cut.
CError* CViewArea::clipByScrollableAncestors(CViewRect& clip, bool& changed) {
    for (const CViewArea* a = this;;) {
        CViewArea* p = nullptr;
        TRV_CHECK(nextAncestor(a, clip, p, changed));
        if (!p) return nullptr;
        if (!p->mEffectiveVisible) return nullptr;
        if (p->mScrollable) p->clipChild(clip, a, true);
        a = p;
    }
}

// Unclip level n >= 0 (and below -2): the nearest n ancestors do not cut,
// every one above them does, scrollable or not; a hidden one there empties
// the clip.
CError* CViewArea::clipByAncestorLevels(CViewRect& clip, int levels, bool& changed) {
    for (const CViewArea* a = this;;) {
        CViewArea* p = nullptr;
        TRV_CHECK(nextAncestor(a, clip, p, changed));
        if (!p) return nullptr;
        if (levels > 0) {
            if (!p->mEffectiveVisible) return nullptr;
            --levels;
        } else {
            if (!p->mEffectiveVisible) {
                clip = CViewRect();
                return nullptr;
            }
            p->clipChild(clip, a, p->mScrollable != 0);
        }
        a = p;
    }
}
