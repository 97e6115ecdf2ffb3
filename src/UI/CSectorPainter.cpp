/*
 * Runs the per-frame paint pipeline of a window's sector map. markDirtySectors turns the layout
 * solver's redraw queue into invalidations on the map. queueDirtySectors then gives each dirty
 * sector a bitmap, builds its index-aligned paint, clip and cover lists through prepareSector, and
 * fills the render queue. renderQueue has the painting thread and the pool's workers drain that
 * queue through renderSectorStep and paintSector, each sector taken by one thread under the map's
 * spin lock. notePaintedRects has to run before painting, because painting empties the queue and
 * every sector's dirty rectangle; finishFrame and the blit functions then reset the frame state
 * and copy sector bitmaps to a target.
 */
#include "UI/CSectorPainter.h"

#include <atomic>
#include <cmath>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Other/CLinearBitmapDC.h"
#include "Other/GraphicsRound.h"
#include "UI/CRenderWorkerPool.h"
#include "UI/CSector.h"
#include "UI/CSectorMap.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace {

// A view whose clip rectangle is no larger than this in either direction
// is not painted.
constexpr double kMinClipExtent = 0.1;

// Shared by every map and every thread, so nextFrameStamp advances it with compare-and-swap.
std::atomic<std::int32_t> gFrameStamp{0};

// Gives the sector a bitmap of the cell size with pixels, placed like the
// map's others; false when the pixels cannot be had. A bitmap made here
// holds nothing yet, so the sector's cache is dropped and it is painted
// whole.
bool makeBitmap(CSectorMap& map, CSector& sector, const CString& context) {
    const std::int32_t width = map.getCellWidth(), height = map.getCellHeight();
    CLinearBitmapDC* bitmap = sector.bitmap;
    // A bitmap that already has pixels of the cell size keeps its content, and with it the
    // sector's background cache.
    if (bitmap && bitmap->pixels && bitmap->width == width && bitmap->height == height) return true;
    // A new bitmap is placed at the sector's cell, so its pixel (0, 0) is the cell's top-left
    // window pixel.
    if (!bitmap) {
        bitmap = new CLinearBitmapDC();
        bitmap->scale = map.getScale();
        bitmap->step = map.getStep();
        bitmap->area[0] = sector.cellRect.x;
        bitmap->area[1] = sector.cellRect.y;
        bitmap->area[2] = sector.cellRect.width;
        bitmap->area[3] = sector.cellRect.height;
        sector.bitmap = bitmap;
    }
    // Once the bitmap is resized, the cache no longer matches what it holds, so the sector is
    // painted whole.
    sector.cachedViews.clear();
    // A block that could not be had before is asked for again.
    if (!bitmap->pixels) bitmap->releaseImage();
    // On failure pixels stay null, and the caller keeps the sector dirty so the next frame tries
    // again.
    bitmap->resize(std::uint32_t(width), std::uint32_t(height), false);
    if (bitmap->pixels && bitmap->width == width && bitmap->height == height) return true;
    logFormat(context, "Unable to allocate a sector bitmap of %i x %i pixels", width, height);
    return false;
}

// The painting thread's and the workers' share of a frame.
class CSectorJob : public CRenderWorkerPool::Job {
public:
    explicit CSectorJob(CSectorMap& map) : mMap(map) {}
    // Each thread loops until renderSectorStep reports no more work. A thread that takes the last
    // sector still paints it before it stops.
    CError* work() override {
        while (CSectorPainter::renderSectorStep(mMap)) {
        }
        return nullptr;
    }

private:
    CSectorMap& mMap;
};

}  // namespace

// ---- Render tick ----

