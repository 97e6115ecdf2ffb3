// The shipped editor's popups and windows at a host's content scale: with
// setContentScaleFactor(2) every window the editor opens (the preset list,
// the settings popup, the preset manager, the colours window) is twice the
// size it has at scale 1 and lies where its opener is: its offset from the
// point of the button that opened it is twice the one at scale 1. Both
// scales are measured in the same run, with the host's window placed so
// that the button lies on the same point of the screen. An open window
// follows the host changing the scale, and a knob drag's hidden pointer
// comes back to the press at either scale.

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "BundleEditor/EditorBundleTestSupport.h"

#include <X11/Xlib.h>

using namespace editorbundletest;

namespace {

// The screen point where the opening button lies at either scale, chosen so
// that every window measured lies on the screen (1280 x 1024) at scale 2;
// the colours window is centred on the editor: the button lower, so that
// the window's top stays on the screen. By the screen's bottom a list is
// moved up until it keeps a margin of 50 points to the bottom.
constexpr int kButtonRootX = 700, kButtonRootY = 300, kColoursRootY = 420, kLowRootY = 1000;
constexpr int kScreenMarginPoints = 50;
// Buttons at scale 1 (container pixels): the preset manager's in the header;
// in the settings popup (from its top left), the colours window's, the last
// of the style row.
constexpr int kPresetManagerX = 448;
constexpr int kColoursX = 187, kColoursY = 63;
// Rounding of positions and sizes in points at scale 2 (pixels).
constexpr int kScaleSlack = 3;

// A window's frame on the screen, relative to the point clicked to open it.
struct ScaledWindowFrame {
    unsigned long window = 0;
    int dx = 0, dy = 0, width = 0, height = 0;
    // The window's place on the screen.
    int rootX = 0, rootY = 0;
};

std::string describeFrame(const ScaledWindowFrame& frame) {
    return "offset (" + std::to_string(frame.dx) + ", " + std::to_string(frame.dy) + "), size " +
           std::to_string(frame.width) + " x " + std::to_string(frame.height);
}

enum class ScaledWindowKind { kPresetList, kSettings, kPresetManager, kColours };

struct ScaledWindowCase {
    const char* name;
    ScaledWindowKind kind;
    int rootY;  // of the button that the user presses first
    // Kept above the screen's bottom: its bottom lies the margin above it
    // (in place of an offset from the button).
    bool byScreenBottom = false;
};

class HostScaleWindowTest : public EditorBundleTest {
protected:
    void TearDown() override {
        closeHost();
        EditorBundleTest::TearDown();
    }

    // Opens the editor at the host's scale; its top-level window is placed
    // so that the container's point (x, y) at scale 1, scaled, lies on the
    // screen point (rootX, rootY).
    void openAt(float scale, int x, int y, int rootX, int rootY) {
        vst3host::EditorOpenOptions options;
        options.contentScale = scale;
        host = openEditor(options);
        ASSERT_TRUE(host->isOpen());
        ASSERT_TRUE(waitForPanel(*host, int(748 * scale), int(192 * scale)));
        const int s = int(scale);
        XMoveWindow(display, host->window()->topLevel(), rootX - s * x - vst3host::HostParentWindow::kContainerX,
                    rootY - s * y - vst3host::HostParentWindow::kContainerY);
        XSync(display, False);
        // The editor asks where its window is as it opens one.
        settle(100);
    }

    void closeHost() {
        if (!host) return;
        host->close();
        host.reset();
        loop->runUntil([&] { return topLevels(display).size() <= baseline.size(); }, 3000);
    }

