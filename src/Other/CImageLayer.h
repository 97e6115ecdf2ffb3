#pragma once

#include <cstdint>

#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Other/CImageLayerData.h"

class CError;
class CInputStream;
class COutputStream;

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
};
