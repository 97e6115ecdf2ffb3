// The view's part in its root view's sector map: a view that the layout
// moves changes sectors, a detached view leaves them, and the root view's
// sector invalidation empties the caches that hold a view.

#include <cstdio>
#include <string>
#include <vector>

#include "UI/CSector.h"
#include "UI/CSectorMap.h"
#include "UI/ViewTestSupport.h"

namespace {

class CViewSectorsTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        main = rootView("main", {{"width", "500"}, {"height", "300"}});
        ASSERT_NE(main, nullptr);
        map = main->getSectorMap();
        ASSERT_NE(map, nullptr);
    }
    // A view over its parent at (x, y), 50 x 50.
    CView* place(const char* name, int x, int y) {
        const std::string border = borderText(x, y);
        return view(main, name, {{"placement", "overlay"}, {"outer-border", border.c_str()}, {"width", "50"}, {"height", "50"}});
    }
    static std::string borderText(int x, int y) {
        char text[32];
        std::snprintf(text, sizeof text, "l%d t%d", x, y);
        return text;
    }
    void layOut() { ASSERT_EQ(takeErrorText(main->updateLayout()), ""); }
    // "column,row" of every sector that lists the view.
    std::vector<std::string> sectorsOf(const CView* v) const {
        std::vector<std::string> out;
        for (int r = 0; r < map->getRows(); ++r)
            for (int c = 0; c < map->getColumns(); ++c)
                for (auto& node : map->getSector(c, r)->layers)
                    for (CView* listed : node.value)
                        if (listed == v) out.push_back(std::to_string(c) + "," + std::to_string(r));
        return out;
    }

    CView* main = nullptr;
    CSectorMap* map = nullptr;
};

TEST_F(CViewSectorsTest, ViewsEnterMoveAndLeaveTheRootsMap) {
    CView* a = place("a", 10, 10);
    ASSERT_NE(a, nullptr);
    layOut();
    map->rebuild(main, 500, 300, 1.0);  // cells of 240 x 144
    ASSERT_EQ(map->getColumns(), 3);
    EXPECT_EQ(sectorsOf(a), std::vector<std::string>{"0,0"});

    // A view made afterwards enters with its first area update.
    CView* b = place("b", 230, 130);
    ASSERT_NE(b, nullptr);
    layOut();
    EXPECT_EQ(sectorsOf(b), (std::vector<std::string>{"0,0", "1,0", "0,1", "1,1"}));

    ASSERT_EQ(set(a, "outer-border", "l300 t10"), "");
    layOut();
    EXPECT_EQ(sectorsOf(a), std::vector<std::string>{"1,0"});

    CObject::destroy(b);
    EXPECT_TRUE(sectorsOf(b).empty());
    EXPECT_EQ(sectorsOf(a), std::vector<std::string>{"1,0"});
}

// Every sector of the window that caches the view is repainted whole; an
// argument that is no view matches no cache.
TEST_F(CViewSectorsTest, RootInvalidatesTheSectorsThatCacheAView) {
    CView* a = place("a", 10, 10);
    ASSERT_NE(a, nullptr);
    layOut();
    map->rebuild(main, 500, 300, 1.0);
    map->dirtySet().clear();
    for (int c = 0; c < 3; ++c) map->getSector(c, 2)->cachedViews.add(a);

    main->invalidateViewSectors(CViewRect{0, 0, 1, 1}, nullptr);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(map->getSector(c, 2)->cachedViews.count(), 1) << c;

    main->invalidateViewSectors(CViewRect{0, 0, 1, 1}, a);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(map->getSector(c, 2)->cachedViews.count(), 0) << c;
    EXPECT_EQ(map->dirtySet().count(), 9);
}

}  // namespace
