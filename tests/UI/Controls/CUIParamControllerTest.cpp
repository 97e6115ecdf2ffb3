// The drag controller on the headless platform, with a simple-attribute UI
// param: the cursor during gestures, the gesture state, the update timer,
// the scale readout and the fallback without global settings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/CUIParam.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/DragTestSupport.h"

namespace {

// Each test starts with the UI param "p" at 0.5, and every controller from controller() edits it
// at sensitivity 1.
class UIParamControllerTest : public DragTest {
protected:
    void SetUp() override {
        DragTest::SetUp();
        param = simpleParam("p", 0.5);
        ASSERT_TRUE(param);
    }

    // A controller below the knob editing "ui.owner.p".
    CUIParamController* controller(const char* name, std::vector<std::pair<const char*, const char*>> attrs = {}) {
        // These pairs go after the caller's own attributes, so every controller made here edits
        // "ui.owner.p" at sensitivity 1.
        attrs.push_back({"ui-param", "ui.owner.p"});
        attrs.push_back({"sensitivity", "1"});
        CAttrMap map;
        for (const auto& [key, text] : attrs) map.getOrCreate(key)->value.setFromText(CString(text));
        CUIParamController* made = nullptr;
        // A creation error is recorded as a failure but does not stop the test; made can then stay
        // null, which is why each caller asserts on the result.
        EXPECT_EQ(takeErrorText(knob->createChild(&made, CString("test:drag-controller"), CString(name), false,
                                                  nullptr, &map)),
                  "");
        return made;
    }
    // The first component of the normalized value in group -1.
    double valueOf() { return param->getNormalizedValue(0, -1)[0]; }

    CUIParam* param = nullptr;
};

}  // namespace

TEST_F(UIParamControllerTest, ARelativeDragHidesAndWrapsTheCursorAndPutsItBack) {
    CUIParamController* c = controller("ctl", {{"is-vertical", "true"}});
    ASSERT_TRUE(c);
    move(100, 100);
    c->beginEdit(CUIParamController::kModeShift, 0, 1, nullptr, false, false);
    EXPECT_TRUE(cursorCalls().empty());
    // Four points up raises the value by 0.2, from 0.5 to 0.7. The first drag hides the cursor
    // (call 1) and wraps the pointer once.
    move(100, 96);
    c->drag(false, false, false);
    EXPECT_NEAR(valueOf(), 0.7, 1e-4);
    EXPECT_EQ(cursorCalls(), std::vector<int>{1});
    EXPECT_EQ(window->wraps, 1);
    // Measured on from where the wrap-around left the pointer.
    move(300, 198);
    c->drag(false, false, false);
    EXPECT_NEAR(valueOf(), 0.8, 1e-4);
    c->endEdit();
    EXPECT_EQ(cursorCalls(), (std::vector<int>{1, 0}));
    // Both drags leave the pointer at the wrap spot 300,200. The edit then puts it back at
    // 100,100, where the gesture began.
    EXPECT_EQ(warps(), (std::vector<std::string>{"300,200", "300,200", "100,100"}));
    EXPECT_FALSE(c->isEditing());
    // Ending the edit leaves no elements behind.
    EXPECT_EQ(c->getElementCount(), 0);
}

TEST_F(UIParamControllerTest, GesturesChangeOnlyInTheirMode) {
    CUIParamController* c = controller("ctl", {{"is-vertical", "true"}});
    ASSERT_TRUE(c);
    move(100, 100);
    // No gesture yet.
    c->drag(false, false, false);
    // Outside a gesture, neither a drag nor an absolute value changes the param.
    c->setNormalizedValue(0.9);
    EXPECT_NEAR(valueOf(), 0.5, 1e-4);

    // Absolute: drags do nothing, the cursor stays as it is.
    c->beginEdit(CUIParamController::kModeAbsolute, -1, -1, nullptr, false, false);
    move(100, 50);
    c->drag(false, false, false);
    EXPECT_NEAR(valueOf(), 0.5, 1e-4);
    // Only in absolute mode does an absolute value get through; the whole gesture calls no cursor
    // function and makes no warp.
    c->setNormalizedValue(0.25);
    EXPECT_NEAR(valueOf(), 0.25, 1e-4);
    c->endEdit();
    EXPECT_TRUE(cursorCalls().empty());
    EXPECT_TRUE(warps().empty());
    EXPECT_EQ(window->wraps, 0);

    // Relative: absolute values do nothing.
    c->beginEdit(CUIParamController::kModeShift, -1, -1, nullptr, false, false);
    // In shift mode the 0.9 is ignored, so the value stays at 0.25.
    c->setNormalizedValue(0.9);
    EXPECT_NEAR(valueOf(), 0.25, 1e-4);
    c->endEdit();

    // A controller without a parent view starts nothing.
    auto* lone = dynamic_cast<CUIParamController*>(
        view(ui, "lone", {{"is-root-view", "true"}, {"ui-param", "ui.owner.p"}, {"sensitivity", "1"}},
             "test:drag-controller"));
    ASSERT_TRUE(lone);
    ASSERT_EQ(lone->getParentView(), nullptr);
    lone->beginEdit(CUIParamController::kModeShift, -1, -1, nullptr, false, false);
    EXPECT_FALSE(lone->isEditing());
}

