// The text forms of "width" and "height" and the border form of
// "inner-border", "opaque-border", "outer-border" and "spread".

#include <cstdint>
#include <string>

#include "UI/CViewArea.h"
#include "UI/PlacementTestSupport.h"

namespace {

// Returns the text up to the first newline, or the whole text when it has none, because find gives
// npos and substr then takes everything.
std::string viewBasePlacementSyntaxFirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Parameters for one axis, so a single case table can be run for both "width" and "height". It
// holds the property index, the getter for the size kind, the available pixels, and the three
// error formats.
struct Axis {
    const char* attr;
    int size;
    // Pointer to a const member function of CViewArea; it is called as (a->*kind)() at the check
    // of the result.
    std::uint32_t (CViewArea::*kind)() const;
    double available;  // pixels, see below
    const char* badSyntax;
    const char* badCompact;
    const char* empty;
};
// 800 and 600 are the root view's 400 x 300 design units at layout scale 2, which the test below
// sets.
const Axis kViewBasePlacementSyntaxAxes[] = {
    {"width", CViewArea::kWidth, &CViewArea::widthKind, 800, "Invalid width syntax '%s'.",
     "Invalid compact width syntax '%s'.", "Width cannot be empty."},
    {"height", CViewArea::kHeight, &CViewArea::heightKind, 600, "Invalid height syntax '%s'.",
     "Invalid compact height syntax '%s'.", "Height cannot be empty."},
};

// Replaces only the first "%s"; a format without one is returned unchanged. Example: fill("Invalid
// width syntax '%s'.", "full") gives "Invalid width syntax 'full'.".
std::string fill(const char* format, const char* text) {
    std::string s = format;
    const std::size_t at = s.find("%s");
    return at == std::string::npos ? s : s.replace(at, 2, text);
}

// One table, run for "width" and for "height", at layout scale 2 on the only
// placed child (left) of a root view of 400 x 300 design units: available
// 800 x 600 pixels. Before each case the size is '10' (kind 5, 20 pixels);
// an error leaves it so.
TEST_F(PlacementTest, WidthAndHeightTexts) {
    // Selects which error line, if any, the case must produce.
    enum Expect { kOk, kBadSyntax, kBadCompact, kEmpty };
    struct Case {
        const char* text;
        Expect expect;
        std::uint32_t kind;
        double size;  // < 0: the available size times -size
    };
    // Worked rows for the width: "120" at scale 2 is 240 pixels. "40%" is 0.4 x 800 = 320.
    // "balanced" is 1 x 800. Case matters: "balanced" is kind 1, "Balanced" is accepted as kind 5
    // with size 0, and "balance" is a syntax error. Error rows expect the reset value: kind 5, 20
    // pixels.
    const Case cases[] = {
        {"120", kOk, 5, 240},
        {"7.25", kOk, 5, 15},  // 14.5 rounded half away from zero
        {"40%", kOk, 6, -0.4},
        {"x%", kOk, 6, 0},
        {"auto", kOk, 5, 0},
        {"top", kOk, 5, 0},
        {"Balanced", kOk, 5, 0},
        {"-30", kOk, 5, 0},
        {"balanced", kOk, 1, -1},  // the only placed child takes all
        {"full-simple", kOk, 4, -1},
        {"compact", kOk, 2, 0},      // no children to measure
        {"compact x%", kOk, 3, 0},
        {"balance", kBadSyntax, 5, 20},
        {"full", kBadSyntax, 5, 20},
        {"compact 50", kBadSyntax, 5, 20},
        {"compact  50%", kBadCompact, 5, 20},
        {"", kEmpty, 5, 20},
    };
    TestPlacementView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    setScales(main, 2.0, 1.0);
    TestPlacementView* v = view(main, "v", {{"placement", "left"}, {"width", "10"}, {"height", "10"}});
    ASSERT_NE(v, nullptr);
    for (const Axis& axis : kViewBasePlacementSyntaxAxes) {
        for (const Case& c : cases) {
            const std::string what = std::string(axis.attr) + " '" + c.text + "'";
            // Resets the size before every case. A failing text must then leave exactly this
            // value, and successes must not carry over to the next case.
            ASSERT_EQ(set(v, axis.attr, "10"), "");
            // Only the first line of the returned error is compared.
            const std::string error = viewBasePlacementSyntaxFirstLine(set(v, axis.attr, c.text));
            switch (c.expect) {
                case kOk: EXPECT_EQ(error, "") << what; break;
                case kBadSyntax: EXPECT_EQ(error, fill(axis.badSyntax, c.text)) << what; break;
                case kBadCompact: EXPECT_EQ(error, fill(axis.badCompact, c.text)) << what; break;
                case kEmpty: EXPECT_EQ(error, axis.empty) << what; break;
            }
            // The layout is recomputed before reading the area, so the checked pixel size reflects
            // the text just set.
            ASSERT_EQ(takeErrorText(main->updateLayout()), "");
            const CViewArea* a = v->getArea();
            EXPECT_EQ((a->*axis.kind)(), c.kind) << what;
            // Example: "40%" stores -0.4, which becomes 0.4 x 600 = 240 for the height axis.
            const double size = c.size < 0 ? -c.size * axis.available : c.size;
            EXPECT_DOUBLE_EQ(a->property(axis.size), size) << what;
        }
    }
}

// "full-simple" and compact percentages take an inline view out of its row
// first: to "top" for the width, "left" for the height; even when the text
// then fails. Other placements stay.
TEST_F(PlacementTest, FullSimpleMovesAnInlineViewOutOfItsRow) {
    struct Case {
        const char* placement;
        const char* attr;
        const char* text;
        const char* error;
        const char* placementAfter;
        std::uint32_t code;
    };
    // The text is applied to a view created with the given placement. The error is compared by its
    // first line, and both the placement attribute text and the area's placement code are checked
    // afterwards. The inline height row fails on "compact  50%" yet still moves the view to
    // "left". Plain "compact" keeps it inline, and "right" stays put.
    const Case cases[] = {
        {"inline", "width", "full-simple", "", "top", CViewArea::kPlaceTop},
        {"inline", "height", "full-simple", "", "left", CViewArea::kPlaceLeft},
        {"inline", "width", "compact 50%", "", "top", CViewArea::kPlaceTop},
        {"inline", "height", "compact  50%", "Invalid compact height syntax 'compact  50%'.", "left",
         CViewArea::kPlaceLeft},
        {"inline", "width", "compact", "", "inline", CViewArea::kPlaceInline},
        {"right", "width", "full-simple", "", "right", CViewArea::kPlaceRight},
        {"right", "height", "full-simple", "", "right", CViewArea::kPlaceRight},
    };
    TestPlacementView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.placement) + " " + c.attr + " '" + c.text + "'";
        // A fresh view per case, named v0, v1 and so on, so a placement changed by one case does
        // not affect the next.
        TestPlacementView* v = view(main, ("v" + std::to_string(n++)).c_str(), {{"placement", c.placement}});
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(viewBasePlacementSyntaxFirstLine(set(v, c.attr, c.text)), c.error) << what;
        EXPECT_EQ(utf8(v->getAttrStr("placement")), c.placementAfter) << what;
        EXPECT_EQ(v->getArea()->placement(), c.code) << what;
    }
    // Giving "full-simple" already at build time moves the view out of its row just the same.
    TestPlacementView* v = view(main, "full", {{"placement", "inline"}, {"width", "full-simple"}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getArea()->widthKind(), std::uint32_t(CViewArea::kSizeFullSimple));
    EXPECT_EQ(v->getArea()->placement(), std::uint32_t(CViewArea::kPlaceTop));
}

