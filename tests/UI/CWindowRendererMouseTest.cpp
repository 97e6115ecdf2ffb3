// Mouse input of the window renderer: which view receives each press,
// release, move and wheel turn, under the press, capture and popup rules;
// local coordinates; hover and hint; programmatic cursor moves; auto-click;
// the host's wheel; dropped files.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/CWindowEventArgs.h"
#include "UI/CHIDInfoUpdateHandler.h"
#include "UI/CViewArea.h"
#include "UI/WindowInputTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// The main window "main" (600 x 400 at (100, 50)) with its views, and the
// popup "pop" (200 x 150 at (700, 300)) with "item", opened by "opener".
class CWindowRendererMouseTest : public WindowInputTest {
protected:
    // Opens "main" and places its views. "cap" takes the pointer while pressed, "capall" also lets
    // its children have it, "caphover" also moves the views under the pointer, "dis" is disabled
    // and "text" has the text view type. "pop" names "opener" as its opener and gets the given
    // timer parameters. reset() then clears what the setup left.
    void SetUp() override {
        WindowInputTest::SetUp();
        main = openAt("main", 100, 50, 600, 400);
        ASSERT_NE(main, nullptr);
        CView* m = main->getRootView();
        a = place(m, "a", 10, 10, 100, 100);
        a1 = place(a, "a1", 5, 5, 30, 30);
        b = place(m, "b", 150, 10, 100, 100);
        opener = place(m, "opener", 10, 150, 80, 40);
        dis = place(m, "dis", 150, 150, 50, 50, {{"is-disabled", "true"}});
        // The view type matters: a left press takes the key focus into this view, and auto-click
        // reaches only views of this type.
        text = place(m, "text", 250, 150, 60, 40, {{"is-focusable", "true"}}, "test:input-text-view");
        focus = place(m, "focus", 400, 250, 50, 50, {{"is-focusable", "true"}});
        cap = place(m, "cap", 300, 10, 90, 90, {{"is-intercepting", "true"}});
        capall = place(m, "capall", 400, 10, 90, 90,
                       {{"is-intercepting", "true"}, {"is-intercepting-allow-childs", "true"}});
        capallkid = place(capall, "capallkid", 10, 10, 30, 30);
        caphover = place(m, "caphover", 500, 10, 90, 90,
                         {{"is-intercepting", "true"}, {"is-intercepting-hover-other", "true"}});
        ASSERT_TRUE(a && a1 && b && opener && dis && text && focus && cap && capall && capallkid && caphover);
        pop = openAt("pop", 700, 300, 200, 150,
                     {{"is-popup-window", "true"}, {"opener", "ui.main.opener"}},
                     {{"timer-tag", "test:window-timer"}, {"fps", "20"}});
        ASSERT_NE(pop, nullptr);
        item = place(pop->getRootView(), "item", 20, 20, 100, 40);
        ASSERT_NE(item, nullptr);
        reset();
    }

    // No button held, nothing pressed or captured, no popup, no focus.
    void reset() {
        shared->setPressedButton(CWindowSharedData::kNoPressedButton);
        shared->setRightClickSimulated(false);
        shared->setPressedViewName(CString());
        shared->setInterceptingViewName(CString());
        shared->setActivePopup(nullptr, nullptr);
        EXPECT_EQ(takeErrorText(shared->setKeyFocusView(nullptr, false)), "");
        EXPECT_EQ(set(main->getRootView(), "is-blocked", "0"), "");
        takeEvents();
    }

    // A press or release through the main window's surface, the pointer
    // over the view.
    void button(CView* over, std::int32_t code, bool down) {
        // The last argument is the click count; 2 marks a double click, as the flag test below
        // shows.
        pointTo(over);
        EXPECT_TRUE(main->surface()->injectMouseButton(code, down, 1));
    }

    // The events as the surface sends them, run on the main window; the
    // first line of the error ("" for none).
    std::string send(const char* event, CAttrMap& args) {
        // Only the first line is compared, because a handler's error carries a frame of file and
        // window names after its message.
        return firstLine(takeErrorText(main->runEvent(CString(event), args)));
    }
    // Builds the arguments the surface would build from the pointer's position. It can also add
    // the one flag the surface cannot inject, "is-right-click-simulated", which turns the press
    // into a right-button event.
    std::string sendButton(CView* over, std::int32_t code, bool down, bool simulated) {
        pointTo(over);
        CAttrMap args;
        CWindowEventArgs::Pointer p;
        platform.pointer.getPosition(p.x, p.y);
        CWindowEventArgs::mouseButton(args, code, down, 1, p);
        if (simulated) args.getOrCreate("is-right-click-simulated")->value.setInt(1);
        return send("mouse-button", args);
    }

