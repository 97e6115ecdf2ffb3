// A view's image frames: the frame an index names (relative to a range),
// frames prepared in the view's colours or its disabled colour, drawn
// aligned or tiled into a sector, and the neutral answers without a frame.

#include <string>
#include <utility>
#include <vector>

#include "Other/CColor.h"
#include "Other/CImageDrawInfo.h"
#include "UI/CViewColorTable.h"
#include "UI/CWindowSharedData.h"
#include "UI/PaintTestSupport.h"

namespace {

class CViewImageLayersTest : public PaintTest {
protected:
    void SetUp() override {
        PaintTest::SetUp();
        for (const char* name : {"Panel", "PanelFill", "PanelRim", "Disabled", "DisabledText", "Given"})
            addTone(name, name[0] == 'D' ? "40a040" : (name[5] == 'R' ? "2040d0" : "c03020"));
        main = mainView();
        ASSERT_NE(main, nullptr);
    }
    // A set whose image i is 10 + i pixels wide (i < 6), image 6 empty and
    // image 7 without layers; the range "Knob" starts at 3.
    void makeSet() {
        auto* set = new CImageSet;
        for (int i = 0; i < 6; ++i) set->setImage(i, makeFrame({{0, 10 + i, 4, 0, 0, {}}, {1, 10 + i, 4, 0, 0, {}}}));
        set->setImage(7, new CImage);
        set->ranges[CString("Knob")] = CImageRange{3, 5};
        ASSERT_NE(imageSet("icons", set), nullptr);
    }
    TestPaintView* imageView(const char* name, CObject* parent = nullptr, Attrs more = {}) {
        TestPaintView* v = paintView(parent ? parent : main, name, more);
        if (!v) return nullptr;
        EXPECT_EQ(set(v, "image-set", "ui.icons"), "");
        v->getColorTable()->setSlotName(0, CString("Fill"));
        v->getColorTable()->setSlotName(1, CString("Rim"));
        return v;
    }
    static double widthOf(CView* v, int index, bool relative) {
        double w = 0, h = 0;
        v->getImageSize(index, relative, w, h, false);
        return w;
    }
    static const std::uint32_t* tableOf(const char* name, CViewImageLayersTest* self) {
        return reinterpret_cast<const std::uint32_t*>(self->ramp(name)->table);
    }

