// The static views painted the way the renderer splits a window: a panel of
// Sectors.xml (tiled picture, textured frame, caption with outline and
// shadow, picture button, alternative readouts with a leading ellipsis and
// a selection, gradient and spotlight over them, UI scale 2) painted as one
// sector, as four sectors with other origins, and as those four sectors
// painted by the framework's worker pool at once. Each view's paint only
// reads what its prepare made, so the pixels are the same every way. Runs
// in the AddressSanitizer program and in the ThreadSanitizer one.

#include "UI/ControlTestSupport.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/TextTestSupport.h"

namespace {

constexpr std::uint32_t kControlSectorBackground = 0x283848;

class ControlSectorTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        for (const char* tone : {"FrameFill", "CapText", "CapText_Hover", "CapShadow", "Spot"})
            addTone(tone, toneOf(tone));
        CFont block;
        texttest::buildFont(block);
        resources.add("sector-test/block.fnt", block);
        ASSERT_NE(solidSet("is-tile", {{3, 2, 0x6080A0, 0xE0E0E0}}, {}, 2.0), nullptr);
        std::vector<SolidFrame> pieces = {{2, 3, 0xC02020, 0xFFFFFF}, {3, 2, 0x20C020, 0xFFFFFF},
                                          {4, 2, 0x2020C0, 0xFFFFFF}, {2, 3, 0xC0C020, 0xFFFFFF},
                                          {3, 3, 0x802080},           {4, 3, 0x208080},
                                          {3, 3, 0x808020},           {4, 3, 0x404040},
                                          {5, 3, 0xA0A0A0, 0xFF00FF}};
        ASSERT_NE(solidSet("is-frame", pieces, {}, 2.0), nullptr);
        ASSERT_NE(openWindow(2.0, 2.0, "40", "30"), nullptr);
        load("Sectors.xml");
        for (const char* name : {"tiles", "frame", "caption", "button", "readout", "editing", "gradient", "spot"})
            views.push_back(at<CView>(name));
        // The second readout being edited: everything selected.
        if (CView* editing = at<CView>("editing")) {
            CAttrMap args;
            args.getOrCreate("is-tab")->value.setInt(1);
            ASSERT_EQ(takeErrorText(editing->runEvent(CString("focus"), args)), "");
        }
    }
    static const char* toneOf(const char* name) {
        const std::string n = name;
        return n == "FrameFill"       ? "3050A0"
               : n == "CapText"       ? "F0D080"
               : n == "CapText_Hover" ? "80F0D0"
               : n == "CapShadow"     ? "102030"
                                      : "FFF0C0";
    }

    std::vector<CView*> views;
};

TEST_F(ControlSectorTest, SectorsAndThreadsPaintTheSamePixels) {
    for (CView* v : views) ASSERT_NE(v, nullptr);
    SectorGrid one(0, 0, 80, 60, rgbPixel(kControlSectorBackground));
    render(one, views);
    const std::vector<std::uint32_t> expected = one.pixels();
    // The views left their marks on most of the window.
    int changed = 0;
    for (std::uint32_t p : expected) changed += p != rgbPixel(kControlSectorBackground);
    EXPECT_GT(changed, 80 * 60 * 3 / 4);
    // The narrow readout draws two letters and three dots; the other has
    // its text selected.
    EXPECT_EQ(at<CReadOutAlt>("readout")->getGlyphItems().count(), 5);
    EXPECT_TRUE(at<CReadOutAlt>("editing")->hasSelection());

    // Four sectors whose seams cut through every view.
    SectorGrid four(0, 0, 80, 60, 41, 31, rgbPixel(kControlSectorBackground));
    ASSERT_EQ(four.sectors.size(), 4u);
    render(four, views);
    EXPECT_EQ(four.pixels(), expected);

    for (int round = 0; round < 8; ++round) {
        SectorGrid threaded(0, 0, 80, 60, 41, 31, rgbPixel(kControlSectorBackground));
        render(threaded, views, true);
        ASSERT_EQ(threaded.pixels(), expected) << "round " << round;
    }
}

}  // namespace
