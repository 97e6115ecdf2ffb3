// The framed view: the nine pieces laid out and painted for the sizes and
// modes of Frames.xml (UI scale 2, frames at layer scale 2 so that their
// pixel sizes are as listed), the flat fill, a frame without an image set,
// the cover opacity; and the status line that moves out of the pointer's
// way. Expected pixels come from the piece rules worked out here: corners
// aligned in their cells, edges repeated along their side from the cell's
// start, each copy's top-left pixel marked.

#include <string>

#include "Other/CColor.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CStatusLineController.h"

namespace {

constexpr std::uint32_t kMark = 0xFFFFFF;
constexpr std::uint32_t kFrameBackground = 0x101010;

// The frames of the range "Frame" (ids 10 to 18), by frame number:
// 0 bottom edge, 1 left, 2 right, 3 top, 4 bottom-left, 5 bottom-right,
// 6 top-left, 7 top-right, 8 texture. Corners carry no mark. The borders
// they give: left max(2, 3) = 3, top max(3, 2) = 3, right max(3, 4) = 4,
// bottom max(3, 3) = 3.
const SolidFrame kPieces[9] = {
    {2, 3, 0xC02020, kMark}, {3, 2, 0x20C020, kMark}, {4, 2, 0x2020C0, kMark},
    {2, 3, 0xC0C020, kMark}, {3, 3, 0x802080},        {3, 3, 0x208080},
    {2, 3, 0x808020},        {4, 2, 0x404040},        {3, 2, 0xA0A0A0, 0xFF00FF},
};

std::int32_t mod(std::int32_t a, std::int32_t n) { return ((a % n) + n) % n; }

// What one frame should look like, in its own pixels (0, 0 at the top left
// of the box it is laid out over).
struct FrameLook {
    std::int32_t width, height;           // the box
    std::int32_t left, top, right, bottom;  // the borders after shrinking
    bool cornersOnly = false;
    bool center = false;
    bool textured = false;
    std::int32_t offset = 0;  // of the middle columns' copies
    // The top edge cut by a caption gap: pieces [left, left + gapPiece) and
    // [gapRight, gapRight + gapPiece).
    std::int32_t gapPiece = -1;
    std::int32_t gapRight = 0;
};

// A tiled piece's pixel at (x, y) with copies from (ax, ay): the colour, or
// -1 where the piece does not reach (across its repeat direction).
std::int64_t tiled(const SolidFrame& f, std::int32_t x, std::int32_t y, std::int32_t ax, std::int32_t ay, bool tileX,
                   bool tileY) {
    if (!tileX && (x < ax || x >= ax + f.width)) return -1;
    if (!tileY && (y < ay || y >= ay + f.height)) return -1;
    const bool first = mod(x - ax, f.width) == 0 && mod(y - ay, f.height) == 0;
    return first && f.mark >= 0 ? f.mark : f.rgb;
}

// The colour at (x, y) inside the box: 0xRRGGBB, the centre colour (-2) or
// nothing (-1).
std::int64_t expectedAt(const FrameLook& k, std::int32_t x, std::int32_t y) {
    const std::int32_t col = x < k.left ? 0 : x < k.width - k.right ? 1 : 2;
    const std::int32_t row = y < k.top ? 0 : y < k.height - k.bottom ? 1 : 2;
    const std::int32_t x0[3] = {0, k.left, k.width - k.right}, cw[3] = {k.left, k.width - k.left - k.right, k.right};
    const std::int32_t y0[3] = {0, k.top, k.height - k.bottom}, ch[3] = {k.top, k.height - k.top - k.bottom, k.bottom};
    const std::int32_t cx = x0[col], cy = y0[row];
    if (col != 1 && row != 1) {
        const int frame = row == 0 ? (col == 0 ? 6 : 7) : (col == 0 ? 4 : 5);
        const SolidFrame& f = kPieces[frame];
        const std::int32_t fx = col == 2 ? cx + cw[col] - f.width : cx;
        const std::int32_t fy = row == 2 ? cy + ch[row] - f.height : cy;
        return x >= fx && x < fx + f.width && y >= fy && y < fy + f.height ? std::int64_t(f.rgb) : -1;
    }
    if (col == 1 && row == 1) {
        if (k.textured && !k.cornersOnly) return tiled(kPieces[8], x, y, cx + k.offset, cy, true, true);
        return k.center ? -2 : -1;
    }
    if (k.cornersOnly) return -1;
    if (row == 1) {
        const SolidFrame& f = kPieces[col == 0 ? 1 : 2];
        return tiled(f, x, y, col == 2 ? cx + cw[col] - f.width : cx, cy, false, true);
    }
    const SolidFrame& f = kPieces[row == 0 ? 3 : 0];
    const std::int32_t ay = row == 2 ? cy + ch[row] - f.height : cy;
    std::int32_t ax = cx;
    if (row == 0 && k.gapPiece >= 0) {
        if (x >= k.gapRight && x < k.gapRight + k.gapPiece)
            ax = k.gapRight;
        else if (x >= cx + k.gapPiece)
            return -1;
    }
    return tiled(f, x, y, ax + k.offset, ay, true, false);
}

class CFrameTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        addTone("FrameFill", "3050A0");
        ASSERT_NE(openWindow(2.0, 2.0, "200", "100"), nullptr);
        std::vector<SolidFrame> frames(19);
        for (int i = 0; i < 9; ++i) frames[10 + i] = kPieces[i];
        frames[0] = {5, 5, 0x777777};  // outside the range
        ASSERT_NE(solidSet("is-frame", frames, {{"Frame", 10, 18}}, 2.0), nullptr);
        load("Frames.xml");
    }

    // Paints the view over a margin around (bx, by) and compares every
    // pixel: inside the painted clip (cx, cy, cw, ch) the look of a box at
    // (bx, by), outside it the background. Returns the number of wrong
    // pixels (the first few reported).
    int check(CFrame* frame, const FrameLook& look, std::int32_t bx, std::int32_t by, std::int32_t cx,
              std::int32_t cy, std::int32_t cw, std::int32_t chh) {
        SectorGrid grid(bx - 4, by - 4, look.width + 24, look.height + 16, rgbPixel(kFrameBackground));
        render(grid, {frame});
        const std::uint32_t fill = tonePixel("FrameFill");
        int wrong = 0;
        for (std::int32_t y = grid.y; y < grid.y + grid.height; ++y) {
            for (std::int32_t x = grid.x; x < grid.x + grid.width; ++x) {
                std::int64_t c = -1;
                if (x >= cx && x < cx + cw && y >= cy && y < cy + chh && x >= bx && x < bx + look.width &&
                    y >= by && y < by + look.height)
                    c = expectedAt(look, x - bx, y - by);
                const std::uint32_t expected = c == -2 ? fill : rgbPixel(c < 0 ? kFrameBackground : std::uint32_t(c));
                if (grid.pixel(x, y) != expected && ++wrong <= 4)
                    ADD_FAILURE() << "pixel (" << x - bx << ", " << y - by << ") of the box";
            }
        }
        return wrong;
    }
};

