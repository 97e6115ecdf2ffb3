// The pointer, the screens and the pixel ratio of the X11 back-end.

#include "Platform/UI/X11/X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>
#include <string>

#include "Platform/CRunLoop.h"

namespace {

// Each test leaves server state on the root window: its resource string, work area, current
// desktop and an extra RandR monitor. The server outlives the test, so this state is removed
// before X11Test::TearDown closes the host connection. host is null when set-up skipped for lack
// of a server, and then nothing is touched.
class CX11PointerScreensTest : public X11Test {
protected:
    void TearDown() override {
        if (host) {
            const Window rootWindow = DefaultRootWindow(host);
            XDeleteProperty(host, rootWindow, XA_RESOURCE_MANAGER);
            XDeleteProperty(host, rootWindow, atom("_NET_WORKAREA"));
            XDeleteProperty(host, rootWindow, atom("_NET_CURRENT_DESKTOP"));
            XRRDeleteMonitor(host, rootWindow, atom("ONDALIS_TEST_MONITOR"));
        }
        X11Test::TearDown();
    }
    // Replaces RESOURCE_MANAGER with the text as 8-bit data (length without the terminating NUL).
    // It syncs so the server holds the value before the back-end reads it.
    void setResources(const char* text) {
        XChangeProperty(host, DefaultRootWindow(host), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
        XSync(host, False);
    }
    // Format-32 data is passed to Xlib as an array of long, so the vector's size is the item
    // count. PropModeReplace drops any earlier value.
    void setCardinals(const char* name, std::vector<long> values) {
        XChangeProperty(host, DefaultRootWindow(host), atom(name), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
        XSync(host, False);
    }
};

TEST_F(CX11PointerScreensTest, AWarpLandsWhereAskedAndAHiddenCursorKeepsTheConnection) {
    CPlatformPointer* pointer = platform->getPointer();
    // The host's own query must see the pointer at root pixels 123,77, and getPosition must report
    // the same point as doubles.
    pointer->warp(123, 77);
    Window rootReturn = 0, child = 0;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(host, DefaultRootWindow(host), &rootReturn, &child, &x, &y, &windowX, &windowY, &mask);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 77);
    double px = 0, py = 0;
    pointer->getPosition(px, py);
    EXPECT_EQ(px, 123.0);
    EXPECT_EQ(py, 77.0);
    EXPECT_EQ(platform->getConnection(), nullptr) << "nothing needs the connection after a query";

    // The calls do not nest: one show undoes two hides.
    pointer->setCursorHidden(true);
    // While the cursor is hidden the connection stays open, and its descriptor is the one watch
    // above the baseline.
    pointer->setCursorHidden(true);
    ASSERT_NE(platform->getConnection(), nullptr) << "the server shows the cursor again when we go";
    EXPECT_EQ(platform->getUILoop()->watchCount(), baselineWatches + 1);
    EXPECT_EQ(connection()->sync(), 0u);
    pointer->setCursorHidden(false);
    EXPECT_EQ(platform->getConnection(), nullptr);
    EXPECT_EQ(platform->getUILoop()->watchCount(), baselineWatches);
}

TEST_F(CX11PointerScreensTest, ScreensAreTheMonitorsAndTheirPartOfTheWorkArea) {
    const int width = DisplayWidth(host, DefaultScreen(host)), height = DisplayHeight(host, DefaultScreen(host));
    CPlatformScreens* screens = platform->getScreens();
    const CPlatformRect whole{0, 0, double(width), double(height)};
    // With no RandR monitors added and no work area, the single screen is the whole default
    // screen.
    EXPECT_EQ(screens->getCount(), 1);
    EXPECT_EQ(screens->getFrame(0), whole);
    EXPECT_EQ(screens->getVisibleFrame(0), whole) << "no work area: the whole monitor";

    // One desktop's work area is x, y, width, height; here a 24-pixel band at the top is left out.
    setCardinals("_NET_WORKAREA", {0, 24, width, height - 24});
    EXPECT_EQ(screens->getVisibleFrame(0), (CPlatformRect{0, 24, double(width), double(height - 24)}));

    // A second monitor, the primary one, on the right half of the top.
    XRRMonitorInfo* monitor = XRRAllocateMonitor(host, 0);
    // The same name that TearDown deletes, so the monitor never leaks into the next test.
    monitor->name = atom("ONDALIS_TEST_MONITOR");
    monitor->x = width / 2;
    monitor->y = 0;
    monitor->width = width / 2;
    monitor->height = height / 2;
    monitor->mwidth = monitor->mheight = 100;
    monitor->primary = True;
    XRRSetMonitor(host, DefaultRootWindow(host), monitor);
    XFree(monitor);
    XSync(host, False);
    EXPECT_EQ(screens->getCount(), 2);
    EXPECT_EQ(screens->getFrame(0), (CPlatformRect{width / 2.0, 0, width / 2.0, height / 2.0})) << "primary first";
    // The visible frame is the monitor cut by the work area: the top 24 pixels go, giving y 24 and
    // a height of height/2 - 24.
    EXPECT_EQ(screens->getVisibleFrame(0), (CPlatformRect{width / 2.0, 24, width / 2.0, height / 2.0 - 24}));
    EXPECT_EQ(screens->getFrame(1), whole);
    EXPECT_EQ(screens->getFrame(7), screens->getFrame(0)) << "out of range: the main display";

    // The work area of the current desktop.
    setCardinals("_NET_WORKAREA", {0, 24, width, height - 24, 100, 50, 400, 300});
    // Two desktops' rectangles and current desktop 1 select the second rectangle, {100, 50, 400,
    // 300}.
    setCardinals("_NET_CURRENT_DESKTOP", {1});
    // Monitor 1 spans the whole screen, so the selected rectangle lies inside it as is.
    EXPECT_EQ(screens->getVisibleFrame(1), (CPlatformRect{100, 50, 400, 300}));
    EXPECT_EQ(screens->getVisibleFrame(0), screens->getFrame(0)) << "a work area beside it leaves it whole";
    EXPECT_EQ(platform->getConnection(), nullptr);
}

TEST_F(CX11PointerScreensTest, PixelRatioFollowsXftDpiUnlessTheHostScales) {
    // The ratio is Xft.dpi / 96; for example 144 / 96 = 1.5. No value, a non-numeric value or a
    // negative value all give 1.0.
    const struct {
        const char* resources;
        double ratio;
    } cases[] = {
        {"", 1.0},
        {"Xft.dpi:\t96\n", 1.0},
        {"Xft.antialias:\t1\nXft.dpi:\t144\n", 1.5},
        {"Xft.dpi:\tlarge\n", 1.0},
        {"Xft.dpi:\t-192\n", 1.0},
    };
    for (const auto& c : cases) {
        setResources(c.resources);
        // A new platform for each case, so its ratio comes from the resources just written.
        CX11Platform fresh(std::getenv("ONDALIS_TEST_DISPLAY"));
        EXPECT_EQ(fresh.getPixelRatio(), c.ratio) << c.resources;
        EXPECT_EQ(fresh.getConnection(), nullptr) << "read, then closed again";
    }

    setResources("Xft.dpi:\t192\n");
    EXPECT_EQ(platform->getPixelRatio(), 2.0);
    // At ratio 2 (192 / 96) the frame {10, 20, 100, 50} in points becomes a 20, 40 offset and 200
    // x 100 pixels.
    auto surface = open(embedded({10, 20, 100, 50}));
    surface->show();
    sync();
    int x = 0, y = 0, width = 0, height = 0;
    rootFrame(surface->getWindow(), x, y, width, height);
    EXPECT_EQ((std::vector<int>{x, y, width, height}),
              (std::vector<int>{kTopX + kParentX + 20, kTopY + kParentY + 40, 200, 100}));
    // Root points: pixels divided by the ratio.
    moveTo(x + 40, y + 30);
    ASSERT_TRUE(waitFor([&] { return !window->named("mouse-move").empty(); }));
    EXPECT_EQ(window->named("mouse-move").back().args.at("x"), "r:" + std::to_string((x + 40) / 2));

    // A live change of the resources reaches the open surface as update-pixel-size. The 100 x 50
    // point window is then 150 x 75 pixels.
    setResources("Xft.dpi:\t144\n");
    ASSERT_TRUE(waitFor([&] { return !window->named("update-pixel-size").empty(); }));
    EXPECT_EQ(surface->getPixelRatio(), 1.5);
    rootFrame(surface->getWindow(), x, y, width, height);
    EXPECT_EQ((std::vector<int>{width, height}), (std::vector<int>{150, 75}));

    // A host scale overrides Xft.dpi: the window shrinks to 100 x 50 pixels and sends a second
    // update-pixel-size. A later Xft.dpi change sends none.
    surface->setHostScale(1.0);
    sync();
    EXPECT_EQ(window->named("update-pixel-size").size(), 2u);
    rootFrame(surface->getWindow(), x, y, width, height);
    EXPECT_EQ((std::vector<int>{width, height}), (std::vector<int>{100, 50}));
    setResources("Xft.dpi:\t192\n");
    sync();
    EXPECT_EQ(window->named("update-pixel-size").size(), 2u) << "the host's scale holds";
    EXPECT_EQ(surface->getPixelRatio(), 1.0);
}

}  // namespace
