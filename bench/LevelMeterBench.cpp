#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "BenchObjects.h"
#include "Core/CByteBuffer.h"
#include "Core/CResourceMap.h"
#include "Core/CResourceTable.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "PoolOperations.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CSector.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CLevelMeterSimple.h"
#include "UI/Resources/CImageSetObject.h"

// The level meter's listener path on one core: one meter reading handed to
// the listener as the visualisation exchange hands it on, with everything
// it sets off (filing, the channel's combination over its bands, the lamp
// meter's notice, the bands' combination, the owner's level update with the
// per-channel texts into the value list and the two summary attributes).
// "channels" x "bands": 2 x 1 (the shipped stereo meter) and 8 x 4; the
// readings go round every channel and band with slightly changing levels.
// Counters: microseconds per reading and pool operations per reading after
// the first second of readings (30 per second per channel and band).
//
// Goals: at most 10 us per reading for 2 x 1, and no allocation after the
// first second ("pool_ops_per_reading" 0).
//
// And the lamp meter of six rows at UI scale 2: its prepare (the draw list
// of Back, Halo and Lamp layers of both channels at a steady level, every
// layer already scaled) and its paint into the sector that holds it. Goal:
// prepare at most 5 us with the draw list keeping its capacity
// ("pool_ops_per_frame" 0).

extern const CResourceTableEntry gLevelMeterBenchResources[];

namespace {

using benchobj::create;
using benchobj::drop;
using benchobj::run;

const char* const kStream = "plugin.modMain.modMeterOut";
// -9 dB as a linear level (10^(-9/20)).
constexpr double kMinus9dB = 0.35481338923357547;

// A root view of 200 x 200 units at scale 2 with a palette, an image set
// of 24 x 24 pixel lamps at scale 2, a running visualisation exchange and
// the lamp meter "ui.main.meter" of LevelMeterBench.xml with its listener
// and value list.
struct MeterWorld {
    MeterWorld() {
        static const bool resources = [] {
            CResourceTable::registerAll(gLevelMeterBenchResources);
            return true;
        }();
        (void)resources;
        static const CCreatorTableEntry kTable[] = {
            {"bench:lm-object", &CObject::create, &CObject::initClassInfo},
            creatorRow<BenchBridgeOwner>("bench:lm-bridge-owner"),
            creatorRow<CView>("bench:lm-view"),
            creatorRow<CWindowSharedData>("bench:lm-window-shared-data"),
            creatorRow<CDynamicPalette>("bench:lm-palette"),
            creatorRow<CDynamicColor>("bench:lm-color"),
            creatorRow<CValueList>("bench:lm-value-list"),
            creatorRow<CImageSetObject>("bench:lm-imageset"),
            creatorRow<CVizExchange>("bench:lm-viz-exchange"),
            creatorRow<CLevelMeterSimple>("bench:lm-meter"),
            creatorRow<CLevelMeterListener>("bench:lm-listener"),
            TRV_CREATOR_END,
        };
        root = benchobj::newRoot(kTable);
        ui = create(root, "bench:lm-bridge-owner", "ui", {});
        windowData = static_cast<CWindowSharedData*>(create(ui, "bench:lm-window-shared-data", "window-shared-data", {}));
        create(ui, "bench:lm-value-list", "color-list", {});
        auto* palette = static_cast<CDynamicPalette*>(
            create(ui, "bench:lm-palette", "palette", {{"color-list", "ui.color-list"}}));
        const std::pair<const char*, const char*> colors[] = {{"Action", "404040"},
                                                              {"LevelMeterPeakRed", "ff2020"},
                                                              {"LevelMeterZone1", "20c020"},
                                                              {"LevelMeterZone2", "e0c020"}};
        for (const auto& [name, tone] : colors) {
            auto* color = static_cast<CDynamicColor*>(create(
                palette, "bench:lm-color", name,
                {{"palette", "ui.palette"}, {"gradient-size", "1"}, {"tone", tone}, {"opacity", "1.0"}}));
            if (!color) continue;
            color->enabled = true;
            drop(color->recompute());
        }

        CImageSet set;
        for (int frame = 0; frame < 3; ++frame) {
            auto* image = new CImage;
            image->layers.addOwned(benchobj::knobLayer(0, 24, true, frame));
            set.setImage(frame, image);
        }
        set.ranges[CString("Back")] = CImageRange{0, 0};
        set.ranges[CString("Halo")] = CImageRange{1, 1};
        set.ranges[CString("Lamp")] = CImageRange{2, 2};
        CByteBuffer bytes;
        drop(set.saveToBuffer(bytes));
        setBytes.assign(bytes.data(), bytes.data() + bytes.size());
        CResourceMap::registerResource(CString("bench/lm-lamp.is"), setBytes.data(), std::uint32_t(setBytes.size()));
        create(ui, "bench:lm-imageset", "lamp-set", {{"file", "bench/lm-lamp.is"}});
        exchange = static_cast<CVizExchange*>(create(ui, "bench:lm-viz-exchange", "viz-exchange", {}));
        window = create(ui, "bench:lm-object", "window", {});
        main = static_cast<CView*>(create(ui, "bench:lm-view", "main",
                                          {{"is-root-view", "true"}, {"window", "ui.window"}, {"width", "200"},
                                           {"height", "200"}}));
        if (!main || !windowData || !exchange) return;
        CViewArea* area = main->getArea();
        CViewScaleRecord* record = area->scaleRecord();
        record->layoutScale = record->pixelRatio = 2.0;
        record->invLayoutScale = record->invPixelRatio = 0.5;
        area->setScales(2.0, 2.0);
        create(main, "bench:lm-value-list", "texts", {});

        run(ui->loadXMLData(CString("LevelMeterBench.xml"), false));
        CObject* made = nullptr;
        run(main->createChild(&made, CString("bench:lm-body"), CString("meter"), true, nullptr, nullptr));
        meter = dynamic_cast<CLevelMeterSimple*>(made);
        listener = meter ? dynamic_cast<CLevelMeterListener*>(meter->findChild(CString("listener"))) : nullptr;
        run(main->updateLayout());
    }
    ~MeterWorld() {
        CObject::destroy(root);
        CResourceMap::unregisterResource(CString("bench/lm-lamp.is"));
    }

