// A view's pixel regions and its area update: rounding to pixels, the
// regions of a view class moved by the layout origin and clipped again at
// every update, the opaque rectangle, the move in the sector map, the
// "view-area-update" report and the automatic scroll ratios.

#include <cstdio>
#include <string>
#include <vector>

#include "UI/CSector.h"
#include "UI/CSectorMap.h"
#include "UI/CViewArea.h"
#include "UI/PaintTestSupport.h"

namespace {

class CViewRegionsTest : public PaintTest {
protected:
    void SetUp() override {
        PaintTest::SetUp();
        main = rootView("main", {{"width", "500"}, {"height", "300"}});
        ASSERT_NE(main, nullptr);
    }
    // A view over main at (x, y), 50 x 50, with more attributes.
    CView* placed(const char* name, int x, int y, Attrs more = {}) {
        char border[32];
        std::snprintf(border, sizeof border, "l%d t%d", x, y);
        CView* v = view(main, name, {{"placement", "overlay"}, {"outer-border", border}, {"width", "50"}, {"height", "50"}});
        if (!v) return nullptr;
        for (const auto& [key, value] : more) EXPECT_EQ(set(v, key, value), "") << key;
        layOut();
        return v;
    }
    void layOut() { ASSERT_EQ(takeErrorText(main->updateLayout()), ""); }
    static std::vector<int> rectOf(const CViewRegionRect& r) { return {r.x, r.y, r.width, r.height}; }

    CView* main = nullptr;
};

// Each edge goes to 1/128 first, then to a whole pixel, half away from zero;
// width and height are the differences of the rounded edges.
TEST_F(CViewRegionsTest, RoundingToPixels) {
    struct Case {
        CViewRect rect;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{10.3, 0, 20.2, 5}, {10, 0, 21, 5}},  // right edge 30.5 -> 31
        // 2.49609375 = 2 + 63.9/128 rounds to 2.5 at 1/128, then to 3.
        {{2.49609375, 0, 1, 1}, {3, 0, 1, 1}},
        {{2.4921875, 0, 1, 1}, {2, 0, 1, 1}},
        {{-1.5, -0.5, 1, 1}, {-2, -1, 1, 2}},  // edges -1.5 -> -2, -0.5 -> -1, 0.5 -> 1
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rectOf(CView::roundRectToPixels(c.rect)), c.expected)
            << c.rect.x << " " << c.rect.y << " " << c.rect.width << " " << c.rect.height;
}

// Regions 0 and 1 follow the layout; a region of the view class is placed
// in view coordinates, moved by the layout origin and clipped to region 0
// again at every area update.
TEST_F(CViewRegionsTest, RegionsOfTheLayoutAndOfTheViewClass) {
    CView* v = placed("v", 10, 10);
    ASSERT_NE(v, nullptr);
    place(v, 10, 10, 50, 50);  // the same rectangles, directly
    const CViewRect clip{10.3, 0, 20.2, 5}, total{0, 0, 40, 5};
    ASSERT_EQ(takeErrorText(v->handleViewAreaUpdate(total, clip)), "");
    EXPECT_EQ(rectOf(v->getRegion(0)->currentRect), (std::vector<int>{10, 0, 21, 5}));
    EXPECT_EQ(rectOf(v->getRegion(1)->setRect), (std::vector<int>{0, 0, 40, 5}));
    EXPECT_EQ(rectOf(v->getRegion(1)->currentRect), (std::vector<int>{10, 0, 21, 5}));

    // Regions 0 and 1 are the layout's.
    v->setRegionRect(0, CViewRect{1, 1, 2, 2});
    v->setRegionRect(1, CViewRect{1, 1, 2, 2});
    EXPECT_EQ(rectOf(v->getRegion(0)->setRect), (std::vector<int>{10, 0, 21, 5}));
    EXPECT_EQ(rectOf(v->getRegion(1)->setRect), (std::vector<int>{0, 0, 40, 5}));

    layOut();
    place(v, 10, 10, 50, 50);
    const std::int32_t own = v->addRegion();
    ASSERT_EQ(own, 2);
    // (40.3, 5) in the view is (50, 15) in the window: the area's origin is
    // (10, 10); clipped to region 0, (10, 10, 50, 50).
    v->setRegionRect(own, CViewRect{40.3, 5, 30, 10});
    EXPECT_EQ(rectOf(v->getRegion(own)->setRect), (std::vector<int>{50, 15, 30, 10}));
    EXPECT_EQ(rectOf(v->getRegion(own)->currentRect), (std::vector<int>{50, 15, 10, 10}));

    // The view moves right by 20: region 2 keeps its set rectangle and is
    // clipped again.
    place(v, 30, 10, 50, 50);
    EXPECT_EQ(rectOf(v->getRegion(own)->currentRect), (std::vector<int>{50, 15, 30, 10}));
    place(v, 100, 10, 50, 50);
    EXPECT_EQ(v->getRegion(own)->currentRect.width, 0);
    v->clearRegion(own);
    EXPECT_EQ(rectOf(v->getRegion(own)->setRect), (std::vector<int>{0, 0, 0, 0}));
}

