/*
 * Reads and writes a font's stored form. readFontVersion checks the leading u32 version, then the
 * base image set reads or writes the glyphs, then the four f64 metrics follow in the fixed order
 * ascent, descent, metric3, fontHeight.
 */
#include "Other/CFont.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Other/ImageStoredForm.h"

using namespace imagestored;

CError* CFont::readFontVersion(CInputStream& stream) {
    std::uint32_t version = 0;
    TRV_CHECK(readU32(stream, version));
    if (version != kFontVersion)
        return TRV_ERROR("@trvstr_CFont_read_Version Unknown font version %1 (expected 1).",
                         CString::fromInt64(version));
    return nullptr;
}

CError* CFont::read(CInputStream& stream) {
    // A stream too short to hold even the u32 fails here too, so it also empties the font.
    if (CError* error = readFontVersion(stream)) {
        // A font that cannot be read must not keep drawing what it held.
        clear();
        ascent = descent = metric3 = fontHeight = 0.0;
        return error;
    }
    TRV_CHECK(CImageSet::read(stream));
    double* const metrics[4] = {&ascent, &descent, &metric3, &fontHeight};
    for (double* metric : metrics) TRV_CHECK(stream.readDouble(*metric));
    return nullptr;
}

CError* CFont::write(COutputStream& stream) {
    TRV_CHECK(writeU32(stream, kFontVersion));
    TRV_CHECK(CImageSet::write(stream));
    // The four metrics are packed at offsets 0, 8, 16 and 24 of one 32-byte buffer so they go out
    // in a single write.
    std::uint8_t bytes[32];
    const double metrics[4] = {ascent, descent, metric3, fontHeight};
    for (int i = 0; i < 4; ++i) putF64(bytes + 8 * i, metrics[i]);
    TRV_CHECK(stream.write(bytes, sizeof bytes));
    return nullptr;
}
