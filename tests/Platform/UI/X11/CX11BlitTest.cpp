// Blits of the X11 back-end: the window shows the bitmap's pixels in the
// visual's pixel order, with and without MIT-SHM, at the pixel ratio; an
// unchanged frame sends nothing, an exposed one everything again.

#include "Platform/UI/X11/X11TestSupport.h"

#include <X11/Xutil.h>

#include <vector>

namespace {

// A bitmap of 32-bit pixels (R, G, B, unused), stride a little wider than
// its rows.
struct Bitmap {
    int width, height, stride;
    std::vector<std::uint8_t> bytes;

    Bitmap(int w, int h) : width(w), height(h), stride((w + 3) * 4), bytes(std::size_t(stride) * std::size_t(h), 0) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &bytes[std::size_t(y * stride + x * 4)];
                p[0] = std::uint8_t(x * 7 + y * 3);
                p[1] = std::uint8_t(y * 11 + 40);
                p[2] = std::uint8_t(255 - x * 5);
                p[3] = 0xAA;  // not shown
            }
    }
    const std::uint8_t* at(int x, int y) const { return &bytes[std::size_t(y * stride + x * 4)]; }
};

class CX11BlitTest : public X11Test {
protected:
    // A 46 x 30 point editor whose paint blits the bitmap on its left 40
    // points, and its pixels (4, 3) to (9, 7) stretched over the column of
    // points (40, 0) to (45, 29): one blit per area, as the renderer does.
    std::unique_ptr<CX11Surface> openPainted(const Bitmap& bitmap, double scale) {
        auto surface = open(embedded({0, 0, 46, 30}));
        if (scale != 1.0) surface->setHostScale(scale);
        CX11Surface* target = surface.get();
        window->onEvent = [&bitmap, target, this](const RecordingWindow::Event& event) {
            if (event.name != "paint") return;
            ++paints;
            blitsAccepted += target->blit(bitmap.bytes.data(), bitmap.stride, {0, 0, 40, 30}, {0, 0, 40, 30});
            blitsAccepted += target->blit(bitmap.bytes.data(), bitmap.stride, {4, 3, 6, 5}, {40, 0, 6, 30});
        };
        surface->show();
        return surface;
    }
    // The bitmap pixel that the window pixel (x, y) shows at the scale: the
    // nearest one at or before it.
    static const std::uint8_t* expectedPixel(const Bitmap& bitmap, int x, int y, int scale) {
        if (x < 40 * scale) return bitmap.at(x / scale, y / scale);
        return bitmap.at(4 + (x - 40 * scale) / scale, 3 + y * 5 / (30 * scale));
    }
    int paints = 0;
    int blitsAccepted = 0;
};

TEST_F(CX11BlitTest, BlittedPixelsReachTheWindowInThePixelOrderOfItsVisual) {
    const Bitmap bitmap(40, 30);
    EXPECT_TRUE(platform->acquireConnection()->hasSharedMemory()) << "a local server lends shared memory";
    const struct {
        bool sharedMemory;
        int scale;
    } cases[] = {{true, 1}, {false, 1}, {true, 2}, {false, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sharedMemory ? "MIT-SHM" : "XPutImage") + " at scale " + std::to_string(c.scale));
        platform->setSharedMemoryAllowed(c.sharedMemory);
        paints = blitsAccepted = 0;
        auto surface = openPainted(bitmap, c.scale);
        ASSERT_TRUE(waitFor([&] { return paints > 0; }));
        EXPECT_EQ(blitsAccepted, 2 * paints);
        EXPECT_EQ(surface->usesSharedMemory(), c.sharedMemory);
        EXPECT_EQ(windowMismatches(host, surface->getWindow(), 46 * c.scale, 30 * c.scale,
                             [&](int x, int y) { return expectedPixel(bitmap, x, y, c.scale); }),
                  0);
        window->onEvent = nullptr;
    }
    std::vector<std::uint8_t> pixels(16, 0);
    auto surface = open(embedded({0, 0, 4, 4}));
    EXPECT_FALSE(surface->blit(pixels.data(), 16, {0, 0, 1, 1}, {0, 0, 1, 1})) << "only during a paint";
}

TEST_F(CX11BlitTest, AnUnchangedFrameSendsNoRequestAndAnExposedOneIsSentAgain) {
    Bitmap bitmap(40, 30);
    auto surface = openPainted(bitmap, 1.0);
    ASSERT_TRUE(waitFor([&] { return paints > 0; }));
    Display* ours = connection()->display();
    const Window child = surface->getWindow();
    auto expected = [&](int x, int y) { return expectedPixel(bitmap, x, y, 1); };

    const int paintsBefore = paints;
    const unsigned long before = NextRequest(ours);
    surface->invalidate({0, 0, 46, 30});
    platform->getUILoop()->pump();
    EXPECT_EQ(paints, paintsBefore + 1);
    EXPECT_EQ(NextRequest(ours), before) << "the same pixels again: no request";

    // One pixel changes: it goes out.
    bitmap.bytes[std::size_t(2 * bitmap.stride + 3 * 4)] ^= 0xFF;
    surface->invalidate({0, 0, 46, 30});
    platform->getUILoop()->pump();
    EXPECT_GT(NextRequest(ours), before);
    sync();
    EXPECT_EQ(windowMismatches(host, child, 46, 30, expected), 0);

    // The host draws over the window and exposes it: the blit of unchanged
    // pixels sends them all again.
    GC gc = XCreateGC(host, child, 0, nullptr);
    XSetForeground(host, gc, 0x123456);
    XFillRectangle(host, child, gc, 0, 0, 46, 30);
    XFreeGC(host, gc);
    XClearArea(host, child, 0, 0, 0, 0, True);
    const int paintsThen = paints;
    ASSERT_TRUE(waitFor([&] { return paints > paintsThen; }));
    EXPECT_EQ(window->events.back().args,
              (RecordingWindow::Args{{"x", "r:0"}, {"y", "r:0"}, {"width", "r:46"}, {"height", "r:30"}}));
    EXPECT_EQ(windowMismatches(host, child, 46, 30, expected), 0);
}

}  // namespace
