// The simple slider in a real window on the headless platform, driven by
// the headless pointer: drags through its controller at the drag scale
// 2 x drag precision / pixel ratio, the pointer brought back to the spot it
// grabbed, presses beside the handle, double clicks, the wheel, and a
// cancelled press.
//
// Settings: "drag-precision" 1 (0.001), "mouse-wheel-precision" 0 (0.2),
// "shift-key-precision" 0 (2/3). The slider "h" of Sliders.xml starts at
// 0.5; its handle frames are 10 x 10 pixels, the shadow 14 x 14.

#include <cmath>
#include <string>

#include "Platform/UI/CPlatformPointer.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/ReadOutAltTestSupport.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"

namespace {

class CSimpleSliderWindowTest : public ReadOutAltTest {
protected:
    void SetUp() override {
        ReadOutAltTest::SetUp();
        ASSERT_EQ(set(settings, "drag-precision", "1"), "");
        ASSERT_EQ(set(settings, "mouse-wheel-precision", "0"), "");
        ASSERT_EQ(set(settings, "shift-key-precision", "0"), "");
        // Frames 0, 1 handle, 2, 3, 4 pit, 5 shadow.
        ASSERT_NE(solidSet("is-slider", {{10, 10, 0xFF0000},
                                         {10, 10, 0x00FF00},
                                         {4, 6, 0x404040},
                                         {4, 6, 0x606060},
                                         {4, 6, 0x808080},
                                         {14, 14, 0x101010}}),
                  nullptr);
    }

