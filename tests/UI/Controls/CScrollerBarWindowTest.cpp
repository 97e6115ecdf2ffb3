// The scroller bar in a real window on the headless platform, driven by
// the headless pointer: thumb drags within the tracker's limits, the two
// resize handles, the right-drag zoom, the cursor hidden and re-centred,
// cancelled presses, timed scrolling of a track press and of the arrow
// buttons (on the scroll timer's own ticks), a zero step size, a pan
// gesture's double click, the UI params that mirror the bar and the
// parent's "shown" state, at once in the first second and animated later.
//
// Every bar is 200 pixels long (UI scale and pixel ratio 1), so a pixel
// along it is 0.005 of the content; the scrolled view shows half of it.

#include <cmath>
#include <string>

#include "Platform/UI/CPlatformPointer.h"
#include "Core/CTimerQueued.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/ReadOutAltTestSupport.h"
#include "UI/Controls/CScrollerBar.h"

namespace {

class CScrollerBarWindowTest : public ReadOutAltTest {
protected:
    void SetUp() override {
        ReadOutAltTest::SetUp();
        // Frame 0 body, 1 end cap, 2 start cap, 3 end handle, 4 start handle.
        ASSERT_NE(solidSet("is-bar", {{10, 2, 0x808080}, {10, 4, 0xFF0000}, {10, 4, 0x00FF00}, {10, 10, 0x0000FF},
                                      {10, 10, 0xFFFF00}}),
                  nullptr);
        openEditor(1.0, 400, 300);
        load("Scrollers.xml");
        area = at<CView>("area");
        ASSERT_NE(area, nullptr);
        // The scrolled view reported before the bars listened.
        ASSERT_EQ(takeErrorText(area->requestScrollerUpdate()), "");
        frame();
    }
    CScrollerBar* bar(const char* holder) { return at<CScrollerBar>((std::string(holder) + ".bar").c_str()); }
    // The bar at offset o and ratio r.
    void place(CScrollerBar* b, double o, double r) {
        ASSERT_EQ(takeErrorText(b->setRatio(r, CScrollerBar::kModeCentre, true)), "");
        ASSERT_EQ(takeErrorText(b->setOffset(o, true, true)), "");
        ASSERT_NEAR(b->getOffset(), o, 1e-12);
        ASSERT_NEAR(b->getRatio(), r, 1e-12);
    }
    static double centreX(const CViewRect& z) { return z.x + z.width / 2.0; }
    static double centreY(const CViewRect& z) { return z.y + z.height / 2.0; }
    void down(CView* v, double x, double y) {
        platform->pointer.setButtons(CPlatformPointer::kButtonLeft);
        press(v, x, y);
    }
    void up() {
        platform->pointer.setButtons(0);
        release();
    }
    // The screen point of (x, y) pixels of a view.
    CPlatformRect screenOf(CView* v, double x, double y) {
        double ax = 0.0, ay = 0.0;
        editor->getActualPos(ax, ay);
        const CViewRect& total = v->getLastTotalRect();
        return CPlatformRect{ax + total.x + x, ay + total.y + y, 0.0, 0.0};
    }

