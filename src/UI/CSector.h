#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Other/CLinearBitmap.h"
#include "Other/CLinearBitmapDC.h"
#include "Platform/UI/CPlatformPixelRect.h"
#include "UI/CViewRect.h"
#include "UI/CViewRegion.h"

class CView;

// One tile of a window's sector map: the views that overlap it, by z-index,
// and the bitmap that holds its part of the rendered window.
//
// The sector map (CSectorMap) creates, lays out and deletes sectors and keeps
// their view lists on the user-interface thread. The frame renderer prepares
// every dirty sector on the painting thread (paint, clip and cover lists),
// then each sector is painted by exactly one rendering thread, which writes
// only that sector's bitmap, canvas, scratch layers, clip rectangle,
// background cache, cached views and dirty rectangle.
class CSector : public CTrvMemAllocator {
public:
    // Views of one z-index, in the order in which they were entered.
    using ViewList = CArray<CView*>;
    // z-index -> views; lower z-indices are painted first and lie below.
    using LayerMap = CMap<std::int32_t, ViewList>;

    CSector() = default;
    ~CSector() override;
    CSector(const CSector&) = delete;
    CSector& operator=(const CSector&) = delete;

    // The list of a z-index, or null when the sector has no such layer.
    ViewList* findLayer(std::int32_t zIndex) const { return layers.findValue(zIndex); }
    // The list of a z-index, created empty when missing.
    ViewList& layer(std::int32_t zIndex) { return layers[zIndex]; }
    // Whether the background cache holds the view's pixels.
    bool isCached(const CView* view) const;
    // Whether any layer lists the view.
    bool contains(const CView* view) const;

    std::int32_t column = 0;
    std::int32_t row = 0;
    // Sector coordinates, always at (0, 0): the cell size, except that the
    // last column and row are only as large as the window leaves.
    CPlatformPixelRect validRect;
    // Window pixels: (column x cell width, row x cell height, cell size).
    CPlatformPixelRect cellRect;
    // Sector coordinates: the part to repaint in this frame; while views are
    // painted, the clip of the view being painted.
    CPlatformPixelRect clipRect;
    // The sector's pixels (owned; null only while the sector has none).
    CLinearBitmapDC* bitmap = nullptr;
    // Where views currently draw: the bitmap or a scratch layer.
    CLinearBitmap* canvas = nullptr;
    // Scratch text for the colour-state names of view painting.
    CString stateText;
    // The colour-table row that the view being painted reads its colours
    // from in this paint pass (set by the view's paint with states).
    std::int32_t colorState = 0;
    // Scratch layers for opacity and state cross-fades.
    CLinearBitmap scratch[3];
    LayerMap layers;
    // The sector as it was after its leading static views were painted.
    CLinearBitmap backgroundCache;
    // The views whose pixels the background cache holds; empty means the
    // cache is invalid and the whole sector must be repainted.
    ViewList cachedViews;
    // Window pixels: what changed here since the last paint; all zeros after
    // each paint.
    CViewRect dirtyRect;
    // The views of the layers in paint order, each with its clip region's
    // rectangle in window pixels, as of the map's view stamp spotStamp: a
    // frame tests a small changed part against these without reading the
    // views (CSectorPainter renews them when the stamp moved on).
    struct Spot {
        CView* view;
        CViewRegionRect clip;
    };
    CArray<Spot> spots;
    std::uint64_t spotStamp = 0;
    // The views to paint in this frame, in paint order.
    ViewList paintList;
    // Parallel to the paint list, one slot longer (the next slot to fill):
    // each view's clip inside the sector, and the part of the sector it
    // covers fully opaquely (zeros when none).
    CArray<CPlatformPixelRect> clipList;
    CArray<CPlatformPixelRect> coverList;
    // Scratch lists for subtracting covered areas.
    CArray<CPlatformPixelRect> pieces[2];
};
