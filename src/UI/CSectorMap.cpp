/*
 * Keeps a window's grid of sectors in step with its views. Rebuild sizes the cells to the pixel
 * ratio and the window, keeps sectors whose cell size is unchanged, and fills each sector's layers
 * from the view tree. Invalidation, removal and moves update several things: the map's dirty
 * rectangle, the changed-rectangle list, each touched sector's dirty rectangle, layers and
 * background cache, and the dirty set, whose first entry calls the dirty hook. A process-wide view
 * stamp rises whenever layer contents change. Hit testing walks a single sector's layers from the
 * top down.
 */
#include "UI/CSectorMap.h"

#include <atomic>
#include <cmath>

#include "Core/CLog.h"
#include "Other/GraphicsRound.h"
#include "UI/CSector.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"

namespace {

// Any width or height below this makes a rectangle empty; isEmptyRect also treats NaN sizes as
// empty because every comparison with NaN fails.
constexpr double kEmptyExtent = 1e-5;

// Starts at 1 and only rises, so a sector whose spotStamp still holds its default of 0 never
// matches the current stamp. Relaxed ordering suffices because the value is only compared, never
// used to publish other data.
std::atomic<std::uint64_t> gViewStamp{1};

// A whole number of pixels held as i64, kept far inside the range so that
// sums and differences of two of them cannot overflow.
std::int64_t pixelIndex(double v) {
    // Two values of at most 2^53 in magnitude sum to at most 2^54, far inside int64, and an
    // infinite right edge is clamped here instead of converted.
    constexpr double kLimit = 9007199254740992.0;  // 2^53
    if (v > kLimit) return std::int64_t(kLimit);
    if (v < -kLimit) return -std::int64_t(kLimit);
    return std::int64_t(v);
}

// Needs count of at least 1; getSectorRange checks that before calling. With count 10, -3 gives 0
// and 12 gives 9.
std::int32_t clampIndex(std::int64_t v, std::int32_t count) {
    if (v < 0) return 0;
    if (v > count - 1) return count - 1;
    return std::int32_t(v);
}

// n rounded up to a multiple of step.
std::int64_t roundUpTo(std::int64_t n, std::int64_t step) {
    // Assumes n >= 0 and step >= 1, which the callers keep. Example: roundUpTo(250, 15) makes m =
    // 264, and 264 % 15 = 9, giving 255.
    const std::int64_t m = n + step - 1;
    return m - m % step;
}

// The pixel granularity of a pixel ratio: the ratio in hundredths, reduced by
// its trailing zeros (1.0 gives 1, 2.0 gives 2, 1.5 gives 15, 1.25 gives 125).
std::int32_t stepOfScale(double scale) {
    // Further traces: 1.75 gives 175, and 2.5 gives 250 and then 25.
    std::int32_t s = roundToInt32(100.0 * scale);
    if (s % 100 == 0)
        s /= 100;
    else if (s % 10 == 0)
        s /= 10;
    // A ratio that rounds to zero or below has no granularity of its own.
    return s < 1 ? 1 : s;
}

std::int32_t clampWindowPixels(double v) {
    // Rounds first, then limits the result to 0..kMaxWindowPixels, so negative or huge sizes
    // cannot produce negative or oversized grids.
    const std::int32_t n = roundToInt32(v);
    if (n < 0) return 0;
    return n > CSectorMap::kMaxWindowPixels ? CSectorMap::kMaxWindowPixels : n;
}

bool listContains(const CSector::ViewList& list, const CView* view) {
    for (CView* listed : list)
        if (listed == view) return true;
    return false;
}

// Removes the first occurrence; the others keep their order.
void listRemove(CSector::ViewList& list, const CView* view) {
    for (int i = 0; i < list.count(); ++i) {
        if (list[i] == view) {
            list.remove(i);
            return;
        }
    }
}

// Any non-empty "hint" attribute counts, whatever its text.
bool hasHint(const CView* view) {
    return !view->getAttrStr("hint").isEmpty();
}

// The view's parent in the placement tree, when that is a view.
CView* placementParent(const CView* view) {
    // The dynamic_cast yields null when the placement parent is not a CView, which ends the
    // ancestor walk in findViewAt.
    return dynamic_cast<CView*>(view->CViewBasePlacement::getParentView());
}

}  // namespace