// Region 1 carries an opaque rectangle only when the opaque border leaves a
// positive part inside the clip: floor of its position, ceiling of its size.
TEST_F(CViewRegionsTest, OpaqueRectangleOfTheClipRegion) {
    struct Case {
        const char* what;
        const char* border;  // "" for none
        CViewRect total, clip;
        std::vector<int> opaque;  // empty: none
    };
    const Case cases[] = {
        {"no opaque border", "", {10, 10, 50, 50}, {10, 10, 50, 50}, {}},
        {"border all round", "l5 t5 r5 b5", {10, 10, 50, 50}, {10, 10, 50, 50}, {15, 15, 40, 40}},
        {"border eats the width", "l25 r25", {10, 10, 50, 50}, {10, 10, 50, 50}, {}},
        {"clipped to the left part", "l5", {480, 10, 50, 50}, {480, 10, 20, 50}, {485, 10, 15, 50}},
        {"outside the clip", "l22", {480, 10, 50, 50}, {480, 10, 20, 50}, {}},
        // (15.25, 10.5, 45, 49.5): floor of x and y, ceiling of the size.
        {"fractions", "l5", {10.25, 10.5, 50, 49.5}, {10.25, 10.5, 50, 49.5}, {15, 10, 45, 50}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "v" + std::to_string(n++);
        CView* v = placed(name.c_str(), 10, 10, *c.border ? Attrs{{"opaque-border", c.border}} : Attrs{});
        ASSERT_NE(v, nullptr) << c.what;
        ASSERT_EQ(takeErrorText(v->handleViewAreaUpdate(c.total, c.clip)), "") << c.what;
        const CViewRegion& r = *v->getRegion(1);
        EXPECT_EQ(r.hasOpaqueRect != 0, !c.opaque.empty()) << c.what;
        if (!c.opaque.empty()) {
            EXPECT_EQ(rectOf(r.opaqueRect), c.opaque) << c.what;
        }
        TestSector s(240, 0, 240, 144, 0);
        CPlatformPixelRect inSector;
        EXPECT_EQ(CView::getRegionInSector(r, s.sector, inSector), !c.opaque.empty()) << c.what;
        if (!c.opaque.empty()) {
            EXPECT_EQ(inSector.x, c.opaque[0] - 240) << c.what;
        }
    }
}

// "view-area-update" only for a change beyond the relative margin and only
// after the view asked for updates; equal rectangles still move the view in
// the sector map.
TEST_F(CViewRegionsTest, AreaUpdateReportsAndMovesInTheSectorMap) {
    CView* v = placed("v", 10, 10);
    ASSERT_NE(v, nullptr);
    CObject* listener = child(ui, "listener", "test:events-listener");
    ASSERT_NE(listener, nullptr);
    listener->listenObject(v->getFullName(), CString("view-area-update"), CString("pong"));
    CSectorMap* map = main->getSectorMap();
    map->rebuild(main, 500, 300, 1.0);
    const auto reports = [] { return int(eventCallNames().size()); };

    const CViewRect a{10, 10, 50, 50};
    const CViewRect nudged{10 + 10 * 2.2e-16, 10, 50, 50};  // within the margin
    const CViewRect moved{300, 10, 50, 50};
    place(v, a.x, a.y, a.width, a.height);
    EXPECT_EQ(reports(), 0) << "no request yet";
    ASSERT_EQ(takeErrorText(v->runEvent(CString("request-view-area-updates"))), "");
    place(v, moved.x, moved.y, moved.width, moved.height);
    EXPECT_EQ(reports(), 1);
    EXPECT_TRUE(map->getSector(1, 0)->contains(v));
    EXPECT_FALSE(map->getSector(0, 0)->contains(v));

    map->dirtySet().clear();
    ASSERT_EQ(takeErrorText(v->handleViewAreaUpdate(moved, moved)), "");
    EXPECT_EQ(reports(), 1) << "equal rectangles";
    EXPECT_TRUE(map->dirtySet().contains(CSectorMap::sectorKey(1, 0))) << "moved all the same";

    ASSERT_EQ(takeErrorText(v->handleViewAreaUpdate(a, a)), "");
    ASSERT_EQ(takeErrorText(v->handleViewAreaUpdate(nudged, nudged)), "");
    EXPECT_EQ(reports(), 2) << "the nudge is rounding noise";
    EXPECT_EQ(v->getLastClipRect().x, nudged.x);
}

// A scrollable view with automatic ratios: ratio = clip / compact size,
// clamped to 0..1, 1 above 0.99 and for a compact size below 1; the offset
// is pulled back to 1 - ratio. Equal rectangles still set the ratios.
TEST_F(CViewRegionsTest, AutomaticScrollRatios) {
    struct Case {
        const char* what;
        const char* compact;
        double clipWidth;
        const char* offset;  // before the update
        double ratio, offsetAfter;
    };
    const Case cases[] = {
        {"half shown, offset pulled back", "200", 100, "0.8", 0.5, 0.5},
        {"half shown, offset kept", "200", 100, "0.3", 0.5, 0.3},
        {"0.995 counts as all", "200", 199, "0.2", 1.0, 0.0},
        {"more room than content", "100", 150, "0", 1.0, 0.0},
        {"no content", "0", 100, "0.4", 1.0, 0.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "s" + std::to_string(n++);
        CView* v = view(main, name.c_str(),
                        {{"placement", "overlay"}, {"width", "50"}, {"height", "50"}, {"is-scrollable", "true"},
                         {"is-auto-ratio-x", "true"}, {"compact-width", c.compact}});
        ASSERT_NE(v, nullptr) << c.what;
        layOut();
        ASSERT_EQ(set(v, "offset-x", c.offset), "") << c.what;
        const CViewRect rect{0, 0, c.clipWidth, 50};
        ASSERT_EQ(takeErrorText(v->handleViewAreaUpdate(rect, rect)), "") << c.what;
        EXPECT_DOUBLE_EQ(v->getAttrDouble("ratio-x"), c.ratio) << c.what;
        EXPECT_DOUBLE_EQ(v->getAttrDouble("offset-x"), c.offsetAfter) << c.what;

        // The same rectangles again still set the ratio.
        ASSERT_EQ(set(v, "ratio-x", "0.7"), "");
        ASSERT_EQ(takeErrorText(v->handleViewAreaUpdate(rect, rect)), "") << c.what;
        EXPECT_DOUBLE_EQ(v->getAttrDouble("ratio-x"), c.ratio) << c.what;
    }
}

}  // namespace
