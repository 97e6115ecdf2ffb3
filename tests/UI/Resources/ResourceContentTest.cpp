// End to end: a data set with a font object and an image-set object loads
// the baked fonts and a set built by the image-set tool from the embedded
// table, and a line of text drawn from the regular font's glyph layers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Core/CError.h"
#include "Core/CResourceTable.h"
#include "Other/CColor.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CLinearBitmap.h"
#include "ResourceTestSupport.h"

extern const CResourceTableEntry gUITestResources[];

namespace {

class ResourceContent : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        restest::registerResourceCreators();
        CResourceTable::registerAll(gUITestResources);
        ASSERT_EQ(takeErrorText(shared->loadXMLData(CString("ResourceObjects.xml"), false)), "");
        fonts = dynamic_cast<CFontObject*>(shared->findObject(CString("text")));
        images = dynamic_cast<CImageSetObject*>(shared->findObject(CString("is-fixture")));
        ASSERT_NE(fonts, nullptr);
        ASSERT_NE(images, nullptr);
    }

    CFontObject* fonts = nullptr;
    CImageSetObject* images = nullptr;
};

struct Box {
    std::int32_t left, top, right, bottom;  // right and bottom exclusive
    bool contains(std::int32_t x, std::int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

}  // namespace

TEST_F(ResourceContent, LoadsFontsAndSetFromTheEmbeddedTable) {
    // The five styles, each from its font (told apart by their metrics).
    const double heights[5] = {10.5, 12.5, 10.5, 10.5, 7.5};  // bold, bold-italic, italic, regular, superscript
    const double ascents[5] = {14.5, 16.625, 13.75, 14.5, 9.875};
    for (int style = 0; style < 5; ++style) {
        SCOPED_TRACE(style);
        const CFont* font = fonts->getFont(style);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->fontHeight, heights[style]);
        EXPECT_EQ(font->ascent, ascents[style]);
        EXPECT_NE(font->images.at('A'), nullptr);
    }

    // The default range's image: the dot's 4 x 4 units at 2 pixels per unit.
    const CImage* dot = CImageSetObject::findImage(CString("is-fixture"), CString(""), false);
    ASSERT_NE(dot, nullptr);
    const CImageLayer& layer = *dot->layers.at(0);
    EXPECT_EQ(layer.width, 8);
    EXPECT_EQ(layer.originX, -4);
    EXPECT_EQ(layer.channels, 2);
    EXPECT_EQ(CImageSetObject::findImage(CString("is-fixture"), CString("Turn"), false),
              images->getImageSet()->images.at(21));
    EXPECT_EQ(images->getImageSet()->images.count(), 29);

    // Built: a new "file" changes nothing.
    const CImageSet* built = images->getImageSet();
    EXPECT_EQ(takeErrorText(images->setAttribute(CString("file"), CString("Gfx/Fonts/base.fnt"), true)), "");
    EXPECT_EQ(images->getImageSet(), built);
    EXPECT_EQ(built->images.count(), 29);
}

// "Ondalis ∆Ω" from the regular font's layers at scale 2.0 (one pixel per
// pixel): ink only inside the glyph boxes that the origins and advances
// place, and inside the font's line box; the pen ends at the sum of the
// advances.
TEST_F(ResourceContent, LineOfTextFromGlyphLayers) {
    const CFont& font = *fonts->getFont(CFontObject::kRegular);
    const char32_t text[] = U"Ondalis \u2206\u03A9";
    CColor white;
    white.setLinear(255, 255, 255);
    CLinearBitmap bitmap;
    bitmap.resize(240, 60, true);
    const std::int32_t clip[4] = {0, 0, 240, 60};
    const std::int32_t baseline = 40;
    const double start = 10.0;
    double pen = start, advances = 0.0;
    std::vector<Box> boxes;
    for (const char32_t* c = text; *c; ++c) {
        SCOPED_TRACE(std::uint32_t(*c));
        ASSERT_LT(std::int32_t(*c), font.images.count());
        const CImage* glyph = font.images.at(std::int32_t(*c));
        ASSERT_NE(glyph, nullptr);
        const CImageLayer& layer = *glyph->layers.at(0);
        EXPECT_EQ(layer.scale, 2.0);
        CImageLayerData coded;
        coded.width = layer.width;
        coded.height = layer.height;
        coded.originX = layer.originX;
        coded.originY = layer.originY;
        coded.channels = 1;
        coded.encodeRuns(layer.blockData(), 8);
        CImageDrawInfo info;
        CLinearBitmap::prepareImage(info, coded, &white, true, 1.0);
        const std::int32_t x = std::int32_t(std::lround(pen));
        bitmap.drawImage(info, x, baseline, clip);
        boxes.push_back(Box{x + layer.originX, baseline + layer.originY, x + layer.originX + layer.width,
                            baseline + layer.originY + layer.height});
        EXPECT_GT(layer.advance, 0.0);
        pen += layer.advance;
        advances += layer.advance;
    }
    EXPECT_EQ(pen, start + advances);

    // The line box: ascent above and descent below the baseline, in pixels.
    const double lineTop = baseline - font.ascent * 2.0, lineBottom = baseline + font.descent * 2.0;
    std::int32_t inked = 0, outside = 0, leftmost = 240, rightmost = -1;
    for (std::int32_t y = 0; y < 60; ++y)
        for (std::int32_t x = 0; x < 240; ++x) {
            const std::uint32_t pixel = bitmap.row(y)[x];
            if ((pixel & 0x00FFFFFFu) == 0) continue;
            ++inked;
            leftmost = std::min(leftmost, x);
            rightmost = std::max(rightmost, x);
            const bool inBox = std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) { return b.contains(x, y); });
            if (!inBox || y < lineTop || y >= lineBottom) ++outside;
        }
    EXPECT_GT(inked, 200);
    EXPECT_EQ(outside, 0);
    // The ink runs from the first glyph to the end of the pen's run.
    EXPECT_GE(leftmost, std::int32_t(start));
    EXPECT_LT(rightmost, std::int32_t(std::ceil(pen)) + 1);
    EXPECT_GT(rightmost, std::int32_t(pen) - 4);
}