CError* CSectorPainter::markDirtySectors(CView* root, CSectorMap& map) {
    // Without a root or an area there is nothing to invalidate, and this is not an error.
    if (!root || !root->getArea()) return nullptr;
    // Layout is brought up to date first, so the clip rectangles read below are current.
    TRV_CHECK_CTX(root->updateLayout(), root->getFullName());
    CViewAreaSolver* solver = root->getArea()->solver();
    if (!solver) return nullptr;
    CViewAreaQueue* queue = solver->takeRedrawQueue();
    if (!queue) return nullptr;
    for (CViewArea* area : *queue) {
        auto* view = dynamic_cast<CView*>(area->handler());
        if (!view) continue;
        const CArray<CViewRect>& rects = view->dirtyRects();
        // A view that listed its own dirty rectangles and needs no full repaint invalidates only
        // those rectangles. Any other view invalidates its whole clip rectangle.
        if (!view->needsRepaint() && !rects.isEmpty()) {
            for (const CViewRect& rect : rects) map.invalidateRect(rect, view);
        } else {
            map.invalidateRect(area->clipRect(), view);
        }
        // Clearing the marks keeps the next tick from invalidating the same view again.
        view->clearRepaintMarks();
    }
    solver->releaseQueue(queue);
    return nullptr;
}

// Widens the rectangle outward to multiples of the scale and clamps it to the extent. With scale
// 2, x 3.5 and width 4, left becomes floor(1.75)·2 = 2 and right becomes ceil(3.75)·2 = 8, which
// gives x 2 and width 6. The 64-bit bounds keep extent.x + extent.width from overflowing, and
// nothing left after clamping gives an empty rectangle.
CPlatformPixelRect CSectorPainter::snapRect(const CViewRect& rect, double scale, const CPlatformPixelRect& extent) {
    const double s = scale > 0.0 ? scale : 1.0;
    std::int64_t left = roundToInt32(std::floor(rect.x / s) * s);
    std::int64_t top = roundToInt32(std::floor(rect.y / s) * s);
    std::int64_t right = roundToInt32(std::ceil((rect.x + rect.width) / s) * s);
    std::int64_t bottom = roundToInt32(std::ceil((rect.y + rect.height) / s) * s);
    if (left < extent.x) left = extent.x;
    if (top < extent.y) top = extent.y;
    if (right > std::int64_t(extent.x) + extent.width) right = std::int64_t(extent.x) + extent.width;
    if (bottom > std::int64_t(extent.y) + extent.height) bottom = std::int64_t(extent.y) + extent.height;
    if (right <= left || bottom <= top) return CPlatformPixelRect{};
    return CPlatformPixelRect{std::int32_t(left), std::int32_t(top), std::int32_t(right - left),
                              std::int32_t(bottom - top)};
}

std::int32_t CSectorPainter::nextFrameStamp() {
    // Stays positive: a negative number marks a view while it is prepared.
    // (At 60 frames per second the range lasts more than a year of painting.)
    std::int32_t stamp = gFrameStamp.load(std::memory_order_relaxed);
    std::int32_t next;
    do {
        // Wraps to 1 just before INT32_MAX, so the stamp is never 0 or negative.
        next = stamp >= INT32_MAX - 1 ? 1 : stamp + 1;
    } while (!gFrameStamp.compare_exchange_weak(stamp, next, std::memory_order_relaxed));
    return next;
}

// ---- Prepare ----

void CSectorPainter::queueDirtySectors(CSectorMap& map, std::int32_t frame, const CString& context) {
    map.renderQueue().clear();
    map.framePixels() = 0;
    map.framePaints() = 0;
    CSectorMap::DirtySet& dirty = map.dirtySet();
    bool failed = false;
    // Walks the keys from last to first, so the lowest key ends up last in the render queue and is
    // taken first by renderSectorStep. Each node's value is reused as a "stays dirty" flag.
    for (auto* node = dirty.last(); node; node = node->previous()) {
        CSector* sector = map.getSectorByKey(node->key);
        node->value = false;
        if (!sector) continue;
        if (!makeBitmap(map, *sector, context)) {
            node->value = true;  // kept dirty for the next frame
            failed = true;
            continue;
        }
        prepareSector(map, *sector, frame);
        // A sector with nothing to paint is not queued, but it still leaves the dirty set.
        if (sector->paintList.isEmpty()) continue;
        map.renderQueue().add(sector);
        map.framePaints() += sector->paintList.count();
    }
    if (!failed) {
        dirty.clear();
        return;
    }
    // The next node is read before the current one is erased; only sectors whose bitmap failed
    // stay dirty.
    for (auto* node = dirty.first(); node;) {
        auto* next = node->next();
        if (!node->value) dirty.eraseNode(node);
        node = next;
    }
}