    CView* main = nullptr;
};

// Relative indices count from the range of the shown look, else from the
// view's "image-set-range"; a range the set lacks counts as 0 after its log
// line.
TEST_F(CViewImageLayersTest, FrameIndexRelativeToRange) {
    makeSet();
    TestPaintView* v = imageView("v", nullptr, {{"has-view-states", "true"}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(widthOf(v, 1, false), 11);
    EXPECT_EQ(widthOf(v, 1, true), 11);  // no range: base 0

    ASSERT_EQ(set(v, "image-set-range", "Knob"), "");
    EXPECT_EQ(widthOf(v, 1, true), 14);
    EXPECT_EQ(widthOf(v, 1, false), 11);

    LogCapture log;
    ASSERT_EQ(set(v, "image-set-range", "Missing"), "");
    EXPECT_EQ(widthOf(v, 1, true), 11);
    EXPECT_TRUE(log.contains("Range not found <Missing>"));

    // The shown look's range wins over the attribute.
    setCrossFade(v, 0.0, "", "Knob", "", "");
    EXPECT_EQ(widthOf(v, 2, true), 15);
}

// Without an image set or a valid frame every query is neutral: count 0,
// size 0, no colour, the point unchanged.
TEST_F(CViewImageLayersTest, NoSetOrInvalidFrameIsNeutral) {
    makeSet();
    TestPaintView* bare = paintView(main, "bare");
    TestPaintView* v = imageView("v");
    ASSERT_NE(bare, nullptr);
    ASSERT_NE(v, nullptr);
    struct Case {
        const char* what;
        CView* view;
        int index;
    };
    const Case cases[] = {
        {"no image set", bare, 0},
        {"index below 0", v, -1},
        {"index past the set", v, 8},
        {"empty entry", v, 6},
        {"image without layers", v, 7},
    };
    for (const Case& c : cases) {
        CImageDrawList list;
        list.count = 5;
        c.view->prepareImage(list, c.index, false, 0, nullptr, 1.0);
        EXPECT_EQ(list.count, 0) << c.what;
        double w = -1, h = -1;
        c.view->getImageSize(c.index, false, w, h, true);
        EXPECT_EQ(w, 0.0) << c.what;
        EXPECT_EQ(h, 0.0) << c.what;
        CColor* color = ramp("Panel");
        std::uint32_t fill = 7;
        c.view->getImageColor(c.index, false, color, fill);
        EXPECT_EQ(color, nullptr) << c.what;
        EXPECT_EQ(fill, 0u) << c.what;
        std::int32_t point[2] = {-5, -6};
        c.view->getAlignedImageCoords(c.index, false, 0, 0, 1, point);
        EXPECT_EQ(point[0], -5) << c.what;
        EXPECT_EQ(point[1], -6) << c.what;
    }
    // A valid frame answers with its first layer.
    CColor* color = nullptr;
    std::uint32_t fill = 0;
    v->getImageColor(0, false, color, fill);
    EXPECT_EQ(color, v->getColorTable()->getColor(0));
    EXPECT_EQ(fill, 255u);
}

// Layers take their slot colours, layer 0 the caller's colour when given;
// in a disabled parent every layer, layer 0 included, takes the shape
// disabled colour. The records are filled by the frame's batch.
TEST_F(CViewImageLayersTest, LayerColorsAndTheDisabledColor) {
    makeSet();
    CView* panel = view(main, "panel");
    ASSERT_NE(panel, nullptr);
    TestPaintView* v = imageView("v", panel);
    ASSERT_NE(v, nullptr);
    CWindowSharedData* shared = v->getWindowSharedData();

    struct Case {
        const char* what;
        bool disabled;
        const char* given;  // colour of layer 0, or null
        const char* layer0;
        const char* layer1;
    };
    const Case cases[] = {
        {"slot colours", false, nullptr, "PanelFill", "PanelRim"},
        {"given colour for layer 0", false, "Given", "Given", "PanelRim"},
        {"disabled parent", true, "Given", "Disabled", "Disabled"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(set(panel, "is-disabled", c.disabled ? "true" : "false"), "") << c.what;
        ASSERT_TRUE(v->prepareForFrame());
        CImageDrawList list;
        v->prepareImage(list, 2, false, 0, c.given ? ramp(c.given) : nullptr, 1.0);
        ASSERT_EQ(list.count, 2) << c.what;
        shared->runPrepareJobs(0);
        EXPECT_EQ(list.width, 12u) << c.what;
        EXPECT_EQ(list.layers[0]->colorTable, tableOf(c.layer0, this)) << c.what;
        EXPECT_EQ(list.layers[1]->colorTable, tableOf(c.layer1, this)) << c.what;
        EXPECT_GT(list.layers[0]->alpha, 0) << c.what;
    }
}

// Tiles are aligned to the given position: a 10 x 4 frame at (3, -2) in a
// sector whose cell is (16, 0, 24, 8) starts at x = 13 (the last step at or
// left of 16) and y = -2, and tiles follow while they start inside the
// cell: x 13, 23, 33 and y -2, 2, 6. A mark at (5, 1) of the frame lands at
// window x 18, 28, 38 and y 3, 7, that is sector x 2, 12, 22.
TEST_F(CViewImageLayersTest, TilingAlignsToTheGivenPosition) {
    std::vector<std::uint8_t> mark(40, 0);
    mark[1 * 10 + 5] = 255;
    auto* set = new CImageSet;
    set->setImage(0, makeFrame({{0, 10, 4, 0, 0, mark}}));
    ASSERT_NE(imageSet("icons", set), nullptr);
    TestPaintView* v = imageView("v");
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->prepareForFrame());
    CImageDrawList list;
    v->prepareImage(list, 0, false, 0, nullptr, 1.0);
    v->getWindowSharedData()->runPrepareJobs(0);
    const std::uint32_t background = pixelOf({0, 0, 0, 255});
    const std::uint32_t fill = tonePixel("PanelFill");

    struct Case {
        const char* what;
        std::int32_t x, y;
        bool tileX, tileY;
        std::vector<std::pair<int, int>> marks;  // sector pixels, row by row
    };
    const Case cases[] = {
        {"horizontal", 3, 0, true, false, {{2, 1}, {12, 1}, {22, 1}}},
        {"both", 3, -2, true, true, {{2, 3}, {12, 3}, {22, 3}, {2, 7}, {12, 7}, {22, 7}}},
        {"none, left of the cell", 3, 0, false, false, {}},
        {"none", 20, 0, false, false, {{9, 1}}},
    };
    for (const Case& c : cases) {
        TestSector s(16, 0, 24, 8, background);
        v->paintImage(&s.sector, list, c.x, c.y, CView::kClipRegion, c.tileX, c.tileY);
        std::vector<std::pair<int, int>> marks;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 24; ++x) {
                if (s.at(x, y) == background) continue;
                EXPECT_EQ(s.at(x, y), fill) << c.what;
                marks.emplace_back(x, y);
            }
        EXPECT_EQ(marks, c.marks) << c.what;
    }
}

// Alignment in a region's set rectangle: right and bottom flush, centred
// with the half rounded away from zero, else left and top. Region 0 logs
// and goes on.
TEST_F(CViewImageLayersTest, AlignedImageCoords) {
    auto* set = new CImageSet;
    set->setImage(0, makeFrame({{0, 10, 4, 0, 0, {}}}));
    ASSERT_NE(imageSet("icons", set), nullptr);
    TestPaintView* v = imageView("v");
    ASSERT_NE(v, nullptr);
    place(v, 100, 50, 15, 9);  // region 1: 5 wider and 5 higher than the frame
    struct Case {
        int h, v;
        int x, y;
    };
    const Case cases[] = {
        {1, 1, 105, 55}, {0, 0, 103, 53}, {-1, -1, 100, 50}, {7, 1, 100, 55},
    };
    for (const Case& c : cases) {
        std::int32_t point[2] = {0, 0};
        v->getAlignedImageCoords(0, false, c.h, c.v, CView::kClipRegion, point);
        EXPECT_EQ(point[0], c.x) << c.h << " " << c.v;
        EXPECT_EQ(point[1], c.y) << c.h << " " << c.v;
    }
    LogCapture log;
    std::int32_t point[2] = {0, 0};
    v->getAlignedImageCoords(0, false, 0, 0, CView::kBaseRegion, point);
    EXPECT_EQ(point[0], 103);
    EXPECT_EQ(log.lines, std::vector<std::string>{"getAlignedImageCoords CLIP 0 // " + utf8(v->getFullName())});
}

}  // namespace
