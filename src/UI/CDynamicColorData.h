#pragma once

#include <cstdint>

#include "Core/CMemPool.h"
#include "Core/COwnedArray.h"
#include "Other/CColor.h"

class CError;
class CInputStream;
class COutputStream;

// The computed ramps of one dynamic colour: a gradient of ramps built from
// up to three tones, and for hoverable colours one hover ramp with raised
// brightness. Owned by the palette; views keep pointers to its ramps.
//
// Stored form (little-endian): f64 brightness, contrast, hover brightness,
// opacity; u32 tone, tone2, tone3; u32 ramp count n; n ramps in the CColor
// stored form; u8 hover present; the hover ramp when present.
class CDynamicColorData {
public:
    static constexpr std::uint32_t kUnsetTone = 0xFFFFFFFFu;
    // Bytes of the stored form before the ramps.
    static constexpr std::uint32_t kHeaderSize = 48;

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept {
        if (block) memFree(block);
    }

    CDynamicColorData(std::int32_t gradientSize, bool hoverable);
    ~CDynamicColorData();
    CDynamicColorData(const CDynamicColorData&) = delete;
    CDynamicColorData& operator=(const CDynamicColorData&) = delete;

    // Rebuilds every ramp when any value differs from the stored one (reals
    // within the relative tolerance); false when nothing changed.
    bool update(std::uint32_t tone, std::uint32_t tone2, std::uint32_t tone3, double brightness,
                double contrast, double opacity, double hoverBrightness);

    // Reads the stored form. The ramp count is checked against the bytes the
    // stream can still deliver and the hover byte must be 0 or 1, both before
    // anything is resized; on any error the data may be partly read.
    CError* read(CInputStream& stream);
    CError* write(COutputStream& stream) const;

    // Relative equality of reals used by the change test.
    static bool isNear(double a, double b);

    double brightness = -1.0;
    double contrast = -1.0;
    double hoverBrightness = 0.0;
    double opacity = -1.0;
    std::uint32_t tone = kUnsetTone;
    std::uint32_t tone2 = kUnsetTone;
    std::uint32_t tone3 = kUnsetTone;
    COwnedArray<CColor> ramps;
    CColor* hover = nullptr;
};
