// The shipped editor's popups and windows at a host's content scale: with
// setContentScaleFactor(2) every window the editor opens (the preset list,
// the settings popup, the preset manager, the colours window) is twice the
// size it has at scale 1 and lies where its opener is: its offset from the
// point of the button that opened it is twice the one at scale 1. Both
// scales are measured in the same run, with the host's window placed so
// that the button lies on the same point of the screen. An open window
// follows the host changing the scale, also where a window manager then
// moves the grown host's window (a screen with openbox of its own), and
// shows only where it stood or where it ends up meanwhile; the own
// windows' close glyph is a cross; and a knob drag's hidden pointer comes
// back to the press at either scale.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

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

// Samples where a window shows on the screen, from a connection and a thread
// of its own, as fast as the server answers, while the test's thread runs
// the host's loop (and in it the editor, whose scale change runs at once).
// A sample counts only when its two reads of the window's place (before and
// after the one of whether it can be seen) agree.
class ShownFrameSampler {
public:
    struct Sample {
        int x, y, width, height;
    };

    ShownFrameSampler(const char* displayName, unsigned long window) : mWindow(window) {
        mDisplay = XOpenDisplay(displayName);
        if (mDisplay) mThread = std::thread([this] { run(); });
    }
    ~ShownFrameSampler() { stop(); }

    bool ok() const { return mDisplay != nullptr; }
    // Stops sampling; the samples taken while the window could be seen.
    const std::vector<Sample>& stop() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
        if (mDisplay) XCloseDisplay(mDisplay);
        mDisplay = nullptr;
        return mShown;
    }

private:
    void place(int& x, int& y) {
        Window child = 0;
        XTranslateCoordinates(mDisplay, mWindow, DefaultRootWindow(mDisplay), 0, 0, &x, &y, &child);
    }
    void run() {
        while (!mStop) {
            int x = 0, y = 0, x2 = 0, y2 = 0;
            XWindowAttributes attributes{};
            place(x, y);
            const bool known = XGetWindowAttributes(mDisplay, mWindow, &attributes);
            place(x2, y2);
            if (known && x == x2 && y == y2 && attributes.map_state == IsViewable)
                mShown.push_back({x, y, attributes.width, attributes.height});
        }
    }

    Display* mDisplay = nullptr;
    unsigned long mWindow;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::vector<Sample> mShown;
};

enum class ScaledWindowKind { kPresetList, kSettings, kPresetManager, kColours };

struct ScaledWindowCase {
    const char* name;
    ScaledWindowKind kind;
    int rootY;  // of the button that the user presses first
    // Kept above the screen's bottom: its bottom lies the margin above it
    // (in place of an offset from the button).
    bool byScreenBottom = false;
};

// The colour-scheme selector in the header at scale 1 (container pixels).
constexpr int kSchemeX = 647;
// A popup list's second row (its pixels at scale 1): the Factory ROM.
constexpr int kListRowX = 40, kFactoryRowY = 29;
// What is opened from the window the button opens.
enum Then { kThenNothing, kThenSubList, kThenColours };