// Sets clipRect in sector pixels. Without a cache it is the whole valid area. With a cache it is
// the dirty rectangle rounded outward: cell x 240 and dirty x 250.3, width 10 give x 10, width 11.
void CSectorPainter::prepareSector(CSectorMap& map, CSector& sector, std::int32_t frame) {
    // A cache that does not match the bitmap cannot be restored from.
    if (!sector.cachedViews.isEmpty()) {
        const CLinearBitmap& cache = sector.backgroundCache;
        if (!sector.bitmap || !cache.pixels || cache.width != sector.bitmap->width ||
            cache.height != sector.bitmap->height)
            sector.cachedViews.clear();
    }
    if (!sector.cachedViews.isEmpty()) {
        // Only the changed part, in whole pixels of the sector.
        const CViewRect& d = sector.dirtyRect;
        const std::int64_t left = std::int64_t(roundToInt32(std::floor(d.x))) - sector.cellRect.x;
        const std::int64_t top = std::int64_t(roundToInt32(std::floor(d.y))) - sector.cellRect.y;
        const std::int64_t right = std::int64_t(roundToInt32(std::ceil(d.x + d.width))) - sector.cellRect.x;
        const std::int64_t bottom = std::int64_t(roundToInt32(std::ceil(d.y + d.height))) - sector.cellRect.y;
        const std::int64_t l = left > 0 ? left : 0;
        const std::int64_t t = top > 0 ? top : 0;
        const std::int64_t r = right < sector.validRect.width ? right : sector.validRect.width;
        const std::int64_t b = bottom < sector.validRect.height ? bottom : sector.validRect.height;
        if (CSectorMap::isEmptyRect(d) || r <= l || b <= t)
            sector.clipRect = CPlatformPixelRect{};
        else
            sector.clipRect = CPlatformPixelRect{std::int32_t(l), std::int32_t(t), std::int32_t(r - l),
                                                 std::int32_t(b - t)};
    } else {
        sector.clipRect = sector.validRect;
    }

    sector.paintList.clear();
    sector.clipList.clear();
    sector.coverList.clear();
    if (sector.clipRect.isEmpty()) return;

    // Most views of a sector lie outside a small changed part: they are
    // passed over by the rectangles of the spot list, without reading them.
    if (sector.spotStamp != CSectorMap::viewStamp()) {
        sector.spotStamp = CSectorMap::viewStamp();
        sector.spots.clear();
        for (auto& layer : sector.layers)
            for (CView* view : layer.value)
                if (view->getRegionCount() > CView::kClipRegion)
                    sector.spots.add(CSector::Spot{view, view->getRegion(CView::kClipRegion)->currentRect});
    }
    // The changed area goes back to window pixels, so it can be compared with the spots' clip
    // rectangles.
    const std::int64_t changedLeft = std::int64_t(sector.cellRect.x) + sector.clipRect.x;
    const std::int64_t changedTop = std::int64_t(sector.cellRect.y) + sector.clipRect.y;
    const std::int64_t changedRight = changedLeft + sector.clipRect.width;
    const std::int64_t changedBottom = changedTop + sector.clipRect.height;

    // The static views before the first dynamic one that the background
    // cache holds are restored from it, not painted (paintSector): they are
    // listed for their covers but not prepared here.
    const bool cacheValid = !sector.cachedViews.isEmpty();
    bool dynamicListed = false;
    for (const CSector::Spot& spot : sector.spots) {
        const CViewRegionRect& r = spot.clip;
        // Spots that do not overlap the changed area are skipped without reading their view.
        if (std::int64_t(r.x) >= changedRight || std::int64_t(r.y) >= changedBottom ||
            std::int64_t(r.x) + r.width <= changedLeft || std::int64_t(r.y) + r.height <= changedTop)
            continue;
        CView* view = spot.view;
        const CViewRegion& region = *view->getRegion(CView::kClipRegion);
        CPlatformPixelRect clip;
        if (!CView::clipRegionToSector(region, sector, clip)) continue;
        const CViewArea* area = view->getArea();
        if (!area || !area->isEffectiveVisible()) continue;
        if (view->getEffectiveOpacity() < kMinOpacity) continue;
        const CViewRect& viewClip = area->clipRect();
        if (!(viewClip.width > kMinClipExtent) || !(viewClip.height > kMinClipExtent)) continue;

        // Only static views that come before the first listed dynamic view can come from the
        // cache, matching what paintSector restores.
        const bool fromCache = cacheValid && !dynamicListed && !view->isDynamic() && sector.isCached(view);
        // Once per frame, however many sectors the view spans.
        if (!fromCache && view->getPreparedFrame() < frame) {
            // The negative value marks the view as being prepared; preparedFrame then keeps a view
            // spanning several sectors from being prepared more than once this frame.
            view->setPreparedFrame(-1);
            const bool prepared = view->prepareForFrame();
            view->setPrepared(prepared);
            view->setPreparedFrame(frame);
        }
        if (!view->isPrepared()) continue;
        // From here on, static views are painted over the dynamic one and cannot be taken from the
        // cache.
        if (view->isDynamic()) dynamicListed = true;

        // The part of the sector the view paints over fully opaquely.
        CPlatformPixelRect cover;
        // A cover is recorded only for views that paint fully opaquely; otherwise it stays empty
        // and hides nothing.
        if (view->getEffectiveDrawOpacity() >= kCoverOpacity && view->getEffectiveOpacity() >= kCoverOpacity &&
            CView::getRegionInSector(region, sector, cover)) {
            if (view->getCoverOpacity() < kCoverOpacity) cover = CPlatformPixelRect{};
        }

        // The frame's work estimate, which renderQueue uses to pick a worker count.
        map.framePixels() += std::uint64_t(clip.width) * std::uint64_t(clip.height);
        sector.paintList.add(view);
        sector.clipList.add(clip);
        sector.coverList.add(cover);
    }
}

