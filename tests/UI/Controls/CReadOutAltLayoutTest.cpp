// The alternative readout's line of text: measuring, the cursor and the
// sideways scroll, the leading ellipsis, the stand-in glyph, a new UI
// scale, the selection and the blinking cursor, read from the fields and
// from the window's framebuffer.
//
// At UI scale s a readout at (10, 10) design units starts at (10 s, 10 s);
// its glyphs are solid blocks 8 s pixels high above the baseline (8 s below
// the line's top), as wide as their advance; letters a..z advance 7.6 s,
// cut to whole pixels except the last, '.' and '?' advance 3 s.

#include <cmath>
#include <string>
#include <vector>

#include "UI/ReadOutAltTestSupport.h"

namespace {

using rakeys::kEnd;
using rakeys::kHome;
using rakeys::kLeft;
using rakeys::kRight;

class CReadOutAltLayoutTest : public ReadOutAltTest {
protected:
    // The framebuffer row through the middle of the glyphs of a readout at
    // (10, 10) whose text starts at the top of its inner area (top border
    // in design units).
    int glyphRow(double top = 0.0) const { return int(10.0 * scale + top * scale + 4.0 * scale); }
    // A framebuffer column at view pixel x of a readout at (10, 10).
    int column(double x) const { return int(10.0 * scale + x); }
    // The colour of every framebuffer pixel of the glyph row from view x
    // first to last, runs joined: "T 20-67" for the text colour, "- 8-19"
    // for the background, "H" for the hover colour, "h" for something
    // half the text colour, "x" for a highlighted background, "X" and "Y"
    // for the text and the hover colour highlighted, "?" otherwise.
    std::string runs(int first, int last, double top = 0.0) {
        const std::uint32_t textColor = rgbOf("Text");
        const std::uint32_t hoverColor = rgbOf("Text_Hover");
        std::string out;
        char current = 0;
        int start = first;
        auto flush = [&](int end) {
            if (!current) return;
            if (!out.empty()) out += " ";
            out += std::string(1, current) + " " + std::to_string(start) + "-" + std::to_string(end);
        };
        for (int x = first; x <= last; ++x) {
            const std::uint32_t p = shown(column(x), glyphRow(top));
            char c = '?';
            if (p == 0) c = '-';
            else if (p == textColor) c = 'T';
            else if (p == hoverColor) c = 'H';
            else if (p == highlighted(0)) c = 'x';
            else if (p == highlighted(textColor)) c = 'X';
            else if (p == highlighted(hoverColor)) c = 'Y';
            else if (isHalfOf(p, textColor)) c = 'h';
            if (c != current) {
                flush(x - 1);
                current = c;
                start = x;
            }
        }
        flush(last);
        return out;
    }
};

std::vector<double> positionsOf(const CReadOutAlt* r) {
    std::vector<double> out;
    for (double x : r->getXPositions()) out.push_back(x);
    return out;
}

}  // namespace