CSectorMap::~CSectorMap() {
    deleteSectors();
}

void CSectorMap::deleteSectors() {
    // Each sector's destructor also frees its bitmap.
    for (CSector* sector : mSectors) delete sector;
    mSectors.release();
}

bool CSectorMap::isEmptyRect(const CViewRect& rect) {
    // Example: a width of 0.000001 counts as empty, and so does a NaN height.
    return !(rect.width >= kEmptyExtent) || !(rect.height >= kEmptyExtent);
}

// Forms the bounding box of both rectangles; an empty addend changes nothing, and an empty target
// is simply replaced. Example: r = {0,0,10,10} and a = {5,5,10,2} give {0,0,15,10}.
void CSectorMap::extendRect(CViewRect& r, const CViewRect& a) {
    if (isEmptyRect(a)) return;
    if (isEmptyRect(r)) {
        r = a;
        return;
    }
    const double left = std::fmin(r.x, a.x);
    const double top = std::fmin(r.y, a.y);
    const double right = std::fmax(r.x + r.width, a.x + a.width);
    const double bottom = std::fmax(r.y + r.height, a.y + a.height);
    r = CViewRect{left, top, right - left, bottom - top};
}

CSector* CSectorMap::getSector(std::int32_t column, std::int32_t row) const {
    // Sectors are stored row-major, so column c of row r sits at r * mColumns + c; positions
    // outside the grid give null.
    if (column < 0 || row < 0 || column >= mColumns || row >= mRows) return nullptr;
    return mSectors[row * mColumns + column];
}

void CSectorMap::markDirty(const CSector* sector) {
    // The hook fires only when the set goes from empty to non-empty; later sectors just join the
    // set until it is emptied again. Marking the same sector twice leaves a single entry.
    const bool first = mDirtySet.isEmpty();
    mDirtySet.findOrInsert(sectorKey(sector->column, sector->row))->value = true;
    if (first && mDirtyHook) mDirtyHook(mDirtyHookContext);
}

CSectorMap::Range CSectorMap::getSectorRange(const CViewRect& rect) const {
    Range range;
    // Returns the default Range when the grid has no cells, the rectangle is empty, or its origin
    // is not finite.
    if (mColumns <= 0 || mRows <= 0 || isEmptyRect(rect)) return range;
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y)) return range;
    // Integer division truncates toward zero: a start up to one cell left of
    // (or above) the window still falls into column (row) 0.
    const std::int64_t firstColumn = pixelIndex(std::floor(rect.x)) / mCellWidth;
    // The ceiling of the right edge minus one is the last pixel covered. Example with cells 256
    // wide: x = 0, width = 256 gives ceil(256) - 1 = 255, so column 0 only; x = 250, width = 10
    // gives 259 / 256 = 1, so columns 0..1.
    const std::int64_t lastColumn = (pixelIndex(std::ceil(rect.x + rect.width)) - 1) / mCellWidth;
    const std::int64_t firstRow = pixelIndex(std::floor(rect.y)) / mCellHeight;
    const std::int64_t lastRow = (pixelIndex(std::ceil(rect.y + rect.height)) - 1) / mCellHeight;
    range.firstColumn = clampIndex(firstColumn, mColumns);
    range.lastColumn = clampIndex(lastColumn, mColumns);
    range.firstRow = clampIndex(firstRow, mRows);
    range.lastRow = clampIndex(lastRow, mRows);
    // Clamping may leave bounds that Range::isEmpty rejects; those collapse to the default Range.
    if (range.isEmpty()) range = Range();
    return range;
}