// ---- Paint ----

CError* CSectorPainter::renderQueue(CSectorMap& map, CWindowSharedData* shared, std::int32_t workers) {
    if (map.renderQueue().isEmpty()) return nullptr;
    const std::int32_t maxWorkers = CRenderWorkerPool::maxFrameWorkers();
    // Shared prepare jobs run before any sector is painted.
    if (shared) shared->runPrepareJobs(maxWorkers);
    // A negative count lets the pool choose from the estimate made by queueDirtySectors.
    if (workers < 0) workers = CRenderWorkerPool::frameWorkers(map.framePaints(), map.framePixels(), maxWorkers);
    CSectorJob job(map);
    TRV_CHECK(CRenderWorkerPool::run(job, workers));
    return nullptr;
}

bool CSectorPainter::renderSectorStep(CSectorMap& map) {
    CSpinLock& lock = map.sectorLock();
    // The lock is held only while a sector is taken, never while it is painted.
    lock.lock();
    CArray<CSector*>& queue = map.renderQueue();
    if (queue.isEmpty()) {
        lock.unlock();
        return false;
    }
    // Sectors are taken from the end, so the lowest keys come first.
    CSector* sector = queue.last();
    queue.removeLast();
    const bool more = !queue.isEmpty();
    lock.unlock();
    // The painting thread gave every queued sector its pixels.
    if (sector->bitmap && sector->bitmap->pixels) paintSector(*sector);
    return more;
}

