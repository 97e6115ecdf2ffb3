#include "Other/CFont.h"

#include <gtest/gtest.h>

#include "ImageTestSupport.h"

using namespace imagetest;

namespace {

// One glyph "A": 2 x 3 coverage pixels above the baseline, advance 5.5.
const LayerFields kGlyphA = {0, 2.0, 2, 3, 1, -3, 0, 0, 0, 0, 5.5, 1, 0};
const Bytes kFontGlyphPixels = {0, 255, 128, 255, 255, 0};

void buildFont(CFont& font) {
    auto* image = new CImage;
    image->layers.addOwned(makeLayer(kGlyphA, kFontGlyphPixels));
    font.setImage('A', image);
    font.ascent = 14.5;
    font.descent = 3.25;
    font.metric3 = 3.0;
    font.fontHeight = 10.5;
}

// The stored font from the field tables: the version, the glyphs' image set
// (no ranges, image 65), the four metrics.
Bytes expectedFont(std::uint32_t version = 1) {
    const Bytes content = Builder().u32(0).u32(1).u32('A').u16(1).raw(storedLayer(kGlyphA, kFontGlyphPixels)).bytes;
    return Builder().u32(version).raw(storedSet(content)).f64(14.5).f64(3.25).f64(3.0).f64(10.5).bytes;
}

std::string loadError(CFont& font, const Bytes& bytes) {
    CByteBuffer buffer(bytes.data(), std::uint32_t(bytes.size()));
    CError* error = font.loadFromBuffer(buffer);
    return error ? takeMessage(error) : std::string();
}

}  // namespace

TEST(CFont, StoredForm) {
    CFont font;
    buildFont(font);
    EXPECT_EQ(font.getTypeId(), 0x746E6F66u);  // 'f', 'o', 'n', 't'
    CByteBuffer written;
    ASSERT_EQ(font.saveToBuffer(written), nullptr);
    EXPECT_EQ(Bytes(written.data(), written.data() + written.size()), expectedFont());

    CFont read;
    ASSERT_EQ(loadError(read, expectedFont()), "");
    EXPECT_EQ(read.ascent, 14.5);
    EXPECT_EQ(read.descent, 3.25);
    EXPECT_EQ(read.metric3, 3.0);
    EXPECT_EQ(read.fontHeight, 10.5);
    EXPECT_EQ(read.ranges.count(), 0);
    ASSERT_EQ(read.images.count(), 'A' + 1);
    const CImageLayer& glyph = *read.images.at('A')->layers.at(0);
    EXPECT_EQ(glyph.originY, -3);
    EXPECT_EQ(glyph.advance, 5.5);
}

// Another version is an error that names it, and the font does not keep what
// it held; data that ends inside the metrics is an error too.
TEST(CFont, RefusesOtherVersionsAndShortData) {
    CFont font;
    ASSERT_EQ(loadError(font, expectedFont()), "");
    EXPECT_EQ(loadError(font, expectedFont(2)), "Unknown font version 2 (expected 1).");
    EXPECT_EQ(font.images.count(), 0);
    EXPECT_EQ(font.ascent, 0.0);
    EXPECT_EQ(font.fontHeight, 0.0);

    Bytes shortened = expectedFont();
    shortened.resize(shortened.size() - 4);
    EXPECT_NE(loadError(font, shortened), "");
}
