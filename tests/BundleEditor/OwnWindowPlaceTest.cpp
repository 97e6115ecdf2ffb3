// The editor's own windows (the preset manager, the colours window, the
// message windows) draw their own title bar in place of the window
// manager's: a drag on it, or on the background of a window that drags by
// it, moves the window with the pointer at every step, on the tests' server
// without a window manager and on a screen with one (openbox), at either
// scale; the release keeps it on the screen. A window that the user moved,
// by its title bar or with the window manager, stays where the user put it
// when the host's window moves, while one left alone follows it.

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "BundleEditor/EditorBundleTestSupport.h"
#include "Core/FileTestSupport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace editorbundletest;

namespace {

// Places of the shipped layout at scale 1: in the header (container pixels),
// "Presets..." and the program name; in the settings
// popup, "Colours..."; in the preset manager, the bank buttons "Add" and
// "Delete".
constexpr int kOwnPresetsX = 448, kOwnNameX = 333;
constexpr int kOwnColoursX = 172, kOwnColoursY = 61;
constexpr int kOwnBankAddX = 26, kOwnBankDeleteX = 67, kOwnBankButtonsY = 216;
// A point of a title bar (16 points high) and of the preset manager's
// background (its left margin beside the bank list), from the window's top
// left at scale 1.
constexpr int kOwnTitleX = 100, kOwnTitleY = 9, kOwnMarginX = 2, kOwnMarginY = 120;
// A drag: moves with the button held, each checked.
constexpr int kOwnDragMoves = 20;

enum class OwnWindow { kPresetManager, kColours, kProgramName, kDeleteBank };

struct OwnDragCase {
    const char* name;
    OwnWindow kind;
    int scale;
    int pressX, pressY;  // the point pressed, at scale 1
};

const OwnDragCase kOwnDragCases[] = {
    {"the preset manager by its title", OwnWindow::kPresetManager, 1, kOwnTitleX, kOwnTitleY},
    {"the preset manager by its background", OwnWindow::kPresetManager, 1, kOwnMarginX, kOwnMarginY},
    {"the colours window", OwnWindow::kColours, 1, kOwnTitleX, kOwnTitleY},
    {"the \"Program name\" message", OwnWindow::kProgramName, 1, kOwnTitleX, kOwnTitleY},
    {"the \"Delete bank?\" question", OwnWindow::kDeleteBank, 1, kOwnTitleX, kOwnTitleY},
    {"the preset manager at scale 2", OwnWindow::kPresetManager, 2, kOwnTitleX, kOwnTitleY},
    {"the colours window at scale 2", OwnWindow::kColours, 2, kOwnTitleX, kOwnTitleY},
};

class OwnWindowPlaceTest : public EditorBundleTest {
protected:
    void SetUp() override {
        // Settings of the test's own: the banks it adds go with it.
        ASSERT_TRUE(settingsFolder.ok());
        environment.set("XDG_CONFIG_HOME", settingsFolder.path());
        EditorBundleTest::SetUp();
    }

    void TearDown() override {
        closeHost();
        EditorBundleTest::TearDown();
    }

    // Opens the editor at the scale, its host's window mapped and painted.
    void openAt(int s) {
        vst3host::EditorOpenOptions options;
        options.contentScale = float(s);
        host = openEditor(options);
        waitForHostMapped(*host);
        ASSERT_TRUE(waitForPanel(*host, 748 * s, 192 * s));
    }

    void closeHost() {
        if (!host) return;
        host->close();
        host.reset();
    }

    // Clicks at a point of window w (pixels from its top left; 0: the
    // container), count times as quickly as a double click.
    void clickIn(unsigned long w, int x, int y, int count = 1) {
        vst3host::HostParentWindow& window = *host->window();
        int cx = x, cy = y;
        if (w) walkPointIn(display, window.container(), w, x, y, cx, cy);
        window.moveTo(cx, cy);
        window.sync();
        settle(50);
        for (int i = 0; i < count; ++i) {
            window.click(1);
            window.sync();
            settle(30);
        }
    }

    void key(unsigned long keysym) {
        host->window()->keys({keysym});
        host->window()->sync();
        settle(20);
    }

    // A new top-level window once it shows (0: none within three seconds).
    unsigned long newWindow(const std::set<unsigned long>& known) {
        unsigned long found = 0;
        loop->runUntil(
            [&] {
                for (unsigned long w : topLevels(display))
                    if (!known.count(w) && walkIsViewable(display, w)) found = w;
                return found != 0;
            },
            3000);
        settle(100);
        return found;
    }

