// Keyboard input of the window renderer: Control shortcuts turned into the
// private key codes, combinations that are dropped, delivery to the view
// that holds the key focus, focus changes asked for by views and the loss
// of the focus with its guard time.

#include <string>
#include <vector>

#include "UI/WindowInputTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// The window "main" with the focusable views "f" and "g"; "f" holds the key
// focus.
class CWindowRendererKeysTest : public WindowInputTest {
protected:
    // Opens "main" at (100, 50), 400 x 300, and places "f" at (10, 10) and "g" at (100, 10) in its
    // root view. A failed ASSERT stops the setup, so each test starts with both views present and
    // "f" focused.
    void SetUp() override {
        WindowInputTest::SetUp();
        main = openAt("main", 100, 50, 400, 300);
        ASSERT_NE(main, nullptr);
        f = place(main->getRootView(), "f", 10, 10, 50, 50, {{"is-focusable", "true"}});
        g = place(main->getRootView(), "g", 100, 10, 50, 50, {{"is-focusable", "true"}});
        ASSERT_TRUE(f && g);
        // The focus is given before takeEvents so its focus event is drained. Each test's first
        // dispatched() call then sees only the events of its own input.
        ASSERT_EQ(takeErrorText(shared->setKeyFocusView(f, false)), "");
        takeEvents();
    }

    // A key pressed on the main window's surface with the modifiers held.
    void press(std::int32_t code, std::uint32_t modifiers) {
        // The surface's key press takes its modifiers from the platform pointer's state, so they
        // must be set before the injection. They stay set until the next press changes them.
        platform.pointer.setModifiers(modifiers);
        EXPECT_TRUE(main->surface()->injectKeyPress(code));
    }

    InputWindow* main = nullptr;
    InputView* f = nullptr;
    InputView* g = nullptr;
};

constexpr std::uint32_t kWindowRendererKeysCtrl = CPlatformPointer::kModifierControl;
constexpr std::uint32_t kWindowRendererKeysShift = CPlatformPointer::kModifierShift;
constexpr std::uint32_t kAlt = CPlatformPointer::kModifierAlt;

