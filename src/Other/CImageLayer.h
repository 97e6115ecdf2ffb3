#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Other/CImageLayerData.h"

class CError;
class CInputStream;
class COutputStream;

// Where a copy of a layer at another scale lies and how the resizer samples
// the layer for it: size and origin in copy pixels, the source positions
// sampled by the copy's first column and row, and source pixels per copy
// pixel.
struct CScaledGeometry {
    std::int32_t width;
    std::int32_t height;
    std::int32_t originX;
    std::int32_t originY;
    double startX;
    double startY;
    double step;
};

// One layer of an image: its pixels at one scale, the index of the colour
// ramp (in the drawing view's colour table) it is drawn with, and its copies
// for other display scales.
class CImageLayer : public CImageLayerData {
public:
    // Copies of this layer for other display scales, each owned.
    COwnedArray<CImageLayer> scaledCopies;
    std::int32_t colorIndex = 0;
    // Data attached to the layer by key; created empty, released with it.
    CMap<std::int32_t, void*> attachments;

    CImageLayer() = default;
    ~CImageLayer() = default;  // attachments, then the copies (last first), then the block
    CImageLayer(const CImageLayer&) = delete;
    CImageLayer& operator=(const CImageLayer&) = delete;

    // The stored form: i16 colour index, then the layer data.
    CError* read(CInputStream& stream);
    CError* write(COutputStream& stream) const;

    // Sets every field but the pixel block and clears `encoded`; a negative
    // fill value is derived from the pixels (deriveFillValue).
    void initFromPixels(std::int32_t colorIndex, std::int32_t width, std::int32_t height, std::int32_t originX,
                        std::int32_t originY, std::int32_t extraWidth, std::int32_t extraHeight,
                        std::int32_t alignFlags, std::int32_t channels, std::int32_t fillValue,
                        const std::uint8_t* pixels, std::int32_t bitsPerPixel, double scale, double advance);

    // ---- Copies for display scales ----
    // Run-length coded data at exactly this scale, never null: a coded layer
    // itself (whatever the scale), else its copy for the scale, made on the
    // first request (resampled, or coded unchanged at the layer's own scale)
    // and kept until the layer goes. Any thread; the copies and the
    // workspace list are guarded by one lock, the resampling runs outside it.
    CImageLayerData* getScaledData(double scale);
    CScaledGeometry getScaledGeometry(double scale) const;

    // The lock and the free list of resizer workspaces shared by all layers:
    // set up at the library's start-up, released (every workspace freed) at
    // its unload.
    static void initScaledCopyState();
    static void releaseScaledCopyState();
    // Workspaces on the free list (as many as resizes ever ran at once).
    static std::int32_t freeWorkspaceCount();
};
