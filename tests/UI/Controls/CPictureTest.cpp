// The picture: where its frame lands for the alignment words, a crop
// border, tiling, another view's placement; its compact size; a picture
// that loses its image set. The views come from Pictures.xml at UI scale 2;
// the frames are layers at scale 2, so that a frame of 6 x 4 pixels is
// 3 x 2 layout units and is drawn unresized. Expected positions are worked
// out from the boxes of the data set (layout units x 2).

#include "UI/ControlTestSupport.h"
#include "UI/Controls/CPicture.h"

namespace {

constexpr std::uint32_t kTile = 0x3060C0;
constexpr std::uint32_t kPictureMark = 0xF0E010;
constexpr std::int32_t kTileW = 6, kTileH = 4;

class CPictureTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_NE(openWindow(2.0, 2.0, "100", "100"), nullptr);
        ASSERT_NE(solidSet("is-pic", {{kTileW, kTileH, kTile, kPictureMark}}, {}, 2.0), nullptr);
        ASSERT_NE(solidSet("is-big", {{10, 8, 0x20A040}}, {}, 2.0), nullptr);
        load("Pictures.xml");
        background = rgbPixel(0x101010);
    }
    // The colour of the frame's pixel at offset (dx, dy) from a copy's top
    // left corner.
    static std::uint32_t tilePixel(std::int32_t dx, std::int32_t dy) {
        return rgbPixel(dx == 0 && dy == 0 ? kPictureMark : kTile);
    }
    static std::int32_t mod(std::int32_t a, std::int32_t n) { return ((a % n) + n) % n; }

    std::uint32_t background = 0;
};

// Each picture draws one frame at the position its alignment words give
// inside its box, and nothing around it; tiling fills the drawing region
// with copies on a grid through that position.
TEST_F(CPictureTest, PlacesItsFrameByAlignmentCropAndTiling) {
    struct Case {
        const char* name;
        std::int32_t boxX, boxY, boxW, boxH;  // the drawing region, window pixels
        std::int32_t x, y;                    // the frame's position
        bool tiled;
    };
    // Boxes: the outer border and size of the data set times 2. The crop
    // border "T2 B2" takes 4 pixels off the top and the bottom only.
    const Case cases[] = {
        {"center", 10, 10, 40, 20, 10 + 17, 10 + 8, false},
        {"right", 60, 10, 40, 20, 60 + 40 - 6, 10 + 20 - 4, false},
        {"wrong-case", 110, 10, 40, 20, 110, 10, false},
        {"other-words", 10, 40, 40, 20, 10, 40, false},
        {"crop-off", 60, 40, 40, 20, 60 + 17, 40 + 8, true},
        {"crop-tb", 110, 44, 40, 12, 110 + 17, 44 + 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* pic = at<CPicture>(c.name);
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->getImageX(), c.x);
        EXPECT_EQ(pic->getImageY(), c.y);
        // The view and a pixel of margin around it.
        SectorGrid grid(c.boxX - 1, c.boxY - 5, c.boxW + 2, c.boxH + 10, background);
        render(grid, {pic});
        int wrong = 0;
        for (std::int32_t y = grid.y; y < grid.y + grid.height; ++y) {
            for (std::int32_t x = grid.x; x < grid.x + grid.width; ++x) {
                const bool inBox = x >= c.boxX && x < c.boxX + c.boxW && y >= c.boxY && y < c.boxY + c.boxH;
                std::uint32_t expected = background;
                if (inBox && c.tiled)
                    expected = tilePixel(mod(x - c.x, kTileW), mod(y - c.y, kTileH));
                else if (inBox && x >= c.x && x < c.x + kTileW && y >= c.y && y < c.y + kTileH)
                    expected = tilePixel(x - c.x, y - c.y);
                if (grid.pixel(x, y) != expected && ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// "pic-alignment-target" "^" (with "crop" "0"): the frame goes where the
// parent would align its own frame (10 x 8 pixels) in its clip region by
// the picture's words, right and bottom of the parent's box at (10, 80),
// 60 x 40.
TEST_F(CPictureTest, TakesThePlaceOfTheTargetsFrame) {
    auto* pic = at<CPicture>("parent.aligned");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->getImageX(), 10 + 60 - 10);
    EXPECT_EQ(pic->getImageY(), 80 + 40 - 8);
    SectorGrid grid(0, 0, 200, 200, background);
    render(grid, {pic});
    EXPECT_EQ(grid.pixel(60, 112), rgbPixel(kPictureMark));
    EXPECT_EQ(grid.pixel(65, 115), rgbPixel(kTile));
    EXPECT_EQ(grid.pixel(66, 115), background);
    EXPECT_EQ(grid.pixel(59, 112), background);
}

// The compact size is the frame's size in layout units, unscaled, so that
// "compact" lays the view out at exactly the frame's pixels.
TEST_F(CPictureTest, CompactSizeIsTheFramesUnscaledSize) {
    auto* pic = at<CPicture>("compact");
    ASSERT_NE(pic, nullptr);
    EXPECT_DOUBLE_EQ(pic->getAttrDouble("compact-width"), 3.0);
    EXPECT_DOUBLE_EQ(pic->getAttrDouble("compact-height"), 2.0);
    EXPECT_DOUBLE_EQ(pic->getLastTotalRect().width, 6.0);
    EXPECT_DOUBLE_EQ(pic->getLastTotalRect().height, 4.0);
}

// Without an image set the picture prepares no layers and draws nothing;
// a later layout keeps the last position.
TEST_F(CPictureTest, WithoutImageSetKeepsItsPositionAndDrawsNothing) {
    auto* pic = at<CPicture>("missing");
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->getImageX(), 110 + 40 - 6);
    EXPECT_EQ(pic->getImageY(), 80);
    EXPECT_EQ(set(pic, "image-set", ""), "");
    EXPECT_EQ(set(pic, "width", "30"), "");
    layout();
    ASSERT_DOUBLE_EQ(pic->getLastTotalRect().width, 60.0);
    EXPECT_EQ(pic->getImageX(), 110 + 40 - 6);
    EXPECT_EQ(pic->getImageY(), 80);

    SectorGrid grid(100, 70, 80, 40, background);
    render(grid, {pic});
    EXPECT_EQ(pic->getLayers().count, 0);
    for (std::uint32_t p : grid.pixels()) ASSERT_EQ(p, background);
}

}  // namespace
