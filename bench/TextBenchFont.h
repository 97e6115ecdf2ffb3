#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/Resources/CFontObject.h"

// The font of the text benchmarks: block glyphs at 2 pixels per unit, 16
// pixels high above the baseline; advances 4 units for ' ', 7.6 from 'a'
// on, 5 for the other printable characters and 9 for the fallback glyph;
// ascent 8, descent 2.

inline CImage* blockGlyph(double advance) {
    auto* image = new CImage;
    CImageLayer* layer = image->layers.addNew();
    const int width = int(advance * 2.0 + 0.5);
    const std::vector<std::uint8_t> pixels(std::size_t(width) * 16u, 255);
    layer->initFromPixels(0, width, 16, 0, -16, 0, 0, 0, 1, -1, pixels.data(), 8, 2.0, advance * 2.0);
    return image;
}

// Makes the object's regular font the block font; the other styles are
// empty.
inline void buildBenchFont(CFontObject& object) {
    object.fonts.setCount(CFontObject::kStyleCount);
    // An initialised object has no font where no child declared the style.
    CFont*& slot = object.fonts.data()[CFontObject::kRegular];
    if (!slot) slot = ownedCreate<CFont>();
    CFont& font = *slot;
    font.ascent = 8.0;
    font.descent = 2.0;
    font.fontHeight = 9.0;
    for (int c = 32; c < 127; ++c) font.setImage(c, blockGlyph(c == ' ' ? 4.0 : c >= 'a' ? 7.6 : 5.0));
    font.setImage(164, blockGlyph(9.0));
}

// A font object of its own with the block font.
struct BenchFont {
    CFontObject object;
    BenchFont() { buildBenchFont(object); }
};