    // Clicks the container's point and returns the new window of ours with
    // its frame relative to the point clicked (window 0 when none shows).
    ScaledWindowFrame clickForFrame(int x, int y) {
        vst3host::HostParentWindow* window = host->window();
        const std::set<unsigned long> known = topLevels(display);
        window->moveTo(x, y);
        window->sync();
        settle(50);
        window->click(1);
        window->sync();
        ScaledWindowFrame frame;
        loop->runUntil(
            [&] {
                for (unsigned long w : topLevels(display)) {
                    XWindowAttributes attributes{};
                    if (!known.count(w) && XGetWindowAttributes(display, w, &attributes) &&
                        attributes.map_state == IsViewable)
                        frame.window = w;
                }
                return frame.window != 0;
            },
            3000);
        if (!frame.window) return frame;
        // Its size and place once they hold still (the first paint lays
        // the window out at its scale).
        int clickX = 0, clickY = 0;
        Window child = 0;
        XTranslateCoordinates(display, window->container(), DefaultRootWindow(display), x, y, &clickX, &clickY,
                              &child);
        // At most 3 s.
        ScaledWindowFrame last;
        for (int tries = 0; tries < 20; ++tries) {
            settle(150);
            XWindowAttributes attributes{};
            int rootX = 0, rootY = 0;
            XGetWindowAttributes(display, frame.window, &attributes);
            XTranslateCoordinates(display, frame.window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
            const ScaledWindowFrame now{frame.window, rootX - clickX, rootY - clickY, attributes.width,
                                        attributes.height, rootX, rootY};
            const bool still = now.dx == last.dx && now.dy == last.dy && now.width == last.width &&
                               now.height == last.height;
            last = now;
            if (still) break;
        }
        return last;
    }

    // Opens the editor at the scale and the window of the case from it.
    ScaledWindowFrame openWindow(const ScaledWindowCase& item, float scale) {
        const int s = int(scale);
        switch (item.kind) {
            case ScaledWindowKind::kPresetList:
                openAt(scale, kPresetListX, kHeaderY, kButtonRootX, item.rootY);
                return clickForFrame(s * kPresetListX, s * kHeaderY);
            case ScaledWindowKind::kSettings:
                openAt(scale, kSettingsX, kHeaderY, kButtonRootX, item.rootY);
                return clickForFrame(s * kSettingsX, s * kHeaderY);
            case ScaledWindowKind::kPresetManager:
                openAt(scale, kPresetManagerX, kHeaderY, kButtonRootX, item.rootY);
                return clickForFrame(s * kPresetManagerX, s * kHeaderY);
            case ScaledWindowKind::kColours: {
                openAt(scale, kSettingsX, kHeaderY, kButtonRootX, item.rootY);
                const ScaledWindowFrame settings = clickForFrame(s * kSettingsX, s * kHeaderY);
                if (!settings.window) return settings;
                const int x = s * kSettingsX + settings.dx + s * kColoursX;
                const int y = s * kHeaderY + settings.dy + s * kColoursY;
                return clickForFrame(x, y);
            }
        }
        return {};
    }

    std::set<unsigned long> baseline;
    std::unique_ptr<vst3host::EditorHost> host;
};

TEST_F(HostScaleWindowTest, EveryWindowOfTheEditorTakesTheHostsScaleAndOpensAtItsOpener) {
    baseline = topLevels(display);
    const ScaledWindowCase cases[] = {
        {"preset list", ScaledWindowKind::kPresetList, kButtonRootY},
        {"preset list by the screen's bottom", ScaledWindowKind::kPresetList, kLowRootY, true},
        {"settings popup", ScaledWindowKind::kSettings, kButtonRootY},
        {"preset manager", ScaledWindowKind::kPresetManager, kButtonRootY},
        {"colours window", ScaledWindowKind::kColours, kColoursRootY},
    };
    for (const ScaledWindowCase& item : cases) {
        SCOPED_TRACE(item.name);
        const ScaledWindowFrame one = openWindow(item, 1.0f);
        closeHost();
        ASSERT_NE(one.window, 0u) << "nothing opened at scale 1";
        const ScaledWindowFrame two = openWindow(item, 2.0f);
        closeHost();
        ASSERT_NE(two.window, 0u) << "nothing opened at scale 2";
        SCOPED_TRACE("scale 1: " + describeFrame(one) + "; scale 2: " + describeFrame(two));
        EXPECT_NEAR(two.width, 2 * one.width, kScaleSlack);
        EXPECT_NEAR(two.height, 2 * one.height, kScaleSlack);
        // Twice the scale-1 offset from the button, unless that takes the
        // window past a screen's edge: it then touches that edge (the
        // colours window, centred on the editor, which is wider than the
        // screen at scale 2).
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        const auto onScreen = [](int clickRoot, int offset, int size, int screen) {
            return std::clamp(clickRoot + offset, 0, std::max(0, screen - size)) - clickRoot;
        };
        EXPECT_NEAR(two.dx, onScreen(two.rootX - two.dx, 2 * one.dx, two.width, screenWidth), kScaleSlack);
        if (item.byScreenBottom) {
            const int bottom = DisplayHeight(display, DefaultScreen(display)) - item.rootY;
            EXPECT_NEAR(one.dy + one.height, bottom - kScreenMarginPoints, kScaleSlack);
            EXPECT_NEAR(two.dy + two.height, bottom - 2 * kScreenMarginPoints, kScaleSlack);
        } else {
            EXPECT_NEAR(two.dy, onScreen(two.rootY - two.dy, 2 * one.dy, two.height, screenHeight), kScaleSlack);
        }
    }
}

TEST_F(HostScaleWindowTest, AnOpenWindowFollowsTheHostChangingTheScale) {
    baseline = topLevels(display);
    const ScaledWindowFrame one = openWindow({"preset manager", ScaledWindowKind::kPresetManager, kButtonRootY}, 1.0f);
    ASSERT_NE(one.window, 0u);
    Steinberg::IPlugViewContentScaleSupport* support = host->scaleSupport();
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(support->setContentScaleFactor(2.0f), kResultTrue);
    support->release();
    int width = 0, height = 0;
    const bool doubled = loop->runUntil(
        [&] {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, one.window, &attributes)) return false;
            width = attributes.width;
            height = attributes.height;
            return std::abs(width - 2 * one.width) <= kScaleSlack && std::abs(height - 2 * one.height) <= kScaleSlack;
        },
        3000);
    EXPECT_TRUE(doubled) << "scale 1: " << one.width << " x " << one.height << ", then " << width << " x " << height;
}

