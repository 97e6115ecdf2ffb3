// The text view's scrolling: scroll ratios (a ratio above 0.99 counts as 1,
// the offset pulled back when the content shrinks), the scroller bar's step
// of one line, scrolling to a paragraph or past the end, the selected
// paragraph centred during the first second; an offset never divides by a
// text height of 0 nor goes below 0 for a visible ratio above 1; the hover
// after a removal waits for the view-area update; only the lines inside the
// clip are prepared.
//
// At UI scale 1 every line of the block font is 10 pixels high (ascent
// 7.9984 + descent 2 placed in ceil of it), at scale 2 it is 20.

#include <cmath>
#include <string>
#include <vector>

#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/TextViewTestSupport.h"

namespace {

class CTextViewScrollTest : public TextViewTest {
protected:
    // Items "i0".."i<n-1>".
    static std::vector<std::string> items(int n) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back("i" + std::to_string(i));
        return out;
    }
    // A scrollable list view of the items of a new list.
    TestTextView* listView(const char* name, int count, const char* height, AttrList more = {}) {
        const std::string listName = std::string(name) + "-items";
        if (!valueList(listName.c_str(), items(count))) return nullptr;
        AttrList attrs = {{"text-source", "ui." + listName},
                          {"text-source-single-value", "-1"},
                          {"is-scrollable", "true"},
                          {"height", height}};
        for (const auto& a : more) attrs.push_back(a);
        return textView(name, attrs);
    }
    CValueList* listOf(const char* name) {
        return dynamic_cast<CValueList*>(ui->findChild(CString((std::string(name) + "-items").c_str())));
    }
};

}  // namespace

// 20 lines of 10 pixels in a view 150 high: ratio 0.75; the offset at its
// end (0.25) is pulled back to 1 - 150 / 160 when four lines go; 199 of 200
// visible counts as all.
TEST_F(CTextViewScrollTest, RatiosAndOffsetPulledBack) {
    makeMain(1.0);
    TestTextView* v = listView("v", 20, "150");
    ASSERT_NE(v, nullptr);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("ratio-y"), 150.0 / 200.0);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("ratio-x"), 1.0);
    ASSERT_EQ(set(v, "offset-y", "0.25"), "");
    setItems(listOf("v"), items(16));
    EXPECT_DOUBLE_EQ(v->getAttrDouble("ratio-y"), 150.0 / 160.0);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("offset-y"), 1.0 - 150.0 / 160.0);

    TestTextView* almost = listView("almost", 20, "199");
    ASSERT_NE(almost, nullptr);
    EXPECT_DOUBLE_EQ(almost->getAttrDouble("ratio-y"), 1.0);
}

// The scroller bar ".scroller-v.bar" steps one line: (2 x gap + ceil(line))
// / visible height, the gap being the line height modifier x 0.5 x scale
// rounded.
TEST_F(CTextViewScrollTest, ScrollerStepIsOneLine) {
    makeMain(1.0);
    struct Case {
        const char* modifier;
        double step;
    };
    const Case cases[] = {{"0", 10.0 / 150.0}, {"3", (2.0 * 2.0 + 10.0) / 150.0}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "v" + std::to_string(n++);
        TestTextView* v = listView(name.c_str(), 30, "150", {{"line-height-modifier", c.modifier}});
        ASSERT_NE(v, nullptr);
        CObject* scroller = make(v, "scroller-v", "test:view-view", {});
        ASSERT_NE(scroller, nullptr);
        CObject* bar = make(scroller, "bar", "test:view-view", {});
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(takeErrorText(v->updateScrollRatios()), "");
        EXPECT_DOUBLE_EQ(bar->getAttrDouble("scroll-step-size"), c.step) << c.modifier;
    }
}

// Scrolling to a paragraph centres it: the middle of its row minus half the
// visible height, over the text height; past the end goes to the bottom.
// The paragraph selected at initialisation is centred at once.
TEST_F(CTextViewScrollTest, ScrollToParagraph) {
    makeMain(1.0);
    TestTextView* v = listView("v", 20, "150", {{"is-paragraph-selectable", "true"}, {"selected-paragraph", "10"}});
    ASSERT_NE(v, nullptr);
    // Row 10 spans 100..110: its middle 105, less 75, over 200.
    EXPECT_DOUBLE_EQ(v->getAttrDouble("offset-y"), (105.0 - 75.0) / 200.0);

    struct Case {
        std::int32_t target;
        double force;
        double before;
        double expected;
    };
    const Case cases[] = {
        {100, 0.0, 0.0, 0.25},                   // past the end: 1 - 0.75
        {19, 0.0, 0.0, 0.25},                    // (195 - 75) / 200 = 0.6, at most 0.25
        {2, 0.0, 0.2, 0.0},                      // (25 - 75) / 200 < 0
        {0, 1.0, 0.2, 0.2},                      // forced, at the top already: unchanged
        {5, 1.0, 0.3, 0.0},                      // forced below the top: (55 - 75) / 200 < 0
        {11, 0.0, 0.0, (115.0 - 75.0) / 200.0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set(v, "offset-y", std::to_string(c.before).c_str()), "");
        v->setScrollTargetParagraph(c.target);
        ASSERT_EQ(takeErrorText(v->scrollToParagraph(c.force)), "");
        EXPECT_DOUBLE_EQ(v->getAttrDouble("offset-y"), c.expected) << c.target;
    }
}

