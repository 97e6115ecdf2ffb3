// The sector map of a window: the grid that a rebuild lays out for a size and
// pixel ratio, the views that each sector lists, the hit test, and what the
// invalidation calls mark dirty.

#include "UI/CSectorMap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Core/CLog.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSector.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/PlacementTestSupport.h"

namespace {

const CCreatorTableEntry kSectorCreators[] = {
    creatorRow<CView>("test:sector-view"),
    creatorRow<CDynamicPalette>("test:sector-palette"),
    creatorRow<CValueList>("test:sector-list"),
    TRV_CREATOR_END,
};

struct Key {
    int column;
    int row;
};

std::vector<std::int32_t> keysOf(std::initializer_list<Key> keys) {
    std::vector<std::int32_t> out;
    for (const Key& k : keys) out.push_back((k.row << 16) | k.column);
    return out;
}

std::vector<std::int32_t> dirtyKeys(const CSectorMap& map) {
    std::vector<std::int32_t> out;
    for (auto& node : map.dirtySet()) out.push_back(node.key);
    return out;
}

std::string pixelRectText(const CPlatformPixelRect& r) {
    return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
           std::to_string(r.height);
}

// Views of a window built in code: a root view "ui.main" and views placed
// over their parent ("overlay": at the parent's position plus the left and
// top outer border), so that every rectangle follows from the attributes.
class SectorMapTest : public PlacementTest {
protected:
    void SetUp() override {
        PlacementTest::SetUp();
        registerTestCreators(kSectorCreators);
        // The palette that a root view finds, with an empty colour list.
        makeChild(ui, "test:sector-list", "colors");
        CObject* palette = addOnly(ui, "test:sector-palette", "palette");
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(takeErrorText(palette->setAttribute(CString("color-list"), CString("ui.colors"), false)), "");
        ASSERT_EQ(takeErrorText(runPasses(palette)), "");
    }

