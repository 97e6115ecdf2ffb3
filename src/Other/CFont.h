#pragma once

#include <cstdint>

#include "Other/CImageSet.h"

// A pre-rendered font (type "font"): an image set whose images are the glyphs
// under their character codes (Unicode code points), plus four metrics.
//
// Each glyph has one 1-channel (coverage) layer; its origin places the pixels
// relative to the pen position on the baseline, and its advance is the pen
// movement in pixels at the layer's scale. Fonts have no ranges.
//
// Metrics are in layout units at text size 1 (glyph pixels divided by the
// glyph layer's scale).
//
// Stored form: u32 font version 1, the image set of the glyphs (its own
// stored form), then f64 ascent, descent, metric3 and fontHeight. A font of
// another version is refused with an error that names the version, and reads
// as empty.
class CFont : public CImageSet {
public:
    static constexpr std::uint32_t kFontVersion = 1;

    double ascent = 0.0;      // baseline up to the top of a line
    double descent = 0.0;     // baseline down to the bottom of a line
    double metric3 = 0.0;     // stored and written back, read by nothing
    double fontHeight = 0.0;  // nominal height

    CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    std::uint32_t getTypeId() const override { return makeTypeId('f', 'o', 'n', 't'); }
    CError* read(CInputStream& stream) override;
    CError* write(COutputStream& stream) override;

    // Reads the leading font version of a stored font and refuses any but
    // kFontVersion with the error read gives, without reading further.
    static CError* readFontVersion(CInputStream& stream);
};
