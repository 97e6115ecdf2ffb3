// The gradient overlay and the colour fill of Overlays.xml (UI scale 1):
// pixels worked out here from the gradient's row formulas and the bitmap's
// fill rule, over a background of (100, 150, 240) with a fourth byte of 77.

#include <algorithm>
#include <cmath>
#include <vector>

#include "Other/CColor.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CRowKernel.h"

namespace {

const PixelBytes kUnder{100, 150, 240, 77};

class CGradientBaseTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_NE(openWindow(1.0, 1.0, "700", "100"), nullptr);
        load("Overlays.xml");
    }

    // The three stops at t: top to centre over the upper half, centre to
    // bottom over the lower one.
    static double stops(double t, double top, double center, double bottom) {
        return t < 0.5 ? 2 * t * center + (1 - 2 * t) * top : (2 * t - 1) * bottom + (2 - 2 * t) * center;
    }
    // Multiplier mode: each of R, G, B times the row's 16.16 factor,
    // capped at 255; a negative factor gives 0.
    static PixelBytes multiplied(double m, double a) {
        const double f = std::trunc((m - 1) * (a * 65536) + 65536);
        PixelBytes out = kUnder;
        for (int c = 0; c < 3; ++c) {
            const double v = f < 0 ? 0 : std::floor(kUnder[c] * f / 65536.0);
            out[c] = v > 255 ? 255 : int(v);
        }
        return out;
    }
};