    InputWindow* main = nullptr;
    InputWindow* pop = nullptr;
    InputView *a = nullptr, *a1 = nullptr, *b = nullptr, *opener = nullptr, *dis = nullptr, *text = nullptr,
              *focus = nullptr, *cap = nullptr, *capall = nullptr, *capallkid = nullptr, *caphover = nullptr,
              *item = nullptr;
};

// ---- Who receives a press, a move and a release ----

TEST_F(CWindowRendererMouseTest, SequencesReachTheViewsThePressCaptureAndPopupRulesName) {
    // kOpenPopup sets the active popup directly rather than through input, and kSimulatedPress
    // sends a press marked as a simulated right click.
    enum Kind { kPress, kRelease, kMove, kOpenPopup, kSimulatedPress };
    struct Step {
        Kind kind;
        InputView* over;
        std::int32_t button = 'L';
    };
    struct Case {
        const char* what;
        bool focusFirst;  // "focus" holds the key focus before
        std::vector<Step> steps;
        Names expected;
    };
    // A release over a view that is neither the pressed view nor its child cancels the press. A
    // release over a child (a1 in a) cancels and then releases on the pressed view. With the popup
    // open, a release over the opener sends nothing, and a press outside closes the popup before
    // reaching the view below.
    const Case cases[] = {
        {"a second button while one is held is ignored", false,
         {{kPress, a, 'L'}, {kPress, a, 'R'}, {kRelease, a, 'R'}, {kRelease, a, 'L'}},
         {"a:mouse-press", "a:mouse-release"}},
        {"a release over an unrelated view cancels the press", false,
         {{kPress, a}, {kRelease, b}},
         {"a:mouse-press", "a:mouse-cancel"}},
        {"a right release elsewhere cancels with the right-button name", false,
         {{kPress, a, 'R'}, {kRelease, b, 'R'}},
         {"a:mouse-press-r", "a:mouse-cancel-r"}},
        {"a release over a child of the pressed view cancels and releases", false,
         {{kPress, a}, {kRelease, a1}},
         {"a:mouse-press", "a:mouse-cancel", "a:mouse-release"}},
        {"the release over the drop-down's opener keeps the popup", false,
         {{kPress, opener}, {kOpenPopup, nullptr}, {kRelease, opener}},
         {"opener:mouse-press"}},
        {"the release over an item of the popup reaches the item", false,
         {{kPress, opener}, {kOpenPopup, nullptr}, {kRelease, item}},
         {"opener:mouse-press", "item:mouse-release"}},
        {"a press outside the popup closes it, then goes below", false,
         {{kOpenPopup, nullptr}, {kPress, b}},
         {"pop:close-window", "b:mouse-press"}},
        {"a press inside the popup leaves it open", false,
         {{kOpenPopup, nullptr}, {kPress, item}},
         {"item:mouse-press"}},
        {"a left press on a disabled view moves the focus away and sends nothing", true,
         {{kPress, dis}, {kRelease, dis}},
         {"focus:blur"}},
        {"a left press on a text view takes the focus", true,
         {{kPress, text}},
         {"focus:blur", "text:focus tab=0", "text:mouse-press"}},
        {"a right press on a text view leaves the focus", true,
         {{kPress, text, 'R'}, {kRelease, text, 'R'}},
         {"text:mouse-press-r", "text:mouse-release-r"}},
        {"a right press elsewhere moves the focus", true,
         {{kPress, b, 'R'}},
         {"focus:blur", "b:mouse-press-r"}},
        {"a capturing view has the moves and the release wherever the pointer is", false,
         {{kPress, cap}, {kMove, b}, {kRelease, b}},
         {"cap:mouse-press", "cap:mouse-move", "cap:mouse-release"}},
        {"a capture that allows children lets its children have the pointer", false,
         {{kPress, capall}, {kMove, capallkid}, {kMove, b}, {kRelease, capallkid}},
         {"capall:mouse-press", "capallkid:mouse-move", "capall:mouse-move", "capall:mouse-cancel",
          "capall:mouse-release"}},
        {"a capture that hovers others moves them too", false,
         {{kPress, caphover}, {kMove, b}, {kRelease, b}},
         {"caphover:mouse-press", "caphover:mouse-move", "b:mouse-move", "caphover:mouse-release"}},
        {"a Control-left press and its left release are right-button events", false,
         {{kSimulatedPress, a, 'R'}, {kRelease, a, 'L'}},
         {"a:mouse-press-r", "a:mouse-release-r"}},
        {"the second extra button", false,
         {{kPress, a, CWindowEventArgs::kButtonBack}, {kRelease, a, CWindowEventArgs::kButtonBack}},
         {"a:mouse-xbutton-press", "a:mouse-xbutton-release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no button held, no capture, no popup and no focus.
        reset();
        // The focus is taken and its events are drained first, so these cases show only the blur
        // that the press causes.
        if (c.focusFirst) {
            ASSERT_EQ(takeErrorText(shared->setKeyFocusView(focus, false)), "");
            takeEvents();
        }
        for (const Step& step : c.steps) {
            InputView* over = step.over;
            switch (step.kind) {
                case kPress:
                case kRelease:
                    pointTo(over);
                    EXPECT_TRUE(main->surface()->injectMouseButton(step.button, step.kind == kPress, 1));
                    break;
                case kSimulatedPress:
                    EXPECT_EQ(sendButton(over, step.button, true, true), "");
                    break;
                case kMove: {
                    const CPlatformRect at = centreOf(over);
                    EXPECT_TRUE(main->surface()->injectMouseMove(at.x, at.y));
                    break;
                }
                case kOpenPopup:
                    // No input is involved: the popup of "opener" becomes the active one, and the
                    // following presses and releases consult it.
                    shared->setActivePopup(opener, pop);
                    break;
            }
        }
        EXPECT_EQ(dispatched(), c.expected);
        // Every sequence ends with no button held and nothing captured.
        EXPECT_EQ(shared->getPressedButton() == CWindowSharedData::kNoPressedButton, c.steps.back().kind != kPress);
    }
}

// With Shift and Alt held and a click count of 2, the press carries is-double-click, is-alt and
// is-shift as 1, and is-ctrl as 0.
TEST_F(CWindowRendererMouseTest, PressAndReleaseCarryTheirFlagsAndTheExtraButton) {
    platform.pointer.setModifiers(CPlatformPointer::kModifierShift | CPlatformPointer::kModifierAlt);
    pointTo(a);
    ASSERT_TRUE(main->surface()->injectMouseButton('L', true, 2));
    EXPECT_EQ(dispatched(), Names{"a:mouse-press"});
    for (const char* name : {"is-double-click", "is-alt", "is-shift"}) {
        EXPECT_EQ(intOf(a->lastArgs, name), 1) << name;
    }
    EXPECT_EQ(intOf(a->lastArgs, "is-ctrl"), 0);
    // The press records the window it happened in by its full name.
    EXPECT_EQ(utf8(shared->getPressWindowName()), "ui.main.window");
    ASSERT_TRUE(main->surface()->injectMouseButton('L', false, 2));
    // The release of a double click has no "is-double-click" at all, rather than a 0.
    EXPECT_EQ(a->lastArgs.findAttr("is-double-click"), nullptr);

    // The extra buttons arrive as "mouse-xbutton": "xbutton" 2 is button 3.
    platform.pointer.setModifiers(CPlatformPointer::kModifierControl);
    // The dispatched() call below also returns the left release from above, because no call read
    // the events after it.
    ASSERT_TRUE(main->surface()->injectMouseButton(CWindowEventArgs::kButtonBack, true, 1));
    EXPECT_EQ(dispatched(), (Names{"a:mouse-release", "a:mouse-xbutton-press"}));
    EXPECT_EQ(intOf(a->lastArgs, "xbutton"), 2);
    EXPECT_EQ(intOf(a->lastArgs, "is-ctrl"), 1);
    ASSERT_TRUE(main->surface()->injectMouseButton(CWindowEventArgs::kButtonBack, false, 1));
    EXPECT_EQ(dispatched(), Names{"a:mouse-xbutton-release"});
    EXPECT_EQ(intOf(a->lastArgs, "xbutton"), 2);
    // The key focus and the press window follow only the left and right
    // buttons.
    EXPECT_EQ(shared->getKeyFocusViewName(), CString());
}

// The first press and release are a plain click. The second press, with click count 2, makes the
// window send "take-screenshot" to "b", the object named by "shot"'s attribute, before the press
// itself reaches "shot".
TEST_F(CWindowRendererMouseTest, DoubleClickAsksTheNamedObjectForAScreenshot) {
    InputView* shot = place(main->getRootView(), "shot", 10, 300, 50, 50,
                            {{"is-screenshot-on-double-click", "ui.main.b"}});
    ASSERT_NE(shot, nullptr);
    pointTo(shot);
    ASSERT_TRUE(main->surface()->injectMouseButton('L', true, 1));
    ASSERT_TRUE(main->surface()->injectMouseButton('L', false, 1));
    ASSERT_TRUE(main->surface()->injectMouseButton('L', true, 2));
    EXPECT_EQ(dispatched(), (Names{"shot:mouse-press", "shot:mouse-release", "b:take-screenshot", "shot:mouse-press"}));
}

// The wheel's delta reaches the view reduced to its sign: 3 becomes 1, -1 stays -1, and 0 is sent
// as a mouse move. A blocked window or a disabled view under the pointer sends nothing and still
// returns no error.
TEST_F(CWindowRendererMouseTest, TheWheelSendsOneStepAndBlockedWindowsAndDisabledViewsEndSilently) {
    struct Case {
        const char* what;
        InputView* over;
        int delta;
        bool blocked;
        Names expected;
        int step;  // the "delta" received
    };
    const Case cases[] = {
        {"three steps down", a, 3, false, {"a:mouse-wheel"}, 1},
        {"one step up", a, -1, false, {"a:mouse-wheel"}, -1},
        {"no movement is a move", a, 0, false, {"a:mouse-move"}, 0},
        {"a blocked window", a, 3, true, {}, 0},
        {"a disabled view", dis, 3, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        ASSERT_EQ(set(main->getRootView(), "is-blocked", c.blocked ? "1" : "0"), "");
        pointTo(c.over);
        CAttrMap args;
        CWindowEventArgs::Pointer p;
        platform.pointer.getPosition(p.x, p.y);
        // The wheel reuses the move's position arguments, with "delta" added to them.
        CWindowEventArgs::mouseMove(args, p);
        args.getOrCreate("delta")->value.setInt(c.delta);
        EXPECT_EQ(send("mouse-wheel", args), "");
        EXPECT_EQ(dispatched(), c.expected);
        // Cases that send a move or nothing leave "delta" unchecked.
        if (c.step != 0) {
            EXPECT_EQ(intOf(c.over->lastArgs, "delta"), c.step);
        }
    }
}

// Only the press is refused. The error keeps the view's message first and names the renderer's
// mouse source file and the window.
TEST_F(CWindowRendererMouseTest, ErrorsOfTheViewsHandlersAreReturnedWithTheWindowsFrame) {
    a->hook = [](TestWindowView*, const std::string& event, CAttrMap*) -> CError* {
        return event == "mouse-press" ? TRV_ERROR("Press refused") : nullptr;
    };
    pointTo(a);
    CAttrMap args;
    CWindowEventArgs::Pointer p;
    platform.pointer.getPosition(p.x, p.y);
    CWindowEventArgs::mouseButton(args, 'L', true, 1, p);
    const std::string error = takeErrorText(main->runEvent(CString("mouse-button"), args));
    EXPECT_EQ(firstLine(error), "Press refused");
    EXPECT_NE(error.find("CWindowRendererMouse.cpp"), std::string::npos);
    EXPECT_NE(error.find("ui.main.window"), std::string::npos);
}

// ---- Local coordinates ----

TEST_F(CWindowRendererMouseTest, LocalCoordinatesComeFromTheActualPositionAndThePixelRatio) {
    // The editor embedded in a host's window at (200, 150), pixel ratio 2:
    // a view at (30, 20) design units lies at (60, 40) window pixels.
    platform.setHostWindowFrame(CPlatformRect{200.0, 150.0, 800.0, 600.0});
    // The host frame is at (200, 150) with size 800 x 600, and each design unit is 2 window
    // pixels.
    platform.setPixelRatio(2.0);
    int host = 0;
    // The root's "ParentWindow" is set to the address of a local int before the editor is made;
    // the editor then reports itself embedded.
    ASSERT_EQ(takeErrorText(root->setAttrPtr(CString("ParentWindow"), &host, true)), "");
    auto* editor = static_cast<InputWindow*>(makeWindow("editor", {}, 300, 200, true, nullptr,
                                                        {{"is-main-window", "true"}}, "test:input-view",
                                                        "test:input-window"));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(lastError, "");
    // The pixel ratio of 2 is checked only after "update-pixel-size" has run on the editor.
    ASSERT_EQ(run(editor, "update-pixel-size"), "");
    ASSERT_TRUE(editor->isEmbedded());
    ASSERT_EQ(editor->getPixelRatio(), 2.0);
    InputView* v = place(editor->getRootView(), "v", 30, 20, 50, 40);
    ASSERT_NE(v, nullptr);
    // The view's area is in window pixels: 30 and 20 design units times 2 give 60 and 40.
    ASSERT_EQ(v->getArea()->totalRect().x, 60.0);
    ASSERT_EQ(v->getArea()->totalRect().y, 40.0);
    takeEvents();

    // The pointer at (250, 190): (250 - 200) x 2 - 60 and (190 - 150) x 2 - 40.
    const double x = 40.0, y = 40.0;
    ASSERT_TRUE(editor->surface()->injectMouseMove(250.0, 190.0));
    ASSERT_TRUE(editor->surface()->injectMouseButton('L', true, 1));
    // The pointer moves half a point right and one point up: (250.5 - 200) x 2 - 60 = 41 and (189
    // - 150) x 2 - 40 = 38, hence x + 1 and y - 2.
    ASSERT_TRUE(editor->surface()->injectMouseMove(250.5, 189.0));
    EXPECT_EQ(dispatched(), (Names{"v:mouse-move", "v:mouse-press", "v:mouse-move"}));
    EXPECT_EQ(realOf(v->lastArgs, "x"), x + 1.0);
    EXPECT_EQ(realOf(v->lastArgs, "y"), y - 2.0);
    EXPECT_EQ(intOf(v->lastArgs, "button"), 'L');
    EXPECT_EQ(intOf(v->lastArgs, "is-button-l"), 0);
    // The release is injected without a move and carries the position of the last move, 41 and 38.
    ASSERT_TRUE(editor->surface()->injectMouseButton('L', false, 1));
    EXPECT_EQ(dispatched(), Names{"v:mouse-release"});
    EXPECT_EQ(realOf(v->lastArgs, "x"), x + 1.0);
    EXPECT_EQ(realOf(v->lastArgs, "y"), y - 2.0);
}

// ---- Hover and hint ----

TEST_F(CWindowRendererMouseTest, HoverAndHintFollowMovesAndButtonsAndTheExitClearsThemOnlyWhenItMay) {
    // The hint of the view under the pointer is shown as the root view's "title".
    ASSERT_EQ(set(a, "hint", "A tip"), "");
    // The hover chain lists the deepest view first, so over "a1" its first entry is
    // "ui.main.a.a1", not "ui.main.a".
    auto top = [this] { return shared->getHoverChain().isEmpty() ? std::string() : utf8(shared->getHoverChain()[0]); };
    auto title = [this] { return utf8(main->getRootView()->getAttrStr("title")); };
    auto move = [this](CView* over) {
        const CPlatformRect at = centreOf(over);
        EXPECT_TRUE(main->surface()->injectMouseMove(at.x, at.y));
    };

    // Opening with the pointer resting elsewhere, and moves outside every
    // view, leave the window unseen by the mouse.
    EXPECT_FALSE(main->isMouseSeen());
    ASSERT_TRUE(main->surface()->injectMouseMove(20.0, 20.0));
    EXPECT_FALSE(main->isMouseSeen());
    move(a1);
    EXPECT_EQ(top(), "ui.main.a.a1");
    EXPECT_EQ(title(), "A tip");
    EXPECT_TRUE(main->isMouseInside());
    EXPECT_TRUE(main->isMouseSeen());
    move(b);
    EXPECT_EQ(top(), "ui.main.b");
    EXPECT_EQ(title(), "");
    EXPECT_EQ(dispatched(), (Names{"a1:mouse-move", "b:mouse-move"}));

    // The release of a capture goes to the capturing view; the hover and
    // the hint then move to the view under the pointer.
    button(cap, 'L', true);
    EXPECT_EQ(top(), "ui.main.b");
    pointTo(a1);
    ASSERT_TRUE(main->surface()->injectMouseButton('L', false, 1));
    EXPECT_EQ(dispatched(), (Names{"cap:mouse-press", "cap:mouse-release"}));
    EXPECT_EQ(top(), "ui.main.a.a1");
    EXPECT_EQ(title(), "A tip");
    // A button event that changed the hint source leaves the mouse outside:
    // the next exit changes nothing.
    EXPECT_FALSE(main->isMouseInside());
    ASSERT_TRUE(main->surface()->injectMouseExit());
    EXPECT_EQ(top(), "ui.main.a.a1");

    struct Case {
        const char* what;
        bool blocked;
        bool captured;
        bool cleared;
    };
    // In the first two cases the exit leaves "a" hovered, its hint shown and the mouse inside.
    // Only the third case clears all three.
    const Case cases[] = {
        {"a blocked window keeps them", true, false, false},
        {"a capture keeps them", false, true, false},
        {"otherwise the exit clears them", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // reset() clears the previous case's block and capture, and the move over "a" sets the
        // hover, the hint and the inside flag again.
        reset();
        move(a);
        ASSERT_EQ(title(), "A tip");
        ASSERT_EQ(set(main->getRootView(), "is-blocked", c.blocked ? "1" : "0"), "");
        // The capture is set by name in the shared data, with no press behind it.
        if (c.captured) shared->setInterceptingViewName(cap->getFullName());
        ASSERT_TRUE(main->surface()->injectMouseExit());
        EXPECT_EQ(top(), c.cleared ? "" : "ui.main.a");
        EXPECT_EQ(title(), c.cleared ? "" : "A tip");
        EXPECT_EQ(main->isMouseInside(), !c.cleared);
    }
}

// ---- Programmatic cursor moves ----

class WindowRendererMouseRecordingHandler : public CHIDInfoUpdateHandler {
public:
    WindowRendererMouseRecordingHandler(CHeadlessPointer& pointer, CHIDInfo& input) : mPointer(pointer), mInput(input) {}
    void handleHIDInfoUpdate() override {
        calls.push_back(std::to_string(int(mInput.mouseX)) + "," + std::to_string(int(mInput.mouseY)) +
                        " warps=" + std::to_string(mPointer.getWarps().count()));
    }
    Names calls;

private:
    CHeadlessPointer& mPointer;
    CHIDInfo& mInput;
};

TEST_F(CWindowRendererMouseTest, MovingTheCursorTellsTheHandlersBeforeItWarps) {
    // The handler lives on the stack, so it is removed right after the command; otherwise later
    // input would call a destroyed object.
    WindowRendererMouseRecordingHandler handler(platform.pointer, shared->getHIDInfo());
    shared->getHIDInfo().addHandler(&handler);
    EXPECT_EQ(run(main, "move-mouse-cursor", {{"x", "321.5"}, {"y", "87"}}), "");
    shared->getHIDInfo().removeHandler(&handler);
    // There is one notification, sent with the new position already set (321.5 cut to 321 by the
    // int cast) and no warp done yet.
    EXPECT_EQ(handler.calls, Names{"321,87 warps=0"});
    // The warp keeps the fraction, and both the mouse position and the event position take the new
    // point.
    ASSERT_EQ(platform.pointer.getWarps().count(), 1);
    EXPECT_EQ(platform.pointer.getWarps()[0].x, 321.5);
    EXPECT_EQ(platform.pointer.getWarps()[0].y, 87.0);
    const CHIDInfo& input = shared->getHIDInfo();
    EXPECT_EQ(input.mouseX, 321.5);
    EXPECT_EQ(input.eventX, 321.5);
    EXPECT_EQ(input.mouseY, 87.0);
    EXPECT_EQ(input.eventY, 87.0);
}

TEST_F(CWindowRendererMouseTest, WrapAroundMovesAPointerNearAnEdgeBackInsideFromTheOtherSide) {
    // The visible area of the world's screen: (0, 25, 1440, 875); the edges
    // lie 70 points inside it, the jump is 140 points.
    struct Case {
        double x, y;
        bool moved;
        double toX, toY;
    };
    // A point past an edge moves toward the other side by the visible extent less 140: 1440 - 140
    // = 1300 across and 875 - 140 = 735 down, so 1430 becomes 130 and 50 becomes 785. A point
    // exactly on an edge stays, as 1370 = 1440 - 70 and 95 = 25 + 70 show.
    const Case cases[] = {
        {1430, 400, true, 1430 + 140 - 1440, 400},  // right: 130
        {10, 400, true, 10 + 1440 - 140, 400},      // left
        {700, 890, true, 700, 890 + 140 - 875},     // bottom
        {700, 50, true, 700, 50 + 875 - 140},       // top
        {1430, 50, true, 130, 785},                 // a corner
        {700, 400, false, 700, 400},                // away from every edge
        {1370, 95, false, 1370, 95},                // just inside the margins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        double x = c.x, y = c.y;
        // wrapAroundPoint changes x and y in place and returns whether it moved them.
        EXPECT_EQ(CWindowRenderer::wrapAroundPoint(kVisible, x, y), c.moved);
        EXPECT_EQ(x, c.toX);
        EXPECT_EQ(y, c.toY);

        // The warps and the last cursor move are cleared, so each case counts only its own.
        platform.pointer.clearRecords();
        main->lastCursorMove.clear();
        // The command reads the position from the input state, not from the platform pointer.
        shared->getHIDInfo().mouseX = c.x;
        shared->getHIDInfo().mouseY = c.y;
        EXPECT_EQ(run(main, "wrap-around-mouse-cursor"), "");
        ASSERT_EQ(platform.pointer.getWarps().count(), c.moved ? 1 : 0);
        if (c.moved) {
            EXPECT_EQ(platform.pointer.getWarps()[0].x, c.toX);
            EXPECT_EQ(platform.pointer.getWarps()[0].y, c.toY);
            // The warp is reported with "is-skip-update" and "is-wrap-around" set.
            EXPECT_EQ(intOf(main->lastCursorMove, "is-skip-update"), 1);
            EXPECT_EQ(intOf(main->lastCursorMove, "is-wrap-around"), 1);
        }
    }
    // Off every screen nothing moves.
    platform.pointer.clearRecords();
    // Only x changes here; y keeps 95 from the last case.
    shared->getHIDInfo().mouseX = -500.0;
    EXPECT_EQ(run(main, "wrap-around-mouse-cursor"), "");
    EXPECT_EQ(platform.pointer.getWarps().count(), 0);
}

// ---- Auto-click ----

TEST_F(CWindowRendererMouseTest, AutoClickFollowsItsDeadlineOnTheFrameClockAndReachesOnlyTextViews) {
    // The "auto" window gets an auto-click timeout of 0.5 seconds.
    InputWindow* w = openAt("auto", 100, 500, 300, 100, {{"auto-click-timeout", "0.5"}});
    ASSERT_NE(w, nullptr);
    InputView* field = place(w->getRootView(), "field", 10, 10, 100, 40, {}, "test:input-text-view");
    InputView* knob = place(w->getRootView(), "knob", 150, 10, 100, 40);
    ASSERT_TRUE(field && knob);
    takeEvents();
    // The frame clock well past its first second.
    platform.clock.skip(2000);
    // The deadline is compared with the frame time, which moves only on updateFrameTime. So each
    // tick advances the clock, updates the frame time and then runs the timer event.
    auto tick = [&](std::uint64_t ms) {
        platform.clock.skip(ms);
        shared->updateFrameTime();
        EXPECT_EQ(run(w, "auto-click-timer"), "");
    };
    // The pointer is at local (25, 10.5) in "field", which the auto-click then reports as its x
    // and y.
    const CPlatformRect at = pointIn(field, 25.0, 10.5);
    shared->getHIDInfo().mouseX = at.x;
    shared->getHIDInfo().mouseY = at.y;

    EXPECT_LT(w->getAutoClickDeadline(), 1.0);
    // The first run sets the deadline 0.5 after the current frame time.
    tick(0);  // arms
    const double armed = shared->getFrameTime() + 0.5;
    EXPECT_EQ(w->getAutoClickDeadline(), armed);
    // 200 ms later, the frame time is still 0.3 before the deadline.
    tick(200);  // before the deadline
    EXPECT_EQ(w->getAutoClickDeadline(), armed);
    EXPECT_EQ(dispatched(), Names{});
    // 600 ms after arming, the frame time is 0.1 past the deadline: the click is sent, and the
    // deadline is rearmed 0.5 after the new frame time.
    tick(400);  // past it
    EXPECT_EQ(dispatched(), Names{"field:auto-click"});
    EXPECT_EQ(realOf(field->lastArgs, "x"), 25.0);
    EXPECT_EQ(realOf(field->lastArgs, "y"), 10.5);
    EXPECT_EQ(w->getAutoClickDeadline(), shared->getFrameTime() + 0.5);

    // Over a view that is no text view nothing is sent, but the deadline
    // moves on.
    shared->getHIDInfo().mouseX = centreOf(knob).x;
    shared->getHIDInfo().mouseY = centreOf(knob).y;
    // 600 ms passes the deadline again, this time with the pointer over "knob".
    tick(600);
    EXPECT_EQ(dispatched(), Names{});
    EXPECT_EQ(w->getAutoClickDeadline(), shared->getFrameTime() + 0.5);

    platform.clock.skip(300);
    shared->updateFrameTime();
    // reset-auto-click rearms from the current frame time without a timer run.
    EXPECT_EQ(run(w, "reset-auto-click"), "");
    EXPECT_EQ(w->getAutoClickDeadline(), shared->getFrameTime() + 0.5);
}

// A button's caption lets the pointer through: the wheel over it steps the
// button under it, as a press would reach it.
TEST_F(CWindowRendererMouseTest, TheWheelPassesThroughClickThroughViewsToTheViewUnder) {
    // "caption" inside "b" lets the pointer through, so the wheel's -2 reaches "b" as -1.
    InputView* caption = place(b, "caption", 5, 5, 60, 30, {{"is-click-through", "true"}});
    ASSERT_NE(caption, nullptr);
    reset();
    pointTo(caption);
    CAttrMap args;
    CWindowEventArgs::Pointer p;
    platform.pointer.getPosition(p.x, p.y);
    CWindowEventArgs::mouseMove(args, p);
    args.getOrCreate("delta")->value.setInt(-2);
    EXPECT_EQ(send("mouse-wheel", args), "");
    EXPECT_EQ(dispatched(), Names{"b:mouse-wheel"});
    EXPECT_EQ(intOf(b->lastArgs, "delta"), -1);
}

// ---- The host's wheel ----

TEST_F(CWindowRendererMouseTest, TheHostsWheelUsesTheKnownPositionAndFreshButtonsAndModifiers) {
    // The position of "a" goes only into the input state; the platform's pointer stands elsewhere.
    const CPlatformRect at = centreOf(a);
    shared->getHIDInfo().mouseX = at.x;
    shared->getHIDInfo().mouseY = at.y;
    // The platform's pointer stands elsewhere: its position is not read.
    platform.pointer.setPosition(5.0, 5.0);
    // The right button and Control are read from the platform when the wheel is sent. The event
    // carries is-ctrl 1 and the input state gets isButtonR 1, while the position stays the one set
    // above.
    platform.pointer.setButtons(CPlatformPointer::kButtonRight);
    platform.pointer.setModifiers(CPlatformPointer::kModifierControl);
    for (const bool negative : {true, false}) {
        EXPECT_TRUE(main->sendMouseWheel(negative));
        EXPECT_EQ(dispatched(), Names{"a:mouse-wheel"});
        EXPECT_EQ(intOf(a->lastArgs, "delta"), negative ? -1 : 1);
        EXPECT_EQ(intOf(a->lastArgs, "is-ctrl"), 1);
        EXPECT_EQ(intOf(a->lastArgs, "is-shift"), 0);
        EXPECT_EQ(shared->getHIDInfo().isButtonR, 1);
        EXPECT_EQ(shared->getHIDInfo().mouseX, at.x);
    }
    // With the view refusing the wheel, sendMouseWheel still returns true, and the error goes to
    // the log.
    a->hook = [](TestWindowView*, const std::string&, CAttrMap*) -> CError* { return TRV_ERROR("Wheel refused"); };
    LogCapture log;
    EXPECT_TRUE(main->sendMouseWheel(false));
    EXPECT_TRUE(log.contains("Wheel refused"));
}

// ---- Dropped files ----

TEST_F(CWindowRendererMouseTest, DroppedFilesReachTheFirstViewThatTakesThemAsAConsistentList) {
    // Files are enabled on the window through its second parameter map and on "zone" as a view
    // attribute; "inner" and "other" have neither.
    InputWindow* w = openAt("drop", 100, 500, 300, 100, {}, {{"is-drop-files-enabled", "true"}});
    ASSERT_NE(w, nullptr);
    InputView* zone = place(w->getRootView(), "zone", 10, 10, 150, 80, {{"is-drop-files-enabled", "true"}});
    // "inner" is placed only if "zone" exists, so a failed place never hands on a null parent.
    InputView* inner = zone ? place(zone, "inner", 10, 10, 40, 40) : nullptr;
    InputView* other = place(w->getRootView(), "other", 200, 10, 50, 50);
    ASSERT_TRUE(zone && inner && other);
    takeEvents();
    // Writes the count and the paths from 0 to count - 1 as "n: path path". A missing index prints
    // "?", and a missing count gives -1; the first drop gives "2: /tmp/a.xml /tmp/b.xml".
    auto paths = [](CAttrMap& args) {
        std::string out;
        const CAttrValue* count = args.findAttr("count");
        const int n = count ? count->getInt() : -1;
        for (int i = 0; i < n; ++i) {
            const CAttrValue* path = args.findAttr(CString::fromInt(i));
            out += (i ? " " : "") + (path ? utf8(path->getText()) : std::string("?"));
        }
        return std::to_string(n) + ": " + out;
    };

    // The pointer is over "inner", but the drop goes up to "zone", the first view that takes
    // files.
    pointTo(inner);
    const CString files[] = {CString("/tmp/a.xml"), CString("/tmp/b.xml")};
    ASSERT_TRUE(w->surface()->injectDropFiles(files, 2));
    EXPECT_EQ(dispatched(), Names{"zone:drop-files"});
    EXPECT_EQ(paths(zone->lastArgs), "2: /tmp/a.xml /tmp/b.xml");
    EXPECT_EQ(realOf(zone->lastArgs, "x"), centreOf(inner).x);

    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> args;
        const char* expected;  // "" when nothing is sent
    };
    // The view gets only the non-empty paths below the count, renumbered from 0: count 5 with
    // entries 0, 2, 3 (empty) and 4 gives three paths at 0, 1 and 2. A count past the list is cut
    // to what exists. A missing or negative count, or no non-empty path, sends nothing and still
    // returns no error.
    const Case cases[] = {
        {"gaps and empty paths are left out",
         {{"count", "5"}, {"0", "/x/one"}, {"2", "/x/three"}, {"3", ""}, {"4", "/x/five"}},
         "3: /x/one /x/three /x/five"},
        {"a count larger than the list", {{"count", "2147483647"}, {"0", "/x/one"}}, "1: /x/one"},
        {"paths past the count are not taken", {{"count", "1"}, {"0", "/x/one"}, {"1", "/x/two"}}, "1: /x/one"},
        {"no count", {{"0", "/x/one"}}, ""},
        {"a negative count", {{"count", "-3"}, {"0", "/x/one"}}, ""},
        {"nothing usable", {{"count", "2"}, {"0", ""}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stored arguments are cleared so each case is judged on its own drop, not the
        // previous one.
        zone->lastArgs.clear();
        CAttrMap args;
        for (const auto& [key, value] : c.args) args.getOrCreate(key)->value.setFromText(CString(value));
        // Every case drops at the centre of "inner", so it reaches "zone" as the first drop did.
        args.getOrCreate("x")->value.setReal(centreOf(inner).x);
        args.getOrCreate("y")->value.setReal(centreOf(inner).y);
        EXPECT_EQ(takeErrorText(w->runEvent(CString("drop-files"), args)), "");
        const std::string expected = c.expected;
        EXPECT_EQ(dispatched(), expected.empty() ? Names{} : Names{"zone:drop-files"});
        if (!expected.empty()) {
            EXPECT_EQ(paths(zone->lastArgs), expected);
        }
    }
    // No view up the chain takes files.
    pointTo(other);
    ASSERT_TRUE(w->surface()->injectDropFiles(files, 2));
    EXPECT_EQ(dispatched(), Names{});
}

}  // namespace