// The nine-piece geometry for each size and mode, pixel by pixel.
TEST_F(CFrameTest, PiecesFollowSizeCaptionAndMode) {
    CView* cap = at<CCaption>("cap");
    ASSERT_NE(cap, nullptr);
    struct Case {
        const char* name;
        FrameLook look;
        std::int32_t bx, by;  // the box, window pixels
        const char* title;    // of the caption before painting (null: as it is)
    };
    // The caption gap at scale 2: g = 10; the middle of 40 - 3 - 4 = 33
    // pixels less the caption's 9 leaves pieces of 16.5 - 4.5 - 10 = 2, the
    // right one 2 + 9 + 20 on from the left one's start.
    FrameLook normal{20, 12, 3, 3, 4, 3};
    normal.center = true;
    FrameLook narrow{5, 12, 2, 3, 3, 3};  // 3 + 4 > 5: each side gives up 1
    FrameLook caption{40, 12, 3, 3, 4, 3};
    caption.gapPiece = 2;
    caption.gapRight = 3 + 2 + 9 + 20;
    FrameLook whole{40, 12, 3, 3, 4, 3};
    FrameLook corners = normal;
    corners.cornersOnly = true;
    FrameLook textured = normal;
    textured.textured = true;
    textured.offset = 6;  // 3 units at scale 2
    const Case cases[] = {
        {"normal", normal, 10, 10, nullptr},
        {"narrow", narrow, 60, 10, nullptr},
        {"caption", caption, 90, 10, nullptr},
        {"caption", whole, 90, 10, ""},
        {"corners", corners, 140, 10, nullptr},
        {"textured", textured, 10, 30, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.title ? " with an empty title" : ""));
        auto* frame = at<CFrame>(c.name);
        ASSERT_NE(frame, nullptr);
        if (c.title) {
            // The caption's "title-changed" runs the frame's "caption-changed".
            EXPECT_FALSE(frame->isGeometryDirty());
            EXPECT_EQ(set(cap, "title", c.title), "");
            EXPECT_TRUE(frame->isGeometryDirty());
        }
        EXPECT_EQ(check(frame, c.look, c.bx, c.by, c.bx, c.by, c.look.width, c.look.height), 0);
        EXPECT_TRUE(frame->isGeometryValid());
    }
    // The middle column of the narrow frame is empty, the column-3 piece
    // of the frame whose caption lost its title too.
    for (int row = 0; row < 3; ++row) {
        const CViewRegionRect& r = at<CFrame>("narrow")->getRegion(at<CFrame>("narrow")->getPieceRegion(1, row))->currentRect;
        EXPECT_EQ(r.width * r.height, 0) << row;
    }
    const CViewRegionRect& gone = at<CFrame>("caption")->getRegion(at<CFrame>("caption")->getPieceRegion(3, 0))->currentRect;
    EXPECT_EQ(gone.width * gone.height, 0);
}