// Each kind of window the editor opens at an opener: the header button
// pressed first and what is opened from the window it opens.
struct OpenerKind {
    const char* name;
    int buttonX;
    Then then;
};
const OpenerKind kOpenerKinds[] = {
    {"preset list", kPresetListX, kThenNothing},
    {"the Factory ROM's list beside the preset list", kPresetListX, kThenSubList},
    {"colour-scheme list", kSchemeX, kThenNothing},
    {"settings popup", kSettingsX, kThenNothing},
    {"preset manager", kPresetManagerX, kThenNothing},
    {"colours window", kSettingsX, kThenColours},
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

    // Opens the editor at the scale with its container's top-left corner on
    // the screen point (containerRootX, containerRootY), then the windows
    // of the kind from it; their frames, the last opened last (none when
    // the editor does not open, a window that does not show stops there).
    std::vector<ScaledWindowFrame> openKind(const OpenerKind& kind, int s, int containerRootX, int containerRootY) {
        std::vector<ScaledWindowFrame> frames;
        vst3host::EditorOpenOptions options;
        options.contentScale = float(s);
        host = openEditor(options);
        waitForHostMapped(*host);
        if (!host->isOpen() || !waitForPanel(*host, 748 * s, 192 * s)) return frames;
        placeContainer(containerRootX, containerRootY);
        const ScaledWindowFrame first = clickForFrame(s * kind.buttonX, s * kHeaderY);
        if (!first.window) return frames;
        frames.push_back(first);
        // A point of the first window, in the container's pixels.
        const int x = s * kind.buttonX + first.dx, y = s * kHeaderY + first.dy;
        if (kind.then == kThenSubList) frames.push_back(clickForFrame(x + s * kListRowX, y + s * kFactoryRowY));
        if (kind.then == kThenColours) frames.push_back(clickForFrame(x + s * kColoursX, y + s * kColoursY));
        return frames;
    }

    // The container's top-left corner on the screen.
    void containerRoot(int& x, int& y) {
        Window child = 0;
        XTranslateCoordinates(display, host->window()->container(), DefaultRootWindow(display), 0, 0, &x, &y,
                              &child);
    }

    // Sets the editor's content scale as a host does, then runs the loop
    // until the host's window has the panel's width at that scale and, when
    // the window manager is to move it (moves), has left x1; (x2, y2): the
    // container's corner then.
    void scaleHostTo(int s, int x1, bool moves, int& x2, int& y2) {
        Steinberg::IPlugViewContentScaleSupport* support = host->scaleSupport();
        ASSERT_NE(support, nullptr);
        EXPECT_EQ(support->setContentScaleFactor(float(s)), kResultTrue);
        support->release();
        loop->runUntil(
            [&] {
                XWindowAttributes attributes{};
                XGetWindowAttributes(display, host->window()->container(), &attributes);
                containerRoot(x2, y2);
                return attributes.width == s * 748 && (!moves || x2 != x1);
            },
            3000);
    }

    // Moves the host's window so that its container's top-left corner lies
    // on the screen point; a window manager's frame around it is measured,
    // not assumed.
    void placeContainer(int rootX, int rootY) {
        int dx = -vst3host::HostParentWindow::kContainerX, dy = -vst3host::HostParentWindow::kContainerY;
        for (int tries = 0; tries < 3; ++tries) {
            XMoveWindow(display, host->window()->topLevel(), rootX + dx, rootY + dy);
            XSync(display, False);
            // The editor asks where its window is as it opens one.
            settle(100);
            int x = 0, y = 0;
            containerRoot(x, y);
            if (x == rootX && y == rootY) break;
            dx += rootX - x;
            dy += rootY - y;
        }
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
    // Where the container's left edge lies on the screen at either scale,
    // per kind: the button on the screen at scale 1, the window it opens on
    // the screen at scale 2 wherever its place at scale 1 would take it.
    const int containerRootXs[] = {-300, -300, -400, -650, -300, -650};
    constexpr int kContainerRootY = 300;
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    for (std::size_t k = 0; k < std::size(kOpenerKinds); ++k) {
        const OpenerKind& item = kOpenerKinds[k];
        SCOPED_TRACE(item.name);
        auto open = [&](int s) { return openKind(item, s, containerRootXs[k], kContainerRootY); };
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

// The own windows' close button (the preset manager's, at the right of its
// 16-point title bar) shows a cross, "×", at either scale and in every
// scheme: the glyph's pixels light both diagonals and the centre, and leave
// the middle of each side of the glyph's box dark (the fallback glyph of a
// font without "×" is a hollow square with corner spurs).
TEST_F(HostScaleWindowTest, TheCloseGlyphIsACrossAtEitherScaleInEveryScheme) {
    baseline = topLevels(display);
    constexpr int kTitleBar = 16;  // the close button's side at scale 1
    constexpr int kSchemeCount = 3;
    for (const int s : {1, 2}) {
        openAt(float(s), 0, 0, 10, kButtonRootY);
        vst3host::HostParentWindow& window = *host->window();
        // "Default" last: the next editor opens with it.
        for (const int scheme : {1, 2, 0}) {
            SCOPED_TRACE("scale " + std::to_string(s) + ", scheme " + std::to_string(scheme));
            const unsigned long list = walkClickForWindow(display, window, *loop, s * kSchemeX, s * kHeaderY);
            ASSERT_NE(list, 0u) << "no scheme list";
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, list, &attributes);
            int cx = 0, cy = 0;
            walkPointIn(display, window.container(), list, -1, attributes.height * (2 * scheme + 1) / (2 * kSchemeCount),
                        cx, cy);
            walkClickAt(window, *loop, cx, cy);
            loop->runUntil([&] { return !walkIsViewable(display, list); }, 3000);
            const unsigned long manager =
                walkClickForWindow(display, window, *loop, s * kPresetManagerX, s * kHeaderY);
            ASSERT_NE(manager, 0u) << "no preset manager";
            settle(300);
            XGetWindowAttributes(display, manager, &attributes);
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(display, manager, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            const int side = s * kTitleBar;
            const std::vector<uint32> pixels = walkScreenGrab(display, x + attributes.width - side, y, side, side);
            ASSERT_EQ(pixels.size(), std::size_t(side * side));
            // The button closes the window.
            walkPointIn(display, window.container(), manager, attributes.width - side / 2, side / 2, cx, cy);
            walkClickAt(window, *loop, cx, cy);
            EXPECT_TRUE(loop->runUntil([&] { return !walkIsViewable(display, manager); }, 3000))
                << "the close button left the window open";

            // The button's face is its most frequent colour; a pixel is lit
            // when it lies more than half the largest distance from it.
            std::map<uint32, int> counts;
            for (uint32 p : pixels) ++counts[p];
            uint32 face = 0;
            for (const auto& [colour, count] : counts)
                if (count > counts[face]) face = colour;
            const auto distance = [&](uint32 p) {
                int d = 0;
                for (int shift : {0, 8, 16}) d += std::abs(int((p >> shift) & 0xff) - int((face >> shift) & 0xff));
                return d;
            };
            int largest = 0;
            // The glyph's box: the lit pixels away from the button's edges.
            for (int j = 2 * s; j < side - 2 * s; ++j)
                for (int i = 2 * s; i < side - 2 * s; ++i) largest = std::max(largest, distance(pixels[j * side + i]));
            ASSERT_GT(largest, 120) << "no glyph on the close button";
            const auto lit = [&](int i, int j) { return distance(pixels[j * side + i]) * 2 > largest; };
            int x0 = side, y0 = side, x1 = -1, y1 = -1;
            std::string picture;
            for (int j = 2 * s; j < side - 2 * s; ++j) {
                for (int i = 2 * s; i < side - 2 * s; ++i) {
                    picture += lit(i, j) ? '#' : '.';
                    if (!lit(i, j)) continue;
                    x0 = std::min(x0, i);
                    x1 = std::max(x1, i);
                    y0 = std::min(y0, j);
                    y1 = std::max(y1, j);
                }
                picture += '\n';
            }
            SCOPED_TRACE("the glyph:\n" + picture);
            ASSERT_GE(x1 - x0, 3 * s);
            ASSERT_GE(y1 - y0, 3 * s);
            // Lit somewhere in the 3 x 3 pixels around (u, v) of the box
            // (0: its left or top edge, 1: its right or bottom edge).
            const auto litNear = [&](double u, double v) {
                const int i = int(std::lround(x0 + u * (x1 - x0))), j = int(std::lround(y0 + v * (y1 - y0)));
                for (int dj = -1; dj <= 1; ++dj)
                    for (int di = -1; di <= 1; ++di)
                        if (lit(std::clamp(i + di, 0, side - 1), std::clamp(j + dj, 0, side - 1))) return true;
                return false;
            };
            EXPECT_TRUE(litNear(0.5, 0.5)) << "the centre is dark";
            for (const double t : {0.2, 0.8}) {
                EXPECT_TRUE(litNear(t, t)) << "the falling diagonal is dark at " << t;
                EXPECT_TRUE(litNear(t, 1.0 - t)) << "the rising diagonal is dark at " << t;
            }
            // The middle of each side: both pixels of an even side.
            const int mx0 = (x0 + x1) / 2, mx1 = (x0 + x1 + 1) / 2, my0 = (y0 + y1) / 2, my1 = (y0 + y1 + 1) / 2;
            for (const int m : {my0, my1}) {
                EXPECT_FALSE(lit(x0, m)) << "the left side's middle is lit";
                EXPECT_FALSE(lit(x1, m)) << "the right side's middle is lit";
            }
            for (const int m : {mx0, mx1}) {
                EXPECT_FALSE(lit(m, y0)) << "the top side's middle is lit";
                EXPECT_FALSE(lit(m, y1)) << "the bottom side's middle is lit";
            }
        }
        closeHost();
    }
}

// A screen of 1920 x 1200 with a window manager (openbox) of its own, in
// place of the tests' server: the window manager keeps the host's window on
// the screen when it grows, moving it. Without Xvfb or openbox the tests
// skip and say so.
class WindowManagerScaleTest : public HostScaleWindowTest {
protected:
    static constexpr int kScreenWidth = WindowManagerScreen::kWidth, kScreenHeight = WindowManagerScreen::kHeight;

    static void SetUpTestSuite() { WindowManagerScreen::start(); }
    static void TearDownTestSuite() { WindowManagerScreen::stop(); }

    void SetUp() override {
        if (!WindowManagerScreen::skipReason().empty()) GTEST_SKIP() << WindowManagerScreen::skipReason();
        WindowManagerScreen::enter();
        HostScaleWindowTest::SetUp();
    }

    void TearDown() override {
        HostScaleWindowTest::TearDown();
        WindowManagerScreen::leave();
    }
};

// The host changes its scale from 1 to 2 while a window of the editor is
// open, on a screen with a window manager: where the grown host's window
// would pass the screen's right edge, the window manager moves it left
// after the editor has grown; elsewhere it stays. Either way each window
// then lies at its opener as it opens at scale 2 (its offset from the
// container twice the one at scale 1), kept wholly on the screen.
TEST_F(WindowManagerScaleTest, AnOpenWindowFollowsItsOpenerWhenTheWindowManagerMovesTheGrownHost) {
    baseline = topLevels(display);
    ASSERT_EQ(DisplayWidth(display, DefaultScreen(display)), kScreenWidth);
    constexpr int kContainerRootY = 300;
    const struct {
        const char* name;
        int containerRootX;
        bool moves;
    } places[] = {
        // 880 + 1536 passes 1920: the window manager moves the host's window.
        {"the window manager moves the grown host", 900, true},
        {"the grown host fits where it is", 100, false},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        for (const OpenerKind& item : kOpenerKinds) {
            SCOPED_TRACE(item.name);
            const std::vector<ScaledWindowFrame> opened = openKind(item, 1, place.containerRootX, kContainerRootY);
            ASSERT_EQ(opened.size(), item.then == kThenNothing ? 1u : 2u) << "not all opened at scale 1";
            for (const ScaledWindowFrame& frame : opened) ASSERT_NE(frame.window, 0u) << "nothing opened at scale 1";
            int x1 = 0, y1 = 0;
            containerRoot(x1, y1);
            // The host's window has grown and the window manager has placed
            // it.
            int x2 = 0, y2 = 0;
            ASSERT_NO_FATAL_FAILURE(scaleHostTo(2, x1, place.moves, x2, y2));
            if (place.moves)
                ASSERT_LT(x2, x1) << "the window manager did not move the grown host's window";
            else
                ASSERT_EQ(x2, x1) << "the host's window moved";
            const std::size_t first = item.then == kThenColours ? opened.size() - 1 : 0;
            for (std::size_t i = first; i < opened.size(); ++i) {
                const ScaledWindowFrame& one = opened[i];
                const int width = 2 * one.width, height = 2 * one.height;
                // Twice the offset from the container, wholly on the screen.
                const int wantX = std::clamp(x2 + 2 * (one.rootX - x1), 0, kScreenWidth - width);
                const int wantY = std::clamp(y2 + 2 * (one.rootY - y1), 0, kScreenHeight - height);
                int x = 0, y = 0;
                auto near = [](int a, int b) { return std::abs(a - b) <= kScaleSlack; };
                loop->runUntil(
                    [&] {
                        Window child = 0;
                        XTranslateCoordinates(display, one.window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
                        return near(x, wantX) && near(y, wantY);
                    },
                    3000);
                SCOPED_TRACE("window " + std::to_string(i) + " at scale 1: (" + std::to_string(one.rootX) + ", " +
                             std::to_string(one.rootY) + "), container (" + std::to_string(x1) + ", " +
                             std::to_string(y1) + "); at scale 2, container (" + std::to_string(x2) + ", " +
                             std::to_string(y2) + ")");
                EXPECT_NEAR(x, wantX, kScaleSlack);
                EXPECT_NEAR(y, wantY, kScaleSlack);
            }
            closeHost();
        }
    }
}

// The host changes its scale from 1 to 2 and back while a window of the
// editor is open, on a screen with a window manager that moves the grown
// host's window left: sampled all through, each window shows only where it
// stood before the change or where it ends up (at its opener, as in the test
// above), never in between (at the old place of its opener, or at its
// old place in the points of the new scale).
TEST_F(WindowManagerScaleTest, AnOpenWindowShowsOnlyWhereItBelongsThroughAChangeOfScale) {
    baseline = topLevels(display);
    constexpr int kContainerRootX = 900, kContainerRootY = 300;
    const char* const screenName = std::getenv("ONDALIS_TEST_DISPLAY");
    for (const OpenerKind& item : kOpenerKinds) {
        SCOPED_TRACE(item.name);
        const std::vector<ScaledWindowFrame> opened = openKind(item, 1, kContainerRootX, kContainerRootY);
        ASSERT_EQ(opened.size(), item.then == kThenNothing ? 1u : 2u) << "not all opened at scale 1";
        for (const ScaledWindowFrame& frame : opened) ASSERT_NE(frame.window, 0u) << "nothing opened at scale 1";
        const std::size_t first = item.then == kThenColours ? opened.size() - 1 : 0;
        // The container at scale 1, from which the windows' offsets count.
        int x1 = 0, y1 = 0;
        containerRoot(x1, y1);
        // Where each window stands before the change (the frames at scale
        // 1, then those at scale 2).
        std::vector<ScaledWindowFrame> before(opened.begin(), opened.end());
        for (const int s : {2, 1}) {
            SCOPED_TRACE("to scale " + std::to_string(s));
            std::vector<std::unique_ptr<ShownFrameSampler>> samplers;
            for (std::size_t i = first; i < opened.size(); ++i) {
                samplers.push_back(std::make_unique<ShownFrameSampler>(screenName, opened[i].window));
                ASSERT_TRUE(samplers.back()->ok());
            }
            // The host's window has its new size, and where the grown one
            // passes the screen's edge, the window manager has moved it.
            int x2 = 0, y2 = 0;
            ASSERT_NO_FATAL_FAILURE(scaleHostTo(s, x1, s != 1, x2, y2));
            if (s == 2) {
                ASSERT_LT(x2, x1) << "the window manager did not move the grown host's window";
            }
            for (std::size_t i = first; i < opened.size(); ++i) {
                const ScaledWindowFrame& one = opened[i];
                // At its opener: s times its offset at scale 1 from the
                // container, wholly on the screen.
                const int width = s * one.width, height = s * one.height;
                const int wantX = std::clamp(x2 + s * (one.rootX - x1), 0, kScreenWidth - width);
                const int wantY = std::clamp(y2 + s * (one.rootY - y1), 0, kScreenHeight - height);
                auto near = [](int a, int b) { return std::abs(a - b) <= kScaleSlack; };
                int x = 0, y = 0;
                const bool there = loop->runUntil(
                    [&] {
                        Window child = 0;
                        XTranslateCoordinates(display, one.window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
                        return near(x, wantX) && near(y, wantY);
                    },
                    3000);
                const std::vector<ShownFrameSampler::Sample>& shown = samplers[i - first]->stop();
                SCOPED_TRACE("window " + std::to_string(i) + ": before (" + std::to_string(before[i].rootX) + ", " +
                             std::to_string(before[i].rootY) + ") " + std::to_string(before[i].width) + " x " +
                             std::to_string(before[i].height) + ", wanted (" + std::to_string(wantX) + ", " +
                             std::to_string(wantY) + ") " + std::to_string(width) + " x " + std::to_string(height));
                EXPECT_TRUE(there) << "it ended at (" << x << ", " << y << ")";
                std::string elsewhere;
                for (const ShownFrameSampler::Sample& sample : shown) {
                    const bool wasThere = sample.x == before[i].rootX && sample.y == before[i].rootY &&
                                          sample.width == before[i].width && sample.height == before[i].height;
                    const bool isThere = near(sample.x, wantX) && near(sample.y, wantY) &&
                                         near(sample.width, width) && near(sample.height, height);
                    if (!wasThere && !isThere && elsewhere.empty())
                        elsewhere = "(" + std::to_string(sample.x) + ", " + std::to_string(sample.y) + ") " +
                                    std::to_string(sample.width) + " x " + std::to_string(sample.height);
                }
                EXPECT_EQ(elsewhere, "") << "shown elsewhere on the way, of " << shown.size() << " samples";
                before[i] = ScaledWindowFrame{one.window, 0, 0, width, height, x, y};
            }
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