void CSectorMap::getSectorRange(const CViewRect& rect, std::int32_t& firstColumn, std::int32_t& lastColumn,
                                std::int32_t& firstRow, std::int32_t& lastRow) const {
    // Out-parameter form of the same computation, for callers that want four integers.
    const Range range = getSectorRange(rect);
    firstColumn = range.firstColumn;
    lastColumn = range.lastColumn;
    firstRow = range.firstRow;
    lastRow = range.lastRow;
}

template <typename F>
void CSectorMap::forRange(const Range& range, F f) {
    for (std::int32_t column = range.firstColumn; column <= range.lastColumn; ++column)
        for (std::int32_t row = range.firstRow; row <= range.lastRow; ++row)
            f(mSectors[row * mColumns + column]);
}

std::uint64_t CSectorMap::viewStamp() { return gViewStamp.load(std::memory_order_relaxed); }

void CSectorMap::noteViewsChanged() { gViewStamp.fetch_add(1, std::memory_order_relaxed); }

// ---- Rebuild ----

void CSectorMap::placeSector(CSector* sector, std::int32_t column, std::int32_t row, CView* root) {
    // validRect must already be set by the caller. Clearing the layers and the background cache
    // changes what the sector lists, so the view stamp is bumped before the view tree refills the
    // layers; the sector is then marked for painting.
    sector->column = column;
    sector->row = row;
    sector->cellRect = CPlatformPixelRect{column * mCellWidth, row * mCellHeight, mCellWidth, mCellHeight};
    if (CLinearBitmapDC* bitmap = sector->bitmap) {
        bitmap->scale = mScale;
        bitmap->step = mStep;
        bitmap->area[0] = sector->cellRect.x;
        bitmap->area[1] = sector->cellRect.y;
        bitmap->area[2] = sector->cellRect.width;
        bitmap->area[3] = sector->cellRect.height;
    }
    sector->cachedViews.clear();
    sector->layers.clear();
    noteViewsChanged();
    if (root) addViewTree(sector, root);
    markDirty(sector);
}

