// What the text view draws into a sector: the selected and hovered rows,
// glyphs in their markup colours and the select-text colour, disabled
// paragraphs at their opacity, the selection and the cursor by XOR, the
// remove glyph with the text stopping short of it, the sub-list arrow, and
// inline images in palette colours.
//
// Positions are worked out from the block font (TextViewTestSupport.h): at
// UI scale s the view at (10, 20) design units starts at (10 s, 20 s); a
// line is ceil(8 s x 0.9998 + 2 s) high (10 or 20) and starts 0.0008 s
// below its slot; a glyph's block spans 8 s rows above its baseline, which
// lies ceil(line) - 2 s below the line's top; 'a'..'z' advance 7.6 s cut
// to whole pixels (the last glyph of a line rounded).

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/TextViewTestSupport.h"

namespace {

class CTextViewDrawTest : public TextViewTest {
protected:
    void SetUp() override {
        TextViewTest::SetUp();
        const std::pair<const char*, const char*> tones[] = {
            {"Text", "c03020"},  {"Text1", "2040d0"},      {"Text2", "40a040"},   {"Hover", "303030"},
            {"Select", "505050"}, {"SelectText", "e0e0e0"}, {"Accent", "a0a020"}};
        for (const auto& [name, tone] : tones) addRealTone(name, tone);
        background = pixelOf({10, 200, 90, 255});
        // The colours must tell the cases apart.
        ASSERT_NE(tonePixel("Text"), tonePixel("Text1"));
        ASSERT_NE(tonePixel("Text1"), tonePixel("Text2"));
        ASSERT_NE(tonePixel("Hover"), tonePixel("Select"));
    }

    // The text colours of every view of these tests.
    static AttrList colored(AttrList attrs) {
        attrs.insert(attrs.begin(), {{"text-color", "/Text"}, {"text-color1", "/Text1"}, {"text-color2", "/Text2"}});
        return attrs;
    }
    // A list view of the items (all shown).
    TestTextView* listView(const char* name, const std::vector<std::string>& texts, AttrList more = {},
                           CObject* parent = nullptr) {
        const std::string listName = std::string(name) + "-items";
        if (!valueList(listName.c_str(), texts)) return nullptr;
        AttrList attrs = {{"text-source", "ui." + listName}, {"text-source-single-value", "-1"}};
        for (const auto& a : more) attrs.push_back(a);
        return textView(name, colored(attrs), parent);
    }
    // One frame of the view painted into a sector over the whole window,
    // clipped to the view as the renderer does.
    std::unique_ptr<TestSector> paintFrame(CTextView* v) {
        auto s = std::make_unique<TestSector>(0, 0, 800, 600, background);
        const CViewRegionRect& clip = v->getRegion(CView::kBaseRegion)->currentRect;
        s->sector.clipRect = CPlatformPixelRect{clip.x, clip.y, clip.width, clip.height};
        EXPECT_TRUE(v->prepareForFrame());
        v->getWindowSharedData()->runPrepareJobs(0);
        v->paintWithStates(&s->sector);
        return s;
    }
    static std::uint32_t xorPixel(std::uint32_t pixel) {
        const PixelBytes b = bytesOf(pixel);
        return pixelOf({b[0] ^ 255, b[1] ^ 255, b[2] ^ 64, b[3] ^ 255});
    }
    // The top of row k and the baseline of its glyphs, window pixels.
    double rowTop(int k) const { return 20.0 * scale + k * std::ceil(8.0 * scale * 0.9998 + 2.0 * scale); }
    int baseline(int k) const {
        const double line = 8.0 * scale * 0.9998 + 2.0 * scale;
        const double inset = (std::ceil(line) - line) / 2.0;
        return int(std::lround(rowTop(k) + inset + std::ceil(line) - std::ceil(2.0 * scale)));
    }
    // The middle of glyph j of a row of lower-case letters.
    int glyphMidX(int j) const {
        const int advance = int(std::floor(7.6 * scale));
        return int(10.0 * scale) + j * advance + advance / 2;
    }
    int glyphMidY(int k) const { return baseline(k) - int(4.0 * scale); }