    // Opens the window of the kind as a user does (0: it did not show).
    unsigned long openOwn(OwnWindow kind, int s) {
        std::set<unsigned long> known = topLevels(display);
        switch (kind) {
            case OwnWindow::kPresetManager:
                clickIn(0, s * kOwnPresetsX, s * kHeaderY);
                return newWindow(known);
            case OwnWindow::kColours: {
                clickIn(0, s * kSettingsX, s * kHeaderY);
                const unsigned long settings = newWindow(known);
                if (!settings) return 0;
                known = topLevels(display);
                clickIn(settings, s * kOwnColoursX, s * kOwnColoursY);
                return newWindow(known);
            }
            case OwnWindow::kProgramName:
                // A blank name: the name field's text gone, then Return.
                clickIn(0, s * kOwnNameX, s * kHeaderY, 2);
                settle(100);
                key(XK_End);
                for (int i = 0; i < 20; ++i) key(XK_BackSpace);
                key(XK_Return);
                return newWindow(known);
            case OwnWindow::kDeleteBank: {
                clickIn(0, s * kOwnPresetsX, s * kHeaderY);
                const unsigned long manager = newWindow(known);
                if (!manager) return 0;
                // A bank of the user's, which the delete button asks about.
                clickIn(manager, s * kOwnBankAddX, s * kOwnBankButtonsY);
                settle(100);
                for (const char c : std::string("mine")) key(static_cast<unsigned long>(c));
                key(XK_Return);
                settle(100);
                known = topLevels(display);
                clickIn(manager, s * kOwnBankDeleteX, s * kOwnBankButtonsY);
                return newWindow(known);
            }
        }
        return 0;
    }

    void rootPos(unsigned long w, int& x, int& y) {
        Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    }

    // Waits until window w stands at (x, y) within a pixel; false when it
    // does not within three seconds (x, y then hold where it is).
    bool waitAt(unsigned long w, int& x, int& y) {
        const int wantX = x, wantY = y;
        return loop->runUntil(
            [&] {
                rootPos(w, x, y);
                return std::abs(x - wantX) <= 1 && std::abs(y - wantY) <= 1;
            },
            3000);
    }

    // Drags window w by its point (px, py) (pixels from its top left) by
    // (dx, dy) pixels in kOwnDragMoves moves with the left button held (and
    // the key held, when given: then only the window manager moves it, once
    // the pointer has gone its distance, and only the end is looked at),
    // then releases it. At each move the window must reach its place at the
    // press plus the pointer's offset, within a pixel: the first move at
    // which it did not, as text (empty: none).
    std::string dragBy(unsigned long w, int px, int py, int dx, int dy, unsigned long heldKey = 0) {
        vst3host::HostParentWindow& window = *host->window();
        int x0 = 0, y0 = 0, cx = 0, cy = 0;
        rootPos(w, x0, y0);
        walkPointIn(display, window.container(), w, px, py, cx, cy);
        window.moveTo(cx, cy);
        window.sync();
        settle(50);
        const unsigned int keycode = heldKey ? XKeysymToKeycode(display, heldKey) : 0;
        if (keycode) XTestFakeKeyEvent(display, keycode, True, CurrentTime);
        window.button(1, true);
        window.sync();
        settle(50);
        std::string failure;
        for (int i = 1; i <= kOwnDragMoves && failure.empty(); ++i) {
            const int ox = dx * i / kOwnDragMoves, oy = dy * i / kOwnDragMoves;
            window.moveTo(cx + ox, cy + oy);
            window.sync();
            int x = x0 + ox, y = y0 + oy;
            if ((!heldKey || i == kOwnDragMoves) && !waitAt(w, x, y))
                failure = "move " + std::to_string(i) + ": at (" + std::to_string(x) + ", " + std::to_string(y) +
                          "), not (" + std::to_string(x0 + ox) + ", " + std::to_string(y0 + oy) + ")";
        }
        window.button(1, false);
        if (keycode) XTestFakeKeyEvent(display, keycode, False, CurrentTime);
        window.sync();
        settle(50);
        return failure;
    }

    // Moves the host's window so that its container moves by (dx, dy); a
    // window manager's frame around it is measured, not assumed. False when
    // the container does not get there.
    bool moveHostBy(int dx, int dy) {
        vst3host::HostParentWindow& window = *host->window();
        int x = 0, y = 0;
        rootPos(window.container(), x, y);
        const int wantX = x + dx, wantY = y + dy;
        int offsetX = -vst3host::HostParentWindow::kContainerX, offsetY = -vst3host::HostParentWindow::kContainerY;
        for (int tries = 0; tries < 3; ++tries) {
            const int lastX = x, lastY = y;
            XMoveWindow(display, window.topLevel(), wantX + offsetX, wantY + offsetY);
            XSync(display, False);
            loop->runUntil(
                [&] {
                    rootPos(window.container(), x, y);
                    return x != lastX || y != lastY;
                },
                3000);
            if (x == wantX && y == wantY) return true;
            offsetX += wantX - x;
            offsetY += wantY - y;
        }
        return false;
    }