    CView* area = nullptr;
};

// The middle of a non-resizeable bar follows the pointer (0.005 per pixel)
// inside [0, 1 - ratio]: past either end it stops, and it moves again (by
// the step that brings the pointer back over the excess) only once the
// pointer is back over the excess. The thumb is as long as the visible
// part, so the cursor stays shown.
TEST_F(CScrollerBarWindowTest, ThumbDragStaysWithinItsLimits) {
    CScrollerBar* b = bar("v");
    ASSERT_NE(b, nullptr);
    place(b, 0.0, 0.5);
    const CViewRect zone = b->getZone(CScrollerBar::kPartMiddle);
    const double x = centreX(zone), y = centreY(zone);
    platform->pointer.clearRecords();
    down(b, x, y);
    struct Step {
        double dy;  // from the press
        double offset;
    } steps[] = {
        {30.0, 0.15}, {-20.0, 0.0}, {-60.0, 0.0}, {-10.0, 0.0},  // back over the excess: still at 0
        {10.0, 0.1},                                            // then the step past it
        {130.0, 0.5}, {150.0, 0.5}, {120.0, 0.5}, {95.0, 0.375},
    };
    for (const Step& s : steps) {
        moveTo(b, x, y + s.dy);
        EXPECT_NEAR(b->getOffset(), s.offset, 1e-9) << s.dy;
        EXPECT_NEAR(area->getArea()->property(CViewArea::kOffsetY), s.offset, 1e-9) << s.dy;
    }
    EXPECT_FALSE(platform->pointer.isCursorHidden());
    up();
    EXPECT_EQ(b->getDragPart(), CScrollerBar::kPartNone);
    EXPECT_EQ(platform->pointer.getCursorCalls().count(), 0);
    EXPECT_EQ(platform->pointer.getWarps().count(), 0);
}

// With a thumb longer than the visible part the cursor is hidden during the
// drag and, at the release, shown again on the thumb's centre.
TEST_F(CScrollerBarWindowTest, EnlargedThumbHidesTheCursorAndRecentresIt) {
    CScrollerBar* b = bar("v");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(set(area, "min-ratio-y", "0.01"), "");
    place(b, 0.2, 0.1);
    ASSERT_GT(b->getThumbLength(), b->getRatio());
    const CViewRect zone = b->getZone(CScrollerBar::kPartMiddle);
    const double x = centreX(zone), y = centreY(zone);
    platform->pointer.clearRecords();
    down(b, x, y);
    moveTo(b, x, y + 10.0);
    moveTo(b, x, y + 20.0);
    EXPECT_NEAR(b->getOffset(), 0.3, 1e-9);
    EXPECT_TRUE(platform->pointer.isCursorHidden());
    up();
    EXPECT_FALSE(platform->pointer.isCursorHidden());
    const CViewRect moved = b->getZone(CScrollerBar::kPartMiddle);
    const auto& warps = platform->pointer.getWarps();
    ASSERT_GT(warps.count(), 0);
    const CPlatformRect expected = screenOf(b, centreX(moved), centreY(moved));
    EXPECT_NEAR(warps[warps.count() - 1].x, expected.x, 1e-9);
    EXPECT_NEAR(warps[warps.count() - 1].y, expected.y, 1e-9);
}

// The start handle keeps the visible part's end and stops at 0; the end
// handle keeps its start and stops at offset + ratio = 1. Both hide the
// cursor while they drag and show it again at the release.
TEST_F(CScrollerBarWindowTest, HandleDragsKeepTheOtherEndAndStopAtTheEdges) {
    CScrollerBar* b = bar("r");
    ASSERT_NE(b, nullptr);
    struct Case {
        std::int32_t part;
        double dy1, offset1, ratio1;  // first move from the press
        double dy2, offset2, ratio2;  // second move
    } cases[] = {
        {CScrollerBar::kPartStart, 20.0, 0.35, 0.4, -60.0, 0.0, 0.75},
        {CScrollerBar::kPartEnd, -20.0, 0.25, 0.4, 100.0, 0.25, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        place(b, 0.25, 0.5);
        const CViewRect zone = b->getZone(c.part);
        const double x = centreX(zone), y = centreY(zone);
        platform->pointer.clearRecords();
        down(b, x, y);
        ASSERT_EQ(b->getDragPart(), c.part);
        moveTo(b, x, y + c.dy1);
        EXPECT_NEAR(b->getOffset(), c.offset1, 1e-9);
        EXPECT_NEAR(b->getRatio(), c.ratio1, 1e-9);
        EXPECT_TRUE(platform->pointer.isCursorHidden());
        moveTo(b, x, y + c.dy2);
        EXPECT_NEAR(b->getOffset(), c.offset2, 1e-9);
        EXPECT_NEAR(b->getRatio(), c.ratio2, 1e-9);
        up();
        EXPECT_EQ(b->getDragPart(), CScrollerBar::kPartNone);
        EXPECT_FALSE(platform->pointer.isCursorHidden());
    }
}

// A cancelled press ends a handle drag as a release does: the cursor shows
// again and later moves change nothing.
TEST_F(CScrollerBarWindowTest, CancelEndsTheDrag) {
    CScrollerBar* b = bar("r");
    ASSERT_NE(b, nullptr);
    place(b, 0.25, 0.5);
    const CViewRect zone = b->getZone(CScrollerBar::kPartEnd);
    const double x = centreX(zone), y = centreY(zone);
    down(b, x, y);
    moveTo(b, x, y - 20.0);
    ASSERT_TRUE(platform->pointer.isCursorHidden());
    ASSERT_EQ(takeErrorText(b->runEvent(CString("mouse-cancel"))), "");
    EXPECT_EQ(b->getDragPart(), CScrollerBar::kPartNone);
    EXPECT_FALSE(platform->pointer.isCursorHidden());
    EXPECT_FALSE(b->isRepeatActive());
    moveTo(b, x, y - 40.0);
    EXPECT_NEAR(b->getRatio(), 0.4, 1e-9);
    up();
}

// A press on the track below the thumb moves 0.9 page (in whole steps of
// "scroll-step-size") at once; from 0.2 s on at most one such move per 1/8 s.
// With a zero step size the distance is not quantised.
TEST_F(CScrollerBarWindowTest, TrackPressScrollsInTimedSteps) {
    CScrollerBar* b = bar("v");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(set(area, "min-ratio-y", "0.01"), "");
    struct Case {
        const char* stepSize;
        double page;  // the distance of one move (0.9 page quantised), in pages
    } cases[] = {{"0.1", 0.9}, {"0.4", 0.8}, {"0", 0.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepSize);
        ASSERT_EQ(set(b, "scroll-step-size", c.stepSize), "");
        place(b, 0.0, 0.1);
        const double step = c.page * 0.1;
        // Near the end of the bar: far below the thumb.
        down(b, 10.0, 195.0);
        EXPECT_NEAR(b->getOffset(), step, 1e-9);
        ASSERT_TRUE(b->isRepeatActive());
        // Before 0.2 s nothing more.
        wait(150);
        ASSERT_EQ(takeErrorText(b->runEvent(CString("scroll-timer"))), "");
        EXPECT_NEAR(b->getOffset(), step, 1e-9);
        wait(60);
        ASSERT_EQ(takeErrorText(b->runEvent(CString("scroll-timer"))), "");
        EXPECT_NEAR(b->getOffset(), 2 * step, 1e-9);
        // Within the next 1/8 s at most one more.
        ASSERT_EQ(takeErrorText(b->runEvent(CString("scroll-timer"))), "");
        EXPECT_NEAR(b->getOffset(), 2 * step, 1e-9);
        wait(130);
        ASSERT_EQ(takeErrorText(b->runEvent(CString("scroll-timer"))), "");
        EXPECT_NEAR(b->getOffset(), 3 * step, 1e-9);
        EXPECT_TRUE(std::isfinite(b->getOffset()));
        up();
        EXPECT_FALSE(b->isRepeatActive());
    }
}

// Timed track scrolling stops once the thumb covers the press point; the
// pointer moved above the thumb turns it back.
TEST_F(CScrollerBarWindowTest, TrackScrollingStopsAtThePointerAndFollowsItBack) {
    CScrollerBar* b = bar("v");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(set(area, "min-ratio-y", "0.01"), "");
    place(b, 0.0, 0.1);
    // 0.3 of the bar, below the thumb; one move is 0.09.
    down(b, 10.0, 60.0);
    EXPECT_NEAR(b->getOffset(), 0.09, 1e-9);
    auto tick = [&](int ms) {
        wait(ms);
        EXPECT_EQ(takeErrorText(b->runEvent(CString("scroll-timer"))), "");
        return b->getOffset();
    };
    EXPECT_NEAR(tick(210), 0.18, 1e-9);
    EXPECT_NEAR(tick(130), 0.27, 1e-9);
    // [0.27, 0.37] covers 0.3.
    EXPECT_NEAR(tick(130), 0.27, 1e-9);
    EXPECT_NEAR(tick(130), 0.27, 1e-9);
    // 0.05 of the bar, above the thumb.
    ASSERT_LT(10.0, b->getZone(CScrollerBar::kPartMiddle).y);
    moveTo(b, 10.0, 10.0);
    EXPECT_NEAR(tick(130), 0.18, 1e-9);
    EXPECT_NEAR(tick(130), 0.09, 1e-9);
    EXPECT_NEAR(tick(130), 0.0, 1e-9);
    EXPECT_NEAR(tick(130), 0.0, 1e-9);
    up();
}

// The arrow buttons' "scroll-start" moves one step at once, forwards for a
// positive "delta" and backwards otherwise; without a step size it moves
// nothing at once and never makes the offset NaN.
TEST_F(CScrollerBarWindowTest, ScrollStartMovesOneStepAtOnce) {
    CScrollerBar* b = bar("v");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(set(area, "min-ratio-y", "0.01"), "");
    struct Case {
        const char* stepSize;
        const char* delta;
        double offset;
    } cases[] = {{"0.1", "1", 0.51}, {"0.1", "0", 0.49}, {"0.1", "-1", 0.49}, {"0.3", "1", 0.53}, {"0", "1", 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepSize);
        SCOPED_TRACE(c.delta);
        ASSERT_EQ(set(b, "scroll-step-size", c.stepSize), "");
        place(b, 0.5, 0.1);
        CAttrMap args;
        args.getOrCreate("delta")->value.setFromText(CString(c.delta));
        ASSERT_EQ(takeErrorText(b->runEvent(CString("scroll-start"), args)), "");
        EXPECT_NEAR(b->getOffset(), c.offset, 1e-9);
        EXPECT_TRUE(b->isRepeatActive());
        EXPECT_TRUE(std::isfinite(b->getRepeatStep()));
        ASSERT_EQ(takeErrorText(b->runEvent(CString("scroll-stop"))), "");
        EXPECT_FALSE(b->isRepeatActive());
    }
}

// A right-drag on the middle of a resizeable bar zooms around the centre:
// 20 pixels to the right on a horizontal bar, or upwards on a vertical one,
// add 0.1 to the ratio; the cursor is hidden meanwhile. A cancelled right
// press ends it as its release would.
TEST_F(CScrollerBarWindowTest, RightDragZoomsAndItsCancelEndsIt) {
    struct Case {
        const char* holder;
        double dx, dy;
        bool cancel;
    } cases[] = {{"h", 20.0, 0.0, false}, {"r", 0.0, -20.0, false}, {"r", 0.0, 20.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        SCOPED_TRACE(c.dy);
        CScrollerBar* b = bar(c.holder);
        ASSERT_NE(b, nullptr);
        place(b, 0.25, 0.5);
        const CViewRect zone = b->getZone(CScrollerBar::kPartMiddle);
        const double x = centreX(zone), y = centreY(zone);
        moveTo(b, x, y);
        platform->pointer.setButtons(CPlatformPointer::kButtonRight);
        ASSERT_TRUE(surface->injectMouseButton('R', true, 1));
        ASSERT_EQ(b->getDragPart(), CScrollerBar::kPartMiddle);
        moveTo(b, x + c.dx / 2.0, y + c.dy / 2.0);
        moveTo(b, x + c.dx, y + c.dy);
        const double sign = c.dx > 0.0 || c.dy < 0.0 ? 1.0 : -1.0;
        EXPECT_NEAR(b->getRatio(), 0.5 + 0.1 * sign, 1e-9);
        EXPECT_NEAR(b->getOffset(), 0.25 - 0.05 * sign, 1e-9);
        EXPECT_TRUE(platform->pointer.isCursorHidden());
        if (c.cancel) {
            ASSERT_EQ(takeErrorText(b->runEvent(CString("mouse-cancel-r"))), "");
            EXPECT_EQ(b->getDragPart(), CScrollerBar::kPartNone);
            EXPECT_FALSE(platform->pointer.isCursorHidden());
        }
        platform->pointer.setButtons(0);
        ASSERT_TRUE(surface->injectMouseButton('R', false, 1));
        EXPECT_EQ(b->getDragPart(), CScrollerBar::kPartNone);
        EXPECT_FALSE(platform->pointer.isCursorHidden());
    }
}

// One wheel step (delta 1) over a bar that is not resizeable moves the
// offset back by half the visible share along the bar's own axis: a
// quarter of the width visible gives 0.125 on a horizontal bar, half of the
// height 0.25 on a vertical one.
TEST_F(CScrollerBarWindowTest, WheelStepFollowsTheBarsAxis) {
    ASSERT_EQ(set(area, "ratio-x", "0.25"), "");
    layout();
    ASSERT_EQ(takeErrorText(area->requestScrollerUpdate()), "");
    const struct {
        const char* holder;
        double share;
    } cases[] = {{"hn", 0.25}, {"v", 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        CScrollerBar* b = bar(c.holder);
        ASSERT_NE(b, nullptr);
        ASSERT_NEAR(b->getRatio(), c.share, 1e-12);
        ASSERT_EQ(takeErrorText(b->setOffset(0.5, true, true)), "");
        moveTo(b, 5.0, 5.0);
        ASSERT_TRUE(surface->injectMouseWheel(1.0));
        EXPECT_NEAR(b->getOffset(), 0.5 - c.share / 2.0, 1e-12);
    }
}

// A held arrow button on the scroll timer's own ticks (25 per second, 40 ms):
// 0.1 page at once, nothing for 0.2 s, then on every tick the whole 0.1-page
// steps of 40 ms at 4 pages per second (0.16 page: two steps); nothing after
// "scroll-stop".
TEST_F(CScrollerBarWindowTest, ArrowRepeatsOnTheTimersTicks) {
    CScrollerBar* b = bar("v");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(set(area, "min-ratio-y", "0.01"), "");
    auto* timer = at<CUpdateTimer>("v.bar.scroll-timer");
    ASSERT_NE(timer, nullptr);
    static const CCreatorTableEntry kTimers[] = {
        creatorRow<CTimerQueued>("test:ctl-timer"),
        TRV_CREATOR_END,
    };
    registerTestCreators(kTimers);
    ASSERT_EQ(takeErrorText(ui->loadXMLData(CString("TimerGroups.xml"), false)), "");
    ASSERT_EQ(set(timer, "fps", "25"), "");
    ASSERT_EQ(timer->getInterval(), 40);
    place(b, 0.0, 0.1);
    CAttrMap args;
    args.getOrCreate("delta")->value.setReal(1.0);
    ASSERT_EQ(takeErrorText(b->runEvent(CString("scroll-start"), args)), "");
    EXPECT_NEAR(b->getOffset(), 0.01, 1e-9);
    double last = b->getOffset();
    int moves = 0;
    for (int elapsed = 10; elapsed <= 600; elapsed += 10) {
        wait(10);
        const double offset = b->getOffset();
        if (offset == last) continue;
        // A tick that lands exactly on the end of the hold time may move or
        // not: the times are compared as seconds in doubles.
        EXPECT_GE(elapsed, 200) << "moved during the hold time";
        EXPECT_NEAR(offset - last, 0.02, 1e-9) << elapsed;
        ++moves;
        last = offset;
    }
    // One move per tick over the 400 ms after the hold time.
    EXPECT_GE(moves, 9);
    EXPECT_LE(moves, 11);
    ASSERT_EQ(takeErrorText(b->runEvent(CString("scroll-stop"))), "");
    wait(200);
    EXPECT_EQ(b->getOffset(), last);
}

// A double click belonging to a pan gesture starts a pan drag of the thumb
// (wherever it lands, the cursor held) instead of switching snapshots as a
// plain double click does; its release ends the drag and the hover.
TEST_F(CScrollerBarWindowTest, PanDoubleClickDragsInsteadOfSwitchingSnapshots) {
    CScrollerBar* b = bar("v");
    ASSERT_NE(b, nullptr);
    for (const bool pan : {false, true}) {
        SCOPED_TRACE(pan);
        place(b, 0.25, 0.5);
        // On the track below the thumb ([50, 150] of 200 pixels).
        moveTo(b, 5.0, 160.0);
        CAttrMap press;
        press.getOrCreate("x")->value.setReal(5.0);
        press.getOrCreate("y")->value.setReal(160.0);
        press.getOrCreate("is-double-click")->value.setInt(1);
        press.getOrCreate("is-pan")->value.setInt(pan ? 1 : 0);
        ASSERT_EQ(takeErrorText(b->runEvent(CString("mouse-press"), press)), "");
        if (!pan) {
            EXPECT_EQ(b->getDragPart(), CScrollerBar::kPartNone);
            EXPECT_DOUBLE_EQ(b->getOffset(), 0.0);
            EXPECT_DOUBLE_EQ(b->getRatio(), 1.0);
            ASSERT_EQ(takeErrorText(b->runEvent(CString("switch-snapshot"))), "");
            continue;
        }
        EXPECT_EQ(b->getDragPart(), CScrollerBar::kPartMiddle);
        EXPECT_EQ(b->getHoverPart(), CScrollerBar::kPartMiddle);
        EXPECT_FALSE(b->isRepeatActive());
        EXPECT_DOUBLE_EQ(b->getOffset(), 0.25);
        EXPECT_DOUBLE_EQ(b->getRatio(), 0.5);
        moveTo(b, 5.0, 170.0);
        moveTo(b, 5.0, 180.0);
        EXPECT_NEAR(b->getOffset(), 0.35, 1e-9);
        EXPECT_TRUE(platform->pointer.isCursorHidden());
        CAttrMap release;
        release.getOrCreate("is-pan")->value.setInt(1);
        ASSERT_EQ(takeErrorText(b->runEvent(CString("mouse-release"), release)), "");
        EXPECT_EQ(b->getDragPart(), CScrollerBar::kPartNone);
        EXPECT_EQ(b->getHoverPart(), CScrollerBar::kPartNone);
        EXPECT_FALSE(platform->pointer.isCursorHidden());
    }
}

// Present and active UI params receive the bar's offset and ratio and move
// it in turn; a bar without params works; a present but inactive param
// disables its bar.
TEST_F(CScrollerBarWindowTest, UIParamsMirrorTheBarAndAnInactiveOneDisablesIt) {
    CScrollerBar* s = bar("s");
    CView* area2 = at<CView>("area2");
    auto* offsetParam = at<CUIParam>("s.bar.ui-param-offset");
    auto* ratioParam = at<CUIParam>("s.bar.ui-param-ratio");
    ASSERT_TRUE(s && area2 && offsetParam && ratioParam);
    auto param = [](CUIParam* p) { return p->getNormalizedValue(0, -1)[0]; };
    auto areaOffset = [&] { return area2->getArea()->property(CViewArea::kOffsetY); };
    // The scrolled view reported before the bar listened.
    ASSERT_EQ(takeErrorText(area2->requestScrollerUpdate()), "");
    EXPECT_FALSE(s->isDisabledInChain());
    ASSERT_NEAR(s->getRatio(), 0.5, 1e-12);

    ASSERT_EQ(takeErrorText(s->setOffset(0.3, true, true)), "");
    EXPECT_NEAR(param(offsetParam), 0.3, 1e-12);
    EXPECT_NEAR(areaOffset(), 0.3, 1e-12);
    ASSERT_EQ(takeErrorText(s->setRatio(0.25, CScrollerBar::kModeEnd, true)), "");
    EXPECT_NEAR(param(ratioParam), 0.25, 1e-12);
    // The params move the scrolled view and the bar.
    ASSERT_EQ(set(offsetParam, "shared-attribute-value", "0.5"), "");
    frame();
    EXPECT_NEAR(areaOffset(), 0.5, 1e-12);
    EXPECT_NEAR(s->getOffset(), 0.5, 1e-12);
    EXPECT_NEAR(s->getRatio(), 0.25, 1e-12);

    CScrollerBar* v = bar("v");
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->isDisabledInChain());
    CScrollerBar* q = bar("q");
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(q->isDisabledInChain());
}

// A bar that is not resizeable sets its parent's "shown" while part of the
// content is hidden and clears it while all is visible: at once during the
// first second after init, faded (0.5 s) afterwards. A view that cannot
// scroll shows as offset 0, ratio 1 and clears "shown".
TEST_F(CScrollerBarWindowTest, ShownStateAtOnceInTheFirstSecondThenAnimated) {
    CScrollerBar* s = bar("s");
    CView* holder = at<CView>("s");
    CView* area2 = at<CView>("area2");
    ASSERT_TRUE(s && holder && area2);
    auto showAll = [&](bool all) {
        ASSERT_EQ(set(area2, "ratio-y", all ? "1" : "0.5"), "");
        ASSERT_EQ(takeErrorText(area2->requestScrollerUpdate()), "");
    };
    // Half visible (reported again: the first report came before the bar
    // listened): shown, at once.
    ASSERT_EQ(takeErrorText(area2->requestScrollerUpdate()), "");
    EXPECT_TRUE(holder->isStateSet(CString("shown")));
    EXPECT_DOUBLE_EQ(holder->getAttrDouble("opacity"), 1.0);
    wait(300);
    showAll(true);
    EXPECT_FALSE(holder->isStateSet(CString("shown")));
    EXPECT_DOUBLE_EQ(holder->getAttrDouble("opacity"), 0.0);
    // After the first second the change fades.
    wait(800);
    showAll(false);
    EXPECT_TRUE(holder->isStateSet(CString("shown")));
    EXPECT_TRUE(holder->isAttrMorphRunning());
    EXPECT_LT(holder->getAttrDouble("opacity"), 1.0);
    wait(200);
    const double fading = holder->getAttrDouble("opacity");
    EXPECT_GT(fading, 0.0);
    EXPECT_LT(fading, 1.0);
    wait(400);
    EXPECT_DOUBLE_EQ(holder->getAttrDouble("opacity"), 1.0);

    CScrollerBar* p = bar("p");
    CView* pHolder = at<CView>("p");
    ASSERT_TRUE(p && pHolder);
    ASSERT_EQ(set(at<CView>("plain"), "offset-y", "0.3"), "");
    ASSERT_EQ(takeErrorText(p->setRatio(0.5, CScrollerBar::kModeCentre, false)), "");
    ASSERT_TRUE(pHolder->isStateSet(CString("shown")));
    ASSERT_EQ(takeErrorText(p->syncFromScrolledView()), "");
    EXPECT_DOUBLE_EQ(p->getOffset(), 0.0);
    EXPECT_DOUBLE_EQ(p->getRatio(), 1.0);
    EXPECT_FALSE(pHolder->isStateSet(CString("shown")));
}

}  // namespace
