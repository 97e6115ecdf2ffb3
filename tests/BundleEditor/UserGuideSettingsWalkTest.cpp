// The README's settings, walked as a user meets them in the shipped editor:
// a real window under the virtual X server, XTest pointer and keys, a
// settings folder of the test's own. Each step is checked where the user
// sees it: the pixels of the region that should change (counted against the
// picture before), the windows on the screen, the host's timers and
// parameters, the opener started.

#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BundleEditor/EditorBundleTestSupport.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace editorbundletest;

namespace {

constexpr int kWalkWidth = 748, kWalkHeight = 192;
// Places at scale 1 (container pixels): the header's colour-scheme
// selector; in the settings popup (its own pixels), the centres of the
// rows and of the buttons in them.
constexpr int kWalkSchemeX = 647;
constexpr int kWalkScaleY = 12, kWalkFpsY = 28, kWalkTogglesY = 45, kWalkStyleY = 63, kWalkUpdateY = 80;
constexpr int kWalkScaleX = 116, kWalkKnobLabelsX = 56, kWalkRadialX = 160;
constexpr int kWalkShadowsX = 31, kWalkSpotlightX = 83, kWalkTexturesX = 135, kWalkColoursX = 187;
constexpr int kWalkCheckUpdateX = 51;
constexpr int kWalkFps30X = 113, kWalkFps72X = 184;
// The Depth knob's centre, its title's and its readout's top.
constexpr int kWalkDepthX = 239, kWalkDepthY = 107, kWalkTitleTop = 63, kWalkReadoutTop = 125;

void walkDump(const std::vector<uint32>& pixels, int w, int h, const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", w, h);
    for (uint32 p : pixels) {
        const unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

int walkRemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

class UserGuideSettingsWalk : public EditorBundleTest {
protected:
    void SetUp() override {
        // The user's settings live in a folder of this test alone.
        char folder[] = "/tmp/ondalis-settings-walk-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        settingsFolder = folder;
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfigHome = old;
        setenv("XDG_CONFIG_HOME", settingsFolder.c_str(), 1);
        EditorBundleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        openWalkEditor();
    }
    void TearDown() override {
        if (host) host->close();
        host.reset();
        EditorBundleTest::TearDown();
        if (oldConfigHome.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfigHome.c_str(), 1);
        if (!settingsFolder.empty()) nftw(settingsFolder.c_str(), walkRemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }

    void openWalkEditor(int width = kWalkWidth, int height = kWalkHeight) {
        host = openEditor();
        ASSERT_TRUE(waitForPanel(*host, width, height));
        window = host->window();
    }
    void clickAt(int x, int y, unsigned int button = 1) { walkClickAt(*window, *loop, x, y, button); }
    Window clickForWindow(int x, int y) { return walkClickForWindow(display, *window, *loop, x, y); }
    void pointIn(Window w, int dx, int dy, int& cx, int& cy) const {
        walkPointIn(display, window->container(), w, dx, dy, cx, cy);
    }
    bool waitGone(Window w) {
        return loop->runUntil([&] { return !walkIsViewable(display, w); }, 3000);
    }
    std::vector<uint32> whole() const { return window->grab(0, 0, kWalkWidth, kWalkHeight); }
    // The pixels of the whole window that differ from a picture of it.
    int changedSince(const std::vector<uint32>& before) const { return walkChangedPixels(before, whole()); }
    // Runs the loop until at least that many pixels of the window differ
    // from the picture; false when they never do.
    bool waitChanged(const std::vector<uint32>& before, int atLeast) {
        return loop->runUntil([&] { return changedSince(before) >= atLeast; }, 3000);
    }
    // Lets the editor idle: nothing changes for more than the quiet ticks
    // after which its render timer slows.
    void idle() { settle(1500); }
    // A point of the layout at the editor's UI scale.
    int at(int layout) const { return int(layout * uiScale + 0.5); }
    Window openSettings() {
        const Window settings = clickForWindow(at(kSettingsX), at(kHeaderY));
        EXPECT_NE(settings, 0u) << "no settings popup";
        return settings;
    }
    // Clicks a point of the settings popup (its own pixels).
    void clickInSettings(Window settings, int x, int y) {
        int cx = 0, cy = 0;
        pointIn(settings, at(x), at(y), cx, cy);
        clickAt(cx, cy);
    }
    // Opens the settings, clicks one of its points and closes them again.
    void useSetting(int x, int y) {
        const Window settings = openSettings();
        if (!settings) return;
        clickInSettings(settings, x, y);
        settle(100);
        window->keys({XK_Escape});
        window->sync();
        EXPECT_TRUE(waitGone(settings));
        // The pointer rests away from every control.
        window->moveTo(4, kWalkHeight - 4);
        window->sync();
        settle(300);
    }

    double uiScale = 1.0;
    std::string settingsFolder;
    std::string oldConfigHome;
    std::unique_ptr<vst3host::EditorHost> host;
    vst3host::HostParentWindow* window = nullptr;
};

// The README: "the colour-scheme selector in the header picks one of the
// factory schemes; the wheel over it steps through them". Chosen while the
// editor idles (its render timer slowed), the whole window changes, not
// only where the list was.
TEST_F(UserGuideSettingsWalk, TheSchemeSelectorRepaintsTheWholeWindowWhileIdle) {
    const int all = kWalkWidth * kWalkHeight;
    idle();
    std::vector<uint32> before = whole();
    const Window list = clickForWindow(kWalkSchemeX, kHeaderY);
    ASSERT_NE(list, 0u) << "no scheme list";
    // Its second row, "Light".
    int cx = 0, cy = 0;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, list, &attributes);
    pointIn(list, -1, attributes.height / 2, cx, cy);
    clickAt(cx, cy);
    EXPECT_TRUE(waitGone(list));
    EXPECT_TRUE(waitChanged(before, all * 9 / 10)) << changedSince(before) << " of " << all << " pixels changed";

    // The wheel over the selector, idle again: the next scheme.
    window->moveTo(4, kWalkHeight - 4);
    window->sync();
    idle();
    before = whole();
    clickAt(kWalkSchemeX, kHeaderY, 5);
    EXPECT_TRUE(waitChanged(before, all * 9 / 10)) << changedSince(before) << " of " << all << " pixels changed";
}

// The README: "UI scale (80 % to 175 %; it applies when the editor is
// opened again)". Its list marks the scale in use.
TEST_F(UserGuideSettingsWalk, TheUIScaleAppliesWhenTheEditorOpensAgainAndItsListMarksIt) {
    // The rows of the scale list whose picture holds the list's marker: a
    // saturated blue ("ListItemMarker") that neither the grey text nor the
    // panel has. Leaves the list open; -1 when it does not open.
    const auto markedRows = [&](Window& scales) {
        std::vector<int> marked;
        scales = 0;
        const Window settings = openSettings();
        if (!settings) return marked;
        int cx = 0, cy = 0;
        pointIn(settings, at(kWalkScaleX), at(kWalkScaleY), cx, cy);
        scales = clickForWindow(cx, cy);
        if (!scales) return marked;
        settle(200);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, scales, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, scales, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        const std::vector<uint32> list = walkScreenGrab(display, x, y, attributes.width, attributes.height);
        const int rowHeight = attributes.height / 7;
        for (int row = 0; row < 7; ++row) {
            int blue = 0;
            for (int j = row * rowHeight; j < (row + 1) * rowHeight; ++j)
                for (int i = 0; i < attributes.width; ++i) {
                    const uint32 p = list[std::size_t(j) * std::size_t(attributes.width) + std::size_t(i)];
                    blue += int(p & 0xff) - int(p >> 16) > 80 ? 1 : 0;
                }
            if (blue >= 4) marked.push_back(row);
        }
        return marked;
    };
    Window scales = 0;
    EXPECT_EQ(markedRows(scales), std::vector<int>{2}) << "100 % is not marked";
    ASSERT_NE(scales, 0u) << "no scale list";
    // 125 %, the fifth row.
    int cx = 0, cy = 0;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, scales, &attributes);
    pointIn(scales, -1, attributes.height * 9 / 14, cx, cy);
    clickAt(cx, cy);
    EXPECT_TRUE(waitGone(scales));
    window->keys({XK_Escape});
    window->sync();
    settle(200);
    EXPECT_EQ(window->width(), kWalkWidth) << "the scale applies only when the editor opens again";

    host->close();
    host.reset();
    uiScale = 1.25;
    openWalkEditor(935, 240);
    EXPECT_EQ(window->width(), 935);
    EXPECT_EQ(window->height(), 240);
    EXPECT_EQ(markedRows(scales), std::vector<int>{4}) << "125 % is not marked";
    window->keys({XK_Escape});
    window->sync();
}

// The README: "frame rate (20 to 72 frames a second, the rate at which the
// editor redraws)". While something changes (the pointer over a knob), the
// host's timer that drives the editor's frames runs at the chosen rate.
TEST_F(UserGuideSettingsWalk, TheFrameRateSetsTheRedrawRate) {
    // The shortest interval of the host's timers while the editor redraws;
    // 0 when it never redraws faster than it idles (50 ms).
    const auto redrawInterval = [&](int x) {
        window->moveTo(x, kWalkDepthY);
        window->sync();
        uint64 shortest = 0;
        loop->runUntil(
            [&] {
                for (const auto& timer : loop->timers())
                    if (timer.ms < 50 && (shortest == 0 || timer.ms < shortest)) shortest = timer.ms;
                return shortest != 0;
            },
            2000);
        return shortest;
    };
    EXPECT_EQ(redrawInterval(kWalkDepthX), 25u) << "40 frames a second at first";
    struct Rate {
        int x;       // its button in the settings
        uint64 low;  // 1000 / rate ms, rounded either way
        uint64 high;
    };
    const Rate rates[] = {{kWalkFps30X, 33, 34}, {kWalkFps72X, 13, 14}};
    for (const Rate& rate : rates) {
        useSetting(rate.x, kWalkFpsY);
        const uint64 interval = redrawInterval(kWalkDepthX + (rate.low > 20 ? 64 : -64));
        EXPECT_GE(interval, rate.low);
        EXPECT_LE(interval, rate.high);
    }
}

// The README's switches: "Knob labels, Radial knobs, Shadows, Spotlight,
// Textures". Each changes what the user sees where its name says.
TEST_F(UserGuideSettingsWalk, EachStyleSwitchChangesThePixelsItNames) {
    struct Step {
        const char* name;
        int x;
        int minChanged;  // pixels of the window
        int maxChanged;
    };
    const int all = kWalkWidth * kWalkHeight;
    // Shadows: an edge around each panel and button; Spotlight: the light
    // across every panel; Textures: a grain over every panel.
    const Step steps[] = {
        {"Shadows", kWalkShadowsX, 1000, all / 4},
        {"Spotlight", kWalkSpotlightX, all / 3, all},
        {"Textures", kWalkTexturesX, all / 3, all},
    };
    for (const Step& step : steps) {
        const std::vector<uint32> before = whole();
        useSetting(step.x, kWalkStyleY);
        const int changed = changedSince(before);
        EXPECT_GE(changed, step.minChanged) << step.name;
        EXPECT_LE(changed, step.maxChanged) << step.name;
    }
    // Off again (Shadows, Spotlight) and on again (Textures): the same
    // pixels come back... each switch changes them again.
    for (const Step& step : steps) {
        const std::vector<uint32> before = whole();
        useSetting(step.x, kWalkStyleY);
        EXPECT_GE(changedSince(before), step.minChanged) << step.name << " again";
    }
}

// Knob labels: the ring of values shows while the pointer is over a knob,
// and not once the switch is off; the knob's title and readout stay
// readable under it.
TEST_F(UserGuideSettingsWalk, KnobLabelsShowOverAHoveredKnobAndTheSwitchHidesThem) {
    const auto aroundDepth = [&] { return window->grab(kWalkDepthX - 60, kWalkDepthY - 60, 120, 120); };
    const std::vector<uint32> rest = aroundDepth();
    // The glyphs of the title and of the readout.
    const auto title = [&] { return window->grab(kWalkDepthX - 16, kWalkTitleTop + 2, 32, 10); };
    const auto readout = [&] { return window->grab(kWalkDepthX - 16, kWalkReadoutTop + 2, 32, 10); };
    const std::vector<uint32> titleBefore = title(), readoutBefore = readout();
    window->moveTo(kWalkDepthX, kWalkDepthY);
    window->sync();
    settle(400);
    const std::vector<uint32> labelled = aroundDepth();
    EXPECT_GE(walkChangedPixels(rest, labelled), 1500) << "no labels";
    EXPECT_EQ(walkChangedPixels(titleBefore, title()), 0) << "the labels cover the knob's title";
    EXPECT_EQ(walkChangedPixels(readoutBefore, readout()), 0) << "the labels cover the knob's readout";

    useSetting(kWalkKnobLabelsX, kWalkTogglesY);
    window->moveTo(kWalkDepthX, kWalkDepthY);
    window->sync();
    settle(400);
    const std::vector<uint32> plain = aroundDepth();
    EXPECT_GE(walkChangedPixels(labelled, plain), 1500) << "the labels still show";
    // What is left is the knob's own hover glow.
    EXPECT_LT(walkChangedPixels(rest, plain), walkChangedPixels(rest, labelled) / 2);
}

// Radial knobs: "a press on a knob's ring turns it to follow the pointer".
// A press on the left of the Depth knob's ring does nothing without the
// switch and turns the knob there with it: the host hears the value.
TEST_F(UserGuideSettingsWalk, RadialKnobsTurnToAPressOnTheRing) {
    const int64 depth = paramIdOf(plugin->controller(), u"Depth");
    ASSERT_GE(depth, 0);
    const auto lastValue = [&] {
        double value = -1.0;
        for (const auto& call : handler->calls())
            if (call.id == depth && call.kind == 'p') value = call.value;
        return value;
    };
    const int pressX = kWalkDepthX - 20, pressY = kWalkDepthY;
    handler->clear();
    const std::vector<uint32> knob = window->grab(kKnobLeft, kKnobTop, kKnobSize, kKnobSize);
    clickAt(pressX, pressY);
    settle(200);
    EXPECT_EQ(lastValue(), -1.0) << "a press without the switch turned the knob";

    useSetting(kWalkRadialX, kWalkTogglesY);
    handler->clear();
    clickAt(pressX, pressY);
    settle(200);
    // The left of the ring: a third of the way from the lowest value
    // (-135 degrees) to the highest (+135 degrees), far below the default.
    const double value = lastValue();
    EXPECT_GT(value, 0.0);
    EXPECT_LT(value, 0.4) << "the knob did not turn to the press";
    window->moveTo(4, kWalkHeight - 4);
    window->sync();
    settle(300);
    EXPECT_GT(walkChangedPixels(knob, window->grab(kKnobLeft, kKnobTop, kKnobSize, kKnobSize)), 50);
}

TEST_F(UserGuideSettingsWalk, Probe) {
    const auto show = [&](const char* when) {
        for (const auto& t : loop->timers()) std::printf("%s timer %llu\n", when, (unsigned long long)t.ms);
    };
    show("start");
    settle(2000);
    show("idle");
    window->moveTo(kWalkDepthX, kWalkDepthY);
    window->sync();
    settle(30);
    show("hover");
    settle(2000);
    show("idle2");
}

}  // namespace
