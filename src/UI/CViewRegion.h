#pragma once

#include <cstdint>

// An integer rectangle of a view in window pixels.
struct CViewRegionRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// One pixel region of a view. Region 0 is the view's clip rectangle in whole
// pixels, region 1 its total rectangle clipped to region 0 (it may carry the
// part the view covers opaquely); regions from 2 on are a view class's own
// parts, each clipped to region 0.
struct CViewRegion {
    std::uint8_t hasOpaqueRect = 0;     // region 1 only
    CViewRegion* baseRegion = nullptr;  // region 0 of the view; null in region 0
    CViewRegionRect opaqueRect;
    CViewRegionRect currentRect;        // the set rectangle clipped to the base region
    CViewRegionRect setRect;            // unclipped
};
