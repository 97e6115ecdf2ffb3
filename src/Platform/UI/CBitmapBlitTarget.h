#pragma once

#include <cstdint>

#include "Platform/UI/CPlatformPixelRect.h"
#include "Platform/UI/CPlatformRect.h"

// Where a screen bitmap goes: something that takes a rectangle of 32-bit
// pixels (bytes R, G, B and one unused byte) and shows it on a rectangle of
// its own in top-down points. Native surfaces are such targets.
class CBitmapBlitTarget {
public:
    virtual ~CBitmapBlitTarget() = default;

    // pixels is the bitmap's first pixel, rows strideBytes apart, top row
    // first; source is in bitmap pixels, destination in the target's points.
    // False when nothing was drawn.
    virtual bool blit(const std::uint8_t* pixels, std::int32_t strideBytes, const CPlatformPixelRect& source,
                      const CPlatformRect& destination) = 0;
};