TEST_F(PlacementTest, AMatchViewIgnoresItsOwnSize) {
    TestPlacementView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    setScales(main, 2.0, 1.0);
    TestPlacementView* target = view(main, "target", {{"placement", "left"}, {"width", "50"}, {"height", "20"}});
    TestPlacementView* m = view(main, "m", {{"placement", "match"}, {"placement-match", "^.target"}});
    ASSERT_TRUE(target && m);
    // Every text, including the empty one and those that are errors for other placements, is
    // accepted without error on a match view. The width kind stays kSizeNone.
    for (const char* text : {"", "balance", "120", "compact  50%"}) {
        EXPECT_EQ(set(m, "width", text), "") << text;
        EXPECT_EQ(set(m, "height", text), "") << text;
    }
    EXPECT_EQ(m->getArea()->widthKind(), std::uint32_t(CViewArea::kSizeNone));
    ASSERT_EQ(takeErrorText(main->updateLayout()), "");
    // The match view's rectangle copies the target's: 50 x 20 design units at scale 2 give 100 x
    // 40 pixels.
    EXPECT_EQ(rectText(m->lastTotal), rectText(target->lastTotal));
    EXPECT_EQ(rectText(m->lastTotal), "(0.00 280.00; 100.00 x 40.00)");
}

// Left, top, right, bottom.
TEST_F(PlacementTest, BorderTexts) {
    // The rounded and scaled flags are passed straight to parseBorder. The layout scale is set
    // before each parse, and logged says whether exactly one syntax line must be logged.
    struct Case {
        const char* text;
        bool rounded, scaled;
        double scale;
        double l, t, r, b;
        bool logged;
    };
    // A plain number sets all sides; a letter token sets only its sides; "*" adds to the current
    // value, as in "6 *t2", which gives top 8. A bad token leaves the earlier values, as "4 l1,5"
    // keeps 4. Scaled and rounded: 3 x 1.5 = 4.5 gives 5, and -4.5 gives -5.
    const Case cases[] = {
        {"", false, false, 1, 0, 0, 0, 0, false},
        {"4", false, false, 1, 4, 4, 4, 4, false},
        {"4 l10", false, false, 1, 10, 4, 4, 4, false},
        {"lr8 tb2", false, false, 1, 8, 2, 8, 2, false},
        {"6 *t2", false, false, 1, 6, 8, 6, 6, false},
        {"*l2 *l3", false, false, 1, 5, 0, 0, 0, false},
        {"l5 r", false, false, 1, 5, 0, 0, 0, false},
        {"+3", false, false, 1, 3, 3, 3, 3, false},
        {"t-2", false, false, 1, 0, -2, 0, 0, false},
        {"  2   *L1  ", false, false, 1, 3, 2, 2, 2, false},
        {"L1 T2 R3 B4", false, false, 1, 1, 2, 3, 4, false},
        {"l1 t2 r3 b4", false, false, 1, 1, 2, 3, 4, false},
        {"rl0.5", false, false, 1, 0.5, 0, 0.5, 0, false},
        {"1-2", false, false, 1, 0, 0, 0, 0, false},  // characters allowed, no number
        {"4 l1,5", false, false, 1, 4, 4, 4, 4, true},
        {"5px", false, false, 1, 0, 0, 0, 0, true},
        {"x4", false, false, 1, 0, 0, 0, 0, true},
        {"4l", false, false, 1, 0, 0, 0, 0, true},
        {"c4", false, false, 1, 0, 0, 0, 0, true},
        {"2 t1e5", false, false, 1, 2, 2, 2, 2, true},
        {"3", true, true, 1.5, 5, 5, 5, 5, false},  // 4.5 away from zero
        {"-3", true, true, 1.5, -5, -5, -5, -5, false},
        {"3", false, true, 1.5, 4.5, 4.5, 4.5, 4.5, false},
        {"2.5", true, false, 1.5, 3, 3, 3, 3, false},
        {"t2.5", false, false, 1.5, 0, 2.5, 0, 0, false},
    };
    TestPlacementView* main = rootView("main");
    TestPlacementView* v = view(main, "v");
    ASSERT_TRUE(main && v);
    for (const Case& c : cases) {
        setScales(main, c.scale, 1.0);
        LogCapture log;
        // Starting at -1 shows that parseBorder writes all four outputs, zero for empty text.
        double l = -1, t = -1, r = -1, b = -1;
        CViewBasePlacement::parseBorder(v, CString(c.text), l, t, r, b, c.rounded, c.scaled);
        const std::string what = std::string("'") + c.text + "'";
        EXPECT_DOUBLE_EQ(l, c.l) << what;
        EXPECT_DOUBLE_EQ(t, c.t) << what;
        EXPECT_DOUBLE_EQ(r, c.r) << what;
        EXPECT_DOUBLE_EQ(b, c.b) << what;
        if (c.logged) {
            ASSERT_EQ(log.lines.size(), 1u) << what;
            EXPECT_EQ(log.lines[0], "Invalid border syntax: " + what + " (2) // ui.main.v");
        } else {
            EXPECT_TRUE(log.lines.empty()) << what;
        }
    }
}