// Each case presses one key through the surface and checks the one event "f" gets: Control letters
// become codes from 0xE014 up, unused Control combinations send nothing, and plain, Shift or Alt
// keys pass with their own code. Control+Y, Control+Shift+Z and Shift with 0xE018 all give 0xE019,
// while Control+Z alone gives 0xE018; once Control is held the case of the letter does not matter.
TEST_F(CWindowRendererKeysTest, ShortcutsBecomePrivateCodesAndUnusedCombinationsAreDropped) {
    struct Case {
        std::uint32_t modifiers;
        std::int32_t code;
        std::int32_t sent;  // 0: nothing reaches the view
    };
    // With Control held, Left, Right, Delete, BackSpace, Home and End pass unchanged, while Up,
    // Down, Escape and Return are dropped. Return and Insert pass alone, and Insert with Shift or
    // Control becomes the paste or copy code. Code 0, 0xE00F and Shift with 0xE010 never reach the
    // view.
    const Case cases[] = {
        {kWindowRendererKeysCtrl | kWindowRendererKeysShift, 'Z', 0xE019},
        {kWindowRendererKeysCtrl | kWindowRendererKeysShift, 'z', 0xE019},
        {kWindowRendererKeysCtrl, 'Y', 0xE019},
        {kWindowRendererKeysCtrl, 'y', 0xE019},
        {kWindowRendererKeysCtrl, 'z', 0xE018},
        {kWindowRendererKeysCtrl, 'A', 0xE014},
        {kWindowRendererKeysCtrl, 'a', 0xE014},
        {kWindowRendererKeysCtrl, 'x', 0xE015},
        {kWindowRendererKeysCtrl, 'C', 0xE016},
        {kWindowRendererKeysCtrl, 'v', 0xE017},
        {kWindowRendererKeysCtrl | kWindowRendererKeysShift, 'V', 0xE017},
        {kWindowRendererKeysCtrl, 'b', 0},
        {kWindowRendererKeysCtrl, 'B', 0},
        {kWindowRendererKeysCtrl, '[', 0},
        {kWindowRendererKeysCtrl, '`', 0},
        {0, 'b', 98},
        {kWindowRendererKeysShift, 'B', 66},
        {kAlt, 'q', 'q'},
        {0, 0x20AC, 0x20AC},
        {kWindowRendererKeysCtrl, 0xE00B, 0xE00B},  // Left
        {kWindowRendererKeysCtrl, 0xE00C, 0xE00C},  // Right
        {kWindowRendererKeysCtrl, 0xE00D, 0},       // Up
        {kWindowRendererKeysCtrl, 0xE00E, 0},       // Down
        {kWindowRendererKeysCtrl, 0xE003, 0xE003},  // Delete
        {kWindowRendererKeysCtrl, 0xE004, 0xE004},  // BackSpace
        {kWindowRendererKeysCtrl, 0xE007, 0xE007},  // Home
        {kWindowRendererKeysCtrl, 0xE008, 0xE008},  // End
        {kWindowRendererKeysCtrl, 0xE001, 0},       // Escape
        {kWindowRendererKeysCtrl, 0xE006, 0},       // Return
        {0, 0xE006, 0xE006},
        {0, 0xE002, 0xE002},           // Insert
        {kWindowRendererKeysShift, 0xE002, 0xE017},      // Shift+Insert pastes
        {kWindowRendererKeysCtrl, 0xE002, 0xE016},       // Control+Insert copies
        {kWindowRendererKeysCtrl | kWindowRendererKeysShift, 0xE002, 0xE016},
        {kWindowRendererKeysShift, 0xE018, 0xE019},
        {0, 0, 0},
        {0, 0xE00F, 0},
        {kWindowRendererKeysShift, 0xE010, 0},
    };
    // Every case compares with one event or none, so dispatched() must yield only the events since
    // its previous call. A stale event from an earlier case would fail the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " modifiers " + std::to_string(c.modifiers));
        press(c.code, c.modifiers);
        // The flags in the event text are Alt, Control and Shift in that order, each 1 or 0:
        // Control with Shift gives "011", Alt alone gives "100".
        const std::string flags = std::string((c.modifiers & kAlt) ? "1" : "0") + ((c.modifiers & kWindowRendererKeysCtrl) ? "1" : "0") +
                                  ((c.modifiers & kWindowRendererKeysShift) ? "1" : "0");
        EXPECT_EQ(dispatched(), c.sent ? Names{"f:key-press " + std::to_string(c.sent) + " " + flags} : Names{});
        // The input state holds the modifiers of the last key.
        EXPECT_EQ(shared->getHIDInfo().isCtrl, (c.modifiers & kWindowRendererKeysCtrl) ? 1 : 0);
        EXPECT_EQ(shared->getHIDInfo().isShift, (c.modifiers & kWindowRendererKeysShift) ? 1 : 0);
    }
}

