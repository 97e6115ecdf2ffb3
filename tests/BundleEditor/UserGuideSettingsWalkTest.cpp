// The README's settings, walked as a user meets them in the shipped editor:
// a real window under the virtual X server, XTest pointer and keys, a
// settings folder of the test's own. Each step is checked where the user
// sees it: the pixels of the region that should change (counted against the
// picture before), the windows on the screen, the host's timers and
// parameters, the opener started.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BundleEditor/EditorBundleTestSupport.h"
#include "Core/FileTestSupport.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace editorbundletest;

namespace {

constexpr int kSettingsWalkWidth = 748, kSettingsWalkHeight = 192;
// Places at scale 1 (container pixels): the header's colour-scheme
// selector; in the settings popup (its own pixels), the centres of the
// rows and of the buttons in them.
constexpr int kSettingsWalkSchemeX = 647;
constexpr int kSettingsWalkScaleY = 12, kSettingsWalkFpsY = 28, kSettingsWalkTogglesY = 45, kSettingsWalkStyleY = 63, kSettingsWalkUpdateY = 80;
constexpr int kSettingsWalkScaleX = 116, kSettingsWalkKnobLabelsX = 56, kSettingsWalkRadialX = 160;
constexpr int kSettingsWalkShadowsX = 31, kSettingsWalkSpotlightX = 83, kSettingsWalkTexturesX = 135, kSettingsWalkColoursX = 187;
constexpr int kSettingsWalkCheckUpdateX = 51;
constexpr int kSettingsWalkFps30X = 113, kSettingsWalkFps72X = 184;
// The preset manager's button in the header; the Dry Mix readout.
constexpr int kSettingsWalkPresetsX = 448, kSettingsWalkDryMixX = 508, kSettingsWalkDepthReadoutY = 131;
// In the colours window (its own pixels): the list's first colour, a point
// of the saturation/value field, the title bar's Undo.
constexpr int kSettingsWalkColourListX = 66, kSettingsWalkPanelRowY = 39, kSettingsWalkFieldX = 300, kSettingsWalkFieldY = 100;
constexpr int kSettingsWalkColoursUndoX = 462, kSettingsWalkColourRow = 13;
// The captions of the brightness slider and of the on/off switch (one spot).
constexpr int kSettingsWalkCaptionX = 424, kSettingsWalkCaptionY = 60;

// The Depth knob's centre, its title's and its readout's top.
constexpr int kSettingsWalkDepthX = 239, kSettingsWalkDepthY = 107, kSettingsWalkTitleTop = 63, kSettingsWalkReadoutTop = 125;

// The contrast of two colours (0xRRGGBB) as the ratio of their relative
// luminances (sRGB), each plus 0.05.
double walkContrast(uint32 a, uint32 b) {
    const auto luminance = [](uint32 p) {
        const auto channel = [](uint32 c) {
            const double v = double(c & 0xffu) / 255.0;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(p >> 16) + 0.7152 * channel(p >> 8) + 0.0722 * channel(p);
    };
    const double la = luminance(a) + 0.05, lb = luminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

class UserGuideSettingsWalk : public EditorBundleTest {
protected:
    void SetUp() override {
        // The user's settings live in a folder of this test alone.
        ASSERT_TRUE(scratchFolder.ok());
        settingsFolder = scratchFolder.path();
        environment.set("XDG_CONFIG_HOME", settingsFolder);
        EditorBundleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        openWalkEditor();
    }
    void TearDown() override {
        if (host) host->close();
        host.reset();
        EditorBundleTest::TearDown();
    }

    void openWalkEditor(int width = kSettingsWalkWidth, int height = kSettingsWalkHeight) {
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
    std::vector<uint32> whole() const { return window->grab(0, 0, kSettingsWalkWidth, kSettingsWalkHeight); }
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
        window->moveTo(4, kSettingsWalkHeight - 4);
        window->sync();
        settle(300);
    }

    double uiScale = 1.0;
    // Removed, and the environment put back, after TearDown.
    filetest::TempFolder scratchFolder;
    filetest::EnvOverride environment;
    std::string settingsFolder;
    std::unique_ptr<vst3host::EditorHost> host;
    vst3host::HostParentWindow* window = nullptr;
};

// The README: "the colour-scheme selector in the header picks one of the
// factory schemes; the wheel over it steps through them". Chosen while the
// editor idles (its render timer slowed), the whole window changes, not
// only where the list was.
TEST_F(UserGuideSettingsWalk, TheSchemeSelectorRepaintsTheWholeWindowWhileIdle) {
    const int all = kSettingsWalkWidth * kSettingsWalkHeight;
    idle();
    std::vector<uint32> before = whole();
    const Window list = clickForWindow(kSettingsWalkSchemeX, kHeaderY);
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
    window->moveTo(4, kSettingsWalkHeight - 4);
    window->sync();
    idle();
    before = whole();
    clickAt(kSettingsWalkSchemeX, kHeaderY, 5);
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
        pointIn(settings, at(kSettingsWalkScaleX), at(kSettingsWalkScaleY), cx, cy);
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
    EXPECT_EQ(window->width(), kSettingsWalkWidth) << "the scale applies only when the editor opens again";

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
        window->moveTo(x, kSettingsWalkDepthY);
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
    EXPECT_EQ(redrawInterval(kSettingsWalkDepthX), 25u) << "40 frames a second at first";
    struct Rate {
        int x;       // its button in the settings
        uint64 low;  // 1000 / rate ms, rounded either way
        uint64 high;
    };
    const Rate rates[] = {{kSettingsWalkFps30X, 33, 34}, {kSettingsWalkFps72X, 13, 14}};
    for (const Rate& rate : rates) {
        useSetting(rate.x, kSettingsWalkFpsY);
        const uint64 interval = redrawInterval(kSettingsWalkDepthX + (rate.low > 20 ? 64 : -64));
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
    const int all = kSettingsWalkWidth * kSettingsWalkHeight;
    // Shadows: an edge around each panel and button; Spotlight: the light
    // across every panel; Textures: a grain over every panel.
    const Step steps[] = {
        {"Shadows", kSettingsWalkShadowsX, 1000, all / 4},
        {"Spotlight", kSettingsWalkSpotlightX, all / 3, all},
        {"Textures", kSettingsWalkTexturesX, all / 3, all},
    };
    for (const Step& step : steps) {
        const std::vector<uint32> before = whole();
        useSetting(step.x, kSettingsWalkStyleY);
        const int changed = changedSince(before);
        EXPECT_GE(changed, step.minChanged) << step.name;
        EXPECT_LE(changed, step.maxChanged) << step.name;
    }
    // Off again (Shadows, Spotlight) and on again (Textures): the same
    // pixels come back... each switch changes them again.
    for (const Step& step : steps) {
        const std::vector<uint32> before = whole();
        useSetting(step.x, kSettingsWalkStyleY);
        EXPECT_GE(changedSince(before), step.minChanged) << step.name << " again";
    }
}

// Knob labels: the ring of values shows while the pointer is over a knob,
// and not once the switch is off; the knob's title and readout stay
// readable under it.
TEST_F(UserGuideSettingsWalk, KnobLabelsShowOverAHoveredKnobAndTheSwitchHidesThem) {
    const auto aroundDepth = [&] { return window->grab(kSettingsWalkDepthX - 60, kSettingsWalkDepthY - 60, 120, 120); };
    const std::vector<uint32> rest = aroundDepth();
    // The glyphs of the title and of the readout.
    const auto title = [&] { return window->grab(kSettingsWalkDepthX - 16, kSettingsWalkTitleTop + 2, 32, 10); };
    const auto readout = [&] { return window->grab(kSettingsWalkDepthX - 16, kSettingsWalkReadoutTop + 2, 32, 10); };
    const std::vector<uint32> titleBefore = title(), readoutBefore = readout();
    window->moveTo(kSettingsWalkDepthX, kSettingsWalkDepthY);
    window->sync();
    settle(400);
    const std::vector<uint32> labelled = aroundDepth();
    EXPECT_GE(walkChangedPixels(rest, labelled), 1500) << "no labels";
    EXPECT_EQ(walkChangedPixels(titleBefore, title()), 0) << "the labels cover the knob's title";
    EXPECT_EQ(walkChangedPixels(readoutBefore, readout()), 0) << "the labels cover the knob's readout";

    useSetting(kSettingsWalkKnobLabelsX, kSettingsWalkTogglesY);
    window->moveTo(kSettingsWalkDepthX, kSettingsWalkDepthY);
    window->sync();
    settle(400);
    const std::vector<uint32> plain = aroundDepth();
    // The seven values and the backdrop arc (about 600 pixels at scale 1).
    EXPECT_GE(walkChangedPixels(labelled, plain), 600) << "the labels still show";
    // What is left is the knob's own hover glow: the ring's pixels are back.
    EXPECT_LE(walkChangedPixels(rest, plain) + 600, walkChangedPixels(rest, labelled));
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
    const int pressX = kSettingsWalkDepthX - 20, pressY = kSettingsWalkDepthY;
    handler->clear();
    const std::vector<uint32> knob = window->grab(kKnobLeft, kKnobTop, kKnobSize, kKnobSize);
    clickAt(pressX, pressY);
    settle(200);
    EXPECT_EQ(lastValue(), -1.0) << "a press without the switch turned the knob";

    useSetting(kSettingsWalkRadialX, kSettingsWalkTogglesY);
    handler->clear();
    clickAt(pressX, pressY);
    settle(200);
    // The left of the ring: a third of the way from the lowest value
    // (-135 degrees) to the highest (+135 degrees), far below the default.
    const double value = lastValue();
    EXPECT_GT(value, 0.0);
    EXPECT_LT(value, 0.4) << "the knob did not turn to the press";
    window->moveTo(4, kSettingsWalkHeight - 4);
    window->sync();
    settle(300);
    EXPECT_GT(walkChangedPixels(knob, window->grab(kKnobLeft, kKnobTop, kKnobSize, kKnobSize)), 50);
}

// The README: ""Colours...": an editor for every colour of the current
// scheme; each edit is an undo step, and the window has an Undo button of
// its own". The settings popup has gone (and let the pointer go) when the
// window shows; the window has one title bar; an edit recolours the editor
// and Undo brings the scheme back, named as before.
TEST_F(UserGuideSettingsWalk, ColoursEditsAColourAndItsUndoBringsTheSchemeBack) {
    const std::vector<uint32> before = whole();
    const std::vector<uint32> schemeButton = window->grab(kSettingsWalkSchemeX - 30, 3, 60, 18);
    const std::vector<uint32> bodyBefore = window->grab(0, 24, kSettingsWalkWidth, kSettingsWalkHeight - 24);
    const Window settings = openSettings();
    ASSERT_NE(settings, 0u);
    int cx = 0, cy = 0;
    pointIn(settings, kSettingsWalkColoursX, kSettingsWalkStyleY, cx, cy);
    const Window colours = clickForWindow(cx, cy);
    ASSERT_NE(colours, 0u) << "no colours window";
    EXPECT_FALSE(walkIsViewable(display, settings)) << "the settings popup stays open";
    EXPECT_TRUE(walkHostCanGrabPointer(display, window->topLevel())) << "a popup still holds the pointer";
    // Its own title bar only: the window manager is asked for none.
    const std::vector<long> hints = vst3host::windowProperty32(display, colours, "_MOTIF_WM_HINTS");
    ASSERT_EQ(hints.size(), 5u) << "the window manager adds a second title bar";
    EXPECT_EQ(hints[0] & 2, 2);
    EXPECT_EQ(hints[2], 0) << "decorations";
    // Out of the editor's way: the window opens centred on the editor and
    // covers part of it, and the pictures of the editor below are of the
    // editor alone.
    XMoveWindow(display, colours, 0, 560);
    XSync(display, False);
    settle(300);

    // Nothing chosen yet: "Brightness" and "Switch" are not drawn on one
    // spot. The caption of a switch colour ("Flat panels"), alone, shares
    // few of its text pixels with what shows there at first.
    int wx = 0, wy = 0;
    Window child = 0;
    XTranslateCoordinates(display, colours, DefaultRootWindow(display), 0, 0, &wx, &wy, &child);
    const auto caption = [&] { return walkScreenGrab(display, wx + kSettingsWalkCaptionX, wy + kSettingsWalkCaptionY, 64, 14); };
    const std::vector<uint32> first = caption();
    pointIn(colours, kSettingsWalkColourListX, kSettingsWalkPanelRowY + 9 * kSettingsWalkColourRow, cx, cy);
    clickAt(cx, cy);
    settle(300);
    const std::vector<uint32> switchAlone = caption();
    ASSERT_EQ(first.size(), switchAlone.size());
    ASSERT_FALSE(first.empty());
    int switchText = 0, shared = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (walkContrast(switchAlone[i], switchAlone[0]) < 2.0) continue;
        ++switchText;
        if (walkContrast(first[i], first[0]) >= 2.0) ++shared;
    }
    ASSERT_GT(switchText, 20) << "no \"Switch\" caption for a switch colour";
    EXPECT_LT(shared * 10, switchText * 8) << "\"Switch\" was drawn where the window opened with \"Brightness\"";

    // The first colour of the list ("Panel"), then a point of the field.
    pointIn(colours, kSettingsWalkColourListX, kSettingsWalkPanelRowY, cx, cy);
    clickAt(cx, cy);
    settle(200);
    pointIn(colours, kSettingsWalkFieldX, kSettingsWalkFieldY, cx, cy);
    clickAt(cx, cy);
    EXPECT_TRUE(waitChanged(before, kSettingsWalkWidth * kSettingsWalkHeight / 3)) << "the editor's panel kept its colour";
    // Undo in the colours window.
    pointIn(colours, kSettingsWalkColoursUndoX, 8, cx, cy);
    clickAt(cx, cy);
    // Everything below the header (whose Redo now has a step to redo) as
    // before the edit.
    const auto body = [&] { return window->grab(0, 24, kSettingsWalkWidth, kSettingsWalkHeight - 24); };
    EXPECT_TRUE(loop->runUntil([&] { return walkChangedPixels(bodyBefore, body()) == 0; }, 3000))
        << walkChangedPixels(bodyBefore, body()) << " pixels differ after Undo";
    EXPECT_EQ(walkChangedPixels(schemeButton, window->grab(kSettingsWalkSchemeX - 30, 3, 60, 18)), 0)
        << "the scheme button does not name the scheme Undo brought back";
}

// The README: ""Check for update": opens the version-check page in the web
// browser (xdg-open)". A stand-in opener on the PATH is started with the
// page's address; without one, the user is told.
TEST_F(UserGuideSettingsWalk, CheckForUpdateStartsTheOpenerWithTheAddressOrTellsTheUser) {
    const std::string bin = settingsFolder + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    const std::string opened = settingsFolder + "/opened";
    {
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened << ".part' && mv '" << opened << ".part' '"
               << opened << "'\n";
    }
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    environment.set("PATH", bin + ":" + path);
    useSetting(kSettingsWalkCheckUpdateX, kSettingsWalkUpdateY);
    const auto readOpened = [&] {
        std::ifstream in(opened);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    EXPECT_TRUE(loop->runUntil([&] { return !readOpened().empty(); }, 5000)) << "the opener was not started";
    EXPECT_EQ(readOpened(), "https://www.example.com/ondalis/version-check\n");

    // No opener on the PATH: a window tells the user.
    environment.set("PATH", settingsFolder);
    const Window settings = openSettings();
    ASSERT_NE(settings, 0u);
    int cx = 0, cy = 0;
    pointIn(settings, kSettingsWalkCheckUpdateX, kSettingsWalkUpdateY, cx, cy);
    const Window told = clickForWindow(cx, cy);
    environment.set("PATH", path);
    ASSERT_NE(told, 0u) << "nothing visible happens";
    EXPECT_EQ(vst3host::windowPropertyText(display, told, "_NET_WM_NAME"), "Check for update");
}

// "Check for update" closes the settings popup, as "Colours..." does, and
// the page is still asked for.
TEST_F(UserGuideSettingsWalk, CheckForUpdateClosesTheSettingsPopup) {
    const std::string bin = settingsFolder + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
    const std::string opened = settingsFolder + "/opened";
    {
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\ntouch '" << opened << "'\n";
    }
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    environment.set("PATH", bin + ":" + path);
    const Window settings = openSettings();
    ASSERT_NE(settings, 0u);
    clickInSettings(settings, kSettingsWalkCheckUpdateX, kSettingsWalkUpdateY);
    EXPECT_TRUE(waitGone(settings)) << "the settings popup stays open";
    EXPECT_TRUE(loop->runUntil([&] { return access(opened.c_str(), F_OK) == 0; }, 3000))
        << "the opener was not started";
    environment.set("PATH", path);
}

// The preset manager (a window of the editor's own, with one title bar)
// hides while the host hides the editor's window, over the host's mixer
// say, and comes back with it.
TEST_F(UserGuideSettingsWalk, OwnWindowsHideWithTheEditorAndComeBackWithIt) {
    const Window manager = clickForWindow(kSettingsWalkPresetsX, kHeaderY);
    ASSERT_NE(manager, 0u) << "no preset manager";
    // Its own title bar only (decorations: none).
    const std::vector<long> hints = vst3host::windowProperty32(display, manager, "_MOTIF_WM_HINTS");
    ASSERT_EQ(hints.size(), 5u) << "the window manager adds a second title bar";
    EXPECT_EQ(hints[2], 0);
    XUnmapWindow(display, window->topLevel());
    XSync(display, False);
    EXPECT_TRUE(loop->runUntil([&] { return !walkIsViewable(display, manager); }, 3000))
        << "the preset manager stays over the host's other windows";
    XMapWindow(display, window->topLevel());
    XSync(display, False);
    EXPECT_TRUE(loop->runUntil([&] { return walkIsViewable(display, manager); }, 3000))
        << "the preset manager did not come back";
}

// Typing into a knob's readout takes the unit the readout's parameter is
// shown in: "25%" as "25" for Dry Mix.
TEST_F(UserGuideSettingsWalk, AValueTypedWithItsUnitIsTaken) {
    const int64 dryMix = paramIdOf(plugin->controller(), u"DryMix");
    ASSERT_GE(dryMix, 0);
    handler->clear();
    clickAt(kSettingsWalkDryMixX, kSettingsWalkDepthReadoutY);
    settle(100);
    window->keys({XK_2});
    window->keys({XK_5});
    window->keys({XK_Shift_L, XK_percent});
    window->keys({XK_Return});
    window->sync();
    settle(200);
    double performed = -1.0;
    for (const auto& call : handler->calls())
        if (call.id == dryMix && call.kind == 'p') performed = call.value;
    EXPECT_NEAR(performed, 0.25, 1e-6) << "\"25%\" was refused";
}

// The scheme list marks the scheme in use, as the UI-scale list marks the
// scale: "Default" first, "Light" once chosen.
TEST_F(UserGuideSettingsWalk, TheSchemeListMarksTheSchemeInUse) {
    // The rows (of three) whose picture holds the list's blue marker; the
    // list is left open.
    const auto markedRows = [&](Window& list) {
        std::vector<int> marked;
        list = clickForWindow(kSettingsWalkSchemeX, kHeaderY);
        if (!list) return marked;
        settle(200);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, list, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, list, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        const std::vector<uint32> pixels = walkScreenGrab(display, x, y, attributes.width, attributes.height);
        const int rowHeight = attributes.height / 3;
        for (int row = 0; row < 3; ++row) {
            int blue = 0;
            for (int j = row * rowHeight; j < (row + 1) * rowHeight; ++j)
                for (int i = 0; i < attributes.width; ++i) {
                    const uint32 p = pixels[std::size_t(j) * std::size_t(attributes.width) + std::size_t(i)];
                    blue += int(p & 0xff) - int(p >> 16) > 80 ? 1 : 0;
                }
            if (blue >= 4) marked.push_back(row);
        }
        return marked;
    };
    Window list = 0;
    EXPECT_EQ(markedRows(list), std::vector<int>{0}) << "\"Default\" is not marked";
    ASSERT_NE(list, 0u) << "no scheme list";
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, list, &attributes);
    int cx = 0, cy = 0;
    pointIn(list, -1, attributes.height / 2, cx, cy);
    clickAt(cx, cy);
    EXPECT_TRUE(waitGone(list));
    settle(300);
    EXPECT_EQ(markedRows(list), std::vector<int>{1}) << "\"Light\" is not marked";
    window->keys({XK_Escape});
    window->sync();
}

// A typed text that is not a number is not simply dropped: an error window
// says why, and the host receives nothing.
TEST_F(UserGuideSettingsWalk, ATypedTextThatIsNotANumberSaysWhy) {
    const int64 depth = paramIdOf(plugin->controller(), u"Depth");
    ASSERT_GE(depth, 0);
    handler->clear();
    const std::set<Window> known = topLevels(display);
    clickAt(kSettingsWalkDepthX, kSettingsWalkDepthReadoutY);
    settle(100);
    window->keys({XK_a});
    window->keys({XK_b});
    window->keys({XK_c});
    window->keys({XK_Return});
    window->sync();
    Window message = 0;
    loop->runUntil(
        [&] {
            for (Window w : topLevels(display))
                if (!known.count(w) && walkIsViewable(display, w)) message = w;
            return message != 0;
        },
        3000);
    ASSERT_NE(message, 0u) << "the typed text was dropped without a word";
    EXPECT_EQ(vst3host::windowPropertyText(display, message, "_NET_WM_NAME"), "Typed value");
    for (const auto& call : handler->calls()) EXPECT_NE(call.id, depth) << "the host received a value";
}

// The Light scheme: each knob's value lamp stands out from the panel
// around it (at least 3 : 1, the contrast asked of controls' marks).
TEST_F(UserGuideSettingsWalk, TheLightSchemesKnobLampsStandOutFromThePanel) {
    const Window list = clickForWindow(kSettingsWalkSchemeX, kHeaderY);
    ASSERT_NE(list, 0u);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, list, &attributes);
    int cx = 0, cy = 0;
    pointIn(list, -1, attributes.height / 2, cx, cy);
    clickAt(cx, cy);
    const std::vector<uint32> dark = whole();
    ASSERT_TRUE(waitChanged(dark, kSettingsWalkWidth * kSettingsWalkHeight * 9 / 10));
    window->moveTo(4, kSettingsWalkHeight - 4);
    window->sync();
    settle(300);
    // The lamp of Depth (10 of 30 ms, square law: 0.577 of the sweep from
    // -135 to +135 degrees) at 17.5 units from the knob's centre; the panel
    // beside the knob.
    const double angle = (-135.0 + 0.57735 * 270.0) * 3.14159265358979 / 180.0;
    const int lampX = kSettingsWalkDepthX + int(std::lround(17.5 * std::sin(angle)));
    const int lampY = kSettingsWalkDepthY - int(std::lround(17.5 * std::cos(angle)));
    const std::vector<uint32> around = window->grab(lampX - 2, lampY - 2, 5, 5);
    const std::vector<uint32> panel = window->grab(kKnobLeft + 2, kSettingsWalkDepthY, 1, 1);
    ASSERT_EQ(around.size(), 25u);
    ASSERT_EQ(panel.size(), 1u);
    double best = 0.0;
    for (uint32 pixel : around) best = std::max(best, walkContrast(pixel, panel[0]));
    EXPECT_GE(best, 3.0) << "the lamp is lost against the panel";
}

}  // namespace