    CView* makeView(CObject* parent, const char* name, Attrs attrs) {
        CAttrMap map;
        for (const auto& [key, value] : attrs) map.getOrCreate(key)->value.setFromText(CString(value));
        CView* made = nullptr;
        const std::string error =
            takeErrorText(parent->createChild(&made, CString("test:sector-view"), CString(name), false, nullptr, &map));
        EXPECT_EQ(error, "") << name;
        return error.empty() ? made : nullptr;
    }
    CView* makeRoot(const char* name, int width, int height) {
        const std::string w = std::to_string(width), h = std::to_string(height);
        return makeView(ui, name, {{"is-root-view", "true"}, {"width", w.c_str()}, {"height", h.c_str()}});
    }
    // An overlay view at (x, y) in its parent, width x height, with more
    // attributes.
    CView* place(CObject* parent, const char* name, double x, double y, double width, double height,
                 Attrs more = {}) {
        const std::string border = "l" + number(x) + " t" + number(y);
        const std::string w = number(width), h = number(height);
        std::vector<std::pair<const char*, const char*>> all = {
            {"placement", "overlay"}, {"outer-border", border.c_str()}, {"width", w.c_str()}, {"height", h.c_str()}};
        all.insert(all.end(), more.begin(), more.end());
        CAttrMap map;
        for (const auto& [key, value] : all) map.getOrCreate(key)->value.setFromText(CString(value));
        CView* made = nullptr;
        const std::string error =
            takeErrorText(parent->createChild(&made, CString("test:sector-view"), CString(name), false, nullptr, &map));
        EXPECT_EQ(error, "") << name;
        return error.empty() ? made : nullptr;
    }
    static std::string number(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    CView* view(const char* path) {
        auto* found = dynamic_cast<CView*>(ui->findObject(CString(".") + path));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    static void layOut(CView* root) { ASSERT_EQ(takeErrorText(root->updateLayout()), ""); }
    // What a frame leaves behind: no dirty sector, no dirty rectangle.
    static void consumeDirt(CSectorMap& map) {
        map.dirtySet().clear();
        map.dirtyRect() = CViewRect();
        for (int r = 0; r < map.getRows(); ++r)
            for (int c = 0; c < map.getColumns(); ++c) map.getSector(c, r)->dirtyRect = CViewRect();
    }
    // Every view that the sector lists, by ascending layer, each layer in order.
    static std::vector<CView*> listed(const CSector* sector) {
        std::vector<CView*> out;
        for (auto& node : sector->layers)
            for (CView* v : node.value) out.push_back(v);
        return out;
    }
    static int countListed(const CSector* sector, const CView* v) {
        const std::vector<CView*> all = listed(sector);
        return int(std::count(all.begin(), all.end(), v));
    }
};

// ---- Grid ----

TEST_F(SectorMapTest, RebuildDerivesCellsGridAndValidSizesFromSizeAndScale) {
    struct Case {
        double width, height, scale;
        int step, cellWidth, cellHeight, columns, rows, lastWidth, lastHeight, extentWidth, extentHeight;
    };
    const Case cases[] = {
        {500, 300, 1.0, 1, 240, 144, 3, 3, 20, 12, 500, 300},
        {300, 500, 1.0, 1, 144, 240, 3, 3, 12, 20, 300, 500},      // taller than wide: turned
        {400, 400, 1.0, 1, 240, 144, 2, 3, 160, 112, 400, 400},    // square: as landscape
        {1000, 600, 1.25, 125, 250, 250, 4, 3, 250, 100, 1000, 625},
        {901, 451, 1.5, 15, 240, 150, 4, 4, 181, 1, 915, 465},     // last row one pixel high
        {501, 289, 2.0, 2, 240, 144, 3, 3, 21, 1, 502, 290},
        {500.5, 299.5, 1.0, 1, 240, 144, 3, 3, 21, 12, 501, 300},  // halves round away from zero
        {240, 144, 1.0, 1, 240, 144, 1, 1, 240, 144, 240, 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " @ " + std::to_string(c.scale));
        CSectorMap map;
        map.rebuild(nullptr, c.width, c.height, c.scale);
        EXPECT_EQ(map.getStep(), c.step);
        EXPECT_EQ(map.getCellWidth(), c.cellWidth);
        EXPECT_EQ(map.getCellHeight(), c.cellHeight);
        ASSERT_EQ(map.getColumns(), c.columns);
        ASSERT_EQ(map.getRows(), c.rows);
        EXPECT_EQ(pixelRectText(map.getWindowExtent()), pixelRectText({0, 0, c.extentWidth, c.extentHeight}));
        EXPECT_EQ(map.getSector(c.columns, 0), nullptr);
        EXPECT_EQ(map.getSector(0, c.rows), nullptr);

        std::vector<std::int32_t> allKeys;
        for (int r = 0; r < c.rows; ++r) {
            for (int col = 0; col < c.columns; ++col) {
                const CSector* s = map.getSector(col, r);
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(s->column, col);
                EXPECT_EQ(s->row, r);
                const int w = col == c.columns - 1 ? c.lastWidth : c.cellWidth;
                const int h = r == c.rows - 1 ? c.lastHeight : c.cellHeight;
                EXPECT_EQ(pixelRectText(s->validRect), pixelRectText({0, 0, w, h}));
                const CPlatformPixelRect cell{col * c.cellWidth, r * c.cellHeight, c.cellWidth, c.cellHeight};
                EXPECT_EQ(pixelRectText(s->cellRect), pixelRectText(cell));
                ASSERT_NE(s->bitmap, nullptr);
                EXPECT_EQ(s->bitmap->width, c.cellWidth);
                EXPECT_EQ(s->bitmap->height, c.cellHeight);
                EXPECT_NE(s->bitmap->pixels, nullptr);
                EXPECT_EQ(s->bitmap->scale, c.scale);
                EXPECT_EQ(s->bitmap->step, c.step);
                EXPECT_EQ(pixelRectText({s->bitmap->area[0], s->bitmap->area[1], s->bitmap->area[2],
                                         s->bitmap->area[3]}),
                          pixelRectText(cell));
                allKeys.push_back((r << 16) | col);
            }
        }
        // A new grid is dirty as a whole.
        EXPECT_EQ(dirtyKeys(map), allKeys);
        EXPECT_EQ(rectText(map.dirtyRect()), rectText({0, 0, c.width, c.height}));
    }
}

TEST_F(SectorMapTest, ResizingWithinTheGridTouchesOnlyTheEdgeSectors) {
    CSectorMap map;
    map.rebuild(nullptr, 500, 300, 1.0);
    std::vector<CSector*> before;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) before.push_back(map.getSector(c, r));
    // Every sector holds a background cache of some view.
    CView* marker = makeRoot("main", 10, 10);
    for (CSector* s : before) s->cachedViews.add(marker);
    consumeDirt(map);

    // Five pixels wider: the last column (20 -> 25), dirty in row order.
    map.rebuild(nullptr, 505, 300, 1.0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(map.getSector(i % 3, i / 3), before[size_t(i)]);
    EXPECT_EQ(dirtyKeys(map), keysOf({{2, 0}, {2, 1}, {2, 2}}));
    EXPECT_EQ(rectText(map.dirtyRect()), rectText({480, 0, 25, 300}));
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const CSector* s = map.getSector(c, r);
            EXPECT_EQ(s->validRect.width, c == 2 ? 25 : 240);
            EXPECT_EQ(s->cachedViews.count(), c == 2 ? 0 : 1) << c << " " << r;
        }
    }