// Every advance but the last is cut to whole pixels, the last rounded; a
// character without a glyph takes the stand-in's advance, or none when the
// font lacks that too.
TEST_F(CReadOutAltLayoutTest, CharacterPositions) {
    struct Row {
        const char* name;
        double ratio;
        const char* font;
        const char* title;  // UTF-8
        std::vector<double> positions;
    };
    const Row rows[] = {
        {"7.6 at scale 1", 1.0, "ui.font", "aaa", {0, 7, 14, 22}},
        {"7.6 at scale 2", 2.0, "ui.font", "aaa", {0, 15, 30, 45}},
        {"mixed", 1.0, "ui.font", "aA1 ", {0, 7, 13, 18, 22}},
        {"empty", 1.0, "ui.font", "", {0}},
        // 170 has no glyph: '?' (3) stands in.
        {"stand-in", 2.0, "ui.font", "a\xc2\xaa" "a", {0, 15, 21, 36}},
        {"no stand-in", 2.0, "ui.font-no-fallback", "a\xc2\xaa" "a", {0, 15, 15, 30}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        openEditor(row.ratio);
        CReadOutAlt* r = readout("r", {{"font-name", row.font}});
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(takeErrorText(r->setAttribute(CString("title"), CString::fromUtf8(row.title), true)), "");
        EXPECT_EQ(positionsOf(r), row.positions);
        EXPECT_DOUBLE_EQ(r->getTextWidth(), row.positions.back());
        EXPECT_DOUBLE_EQ(r->getLineHeight(), 10.0 * row.ratio);
        closeEditor();
    }
}

// An empty field: the cursor stands one pixel left of the text's start, two
// pixels a scale unit wide, a line high; its compact size is 0 wide and a
// line high.
TEST_F(CReadOutAltLayoutTest, EmptyFieldCursorAndCompactSize) {
    openEditor(2.0);
    CReadOutAlt* compact = readout("compact", {{"width", "compact"}, {"height", "compact"}, {"outer-border", "l10 t40"}});
    ASSERT_NE(compact, nullptr);
    EXPECT_DOUBLE_EQ(compact->getAttrDouble("compact-width"), 0.0);
    EXPECT_DOUBLE_EQ(compact->getAttrDouble("compact-height"), 10.0);
    CReadOutAlt* r = readout("r", {{"inner-border", "l3 t1"}});
    ASSERT_NE(r, nullptr);
    focus(r, true);
    frame();
    EXPECT_EQ(r->getCursorPos(), 0);
    EXPECT_FALSE(r->hasSelection());
    const CViewRect& c = r->getCursorRect();
    EXPECT_DOUBLE_EQ(c.x, 6.0 - 1.0);
    EXPECT_DOUBLE_EQ(c.y, 2.0);
    EXPECT_DOUBLE_EQ(c.width, 4.0);
    EXPECT_DOUBLE_EQ(c.height, 20.0);
    // The cursor is drawn inverted over the background.
    EXPECT_EQ(runs(0, 14, 1.0), "- 0-4 x 5-8 - 9-14");
}

// The cursor moves by keys; the scroll (and where the text starts on
// screen) follows the rules: a text that fits never moves; an overflowing
// one is right-aligned with 2 s to spare, scrolls until its first
// character starts at the left border when the cursor goes there, and
// keeps its end in view when typed at; with a left border of 0 it never
// scrolls.
TEST_F(CReadOutAltLayoutTest, ScrollKeepsTheCursorVisible) {
    struct Step {
        std::int32_t key;  // 0: type "x"
        double start;      // x of the first character on screen (text x + scroll)
    };
    struct Row {
        const char* name;
        const char* border;
        const char* title;
        std::vector<Step> steps;
    };
    // 40 units at scale 2: 80 pixels; "l4 r4": the inner area 8 .. 72.
    // "abcdefgh": 8 x 15 = 120 pixels, right-aligned at 72 - 4 - 120 = -52;
    // one typed "x" makes it 135 wide (-67), two 150 (-82). At the end the
    // scroll is at most 4: the last character may reach the inner area's
    // right end. With "r4" alone the inner area is 0 .. 72, the same starts.
    const Row rows[] = {
        {"fits", "l4 r4", "abc", {{kEnd, 8}, {kHome, 8}, {kRight, 8}, {kEnd, 8}, {0, 8}, {kLeft, 8}}},
        {"overflows", "l4 r4", "abcdefgh", {{kEnd, -52}, {kHome, 8}, {kRight, 8}, {kEnd, -48}, {0, -63}}},
        {"typed at the end", "l4 r4", "abcdefgh", {{kEnd, -52}, {0, -67}, {0, -82}}},
        {"left border 0", "r4", "abcdefgh", {{kEnd, -52}, {kHome, -52}, {kEnd, -52}, {0, -67}}},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        openEditor(2.0);
        const std::string name = "r" + std::to_string(n++);
        CReadOutAlt* r = readout(name.c_str(), {{"width", "40"}, {"inner-border", row.border}, {"title", row.title}});
        ASSERT_NE(r, nullptr);
        focus(r, true);
        int k = 0;
        for (const Step& step : row.steps) {
            SCOPED_TRACE(k++);
            if (step.key)
                key(step.key);
            else
                type("x");
            frame();
            EXPECT_DOUBLE_EQ(r->getTextX() + r->getScrollX(), step.start);
            // The cursor is drawn where its character boundary is on screen.
            const double boundary = step.start + r->getXPositions()[r->getCursorPos()];
            if (boundary - 1.0 >= r->getClipLeft() - 4.0) {
                EXPECT_DOUBLE_EQ(r->getCursorRect().x, boundary - 1.0);
            }
        }
        closeEditor();
    }
}

// Without the focus an overflowing text loses its start: three dots stand
// before the first character that is drawn, and nothing lies left of the
// clip edge plus three dot advances; without glyph 46 there are no dots,
// and with a left border of 0 neither dots nor a cut.
TEST_F(CReadOutAltLayoutTest, LeadingEllipsis) {
    struct Row {
        const char* name;
        const char* font;
        const char* border;
        const char* title;
        std::string runs;  // view x 0 .. 79 of the glyph row
    };
    // Inner area 8 .. 72; "abcdefgh" starts at -52, character i at
    // -52 + 15 i. Dots 6 pixels wide: the limit 8 + 18 = 26 leaves "g" (38)
    // and "h" (53), the dots at 32, 26 and 20.
    const Row rows[] = {
        {"dots", "ui.font", "l4 r4", "abcdefgh", "- 0-19 T 20-67 - 68-79"},
        {"no dot glyph", "ui.font-no-dot", "l4 r4", "abcdefgh", "- 0-7 T 8-67 - 68-79"},
        // "abcde hh" (113 pixels) starts at -45: the space (a block 8 pixels
        // wide) at 30 is drawn first; the dots lead the "h" at 38, not it.
        {"space first", "ui.font", "l4 r4", "abcde hh", "- 0-19 T 20-67 - 68-79"},
        // The inner area 0 .. 72: the text starts at -52 all the same, the
        // "d" at -7 is left out, nothing leads the "e".
        {"left border 0", "ui.font", "r4", "abcdefgh", "- 0-7 T 8-67 - 68-79"},
        {"fits", "ui.font", "l4 r4", "abc", "- 0-7 T 8-52 - 53-79"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        openEditor(2.0);
        const std::string name = "r" + std::to_string(n++);
        CReadOutAlt* r = readout(name.c_str(), {{"width", "40"}, {"font-name", row.font},
                                                {"inner-border", row.border}, {"title", row.title}});
        ASSERT_NE(r, nullptr);
        frame();
        EXPECT_EQ(runs(0, 79), row.runs);
        closeEditor();
    }
}

// A character without a glyph is drawn as glyph 63 at half opacity, or not
// at all when the font lacks glyph 63 too.
TEST_F(CReadOutAltLayoutTest, StandInGlyphAtHalfOpacity) {
    openEditor(2.0);
    CReadOutAlt* r = readout("r", {{"width", "40"}});
    CReadOutAlt* bare = readout("bare", {{"width", "40"}, {"outer-border", "l10 t30"},
                                         {"font-name", "ui.font-no-fallback"}});
    ASSERT_TRUE(r && bare);
    for (CReadOutAlt* each : {r, bare})
        ASSERT_EQ(takeErrorText(each->setAttribute(CString("title"), CString::fromUtf8("a\xc2\xaa" "a"), true)), "");
    frame();
    EXPECT_EQ(runs(0, 40), "T 0-14 h 15-20 T 21-35 - 36-40");
    EXPECT_EQ(runs(0, 40, 20.0), "T 0-29 - 30-40");
}

// A new UI scale measures the text again.
TEST_F(CReadOutAltLayoutTest, NewScaleMeasuresAgain) {
    openEditor(1.0);
    CReadOutAlt* r = readout("r", {{"width", "compact"}, {"title", "abc"}});
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->getAttrDouble("compact-width"), 22.0);
    ASSERT_TRUE(surface->injectPixelRatio(2.0));
    frame();
    EXPECT_DOUBLE_EQ(r->getTextWidth(), 45.0);
    EXPECT_DOUBLE_EQ(r->getAttrDouble("compact-width"), 22.5);
    EXPECT_DOUBLE_EQ(r->getArea()->totalRect().width, 45.0);
}

// The selection is drawn inverted, only while the field has the focus, and
// hides the cursor; the cursor blinks with the window's cursor timer, shown
// for a whole tick after every move.
TEST_F(CReadOutAltLayoutTest, SelectionAndBlinkingCursor) {
    openEditor(2.0);
    CReadOutAlt* r = readout("r", {{"title", "abc"}});
    CReadOutAlt* other = readout("other", {{"outer-border", "l10 t40"}});
    ASSERT_TRUE(r && other);

    // Without the focus a selection is not drawn.
    r->setCursor(3, 0, 3, false);
    frame();
    EXPECT_EQ(runs(0, 60), "T 0-44 - 45-60");

    // Tab in: everything selected (the inner area is the view: 0 .. 119),
    // no cursor after the text.
    focus(r, true);
    frame();
    EXPECT_EQ(runs(0, 60), "Y 0-44 - 45-60");
    EXPECT_EQ(r->getSelectionRect().width, 45.0);

    // A click puts the cursor at 2: drawn at 30 - 1, four pixels wide, for
    // a whole tick, then blinking.
    click(r, 31.0, 5.0);
    frame();
    EXPECT_EQ(r->getCursorPos(), 2);
    const std::string on = "H 0-28 Y 29-32 H 33-44 - 45-60";
    const std::string off = "H 0-44 - 45-60";
    EXPECT_EQ(runs(0, 60), on);
    wait(300);
    EXPECT_EQ(runs(0, 60), on);
    wait(300);
    EXPECT_EQ(runs(0, 60), off);
    wait(300);
    EXPECT_EQ(runs(0, 60), on);
    key(kLeft);
    wait(300);
    EXPECT_EQ(r->getCursorPos(), 1);
    EXPECT_EQ(runs(0, 60), "H 0-13 Y 14-17 H 18-44 - 45-60");

    // Away: neither cursor nor selection, and the ticks stop reaching it.
    focus(other);
    frame();
    EXPECT_EQ(r->getCursorPos(), -1);
    EXPECT_EQ(runs(0, 60), "H 0-44 - 45-60");
}

// The hit rule: a click on the left 60 % of a character puts the cursor
// before it, on the right 40 % after it.
TEST_F(CReadOutAltLayoutTest, ClickPlacesTheCursorByTheSixtyPercentRule) {
    openEditor(2.0);
    CReadOutAlt* r = readout("r", {{"title", "abc"}, {"inner-border", "l2"}});
    ASSERT_NE(r, nullptr);
    struct Row {
        double x;  // view pixels; "b" spans 4 + 15 .. 4 + 30, its 60 % at 28
        std::int32_t cursor;
    };
    const Row rows[] = {{0.0, 0}, {3.5, 0}, {12.5, 0}, {13.5, 1}, {27.5, 1}, {28.5, 2}, {49.5, 3}, {110.0, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        click(r, row.x, 5.0);
        EXPECT_EQ(r->getCursorPos(), row.cursor);
        EXPECT_FALSE(r->hasSelection());
    }
}
