#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/COwnedPtr.h"
#include "Other/CColor.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CImageLayer.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "UI/CImagePreparer.h"

// The image layers of one frame prepared at display scale 2.0: sixty
// knob-sized layers (64 x 64 pixels at scale 1, two channels), as an editor
// full of knobs asks for them.
// Cold: every layer is new to the scale, so the batch resizes all sixty.
// Warm: the same frame again; every record is filled from the cache.
// The worker threads come from the processor count of the headless
// platform: 1 processor gives none, 8 give 2, 32 give 8.
// Goals: the cold batch under 30 ms with the workers the machine allows; a
// warm frame resizes nothing (the counter "resizes" is 0).
namespace {

constexpr int kLayers = 60;
constexpr std::int32_t kSize = 64;
constexpr double kDisplayScale = 2.0;

std::atomic<int> gResizes{0};

CImageLayerData* countingScale(CImageLayer& layer, double scale) {
    ++gResizes;
    return layer.getScaledData(scale);
}

// An anti-aliased ring with a shaded value channel, a little different in
// each layer.
std::vector<std::uint8_t> knobPixels(int variant) {
    std::vector<std::uint8_t> out(std::size_t(kSize) * kSize * 2);
    const double radius = kSize / 2.0 - 1.0 - variant % 3;
    for (std::int32_t y = 0; y < kSize; ++y)
        for (std::int32_t x = 0; x < kSize; ++x) {
            const double dx = x + 0.5 - kSize / 2.0, dy = y + 0.5 - kSize / 2.0;
            const double inside = radius - std::sqrt(dx * dx + dy * dy);
            const double coverage = std::clamp(inside + 0.5, 0.0, 1.0) * std::clamp(6.5 - inside, 0.0, 1.0);
            std::uint8_t* p = out.data() + (std::size_t(y) * kSize + x) * 2;
            p[0] = std::uint8_t(64 + (x + variant * 5) % 128);
            p[1] = std::uint8_t(std::lround(coverage * 255.0));
        }
    return out;
}

std::vector<COwnedPtr<CImageLayer>> makeLayers() {
    std::vector<COwnedPtr<CImageLayer>> layers;
    for (int i = 0; i < kLayers; ++i) {
        COwnedPtr<CImageLayer> layer(ownedCreate<CImageLayer>());
        layer->width = layer->height = kSize;
        layer->channels = 2;
        layer->scale = layer->invScale = 1.0;
        layer->fillValue = 128;
        layer->colorIndex = i % 4;
        const std::vector<std::uint8_t> pixels = knobPixels(i);
        layer->pixelBuffer.assign(pixels.data(), std::uint32_t(pixels.size()));
        layers.push_back(std::move(layer));
    }
    return layers;
}

// One frame: every view's records taken and asked for, then the batch.
void prepareFrame(CImagePreparer& preparer, const std::vector<COwnedPtr<CImageLayer>>& layers, const CColor& ramp,
                  std::int32_t workers) {
    for (const COwnedPtr<CImageLayer>& layer : layers)
        preparer.prepareImageLayer(preparer.takeRecord(), layer.get(), &ramp, 0, 1.0, kDisplayScale);
    preparer.runPrepareJobs(workers);
}

}  // namespace

// range(0): processor count; range(1): 1 cold, 0 warm.
static void BM_ImageLayerPrepare(benchmark::State& state) {
    CHeadlessPlatform platform;
    platform.setProcessorCount(std::int32_t(state.range(0)));
    const std::int32_t workers = CImagePreparer::maxFrameWorkers();
    const bool cold = state.range(1) != 0;
    CColor ramp;
    ramp.setTone(40, 120, 200, 0.5, 1.0, 0.0);

    auto layers = makeLayers();
    auto preparer = std::make_unique<CImagePreparer>();
    preparer->setScaleFunction(&countingScale);
    if (!cold) prepareFrame(*preparer, layers, ramp, workers);
    gResizes = 0;
    for (auto _ : state) {
        if (cold) {
            // New layers (their own copies are cached too) and a new store.
            state.PauseTiming();
            preparer.reset();
            layers = makeLayers();
            preparer = std::make_unique<CImagePreparer>();
            preparer->setScaleFunction(&countingScale);
            state.ResumeTiming();
        }
        prepareFrame(*preparer, layers, ramp, workers);
    }
    state.counters["workers"] = workers;
    state.counters["resizes"] =
        benchmark::Counter(double(gResizes.load()) / double(state.iterations()), benchmark::Counter::kDefaults);
}
BENCHMARK(BM_ImageLayerPrepare)
    ->ArgNames({"processors", "cold"})
    ->ArgsProduct({{1, 8, 32}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
