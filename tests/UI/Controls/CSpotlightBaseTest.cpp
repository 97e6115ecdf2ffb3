// The spotlight overlays of Overlays.xml (a window of 700 x 100 units): the
// falloff worked out here from its rational function and the table
// interpolation, the blend toward the light colour, the centre and radius
// texts, the table rebuilt only for a new intensity, and what draws nothing.

#include <cmath>

#include "Other/CColor.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CRowKernel.h"
#include "UI/Controls/CSpotlightBase.h"

namespace {

const PixelBytes kSpotlightBaseUnder{40, 90, 200, 77};

// The falloff in 1/32768 units at table position q for intensity I:
// samples I f(0.07 i, i) of the fit of exp(-x), the tail I f(7), linear in
// between, truncated.
std::int64_t falloff(double q, double intensity) {
    auto sample = [&](int i) {
        if (i >= 100) return intensity * 0.0017196962734455372;
        const double x = 0.07 * i;
        return intensity * (11.768513091756 - x) /
               (11.768513091756 + 0.7445819484211781 * i + (x * x + 5.82967906616499) * x * x);
    };
    if (q >= 100) return std::int64_t(sample(100));
    const int n = int(std::floor(q));
    return std::int64_t(sample(n) + (sample(n + 1) - sample(n)) * (q - n));
}

// Table position of a pixel d pixels from the centre for a radius.
double positionOf(double dx, double dy, double radius) {
    const double r = 1.5 / radius;
    return (dx * dx + dy * dy) * (r * r * 14.285714285714285);
}

// Each of R, G, B moved toward the light by w / 32768 (rounded down),
// within 0..255; the fourth byte kept.
PixelBytes lit(const PixelBytes& under, const PixelBytes& light, std::int64_t w) {
    PixelBytes out = under;
    for (int c = 0; c < 3; ++c) {
        const double v = under[c] + std::floor(double(light[c] - under[c]) * double(w) / 32768.0);
        out[c] = v < 0 ? 0 : v > 255 ? 255 : int(v);
    }
    return out;
}

class CSpotlightBaseTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        addTone("Spot", "F0E0A0");  // entry 255: (240, 224, 160)
        addTone("SpotClear", "F0E0A0");
        ramp("SpotClear")->opacity = 0.0;
    }
    void open(double scale) {
        ASSERT_NE(openWindow(scale, scale, "700", "100"), nullptr);
        load("Overlays.xml");
        light = bytesOf(tonePixel("Spot"));
    }
    PixelBytes light{};
};

// Centre (50, 50), radius 320 at UI scale 1: a pixel 320 pixels away gets
// about 10.5 % of the full blend, one 600 pixels away the tail weight of
// 0.17 %; the centre gets the light itself.
TEST_F(CSpotlightBaseTest, FallsOffWithTheDistance) {
    open(1.0);
    auto* spot = at<CSpotlightBase>("spot");
    ASSERT_NE(spot, nullptr);
    struct Probe {
        std::int32_t x, y;
        double share;  // about, of the full blend
    };
    const Probe probes[] = {{50, 50, 1.0}, {370, 50, 0.105}, {50 + 192, 50 + 256, 0.105}, {650, 50, 0.0017},
                            {699, 99, 0.0017}, {150, 50, 0.8}};
    SectorGrid grid(0, 0, 700, 100, pixelOf(kSpotlightBaseUnder));
    render(grid, {spot});
    for (const Probe& p : probes) {
        if (p.y >= 100) continue;
        const std::int64_t w = falloff(positionOf(p.x - 50.0, p.y - 50.0, 320.0), 32768.0);
        EXPECT_NEAR(w / 32768.0, p.share, p.share * 0.15) << p.x << ", " << p.y;
        EXPECT_EQ(bytesOf(grid.pixel(p.x, p.y)), lit(kSpotlightBaseUnder, light, w)) << p.x << ", " << p.y;
    }
    EXPECT_NEAR(falloff(positionOf(320, 0, 320), 32768.0) / 32768.0, 0.105, 0.002);
    EXPECT_EQ(falloff(positionOf(600, 0, 320), 32768.0), 56);  // 32768 x 0.00172
    EXPECT_EQ(bytesOf(grid.pixel(50, 50)), (PixelBytes{light[0], light[1], light[2], 77}));
}