// The host changes its scale from 1 to 2 while a window of the editor is
// open: the window (and the one it was opened from) lies where it opens at
// scale 2, at its opener and on the screen, not where its place at scale 1
// turns into at the new scale.
TEST_F(HostScaleWindowTest, AnOpenWindowStaysAtItsOpenerWhenTheHostChangesTheScale) {
    baseline = topLevels(display);
    // The colour-scheme selector in the header at scale 1 (container
    // pixels).
    constexpr int kSchemeX = 647;
    // A popup list's second row (its pixels at scale 1): the Factory ROM.
    constexpr int kListRowX = 40, kFactoryRowY = 29;
    // What is opened from the window the button opens.
    enum Then { kThenNothing, kThenSubList, kThenColours };
    const struct {
        const char* name;
        int buttonX;
        // Where the container's left edge lies on the screen at either
        // scale: the button on the screen at scale 1, the window it opens
        // on the screen at scale 2 wherever its place at scale 1 would
        // take it.
        int containerRootX;
        Then then;
    } cases[] = {
        {"preset list", kPresetListX, -300, kThenNothing},
        {"the Factory ROM's list beside the preset list", kPresetListX, -300, kThenSubList},
        {"colour-scheme list", kSchemeX, -400, kThenNothing},
        {"settings popup", kSettingsX, -650, kThenNothing},
        {"preset manager", kPresetManagerX, -300, kThenNothing},
        {"colours window", kSettingsX, -650, kThenColours},
    };
    constexpr int kContainerRootY = 300;
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Opens the editor at the scale with its container at the case's
        // place and the windows of the case from it; their frames, the
        // last opened last.
        auto open = [&](int s) {
            std::vector<ScaledWindowFrame> frames;
            vst3host::EditorOpenOptions options;
            options.contentScale = float(s);
            host = openEditor(options);
            if (!host->isOpen() || !waitForPanel(*host, 748 * s, 192 * s)) return frames;
            XMoveWindow(display, host->window()->topLevel(), item.containerRootX - vst3host::HostParentWindow::kContainerX,
                        kContainerRootY - vst3host::HostParentWindow::kContainerY);
            XSync(display, False);
            settle(100);
            const ScaledWindowFrame first = clickForFrame(s * item.buttonX, s * kHeaderY);
            if (!first.window) return frames;
            frames.push_back(first);
            // A point of the first window, in the container's pixels.
            const int x = s * item.buttonX + first.dx, y = s * kHeaderY + first.dy;
            if (item.then == kThenSubList) frames.push_back(clickForFrame(x + s * kListRowX, y + s * kFactoryRowY));
            if (item.then == kThenColours) frames.push_back(clickForFrame(x + s * kColoursX, y + s * kColoursY));
            return frames;
        };
        const std::vector<ScaledWindowFrame> expected = open(2);
        closeHost();
        ASSERT_EQ(expected.size(), item.then == kThenNothing ? 1u : 2u) << "not all opened at scale 2";
        for (const ScaledWindowFrame& frame : expected) ASSERT_NE(frame.window, 0u) << "nothing opened at scale 2";

        const std::vector<ScaledWindowFrame> opened = open(1);
        ASSERT_EQ(opened.size(), expected.size()) << "not all opened at scale 1";
        Steinberg::IPlugViewContentScaleSupport* support = host->scaleSupport();
        ASSERT_NE(support, nullptr);
        EXPECT_EQ(support->setContentScaleFactor(2.0f), kResultTrue);
        support->release();
        // The settings popup goes once the colours window opened from it
        // takes over: only the colours window is still open then.
        const std::size_t first = item.then == kThenColours ? opened.size() - 1 : 0;
        for (std::size_t i = first; i < opened.size(); ++i) {
            ASSERT_NE(opened[i].window, 0u) << "nothing opened at scale 1";
            const ScaledWindowFrame& want = expected[i];
            int x = 0, y = 0, width = 0, height = 0;
            auto near = [](int a, int b) { return std::abs(a - b) <= kScaleSlack; };
            loop->runUntil(
                [&] {
                    XWindowAttributes attributes{};
                    Window child = 0;
                    if (!XGetWindowAttributes(display, opened[i].window, &attributes)) return false;
                    XTranslateCoordinates(display, opened[i].window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
                    width = attributes.width;
                    height = attributes.height;
                    return near(x, want.rootX) && near(y, want.rootY) && near(width, want.width) &&
                           near(height, want.height);
                },
                3000);
            SCOPED_TRACE("window " + std::to_string(i) + " at scale 2: (" + std::to_string(x) + ", " +
                         std::to_string(y) + ") " + std::to_string(width) + " x " + std::to_string(height) +
                         "; opened at scale 2: (" + std::to_string(want.rootX) + ", " + std::to_string(want.rootY) +
                         ") " + std::to_string(want.width) + " x " + std::to_string(want.height));
            EXPECT_NEAR(width, want.width, kScaleSlack);
            EXPECT_NEAR(height, want.height, kScaleSlack);
            EXPECT_NEAR(x, want.rootX, kScaleSlack);
            EXPECT_NEAR(y, want.rootY, kScaleSlack);
            EXPECT_TRUE(x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight) << "off the screen";
        }
        closeHost();
    }
}