void CSectorPainter::paintSector(CSector& sector) {
    CLinearBitmap* bitmap = sector.bitmap;
    if (!bitmap || !bitmap->pixels) return;
    sector.canvas = bitmap;
    const CPlatformPixelRect update = sector.clipRect;
    const bool cacheValid = !sector.cachedViews.isEmpty();
    // Once true, the cache already holds the static views, so no further views are added to
    // cachedViews.
    bool cacheInUse = cacheValid;
    bool cacheLost = false;
    if (cacheValid) {
        const std::int32_t origin[2] = {0, 0};
        const std::int32_t rect[4] = {update.x, update.y, update.width, update.height};
        // Restores only the update area from the cache; the cached views inside it are not painted
        // again.
        bitmap->blit(sector.backgroundCache, origin, rect);
    }

    const std::int32_t count = sector.paintList.count();
    bool dynamicPainted = false;
    for (std::int32_t i = 0; i < count; ++i) {
        CView* view = sector.paintList[i];
        if (view->isDynamic()) {
            if (!cacheInUse) {
                // The first dynamic view reached without a cache snapshots the static views
                // painted so far as the new background cache.
                sector.backgroundCache.copyFrom(*bitmap);
                cacheLost = !sector.backgroundCache.pixels;
                cacheInUse = true;
            }
            sector.clipRect = sector.clipList[i];
            view->paintWithStates(&sector);
            dynamicPainted = true;
            continue;
        }
        // Skips static views the blit already restored. After a dynamic view has painted over
        // them, they are painted again.
        if (cacheValid && !dynamicPainted && sector.isCached(view)) continue;
        // While the cache is being built, each static view painted before the first dynamic one is
        // recorded as cached.
        if (!cacheInUse) sector.cachedViews.add(view);

        // The parts of the view's clip that no later view up to the next
        // dynamic one covers opaquely.
        CArray<CPlatformPixelRect>* parts = &sector.pieces[0];
        CArray<CPlatformPixelRect>* rest = &sector.pieces[1];
        parts->clear();
        parts->add(sector.clipList[i]);
        for (std::int32_t j = i + 1; j < count && !sector.paintList[j]->isDynamic(); ++j) {
            const CPlatformPixelRect& cover = sector.coverList[j];
            if (cover.isEmpty()) continue;
            rest->clear();
            for (const CPlatformPixelRect& part : *parts) CWindowRenderer::subtractRect(part, cover, *rest);
            CArray<CPlatformPixelRect>* swap = parts;
            parts = rest;
            rest = swap;
            if (parts->isEmpty()) break;
        }
        for (const CPlatformPixelRect& part : *parts) {
            sector.clipRect = part;
            view->paintWithStates(&sector);
        }
    }

    // With no dynamic view, the cache is taken after all the static views have painted.
    if (!cacheInUse && !sector.cachedViews.isEmpty()) {
        sector.backgroundCache.copyFrom(*bitmap);
        cacheLost = !sector.backgroundCache.pixels;
    }
    // A cache that could not be kept is no cache: the next frame paints the
    // whole sector.
    if (cacheLost) sector.cachedViews.clear();
    // Restores the update area that paintWithStates overwrote with each part.
    sector.clipRect = update;
    sector.dirtyRect = CViewRect();
}

// ---- Screen ----

void CSectorPainter::finishFrame(CSectorMap& map) {
    // Rebuilds the map's dirty rectangle only from sectors still left dirty, such as those whose
    // bitmap failed, so the next frame repaints them.
    map.dirtyRect() = CViewRect();
    map.clearChangedRects();
    for (auto& node : map.dirtySet()) {
        const CSector* sector = map.getSectorByKey(node.key);
        if (!sector) continue;
        CSectorMap::extendRect(map.dirtyRect(),
                               CViewRect{double(sector->cellRect.x), double(sector->cellRect.y),
                                         double(sector->validRect.width), double(sector->validRect.height)});
    }
}

