/*
 * Checks that CLinearBitmapDC hands its own pixel block to a blit target with the right source and
 * destination rectangles, and that resize and releaseImage manage that block. A recording subclass
 * of CBitmapBlitTarget stores each blit call as plain arrays, so a whole rectangle compares with
 * one equality. Each draw case resizes to 40 x 20, sets scale, step and area directly, then calls
 * drawToContext with a dirty rectangle and inspects what reached the target.
 */
#include "Other/CLinearBitmapDC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Platform/UI/CBitmapBlitTarget.h"
#include "BitmapTestSupport.h"

using namespace bitmaptest;

namespace {

// One recorded blit call; both rectangles are held as x, y, width, height.
struct Blit {
    const std::uint8_t* pixels;
    std::int32_t stride;
    std::array<std::int32_t, 4> src;
    std::array<std::int32_t, 4> dst;
};

class CRecordingTarget : public CBitmapBlitTarget {
public:
    std::vector<Blit> blits;
    bool blit(const std::uint8_t* pixels, std::int32_t strideBytes, const CPlatformPixelRect& source,
              const CPlatformRect& destination) override {
        // The casts to std::int32_t let the destination rectangle compare with the integer
        // rectangles the cases expect.
        blits.push_back({pixels, strideBytes, {source.x, source.y, source.width, source.height},
                         {std::int32_t(destination.x), std::int32_t(destination.y), std::int32_t(destination.width),
                          std::int32_t(destination.height)}});
        // Reports success; no test reads the return value.
        return true;
    }
};

using Rect = std::array<std::int32_t, 4>;

}  // namespace