// Each case sets all three states, so none carries over: the key focus, the root view's
// "is-blocked" and the disabled flag of "f". Only the first case reaches "f", with code 120 and no
// modifiers.
TEST_F(CWindowRendererKeysTest, KeysReachOnlyAnEnabledFocusViewOfAFreeWindow) {
    struct Case {
        const char* what;
        bool blocked;
        bool disabled;
        bool focus;
        Names expected;
    };
    const Case cases[] = {
        {"the focus view", false, false, true, {"f:key-press 120 000", "f:key-release 120 000"}},
        {"a blocked window", true, false, true, {}},
        {"a disabled focus view", false, true, true, {}},
        {"no focus view", false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(takeErrorText(shared->setKeyFocusView(c.focus ? f : nullptr, false)), "");
        ASSERT_EQ(set(main->getRootView(), "is-blocked", c.blocked ? "1" : "0"), "");
        ASSERT_EQ(set(f, "is-disabled", c.disabled ? "true" : "false"), "");
        // Drains the blur, focus or attribute events from the setup above so only the key events
        // are compared.
        takeEvents();
        EXPECT_EQ(run(main, "key-press", {{"keycode", "120"}}), "");
        EXPECT_EQ(run(main, "key-release", {{"keycode", "120"}}), "");
        EXPECT_EQ(dispatched(), c.expected);
    }
}

// The hook makes "f" refuse every event. The error from runEvent keeps the view's message as its
// first line and adds the renderer's source file and the window's full name to the text.
TEST_F(CWindowRendererKeysTest, TheFocusViewsErrorIsReturnedWithTheWindowsFrame) {
    f->hook = [](TestWindowView*, const std::string&, CAttrMap*) -> CError* { return TRV_ERROR("Key refused"); };
    CAttrMap args;
    args.getOrCreate("keycode")->value.setInt('k');
    const std::string error = takeErrorText(main->runEvent(CString("key-press"), args));
    EXPECT_EQ(firstLine(error), "Key refused");
    EXPECT_NE(error.find("CWindowRendererKeys.cpp"), std::string::npos);
    EXPECT_NE(error.find("ui.main.window"), std::string::npos);
}

// The cases run in order, each from the focus the previous one left. "f" loses to "g" with is-tab
// 1, and a missing is-tab gives tab=0. A path to no object, an empty path, no argument or the
// window's own name clear the focus, sending a blur only when a view held it.
TEST_F(CWindowRendererKeysTest, ViewsMoveTheFocusByPath) {
    struct Case {
        const char* path;  // null: no argument
        const char* isTab;
        Names expected;
        const char* focus;
    };
    const Case cases[] = {
        {"ui.main.g", "1", {"f:blur", "g:focus tab=1"}, "ui.main.g"},
        {"ui.main.f", nullptr, {"g:blur", "f:focus tab=0"}, "ui.main.f"},
        {"ui.main.nothing", "0", {"f:blur"}, ""},
        {"ui.main.g", "0", {"g:focus tab=0"}, "ui.main.g"},
        {"", "0", {"g:blur"}, ""},
        {"ui.main.g", "0", {"g:focus tab=0"}, "ui.main.g"},
        {nullptr, nullptr, {"g:blur"}, ""},
        // A path to an object that is no view clears it as well.
        {"ui.main.f", "0", {"f:focus tab=0"}, "ui.main.f"},
        {"ui.main.window", "0", {"f:blur"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(none)");
        CAttrMap args;
        // The path is set as text, while is-tab goes through setFromText, so "1" and "0" arrive
        // parsed.
        if (c.path) args.getOrCreate("key-focus-view")->value.setText(CString(c.path));
        if (c.isTab) args.getOrCreate("is-tab")->value.setFromText(CString(c.isTab));
        EXPECT_EQ(takeErrorText(main->runEvent(CString("change-key-focus"), args)), "");
        EXPECT_EQ(dispatched(), c.expected);
        EXPECT_EQ(utf8(shared->getKeyFocusViewName()), c.focus);
    }
}

TEST_F(CWindowRendererKeysTest, LosingTheFocusWaitsForTheGuardTime) {
    // The frame time is moved well past zero; the guard values below are seconds relative to it.
    platform.clock.skip(2000);
    shared->updateFrameTime();
    const double now = shared->getFrameTime();
    // The guard starts at 0, which is not ahead of this frame time.
    EXPECT_EQ(main->getFocusGuardTime(), 0.0);
    struct Case {
        double guard;  // relative to now
        bool kept;
    };
    const Case cases[] = {
        {0.2, true},    // ahead of the frame time: the loss is ignored
        {0.0, false},   // not ahead
        {-0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guard);
        // The focus is set again in each case, because a case that loses the focus leaves none for
        // the next.
        ASSERT_EQ(takeErrorText(shared->setKeyFocusView(f, false)), "");
        takeEvents();
        // The loss is ignored only while the guard lies strictly after the frame time. At 0.2
        // ahead "f" is kept. A guard equal to the frame time, or 0.5 behind it, lets the loss blur
        // "f" and clear the name.
        main->setFocusGuardTime(now + c.guard);
        EXPECT_EQ(run(main, "focus-lost"), "");
        EXPECT_EQ(dispatched(), c.kept ? Names{} : Names{"f:blur"});
        EXPECT_EQ(utf8(shared->getKeyFocusViewName()), c.kept ? "ui.main.f" : "");
    }
    // Once the frame time passes the guard, the loss clears the focus.
    ASSERT_EQ(takeErrorText(shared->setKeyFocusView(f, false)), "");
    main->setFocusGuardTime(now + 0.2);
    // The frame time follows the clock only after updateFrameTime, which then puts it past the 0.2
    // guard set above.
    platform.clock.skip(300);
    shared->updateFrameTime();
    EXPECT_EQ(run(main, "focus-lost"), "");
    EXPECT_EQ(utf8(shared->getKeyFocusViewName()), "");

    // The last on-screen keyboard is a plain text of the window.
    EXPECT_EQ(takeErrorText(main->setAttribute(CString("last-virtual-keyboard"), CString("ui.kb-popup"), true)), "");
    EXPECT_EQ(utf8(main->getAttrStr("last-virtual-keyboard")), "ui.kb-popup");
}

}  // namespace
