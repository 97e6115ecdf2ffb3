#pragma once

#include <cstdint>

#include "Core/CArray.h"

struct CImageDrawInfo;

// One frame of an image set prepared for painting (CView::prepareImage):
// its size at the display scale and one drawing record per layer, in layer
// order. The records belong to the window shared data's store and are valid
// for the frame in which they were prepared. Owned by the view class that
// prepares it; filled in prepare, read in paint.
struct CImageDrawList {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    CArray<CImageDrawInfo*> layers;
    // Prepared layers; 0 when there is nothing to draw.
    std::int32_t count = 0;
};
