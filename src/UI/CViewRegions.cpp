// A view's pixel regions: integer rectangles in window pixels made from the
// layout's real rectangles, clipped to region 0 and to the sector being
// painted; and the area update that renews them, moves the view in the
// sector map, reports the change and sets automatic scroll ratios.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Core/CError.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "Platform/UI/CPlatformPixelRect.h"
#include "UI/CSector.h"
#include "UI/CSectorMap.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"

namespace {

// a inside b; false (out zero-sized at a's corner) when they do not overlap.
bool intersectRect(const CViewRegionRect& a, const CViewRegionRect& b, CViewRegionRect& out) {
    // Edges are worked out in 64 bits so that x + width cannot overflow the 32-bit fields before
    // the minimum is taken.
    const std::int64_t left = a.x > b.x ? a.x : b.x;
    const std::int64_t top = a.y > b.y ? a.y : b.y;
    const std::int64_t right = std::min(std::int64_t(a.x) + a.width, std::int64_t(b.x) + b.width);
    const std::int64_t bottom = std::min(std::int64_t(a.y) + a.height, std::int64_t(b.y) + b.height);
    // Touching edges count as no overlap: a at x 0 with width 10 and b at x 10 give right 10 =
    // left 10, so the result is empty and false.
    if (right <= left || bottom <= top) {
        out = CViewRegionRect{a.x, a.y, 0, 0};
        return false;
    }
    out = CViewRegionRect{std::int32_t(left), std::int32_t(top), std::int32_t(right - left),
                          std::int32_t(bottom - top)};
    return true;
}

// The region's current rectangle clipped to its base region (region 0 has
// none and keeps its set rectangle).
void clipToBase(CViewRegion& region) {
    // The set rectangle stays unclipped, so clipping again after region 0 moves always starts from
    // it and never from a current rectangle that was already cut down.
    if (region.baseRegion)
        intersectRect(region.setRect, region.baseRegion->currentRect, region.currentRect);
    else
        region.currentRect = region.setRect;
}

// The change test of the layout: |a - b| > (|a| + |b|) x 2.2204461e-16.
bool regionDiffers(double a, double b) { return std::fabs(a - b) > (std::fabs(a) + std::fabs(b)) * 2.2204461e-16; }

}  // namespace

// Each edge is snapped on its own and the size is the difference of the snapped edges, so two
// rectangles that share a real edge also share its pixel edge.
CViewRegionRect CView::roundRectToPixels(const CViewRect& rect) {
    const std::int32_t left = snapToPixel(rect.x);
    const std::int32_t top = snapToPixel(rect.y);
    const std::int32_t right = snapToPixel(rect.x + rect.width);
    const std::int32_t bottom = snapToPixel(rect.y + rect.height);
    return CViewRegionRect{left, top, std::int32_t(std::int64_t(right) - left),
                           std::int32_t(std::int64_t(bottom) - top)};
}

void CView::setRegionRect(std::int32_t index, const CViewRect& rect) {
    // Regions 0 and 1 belong to the area update; only a view class's own regions from 2 on are set
    // here, and any other index is ignored.
    if (index < 2 || index >= mRegions.count()) return;
    CViewRegion& region = *mRegions[index];
    CViewRegionRect r = roundRectToPixels(rect);
    if (CViewArea* area = getArea()) {
        // The rectangle is given relative to the view's area; adding the snapped origin of the
        // area's total rectangle moves it into window pixels like regions 0 and 1.
        r.x += snapToPixel(area->totalRect().x);
        r.y += snapToPixel(area->totalRect().y);
    }
    region.setRect = r;
    clipToBase(region);
}

void CView::clearRegion(std::int32_t index) {
    // Zero set and current rectangles leave the region empty until it is set again, so
    // clipRegionToSector finds no overlap for it.
    if (index < 2 || index >= mRegions.count()) return;
    mRegions[index]->setRect = CViewRegionRect{};
    mRegions[index]->currentRect = CViewRegionRect{};
}