// '2.4 *t3 *r1 *b2' (left 2.4, top 5.4, right 3.4, bottom 4.4) at layout
// scale 1.5 through each attribute, then at scale 3. Inner border: design
// units that the area scales and rounds (left 3.6 -> 4, then 7.2 -> 7);
// outer border: pixels, each token rounded (top 3.6 -> 4 plus 4.5 -> 5),
// which then follow the scale (18); spread: pixels, unrounded (3.6, then 7.2); opaque border: design
// units, applied at the scale of the moment.
TEST_F(PlacementTest, BorderAttributesScaleAndRoundAsEachNeeds) {
    TestPlacementView* main = rootView("main");
    TestPlacementView* v = view(main, "v");
    ASSERT_TRUE(main && v);
    setScales(main, 1.5, 1.0);
    for (const char* attr : {"inner-border", "outer-border", "spread", "opaque-border"})
        EXPECT_EQ(set(v, attr, "2.4 *t3 *r1 *b2"), "") << attr;
    const CViewArea* a = v->getArea();
    struct Step {
        double inner[4], outer[4], spread[4];  // left, top, right, bottom
    };
    // Inner border at 1.5: 2.4, 5.4, 3.4 and 4.4 times 1.5 give 3.6, 8.1, 5.1 and 6.6, rounded to
    // 4, 8, 5 and 7. Outer border rounds each token first: top is 4 + 5 = 9, right 4 + 2 = 6,
    // bottom 4 + 3 = 7. Then it doubles at scale 3.
    const Step steps[2] = {
        {{4, 8, 5, 7}, {4, 9, 6, 7}, {3.6, 8.1, 5.1, 6.6}},
        {{7, 16, 10, 13}, {8, 18, 12, 14}, {7.2, 16.2, 10.2, 13.2}},
    };
    for (const Step& step : steps) {
        const int inner[4] = {CViewArea::kInnerBorderLeft, CViewArea::kInnerBorderTop, CViewArea::kInnerBorderRight,
                              CViewArea::kInnerBorderBottom};
        const int outer[4] = {CViewArea::kOuterBorderLeft, CViewArea::kOuterBorderTop, CViewArea::kOuterBorderRight,
                              CViewArea::kOuterBorderBottom};
        const double spread[4] = {a->getSpreadLeft(), a->getSpreadTop(), a->getSpreadRight(), a->getSpreadBottom()};
        for (int side = 0; side < 4; ++side) {
            EXPECT_DOUBLE_EQ(a->property(inner[side]), step.inner[side]) << side;
            EXPECT_DOUBLE_EQ(a->property(outer[side]), step.outer[side]) << side;
            EXPECT_DOUBLE_EQ(spread[side], step.spread[side]) << side;
        }
        // The scale changes after the checks, so the second step shows the area following the new
        // scale without the attributes being set again.
        setScales(main, 3.0, 1.0);
    }
    EXPECT_TRUE(a->hasOpaqueBorder());
    CViewRect rect{0, 0, 100, 50};
    // At scale 1.5 the opaque border removes 3.6 and 5.1 from the width (100 gives 91.3) and 8.1
    // and 6.6 from the height (50 gives 35.3).
    setScales(main, 1.5, 1.0);
    a->applyOpaqueBorder(rect);
    EXPECT_EQ(rectText(rect), "(3.60 8.10; 91.30 x 35.30)");
    // Empty text clears the opaque border.
    EXPECT_EQ(set(v, "opaque-border", ""), "");
    EXPECT_FALSE(a->hasOpaqueBorder());
}

}  // namespace
