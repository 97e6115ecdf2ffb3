// The nine fonts the product embeds, checked against FreeType: the glyphs of
// the same faces rendered here at the same sizes.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "BitmapTestSupport.h"
#include "Core/CError.h"
#include "Core/CResourceMap.h"
#include "Core/CResourceTable.h"
#include "Core/CString.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CLinearBitmap.h"

// The size test walks this table until an entry whose block is null.
extern const CResourceTableEntry gEmbeddedResources[];

namespace {

// The faces are read from this fixed folder, so the FreeType comparison needs the DejaVu fonts
// installed there.
constexpr const char* kFaceDir = "/usr/share/fonts/truetype/dejavu/";

// The fonts with their metrics (ascent, descent, metric3, fontHeight), and
// the faces we bake them from; the em is 2 x fontHeight pixels.
struct FontCase {
    const char* name;
    const char* face;
    double ascent, descent, metric3, fontHeight;
};
// fontHeight sets the em: base with 10.5 renders at 21 pixels, micro-sm2 with 8.0 at 16.
const FontCase kFonts[] = {
    {"base", "DejaVuSans.ttf", 14.5, 3.25, 3.0, 10.5},
    {"base_b", "DejaVuSans-Bold.ttf", 14.5, 3.25, 3.0, 10.5},
    {"compact", "DejaVuSansCondensed.ttf", 13.75, 3.375, 2.375, 10.5},
    {"compact-small", "DejaVuSansCondensed.ttf", 9.875, 2.375, 1.75, 7.5},
    {"small", "DejaVuSans.ttf", 9.875, 2.375, 1.75, 7.5},
    {"micro", "DejaVuSansMono.ttf", 15.5, 2.25, 2.5, 11.5},
    {"micro-sm", "DejaVuSansMono.ttf", 12.375, 3.625, 2.0, 9.0},
    {"micro-sm2", "DejaVuSansMono.ttf", 10.375, 2.125, 1.625, 8.0},
    {"title", "DejaVuSans-Bold.ttf", 16.625, 4.75, 3.5, 12.5},
};

// The 191 codes every font carries: 32 to 126, 161, 164, 170, 181, 183, 186,
// 191 to 255 except 247 (215, the multiplication sign, is the own windows'
// close glyph), 305, 321, 322, 338, 339, 352, 353, 376,
// 381, 382, 402, 731, the Greek letters 915, 920, 931, 934, 937, 945, 948,
// 949, 956, 960, 963, 964, 966, and 8710.
std::set<std::int32_t> expectedCodes() {
    std::set<std::int32_t> codes;
    for (std::int32_t c = 32; c <= 126; ++c) codes.insert(c);
    codes.insert({161, 164, 170, 181, 183, 186});
    for (std::int32_t c = 191; c <= 255; ++c) codes.insert(c);
    // 247 falls inside the 191 to 255 run inserted above, so it is removed afterwards. The total
    // is 95 + 6 + 64 + 12 + 14 = 191.
    codes.erase(247);
    codes.insert({305, 321, 322, 338, 339, 352, 353, 376, 381, 382, 402, 731});
    codes.insert({915, 920, 931, 934, 937, 945, 948, 949, 956, 960, 963, 964, 966, 8710});
    return codes;
}

// For example "base" gives "Gfx/Fonts/base.fnt".
std::string resourceName(const FontCase& font) { return std::string("Gfx/Fonts/") + font.name + ".fnt"; }

class BakedFonts : public ::testing::Test {
protected:
    // The table is registered once for the whole suite, so every test can load fonts by resource
    // name.
    static void SetUpTestSuite() { CResourceTable::registerAll(gEmbeddedResources); }
    static void TearDownTestSuite() { CResourceTable::unregisterAll(gEmbeddedResources); }

    // Each test gets its own FreeType library; a failed init fails the test before its body runs.
    void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library), 0); }
    void TearDown() override { FT_Done_FreeType(library); }

    FT_Library library = nullptr;
};