TEST_F(UIParamControllerTest, WithAnUpdateTimerValuesWaitForTheTick) {
    CUIParamController* c = controller("ctl", {{"timer-tag", "test:drag-timer"}, {"update-fps", "10"}});
    ASSERT_TRUE(c);
    CObject* timer = c->getUpdateTimer();
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->getName(), CString("update-timer"));
    EXPECT_EQ(timer->getAttrInt("fps"), 10);
    // A new rate is set on the same timer object; no second timer is made.
    ASSERT_EQ(set(c, "update-fps", "25"), "");
    EXPECT_EQ(c->getUpdateTimer(), timer);
    EXPECT_EQ(timer->getAttrInt("fps"), 25);

    // Horizontal: right raises. Each drag wraps the pointer to the window's
    // centre, so the moves are relative to where it is.
    auto nudge = [&](double dx) {
        double x = 0, y = 0;
        platform.pointer.getPosition(x, y);
        move(x + dx, y);
        c->drag(false, false, false);
    };
    move(100, 100);
    c->beginEdit(CUIParamController::kModeShift, 0, 1, nullptr, false, false);
    // The nudges add up to 2 points, so 0.1 is pending. The value stays at 0.5 until the timer's
    // tick applies it, giving 0.6.
    for (double dx : {1.0, 2.0, -1.0}) nudge(dx);
    EXPECT_NEAR(valueOf(), 0.5, 1e-4);
    ASSERT_EQ(takeErrorText(timer->fireEvent(CString("tick"), false)), "");
    EXPECT_NEAR(valueOf(), 0.6, 1e-4);
    // The next 0.2 is still pending when the edit ends, and endEdit applies it without waiting for
    // a tick, giving 0.8.
    nudge(4);
    EXPECT_NEAR(valueOf(), 0.6, 1e-4);
    c->endEdit();
    EXPECT_NEAR(valueOf(), 0.8, 1e-4);

    // A rate of 0 removes the timer, both as the controller's timer and as its "update-timer"
    // child.
    ASSERT_EQ(set(c, "update-fps", "0"), "");
    EXPECT_EQ(c->getUpdateTimer(), nullptr);
    EXPECT_EQ(c->findChild(CString("update-timer")), nullptr);
}

TEST_F(UIParamControllerTest, AScaleGestureShowsItsPercentage) {
    CObject* box = plain(ui, "scale-box");
    CObject* readout = plain(box, "readout");
    ASSERT_TRUE(box && readout);
    CUIParamController* c = controller("ctl", {{"scale-readout", "ui.scale-box.readout"}});
    ASSERT_TRUE(c);
    auto gesture = [&](const char* name, CAttrMap& args) {
        ASSERT_EQ(takeErrorText(c->runEvent(CString(name), args)), "") << name;
    };
    CAttrMap none;
    struct Case {
        double dx;  // horizontal: the offset is -0.05 per point to the right
        const char* title;
    };
    for (const Case& k : {Case{-3, "85%"}, Case{10, "150%"}}) {
        SCOPED_TRACE(k.title);
        move(100, 100);
        gesture("start-scale", none);
        // Each scale gesture starts its readout at 100% and shows the box.
        EXPECT_EQ(readout->getAttrStr("title"), CString("100%"));
        EXPECT_EQ(box->getAttrInt("is-hidden"), 0);
        move(100 + k.dx, 100);
        gesture("advance-scale", none);
        EXPECT_EQ(readout->getAttrStr("title"), CString(k.title));
        // Finishing hides the box again and leaves no edit open.
        gesture("finish-scale", none);
        EXPECT_EQ(box->getAttrInt("is-hidden"), 1);
        EXPECT_FALSE(c->isEditing());
    }
}

TEST_F(UIParamControllerTest, WithoutGlobalSettingsTheFirstPrecisionsServe) {
    // With the settings object destroyed, the controller must fall back to its first precisions.
    CObject::destroy(settings);
    settings = nullptr;
    CUIParamController* c = controller("ctl", {{"is-vertical", "true"}});
    ASSERT_TRUE(c);
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        // The value is reset so that each pass starts from 0.5 and must reach 0.7 again.
        param->setNormalizedValue(0, -1, CUIParamValue{{0.5, 0, 0, 0}});
        move(100, 100);
        c->beginEdit(CUIParamController::kModeShift, 0, 1, nullptr, false, false);
        move(100, 96);
        c->drag(false, false, false);
        EXPECT_NEAR(valueOf(), 0.7, 1e-4);
        c->endEdit();
    }
    // With the fallback precisions, the wheel step adds 0.2 / 1.5 to the 0.7 left by the drags.
    c->wheel(0, 1, true, 1.0);
    EXPECT_NEAR(valueOf(), 0.7 + 0.2 / 1.5, 1e-4);
    int lines = 0;
    for (const std::string& line : log.lines) lines += line.find("Global settings not found") != std::string::npos;
    // The missing-settings warning appears only once, even though the controller was used for two
    // edits and a wheel step.
    EXPECT_EQ(lines, 1);
}