    void checkGlyphColours(double s) {
        makeMain(s);
        TestTextView* v = listView("v", {"ab", "a[C1]b[C2]c", "[N/A]ab"},
                                   {{"is-paragraph-selectable", "true"},
                                    {"paragraph-select-text-color", "/SelectText"},
                                    {"disabled-paragraph-opacity", "0.5"}});
        ASSERT_NE(v, nullptr);
        auto sector = paintFrame(v);
        EXPECT_EQ(sector->at(glyphMidX(0), glyphMidY(0)), tonePixel("SelectText"));
        EXPECT_EQ(sector->at(glyphMidX(1), glyphMidY(0)), tonePixel("SelectText"));
        EXPECT_EQ(sector->at(glyphMidX(0), glyphMidY(1)), tonePixel("Text"));
        EXPECT_EQ(sector->at(glyphMidX(1), glyphMidY(1)), tonePixel("Text1"));
        EXPECT_EQ(sector->at(glyphMidX(2), glyphMidY(1)), tonePixel("Text2"));
        EXPECT_EQ(sector->at(glyphMidX(0), glyphMidY(2)), blendPixel(background, tonePixel("Text"), alphaOf(0.5)));
        // Right of the glyphs nothing is drawn.
        EXPECT_EQ(sector->at(glyphMidX(4), glyphMidY(1)), background);
    }

    std::uint32_t background = 0;
};

}  // namespace