// Example: scale 1.5 gives step 15, so both cell sides are rounded up to multiples of 15. A window
// taller than wide swaps the base width and height.
void CSectorMap::rebuild(CView* root, double width, double height, double scale) {
    const std::int32_t oldCellWidth = mCellWidth;
    const std::int32_t oldCellHeight = mCellHeight;
    const std::int32_t oldColumns = mColumns;
    const std::int32_t oldRows = mRows;
    mScale = scale;

    const std::int32_t step = stepOfScale(scale);
    mStep = step;
    const bool portrait = height > width;
    const std::int32_t cellWidth = std::int32_t(roundUpTo(portrait ? kBaseCellHeight : kBaseCellWidth, step));
    const std::int32_t cellHeight = std::int32_t(roundUpTo(portrait ? kBaseCellWidth : kBaseCellHeight, step));

    const std::int32_t w = clampWindowPixels(width);
    const std::int32_t h = clampWindowPixels(height);
    // Ceiling division: for cells 256 wide, w = 1000 gives (256 + 999) / 256 = 4 columns, and w =
    // 0 gives 0 columns.
    const std::int32_t columns = std::int32_t((std::int64_t(cellWidth) + w - 1) / cellWidth);
    const std::int32_t rows = std::int32_t((std::int64_t(cellHeight) + h - 1) / cellHeight);
    // The extent is the window size rounded up to the pixel step, so it can exceed w and h
    // slightly.
    mWindowExtent = CPlatformPixelRect{0, 0, std::int32_t(roundUpTo(w, step)), std::int32_t(roundUpTo(h, step))};

    mCellWidth = cellWidth;
    mCellHeight = cellHeight;
    mColumns = columns;
    mRows = rows;
    // Sectors about to change must not stay queued for painting.
    mRenderQueue.clear();

    // Same grid: only the size of the last column or row and the pixel ratio can differ, so the
    // sectors and their layers stay.
    if (cellWidth == oldCellWidth && cellHeight == oldCellHeight && columns == oldColumns && rows == oldRows) {
        if (columns == 0 || rows == 0) return;
        // With w = 1000 and cells 256 wide over 4 columns, the last column keeps 1000 - 768 = 232
        // pixels.
        const std::int32_t lastWidth = w - cellWidth * (columns - 1);
        // Every row of the last column has the same width, so row 0 stands for all of them.
        // Clearing cachedViews forces a full repaint of each such sector, and the window dirty
        // rectangle grows only when the sector still has pixels.
        if (getSector(columns - 1, 0)->validRect.width != lastWidth) {
            for (std::int32_t row = 0; row < rows; ++row) {
                CSector* sector = getSector(columns - 1, row);
                sector->validRect.width = lastWidth;
                sector->cachedViews.clear();
                if (lastWidth >= 1 && sector->validRect.height >= 1)
                    extendRect(mDirtyRect, CViewRect{double(sector->cellRect.x), double(sector->cellRect.y),
                                                     double(lastWidth), double(sector->validRect.height)});
                markDirty(sector);
            }
        }
        const std::int32_t lastHeight = h - cellHeight * (rows - 1);
        if (getSector(columns - 1, rows - 1)->validRect.height != lastHeight) {
            for (std::int32_t column = 0; column < columns; ++column) {
                CSector* sector = getSector(column, rows - 1);
                sector->validRect.height = lastHeight;
                sector->cachedViews.clear();
                if (sector->validRect.width >= 1 && lastHeight >= 1)
                    extendRect(mDirtyRect, CViewRect{double(sector->cellRect.x), double(sector->cellRect.y),
                                                     double(sector->validRect.width), double(lastHeight)});
                markDirty(sector);
            }
        }
        const CLinearBitmapDC* first = mSectors[0]->bitmap;
        // The first sector's bitmap stands for all: when it already has this scale and step,
        // nothing else needs updating.
        if (first && first->scale == scale && first->step == step) return;
        for (CSector* sector : mSectors) {
            if (!sector->bitmap) continue;
            sector->bitmap->scale = scale;
            sector->bitmap->step = step;
        }
        return;
    }

    // The grid changes: sectors of an unchanged cell size are kept at their
    // column and row, all others are new.
    CArray<CSector*> old;
    old.swap(mSectors);
    // Bitmaps are allocated at the cell size, so a new cell size makes every old sector unusable;
    // with the same size, old sectors keep their bitmaps.
    if (cellWidth != oldCellWidth || cellHeight != oldCellHeight) {
        for (CSector* sector : old) delete sector;
        old.release();
    }
    const bool reuse = old.count() > 0;

    // The whole window becomes dirty. Emptying the dirty set means the first markDirty in
    // placeSector calls the hook again.
    mDirtyRect = CViewRect{0.0, 0.0, width, height};
    mDirtySet.clear();
    clearChangedRects();
    mSectors.setCount(columns * rows);
    // The valid rectangles below read the size that the last column and row
    // keep from the window.
    const std::int32_t lastWidth = w - cellWidth * (columns - 1);
    const std::int32_t lastHeight = h - cellHeight * (rows - 1);

    for (std::int32_t row = 0; row < rows; ++row) {
        for (std::int32_t column = 0; column < columns; ++column) {
            CSector* sector = nullptr;
            // Taken sectors are nulled in the old array, so the final loop deletes only sectors
            // that lie outside the new grid.
            if (reuse && column < oldColumns && row < oldRows) {
                sector = old[row * oldColumns + column];
                old[row * oldColumns + column] = nullptr;
            } else {
                sector = new CSector();
                // Every new bitmap has the full cell size, even in the last column or row, where
                // validRect limits the part in use. A failed allocation is logged, and the sector
                // is still kept with a bitmap that has no pixels.
                sector->bitmap = new CLinearBitmapDC();
                sector->bitmap->resize(std::uint32_t(cellWidth), std::uint32_t(cellHeight), false);
                if (!sector->bitmap->pixels)
                    logFormat(root ? root->getFullName() : CString::emptyString,
                              "Unable to allocate a sector bitmap of %i x %i pixels", cellWidth, cellHeight);
            }
            mSectors[row * columns + column] = sector;
            sector->validRect = CPlatformPixelRect{0, 0, column == columns - 1 ? lastWidth : cellWidth,
                                                   row == rows - 1 ? lastHeight : cellHeight};
            placeSector(sector, column, row, root);
        }
    }
    // What is left of the old grid lies outside the new one.
    for (CSector* sector : old) delete sector;
}

