/*
 * Reads and writes an image as a 16-bit layer count followed by each layer's own stored form. The
 * image owns the layer objects and destroys them on clear, before a read replaces them and on
 * destruction.
 */
#include "Other/CImage.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Other/ImageStoredForm.h"

void CImage::clearLayers() {
    for (int i = 0; i < layers.count(); ++i) {
        CImageLayer* layer = layers.data()[i];
        // The slot is nulled before its layer is destroyed, so the array holds no pointer to a
        // layer being freed.
        layers.data()[i] = nullptr;
        ownedDestroy(layer);
    }
    layers.clear();
}

CError* CImage::read(CInputStream& stream) {
    clearLayers();
    std::int16_t count = 0;
    TRV_CHECK(stream.readInt16(count));
    // Layers are made as they are read, so a damaged count costs nothing
    // before the data runs out.
    for (std::int32_t i = 0; i < count; ++i) TRV_CHECK(layers.addNew()->read(stream));
    return nullptr;
}

CError* CImage::write(COutputStream& stream) const {
    // The count is checked before anything is written, so the u16 written below always carries a
    // value that fits i16.
    if (!imagestored::fitsI16(layers.count()))
        return TRV_ERROR("@trvstr_CImage_write_LayerCount Image of %1 layers; at most 32767 can be stored.",
                         CString::fromInt(layers.count()));
    TRV_CHECK(imagestored::writeU16(stream, std::uint32_t(layers.count())));
    for (const CImageLayer* layer : layers) TRV_CHECK(layer->write(stream));
    return nullptr;
}