    // Reading number i of a round over channels x bands.
    void feed(std::int64_t i, std::int32_t channels, std::int32_t bands) {
        record.channel = std::uint32_t(i % channels);
        record.element = std::uint32_t((i / channels) % bands);
        record.level = 0.25 + 0.001 * double(i % 17);
        record.peak = record.level * 1.4;
        static_cast<CVizListener*>(listener)->onVizFrame(stream, record);
    }

    // One frame's prepare of the meter. False when it draws nothing.
    bool prepareFrame() {
        const bool painting = meter->prepareForFrame();
        windowData->runPrepareJobs(0);
        return painting && meter->getDrawList().count() > 0;
    }

    // Both channels of band 0 at this level, then one frame's prepare: the
    // state the prepare and paint runs start from. False when the meter
    // draws nothing.
    bool showBothChannels(double level) {
        for (std::uint32_t channel = 0; channel < 2; ++channel) {
            record.channel = channel;
            record.element = 0;
            record.level = record.peak = level;
            static_cast<CVizListener*>(listener)->onVizFrame(stream, record);
        }
        return prepareFrame();
    }

    std::vector<std::uint8_t> setBytes;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CWindowSharedData* windowData = nullptr;
    CVizExchange* exchange = nullptr;
    CObject* window = nullptr;
    CView* main = nullptr;
    CLevelMeterSimple* meter = nullptr;
    CLevelMeterListener* listener = nullptr;
    QuietLog quiet;
    CString stream{kStream};
    CAudioVizDataMeter record;
};

void BM_LevelMeterReading(benchmark::State& state) {
    MeterWorld m;
    if (!m.meter || !m.listener) {
        state.SkipWithError("the meter is not there");
        return;
    }
    const auto channels = std::int32_t(state.range(0));
    const auto bands = std::int32_t(state.range(1));
    // The first second: 30 readings per channel and band.
    std::int64_t i = 0;
    for (; i < 30 * channels * bands; ++i) m.feed(i, channels, bands);
    if (m.listener->getChannelCount() != channels || m.listener->getBandCount() != bands) {
        state.SkipWithError("the readings were not filed");
        return;
    }
    // Allocation over a probe of 1000 readings (few enough for the pools'
    // 20-bit generation counters not to wrap).
    const std::uint64_t before = poolOperations();
    for (int probe = 0; probe < 1000; ++probe) m.feed(i++, channels, bands);
    state.counters["pool_ops_per_reading"] = double(poolOperations() - before) / 1000.0;
    for (auto _ : state) {
        m.feed(i++, channels, bands);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LevelMeterReading)
    ->Args({2, 1})
    ->Args({8, 4})
    ->ArgNames({"channels", "bands"})
    ->Unit(benchmark::kMicrosecond);

// The starting state of the prepare and paint runs: both channels at -9 dB
// (rows 2 to 5 lit, row 2 with its halo), prepared once. False, with the run
// skipped, when the meter is missing or draws nothing.
bool showBothAtMinus9dB(MeterWorld& m, benchmark::State& state) {
    if (!m.meter || !m.listener) {
        state.SkipWithError("the meter is not there");
        return false;
    }
    if (!m.showBothChannels(kMinus9dB)) {
        state.SkipWithError("the meter draws nothing");
        return false;
    }
    return true;
}

void BM_LevelMeterPrepare(benchmark::State& state) {
    MeterWorld m;
    if (!showBothAtMinus9dB(m, state)) return;
    const std::uint64_t before = poolOperations();
    for (auto _ : state) {
        m.prepareFrame();
        benchmark::ClobberMemory();
    }
    state.counters["pool_ops_per_frame"] = double(poolOperations() - before) / double(state.iterations());
    state.counters["layers"] = m.meter->getDrawList().count();
}
BENCHMARK(BM_LevelMeterPrepare)->Unit(benchmark::kMicrosecond);

void BM_LevelMeterPaint(benchmark::State& state) {
    MeterWorld m;
    if (!showBothAtMinus9dB(m, state)) return;
    const CViewRect& box = m.meter->getLastTotalRect();
    const auto width = std::int32_t(box.width), height = std::int32_t(box.height);
    CLinearBitmap bitmap;
    bitmap.resize(std::uint32_t(width), std::uint32_t(height), true);
    CSector sector;
    sector.cellRect = CPlatformPixelRect{std::int32_t(box.x), std::int32_t(box.y), width, height};
    sector.validRect = sector.clipRect = CPlatformPixelRect{0, 0, width, height};
    sector.canvas = &bitmap;
    for (auto _ : state) {
        m.meter->paintWithStates(&sector);
        benchmark::ClobberMemory();
    }
    sector.canvas = nullptr;
    state.counters["pixels"] = double(width) * double(height);
}
BENCHMARK(BM_LevelMeterPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