// "is-fixed-frame": a frame larger than its parent lays its pieces over
// the visible part (the parent's box at (60, 30), 20 x 12), not over its
// whole area (32 x 20).
TEST_F(CFrameTest, FixedFrameFollowsTheClip) {
    auto* frame = at<CFrame>("holder.fixed");
    ASSERT_NE(frame, nullptr);
    ASSERT_DOUBLE_EQ(frame->getLastTotalRect().width, 32.0);
    ASSERT_DOUBLE_EQ(frame->getLastClipRect().width, 20.0);
    FrameLook look{20, 12, 3, 3, 4, 3};
    look.center = true;
    EXPECT_EQ(check(frame, look, 60, 30, 60, 30, 20, 12), 0);
}

// Without borders the frame fills its clip with the colour of frame 5 (the
// view's colour for its first layer); without an image set it has no
// colour and its prepare says it paints nothing; a bordered frame without
// one paints nothing.
TEST_F(CFrameTest, FlatFrameAndMissingImageSet) {
    auto* flat = at<CFrame>("flat");
    ASSERT_NE(flat, nullptr);
    SectorGrid grid(88, 28, 24, 16, rgbPixel(kFrameBackground));
    render(grid, {flat});
    for (std::int32_t y = grid.y; y < grid.y + grid.height; ++y)
        for (std::int32_t x = grid.x; x < grid.x + grid.width; ++x) {
            const bool inside = x >= 90 && x < 110 && y >= 30 && y < 42;
            ASSERT_EQ(grid.pixel(x, y), inside ? tonePixel("FrameFill") : rgbPixel(kFrameBackground)) << x << ", " << y;
        }

    auto* bare = at<CFrame>("bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->prepareForFrame());
    auto* bordered = at<CFrame>("bare-bordered");
    ASSERT_NE(bordered, nullptr);
    SectorGrid empty(168, 28, 24, 16, rgbPixel(kFrameBackground));
    render(empty, {bordered});
    EXPECT_FALSE(bordered->isGeometryValid());
    for (std::uint32_t p : empty.pixels()) ASSERT_EQ(p, rgbPixel(kFrameBackground));
}

// The renderer may skip what a frame covers only when its centre colour is
// opaque: above 0.99.
TEST_F(CFrameTest, CoversOnlyWithAnOpaqueCentre) {
    auto* frame = at<CFrame>("normal");
    ASSERT_NE(frame, nullptr);
    const struct {
        double opacity;
        double cover;
    } cases[] = {{1.0, 1.0}, {0.995, 1.0}, {0.99, 0.0}, {0.5, 0.0}};
    for (const auto& c : cases) {
        ramp("FrameFill")->opacity = c.opacity;
        ASSERT_TRUE(frame->prepareForFrame());
        EXPECT_EQ(frame->getCoverOpacity(), c.cover) << c.opacity;
    }
}

// ---- Status line ----

class CStatusLineControllerTest : public ControlTest {};

// Each pointer entry moves the line to the other edge; a line that is not
// at the bottom goes there first. The layout follows at once.
TEST_F(CStatusLineControllerTest, EntryMovesTheLineToTheOtherEdge) {
    ASSERT_NE(openWindow(1.0, 1.0, "100", "100"), nullptr);
    load("StatusLines.xml");
    struct Case {
        const char* name;
        std::vector<std::string> placements;  // after each entry
    };
    const Case cases[] = {
        {"bottom", {"top", "bottom", "top"}},
        {"inline", {"bottom", "top"}},
        {"none", {"bottom", "top"}},
    };
    for (const Case& c : cases) {
        auto* line = at<CStatusLineController>(c.name);
        ASSERT_NE(line, nullptr) << c.name;
        for (const std::string& expected : c.placements) {
            EXPECT_EQ(mouse(line, "mouse-enter", 0, 0), "") << c.name;
            EXPECT_EQ(utf8(line->getAttrStr("placement")), expected) << c.name;
            EXPECT_DOUBLE_EQ(line->getLastTotalRect().y, expected == "top" ? 0.0 : 90.0) << c.name;
        }
        // The view's own handling ran too.
        EXPECT_TRUE(line->isStateSet(CString("hover"))) << c.name;
        EXPECT_EQ(set(line, "is-hidden", "true"), "");
    }
}

}  // namespace