// The offset of a scrolled distance: 0 for a text height of 0 (no font yet),
// never below 0, never above max(0, 1 - visible ratio).
TEST_F(CTextViewScrollTest, OffsetClamp) {
    struct Case {
        double distance, height, ratio, expected;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.5, 0.0},    {-75.0, 0.0, 0.5, 0.0}, {30.0, 100.0, 0.5, 0.3}, {80.0, 100.0, 0.5, 0.5},
        {-5.0, 100.0, 0.5, 0.0}, {50.0, 100.0, 1.25, 0.0},
    };
    for (const Case& c : cases) {
        const double offset = CTextView::clampScrollOffset(c.distance, c.height, c.ratio);
        EXPECT_DOUBLE_EQ(offset, c.expected) << c.distance << " " << c.height << " " << c.ratio;
    }

    // A view without a font has no text height; a visible ratio above 1
    // keeps the end at 0.
    makeMain(1.0);
    ASSERT_NE(valueList("list", {"a", "b"}), nullptr);
    auto* fontless = dynamic_cast<CTextView*>(make(main, "fontless", "test:textview",
                                                   {{"text-source", "ui.list"},
                                                    {"text-source-single-value", "-1"},
                                                    {"is-scrollable", "true"},
                                                    {"placement", "overlay"},
                                                    {"width", "100"},
                                                    {"height", "50"}}));
    ASSERT_NE(fontless, nullptr);
    layOut();
    fontless->setScrollTargetParagraph(1);
    ASSERT_EQ(takeErrorText(fontless->scrollToParagraph(0.0)), "");
    EXPECT_EQ(fontless->getAttrDouble("offset-y"), 0.0);

    TestTextView* wide = textView("wide", {{"text-source", "ui.list"},
                                           {"text-source-single-value", "-1"},
                                           {"is-scrollable", "true"}});
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(set(wide, "ratio-y", "1.25"), "");
    ASSERT_GT(wide->getArea()->property(CViewArea::kRatioY), 1.0);
    wide->setScrollTargetParagraph(9);
    ASSERT_EQ(takeErrorText(wide->scrollToParagraph(0.0)), "");
    EXPECT_EQ(wide->getAttrDouble("offset-y"), 0.0);
}

// The hover at a pointer position (after a removal) is not evaluated by the
// frame's prepare but at the next view-area update, on the editor thread.
TEST_F(CTextViewScrollTest, PendingHoverWaitsForTheAreaUpdate) {
    makeMain(1.0);
    TestTextView* v = listView("v", 3, "60", {{"is-paragraph-hoverable", "true"}});
    ASSERT_NE(v, nullptr);
    CTextWrapper* w = v->getTextWrapper();
    ASSERT_EQ(w->hoveredParagraph, -1);
    // The view sits at (10, 20); row 1 spans 10..20 of it.
    v->requestHoverAt(10.0 + 5.0, 20.0 + 15.0);
    ASSERT_TRUE(v->prepareForFrame());
    EXPECT_EQ(w->hoveredParagraph, -1);
    layOut();
    EXPECT_EQ(w->hoveredParagraph, 1);
}

// A list of 1,000 paragraphs scrolled to its middle prepares only the lines
// that reach into its clip: from the last one that starts at or above the
// clip's top to the last one that starts above its bottom.
TEST_F(CTextViewScrollTest, LongListPreparesTheVisibleLines) {
    makeMain(2.0);
    TestTextView* v = listView("v", 1000, "60");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(set(v, "offset-y", "0.5"), "");
    layOut();
    ASSERT_TRUE(v->prepareForFrame());

    // Lines 20 pixels apart, each 0.0016 below its slot; 120 visible of
    // 20000, scrolled by 10000.
    const double slot = 20.0, inset = (20.0 - (16.0 * 0.9998 + 4.0)) / 2.0;
    const double top = 10000.0, bottom = top + 120.0;
    int first = 0, last = 0;
    for (int k = 0; k < 1000; ++k) {
        const double y = k * slot + inset;
        if (y <= top) first = k;
        if (y < bottom) last = k;
    }
    EXPECT_EQ(v->getPreparedLineCount(), last - first + 1);
    EXPECT_EQ(last - first + 1, 7);
}
