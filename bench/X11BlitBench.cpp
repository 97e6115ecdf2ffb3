#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/UI/X11/CX11Connection.h"
#include "Platform/UI/X11/CX11Image.h"

// Blits of the X11 back-end: a full frame of the default editor at scale 2.0
// (748 x 192 points = 1496 x 384 pixels) into a window on the X server of
// ONDALIS_BENCH_DISPLAY (else DISPLAY; skipped without one): the change of
// pixel order into the window's copy, the transfer through MIT-SHM (range 1)
// or XPutImage (range 0), and a round trip so that the server has drawn it.
// Frames alternate between two bitmaps, so every pixel changes every time.
// Goal: at most 1 ms per frame with MIT-SHM on a local server.
//
// BM_X11BlitUnchangedFrame blits the same frame again: the counter
// "requests" (X requests per frame) must stay 0.
namespace {

constexpr std::int32_t kWidth = 1496;
constexpr std::int32_t kHeight = 384;

struct BlitWorld {
    CX11Connection* connection = nullptr;
    Window window = 0;
    GC gc = nullptr;
    std::vector<std::uint8_t> frames[2];

    explicit BlitWorld(benchmark::State& state) {
        const char* name = std::getenv("ONDALIS_BENCH_DISPLAY");
        connection = CX11Connection::open(name && *name ? name : nullptr);
        if (!connection) {
            state.SkipWithError("no X display (set ONDALIS_BENCH_DISPLAY or DISPLAY)");
            return;
        }
        Display* display = connection->display();
        window = XCreateSimpleWindow(display, connection->root(), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display, window);
        gc = XCreateGC(display, window, 0, nullptr);
        connection->sync();
        std::uint32_t seed = 1;
        for (auto& frame : frames) {
            frame.resize(std::size_t(kWidth) * kHeight * 4);
            for (std::size_t i = 0; i < frame.size(); i += 4) {
                seed = seed * 1664525u + 1013904223u;
                frame[i] = std::uint8_t(seed >> 8);
                frame[i + 1] = std::uint8_t(seed >> 16);
                frame[i + 2] = std::uint8_t(seed >> 24);
            }
        }
    }
    ~BlitWorld() {
        if (!connection) return;
        XFreeGC(connection->display(), gc);
        XDestroyWindow(connection->display(), window);
        delete connection;
    }
    // Writes a frame into the copy and sends what changed.
    void blit(CX11Image& image, int which) {
        const CPlatformPixelRect whole{0, 0, kWidth, kHeight};
        const CPlatformPixelRect changed = image.write(frames[which].data(), kWidth * 4, whole, whole);
        image.put(window, gc, changed);
    }
};

}  // namespace

static void BM_X11BlitFrame(benchmark::State& state) {
    BlitWorld world(state);
    if (!world.connection) return;
    const bool shm = state.range(0) != 0;
    CX11Image image(*world.connection, shm);
    image.resize(kWidth, kHeight);
    if (shm && !image.usesSharedMemory()) {
        state.SkipWithError("the server lends no shared memory");
        return;
    }
    int which = 0;
    for (auto _ : state) {
        world.blit(image, which);
        world.connection->sync();
        which ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_X11BlitFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_X11BlitUnchangedFrame(benchmark::State& state) {
    BlitWorld world(state);
    if (!world.connection) return;
    CX11Image image(*world.connection, true);
    image.resize(kWidth, kHeight);
    world.blit(image, 0);
    world.connection->sync();
    Display* display = world.connection->display();
    const unsigned long before = NextRequest(display);
    for (auto _ : state) world.blit(image, 0);
    state.counters["requests"] =
        benchmark::Counter(double(NextRequest(display) - before) / double(state.iterations()));
}
BENCHMARK(BM_X11BlitUnchangedFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
