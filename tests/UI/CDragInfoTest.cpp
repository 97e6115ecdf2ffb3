// The drag tracker on the headless platform: what the tracked values do with
// limits, a master and Shift, what happens to the cursor, and positions and
// cursor moves in an editor's window away from the screen's origin.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/CDragInfo.h"
#include "UI/CViewArea.h"
#include "UI/DragTestSupport.h"
#include "UI/PopupTestSupport.h"

using DragInfoTest = DragTest;

namespace {

struct Move {
    double dx;         // pointer movement along x, screen points
    double value;      // the first value's x afterwards
    double step;       // its step x
};

}  // namespace

TEST_F(DragInfoTest, LimitsHoldTheValueOnTheWayOrAfterEachStep) {
    struct Case {
        const char* name;
        bool raw;  // setLimits (raw-limit mode), else limits from rectangles
        std::vector<Move> moves;
    };
    const Case cases[] = {
        // Clamped on the way: back only once the excess is travelled back.
        {"raw", true, {{90, 90, 90}, {30, 100, 10}, {-10, 100, 0}, {-20, 80, -20}}},
        // Clamped after each step: back at once.
        {"clamped", false, {{90, 90, 90}, {30, 100, 30}, {-10, 90, -10}, {-20, 70, -20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDragInfo tracker;
        move(100, 50);
        ASSERT_EQ(tracker.startDrag(knob, nullptr, false, false, false), nullptr);
        if (c.raw)
            tracker.setLimits(0, 100);
        else
            tracker.setLimitsFromRects(0, 0, 100, 100, 0, 0, 0, 0);
        EXPECT_EQ(tracker.isRawLimitMode(), c.raw);
        double x = 100;
        for (const Move& m : c.moves) {
            x += m.dx;
            move(x, 50);
            tracker.update(false, false);
            EXPECT_DOUBLE_EQ(tracker.getValue(0).valueX, m.value) << m.dx;
            EXPECT_DOUBLE_EQ(tracker.getValue(0).stepX, m.step) << m.dx;
            EXPECT_DOUBLE_EQ(tracker.getValue(0).totalX, x - 100);
        }
        tracker.endDrag();
    }
}

TEST_F(DragInfoTest, ALimitAtTheCurrentValueStopsOneDirection) {
    CDragInfo tracker;
    move(100, 100);
    tracker.startDrag(knob, nullptr, true, false, false);
    struct Step {
        double y;           // pointer y
        bool limitAfter;    // setLimitAtCurrent after the update
        double value;       // the first value's y
    };
    const Step steps[] = {
        {140, true, 40},   // positive: a maximum at 40
        {150, false, 40},  // no further
        {145, false, 35},  // back at once
        {60, true, -50},   // negative: a minimum at -50 (the maximum goes)
        {20, false, -50},
        {70, false, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.y);
        move(100, s.y);
        tracker.update(false, false);
        if (s.limitAfter) tracker.setLimitAtCurrent();
        EXPECT_DOUBLE_EQ(tracker.getValue(0).valueY, s.value);
        EXPECT_DOUBLE_EQ(tracker.getValue(0).valueX, 0.0);
    }
}

TEST_F(DragInfoTest, AFollowerTakesTheMastersStepsAndIgnoresThePointer) {
    CView* other = view(mainView, "other");
    ASSERT_TRUE(other);
    CDragInfo master;
    CDragInfo follower;
    move(10, 10);
    master.startDrag(knob, nullptr, false, false, false);
    master.setLimits(0, 50);
    move(500, 500);  // the follower starts where the master did
    follower.startDrag(other, &master, false, false, false);
    double sx = 0, sy = 0;
    follower.getStartPosition(sx, sy);
    EXPECT_EQ(sx, 10.0);
    EXPECT_EQ(sy, 10.0);

    const double pointer[] = {40, 80, 70};  // steps +30, +40 (clamped to +20), -10 (raw 60 stays)
    const double expected[] = {30, 50, 50};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        move(pointer[i], 10);
        master.update(false, false);
        follower.update(false, false);
        EXPECT_DOUBLE_EQ(follower.getValue(0).valueX, expected[i]);
        EXPECT_DOUBLE_EQ(follower.getValue(0).valueY, 0.0);
    }
    follower.endDrag();
    EXPECT_EQ(follower.getMaster(), nullptr);
    master.endDrag();
}

TEST_F(DragInfoTest, ShiftAndThePixelRatioScaleTheMovement) {
    struct Case {
        const char* name;
        const char* shiftSetting;
        double pixelRatio;
        bool shift;
        double expected;  // for 30 points to the right
    };
    const Case cases[] = {
        {"plain", "0", 1.0, false, 30.0},
        {"shift at 0", "0", 1.0, true, 30.0 / 1.5},
        {"shift at 1", "1", 1.0, true, 30.0 / (1.5 * 20.0 / 3.0)},
        {"pixel ratio 2", "0", 2.0, false, 60.0},
    };
    CViewScaleRecord* record = mainView->getArea()->scaleRecord();
    ASSERT_TRUE(record);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(set(settings, "shift-key-precision", c.shiftSetting), "");
        record->pixelRatio = c.pixelRatio;
        record->invPixelRatio = 1.0 / c.pixelRatio;
        CDragInfo tracker;
        move(100, 100);
        tracker.startDrag(knob, nullptr, false, false, false);
        move(130, 100);
        tracker.update(c.shift, true);
        EXPECT_NEAR(tracker.getValue(0).valueX, c.expected, 1e-12);
        tracker.endDrag();
    }
}

TEST_F(DragInfoTest, TheCursorHidesDuringTheDragAndComesBackToTheStart) {
    struct Case {
        const char* name;
        bool tablet, hide, returnCursor;
        std::vector<int> calls;
        std::vector<std::string> warps;  // wrap to the window's centre, then back to the start
        int wraps;
    };
    const Case cases[] = {
        {"hide and return", false, true, true, {1, 0}, {"300,200", "100,100"}, 1},
        {"hide only", false, true, false, {1, 0}, {"300,200"}, 1},
        {"neither", false, false, false, {}, {"300,200"}, 1},
        {"return only", false, false, true, {}, {"300,200", "100,100"}, 1},
        {"tablet mode", true, true, true, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(set(settings, "tablet-mode", c.tablet ? "true" : "false"), "");
        platform.pointer.clearRecords();
        window->wraps = 0;
        CDragInfo tracker;
        move(100, 100);
        tracker.startDrag(knob, nullptr, true, c.hide, c.returnCursor);
        // Hidden at the first update, not at the start.
        EXPECT_TRUE(cursorCalls().empty());
        move(100, 110);
        tracker.update(false, false);
        EXPECT_EQ(tracker.getValue(0).valueY, 10.0);
        // The wrap-around moves the cursor; the move is no movement.
        tracker.wrapAroundCursor();
        EXPECT_EQ(tracker.getValue(0).valueY, 10.0);
        move(c.tablet ? 100 : 300, c.tablet ? 115 : 205);
        tracker.update(false, false);
        EXPECT_EQ(tracker.getValue(0).valueY, 15.0);
        tracker.endDrag();
        tracker.endDrag();  // harmless
        EXPECT_EQ(cursorCalls(), c.calls);
        EXPECT_EQ(warps(), c.warps);
        EXPECT_EQ(window->wraps, c.wraps);
        EXPECT_EQ(hid().cursorHideCounter, 0);
        EXPECT_TRUE(hid().getHandlers().isEmpty());
        EXPECT_FALSE(tracker.isActive());
    }
}

TEST_F(DragInfoTest, EachDragHoldsOneHideRequestAtMost) {
    CDragInfo tracker;
    move(0, 0);
    tracker.startDrag(knob, nullptr, false, true, false);
    for (int x = 1; x <= 3; ++x) {
        move(x, 0);
        tracker.update(false, false);
    }
    tracker.warpCursorBack();
    EXPECT_EQ(hid().cursorHideCounter, 1);
    EXPECT_EQ(warps(), std::vector<std::string>{"0,0"});
    // Started again while running: registered once, values reset, and the
    // hide request of the first drag given back.
    tracker.startDrag(knob, nullptr, false, true, false);
    EXPECT_EQ(hid().getHandlers().count(), 1);
    EXPECT_EQ(tracker.getValue(0).valueX, 0.0);
    EXPECT_EQ(hid().cursorHideCounter, 0);
    move(5, 0);
    tracker.update(false, false);
    tracker.endDrag();
    EXPECT_EQ(cursorCalls(), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(hid().cursorHideCounter, 0);
}

namespace {

const CCreatorTableEntry kWindowCreators[] = {
    creatorRow<CGlobalSettings>("test:draginfo-settings"),
    TRV_CREATOR_END,
};

// A drag in an editor's window whose content starts at (200, 150) on
// screen with two pixels a point; the view "knob" starts at (30, 60) in
// window pixels.
class DragInfoWindowTest : public PopupTest {
protected:
    void SetUp() override {
        PopupTest::SetUp();
        registerTestCreators(kWindowCreators);
        ASSERT_NE(child(ui, "global-settings", "test:draginfo-settings"), nullptr);
        ASSERT_NE(openMain(true), nullptr);
        knob = placedView(main->getRootView(), "knob", 10, 20, 40, 10);
        ASSERT_NE(knob, nullptr);
        takeEvents();
    }
    void move(double x, double y) {
        platform.pointer.setPosition(x, y);
        shared->getHIDInfo().updateFromSystem(true, true);
    }

    PopupTestView* knob = nullptr;
};

}  // namespace

TEST_F(DragInfoWindowTest, PositionsAreWindowPixelsAndTheCursorGoesBackThroughTheWindow) {
    CDragInfo tracker;
    move(230, 180);
    tracker.startDrag(knob, nullptr, false, true, true);
    double x = 0, y = 0;
    tracker.getStartPosition(x, y);
    EXPECT_EQ(x, 60.0);
    EXPECT_EQ(y, 60.0);
    move(240, 185);
    tracker.update(false, false);
    EXPECT_EQ(tracker.getValue(0).valueX, 20.0);
    EXPECT_EQ(tracker.getValue(0).valueY, 10.0);
    EXPECT_EQ(shared->getHIDInfo().cursorHideCounter, 1);
    // Back to where the drag started, in screen points.
    tracker.endDrag();
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"ui.main.window:move-mouse-cursor 230,180"});
    EXPECT_EQ(shared->getHIDInfo().cursorHideCounter, 0);
    // The centre of a rectangle of the view: (20, 10) from its corner.
    tracker.moveCursorToRectCenter(0, 0, 40, 20);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{"ui.main.window:move-mouse-cursor 225,185"});
}

