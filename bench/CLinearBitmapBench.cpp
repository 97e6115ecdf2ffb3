#include <benchmark/benchmark.h>

#include <cstdint>

#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"

// The bitmap operations of every frame on the default editor at scale 2.0
// (748 x 192 points = 1496 x 384 pixels), one core. Items are pixels, so the
// rate reads as pixels per second. Goals for a 4 ms frame: opaque fills and
// copies at least 2 Gpixel/s, translucent fills and blends at least 600
// Mpixel/s.
namespace {

constexpr std::int32_t kWidth = 1496;
constexpr std::int32_t kHeight = 384;
constexpr std::int64_t kPixels = std::int64_t(kWidth) * kHeight;
const std::int32_t kWhole[4] = {0, 0, kWidth, kHeight};

void prepare(CLinearBitmap& bitmap, std::uint32_t seed) {
    bitmap.resize(kWidth, kHeight, false);
    for (std::int32_t y = 0; y < kHeight; ++y)
        for (std::int32_t x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            bitmap.row(y)[x] = seed;
        }
}

void finish(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kPixels);
}

}  // namespace

// range(0): opacity in percent.
static void BM_BitmapFillRect(benchmark::State& state) {
    CLinearBitmap bitmap;
    prepare(bitmap, 1);
    CColor ramp;
    ramp.setTone(40, 120, 200, 0.5, 1.0, 0.0);
    const double opacity = double(state.range(0)) / 100.0;
    for (auto _ : state) {
        bitmap.fillRect(kWhole, &ramp, 200, opacity);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_BitmapFillRect)->Arg(100)->Arg(50);

static void BM_BitmapBlendFrom(benchmark::State& state) {
    CLinearBitmap bitmap, source;
    prepare(bitmap, 1);
    prepare(source, 2);
    for (auto _ : state) {
        bitmap.blendFrom(source, kWhole, 0.5);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_BitmapBlendFrom);

static void BM_BitmapCopyRectFrom(benchmark::State& state) {
    CLinearBitmap bitmap, source;
    prepare(bitmap, 1);
    prepare(source, 2);
    for (auto _ : state) {
        bitmap.copyRectFrom(source, kWhole);
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_BitmapCopyRectFrom);

// A whole bitmap blitted into a back buffer of the same size: row by row,
// as a sector's rectangle is.
static void BM_BitmapBlit(benchmark::State& state) {
    CLinearBitmap bitmap, source;
    prepare(bitmap, 1);
    prepare(source, 2);
    const std::int32_t pos[2] = {0, 0};
    const std::int32_t rect[4] = {0, 0, kWidth - 1, kHeight};
    for (auto _ : state) {
        bitmap.blit(source, pos, rect);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kWidth - 1) * kHeight);
}
BENCHMARK(BM_BitmapBlit);