    // Ten pixels higher: the last row (12 -> 22).
    consumeDirt(map);
    map.rebuild(nullptr, 505, 310, 1.0);
    EXPECT_EQ(dirtyKeys(map), keysOf({{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(rectText(map.dirtyRect()), rectText({0, 288, 505, 22}));
    EXPECT_EQ(map.getSector(1, 2)->validRect.height, 22);
    EXPECT_EQ(map.getSector(1, 1)->validRect.height, 144);

    // The same size at pixel ratio 2: the cells stay, nothing is dirty, the
    // bitmaps take the ratio and its step.
    consumeDirt(map);
    map.rebuild(nullptr, 505, 310, 2.0);
    EXPECT_TRUE(dirtyKeys(map).empty());
    EXPECT_EQ(map.getSector(0, 0), before[0]);
    EXPECT_EQ(map.getSector(2, 2)->bitmap->scale, 2.0);
    EXPECT_EQ(map.getSector(2, 2)->bitmap->step, 2);
    EXPECT_EQ(pixelRectText(map.getWindowExtent()), pixelRectText({0, 0, 506, 310}));

    // A fourth column keeps the sectors of the old grid where they were;
    // the former last column is now a whole cell wide. Every sector is dirty.
    consumeDirt(map);
    map.rebuild(nullptr, 800, 310, 1.0);
    ASSERT_EQ(map.getColumns(), 4);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(map.getSector(i % 3, i / 3), before[size_t(i)]);
    EXPECT_EQ(map.getSector(2, 0)->validRect.width, 240);
    EXPECT_EQ(map.getSector(3, 0)->validRect.width, 80);
    EXPECT_EQ(map.dirtySet().count(), 12);
    EXPECT_EQ(map.getSector(0, 0)->cachedViews.count(), 0);

    // Back to fewer columns and rows, then to another cell size: what falls
    // outside is deleted (the sanitizer sees leaks and double frees).
    map.rebuild(nullptr, 300, 200, 1.0);
    EXPECT_EQ(map.getColumns(), 2);
    EXPECT_EQ(map.getRows(), 2);
    EXPECT_EQ(map.getSector(1, 1), before[4]);
    map.rebuild(nullptr, 200, 300, 1.0);
    EXPECT_EQ(map.getCellWidth(), 144);
    EXPECT_EQ(map.dirtySet().count(), map.getColumns() * map.getRows());
}

TEST_F(SectorMapTest, TheSectorRangeOfARectangleIsClampedToTheGrid) {
    CSectorMap map;
    struct Range {
        int firstColumn, lastColumn, firstRow, lastRow;
    };
    auto rangeOf = [&map](const CViewRect& rect) {
        Range r{};
        map.getSectorRange(rect, r.firstColumn, r.lastColumn, r.firstRow, r.lastRow);
        return std::to_string(r.firstColumn) + ".." + std::to_string(r.lastColumn) + " x " +
               std::to_string(r.firstRow) + ".." + std::to_string(r.lastRow);
    };
    EXPECT_EQ(rangeOf({0, 0, 100, 100}), "0..-1 x 0..-1");  // no grid yet
    map.rebuild(nullptr, 500, 300, 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        CViewRect rect;
        const char* range;
    };
    const Case cases[] = {
        {{0, 0, 240, 144}, "0..0 x 0..0"},            // ends on the cell edge
        {{239.5, 143.5, 1, 1}, "0..1 x 0..1"},        // floor of the start, ceiling of the end
        {{100, 100, 0, 50}, "0..-1 x 0..-1"},         // no width
        {{100, 100, 50, 0.000009}, "0..-1 x 0..-1"},  // less than 1e-5 high
        {{100, 100, 0.00001, 0.00001}, "0..0 x 0..0"},
        {{-100, -50, 10, 10}, "0..0 x 0..0"},         // truncation toward zero
        {{-1000, -1000, 10, 10}, "0..0 x 0..0"},      // clamped
        {{490, 290, 1000, 1000}, "2..2 x 2..2"},
        {{-10, -10, 5000, 5000}, "0..2 x 0..2"},
        {{nan, 0, 10, 10}, "0..-1 x 0..-1"},
        {{0, 0, nan, 10}, "0..-1 x 0..-1"},
    };
    for (const Case& c : cases) EXPECT_EQ(rangeOf(c.rect), c.range) << rectText(c.rect);
}

// ---- Views in the sectors ----

// An editor of a header, a side panel, a body and a footer that sticks out
// of the window, with twenty views spread over them (some hidden, some
// partly or wholly outside their panel). After the layout and a rebuild each
// sector lists exactly the visible views whose clip rectangles reach into
// its cell: by ascending z-index, and in tree order within one z-index.
TEST_F(SectorMapTest, EachSectorListsTheViewsWhoseClipRectanglesReachIt) {
    struct Placed {
        CView* view;
        CViewRect clip;  // worked out from the attributes
        bool visible;
    };
    auto intersect = [](const CViewRect& a, const CViewRect& b) {
        const double left = std::max(a.x, b.x), top = std::max(a.y, b.y);
        const double right = std::min(a.x + a.width, b.x + b.width);
        const double bottom = std::min(a.y + a.height, b.y + b.height);
        if (right <= left || bottom <= top) return CViewRect{};
        return CViewRect{left, top, right - left, bottom - top};
    };

    CView* root = makeRoot("editor", 700, 400);
    ASSERT_NE(root, nullptr);
    std::vector<Placed> tree;
    std::map<CView*, CViewRect> totals;
    const CViewRect window{0, 0, 700, 400};
    tree.push_back({root, window, true});
    totals[root] = window;
    struct PanelDecl {
        const char* name;
        CViewRect rect;
    };
    const PanelDecl panelDecls[] = {
        {"header", {0, 0, 700, 60}},
        {"side", {0, 60, 251, 340}},
        {"body", {251, 60, 449, 340}},
        {"footer", {100, 300, 300, 150}},  // 50 pixels below the window
    };
    std::vector<CView*> panels;
    for (const PanelDecl& p : panelDecls) {
        CView* v = place(root, p.name, p.rect.x, p.rect.y, p.rect.width, p.rect.height);
        ASSERT_NE(v, nullptr);
        panels.push_back(v);
        totals[v] = p.rect;
        tree.push_back({v, intersect(p.rect, window), true});
    }
    // Children in tree order: panel after panel.
    std::vector<std::vector<Placed>> children(panels.size());
    for (int i = 0; i < 20; ++i) {
        const size_t p = size_t(i % 4);
        const CViewRect& panel = totals[panels[p]];
        const double x = std::fmod(37.0 * i, panel.width + 40) - 20;
        const double y = std::fmod(23.0 * i, panel.height + 30) - 5;
        const double w = 40 + 11 * (i % 9), h = 15 + 7 * (i % 5);
        const bool hidden = i % 7 == 3;
        const std::string name = "v" + std::to_string(i);
        CView* v = place(panels[p], name.c_str(), x, y, w, h, hidden ? Attrs{{"is-hidden", "true"}} : Attrs{});
        ASSERT_NE(v, nullptr);
        const CViewRect total{panel.x + x, panel.y + y, w, h};
        children[p].push_back({v, intersect(total, intersect(panel, window)), !hidden});
    }
    std::vector<Placed> ordered{tree[0]};
    for (size_t p = 0; p < panels.size(); ++p) {
        ordered.push_back(tree[p + 1]);
        ordered.insert(ordered.end(), children[p].begin(), children[p].end());
    }
    layOut(root);

    // The layout agrees with the rectangles worked out above.
    int emptyClips = 0;
    for (const Placed& e : ordered) {
        if (!e.visible) continue;
        const CViewRect& clip = e.view->getArea()->clipRect();
        if (e.clip.width == 0) {
            EXPECT_TRUE(CSectorMap::isEmptyRect(clip)) << utf8(e.view->getFullName()) << " " << rectText(clip);
            ++emptyClips;
        } else {
            EXPECT_EQ(rectText(clip), rectText(e.clip)) << utf8(e.view->getFullName());
        }
    }
    EXPECT_GT(emptyClips, 0);  // the fixture has a view wholly outside its panel

    CSectorMap map;
    map.rebuild(root, 700, 400, 1.0);
    ASSERT_EQ(map.getColumns(), 3);
    ASSERT_EQ(map.getRows(), 3);
    int entries = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const double cellLeft = c * 240, cellTop = r * 144;
            std::vector<const Placed*> expected;
            for (const Placed& e : ordered) {
                const CViewRect& k = e.clip;
                if (e.visible && k.width > 0 && k.height > 0 && k.x < cellLeft + 240 && k.x + k.width > cellLeft &&
                    k.y < cellTop + 144 && k.y + k.height > cellTop)
                    expected.push_back(&e);
            }
            std::stable_sort(expected.begin(), expected.end(), [](const Placed* a, const Placed* b) {
                return a->view->getZIndex() < b->view->getZIndex();
            });
            std::vector<std::string> want, got;
            for (const Placed* e : expected) want.push_back(utf8(e->view->getName()));
            for (CView* v : listed(map.getSector(c, r))) got.push_back(utf8(v->getName()));
            EXPECT_EQ(got, want) << "sector " << c << ", " << r;
            for (auto& node : map.getSector(c, r)->layers)
                for (CView* v : node.value) EXPECT_EQ(v->getZIndex(), node.key);
            entries += int(got.size());
        }
    }
    EXPECT_GT(entries, 30);
}

// ---- Hit tests ----

TEST_F(SectorMapTest, TheHitTestFindsTheTopmostViewThatTakesThePoint) {
    CView* main = makeRoot("main", 500, 300);
    ASSERT_NE(main, nullptr);
    CView* panel = place(main, "panel", 0, 0, 500, 300);
    ASSERT_NE(panel, nullptr);
    // Z-index within the panel: child number + own number, so "high" (1 + 5)
    // lies above "low" (2 + 3), "first" (3 + 4) and "second" (4 + 3) share
    // one, and every later view lies above the earlier ones.
    place(panel, "high", 10, 10, 100, 100, {{"z-index", "5"}});
    place(panel, "low", 10, 10, 100, 100, {{"z-index", "3"}});
    place(panel, "first", 130, 10, 100, 100, {{"z-index", "4"}});
    place(panel, "second", 130, 10, 100, 100, {{"z-index", "3"}});
    place(panel, "under", 10, 150, 100, 100);
    place(panel, "deco", 10, 150, 50, 100, {{"is-decorative", "true"}, {"hint", "Tip"}});
    CView* tipParent = place(panel, "tipParent", 130, 150, 100, 100, {{"hint", "Parent tip"}});
    ASSERT_NE(tipParent, nullptr);
    place(tipParent, "plain", 0, 0, 50, 50);
    place(panel, "behindHidden", 300, 10, 80, 80);
    place(panel, "hidden", 300, 10, 80, 80);
    place(panel, "behindClear", 400, 10, 80, 80);
    place(panel, "clear", 400, 10, 80, 80, {{"opacity", "0"}});
    place(panel, "behindThrough", 300, 150, 80, 80);
    place(panel, "through", 300, 150, 80, 80, {{"is-click-through", "true"}});
    place(panel, "edgeX", 200, 260, 40, 30);  // ends on the first column's right edge
    place(panel, "edgeY", 250, 100, 40, 44);  // ends on the first row's bottom edge
    // Not clipped by the window: reach to the left of it.
    place(panel, "outside", -150, 160, 100, 50, {{"unclip-level", "-1"}});
    place(panel, "farOutside", -300, 220, 250, 40, {{"unclip-level", "-1"}});
    layOut(main);
    ASSERT_GT(view("main.panel.high")->getZIndex(), view("main.panel.low")->getZIndex());
    ASSERT_EQ(view("main.panel.first")->getZIndex(), view("main.panel.second")->getZIndex());
    ASSERT_EQ(rectText(view("main.panel.outside")->getArea()->clipRect()), rectText({-150, 160, 100, 50}));

    CSectorMap map;
    map.rebuild(main, 500, 300, 1.0);
    auto nameAt = [&map](int hintMode, bool skipClickThrough, double x, double y) -> std::string {
        CView* found = map.findViewAt(hintMode, skipClickThrough, x, y);
        return found ? utf8(found->getName()) : "(null)";
    };
    EXPECT_EQ(nameAt(0, false, 340, 50), "hidden");
    ASSERT_EQ(set(view("main.panel.hidden"), "is-visible", "false"), "");
    ASSERT_FALSE(view("main.panel.hidden")->getArea()->isEffectiveVisible());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int hintMode;
        bool skipClickThrough;
        double x, y;
        const char* found;
    };
    const Case cases[] = {
        {0, false, 50, 50, "high"},     // higher z-index, entered earlier
        {0, false, 150, 50, "second"},  // same z-index: the later one
        {0, false, 30, 200, "under"},   // decorative: passed over
        {1, false, 30, 200, "deco"},    // ... unless it has a hint in hint mode
        {0, false, 80, 200, "under"},
        {1, false, 80, 200, "(null)"},  // no hint up the chain: the walk goes on to the end
        {0, false, 140, 160, "plain"},
        {1, false, 140, 160, "tipParent"},  // the nearest parent with a hint
        {1, false, 200, 220, "tipParent"},
        {0, false, 340, 50, "behindHidden"},
        {0, false, 440, 50, "behindClear"},
        {0, false, 340, 180, "through"},
        {0, true, 340, 180, "behindThrough"},
        {0, false, 450, 250, "panel"},
        {0, false, 239.6, 270, "edgeX"},   // the pixel 239 is the first column's
        {0, false, 260, 143.7, "edgeY"},   // the pixel row 143 is the first row's
        {0, false, 240, 270, "panel"},
        {0, false, -100, 170, "outside"},  // column 0 (truncation), then the rectangles
        {0, false, -239, 230, "farOutside"},
        {0, false, -240, 230, "(null)"},   // column -1
        {0, false, 500, 50, "(null)"},     // in the last column, outside every view
        {0, false, 720, 50, "(null)"},     // past the last column
        {0, false, 50, -1, "(null)"},      // above the window: row 0, no view
        {0, false, nan, 50, "(null)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameAt(c.hintMode, c.skipClickThrough, c.x, c.y), c.found)
            << "(" << c.x << ", " << c.y << ") hint mode " << c.hintMode << (c.skipClickThrough ? " skipping" : "");

    CSectorMap empty;
    EXPECT_EQ(empty.findViewAt(0, false, 10, 10), nullptr);
}

// ---- Invalidation ----

class SectorInvalidationTest : public SectorMapTest {
protected:
    void SetUp() override {
        SectorMapTest::SetUp();
        main = makeRoot("main", 500, 300);
        ASSERT_NE(main, nullptr);
        stat = place(main, "stat", 200, 100, 100, 100);             // columns 0-1, rows 0-1
        dyn = place(main, "dyn", 10, 10, 50, 50, {{"is-dynamic", "true"}});  // sector (0, 0)
        ASSERT_TRUE(stat && dyn);
        layOut(main);
        ASSERT_TRUE(dyn->isDynamic());
        ASSERT_FALSE(stat->isDynamic());
        map.rebuild(main, 500, 300, 1.0);
        consumeDirt(map);
    }
    CSector* at(int column, int row) { return map.getSector(column, row); }

    CView* main = nullptr;
    CView* stat = nullptr;
    CView* dyn = nullptr;
    CSectorMap map;
};

TEST_F(SectorInvalidationTest, InvalidateRectMarksTheSectorsOfTheRectangle) {
    for (CSector* s : {at(0, 0), at(1, 1), at(2, 2)}) {
        s->cachedViews.add(stat);
        s->cachedViews.add(dyn);
    }
    // Nothing for an empty rectangle.
    for (const CViewRect& empty : {CViewRect{10, 10, 0, 50}, CViewRect{10, 10, 50, 0}, CViewRect{10, 10, 9e-6, 50}}) {
        map.invalidateRect(empty, stat);
        EXPECT_TRUE(dirtyKeys(map).empty());
        EXPECT_TRUE(CSectorMap::isEmptyRect(map.dirtyRect()));
        EXPECT_EQ(at(0, 0)->cachedViews.count(), 2);
    }

    // A dynamic view's change leaves the caches; the rectangle spans four
    // sectors, visited column by column but listed row by row.
    const CViewRect a{230, 130, 20, 20};
    map.invalidateRect(a, dyn);
    EXPECT_EQ(dirtyKeys(map), keysOf({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(rectText(map.dirtyRect()), rectText(a));
    for (CSector* s : {at(0, 0), at(1, 0), at(0, 1), at(1, 1)}) EXPECT_EQ(rectText(s->dirtyRect), rectText(a));
    EXPECT_TRUE(CSectorMap::isEmptyRect(at(2, 0)->dirtyRect));
    EXPECT_EQ(at(0, 0)->cachedViews.count(), 2);
    EXPECT_EQ(at(1, 1)->cachedViews.count(), 2);

    // A static view's change empties the caches that hold it; both
    // rectangles grow.
    const CViewRect b{470, 250, 20, 40};  // columns 1-2, rows 1-2
    map.invalidateRect(b, stat);
    EXPECT_EQ(at(2, 2)->cachedViews.count(), 0);
    EXPECT_EQ(at(0, 0)->cachedViews.count(), 2);  // outside b
    EXPECT_EQ(rectText(map.dirtyRect()), rectText({230, 130, 260, 160}));
    EXPECT_EQ(rectText(at(1, 1)->dirtyRect), rectText({230, 130, 260, 160}));  // both rectangles touch it
    EXPECT_EQ(dirtyKeys(map), keysOf({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 2}}));
}

TEST_F(SectorInvalidationTest, InvalidateViewEmptiesTheCachesThatHoldTheView) {
    at(0, 0)->cachedViews.add(dyn);
    at(1, 0)->cachedViews.add(stat);
    at(1, 1)->cachedViews.add(stat);
    map.invalidateView({0, 0, 300, 100}, dyn);
    map.invalidateView({0, 0, 300, 100}, stat);
    EXPECT_EQ(at(0, 0)->cachedViews.count(), 0);  // dynamic or not
    EXPECT_EQ(at(1, 0)->cachedViews.count(), 0);
    EXPECT_EQ(at(1, 1)->cachedViews.count(), 1);  // outside the rectangle
    EXPECT_EQ(dirtyKeys(map), keysOf({{0, 0}, {1, 0}}));
    EXPECT_TRUE(CSectorMap::isEmptyRect(map.dirtyRect()));
    EXPECT_TRUE(CSectorMap::isEmptyRect(at(0, 0)->dirtyRect));
}

TEST_F(SectorInvalidationTest, RemoveViewLeavesSectorsWithoutItsLayerClean) {
    const std::int32_t z = stat->getZIndex();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(at(c, r)->findLayer(z) != nullptr, c < 2) << c << " " << r;
    at(0, 0)->cachedViews.add(stat);

    const CViewRect rect{200, 100, 300, 100};  // columns 0-2, rows 0-1
    map.removeView(stat, rect);
    EXPECT_EQ(dirtyKeys(map), keysOf({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(rectText(map.dirtyRect()), rectText(rect));
    EXPECT_EQ(at(0, 0)->cachedViews.count(), 0);
    EXPECT_TRUE(CSectorMap::isEmptyRect(at(0, 0)->dirtyRect));  // repainted whole anyway
    EXPECT_EQ(rectText(at(1, 0)->dirtyRect), rectText(rect));
    EXPECT_TRUE(CSectorMap::isEmptyRect(at(2, 0)->dirtyRect));
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(countListed(at(c, r), stat), 0);
            ASSERT_NE(at(c, r)->findLayer(z), nullptr);  // the empty layer stays
            EXPECT_EQ(at(c, r)->findLayer(z)->count(), 0);
        }
    }
    EXPECT_EQ(countListed(at(0, 0), dyn), 1);
}

TEST_F(SectorInvalidationTest, MoveViewUpdatesTheListsOfTheSectorsItLeavesAndEnters) {
    // Within one sector: listed once, dirty with the old rectangle only.
    map.moveView(dyn, {10, 10, 50, 50}, {20, 20, 50, 50});
    EXPECT_EQ(countListed(at(0, 0), dyn), 1);
    EXPECT_EQ(dirtyKeys(map), keysOf({{0, 0}}));
    EXPECT_EQ(rectText(at(0, 0)->dirtyRect), rectText({10, 10, 50, 50}));
    EXPECT_EQ(rectText(map.dirtyRect()), rectText({10, 10, 60, 60}));

    // Into part of its range: it leaves column 0.
    consumeDirt(map);
    at(0, 1)->cachedViews.add(stat);
    at(1, 1)->cachedViews.add(stat);
    map.moveView(stat, {200, 100, 100, 100}, {260, 100, 100, 100});
    EXPECT_EQ(countListed(at(0, 0), stat), 0);
    EXPECT_EQ(countListed(at(0, 1), stat), 0);
    EXPECT_EQ(countListed(at(1, 0), stat), 1);
    EXPECT_EQ(countListed(at(1, 1), stat), 1);
    EXPECT_EQ(at(0, 1)->cachedViews.count(), 0);  // left: cache emptied
    EXPECT_EQ(at(1, 1)->cachedViews.count(), 1);  // stays: cache kept
    EXPECT_EQ(dirtyKeys(map), keysOf({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    EXPECT_EQ(rectText(at(1, 1)->dirtyRect), rectText({200, 100, 100, 100}));

    // Out into a sector of its own.
    consumeDirt(map);
    map.moveView(stat, {260, 100, 100, 100}, {480, 150, 10, 10});
    EXPECT_EQ(countListed(at(1, 0), stat), 0);
    EXPECT_EQ(countListed(at(1, 1), stat), 0);
    EXPECT_EQ(at(1, 1)->cachedViews.count(), 0);
    ASSERT_NE(at(2, 1)->findLayer(stat->getZIndex()), nullptr);
    EXPECT_EQ(countListed(at(2, 1), stat), 1);
    EXPECT_EQ(rectText(at(2, 1)->dirtyRect), rectText({480, 150, 10, 10}));
    EXPECT_EQ(dirtyKeys(map), keysOf({{1, 0}, {1, 1}, {2, 1}}));
}

}  // namespace