// Every form of the rows gives the formula's pixels across whole rows
// (groups, tails, the centre's full weight, the tail weight), in one
// sector and in sectors that start at odd columns.
TEST_F(CSpotlightBaseTest, EveryRowFormPaintsTheFormula) {
    open(1.0);
    auto* spot = at<CSpotlightBase>("spot");
    ASSERT_NE(spot, nullptr);
    const int previous = CRowKernel::get();
    for (int level : {CRowKernel::kScalar, CRowKernel::kSse2, CRowKernel::kAvx2}) {
        if (!CRowKernel::isAvailable(level)) continue;
        CRowKernel::select(level);
        for (std::int32_t cell : {700, 37}) {
            SectorGrid grid(0, 0, 700, 100, cell, 100, pixelOf(kSpotlightBaseUnder));
            render(grid, {spot});
            int wrong = 0;
            for (std::int32_t y : {0, 37, 50, 99}) {
                for (std::int32_t x = 0; x < 700; ++x) {
                    const std::int64_t w = falloff(positionOf(x - 50.0, y - 50.0, 320.0), 32768.0);
                    if (bytesOf(grid.pixel(x, y)) != lit(kSpotlightBaseUnder, light, w) && ++wrong <= 3)
                        ADD_FAILURE() << "form " << level << ", cells " << cell << ": pixel " << x << ", " << y;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
    CRowKernel::select(previous);
}

// What leaves the pixels as they are: brightness 0, a transparent light,
// no light colour, a radius of 0 or one that does not parse. A tiny radius
// puts every pixel far beyond the table: the tail weight everywhere.
TEST_F(CSpotlightBaseTest, DrawsNothingWithoutLightOrRadius) {
    open(1.0);
    for (const char* name : {"spot-dark", "spot-clear", "spot-uncoloured", "spot-zero", "spot-bad"}) {
        auto* spot = at<CSpotlightBase>(name);
        ASSERT_NE(spot, nullptr) << name;
        SectorGrid grid(0, 0, 700, 100, pixelOf(kSpotlightBaseUnder));
        render(grid, {spot});
        EXPECT_FALSE(spot->isDrawing()) << name;
        for (std::uint32_t p : grid.pixels()) ASSERT_EQ(p, pixelOf(kSpotlightBaseUnder)) << name;
    }
    auto* tiny = at<CSpotlightBase>("spot-tiny");
    ASSERT_NE(tiny, nullptr);
    SectorGrid grid(0, 0, 700, 100, pixelOf(kSpotlightBaseUnder));
    render(grid, {tiny});
    const PixelBytes tail = lit(kSpotlightBaseUnder, light, 56);
    EXPECT_EQ(bytesOf(grid.pixel(51, 50)), tail);
    EXPECT_EQ(bytesOf(grid.pixel(699, 0)), tail);
    EXPECT_EQ(tiny->weightAt(1e300), 56);
    EXPECT_EQ(tiny->weightAt(std::nan("")), 56);
}

// Brightness 3 pushes the weights past a full blend: every channel stops
// at 0 or 255 instead of wrapping round.
TEST_F(CSpotlightBaseTest, OvershootIsClamped) {
    open(1.0);
    auto* spot = at<CSpotlightBase>("spot-bright");
    ASSERT_NE(spot, nullptr);
    const PixelBytes under{100, 5, 250, 1};
    SectorGrid grid(0, 0, 700, 100, pixelOf(under));
    render(grid, {spot});
    for (std::int32_t x : {50, 80, 150, 370}) {
        const std::int64_t w = falloff(positionOf(x - 50.0, 0, 320.0), 3 * 32768.0);
        EXPECT_EQ(bytesOf(grid.pixel(x, 50)), lit(under, light, w)) << x;
    }
    // At the centre the blend goes three times the way to the light: red
    // and green would pass 255 unclamped, blue fall below 0.
    int outside = 0;
    for (int c = 0; c < 3; ++c) {
        const int raw = under[c] + 3 * (light[c] - under[c]);
        outside += raw < 0 || raw > 255;
    }
    EXPECT_EQ(outside, 3);
    EXPECT_EQ(bytesOf(grid.pixel(50, 50)), lit(under, light, 3 * 32768));
    EXPECT_EQ(CSpotlightBase::blendPixel(pixelOf({255, 0, 10, 3}), pixelOf({0, 255, 10, 0}), 4194304),
              pixelOf({0, 255, 10, 3}));
}

// The centre and radius texts: a percentage of the window's size from the
// view's own left and top edge, plus a percentage of the view's position
// in the window; a plain number times the UI scale.
TEST_F(CSpotlightBaseTest, CentreAndRadiusTexts) {
    open(1.0);
    auto* box = at<CSpotlightBase>("spot-window");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->prepareForFrame());
    // 0.3 x 700 - 0.75 x 100, 0.2 x 100 - 0.75 x 20; radius half of 200.
    EXPECT_DOUBLE_EQ(box->getCenterX(), 135.0);
    EXPECT_DOUBLE_EQ(box->getCenterY(), 5.0);
    EXPECT_DOUBLE_EQ(box->getRadius(), 100.0);
    SectorGrid grid(100, 20, 200, 50, pixelOf(kSpotlightBaseUnder));
    render(grid, {box});
    const std::int64_t w = falloff(positionOf(250 - 235.0, 30 - 25.0, 100.0), 32768.0);
    EXPECT_EQ(bytesOf(grid.pixel(250, 30)), lit(kSpotlightBaseUnder, light, w));

    setScale(2.0, 2.0);
    auto* spot = at<CSpotlightBase>("spot");
    ASSERT_NE(spot, nullptr);
    ASSERT_TRUE(spot->prepareForFrame());
    EXPECT_DOUBLE_EQ(spot->getRadius(), 640.0);
    EXPECT_DOUBLE_EQ(spot->getCenterX(), 100.0);
    SectorGrid wide(0, 0, 1400, 200, pixelOf(kSpotlightBaseUnder));
    render(wide, {spot});
    const std::int64_t at640 = falloff(positionOf(640, 0, 640), 32768.0);
    EXPECT_NEAR(at640 / 32768.0, 0.105, 0.002);
    EXPECT_EQ(bytesOf(wide.pixel(740, 100)), lit(kSpotlightBaseUnder, light, at640));
}

// The table is sampled again only when the intensity (light opacity x
// brightness) changes, not on every frame.
TEST_F(CSpotlightBaseTest, TableFollowsTheIntensity) {
    open(1.0);
    auto* spot = at<CSpotlightBase>("spot");
    ASSERT_NE(spot, nullptr);
    ASSERT_TRUE(spot->prepareForFrame());
    const std::uint32_t first = spot->getTableRevision();
    EXPECT_DOUBLE_EQ(spot->getWeight(0), 32768.0);
    ASSERT_TRUE(spot->prepareForFrame());
    EXPECT_EQ(spot->getTableRevision(), first);
    ramp("Spot")->opacity = 0.5;
    ASSERT_TRUE(spot->prepareForFrame());
    EXPECT_EQ(spot->getTableRevision(), first + 1);
    EXPECT_DOUBLE_EQ(spot->getWeight(0), 16384.0);
    ASSERT_TRUE(spot->prepareForFrame());
    EXPECT_EQ(spot->getTableRevision(), first + 1);
}

}  // namespace
