// The caption view of Captions.xml at UI scale 2: where its text lands in
// its box, its compact size, the font attribute's errors, a title set again,
// and the re-measure that a scale change queues. The font is the text
// tests' block font: 'A'..'Z' are solid blocks 12 x 16 pixels at scale 2
// (6 units), 16 pixels above the baseline; ascent 8 and descent 2 units
// ("short": 4.6 and 1.0, a text 11.2 pixels high at scale 2).

#include <string>

#include "UI/ControlTestSupport.h"
#include "UI/Controls/CCaption.h"
#include "UI/TextTestSupport.h"

namespace {

constexpr std::uint32_t kBackground = 0x204060;

class CCaptionTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        addTone("CapText", "E0C080");
        CFont block;
        texttest::buildFont(block);
        resources.add("caption-test/block.fnt", block);
        CFont shorter;
        texttest::buildFont(shorter);
        shorter.ascent = 4.6;
        shorter.descent = 1.0;
        resources.add("caption-test/short.fnt", shorter);
        ASSERT_NE(openWindow(2.0, 2.0, "200", "60"), nullptr);
        load("Captions.xml");
    }
};

// The text's ink (16 rows from the top of a 20-pixel box, the ascent of 16
// plus half of nothing to spare) for each alignment: left at the box's
// edge; right ending the gap (2 units) and the right inner border (3
// units) short of the box's edge; centred but wider than the box from its
// left edge on; "Center" is no alignment word, so left.
TEST_F(CCaptionTest, PlacesItsTextInTheBox) {
    struct Case {
        const char* name;
        std::int32_t boxX, boxY, boxW;
        std::int32_t inkLeft, inkWidth;
    };
    const Case cases[] = {
        {"left", 10, 10, 80, 10, 24},
        {"right", 10, 30, 80, 10 + 80 - 2 * 2 - 3 * 2 - 24, 24},
        {"wide", 100, 10, 40, 100, 96},
        {"wrong-case", 100, 30, 80, 100, 24},
    };
    const std::uint32_t text = tonePixel("CapText");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* caption = at<CCaption>(c.name);
        ASSERT_NE(caption, nullptr);
        SectorGrid grid(c.boxX - 2, c.boxY - 2, c.boxW + 4, 24, rgbPixel(kBackground));
        render(grid, {caption});
        int wrong = 0;
        for (std::int32_t y = grid.y; y < grid.y + grid.height; ++y) {
            for (std::int32_t x = grid.x; x < grid.x + grid.width; ++x) {
                const bool ink = x >= c.inkLeft && x < c.inkLeft + c.inkWidth && x >= c.boxX && x < c.boxX + c.boxW &&
                                 y >= c.boxY && y < c.boxY + 16;
                if (grid.pixel(x, y) != (ink ? text : rgbPixel(kBackground)) && ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// "compact" sizes the view to its text: 24 pixels wide (12 units), and
// 11.2 pixels high, which makes 12 pixels (6 units).
TEST_F(CCaptionTest, CompactSizeIsTheTextsSize) {
    auto* caption = at<CCaption>("compact");
    ASSERT_NE(caption, nullptr);
    EXPECT_DOUBLE_EQ(caption->getAttrDouble("compact-width"), 12.0);
    EXPECT_DOUBLE_EQ(caption->getAttrDouble("compact-height"), 6.0);
    EXPECT_DOUBLE_EQ(caption->getLastTotalRect().width, 24.0);
    EXPECT_DOUBLE_EQ(caption->getLastTotalRect().height, 12.0);
    double width = 0.0, height = 0.0;
    caption->measureText(width, height, true);
    EXPECT_DOUBLE_EQ(width, 24.0);
    EXPECT_NEAR(height, 11.2, 1e-12);
}

// An empty or unknown font name is an error, and the font stays.
TEST_F(CCaptionTest, BadFontNamesKeepTheFont) {
    auto* caption = at<CCaption>("left");
    ASSERT_NE(caption, nullptr);
    const CFontObject* font = caption->getFontObject();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(firstLine(set(caption, "font-name", "")), "Attribute 'font-name' is empty");
    EXPECT_EQ(firstLine(set(caption, "font-name", "ui.main.nothing")), "Font 'ui.main.nothing' not found.");
    EXPECT_EQ(firstLine(set(caption, "font-name", "ui.main.left")), "Font 'ui.main.left' not found.");
    EXPECT_EQ(caption->getFontObject(), font);
    EXPECT_EQ(set(caption, "font-name", "ui.main.short"), "");
    EXPECT_NE(caption->getFontObject(), font);
}

// The same title again neither fires "title-changed" nor measures; a new
// one does both, once.
TEST_F(CCaptionTest, OnlyANewTitleFiresAndMeasures) {
    auto* caption = at<CCaption>("compact");
    ASSERT_NE(caption, nullptr);
    CObject* listener = makeChild(ui, "test:events-listener", "listener");
    ASSERT_NE(listener, nullptr);
    listener->listenObject(caption->getFullName(), CString("title-changed"), CString("pong"));
    const std::int32_t measured = caption->getMeasureCount();
    EXPECT_EQ(set(caption, "title", "AB"), "");
    EXPECT_EQ(caption->getMeasureCount(), measured);
    EXPECT_TRUE(eventCallNames().empty());
    EXPECT_EQ(set(caption, "title", "ABC"), "");
    EXPECT_EQ(caption->getMeasureCount(), measured + 1);
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.listener:pong"}));
    EXPECT_DOUBLE_EQ(caption->getAttrDouble("compact-width"), 18.0);
}

// A new UI scale reaches the caption with its next area update, which
// queues one measuring; the compact size keeps its units.
TEST_F(CCaptionTest, ScaleChangeMeasuresOnce) {
    auto* caption = at<CCaption>("compact");
    ASSERT_NE(caption, nullptr);
    const std::int32_t measured = caption->getMeasureCount();
    setScale(1.0, 1.0);
    EXPECT_EQ(caption->getMeasureCount(), measured + 1);
    EXPECT_DOUBLE_EQ(caption->getAttrDouble("compact-width"), 12.0);
    EXPECT_DOUBLE_EQ(caption->getLastTotalRect().width, 12.0);
}

}  // namespace
