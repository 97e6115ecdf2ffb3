// The caption text engine: the placements of outline, shadow and text, the
// colours of glyphs and inline images, broken markup, the measured size,
// the alignment in the box, and the blocks a built caption draws into a
// sector.
//
// The font is the text tests' block font (ascent 8, descent 2; glyphs are
// solid blocks 16 pixels high above the baseline at 2 pixels per unit, 'G'
// 6 units wide, 'a'..'z' 7.6, ' ' 4, digits 5, other printable ASCII 3,
// glyph 164 9; code 170 has no image). The display scale is 2, so prepared
// glyphs are the stored blocks unchanged.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Other/CImageDrawInfo.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CCaptionText.h"
#include "UI/PaintTestSupport.h"
#include "UI/TextTestSupport.h"

namespace {

class CCaptionTextTest : public PaintTest {
protected:
    // Glyph and image identities and colours, as the tests read them back.
    struct Placement {
        std::string token;  // the character, or "img0", "play", "tall"
        std::int32_t x, y;
        std::string color;  // "Text", "Shadow", "Accent" or "?"
    };

    void SetUp() override {
        PaintTest::SetUp();
        addTone("PanelText", "c03020");
        addTone("PanelShadow", "2040d0");
        addTone("Accent", "40a040");
        for (const char* name : {"Panel", "Disabled", "DisabledText"}) addTone(name, "808080");
        CView* main = mainView();
        ASSERT_NE(main, nullptr);
        main->getArea()->scaleRecord()->layoutScale = 2.0;
        owner = view(main, "caption");
        ASSERT_NE(owner, nullptr);
        owner->getColorTable()->setColorNameAt(0, CString("Text"));
        owner->getColorTable()->setColorNameAt(1, CString("Shadow"));

        fonts.fonts.setCount(CFontObject::kStyleCount);
        CFont& font = fonts.fonts[CFontObject::kRegular];
        texttest::buildFont(font);
        for (std::int32_t code = 0; code < font.images.count(); ++code)
            if (CImage* image = font.images.at(code))
                tokens[image->layers.at(0)->getScaledData(2.0)] = std::string(1, char(code));

        // "icons": image 0 4 x 4 units; range "play" image 2 of 6 x 4
        // units; range "tall" image 3 of 5 x 15 units.
        CImageSet set;
        set.ranges[CString("play")] = CImageRange{2, 2};
        set.ranges[CString("tall")] = CImageRange{3, 3};
        set.setImage(0, texttest::solidImage(8, 8, 0, 2.0, 0.0));
        set.setImage(2, texttest::solidImage(12, 8, 0, 2.0, 0.0));
        set.setImage(3, texttest::solidImage(10, 30, 0, 2.0, 0.0));
        resources.add("caption-test/icons.is", set);
        auto* icons = dynamic_cast<CImageSetObject*>(
            child(shared, "icons", "test:paint-imageset", {{"file", "caption-test/icons.is"}}));
        ASSERT_NE(icons, nullptr);
        const char* imageTokens[] = {"img0", "", "play", "tall"};
        for (std::int32_t id = 0; id < 4; ++id)
            if (CImage* image = icons->getImageSet()->images.at(id))
                tokens[image->layers.at(0)->getScaledData(2.0)] = imageTokens[id];

        caption.fontObject = &fonts;
        caption.owner = owner;
        caption.textColorIndex = 0;
        caption.scale = 2.0;
        caption.boxX = 10.0;
        caption.boxY = 20.0;
        caption.boxWidth = 200.0;
        caption.boxHeight = 40.0;
    }

    // Builds the caption's list as a frame's prepare does and reads it back.
    std::vector<Placement> build() {
        EXPECT_TRUE(owner->prepareForFrame());
        EXPECT_TRUE(caption.buildGlyphList());
        owner->getWindowSharedData()->runPrepareJobs(0);
        std::vector<Placement> out;
        for (const CCaptionGlyph& glyph : caption.glyphs) {
            Placement p{"?", glyph.x, glyph.y, "?"};
            if (glyph.info) {
                const auto found = tokens.find(glyph.info->layer);
                if (found != tokens.end()) p.token = found->second;
                for (const char* name : {"Text", "Shadow", "Accent"}) {
                    const std::string full = std::string(name) == "Accent" ? name : std::string("Panel") + name;
                    if (glyph.info->colorTable == reinterpret_cast<const std::uint32_t*>(ramp(full.c_str())->table))
                        p.color = name;
                }
            }
            out.push_back(p);
        }
        return out;
    }

