#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "Core/COwnedPtr.h"
#include "Other/CImageLayer.h"
#include "Other/CImageResizer.h"

// The image resizer and the per-scale copies of image layers. Stored layers
// are at scale 2.0; the editor asks for 1.0, 1.5 or 3.0 (and others).
// Goals: CImageResizer::resize from 2.0 to 1.0 with 2 channels on a warm
// workspace at least 100 Mpixel/s of output (items per second);
// BM_ScaledContent (the product's amount of layers, all copied to one scale)
// under 20 ms on one thread and less on four.
namespace {

// Smooth shapes with edges, like the editor's anti-aliased artwork.
std::vector<std::uint8_t> artwork(std::int32_t w, std::int32_t h, std::int32_t channels, std::uint32_t seed) {
    std::vector<std::uint8_t> out(std::size_t(w) * h * channels);
    const double cx = w * (0.4 + (seed % 5) * 0.05), cy = h * 0.5, radius = std::min(w, h) * 0.45;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const double coverage = std::clamp(radius - d + 0.5, 0.0, 1.0);
            std::uint8_t* p = out.data() + (std::size_t(y) * w + x) * channels;
            for (std::int32_t c = 0; c < channels; ++c)
                p[c] = std::uint8_t(c + 1 == channels ? coverage * 255.0 : (x * 3 + y * 5 + c * 40) & 0xFF);
        }
    return out;
}

CImageLayer* makeLayer(std::int32_t w, std::int32_t h, std::int32_t channels, std::uint32_t seed) {
    CImageLayer* layer = ownedCreate<CImageLayer>();
    layer->scale = 2.0;
    layer->invScale = 0.5;
    layer->width = w;
    layer->height = h;
    layer->originX = std::int32_t(seed % 9) - 4;
    layer->originY = -std::int32_t(h * 3 / 4);
    layer->channels = channels;
    layer->fillValue = -1;
    const std::vector<std::uint8_t> pixels = artwork(w, h, channels, seed);
    layer->pixelBuffer.assign(pixels.data(), std::uint32_t(pixels.size()));
    return layer;
}

// About the product's content at scale 2.0 (920,000 pixels of glyphs,
// 3,480,000 of other layers): 2,000 glyphs of its nine fonts (coverage; 8 to
// 24 point text, boxes 0.3 to 0.7 em wide and 0.6 to 1.0 em high) and 300
// layers of frames, knobs and buttons (value and alpha, a few in colour).
std::vector<CImageLayer*>& content() {
    static std::vector<CImageLayer*> layers = [] {
        std::vector<CImageLayer*> list;
        for (std::uint32_t i = 0; i < 2000; ++i) {
            const std::int32_t em = 16 + std::int32_t(i % 9) * 4;  // 16..48 pixels
            list.push_back(makeLayer(em * (3 + std::int32_t(i % 5)) / 10, em * (6 + std::int32_t(i % 5)) / 10, 1, i));
        }
        // Knobs, buttons, frames, colour swatches.
        const std::int32_t shapes[4][4] = {{112, 112, 2, 100}, {96, 40, 2, 120}, {256, 128, 2, 50}, {64, 64, 4, 30}};
        for (const auto& shape : shapes)
            for (std::int32_t i = 0; i < shape[3]; ++i)
                list.push_back(makeLayer(shape[0], shape[1], shape[2], std::uint32_t(i)));
        return list;
    }();
    return layers;
}

}  // namespace

// range(0): target scale x 100 (from 2.0); range(1): channels; range(2): 1
// warm workspace (weights, tap lists and buffers kept), 0 a new one per call.
static void BM_Resize(benchmark::State& state) {
    const double r = double(state.range(0)) / 200.0;
    const auto channels = std::int32_t(state.range(1));
    const bool warm = state.range(2) != 0;
    const std::int32_t w = 480, h = 360;
    const std::int32_t dw = std::int32_t(std::ceil(w * r)), dh = std::int32_t(std::ceil(h * r));
    const std::vector<std::uint8_t> src = artwork(w, h, channels, 1);
    std::vector<std::uint8_t> dst(std::size_t(dw) * dh * channels);
    const double step = 1.0 / r;
    const CImageResizeParams params = {0, 0, -step, -step, 0.5 * step - 0.5, 0.5 * step - 0.5, 3.0};
    CImageResizer kept;
    for (auto _ : state) {
        if (warm) {
            benchmark::DoNotOptimize(kept.resize(src.data(), w, h, dst.data(), dw, dh, channels, &params));
        } else {
            CImageResizer fresh;
            benchmark::DoNotOptimize(fresh.resize(src.data(), w, h, dst.data(), dw, dh, channels, &params));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(dw) * dh);
}
BENCHMARK(BM_Resize)
    ->ArgNames({"scale%", "ch", "warm"})
    ->ArgsProduct({{100, 150, 300}, {1, 2, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// range(0): target scale x 100; range(1): threads. Every layer's copy at
// that scale made anew (the caches are emptied between iterations, the
// workspace list stays as after a first open).
static void BM_ScaledContent(benchmark::State& state) {
    const double scale = double(state.range(0)) / 100.0;
    const auto threadCount = std::int32_t(state.range(1));
    std::vector<CImageLayer*>& layers = content();
    for (auto _ : state) {
        state.PauseTiming();
        for (CImageLayer* layer : layers) layer->scaledCopies.clear();
        state.ResumeTiming();
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i = next++; i < layers.size(); i = next++)
                benchmark::DoNotOptimize(layers[i]->getScaledData(scale));
        };
        if (threadCount <= 1) {
            work();
        } else {
            std::vector<std::thread> threads;
            for (std::int32_t t = 1; t < threadCount; ++t) threads.emplace_back(work);
            work();
            for (std::thread& thread : threads) thread.join();
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(layers.size()));
}
BENCHMARK(BM_ScaledContent)
    ->ArgNames({"scale%", "threads"})
    ->ArgsProduct({{100, 150}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
