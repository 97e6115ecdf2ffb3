#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Platform/UI/CPlatformPixelRect.h"
#include "UI/CViewRect.h"

class CBitmapBlitTarget;
class CError;
class CSector;
class CSectorMap;
class CString;
class CView;
class CWindowSharedData;

// The frame work of one window on its sector map, shared by the window
// renderer's render tick and paint: the layout's redraw queue becomes dirty
// sectors; every dirty sector is prepared on the painting thread (its clip,
// the views to paint with their clips and opaque covers, each view prepared
// once per frame); the image layers that the prepares asked for are scaled;
// the sectors are painted by the painting thread and the workers of the
// render pool at once; the sector bitmaps are copied to the screen.
//
// Threads: everything runs on the user-interface thread except
// renderSectorStep and paintSector, which the painting thread and the
// workers run while the user-interface thread waits in renderQueue. A sector
// is painted by exactly one thread, which writes only that sector's bitmap,
// scratch layers, clip rectangle, background cache, cached views and dirty
// rectangle; views are only read (everything a paint reads was resolved by
// the prepares). The sector lock guards only taking a sector from the
// render queue.
class CSectorPainter {
public:
    // A rectangle a frame paints: window pixels inside one sector's cell.
    struct PaintedRect {
        CSector* sector = nullptr;
        CPlatformPixelRect rect;
    };

    // Views below this effective opacity are neither prepared nor painted.
    static constexpr double kMinOpacity = 0.005;
    // A view covers what lies beneath it from this opacity on.
    static constexpr double kCoverOpacity = 0.99;

    // Runs the root view's pending layout, then takes its solver's redraw
    // queue: each queued view invalidates its rectangles (or its whole clip
    // rectangle) in the map, and its marks are cleared. An error of the
    // layout is returned with a frame.
    static CError* markDirtySectors(CView* root, CSectorMap& map);

    // The rectangle snapped outward to whole points of a pixel ratio
    // (scale), rounded to pixels and clamped to the extent; zeros when
    // nothing is left.
    static CPlatformPixelRect snapRect(const CViewRect& rect, double scale, const CPlatformPixelRect& extent);

    // A new frame number for the prepares: process-wide and rising, so that
    // a view's record of its last prepare never matches a later frame, even
    // of a window that was closed and opened again.
    static std::int32_t nextFrameStamp();

    // Empties the render queue and the work estimate, prepares every dirty
    // sector from the highest key to the lowest and queues those with views
    // to paint; then empties the dirty set. A sector whose bitmap cannot be
    // made is logged (context: the window's name) and stays dirty, so that
    // the next frame tries again; the frame goes on without it.
    static void queueDirtySectors(CSectorMap& map, std::int32_t frame, const CString& context);
    // The sector's clip and its paint, clip and cover lists for the frame;
    // the views the background cache restores are listed, not prepared.
    static void prepareSector(CSectorMap& map, CSector& sector, std::int32_t frame);
    // Scales the image layers the prepares asked for, then paints the
    // render queue on the painting thread and the frame's workers (by the
    // work estimate when workers is negative). Returns once every sector
    // is painted and every worker finished; a worker error comes with a
    // frame.
    static CError* renderQueue(CSectorMap& map, CWindowSharedData* shared, std::int32_t workers = -1);
    // Takes one sector from the end of the render queue and paints it;
    // true while at least two sectors were queued when it took its one.
    static bool renderSectorStep(CSectorMap& map);
    // Paints the sector's paint list into its bitmap.
    static void paintSector(CSector& sector);

    // The map's dirty rectangle and changed rectangles are reset; a sector
    // still dirty (one whose bitmap could not be made) puts its cell back
    // into it, so that the next render tick asks for it again.
    static void finishFrame(CSectorMap& map);
    // Appends what the queued sectors' paints will change (in each, the
    // map's changed rectangles, else its dirty rectangle, in whole pixels,
    // or what it paints when it has none; window pixels inside its valid
    // part) to painted; called before renderQueue.
    static void notePaintedRects(CSectorMap& map, CArray<PaintedRect>& painted);
    // Copies each painted rectangle from its sector's bitmap into the target.
    static void blitPainted(const CArray<PaintedRect>& painted, CBitmapBlitTarget* target);
    // Copies rect (window pixels) from the bitmaps of the sectors that
    // eventRect touches into the target, rows outer, columns inner.
    static void blitSectors(const CSectorMap& map, const CViewRect& eventRect, const CPlatformPixelRect& rect,
                            CBitmapBlitTarget* target);
};