void CSectorPainter::blitSectors(const CSectorMap& map, const CViewRect& eventRect, const CPlatformPixelRect& rect,
                                 CBitmapBlitTarget* target) {
    if (!target || rect.isEmpty()) return;
    // eventRect chooses the sectors. Every one of them then draws the same pixel rectangle, placed
    // by its bitmap's own area.
    const CSectorMap::Range range = map.getSectorRange(eventRect);
    const std::int32_t r[4] = {rect.x, rect.y, rect.width, rect.height};
    for (std::int32_t row = range.firstRow; row <= range.lastRow; ++row)
        for (std::int32_t column = range.firstColumn; column <= range.lastColumn; ++column)
            if (CSector* sector = map.getSector(column, row); sector && sector->bitmap)
                sector->bitmap->drawToContext(target, r);
}

// Lists, for each queued sector, the window pixels that changed within its valid area, for copying
// to the screen.
void CSectorPainter::notePaintedRects(CSectorMap& map, CArray<PaintedRect>& painted) {
    // A rectangle in whole pixels of a real one, within bounds.
    auto pixels = [](const CViewRect& d, const CPlatformPixelRect& bounds) {
        const std::int64_t left = roundToInt32(std::floor(d.x)), top = roundToInt32(std::floor(d.y));
        const std::int64_t right = roundToInt32(std::ceil(d.x + d.width));
        const std::int64_t bottom = roundToInt32(std::ceil(d.y + d.height));
        return CPlatformPixelRect{std::int32_t(left), std::int32_t(top), std::int32_t(right - left),
                                  std::int32_t(bottom - top)}
            .intersected(bounds);
    };
    for (CSector* sector : map.renderQueue()) {
        const CPlatformPixelRect& cell = sector->cellRect;
        const CPlatformPixelRect valid{cell.x, cell.y, sector->validRect.width, sector->validRect.height};
        // What changed: the rectangles invalidated in the sector (its dirty
        // rectangle holds them all). A sector painted whole for another
        // reason (its cache dropped, marked dirty without a rectangle)
        // changed wherever it was painted.
        const CViewRect& d = sector->dirtyRect;
        const std::int32_t before = painted.count();
        // Uses the map's kept changed rectangles when the sector was invalidated by a rectangle.
        // They are finer than the sector's bounding dirty rectangle.
        if (!CSectorMap::isEmptyRect(d) && map.changedRectsKept()) {
            for (const CViewRect& changed : map.changedRects()) {
                const CPlatformPixelRect rect = pixels(changed, valid);
                if (!rect.isEmpty()) *painted.add() = PaintedRect{sector, rect};
            }
        }
        // Any changed rectangle found covers the sector, so the fallbacks are skipped.
        if (painted.count() > before) continue;
        CPlatformPixelRect rect;
        if (!CSectorMap::isEmptyRect(d)) {
            rect = pixels(d, valid);
        } else {
            const CPlatformPixelRect& clip = sector->clipRect;
            // Without a dirty rectangle, the painted area is used: clipRect is in sector pixels,
            // so it is shifted by the cell origin.
            rect = CPlatformPixelRect{cell.x + clip.x, cell.y + clip.y, clip.width, clip.height}.intersected(valid);
        }
        if (!rect.isEmpty()) *painted.add() = PaintedRect{sector, rect};
    }
}

void CSectorPainter::blitPainted(const CArray<PaintedRect>& painted, CBitmapBlitTarget* target) {
    if (!target) return;
    for (const PaintedRect& entry : painted) {
        // An entry whose sector has no bitmap is skipped, since there is nothing to draw.
        if (!entry.sector->bitmap) continue;
        const std::int32_t r[4] = {entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height};
        entry.sector->bitmap->drawToContext(target, r);
    }
}
