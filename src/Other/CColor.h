#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/CMemPool.h"

class CError;
class CInputStream;
class COutputStream;

// A colour ramp: 256 shades of one tone plus the opacity of everything drawn
// with it. Drawing picks an entry (a fill's entry number, an image's index
// byte, 255 for coverage-only layers and glyphs); entry 255 is the tone itself
// and lower entries are darker shades of it.
//
// A plain record: readers (fills, image drawing, palettes) read `opacity` and
// `table` directly. A ramp without a table has never been built or read.
class CColor {
public:
    static constexpr int kEntryCount = 256;
    static constexpr std::size_t kTableBytes = kEntryCount * 4;
    // Size of the stored form: f64 opacity, then the red, green and blue
    // bytes of all entries, plane by plane.
    static constexpr std::size_t kStoredSize = 8 + 3 * kEntryCount;
    // What a ramp without a table is written as, and shown as by its readers.
    static constexpr std::uint8_t kPlaceholderGrey = 64;

    // Opacity of everything drawn with the ramp, normally 0..1.
    double opacity = 1.0;
    // Entry i is the 4 bytes at table + 4 * i: R, G, B and 255. One 1024-byte
    // pool block from the first build or read on, rebuilt in place.
    std::uint8_t* table = nullptr;
    // Incremented by every build; reads leave it alone.
    std::uint32_t changeCounter = 0;

    CColor() = default;
    ~CColor();
    CColor(const CColor&) = delete;
    CColor& operator=(const CColor&) = delete;

    // Ramps are pool blocks.
    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept {
        if (block) memFree(block);
    }

    const std::uint8_t* entry(int i) const { return table + 4 * i; }

    // The linear ramp from black (entry 0) to exactly (r, g, b) (entry 255),
    // at opacity 1.0.
    void setLinear(std::int32_t r, std::int32_t g, std::int32_t b);
    // The tone ramp of (r, g, b), built in CIE L*a*b*: each entry scales the
    // tone's lightness (plus brightness, in L* units) by (i / 255)^k with
    // k = (2 - 2 * contrast)^2 and keeps its a* and b*. Contrast 0.5 is
    // neutral; entries 0 to 8 all use i = 8, so the darkest shade is not
    // black.
    void setTone(std::int32_t r, std::int32_t g, std::int32_t b, double contrast, double opacity,
                 double brightness);

    // The pointer ramp of a colour (components 0..1): entry i is the colour
    // times i / 255, its saturation raised by 65 % up to entry 193 and its
    // value by 35 % from entry 242 on, the two boosts crossing over in
    // between; every component clamped. Opacity 1.0.
    void setRampFromRgb(double r, double g, double b);

    // The fully saturated, full-value colour of a hue (0..1, clamped) on the
    // six-sector wheel; components 0..1.
    static void hueToRgb(double rgb[3], double hue);
    // sRGB (0..255) to CIE L*a*b* under the D65 white point.
    static void rgbToLab(const double rgb[3], double lab[3]);
    // CIE L*a*b* to sRGB on the 0..255 scale, not clamped.
    static void labToRgb(const double lab[3], double rgb[3]);
    // Hue and saturation 0..1; value = the largest component, in the input's
    // units.
    static void rgbToHsv(const double rgb[3], double hsv[3]);

    // The stored form. A failed read leaves the table as it was (the opacity
    // may already be the new one); the change counter is never touched.
    CError* read(CInputStream& stream);
    // A ramp without a table is written as entries of the placeholder grey.
    CError* write(COutputStream& stream) const;

private:
    void ensureTable();
};
