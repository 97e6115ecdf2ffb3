#pragma once

#include "Core/CCheckedObject.h"
#include "Core/COwnedArray.h"
#include "Other/CImageLayer.h"

class CError;
class CInputStream;
class COutputStream;

// An image of an image set: a stack of layers, layer 0 first, each drawn with
// a colour ramp of its own.
class CImage : public CCheckedObject {
public:
    COwnedArray<CImageLayer> layers;

    CImage() = default;
    ~CImage() override { clearLayers(); }
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // The stored form: i16 layer count (a negative count means none), then the
    // layers.
    CError* read(CInputStream& stream);
    CError* write(COutputStream& stream) const;

    // Deletes every layer, first to last; count 0.
    void clearLayers();
};