// Every row of each gradient against its formula: t = (row - top) / height
// over the 10 rows of the view.
TEST_F(CGradientBaseTest, RowsFollowTheStops) {
    struct Case {
        const char* name;
        std::int32_t left;
        double a;      // draw opacity
        double mults[3];  // 0: RGB mode
        bool unchanged;
    };
    const Case cases[] = {
        {"mult", 0, 1.0, {1.0, 1.2, 1.0}, false},
        {"mult-half", 20, 0.5, {1.0, 1.2, 1.0}, false},
        {"rgb", 40, 1.0, {0, 0, 0}, false},
        {"mult-clear", 60, 0.0, {1.0, 1.2, 1.0}, true},
        {"rgb-clear", 80, 0.0, {0, 0, 0}, true},
        {"negative", 100, 1.0, {1.0, -3.0, 1.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* view = at<CGradientBase>(c.name);
        ASSERT_NE(view, nullptr);
        SectorGrid grid(c.left, 0, 20, 12, pixelOf(kUnder));
        render(grid, {view});
        for (std::int32_t y = 0; y < 12; ++y) {
            const double t = y / 10.0;
            PixelBytes expected = kUnder;
            if (y < 10 && !c.unchanged) {
                if (c.mults[0] != 0) {
                    expected = multiplied(stops(t, c.mults[0], c.mults[1], c.mults[2]), c.a);
                } else {
                    const int tones[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
                    for (int k = 0; k < 3; ++k)
                        expected[k] = int(std::floor(stops(t, tones[0][k], tones[1][k], tones[2][k]) + 0.5));
                    expected[3] = 255;
                }
            }
            EXPECT_EQ(bytesOf(grid.pixel(c.left, y)), expected) << "row " << y;
            EXPECT_EQ(grid.pixel(c.left + 19, y), grid.pixel(c.left, y)) << "row " << y;
        }
    }
    // What the rows come to: the top row unchanged, the middle one 20 %
    // brighter (10 % at opacity 0.5; the truncated 16.16 factors 78643 and
    // 72089 make 100 into 119 and 109), with 240 x 1.2 capped at 255; pure
    // red, green and nearly pure blue rows in RGB mode; a factor below zero
    // leaves black, not a wrapped value.
    SectorGrid grid(0, 0, 120, 10, pixelOf(kUnder));
    render(grid, {at<CGradientBase>("mult"), at<CGradientBase>("mult-half"), at<CGradientBase>("rgb"),
                  at<CGradientBase>("negative")});
    EXPECT_EQ(bytesOf(grid.pixel(0, 0)), kUnder);
    EXPECT_EQ(bytesOf(grid.pixel(0, 5)), (PixelBytes{119, 179, 255, 77}));
    EXPECT_EQ(bytesOf(grid.pixel(20, 5)), (PixelBytes{109, 164, 255, 77}));
    EXPECT_EQ(bytesOf(grid.pixel(40, 0)), (PixelBytes{255, 0, 0, 255}));
    EXPECT_EQ(bytesOf(grid.pixel(40, 5)), (PixelBytes{0, 255, 0, 255}));
    EXPECT_EQ(bytesOf(grid.pixel(40, 9)), (PixelBytes{0, 51, 204, 255}));
    EXPECT_EQ(bytesOf(grid.pixel(100, 5)), (PixelBytes{0, 0, 0, 77}));
}

// The row factor stays within 0 .. 255 x 2^16 for any multiplier, so that
// no channel wraps.
TEST_F(CGradientBaseTest, FactorIsBounded) {
    auto* view = at<CGradientBase>("negative");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->rowFactor(0.5, 1.0), 0u);
    EXPECT_EQ(view->rowFactor(0.0, 1.0), 65536u);
    std::uint32_t row[2] = {pixelOf({255, 1, 0, 9}), pixelOf({128, 64, 2, 200})};
    CGradientBase::multiplyRow(row, 2, CGradientBase::kMaxFactor);
    EXPECT_EQ(bytesOf(row[0]), (PixelBytes{255, 255, 0, 9}));
    EXPECT_EQ(bytesOf(row[1]), (PixelBytes{255, 255, 255, 200}));
}

// Every vector form of the row multiplication gives the formula's bytes,
// for every channel value and factors around 1, at the cap and past it;
// row lengths that leave tails for the scalar form.
TEST_F(CGradientBaseTest, EveryRowFormMultipliesAlike) {
    const std::uint32_t factors[] = {0, 1, 65535, 65536, 65537, 72089, 78643, 131072, 200000, CGradientBase::kMaxFactor};
    std::vector<std::uint32_t> source(259);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = pixelOf({int(i % 256), int((i * 7 + 3) % 256), int(255 - i % 256), int((i * 13) % 256)});
    const int previous = CRowKernel::get();
    for (int level : {CRowKernel::kScalar, CRowKernel::kSse2, CRowKernel::kAvx2}) {
        if (!CRowKernel::isAvailable(level)) continue;
        CRowKernel::select(level);
        for (std::uint32_t f : factors) {
            for (std::int32_t length : {259, 13, 3}) {
                std::vector<std::uint32_t> row(source.begin(), source.begin() + length);
                CGradientBase::multiplyRow(row.data(), length, f);
                for (std::int32_t i = 0; i < length; ++i) {
                    PixelBytes expected = bytesOf(source[std::size_t(i)]);
                    for (int c = 0; c < 3; ++c)
                        expected[c] = int(std::min<std::uint64_t>((std::uint64_t(expected[c]) * f) >> 16, 255));
                    ASSERT_EQ(bytesOf(row[std::size_t(i)]), expected) << "form " << level << ", factor " << f << ", pixel " << i;
                }
            }
        }
    }
    CRowKernel::select(previous);
}

// The colour fill: white while its colour has no ramp, entry 255 of the
// ramp once set, blended at the colour's opacity, and nothing below the
// bitmap's threshold of 129 / 32768.
TEST_F(CGradientBaseTest, FillPaintsItsOwnColour) {
    auto* fill = at<CColorFill>("fill");
    ASSERT_NE(fill, nullptr);
    const std::uint32_t under = pixelOf(kUnder);
    const std::uint32_t picked = pixelOf({200, 100, 50, 255});
    struct Case {
        const char* what;
        bool ramp;
        double opacity;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"no ramp", false, 1.0, pixelOf({255, 255, 255, 255})},
        {"picked", true, 1.0, picked},
        {"half", true, 0.5, blendPixel(under, picked, alphaOf(0.5))},
        {"at the threshold", true, 129.0 / 32768.0, blendPixel(under, picked, 129)},
        {"below the threshold", true, 128.0 / 32768.0, under},
    };
    for (const Case& c : cases) {
        if (c.ramp) fill->getFillColor().setLinear(200, 100, 50);
        fill->getFillColor().opacity = c.opacity;
        SectorGrid grid(0, 19, 21, 12, under);
        render(grid, {fill});
        EXPECT_EQ(grid.pixel(0, 20), c.expected) << c.what;
        EXPECT_EQ(grid.pixel(19, 29), c.expected) << c.what;
        EXPECT_EQ(grid.pixel(20, 20), under) << c.what;
        EXPECT_EQ(grid.pixel(0, 19), under) << c.what;
    }
}

}  // namespace
