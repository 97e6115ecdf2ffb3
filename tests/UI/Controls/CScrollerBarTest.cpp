// The scroller bar: offset and ratio limits, the drawn thumb, the binding
// to a real scrollable view, the wheel and the snapshots.
//
// Every bar is 200 px long at UI scale 1, so the shortest thumb is 40 px
// (0.2 of the bar). The scrolled view shows half of its content.

#include <cmath>
#include <string>

#include "UI/CViewArea.h"
#include "UI/ControlRecordSupport.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CScrollerBar.h"

namespace {

class CScrollerBarTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        openWindow(1.0);
        // Frame 0 body, 1 end cap, 2 start cap, 3 end handle, 4 start handle.
        solidSet("is-bar", {{10, 2, 0x808080}, {10, 4, 0xFF0000}, {10, 4, 0x00FF00}, {10, 10, 0x0000FF},
                            {10, 10, 0xFFFF00}});
        load("Scrollers.xml");
        area = at<CView>("area");
        bar = at<CScrollerBar>("v.bar");
        // The scrolled view sits before the bars, so its first report came
        // before they listened: it reports again, as its next update would.
        if (area) {
            EXPECT_EQ(takeErrorText(area->requestScrollerUpdate()), "");
        }
    }
    double areaOffset() const { return area->getArea()->property(CViewArea::kOffsetY); }
    CView* area = nullptr;
    CScrollerBar* bar = nullptr;
};

}  // namespace


// Offsets are held in [0, 1 - ratio], ratios in [minimum ratio, 1]; the end
// handle keeps the visible part inside the content; values that are not
// finite are refused.
TEST_F(CScrollerBarTest, OffsetAndRatioLimits) {
    ASSERT_TRUE(area && bar);
    ASSERT_EQ(set(area, "min-ratio-y", "0.1"), "");
    struct Case {
        double startOffset, startRatio;
        double value;
        int what;  // 0 offset, 1 ratio centred, -1 ratio end handle
        double offset, ratio;
    } cases[] = {
        {0.0, 0.3, 1.2, 0, 0.7, 0.3},   {0.5, 0.3, -0.1, 0, 0.0, 0.3},  {0.0, 0.5, 0.05, 1, 0.2, 0.1},
        {0.0, 0.5, 1.7, 1, 0.0, 1.0},   {0.8, 0.1, 0.5, -1, 0.8, 0.2},  {0.2, 0.3, NAN, 0, 0.2, 0.3},
        {0.2, 0.3, INFINITY, 1, 0.2, 0.3},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(takeErrorText(bar->setRatio(c.startRatio, CScrollerBar::kModeEnd, true)), "");
        ASSERT_EQ(takeErrorText(bar->setOffset(c.startOffset, true, true)), "");
        ASSERT_EQ(takeErrorText(bar->setRatio(c.startRatio, CScrollerBar::kModeEnd, true)), "");
        ASSERT_DOUBLE_EQ(bar->getOffset(), c.startOffset);
        CError* e = c.what == 0 ? bar->setOffset(c.value, true, true)
                                : bar->setRatio(c.value, c.what == 1 ? CScrollerBar::kModeCentre : CScrollerBar::kModeEnd, true);
        EXPECT_EQ(takeErrorText(e), "");
        EXPECT_NEAR(bar->getOffset(), c.offset, 1e-12) << c.value;
        EXPECT_NEAR(bar->getRatio(), c.ratio, 1e-12) << c.value;
        EXPECT_NEAR(areaOffset(), c.offset, 1e-12) << c.value;
    }
}

// A change within the relative epsilon writes nothing to the scrolled view.
TEST_F(CScrollerBarTest, UnchangedOffsetWritesNothing) {
    ASSERT_TRUE(area && bar);
    ASSERT_EQ(takeErrorText(bar->setOffset(0.25, true, true)), "");
    ASSERT_EQ(set(area, "offset-y", "0.4"), "");  // the bar does not know
    ASSERT_EQ(takeErrorText(bar->setOffset(0.25 * (1.0 + 1e-16), true, true)), "");
    EXPECT_DOUBLE_EQ(areaOffset(), 0.4);
}


