// A data set of nested views laid out by their placement attributes alone
// (tests/data/UI/PlacementLayout.xml), at layout scale 1 and after the
// window changes it to 2.

#include <string>

#include "UI/CViewArea.h"
#include "UI/PlacementTestSupport.h"

namespace {

// The rectangles worked out by hand from the data set, in window pixels at
// layout scale 1 (x, y, width, height):
// - main 400 x 300; top: full width, 40 high; left: 100 wide below it;
//   content fills the rest (100, 40, 300, 260) with an inner border of 10:
//   its free box is (110, 50, 280, 240).
// - row: top of that box, full width; its height is its compact height, the
//   row's cross extent 24 + 2 + 2 = 28. The buttons (60 x 24, outer border
//   2, "gap" hidden) make a main extent of 3 x 64 = 192, centred in 280:
//   the row starts at 110 + 44 = 154, the buttons at 156, 220, 284, y 52.
// - scroll: the rest of the box (110, 78, 280 [100 %], 212); scroller width
//   12 leaves a visible part 268 wide; ratio y 0.5 makes the content
//   212 / 0.5 = 424 high, offset y 0.25 moves it up by 106: y = -28.
// - list fills that content (110, -28, 268, 424), clipped to the visible
//   part; vbar sits at the right edge of scroll's box: 110 + 280 - 12.
struct Expected {
    const char* path;
    CViewRect total;
    CViewRect clip;
};
const Expected kExpected[] = {
    {"main", {0, 0, 400, 300}, {0, 0, 400, 300}},
    {"main.top", {0, 0, 400, 40}, {0, 0, 400, 40}},
    {"main.left", {0, 40, 100, 260}, {0, 40, 100, 260}},
    {"main.content", {100, 40, 300, 260}, {100, 40, 300, 260}},
    {"main.content.row", {110, 50, 280, 28}, {110, 50, 280, 28}},
    {"main.content.row.b1", {156, 52, 60, 24}, {156, 52, 60, 24}},
    {"main.content.row.gap", {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"main.content.row.b2", {220, 52, 60, 24}, {220, 52, 60, 24}},
    {"main.content.row.b3", {284, 52, 60, 24}, {284, 52, 60, 24}},
    {"main.content.scroll", {110, -28, 268, 424}, {110, 78, 268, 212}},
    {"main.content.scroll.list", {110, -28, 268, 424}, {110, 78, 268, 212}},
    {"main.content.scroll.vbar", {378, 78, 12, 212}, {378, 78, 12, 212}},
};

CViewRect scaled(const CViewRect& r, double s) { return {r.x * s, r.y * s, r.width * s, r.height * s}; }

TEST_F(PlacementTest, ADataSetOfNestedViewsLaysOutByItsAttributes) {
    load("PlacementLayout.xml");
    TestPlacementView* main = at("main");
    ASSERT_NE(main, nullptr);
    for (double scale : {1.0, 2.0}) {
        if (scale != 1.0) setScales(main, scale, scale);
        ASSERT_EQ(takeErrorText(main->updateLayout()), "");
        for (const Expected& e : kExpected) {
            TestPlacementView* v = at(e.path);
            ASSERT_NE(v, nullptr);
            const std::string what = std::string(e.path) + " at scale " + std::to_string(scale);
            EXPECT_EQ(rectText(v->lastTotal), rectText(scaled(e.total, scale))) << what;
            EXPECT_EQ(rectText(v->lastClip), rectText(scaled(e.clip, scale))) << what;
        }
    }

    // The hidden button asked the root view once to repaint where it was;
    // the opacity of the scrolled panel reaches its children.
    ASSERT_EQ(main->sectorCalls.size(), 1u);
    EXPECT_EQ(main->sectorCalls[0].view, at("main.content.row.gap"));
    EXPECT_DOUBLE_EQ(at("main.content.scroll.list")->getEffectiveOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(at("main.content.scroll.vbar")->getEffectiveOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(at("main.content.row.b1")->getEffectiveOpacity(), 1.0);
}

}  // namespace