TEST_F(HostScaleWindowTest, AKnobDragReturnsThePointerToThePressAtEitherScale) {
    baseline = topLevels(display);
    for (const int s : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        vst3host::EditorOpenOptions options;
        options.contentScale = float(s);
        host = openEditor(options);
        ASSERT_TRUE(waitForPanel(*host, 748 * s, 192 * s));
        // The Depth knob drags with a hidden cursor that comes back to where
        // the press was.
        vst3host::HostParentWindow* window = host->window();
        const int x = s * (kKnobLeft + kKnobSize / 2), y = s * (kKnobTop + kKnobSize / 2);
        window->moveTo(x, y);
        window->sync();
        settle(50);
        window->button(1, true);
        window->sync();
        settle(50);
        for (int step = 1; step <= 4; ++step) {
            window->moveTo(x, y + step * 8 * s);
            window->sync();
            settle(30);
        }
        window->button(1, false);
        window->sync();
        int pointerX = 0, pointerY = 0;
        loop->runUntil(
            [&] {
                Window rootReturn = 0, child = 0;
                int rootX = 0, rootY = 0;
                unsigned int mask = 0;
                XQueryPointer(display, window->container(), &rootReturn, &child, &rootX, &rootY, &pointerX,
                              &pointerY, &mask);
                return std::abs(pointerX - x) <= 1 && std::abs(pointerY - y) <= 1;
            },
            2000);
        EXPECT_NEAR(pointerX, x, 1);
        EXPECT_NEAR(pointerY, y, 1);
        closeHost();
    }
}

}  // namespace
