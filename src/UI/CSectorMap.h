#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CSpinLock.h"
#include "Platform/UI/CPlatformPixelRect.h"
#include "UI/CViewRect.h"

class CSector;
class CView;

// The render tile grid of one window. The window's pixel area is divided into
// equally sized sectors (CSector); each lists the views that overlap it, by
// z-index, and holds its part of the rendered window in a bitmap. Changes are
// recorded as a set of dirty sectors plus a bounding rectangle of the changed
// pixels, which the frame renderer consumes: it repaints only the dirty
// sectors and copies only the changed rectangle. The same view lists answer
// the hit test, which looks at one sector only.
//
// The root view of a window owns its map. All coordinates are window pixels
// (x to the right, y downward). A real rectangle (CViewRect) whose width or
// height is below 1e-5 is empty; empty rectangles and an empty grid make every
// operation a no-op. Nothing here fails.
//
// Every operation runs on the user-interface thread. During a frame the
// rendering threads only read the sectors' layers and write their own
// sector's paint fields, while the user-interface thread waits; the sector
// lock guards the render queue then.
class CSectorMap : public CTrvMemAllocator {
public:
    // Sectors touched by a rectangle, clamped to the grid; first 0 and last
    // -1 in both directions when it touches none.
    struct Range {
        std::int32_t firstColumn = 0;
        std::int32_t lastColumn = -1;
        std::int32_t firstRow = 0;
        std::int32_t lastRow = -1;

        bool isEmpty() const { return firstColumn > lastColumn || firstRow > lastRow; }
        bool contains(std::int32_t column, std::int32_t row) const {
            return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
        }
        // Whether every sector of other lies in this range.
        bool containsRange(const Range& other) const {
            return other.firstColumn >= firstColumn && other.lastColumn <= lastColumn &&
                   other.firstRow >= firstRow && other.lastRow <= lastRow;
        }
    };

    // Ordered set of dirty sector keys (the value is unused): visited in key
    // order, that is row by row.
    using DirtySet = CMap<std::int32_t, bool>;

    // The base cell of a landscape (or square) window; a window taller than
    // wide uses it turned.
    static constexpr std::int32_t kBaseCellWidth = 240;
    static constexpr std::int32_t kBaseCellHeight = 144;
    // Larger sizes are clamped so that sector counts and keys stay in range.
    static constexpr std::int32_t kMaxWindowPixels = 1 << 20;

    // A stamp that moves on whenever a sector's view lists change or a view
    // listed in one gets another clip rectangle (any map's: one stamp for
    // all); never 0.
    static std::uint64_t viewStamp();
    static void noteViewsChanged();

    CSectorMap() = default;
    // Deletes every sector with its bitmaps and lists.
    ~CSectorMap() override;
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;

    // Lays the grid out for a window of width x height pixels at the pixel
    // ratio scale and enters the views of the root view's tree. When only the
    // size inside the last column or row changed, the sectors stay and only
    // those whose valid size changed are marked dirty; otherwise every sector
    // is laid out again (kept where the cell size is unchanged) and dirty.
    void rebuild(CView* root, double width, double height, double scale);

    // The sectors that rect touches (see Range).
    Range getSectorRange(const CViewRect& rect) const;
    void getSectorRange(const CViewRect& rect, std::int32_t& firstColumn, std::int32_t& lastColumn,
                        std::int32_t& firstRow, std::int32_t& lastRow) const;

    // That area of the view changed: the map's and each touched sector's
    // dirty rectangle grow by it and the sectors are dirty; a sector whose
    // background cache holds the (static) view loses its cache.
    void invalidateRect(const CViewRect& rect, CView* view);
    // Every sector of rect whose background cache holds the view loses its
    // cache; the sectors are dirty, no dirty rectangle changes.
    void invalidateView(const CViewRect& rect, CView* view);
    // The view, which covered rect, leaves the window: it is taken from the
    // sectors of rect that have a layer of its z-index, which become dirty.
    void removeView(CView* view, const CViewRect& rect);
    // The view now covers newRect instead of oldRect: sectors that only the
    // new rectangle touches list it, sectors that only the old one touched
    // no longer do; every sector of the old rectangle is dirty.
    void moveView(CView* view, const CViewRect& oldRect, const CViewRect& newRect);
    // Enters the view and its descendant views into the sector, depth first,
    // each into the layer of its z-index when its area is visible and its
    // clip rectangle touches the sector.
    void addViewTree(CSector* sector, CView* view);