// ---- Views ----

void CSectorMap::addViewTree(CSector* sector, CView* view) {
    // Lists the view in this sector when it is effectively visible and its clip rectangle's range
    // covers the sector, then descends into children that have a placement parent. Parents are
    // added before their children, so within one z-index a parent precedes its descendants.
    const CViewArea* area = view->getArea();
    if (area && area->isEffectiveVisible() &&
        getSectorRange(area->clipRect()).contains(sector->column, sector->row))
        sector->layer(view->getZIndex()).add(view);
    for (CObject* child : view->getChildren()) {
        auto* childView = dynamic_cast<CView*>(child);
        if (childView && childView->CViewBasePlacement::getParentView()) addViewTree(sector, childView);
    }
}

void CSectorMap::invalidateRect(const CViewRect& rect, CView* view) {
    // A view that is not dynamic and sits in a sector's background cache invalidates that cache; a
    // dynamic view leaves it intact and only widens the sector's dirty rectangle.
    if (isEmptyRect(rect)) return;
    extendRect(mDirtyRect, rect);
    noteChanged(rect);
    const bool dynamic = view && view->isDynamic();
    forRange(getSectorRange(rect), [&](CSector* sector) {
        if (!dynamic && sector->isCached(view)) sector->cachedViews.clear();
        extendRect(sector->dirtyRect, rect);
        markDirty(sector);
    });
}

void CSectorMap::noteChanged(const CViewRect& rect) {
    // Merges into the first overlapping entry without re-checking the others, so entries may end
    // up overlapping. Edges that only touch do not merge: {0,0,10,10} and {10,0,5,5} stay
    // separate. Past kMaxChangedRects entries the list is dropped and further calls are ignored
    // until clearChangedRects.
    if (isEmptyRect(rect) || mChangedOverflow) return;
    // One rectangle for those that overlap.
    for (CViewRect& changed : mChangedRects) {
        if (rect.x < changed.x + changed.width && changed.x < rect.x + rect.width &&
            rect.y < changed.y + changed.height && changed.y < rect.y + rect.height) {
            extendRect(changed, rect);
            return;
        }
    }
    if (mChangedRects.count() >= kMaxChangedRects) {
        mChangedOverflow = true;
        mChangedRects.clear();
        return;
    }
    mChangedRects.add(rect);
}

void CSectorMap::clearChangedRects() {
    mChangedRects.clear();
    mChangedOverflow = false;
}

void CSectorMap::invalidateView(const CViewRect& rect, CView* view) {
    // Only drops the cache and marks sectors; neither the window's nor any sector's dirty
    // rectangle grows.
    forRange(getSectorRange(rect), [&](CSector* sector) {
        if (sector->isCached(view)) sector->cachedViews.clear();
        markDirty(sector);
    });
}

// Looks for the view only in sectors under rect and only in the layer of its current z-index. A
// dropped cache already forces a full repaint, so the sector's dirty rectangle grows only when the
// cache stays.
void CSectorMap::removeView(CView* view, const CViewRect& rect) {
    extendRect(mDirtyRect, rect);
    noteChanged(rect);
    const bool dynamic = view->isDynamic();
    const std::int32_t zIndex = view->getZIndex();
    noteViewsChanged();
    forRange(getSectorRange(rect), [&](CSector* sector) {
        CSector::ViewList* list = sector->findLayer(zIndex);
        if (!list) return;
        if (!dynamic && sector->isCached(view))
            sector->cachedViews.clear();
        else
            extendRect(sector->dirtyRect, rect);
        markDirty(sector);
        listRemove(*list, view);
    });
}