    // "token:colour" of each placement, joined by blanks.
    std::string describe() {
        std::string out;
        for (const Placement& p : build()) out += (out.empty() ? "" : " ") + p.token + ":" + p.color;
        return out;
    }

    CView* owner = nullptr;
    CFontObject fonts;
    CCaptionText caption;
    std::map<const void*, std::string> tokens;
};

// 'Gain' at scale 2 with an effect colour: each copy places the four glyphs
// 12, 15 and 15 pixels apart ('G' 6 units, 'a' and 'i' 7.6 x 2 = 15.2 cut to
// 15). In a box at (10, 20) the text's baseline is 20 + ascent 16 + (20 -
// 16 - 4) / 2 = 36; a copy at (dx, dy) starts at 10 + dx and has its
// baseline at 36 + dy, each rounded half away from zero: the four outline
// copies, the shadow at 0.75 and 1.5 (scale 2 gives two), then the text.
TEST_F(CCaptionTextTest, OutlineShadowAndTextOfGain) {
    caption.text = CString("Gain");
    caption.effectColorIndex = 1;
    caption.textWidth = 12 + 15 + 15 + 15;
    caption.textHeight = 20;
    struct Copy {
        std::int32_t x[4];
        std::int32_t y;
        const char* color;
    };
    const Copy copies[] = {
        {{9, 21, 36, 51}, 36, "Shadow"},   // (-1, 0)
        {{10, 22, 37, 52}, 35, "Shadow"},  // (0, -1)
        {{11, 23, 38, 53}, 36, "Shadow"},  // (1, 0)
        {{10, 22, 37, 52}, 37, "Shadow"},  // (0, 1)
        {{11, 23, 38, 53}, 37, "Shadow"},  // (0.75, 0.75): 10.75 ... and 36.75
        {{12, 24, 39, 54}, 38, "Shadow"},  // (1.5, 1.5): 11.5 ... and 37.5
        {{10, 22, 37, 52}, 36, "Text"},    // the text
    };
    const std::vector<Placement> placements = build();
    ASSERT_EQ(placements.size(), 28u);
    for (std::size_t c = 0; c < 7; ++c)
        for (std::size_t g = 0; g < 4; ++g) {
            const Placement& p = placements[c * 4 + g];
            EXPECT_EQ(p.token, std::string(1, "Gain"[g])) << c << " " << g;
            EXPECT_EQ(p.x, copies[c].x[g]) << c << " " << g;
            EXPECT_EQ(p.y, copies[c].y) << c << " " << g;
            EXPECT_EQ(p.color, copies[c].color) << c << " " << g;
        }
}

// The shadow has as many copies as the scale rounded half away from zero;
// without an effect colour there is only the text.
TEST_F(CCaptionTextTest, ShadowCopiesFollowTheScale) {
    caption.text = CString("a");
    struct Case {
        std::int32_t effect;
        double scale;
        std::size_t placements;
    };
    const Case cases[] = {{-1, 2.0, 1}, {1, 1.0, 6}, {1, 1.4, 6}, {1, 2.5, 8}};
    for (const Case& c : cases) {
        caption.effectColorIndex = c.effect;
        caption.scale = c.scale;
        EXPECT_EQ(build().size(), c.placements) << c.effect << " " << c.scale;
    }
}

// An inline image takes the text colour, or the palette colour it names; a
// ":" after the tag's "]" is text; a set that does not exist draws nothing
// and a range it lacks gives its first image.
TEST_F(CCaptionTextTest, InlineImagesAndTheirColours) {
    struct Case {
        const char* text;
        const char* drawn;
        const char* log;  // a line that must be logged, or null for none
    };
    const Case cases[] = {
        {"[IMG=icons#play]", "play:Text", nullptr},
        {"[IMG=icons#play:Accent]", "play:Accent", nullptr},
        {"[IMG=icons#play:Text]", "play:Text", nullptr},
        {"[IMG=icons#play:]", "play:Text", nullptr},
        {"[IMG=icons#play] 1:2", "play:Text  :Text 1:Text ::Text 2:Text", nullptr},
        {"[IMG=icons#missing]", "img0:Text", "Range not found <missing>"},
        {"[IMG=nosuch#play]x", "x:Text", nullptr},
    };
    for (const Case& c : cases) {
        caption.text = CString(c.text);
        LogCapture log;
        EXPECT_EQ(describe(), c.drawn) << c.text;
        if (c.log)
            EXPECT_TRUE(log.contains(c.log)) << c.text;
        else
            EXPECT_TRUE(log.lines.empty()) << c.text << ": " << (log.lines.empty() ? "" : log.lines[0]);
    }

    // Placed in the box's middle, whatever the text's height: 20 + 40 / 2 -
    // 8 / 2 = 36; the text after it starts 12 pixels on.
    caption.text = CString("[IMG=icons#play] 1");
    caption.textHeight = 30;
    const std::vector<Placement> placements = build();
    ASSERT_EQ(placements.size(), 3u);
    EXPECT_EQ(placements[0].x, 10);
    EXPECT_EQ(placements[0].y, 36);
    EXPECT_EQ(placements[1].x, 22);  // ' ' 4 units
    EXPECT_EQ(placements[2].x, 30);
    EXPECT_EQ(placements[2].y, 20 + 16 + (30 - 20) / 2);  // the baseline
}

// Any other "[" and an image tag without "#" or "]" log the text once per
// pass and are skipped up to the next "]", or to the end without one.
TEST_F(CCaptionTextTest, BrokenMarkupIsLoggedAndSkipped) {
    struct Case {
        const char* text;
        const char* drawn;
    };
    const Case cases[] = {
        {"a[B]b", "a:Text b:Text"},
        {"abc[", "a:Text b:Text c:Text"},
        {"[IMG=icons]x", "x:Text"},
        {"[IMG]x", "x:Text"},
        {"x[IMG=icons#play", "x:Text"},
        {"[IMG=icons]#play]y", "#:Text p:Text l:Text a:Text y:Text ]:Text y:Text"},
    };
    for (const Case& c : cases) {
        caption.text = CString(c.text);
        LogCapture log;
        EXPECT_EQ(describe(), c.drawn) << c.text;
        EXPECT_EQ(log.lines, std::vector<std::string>{std::string("Errors in caption: ") + c.text}) << c.text;
    }
}

// Glyphs add their advance cut to whole units, the one at the last position
// rounded: to whole units, or to thousandths with precise. The height is
// ascent + descent, raised by a taller inline image. 'a' is 7.6 units.
TEST_F(CCaptionTextTest, MeasuredSize) {
    struct Case {
        const char* text;
        double scale;
        bool precise;
        double width, height;
    };
    const Case cases[] = {
        {"ab", 1.0, false, 7 + 8, 10},
        {"ab", 1.0, true, 7 + 7.6, 10},
        {"ab", 1.15, false, 8 + 9, 11.5},        // 8.74 cut, then rounded
        {"ab", 1.15, true, 8 + 8.74, 11.5},      // 8.74 cut, then kept
        {"a[IMG=icons#tall]", 1.0, true, 7 + 5, 15},  // no glyph at the end
        {"x\xaa", 1.0, true, 7 + 9, 10},         // 170: the fallback glyph 164
        {"", 2.0, true, 0, 0},
    };
    for (const Case& c : cases) {
        caption.text = CString(c.text);
        caption.scale = c.scale;
        double width = -1, height = -1;
        caption.measure(width, height, c.precise);
        EXPECT_NEAR(width, c.width, 1e-9) << c.text << " " << c.scale << " " << c.precise;
        EXPECT_NEAR(height, c.height, 1e-9) << c.text << " " << c.scale;
        // Whole units, or whole thousandths.
        const double units = c.precise ? width * 1000.0 : width;
        EXPECT_NEAR(units, std::round(units), 1e-6) << c.text;
    }
}

// Without a font object nothing is measured and the list is emptied; an
// empty text builds an empty list.
TEST_F(CCaptionTextTest, WithoutFontOrText) {
    caption.text = CString("ab");
    EXPECT_EQ(build().size(), 2u);
    caption.fontObject = nullptr;
    double width = -1, height = -1;
    caption.measure(width, height, false);
    EXPECT_EQ(width, 0.0);
    EXPECT_EQ(height, 0.0);
    EXPECT_FALSE(caption.buildGlyphList());
    EXPECT_EQ(caption.glyphs.count(), 0);

    caption.fontObject = &fonts;
    caption.text = CString();
    EXPECT_TRUE(caption.buildGlyphList());
    EXPECT_EQ(caption.glyphs.count(), 0);
}

// Where the text starts in its box, and its baseline: y + ascent + (text
// height - ascent - descent) / 2 from the aligned top. 'G' is 6 units wide;
// at scale 1 ascent 8 and descent 2.
TEST_F(CCaptionTextTest, AlignmentInTheBox) {
    caption.text = CString("G");
    struct Case {
        const char* what;
        std::int32_t alignH, alignV;
        double scale, boxWidth, textWidth, textHeight;
        std::int32_t x, baseline;
    };
    const Case cases[] = {
        {"left, top", -1, -1, 1.0, 100, 6, 10, 10, 20 + 8},
        {"left, top, text taller than the font", 5, 7, 1.0, 100, 6, 16, 10, 20 + 8 + 3},
        {"centre", 0, 0, 1.0, 100, 6, 10, 10 + 47, 20 + 15 + 8},
        {"centre, half a pixel", 0, -1, 1.0, 101, 6, 10, 58, 28},  // 57.5
        {"centre, wider than the box", 0, -1, 1.0, 4, 6, 10, 10, 28},
        {"right, bottom", 1, 1, 1.0, 100, 6, 10, 10 + 100 - 6 - 2 - 3, 20 + 30 + 8},
        {"right at scale 2", 1, 0, 2.0, 100, 12, 20, 10 + 100 - 12 - 4 - 3, 20 + 10 + 16},
    };
    caption.boxHeight = 40;
    caption.rightGap = 2;
    caption.rightBorder = 3;
    for (const Case& c : cases) {
        caption.alignH = c.alignH;
        caption.alignV = c.alignV;
        caption.scale = c.scale;
        caption.boxWidth = c.boxWidth;
        caption.textWidth = c.textWidth;
        caption.textHeight = c.textHeight;
        const std::vector<Placement> placements = build();
        ASSERT_EQ(placements.size(), 1u) << c.what;
        EXPECT_EQ(placements[0].x, c.x) << c.what;
        EXPECT_EQ(placements[0].y, c.baseline) << c.what;
        EXPECT_GE(placements[0].x, 10) << c.what;
    }
}

// 'Ga' with an outline and a shadow at scale 2, drawn into a sector whose
// cell starts at (2, 1) in window pixels. The blocks of each copy are
// painted here by hand in the drawing order: 'G' is 12 pixels wide, 'a' 15,
// starting 12 pixels later; each block spans the 16 rows above its
// baseline. The box is at (5, 3), so the text starts at x 5 with its
// baseline at 3 + 16 = 19; a copy at (dx, dy) moves both by d rounded.
TEST_F(CCaptionTextTest, DrawsBlocksIntoTheSector) {
    caption.text = CString("Ga");
    caption.effectColorIndex = 1;
    caption.boxX = 5;
    caption.boxY = 3;
    caption.boxWidth = 60;
    caption.boxHeight = 20;
    caption.textWidth = 12 + 15;
    caption.textHeight = 20;
    build();

    const std::uint32_t background = pixelOf({0, 0, 0, 255});
    const std::uint32_t shadow = tonePixel("PanelShadow");
    const std::uint32_t text = tonePixel("PanelText");
    struct Copy {
        std::int32_t x, baseline;
        std::uint32_t pixel;
    };
    const Copy copies[] = {
        {4, 19, shadow}, {5, 18, shadow}, {6, 19, shadow}, {5, 20, shadow},  // outline
        {6, 20, shadow},                                                      // 0.75: 5.75, 19.75
        {7, 21, shadow},                                                      // 1.5: 6.5, 20.5
        {5, 19, text},
    };
    constexpr std::int32_t kCellX = 2, kCellY = 1, kWidth = 48, kHeight = 32;
    struct Clip {
        std::int32_t x, y, width, height;
    };
    for (const Clip& clip : {Clip{0, 0, kWidth, kHeight}, Clip{6, 4, 10, 9}}) {
        std::vector<std::uint32_t> expected(std::size_t(kWidth * kHeight), background);
        for (const Copy& copy : copies) {
            const std::int32_t starts[2] = {copy.x, copy.x + 12};
            const std::int32_t widths[2] = {12, 15};
            for (int g = 0; g < 2; ++g)
                for (std::int32_t wy = copy.baseline - 16; wy < copy.baseline; ++wy)
                    for (std::int32_t wx = starts[g]; wx < starts[g] + widths[g]; ++wx) {
                        const std::int32_t sx = wx - kCellX, sy = wy - kCellY;
                        if (sx >= clip.x && sx < clip.x + clip.width && sy >= clip.y && sy < clip.y + clip.height)
                            expected[std::size_t(sy * kWidth + sx)] = copy.pixel;
                    }
        }
        TestSector s(kCellX, kCellY, kWidth, kHeight, background);
        s.sector.clipRect = CPlatformPixelRect{clip.x, clip.y, clip.width, clip.height};
        caption.draw(s.sector);
        int wrong = 0;
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x)
                if (s.at(x, y) != expected[std::size_t(y * kWidth + x)] && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " clip " << clip.width << "x" << clip.height;
        EXPECT_EQ(wrong, 0) << "clip " << clip.width << "x" << clip.height;
    }
}

}  // namespace
