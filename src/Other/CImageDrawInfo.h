#pragma once

#include <cstdint>

class CColor;
class CImageLayerData;

// An image layer prepared for drawing by CLinearBitmap::prepareImage and drawn
// by CLinearBitmap::drawImage. The window keeps these records in a pool and
// links them through next. The record points at the layer and at the ramp's
// table without copying them: it stays valid while both live.
struct CImageDrawInfo {
    std::int32_t width = 0;    // the layer's width in pixels
    std::int32_t height = 0;   // the layer's height in rows
    std::int32_t originX = 0;  // column of the layer's left edge relative to the drawing position
    std::int32_t originY = 0;  // row of its top edge relative to the drawing position
    CImageDrawInfo* next = nullptr;
    // 256 entries R, G, B, 255 (as 32-bit pixels): the ramp's table, or white
    // for a ramp without one.
    const std::uint32_t* colorTable = nullptr;
    const CImageLayerData* layer = nullptr;  // run-length coded
    std::int32_t kind = 0;                   // the layer's channels: 1, 2 or 4
    // round(opacity x 32768); 0 marks a record that draws nothing.
    std::int32_t alpha = 0;
    // Kept by the window while the record waits for a resized layer; drawing
    // does not read them.
    double pendingOpacity = 0.0;
    const CColor* pendingRamp = nullptr;
    std::uint8_t pendingIgnoreRampOpacity = 0;
    // alpha < 32640: the blending span functions are used.
    std::uint8_t translucent = 0;
};