// Returns the error text, or an empty string when the font loaded.
std::string loadFont(CFont& font, const std::string& name) {
    CError* error = font.load(CString(name.c_str()));
    const std::string text = error ? std::string(CError::getText(error).cText()) : std::string();
    CError::destroy(error);
    return text;
}

}  // namespace

TEST_F(BakedFonts, CodesLayersAndMetrics) {
    const std::set<std::int32_t> codes = expectedCodes();
    // Guards expectedCodes itself before any font is compared with it.
    ASSERT_EQ(codes.size(), 191u);
    for (const FontCase& c : kFonts) {
        SCOPED_TRACE(c.name);
        CFont font;
        ASSERT_EQ(loadFont(font, resourceName(c)), "");
        EXPECT_EQ(font.ascent, c.ascent);
        EXPECT_EQ(font.descent, c.descent);
        EXPECT_EQ(font.metric3, c.metric3);
        EXPECT_EQ(font.fontHeight, c.fontHeight);
        EXPECT_EQ(font.ranges.count(), 0);
        std::set<std::int32_t> present;
        // Images are indexed by code point and null slots are skipped, so present holds exactly
        // the codes the font carries. It must match the expected set: no extra code and none
        // missing.
        for (std::int32_t id = 0; id < font.images.count(); ++id) {
            const CImage* image = font.images.at(id);
            if (!image) continue;
            present.insert(id);
            ASSERT_EQ(image->layers.count(), 1) << id;
            const CImageLayer& layer = *image->layers.at(0);
            EXPECT_EQ(layer.scale, 2.0) << id;
            EXPECT_EQ(layer.encoded, 0) << id;
            EXPECT_EQ(layer.channels, 1) << id;
            EXPECT_EQ(layer.colorIndex, 0) << id;
            EXPECT_EQ(layer.extraWidth, 0) << id;
            EXPECT_EQ(layer.extraHeight, 0) << id;
            EXPECT_EQ(layer.alignFlags, 0) << id;
        }
        EXPECT_EQ(present, codes);
    }
}

// H, g, é, Ω, ∆ and ƒ: size, origin, coverage sum and advance as FreeType
// renders them from the same face at an em of 2 x fontHeight pixels with
// light hinting.
TEST_F(BakedFonts, GlyphsMatchFreeType) {
    const std::uint32_t glyphs[] = {'H', 'g', 0xE9, 0x3A9, 0x2206, 0x192};
    for (const FontCase& c : kFonts) {
        SCOPED_TRACE(c.name);
        CFont font;
        ASSERT_EQ(loadFont(font, resourceName(c)), "");
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, (std::string(kFaceDir) + c.face).c_str(), 0, &face), 0) << c.face;
        // FT_UInt drops any fraction, but every fontHeight doubles to a whole number (21, 15, 23,
        // 18, 16, 25), so nothing is lost.
        ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(2 * c.fontHeight)), 0);
        for (std::uint32_t code : glyphs) {
            SCOPED_TRACE(code);
            // FT_LOAD_RENDER yields an 8-bit coverage bitmap; FT_LOAD_TARGET_LIGHT selects the
            // light hinting named above.
            ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT), 0);
            const FT_GlyphSlot slot = face->glyph;
            std::uint64_t coverage = 0;
            // Rows lie pitch bytes apart, which can exceed width, so the index is row × pitch +
            // col rather than a packed offset.
            for (unsigned row = 0; row < slot->bitmap.rows; ++row)
                for (unsigned col = 0; col < slot->bitmap.width; ++col)
                    coverage += slot->bitmap.buffer[std::ptrdiff_t(row) * slot->bitmap.pitch + col];

            // Checked before at(code), so a font whose image table is too short fails here instead
            // of indexing past its end.
            ASSERT_LT(std::int32_t(code), font.images.count());
            const CImageLayer& layer = *font.images.at(std::int32_t(code))->layers.at(0);
            EXPECT_EQ(layer.width, std::int32_t(slot->bitmap.width));
            EXPECT_EQ(layer.height, std::int32_t(slot->bitmap.rows));
            EXPECT_EQ(layer.originX, slot->bitmap_left);
            // bitmap_top counts upward from the baseline to the top row, so the layer must hold
            // its negation; a top of 15 gives originY -15.
            EXPECT_EQ(layer.originY, -slot->bitmap_top);
            // advance.x is in 64ths of a pixel: 1344 gives 21.0.
            EXPECT_EQ(layer.advance, double(slot->advance.x) / 64.0);
            std::uint64_t sum = 0;
            const std::uint8_t* pixels = layer.blockData();
            // The layer's pixels are read as width × height packed bytes and summed for comparison
            // with FreeType's coverage.
            for (std::int32_t i = 0; i < layer.width * layer.height; ++i) sum += pixels[i];
            EXPECT_EQ(sum, coverage);
            // A positive sum keeps the equality from passing as 0 = 0 on a glyph with no ink.
            EXPECT_GT(sum, 0u);
        }
        FT_Done_Face(face);
    }
}

