// The header's preset list in real windows: XTest opens it and the Factory
// ROM's presets beside it; that popup is as tall as its ten rows, a turn of
// the wheel over it moves nothing while every row shows, and a click on the
// last row, "Deep Space", loads it (its depth of 30 ms is the top of the
// range).

#include <set>
#include <vector>

#include "BundleEditor/EditorBundleTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace editorbundletest;

namespace {

// The preset list button in the shipped layout at scale 1 (container
// pixels), the popup lists' top and bottom inner borders (pixels) and the
// Factory ROM's preset count.
constexpr int kPresetListY = kHeaderY;
constexpr int kListBorders = 4;
constexpr int kFactoryPresets = 10;

struct Frame {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The top-level window that is not among the known ones, with its frame on
// the screen (a window of width 0 when there is none).
Frame newTopLevel(_XDisplay* display, const std::set<unsigned long>& known) {
    Frame frame;
    for (unsigned long window : vst3host::topLevelWindows(display)) {
        if (known.count(window)) continue;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
        frame = Frame{window, attributes.x, attributes.y, attributes.width, attributes.height};
    }
    return frame;
}

// A window's pixels as 0xRRGGBB, rows top first.
std::vector<unsigned long> pixelsOf(_XDisplay* display, const Frame& frame) {
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(display, frame.window, 0, 0, unsigned(frame.width), unsigned(frame.height), AllPlanes,
                              ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
}

TEST_F(EditorBundleTest, TheHeadersPresetListShowsAndChoosesEveryFactoryPreset) {
    const int64 depth = paramIdOf(plugin->controller(), u"Depth");
    ASSERT_GE(depth, 0);
    ASSERT_LT(plugin->controller()->getParamNormalized(depth), 0.99);
    auto host = openEditor();
    ASSERT_TRUE(waitForPanel(*host, 748, 192));
    vst3host::HostParentWindow* window = host->window();
    int containerX = 0, containerY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window->container(), DefaultRootWindow(display), 0, 0, &containerX, &containerY,
                          &child);
    // The pointer to a point of the screen.
    auto pointTo = [&](int x, int y) {
        window->moveTo(x - containerX, y - containerY);
        window->sync();
        settle(50);
    };

    // The bank list: "Session Bank" and "Factory ROM".
    std::set<unsigned long> known = topLevels(display);
    window->moveTo(kPresetListX, kPresetListY);
    window->click(1);
    window->sync();
    Frame banks;
    ASSERT_TRUE(loop->runUntil([&] { return (banks = newTopLevel(display, known)).width > 0; }, 3000))
        << "no preset list";
    settle(100);
    const double bankRow = (banks.height - kListBorders) / 2.0;
    known = topLevels(display);
    pointTo(banks.x + banks.width / 2, banks.y + int(kListBorders / 2 + bankRow * 1.5));
    window->click(1);
    window->sync();
    Frame presets;
    ASSERT_TRUE(loop->runUntil([&] { return (presets = newTopLevel(display, known)).width > 0; }, 3000))
        << "no Factory ROM list";
    settle(200);

    // As tall as its ten rows (of the bank list's height).
    EXPECT_NEAR(presets.height - kListBorders, kFactoryPresets * bankRow, 1.0);
    // The wheel over a list that shows every row moves nothing.
    const double row = (presets.height - kListBorders) / double(kFactoryPresets);
    pointTo(presets.x + presets.width / 2, presets.y + presets.height / 2);
    const std::vector<unsigned long> before = pixelsOf(display, presets);
    ASSERT_FALSE(before.empty());
    for (unsigned int wheel : {5u, 5u, 4u}) window->click(wheel);
    window->sync();
    settle(200);
    EXPECT_EQ(pixelsOf(display, presets), before);

    // The last row is inside the popup and chosen by a click.
    pointTo(presets.x + presets.width / 2, presets.y + int(kListBorders / 2 + row * (kFactoryPresets - 0.5)));
    window->click(1);
    window->sync();
    EXPECT_TRUE(loop->runUntil([&] { return plugin->controller()->getParamNormalized(depth) > 1.0 - 1e-9; }, 3000))
        << "Deep Space was not loaded";
    host->close();
    XSync(display, False);
    settle(100);
}

}  // namespace