    // The view at a window point, or null. With hint mode 0 the topmost
    // visible, non-transparent, non-decorative view whose clip rectangle
    // contains the point (click-through views skipped when asked). With hint
    // mode 1 decorative views with a "hint" count too, and the answer is the
    // nearest of that view and its parent views that has a hint; a view
    // without one up its chain is passed over. The sector is the one of the
    // point's pixel (floor of x and y).
    CView* findViewAt(int hintMode, bool skipClickThrough, double x, double y) const;

    // ---- Grid ----
    double getScale() const { return mScale; }
    std::int32_t getCellWidth() const { return mCellWidth; }
    std::int32_t getCellHeight() const { return mCellHeight; }
    std::int32_t getColumns() const { return mColumns; }
    std::int32_t getRows() const { return mRows; }
    // The pixel granularity of the scale.
    std::int32_t getStep() const { return mStep; }
    // (0, 0, width, height) rounded up to multiples of the step.
    const CPlatformPixelRect& getWindowExtent() const { return mWindowExtent; }
    // The sector of a column and row, or null outside the grid.
    CSector* getSector(std::int32_t column, std::int32_t row) const;
    // The sector of a dirty key, or null outside the grid.
    CSector* getSectorByKey(std::int32_t key) const { return getSector(key & 0xFFFF, key >> 16); }
    static std::int32_t sectorKey(std::int32_t column, std::int32_t row) { return (row << 16) | column; }

    // ---- Frame state ----
    // Bounding box of everything invalidated since the last frame.
    CViewRect& dirtyRect() { return mDirtyRect; }
    const CViewRect& dirtyRect() const { return mDirtyRect; }
    // Called when the dirty set gets its first sector (null removes it).
    using DirtyHook = void (*)(void* context);
    void setDirtyHook(DirtyHook hook, void* context) {
        mDirtyHook = hook;
        mDirtyHookContext = context;
    }
    bool hasDirtyHook(void* context) const { return mDirtyHook && mDirtyHookContext == context; }

    // The rectangles invalidated since the last frame, those that overlap
    // as one; while it is false, too many came to be kept apart (the
    // sectors' dirty rectangles tell then).
    const CArray<CViewRect>& changedRects() const { return mChangedRects; }
    bool changedRectsKept() const { return !mChangedOverflow; }
    void clearChangedRects();
    static constexpr std::int32_t kMaxChangedRects = 64;

    DirtySet& dirtySet() { return mDirtySet; }
    const DirtySet& dirtySet() const { return mDirtySet; }
    void markDirty(const CSector* sector);
    // The dirty sectors that the current frame paints.
    CArray<CSector*>& renderQueue() { return mRenderQueue; }
    // Guards the render queue while several threads take sectors from it.
    CSpinLock& sectorLock() { return mSectorLock; }
    // The frame's work estimate: painted pixels and view paints.
    std::uint64_t& framePixels() { return mFramePixels; }
    std::int32_t& framePaints() { return mFramePaints; }

    // ---- Real rectangles ----
    // Width or height below 1e-5 (or not a number).
    static bool isEmptyRect(const CViewRect& rect);
    // r becomes the smallest rectangle containing r and a; an empty a changes
    // nothing, an empty r becomes a.
    static void extendRect(CViewRect& r, const CViewRect& a);

private:
    // Deletes the sector array's sectors and empties it.
    void deleteSectors();
    // Lays a (new or kept) sector out at column, row of the current grid.
    void placeSector(CSector* sector, std::int32_t column, std::int32_t row, CView* root);
    // Keeps a changed rectangle for the frame's copy to the screen.
    void noteChanged(const CViewRect& rect);
    // Runs f(sector) on every sector of the range, columns outer.
    template <typename F> void forRange(const Range& range, F f);

    double mScale = 1.0;
    std::int32_t mCellWidth = 256;
    std::int32_t mCellHeight = 128;
    std::int32_t mColumns = 0;
    std::int32_t mRows = 0;
    std::int32_t mStep = 1;
    CPlatformPixelRect mWindowExtent;
    CArray<CSector*> mSectors;  // owned; column c of row r at r x columns + c
    CSpinLock mSectorLock;
    CViewRect mDirtyRect;
    CArray<CViewRect> mChangedRects;
    bool mChangedOverflow = false;
    DirtySet mDirtySet;
    DirtyHook mDirtyHook = nullptr;
    void* mDirtyHookContext = nullptr;
    CArray<CSector*> mRenderQueue;
    std::uint64_t mFramePixels = 0;
    std::int32_t mFramePaints = 0;
};
