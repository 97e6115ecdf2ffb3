#pragma once

#include <cstddef>

#include "Core/CMemPool.h"

// The scales of one view tree, owned by its root area and written by the
// window whenever its scale changes. The placement attributes read the layout
// scale to turn design units into window pixels.
struct CViewScaleRecord {
    double pixelRatio = 1.0;      // window pixels per screen point
    double invPixelRatio = 1.0;
    double layoutScale = 1.0;     // visual scale x pixel ratio
    double invLayoutScale = 1.0;

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept { memFree(block); }
};