// The space has no pixels but an advance; it loads and draws nothing.
TEST_F(BakedFonts, SpaceIsAnEmptyLayerWithAnAdvance) {
    for (const FontCase& c : kFonts) {
        SCOPED_TRACE(c.name);
        CFont font;
        ASSERT_EQ(loadFont(font, resourceName(c)), "");
        // ' ' is code 32, the slot of the space in images.
        const CImageLayer& space = *font.images.at(' ')->layers.at(0);
        EXPECT_EQ(space.width, 0);
        EXPECT_EQ(space.height, 0);
        EXPECT_GT(space.advance, 0.0);

        CImageLayerData coded;
        coded.scale = space.scale;
        coded.channels = 1;
        // The empty block goes through the same run encoding and draw preparation as any glyph,
        // with a white colour ramp.
        coded.encodeRuns(space.blockData(), 8);
        CColor ramp;
        ramp.setLinear(255, 255, 255);
        CImageDrawInfo info;
        CLinearBitmap::prepareImage(info, coded, &ramp, true, 1.0);
        CLinearBitmap bitmap;
        bitmap.resize(8, 8, false);
        // A known fill makes any write by the draw show up as a changed byte.
        bitmaptest::fillWith(bitmap, {1, 2, 3, 4});
        const std::vector<std::uint8_t> before = bitmaptest::bytesOf(bitmap);
        const std::int32_t clip[4] = {0, 0, 8, 8};
        // The clip covers the whole 8 × 8 bitmap, so an unchanged result means nothing was drawn,
        // not that it was clipped away.
        bitmap.drawImage(info, 4, 4, clip);
        EXPECT_EQ(bitmaptest::bytesOf(bitmap), before);
    }
}

// The nine fonts are the only ones embedded, and together they add under
// 1 MB to the plug-in.
TEST_F(BakedFonts, NineFontsUnderOneMegabyte) {
    std::uint64_t bytes = 0;
    std::set<std::string> names;
    for (const CResourceTableEntry* entry = gEmbeddedResources; entry->block; ++entry) {
        const std::string name = entry->name;
        // rfind with position 0 matches only at the start, so this is a prefix test.
        if (name.rfind("Gfx/Fonts/", 0) != 0) continue;
        names.insert(name);
        // The first four block bytes are read as a little-endian count, plus the four bytes
        // themselves; bytes 0x10 0x27 0 0 count as 10000 + 4.
        bytes += 4 + (std::uint32_t(entry->block[0]) | std::uint32_t(entry->block[1]) << 8 |
                      std::uint32_t(entry->block[2]) << 16 | std::uint32_t(entry->block[3]) << 24);
    }
    std::set<std::string> expected;
    for (const FontCase& c : kFonts) expected.insert(resourceName(c));
    // Set equality means no font outside kFonts is embedded and none of the nine is missing.
    EXPECT_EQ(names, expected);
    EXPECT_LT(bytes, 1000000u);
}