// The dirty rectangle is clipped to the area, widened to the step and, on a
// scaled surface, divided by the scale into whole points; the source is the
// same rectangle relative to the area (top-down).
TEST(CLinearBitmapDCDraw, SourceAndDestinationRectangles) {
    // src and dst are only checked when draws is true; they stay empty otherwise.
    struct Case {
        const char* name;
        double scale;
        std::int32_t step;
        Rect area;
        Rect dirty;
        bool draws;
        Rect src, dst;
    };
    // Traced for the first case: dirty x 3..10 widens to the even range 2..10 and y 5..14 to
    // 4..14, giving source 2, 4, 8, 10; halving gives destination 1, 2, 4, 5. With the area at
    // 100, 50, the same dirty rectangle is 3, 5 relative to it, so the source is unchanged and the
    // destination is 102 / 2 = 51, 54 / 2 = 27.
    const Case cases[] = {
        {"scale 2, odd edges widen to even pixels", 2.0, 2, {0, 0, 40, 20}, {3, 5, 7, 9}, true, {2, 4, 8, 10}, {1, 2, 4, 5}},
        {"area away from the origin", 2.0, 2, {100, 50, 40, 20}, {103, 55, 7, 9}, true, {2, 4, 8, 10}, {51, 27, 4, 5}},
        {"scale 1 copies pixel for pixel", 1.0, 1, {0, 0, 40, 20}, {3, 5, 7, 9}, true, {3, 5, 7, 9}, {3, 5, 7, 9}},
        {"scale 1 with an area offset", 1.0, 1, {8, 4, 40, 20}, {10, 6, 3, 2}, true, {2, 2, 3, 2}, {10, 6, 3, 2}},
        {"clipped to the area", 1.0, 1, {0, 0, 40, 20}, {-5, -5, 10, 10}, true, {0, 0, 5, 5}, {0, 0, 5, 5}},
        {"halves of points round up", 2.0, 1, {0, 0, 40, 20}, {3, 5, 7, 9}, true, {3, 5, 7, 9}, {2, 3, 4, 5}},
        {"negative halves round down", 2.0, 1, {-10, 0, 40, 20}, {-3, 0, 2, 2}, true, {7, 0, 2, 2}, {-2, 0, 1, 1}},
        {"area wider than the pixels held", 1.0, 1, {0, 0, 50, 20}, {35, 0, 10, 4}, true, {35, 0, 5, 4}, {35, 0, 5, 4}},
        {"area not aligned to the step", 2.0, 2, {1, 0, 40, 20}, {1, 0, 4, 4}, true, {0, 0, 5, 4}, {1, 0, 3, 2}},
        {"right of the area", 1.0, 1, {0, 0, 40, 20}, {40, 0, 5, 5}, false, {}, {}},
        {"below the area", 2.0, 2, {0, 0, 40, 20}, {0, 21, 5, 5}, false, {}, {}},
        {"empty dirty rectangle", 1.0, 1, {0, 0, 40, 20}, {5, 5, 0, 3}, false, {}, {}},
        {"not a number: scaled path, no points", NAN, 2, {0, 0, 40, 20}, {3, 5, 7, 9}, true, {2, 4, 8, 10}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLinearBitmapDC bitmap;
        // The pixel block holds 40 x 20 even where a case's area is wider, which is why the
        // 50-wide area is cut to 5 source columns.
        bitmap.resize(40, 20, false);
        bitmap.scale = c.scale;
        bitmap.step = c.step;
        for (int i = 0; i < 4; ++i) bitmap.area[i] = c.area[i];
        CRecordingTarget target;
        bitmap.drawToContext(&target, c.dirty.data());
        if (!c.draws) {
            EXPECT_TRUE(target.blits.empty());
            continue;
        }
        ASSERT_EQ(target.blits.size(), 1u);
        const Blit& blit = target.blits[0];
        // The target gets the bitmap's own pixel pointer, not a separate buffer.
        EXPECT_EQ(blit.pixels, reinterpret_cast<const std::uint8_t*>(bitmap.pixels));
        // 40 pixels of 4 bytes each; the stride follows the pixel block, not the area.
        EXPECT_EQ(blit.stride, 160);
        EXPECT_EQ(blit.src, c.src);
        EXPECT_EQ(blit.dst, c.dst);
    }
}

// Three calls that must all be ignored: before any pixels exist, with a null target, and after the
// pixels are released.
TEST(CLinearBitmapDCDraw, NothingWithoutPixelsOrTarget) {
    CLinearBitmapDC bitmap;
    bitmap.area[2] = 40;
    bitmap.area[3] = 20;
    const std::int32_t dirty[4] = {0, 0, 10, 10};
    CRecordingTarget target;
    bitmap.drawToContext(&target, dirty);
    bitmap.resize(40, 20, false);
    bitmap.drawToContext(nullptr, dirty);
    bitmap.releaseImage();
    bitmap.drawToContext(&target, dirty);
    EXPECT_TRUE(target.blits.empty());
}

TEST(CLinearBitmapDCResize, OwnBlockStartsBlackAndReleases) {
    CLinearBitmapDC bitmap;
    // A new bitmap starts unscaled with a step of 1.
    EXPECT_EQ(bitmap.scale, 1.0);
    EXPECT_EQ(bitmap.step, 1);
    bitmap.resize(7, 3, false);
    // 7 pixels x 4 bytes; 84 bytes = 28 x 3 rows, all zero.
    EXPECT_EQ(bitmap.stride, 28);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bitmap.pixels) % 16, 0u);
    EXPECT_EQ(bytesOf(bitmap), std::vector<std::uint8_t>(84, 0));
    setPixel(bitmap, 6, 2, {9, 9, 9, 9});
    // Resizing to the same size with true keeps the existing pixels.
    bitmap.resize(7, 3, true);
    EXPECT_EQ(pixelAt(bitmap, 6, 2), (Rgbx{9, 9, 9, 9}));
    bitmap.releaseImage();
    EXPECT_EQ(bitmap.pixels, nullptr);
    EXPECT_EQ(bitmap.width, 0);
    EXPECT_EQ(bitmap.height, 0);
    // A bitmap released and resized again works as new; one destroyed with
    // pixels frees them (the sanitizer's leak check sees the rest).
    bitmap.resize(2, 2, false);
    EXPECT_NE(bitmap.pixels, nullptr);
}
