/*
 * Puts the colour index in front of the base layer data in the stored form. It also fills a
 * layer's fields from uncoded pixels before the pixel block itself is coded.
 */
#include "Other/CImageLayer.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Other/ImageStoredForm.h"

CError* CImageLayer::read(CInputStream& stream) {
    std::int16_t index = 0;
    TRV_CHECK(stream.readInt16(index));
    // The i16 is widened with its sign, so a negative index stored as 0xFFFF reads back as -1.
    colorIndex = index;
    return CImageLayerData::read(stream);
}

CError* CImageLayer::write(COutputStream& stream) const {
    // Refused before this layer writes any byte of its own.
    if (!imagestored::fitsI16(colorIndex))
        return TRV_ERROR("@trvstr_CImageLayer_write_FieldRange Layer field %1 = %2 does not fit 16 bits.",
                         CString("colorIndex"), CString::fromInt(colorIndex));
    TRV_CHECK(imagestored::writeU16(stream, std::uint32_t(colorIndex)));
    return CImageLayerData::write(stream);
}

void CImageLayer::initFromPixels(std::int32_t newColorIndex, std::int32_t newWidth, std::int32_t newHeight,
                                 std::int32_t newOriginX, std::int32_t newOriginY, std::int32_t newExtraWidth,
                                 std::int32_t newExtraHeight, std::int32_t newAlignFlags, std::int32_t newChannels,
                                 std::int32_t newFillValue, const std::uint8_t* source, std::int32_t bitsPerPixel,
                                 double newScale, double newAdvance) {
    colorIndex = newColorIndex;
    width = newWidth;
    height = newHeight;
    originX = newOriginX;
    originY = newOriginY;
    extraWidth = newExtraWidth;
    extraHeight = newExtraHeight;
    alignFlags = newAlignFlags;
    channels = newChannels;
    scale = newScale;
    invScale = 1.0 / newScale;
    advance = newAdvance;
    // 0 marks the block as raw pixels; encodeRuns sets it to 1 when it codes them.
    encoded = 0;
    // Example: for four channels deriveFillValue averages the first byte of the pixels in columns
    // and rows 1 up to 6; for other channel counts it takes the first pixel's first byte.
    fillValue = newFillValue >= 0 ? newFillValue
                                  : deriveFillValue(source, newWidth, newHeight, newChannels, bitsPerPixel / 8);
}
