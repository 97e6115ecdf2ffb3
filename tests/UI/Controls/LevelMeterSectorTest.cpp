// The lamp meter painted the way the renderer splits a window: "lamp" of
// LevelMeters.xml at UI scale 2 with lamps fully lit, half lit (halo and
// lamp faded) and dark, painted as one sector, as four sectors whose seams
// cut through the lamps, and as those four sectors painted by the
// framework's worker pool at once. paint only reads the draw list that
// prepare built, so the pixels are the same every way. The steps a lamp
// tells the audio side hold for the pixels it draws. Runs in the
// AddressSanitizer program and in the ThreadSanitizer one.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "UI/CLevelMeterListener.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CLevelMeterSimple.h"

namespace {

constexpr std::uint32_t kMeterBackground = 0x283848;

class LevelMeterSectorTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        ASSERT_NE(openWindow(2.0, 1.0, "60", "45"), nullptr);
        // The lamp narrower than its halo, which shows beside it.
        ASSERT_NE(solidSet("is-lamp", {{4, 3, 0x404040}, {4, 3, 0xFFFF00}, {2, 3, 0xFF2000}},
                           {{"Back", 0, 0}, {"Halo", 1, 1}, {"Lamp", 2, 2}}),
                  nullptr);
        load("LevelMeters.xml");
        lamp = at<CLevelMeterSimple>("lamp");
    }
    void feed(std::uint32_t channel, double levelDb, double peakDb) {
        CAudioVizDataMeter record;
        record.channel = channel;
        record.level = std::pow(10.0, levelDb / 20.0);
        record.peak = std::pow(10.0, peakDb / 20.0);
        auto* listener = at<CLevelMeterListener>("lamp.listener");
        static_cast<CVizListener*>(listener)->onVizFrame(CString("s"), record);
    }

    CLevelMeterSimple* lamp = nullptr;
};

TEST_F(LevelMeterSectorTest, SectorsAndThreadsPaintTheSamePixels) {
    ASSERT_NE(lamp, nullptr);
    // Channel 0 at -9 dB: rows 0 and 1 dark, row 2 half, rows 3-5 full.
    // Channel 1 at -3 dB with a peak above 0 dB: OL lit, row 1 half.
    feed(0, -9.0, -1.0);
    feed(1, -3.0, 1.0);
    ASSERT_NEAR(lamp->intensity(0, 2), 0.5, 1e-9);
    ASSERT_EQ(lamp->intensity(1, 0), 1.0);
    const std::vector<CView*> views = {lamp};

    SectorGrid one(0, 0, 120, 90, rgbPixel(kMeterBackground));
    render(one, views);
    const std::vector<std::uint32_t> expected = one.pixels();
    // Twelve lamps of 8 x 6 pixels with their layers.
    int changed = 0;
    for (std::uint32_t p : expected) changed += p != rgbPixel(kMeterBackground);
    EXPECT_GE(changed, 12 * 8 * 6);

    // Four sectors whose seams cut through both columns and the rows.
    SectorGrid four(0, 0, 120, 90, 61, 47, rgbPixel(kMeterBackground));
    ASSERT_EQ(four.sectors.size(), 4u);
    render(four, views);
    EXPECT_EQ(four.pixels(), expected);

    for (int round = 0; round < 8; ++round) {
        SectorGrid threaded(0, 0, 120, 90, 61, 47, rgbPixel(kMeterBackground));
        render(threaded, views, true);
        ASSERT_EQ(threaded.pixels(), expected) << "round " << round;
    }
}

// The lowest lamp (-96 to -48 dB) at a quarter and at three quarters of
// its span, where its image and its halo fade: a change of its share by
// nine tenths of the step it tells moves no pixel by more than the one
// level rounding may add; three steps move one by two levels or more.
TEST_F(LevelMeterSectorTest, ALampsStepsHoldForThePixelsItDraws) {
    ASSERT_NE(lamp, nullptr);
    const std::vector<CView*> views = {lamp};
    auto pixelsAt = [&](double share) {
        feed(0, -96.0 + 48.0 * share, -50.0);
        SectorGrid grid(0, 0, 120, 90, rgbPixel(kMeterBackground));
        render(grid, views);
        return grid.pixels();
    };
    auto largestChange = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        int most = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8)
                most = std::max(most, std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
        return most;
    };
    pixelsAt(0.5);  // the images made for the window
    for (const double share : {0.25, 0.75}) {
        SCOPED_TRACE(share);
        const std::vector<std::uint32_t> before = pixelsAt(share);
        const double step = lamp->lampStep(5, share > 0.5);
        ASSERT_GT(step, 0.0);
        ASSERT_LT(step, 1.0 / 8.0);
        EXPECT_NE(step, CLevelMeterSimple::kUnmeasuredStep) << "measured, not assumed";
        EXPECT_LE(largestChange(before, pixelsAt(share + 0.9 * step)), 1);
        EXPECT_GE(largestChange(before, pixelsAt(share + 3.0 * step)), 2);
    }
}

}  // namespace