// The thumb is at least 40 px of 200; a ratio of 0.05 gets a thumb centred
// on the visible part inside the bar; the enlarged thumb moves half as far
// as the offset and still covers the visible part.
TEST_F(CScrollerBarTest, ThumbGeometry) {
    ASSERT_TRUE(area && bar);
    ASSERT_EQ(set(area, "min-ratio-y", "0.01"), "");
    ASSERT_EQ(takeErrorText(bar->setOffset(0.5, false, true)), "");
    ASSERT_EQ(takeErrorText(bar->setRatio(0.05, CScrollerBar::kModeCentre, false)), "");
    // Offset 0.5 + 0.45 / 2 = 0.725; thumb 0.2 centred on [0.725, 0.775].
    EXPECT_NEAR(bar->getOffset(), 0.725, 1e-12);
    EXPECT_NEAR(bar->getThumbLength(), 0.2, 1e-12);
    EXPECT_NEAR(bar->getThumbStart(), 0.75 - 0.1, 1e-12);
    const CViewRect& middle = bar->getZone(CScrollerBar::kPartMiddle);
    EXPECT_NEAR(middle.height, 40.0, 1e-9);
    EXPECT_NEAR(middle.y, 130.0, 1e-9);
    // Near the end the thumb stays inside the bar.
    ASSERT_EQ(takeErrorText(bar->setOffset(0.95, false, true)), "");
    EXPECT_NEAR(bar->getOffset(), 0.95, 1e-12);
    EXPECT_LE(bar->getThumbStart() + bar->getThumbLength(), 1.0 + 1e-12);
    EXPECT_GE(bar->getThumbStart() + bar->getThumbLength(), 1.0 - 1e-12);
    // Half speed: from 0.3 to 0.4 the thumb moves 0.05.
    ASSERT_EQ(takeErrorText(bar->setOffset(0.3, false, true)), "");
    const double before = bar->getThumbStart();
    ASSERT_LE(before, 0.3);
    ASSERT_EQ(takeErrorText(bar->setOffset(0.4, false, true)), "");
    const double moved = bar->getThumbStart() - before;
    EXPECT_TRUE(std::fabs(moved - 0.05) < 1e-12 || bar->getThumbStart() + 0.2 == 0.45) << moved;
    EXPECT_LE(bar->getThumbStart(), 0.4);
    EXPECT_GE(bar->getThumbStart() + bar->getThumbLength(), 0.45 - 1e-12);
}

// One write-back: the scrolled view reports "update-scroller", the bar
// re-reads the same values and writes nothing more; reports are ignored
// during a drag.
TEST_F(CScrollerBarTest, WriteBackSettlesAndDragIgnoresReports) {
    ASSERT_TRUE(area && bar);
    ASSERT_EQ(takeErrorText(bar->setOffset(0.3, true, true)), "");
    ASSERT_EQ(takeErrorText(area->requestScrollerUpdate()), "");
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.3);
    EXPECT_DOUBLE_EQ(areaOffset(), 0.3);
    // During a drag a report changes nothing.
    const CViewRect& zone = bar->getZone(CScrollerBar::kPartMiddle);
    ASSERT_EQ(mouse(bar, "mouse-press", 160, zone.y + 5), "");
    ASSERT_EQ(set(area, "offset-y", "0.1"), "");
    ASSERT_EQ(takeErrorText(area->requestScrollerUpdate()), "");
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.3);
    ASSERT_EQ(mouse(bar, "mouse-release", 160, zone.y + 5), "");
    ASSERT_EQ(takeErrorText(area->requestScrollerUpdate()), "");
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.1);
}



// A write-back reaches the scrolled view, whose next area update reports
// "update-scroller" once; the bar's re-read of its own values changes
// nothing, so no further report follows.
TEST_F(CScrollerBarTest, WriteBackReportsOnceAndSettles) {
    ASSERT_TRUE(area && bar);
    ControlRecorder* recorder = makeRecorder(ui);
    ASSERT_NE(recorder, nullptr);
    recorder->listenTo(area, "update-scroller");
    layout();
    pump();
    recorder->take();
    ASSERT_EQ(takeErrorText(bar->setOffset(0.3, true, true)), "");
    for (int i = 0; i < 3; ++i) {
        layout();
        pump();
    }
    EXPECT_EQ(recorder->take(), (std::vector<std::string>{"update-scroller"}));
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.3);
    EXPECT_DOUBLE_EQ(areaOffset(), 0.3);
}

// One wheel step over a half-visible view moves the offset by -0.25.
TEST_F(CScrollerBarTest, WheelStep) {
    ASSERT_TRUE(area && bar);
    ASSERT_EQ(takeErrorText(bar->setOffset(0.5, true, true)), "");
    const CViewRect& clip = area->getLastClipRect();
    const CViewRect& total = area->getLastTotalRect();
    ASSERT_NEAR(clip.height / total.height, 0.5, 1e-12);
    ASSERT_EQ(mouse(bar, "mouse-wheel", 160, 5, 0, 1.0), "");
    EXPECT_NEAR(bar->getOffset(), 0.25, 1e-12);
}



// Snapshots: the first switch shows the whole content, the second returns.
TEST_F(CScrollerBarTest, Snapshots) {
    ASSERT_TRUE(area && bar);
    ASSERT_EQ(takeErrorText(bar->setOffset(0.3, true, true)), "");
    ASSERT_EQ(takeErrorText(bar->runEvent(CString("switch-snapshot"))), "");
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.0);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 1.0);
    ASSERT_EQ(takeErrorText(bar->runEvent(CString("switch-snapshot"))), "");
    EXPECT_DOUBLE_EQ(bar->getOffset(), 0.3);
    EXPECT_DOUBLE_EQ(bar->getRatio(), 0.5);
}