// The region is shifted from window pixels into the sector's cell coordinates, where the sector's
// clip rectangle lies, before clipping; false means nothing of the region falls in the sector.
bool CView::clipRegionToSector(const CViewRegion& region, const CSector& sector, CPlatformPixelRect& out) {
    const CViewRegionRect moved{region.currentRect.x - sector.cellRect.x, region.currentRect.y - sector.cellRect.y,
                                region.currentRect.width, region.currentRect.height};
    const CViewRegionRect clip{sector.clipRect.x, sector.clipRect.y, sector.clipRect.width,
                               sector.clipRect.height};
    CViewRegionRect inside;
    if (!intersectRect(moved, clip, inside)) return false;
    out = CPlatformPixelRect{inside.x, inside.y, inside.width, inside.height};
    return true;
}

bool CView::getRegionInSector(const CViewRegion& region, const CSector& sector, CPlatformPixelRect& out) {
    // Only region 1 carries an opaque rectangle; it is shifted into cell coordinates but not
    // clipped to the sector.
    if (!region.hasOpaqueRect) return false;
    out = CPlatformPixelRect{region.opaqueRect.x - sector.cellRect.x, region.opaqueRect.y - sector.cellRect.y,
                             region.opaqueRect.width, region.opaqueRect.height};
    return true;
}

void CView::highlightRegion(CSector* sector, std::int32_t index) {
    CPlatformPixelRect r;
    if (!sector->canvas || !clipRegionToSector(*mRegions[index], *sector, r)) return;
    const std::int32_t rect[4] = {r.x, r.y, r.width, r.height};
    // (255, 255, 255, 64): the X byte and red, green and blue inverted, blue
    // only in part.
    sector->canvas->xorRect(rect, 255, 255, 255, 64);
}

void CView::fillRegion(CSector* sector, std::int32_t index, const CColor* ramp, std::uint32_t entry) {
    CPlatformPixelRect r = sector->clipRect;
    // kClipRegion fills the whole sector clip rectangle as it is; every other index is first
    // clipped to the sector and skipped when it misses it.
    if (index != kClipRegion && !clipRegionToSector(*mRegions[index], *sector, r)) return;
    if (!sector->canvas) return;
    // The table was resolved by prepareForFrame; painting only reads it.
    if (mInheritedDisabled && mColorTable) ramp = mColorTable->getDisabledColor();
    const std::int32_t rect[4] = {r.x, r.y, r.width, r.height};
    sector->canvas->fillRect(rect, ramp, entry, getEffectiveDrawOpacity());
}

// ---- Area update ----