// The selected row is filled only with both the select and the hover
// colour and no disabled ancestor; the hovered row whenever the hover
// colour exists (in the disabled colour under a disabled ancestor).
TEST_F(CTextViewDrawTest, RowFills) {
    makeMain(2.0);
    struct Case {
        bool hover, select, disabled;
        const char* selectedRow;  // tone, or "" for the background
        const char* hoveredRow;
    };
    const Case cases[] = {
        {true, true, false, "Select", "Hover"},
        {false, true, false, "", ""},
        {true, false, false, "", "Hover"},
        {true, true, true, "", "Disabled"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = std::to_string(n++);
        CObject* parent = main;
        if (c.disabled) {
            parent = make(main, ("panel" + id).c_str(), "test:view-view",
                          {{"placement", "overlay"}, {"width", "400"}, {"height", "300"}});
            ASSERT_NE(parent, nullptr);
        }
        AttrList attrs = {{"is-paragraph-selectable", "true"}, {"is-paragraph-hoverable", "true"}};
        if (c.hover) attrs.push_back({"paragraph-hover-color", "/Hover"});
        if (c.select) attrs.push_back({"paragraph-select-color", "/Select"});
        TestTextView* v = listView(("v" + id).c_str(), {"ab", "cd", "ef"}, attrs, parent);
        ASSERT_NE(v, nullptr);
        if (c.disabled) {
            ASSERT_EQ(set(parent, "is-disabled", "true"), "");
        }
        v->getTextWrapper()->mouseMove(false, 5.0, rowTop(2) - rowTop(0) + 5.0);
        layOut();
        ASSERT_EQ(v->getTextWrapper()->selectedParagraph, 0);
        ASSERT_EQ(v->getTextWrapper()->hoveredParagraph, 2);
        auto s = paintFrame(v);
        const int x = 200;  // right of the glyphs, inside the rows
        const std::uint32_t selected = *c.selectedRow ? tonePixel(c.selectedRow) : background;
        const std::uint32_t hovered = *c.hoveredRow ? tonePixel(c.hoveredRow) : background;
        EXPECT_EQ(s->at(x, int(rowTop(0)) + 10), selected) << id;
        EXPECT_EQ(s->at(x, int(rowTop(2)) + 10), hovered) << id;
        EXPECT_EQ(s->at(x, int(rowTop(1)) + 10), background) << id;
    }
}

// Glyphs in the text colour and the markup colours, in the select-text
// colour in the selected row, and disabled paragraphs at their opacity.
TEST_F(CTextViewDrawTest, GlyphColoursAtScale2) { checkGlyphColours(2.0); }
TEST_F(CTextViewDrawTest, GlyphColoursAtScale1) { checkGlyphColours(1.0); }

// The selection rectangle and the cursor XOR every pixel with 255, 255,
// 64, 255: where both lie the pixel comes back.
TEST_F(CTextViewDrawTest, SelectionAndCursorByXor) {
    makeMain(2.0);
    TestTextView* v = textView("v", colored({{"title", "ab"}}));
    ASSERT_NE(v, nullptr);
    auto before = paintFrame(v);
    EXPECT_FALSE(v->hasShownSelection());
    v->getTextWrapper()->showCursor(true, false);
    layOut();
    EXPECT_TRUE(v->hasShownSelection());
    auto s = paintFrame(v);
    // "ab" ends at 30 pixels: the selection spans 31 from the view's left
    // (20), the cursor 2 from 30 on; the rows 40..60.
    const int y = 50;
    const std::uint32_t text = tonePixel("Text");
    EXPECT_EQ(before->at(45, y), text);
    EXPECT_EQ(s->at(45, y), xorPixel(text));        // selection over 'b'
    EXPECT_EQ(s->at(20, y), xorPixel(text));        // its first column
    EXPECT_EQ(s->at(50, y), background);            // selection and cursor
    EXPECT_EQ(s->at(51, y), xorPixel(background));  // the cursor alone
    EXPECT_EQ(s->at(52, y), background);
    EXPECT_EQ(s->at(45, 60), background);  // below the row
}

// The remove glyph of the hovered row: 20 pixels square, 4 x scale from the
// row's right edge, centred in the row; glyphs starting more than 16 x
// scale left of it are left out. The sub-list arrow at the right edge of an
// item with a sub-list; inline images in their palette colour, or in the
// palette's default colour for a name it lacks.
TEST_F(CTextViewDrawTest, RemoveGlyphArrowAndInlineImages) {
    makeMain(2.0);
    TestTextView* v = listView("removable", {"aaaaaaaaaaaa"},
                               {{"is-paragraph-hoverable", "true"},
                                {"is-paragraph-removable", "true"},
                                {"remove-paragraph-image-set", "shared::marks"}});
    ASSERT_NE(v, nullptr);
    v->getTextWrapper()->mouseMove(false, 5.0, 5.0);
    layOut();
    auto s = paintFrame(v);
    // Row 20..220 x 40..60: the glyph at 220 - 20 - 8 = 192, 40 + (20 - 20) / 2.
    const CViewRegionRect& glyph = v->getRemoveGlyphRect();
    EXPECT_EQ((std::vector<int>{glyph.x, glyph.y, glyph.width, glyph.height}), (std::vector<int>{192, 40, 20, 20}));
    const std::uint32_t text = tonePixel("Text");
    EXPECT_EQ(s->at(200, 50), text);         // the remove glyph
    EXPECT_EQ(s->at(20 + 9 * 15 + 7, 50), text);  // 'a' 9 at 155, not past 192 - 32
    EXPECT_EQ(s->at(20 + 10 * 15 + 7, 50), background);  // 'a' 10 at 170 is left out

    TestDynList* list = dynList("list");
    ASSERT_NE(list, nullptr);
    list->lists[0] = {"One", "Two"};
    list->subLists[{0, 1}] = 3;
    TestTextView* lists = textView("lists", colored({{"text-source", "ui.list"}, {"dynamic-list-parent-id", "-1"}}));
    ASSERT_NE(lists, nullptr);
    auto a = paintFrame(lists);
    // The arrow (12 x 16) at 220 - 12, row 1 (60..80) centred: 62..78.
    EXPECT_EQ(a->at(214, 70), text);
    EXPECT_EQ(a->at(207, 70), background);
    EXPECT_EQ(a->at(214, 50), background);  // row 0 has no sub-list

    TestTextView* images = listView("images", {"[IMG=set#range:Accent]", "[IMG=set#range:Nowhere]"});
    ASSERT_NE(images, nullptr);
    auto i = paintFrame(images);
    // 12 x 12 pixels, 20 from the left, centred on the line: rows 44..56
    // and 64..76.
    EXPECT_EQ(i->at(26, 50), tonePixel("Accent"));
    const std::uint8_t* fallback = palette->getDefaultColor().entry(255);
    EXPECT_EQ(i->at(26, 70), pixelOf({fallback[0], fallback[1], fallback[2], 255}));
    EXPECT_EQ(i->at(33, 50), background);
}