    // Each window of the table dragged by its title bar (or background) by
    // (+120, +80) pixels, then dragged up until the pointer meets the
    // screen's top: its top passes above the screen, and the release brings
    // it back to the top.
    void checkEveryDrag() {
        for (const OwnDragCase& item : kOwnDragCases) {
            SCOPED_TRACE(item.name);
            const int s = item.scale;
            openAt(s);
            if (HasFatalFailure()) return;
            // At scale 2 the header is wider than the tests' screen: its
            // right part is brought onto it.
            if (s == 2) {
                ASSERT_TRUE(moveHostBy(-420, 0));
            }
            const unsigned long w = openOwn(item.kind, s);
            ASSERT_NE(w, 0u) << "the window did not open";
            int x0 = 0, y0 = 0;
            rootPos(w, x0, y0);
            EXPECT_EQ(dragBy(w, s * item.pressX, s * item.pressY, 120, 80), "") << "opened at (" << x0 << ", " << y0
                                                                                  << ")";
            int x = 0, y = 0;
            rootPos(w, x, y);
            const int pressRootY = y + s * item.pressY;
            EXPECT_EQ(dragBy(w, s * item.pressX, s * item.pressY, 0, -pressRootY), "") << "dragged above the screen";
            // Wholly on the screen, as near as it can be to where it was
            // dragged.
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, w, &attributes);
            const int screenWidth = DisplayWidth(display, DefaultScreen(display));
            x = std::clamp(x0 + 120, 0, screenWidth - attributes.width);
            y = 0;
            EXPECT_TRUE(waitAt(w, x, y)) << "released at (" << x << ", " << y << "), not kept on the screen";
            closeHost();
        }
    }

    // Opens the preset manager, checks that it follows the host's window
    // moving, lets move (the user moving it by dx, dy pixels), then moves the
    // host's window again: the window stays where the user put it.
    void checkMovedWindowStays(const std::function<std::string(unsigned long)>& move, int dx, int dy) {
        openAt(1);
        if (HasFatalFailure()) return;
        const unsigned long w = openOwn(OwnWindow::kPresetManager, 1);
        ASSERT_NE(w, 0u) << "the preset manager did not open";
        int x = 0, y = 0;
        rootPos(w, x, y);
        // Left alone, it follows the host's window.
        ASSERT_TRUE(moveHostBy(-40, 30));
        x -= 40;
        y += 30;
        ASSERT_TRUE(waitAt(w, x, y)) << "it did not follow the host's window: at (" << x << ", " << y << ")";
        ASSERT_EQ(move(w), "");
        x += dx;
        y += dy;
        ASSERT_TRUE(waitAt(w, x, y)) << "the user's move left it at (" << x << ", " << y << ")";
        const int placedX = x, placedY = y;
        ASSERT_TRUE(moveHostBy(60, -50));
        // The window follows at once or by the half-second timer; it has
        // had two ticks when it has not moved for 1.5 s.
        const bool moved = loop->runUntil(
            [&] {
                rootPos(w, x, y);
                return x != placedX || y != placedY;
            },
            1500);
        EXPECT_FALSE(moved) << "it went from (" << placedX << ", " << placedY << ") to (" << x << ", " << y << ")";
        closeHost();
    }

    filetest::TempFolder settingsFolder;
    filetest::EnvOverride environment;
    std::unique_ptr<vst3host::EditorHost> host;
};

// The same on a screen with a window manager of its own (openbox).
class WindowManagerOwnWindowPlaceTest : public OwnWindowPlaceTest {
protected:
    static void SetUpTestSuite() { WindowManagerScreen::start(); }
    static void TearDownTestSuite() { WindowManagerScreen::stop(); }

    void SetUp() override {
        if (!WindowManagerScreen::skipReason().empty()) GTEST_SKIP() << WindowManagerScreen::skipReason();
        WindowManagerScreen::enter();
        OwnWindowPlaceTest::SetUp();
    }

    void TearDown() override {
        OwnWindowPlaceTest::TearDown();
        WindowManagerScreen::leave();
    }
};

TEST_F(OwnWindowPlaceTest, EachOwnWindowMovesWithTheDragOfItsTitleBar) { checkEveryDrag(); }

TEST_F(WindowManagerOwnWindowPlaceTest, EachOwnWindowMovesWithTheDragOfItsTitleBar) { checkEveryDrag(); }

TEST_F(OwnWindowPlaceTest, AWindowDraggedByItsTitleBarStaysWhenTheHostsWindowMoves) {
    checkMovedWindowStays([&](unsigned long w) { return dragBy(w, kOwnTitleX, kOwnTitleY, 150, 200); }, 150, 200);
}

TEST_F(WindowManagerOwnWindowPlaceTest, AWindowDraggedByItsTitleBarStaysWhenTheHostsWindowMoves) {
    checkMovedWindowStays([&](unsigned long w) { return dragBy(w, kOwnTitleX, kOwnTitleY, 150, 200); }, 150, 200);
}

// The window manager's own move: Alt and a drag anywhere on the window.
TEST_F(WindowManagerOwnWindowPlaceTest, AWindowMovedWithTheWindowManagerStaysWhenTheHostsWindowMoves) {
    checkMovedWindowStays([&](unsigned long w) { return dragBy(w, 240, 120, 0, 280, XK_Alt_L); }, 0, 280);
}

}  // namespace