CError* CView::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    // The base class handles the update first; an error from it, tagged with the view's name, ends
    // the update before any region changes.
    TRV_CHECK_CTX(CViewBase::handleViewAreaUpdate(total, clip), getFullName());

    // Regions 0 and 1 exist from the first pass on; a report before it
    // only moves the view.
    const bool hadClipRegion = mRegions.count() > kClipRegion;
    const CViewRegionRect clipBefore = hadClipRegion ? mRegions[kClipRegion]->currentRect : CViewRegionRect{};
    while (mRegions.count() < 2) addRegion();
    CViewRegion& base = *mRegions[kBaseRegion];
    base.setRect = roundRectToPixels(clip);
    base.currentRect = base.setRect;
    CViewRegion& clipRegion = *mRegions[kClipRegion];
    clipRegion.setRect = roundRectToPixels(total);
    // The total rectangle can only be clipped once region 0 holds the new clip.
    clipToBase(clipRegion);

    // The part of the view that covers what lies beneath: the total
    // rectangle inside the opaque border, within the clip.
    clipRegion.hasOpaqueRect = 0;
    CViewArea* area = getArea();
    // The opaque flag was cleared just above, so a stale opaque rectangle does not survive when
    // the border is gone or the overlap vanishes.
    if (area && area->hasOpaqueBorder()) {
        CViewRect opaque = total;
        area->applyOpaqueBorder(opaque);
        // Sizes under 1e-5 count as empty, both after the border is applied and after clipping.
        if (opaque.width >= 1e-5 && opaque.height >= 1e-5) {
            const double left = std::max(opaque.x, clip.x);
            const double top = std::max(opaque.y, clip.y);
            const double width = std::min(opaque.x + opaque.width, clip.x + clip.width) - left;
            const double height = std::min(opaque.y + opaque.height, clip.y + clip.height) - top;
            if (width >= 1e-5 && height >= 1e-5) {
                // Left and top round down and sizes round up: left 10.4 and width 20.2 give x 10
                // and width 21.
                clipRegion.opaqueRect = CViewRegionRect{roundToInt32(std::floor(left)), roundToInt32(std::floor(top)),
                                                        roundToInt32(std::ceil(width)), roundToInt32(std::ceil(height))};
                clipRegion.hasOpaqueRect = 1;
            }
        }
    }
    // Regions from 2 on keep their set rectangles but must be clipped again to the new region 0.
    for (int i = 2; i < mRegions.count(); ++i) clipToBase(*mRegions[i]);
    const CViewRegionRect& clipNow = clipRegion.currentRect;
    // The sector map is told only when the pixel rectangle of region 1 moved or changed size, or
    // on the first report.
    if (!hadClipRegion || clipNow.x != clipBefore.x || clipNow.y != clipBefore.y || clipNow.width != clipBefore.width ||
        clipNow.height != clipBefore.height)
        CSectorMap::noteViewsChanged();

    // mLastClipRect still holds the previous clip here and is overwritten only below, so the map
    // moves the view from its old clip to its new one.
    moveInSectorMap(mLastClipRect, clip);

    const CViewRect& lc = mLastClipRect;
    const CViewRect& lt = mLastTotalRect;
    // The real rectangles are compared, not the pixel ones, so sub-pixel moves count; 100 and 100
    // + 1e-14 count as equal, since 1e-14 is below 200 x 2.22e-16 (about 4.4e-14).
    const bool changed = regionDiffers(clip.x, lc.x) || regionDiffers(clip.y, lc.y) ||
                         regionDiffers(clip.width, lc.width) || regionDiffers(clip.height, lc.height) ||
                         regionDiffers(total.x, lt.x) || regionDiffers(total.y, lt.y) ||
                         regionDiffers(total.width, lt.width) || regionDiffers(total.height, lt.height);
    mLastClipRect = clip;
    mLastTotalRect = total;

    // Only a root view, which has no parent, asks its window to update its bounds, and it does so
    // on every update, changed or not.
    if (!mParentView)
        if (CObject* window = windowObject())
            TRV_CHECK_CTX(window->runEvent(CString("update-window-bounds")), getFullName());
    // The area-update event fires only on a real change and only when the view asks for it.
    if (changed && mSendAreaUpdates) TRV_CHECK_CTX(fireEvent(CString("view-area-update"), false), getFullName());

    // Automatic scroll ratios apply only to scrollable views that have an area.
    if (!isScrollable() || !area) return nullptr;
    struct Axis {
        std::uint8_t automatic;
        int compactProperty;
        double clipSize;
        const char* ratioName;
        const char* offsetName;
    };
    const Axis axes[2] = {
        {mAutoRatioX, CViewArea::kCompactWidth, clip.width, "ratio-x", "offset-x"},
        {mAutoRatioY, CViewArea::kCompactHeight, clip.height, "ratio-y", "offset-y"},
    };
    for (const Axis& axis : axes) {
        if (!axis.automatic) continue;
        const double compact = area->property(axis.compactProperty);
        // The ratio is the visible share of the compact content: a clip width of 400 on a compact
        // width of 800 gives 0.5; content under 1 pixel counts as fully visible.
        double ratio = compact < 1.0 ? 1.0 : axis.clipSize / compact;
        ratio = ratio < 0.0 ? 0.0 : (ratio > 1.0 ? 1.0 : ratio);
        // Ratios above 0.99 become 1, so a few pixels of overhang give no scroll range.
        if (ratio > 0.99) ratio = 1.0;
        const double offset = getAttrDouble(axis.offsetName);
        TRV_CHECK_CTX(setAttrDouble(CString(axis.ratioName), ratio, true), getFullName());
        // The offset is limited so the visible part stays inside the content: ratio 0.5 with
        // offset 0.7 sets the offset to 0.5.
        if (offset > 1.0 - ratio) TRV_CHECK_CTX(setAttrDouble(CString(axis.offsetName), 1.0 - ratio, true), getFullName());
    }
    // The scroller bars follow the new ratios.
    TRV_CHECK_CTX(requestScrollerUpdate(), getFullName());
    return nullptr;
}