    // The editor at a pixel ratio with the slider "h".
    CSimpleSlider* openSlider(double ratio) {
        openEditor(ratio, 400, 300);
        load("Sliders.xml");
        frame();
        return at<CSimpleSlider>("h");
    }
    static double valueOf(CSimpleSlider* s) {
        auto* param = dynamic_cast<CUIParam*>(s->findChild(CString("ui-param")));
        return param ? param->getNormalizedValue(0, param->getGroup())[0] : -1.0;
    }
    // The handle point in pixels of the slider's view.
    static double handleX(CSimpleSlider* s) { return s->getHandleX() - s->getLastTotalRect().x; }
    static double handleY(CSimpleSlider* s) { return s->getHandleY() - s->getLastTotalRect().y; }
    // The screen point of (x, y) pixels of the slider.
    CPlatformRect screenOf(CSimpleSlider* s, double x, double y) {
        double ax = 0.0, ay = 0.0;
        editor->getActualPos(ax, ay);
        const CViewRect& total = s->getLastTotalRect();
        return CPlatformRect{ax + (total.x + x) / scale, ay + (total.y + y) / scale, 0.0, 0.0};
    }
    void down(CSimpleSlider* s, double x, double y, int clicks = 1) {
        platform->pointer.setButtons(CPlatformPointer::kButtonLeft);
        press(s, x, y, clicks);
    }
    void up() {
        platform->pointer.setButtons(0);
        release();
    }
};

// A drag moves the value by 2 x 0.001 / pixel ratio per window pixel (up to
// the end of the range, also past the slider's end), hides the cursor and, at the release, puts the
// pointer at its press offset from the handle point, shown again; the edit
// is closed.
TEST_F(CSimpleSliderWindowTest, DragMovesTheValueAtTheDragScaleAndReturnsThePointer) {
    struct Case {
        double ratio;
        double movePx;  // window pixels to the right
        double value;
    } cases[] = {
        {1.0, 280.0, 1.0},
        {1.0, 40.0, 0.5 + 40 * 0.002},
        {2.0, 40.0, 0.5 + 40 * 0.001},
        {2.0, -60.0, 0.5 - 60 * 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        SCOPED_TRACE(c.movePx);
        CSimpleSlider* s = openSlider(c.ratio);
        ASSERT_NE(s, nullptr);
        ASSERT_DOUBLE_EQ(valueOf(s), 0.5);
        const double grabX = handleX(s) + 2.0, grabY = handleY(s) - 1.0;
        platform->pointer.clearRecords();
        down(s, grabX, grabY);
        ASSERT_TRUE(s->getController()->isEditing());
        // Two steps, so that the tracker sees movement after its start.
        moveTo(s, grabX + c.movePx / 2.0, grabY);
        moveTo(s, grabX + c.movePx, grabY);
        EXPECT_NEAR(valueOf(s), c.value, 1e-9);
        EXPECT_TRUE(platform->pointer.isCursorHidden());
        up();
        EXPECT_FALSE(s->getController()->isEditing());
        EXPECT_FALSE(platform->pointer.isCursorHidden());
        EXPECT_NEAR(valueOf(s), c.value, 1e-9);
        // The pointer sits at the same offset from the handle point as at
        // the press.
        const auto& warps = platform->pointer.getWarps();
        ASSERT_GT(warps.count(), 0);
        const CPlatformRect expected = screenOf(s, handleX(s) + 2.0, handleY(s) - 1.0);
        EXPECT_NEAR(warps[warps.count() - 1].x, expected.x, 1e-9);
        EXPECT_NEAR(warps[warps.count() - 1].y, expected.y, 1e-9);
        closeEditor();
    }
}

// A press 1 px outside 0.4 of the handle size starts nothing, and the
// moves after it change nothing; the wheel works anywhere over the slider,
// finer with Shift.
TEST_F(CSimpleSliderWindowTest, PressBesideTheHandleDoesNothingAndTheWheelWorksAnywhere) {
    CSimpleSlider* s = openSlider(1.0);
    ASSERT_NE(s, nullptr);
    double w = 0.0, h = 0.0;
    s->getImageSize(0, true, w, h, true);
    const double hx = handleX(s), hy = handleY(s);
    const double points[][2] = {{hx + 0.4 * w + 1.0, hy}, {hx - 0.4 * w - 1.0, hy}, {hx, hy + 0.4 * h + 1.0}};
    for (const auto& p : points) {
        down(s, p[0], p[1]);
        EXPECT_FALSE(s->getController()->isEditing());
        moveTo(s, p[0] + 30.0, p[1]);
        up();
        EXPECT_DOUBLE_EQ(valueOf(s), 0.5);
        EXPECT_DOUBLE_EQ(handleX(s), hx);
    }
    // Over the pit, away from the handle.
    moveTo(s, 5.0, hy);
    EXPECT_TRUE(surface->injectMouseWheel(1.0));
    EXPECT_NEAR(valueOf(s), 0.7, 1e-9);
    platform->pointer.setModifiers(CPlatformPointer::kModifierShift);
    EXPECT_TRUE(surface->injectMouseWheel(-1.0));
    platform->pointer.setModifiers(0);
    // Stored with four decimals.
    EXPECT_NEAR(valueOf(s), 0.7 - 0.2 * 2.0 / 3.0, 1e-4);
}

// A cancelled press ends the drag as a release does: the edit closes, the
// cursor shows again and the value stays where the drag left it.
TEST_F(CSimpleSliderWindowTest, CancelEndsTheDragAsAReleaseDoes) {
    CSimpleSlider* s = openSlider(1.0);
    ASSERT_NE(s, nullptr);
    const double x = handleX(s), y = handleY(s);
    down(s, x, y);
    moveTo(s, x + 10.0, y);
    moveTo(s, x + 20.0, y);
    ASSERT_TRUE(s->getController()->isEditing());
    ASSERT_TRUE(platform->pointer.isCursorHidden());
    ASSERT_EQ(takeErrorText(s->runEvent(CString("mouse-cancel"))), "");
    EXPECT_FALSE(s->getController()->isEditing());
    EXPECT_FALSE(platform->pointer.isCursorHidden());
    EXPECT_NEAR(valueOf(s), 0.54, 1e-9);
    moveTo(s, x + 40.0, y);
    EXPECT_NEAR(valueOf(s), 0.54, 1e-9);
    up();
}

// A double click on the handle resets the value to its default (0.25)
// without starting an edit; one on the pit changes nothing.
TEST_F(CSimpleSliderWindowTest, DoubleClickOnTheHandleResets) {
    CSimpleSlider* s = openSlider(1.0);
    ASSERT_NE(s, nullptr);
    const double hx = handleX(s), hy = handleY(s);
    struct Case {
        double x;
        double value;
    } cases[] = {{4.0, 0.5}, {hx, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        down(s, c.x, hy);
        up();
        down(s, c.x, hy, 2);
        EXPECT_FALSE(s->getController()->isEditing());
        up();
        EXPECT_NEAR(valueOf(s), c.value, 1e-9);
    }
}

// A vertical slider draws the handle at the top for value 0 and at the
// bottom for value 1: 5 and 200 - 5 pixels down the view.
TEST_F(CSimpleSliderWindowTest, VerticalSliderPutsValueOneAtTheBottom) {
    ASSERT_NE(openSlider(1.0), nullptr);
    auto* v = at<CSimpleSlider>("v");
    ASSERT_NE(v, nullptr);
    CObject* param = v->findChild(CString("ui-param"));
    ASSERT_NE(param, nullptr);
    const struct {
        const char* value;
        double y;
    } cases[] = {{"0", 5.0}, {"1", 195.0}, {"0.5", 100.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(set(param, "shared-attribute-value", c.value), "");
        frame();
        EXPECT_DOUBLE_EQ(handleY(v), c.y);
        EXPECT_DOUBLE_EQ(handleX(v), 10.0);
    }
}

// The shadow shows around the idle handle; not while dragging, nor with
// "ui-style-shadow-hidden".
TEST_F(CSimpleSliderWindowTest, ShadowHiddenWhileDraggingOrByStyle) {
    CSimpleSlider* s = openSlider(1.0);
    ASSERT_NE(s, nullptr);
    // The test's frames have their origin at the image point: 12 pixels
    // right of it lies outside the handle, inside the shadow.
    const int px = s->getHandleX() + 12, py = s->getHandleY() + 2;
    const std::uint32_t background = shown(px, py + 30);
    EXPECT_EQ(shown(px, py), 0x101010u) << std::hex << background;
    down(s, handleX(s), handleY(s));
    frame();
    EXPECT_EQ(shown(px, py), background);
    up();
    frame();
    EXPECT_EQ(shown(px, py), 0x101010u) << std::hex << background;
    ASSERT_EQ(set(s, "ui-style-shadow-hidden", "true"), "");
    frame();
    EXPECT_TRUE(s->isShadowHidden());
    EXPECT_EQ(shown(px, py), background);
}

}  // namespace