// Sectors in both ranges keep their listing; only the differences change. Example: old columns
// 0..1 and new columns 1..2 mean column 2 gains the view, column 0 loses it, and column 1 keeps
// it.
void CSectorMap::moveView(CView* view, const CViewRect& oldRect, const CViewRect& newRect) {
    extendRect(mDirtyRect, oldRect);
    extendRect(mDirtyRect, newRect);
    noteChanged(oldRect);
    noteChanged(newRect);
    const Range oldRange = getSectorRange(oldRect);
    const Range newRange = getSectorRange(newRect);
    const bool dynamic = view->isDynamic();
    const std::int32_t zIndex = view->getZIndex();
    noteViewsChanged();

    // When the new range lies wholly inside the old one, no sector gains the view, so this pass is
    // skipped.
    if (!oldRange.containsRange(newRange)) {
        forRange(newRange, [&](CSector* sector) {
            if (oldRange.contains(sector->column, sector->row)) return;
            extendRect(sector->dirtyRect, newRect);
            CSector::ViewList& list = sector->layer(zIndex);
            // The check keeps a sector from listing the same view twice in one layer.
            if (!listContains(list, view)) list.add(view);
            markDirty(sector);
        });
    }
    forRange(oldRange, [&](CSector* sector) {
        extendRect(sector->dirtyRect, oldRect);
        markDirty(sector);
        // Sectors that still hold the view after the move keep it listed and only get the old area
        // marked.
        if (newRange.contains(sector->column, sector->row)) return;
        CSector::ViewList* list = sector->findLayer(zIndex);
        if (!list) return;
        if (!dynamic && sector->isCached(view)) sector->cachedViews.clear();
        listRemove(*list, view);
    });
}

// Searches the highest z-index first and, within a layer, the latest entered view first. It skips
// views that are invisible, fully transparent, decorative (unless hintMode is 1 and the view has a
// hint), or click-through when asked. The point test is half-open: the right and bottom edges are
// outside.
CView* CSectorMap::findViewAt(int hintMode, bool skipClickThrough, double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return nullptr;
    // The pixel that holds the point, then truncating division: a pixel up
    // to one cell left of (or above) the window still falls into column
    // (row) 0, and is then tested against the views' rectangles.
    const std::int64_t column = pixelIndex(std::floor(x)) / mCellWidth;
    const std::int64_t row = pixelIndex(std::floor(y)) / mCellHeight;
    // Points beyond the grid, including those more than one cell left of or above it, hit nothing.
    if (column < 0 || row < 0 || column >= mColumns || row >= mRows) return nullptr;
    const CSector* sector = mSectors[std::int32_t(row) * mColumns + std::int32_t(column)];

    for (auto* node = sector->layers.last(); node; node = node->previous()) {
        const CSector::ViewList& list = node->value;
        for (int i = list.count(); i-- > 0;) {
            CView* view = list[i];
            const CViewArea* area = view->getArea();
            if (!area || !area->isEffectiveVisible()) continue;
            if (view->getEffectiveOpacity() == 0.0) continue;
            if (view->isDecorative() && !(hintMode == 1 && hasHint(view))) continue;
            if (skipClickThrough && view->isClickThrough()) continue;
            const CViewRect& clip = area->clipRect();
            if (!(x >= clip.x && y >= clip.y && x < clip.x + clip.width && y < clip.y + clip.height)) continue;
            // With hintMode 1, the nearest view, itself or a placement ancestor, that has a hint
            // wins; when none has one, the search goes on to the views below.
            if (hintMode != 1) return view;
            for (CView* candidate = view; candidate; candidate = placementParent(candidate))
                if (hasHint(candidate)) return candidate;
        }
    }
    return nullptr;
}
