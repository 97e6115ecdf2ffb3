#pragma once

// Hand-made brushes for the stroke tests: their stamps show where and how
// often a brush was stamped.

#include <cstdint>
#include <cstring>

#include "Other/CBrush.h"

namespace brushtest {

// A brush of the given fields whose every stamp byte is value.
inline void makeUniformBrush(CBrush& brush, std::int32_t k, std::int32_t bits, double diameter,
                             double centreOffset, std::uint8_t value) {
    brush.stampSize = k;
    brush.subpixelBits = bits;
    brush.diameter = diameter;
    brush.centreOffset = centreOffset;
    brush.stampsInPlace = nullptr;
    brush.stamps.reallocate(CBrush::tableSize(k, bits));
    std::memset(brush.stamps.data(), value, brush.stamps.size());
}

// 16 x 16 stamps at 16 sub-pixel positions (4 bits), diameter 3 and centre
// offset 0, each holding a single 255 at column 0 and row fx of its
// horizontal sub-pixel position fx. Along a horizontal line every stamp at a
// distinct sub-pixel position marks a distinct cell: the cells count the
// stamps.
inline void makeMarkerBrush(CBrush& brush) {
    makeUniformBrush(brush, 16, 4, 3.0, 0.0, 0);
    const std::uint32_t rowLength = brush.stampRowLength();
    for (int fy = 0; fy < 16; ++fy)
        for (int fx = 0; fx < 16; ++fx) brush.stamps[std::size_t((fy * 16 + fx) * rowLength + fx * 16)] = 255;
}

}  // namespace brushtest
