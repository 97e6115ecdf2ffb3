#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "BenchObjects.h"
#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CObjectTree.h"
#include "Core/CResourceMap.h"
#include "Core/CUpdateNotifier.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/CBitmapBlitTarget.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CImageDrawList.h"
#include "UI/CIntervalTimer.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CRenderWorkerPool.h"
#include "UI/CSector.h"
#include "UI/CSectorMap.h"
#include "UI/CSectorPainter.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Resources/CImageSetObject.h"

// A window's frames: an editor-like window of 750 x 200 points at pixel
// ratio 2.0 (1500 x 400 pixels, 21 sectors): a background, five
// translucent panels, 48 knobs drawn from two image layers (one of them soft
// edged), twelve labels, four opaque covers and two dynamic meters.
//
// Full frame: every sector prepared and painted whole and copied out, with
// 0, 1, 2, 4 and 8 workers; the processor count that gives that many at
// most is injected (1, 3, 8, 12, 32), and rule_workers says how many the
// frame's work alone would take there. median_us and p95_us per frame, and
// the speed-up against no worker. Goal: at most 4 ms without workers, less
// with them.
//
// Unchanged frame: the render tick of a window in which nothing changed;
// repainted (sectors) and blits must stay 0. Goal: under 20 us.
//
// Meter at 30 frames per second: one meter-sized dynamic view (8 x 120
// points) shows a new level each frame, through the render tick and the
// paint the surface sends. Time per frame, blocks taken from the size-class
// pools per frame (pool_ops) and chunks the pools grew by (chunks; 0: no
// system allocation), and the share of one core at 30 frames per second.
// Goal: under 0.1 ms per frame, nothing allocated.

namespace {

using benchobj::knobLayer;

using Clock = std::chrono::steady_clock;

// A view as the controls paint: a fill of its first slot colour, a frame of
// the image set drawn over it, or a meter's bar (level 0 .. 1, from the
// bottom) laid out in prepare as region 2.
class BenchView : public CView {
    TRV_OBJECT_CLASS(BenchView, CView)
public:
    bool prepare() override {
        if (frameIndex >= 0) prepareImage(mFrame, frameIndex, false, 0, nullptr, 1.0);
        if (level >= 0.0 && getArea()) {
            if (getRegionCount() < 3) addRegion();
            const CViewRect& total = getArea()->totalRect();
            const double bar = std::floor(total.height * level);
            setRegionRect(2, CViewRect{0.0, total.height - bar, total.width, bar});
        }
        return true;
    }
    void paint(CSector* sector) override {
        if (fill) fillRegion(sector, kClipRegion, getPaintSlotColor(sector, 0), 255);
        if (level >= 0.0 && getRegionCount() > 2) fillRegion(sector, 2, getPaintSlotColor(sector, 1), 255);
        if (frameIndex >= 0) {
            const CViewRegionRect& r = getRegion(kClipRegion)->currentRect;
            paintImage(sector, mFrame, r.x, r.y, kClipRegion, false, false);
        }
    }
    double getCoverOpacity() override { return coverOpacity; }

    bool fill = true;
    std::int32_t frameIndex = -1;
    double level = -1.0;
    double coverOpacity = 0.0;

private:
    CImageDrawList mFrame;
};

TRV_CLASS_INFO_BEGIN(BenchView)
TRV_CLASS_INFO_END

const CCreatorTableEntry kCreators[] = {
    creatorRow<BenchBridgeOwner>("bench:frame-owner"),
    creatorRow<CWindowSharedData>("bench:frame-shared"),
    creatorRow<CValueList>("bench:frame-list"),
    creatorRow<CDynamicPalette>("bench:frame-palette"),
    creatorRow<CDynamicColor>("bench:frame-color"),
    creatorRow<CImageSetObject>("bench:frame-imageset"),
    creatorRow<BenchView>("bench:frame-view"),
    creatorRow<CWindowRenderer>("bench:frame-window"),
    creatorRow<CUpdateTimer>("bench:frame-update-timer"),
    creatorRow<CIntervalTimer>("bench:frame-interval-timer"),
    TRV_CREATOR_END,
};

using benchobj::Attrs;
using benchobj::make;
using benchobj::run;

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Copies what the frame sends to the screen into a framebuffer of its own.
class BenchScreen : public CBitmapBlitTarget {
public:
    BenchScreen(int width, int height) : mWidth(width), mPixels(std::size_t(width) * std::size_t(height)) {}
    bool blit(const std::uint8_t* pixels, std::int32_t strideBytes, const CPlatformPixelRect& source,
              const CPlatformRect& destination) override {
        // Pixel for pixel at the window's position (ratio 2: points x 2).
        const int x0 = int(destination.x * 2.0), y0 = int(destination.y * 2.0);
        for (int y = 0; y < source.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + std::size_t(source.y + y) * strideBytes);
            std::copy(row + source.x, row + source.x + source.width,
                      mPixels.begin() + long(std::size_t(y0 + y) * std::size_t(mWidth) + std::size_t(x0)));
        }
        ++blits;
        return true;
    }
    int blits = 0;

private:
    int mWidth;
    std::vector<std::uint32_t> mPixels;
};

// The window of the benchmarks, open on the headless platform and painted
// once.
class FrameWorld {
public:
    static constexpr int kWidth = 750, kHeight = 200;  // points
    static constexpr double kRatio = 2.0;

    FrameWorld() {
        benchobj::startViews(kCreators);
        if (!CObject::getSharedObject()) {
            CObject* shared = new CObject();
            shared->initRootLinks(nullptr);
            CObject::setSharedObject(shared);
        }
        platform.setPixelRatio(kRatio);
        platform.setProcessorCount(1);
        root = new CObject();
        root->initRootLinks(new CObjectTree());
        run(root->setAttrDouble(CString("VisualScale"), 1.0, true));
        ui = make(root, "bench:frame-owner", "ui", {});
        shared = static_cast<CWindowSharedData*>(make(ui, "bench:frame-shared", "window-shared-data", {}));
        make(ui, "bench:frame-list", "color-list", {});
        CDynamicPalette* palette =
            static_cast<CDynamicPalette*>(make(ui, "bench:frame-palette", "palette", {{"color-list", "ui.color-list"}}));
        const char* tones[] = {"303840", "c03020", "2040d0", "30b060", "e0c040", "803090", "40c0c0", "d0d0d0"};
        for (int i = 0; i < 8; ++i) {
            auto* color = static_cast<CDynamicColor*>(
                make(palette, "bench:frame-color", numberedName("T", i),
                     {{"palette", "ui.palette"}, {"gradient-size", "1"}, {"tone", tones[i]}, {"opacity", "1.0"},
                      {"contrast", "0.5"}}));
            color->enabled = true;
            run(color->recompute());
        }
        makeImageSet();

        main = static_cast<BenchView*>(make(ui, "bench:frame-view", "main",
                                            {{"is-root-view", "true"}, {"width", num(kWidth)},
                                             {"height", num(kHeight)}, {"window-alignment", "bottom"}}));
        main->fill = false;
        buildViews();
        run(main->updateLayout());
        openWindow();
    }
    ~FrameWorld() {
        CObject::destroy(root);
        CResourceMap::unregisterResource(CString("bench/frame-knobs.is"));
    }

    BenchView* view(CObject* parent, const std::string& name, double x, double y, double w, double h, int tone,
                    Attrs more = {}) {
        char border[64];
        std::snprintf(border, sizeof border, "l%g t%g", x, y);
        Attrs attrs = {{"placement", "overlay"},
                       {"outer-border", border},
                       {"width", num(w)},
                       {"height", num(h)}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        auto* v = static_cast<BenchView*>(make(parent, "bench:frame-view", name, attrs));
        v->getColorTable()->setSlotName(0, CString(numberedName("/T", tone).c_str()));
        v->getColorTable()->setSlotName(1, CString(numberedName("/T", (tone + 3) % 8).c_str()));
        ++views;
        return v;
    }

    void buildViews() {
        view(main, "bg", 0, 0, kWidth, kHeight, 0);
        for (int i = 0; i < 5; ++i)
            view(main, numberedName("panel", i), 10 + 148 * i, 10, 138, 180, 1 + i % 3, {{"opacity", "0.8"}});
        for (int i = 0; i < 48; ++i) {
            BenchView* knob = view(main, numberedName("knob", i), 16 + 46 * (i % 16), 20 + 56 * (i / 16), 36, 36,
                                   4 + i % 3, {{"image-set", "ui.knobs"}});
            knob->frameIndex = i % 2;
            knob->fill = false;
            if (i % 4 == 0) view(main, numberedName("label", i), 16 + 46 * (i % 16), 58 + 56 * (i / 16), 36, 10, 7);
        }
        for (int i = 0; i < 4; ++i) {
            BenchView* cover = view(main, numberedName("cover", i), 60 + 180 * i, 176, 90, 20, 2,
                                    {{"opaque-border", "0"}});
            cover->coverOpacity = 1.0;
        }
        meter = view(main, "meter", 730, 40, 8, 120, 0, {{"is-dynamic", "true"}});
        meter->level = 0.5;
        view(main, "meter2", 740, 40, 8, 120, 0, {{"is-dynamic", "true"}})->level = 0.25;
    }

    void makeImageSet() {
        CImageSet set;
        for (int frame = 0; frame < 2; ++frame) {
            auto* image = new CImage;
            image->layers.addOwned(knobLayer(0, 72, false, frame));
            image->layers.addOwned(knobLayer(1, 72, true, frame));
            set.setImage(frame, image);
        }
        CByteBuffer bytes;
        run(set.saveToBuffer(bytes));
        setBytes.assign(bytes.data(), bytes.data() + bytes.size());
        CResourceMap::registerResource(CString("bench/frame-knobs.is"), setBytes.data(), std::uint32_t(setBytes.size()));
        make(ui, "bench:frame-imageset", "knobs", {{"file", "bench/frame-knobs.is"}});
    }

    void openWindow() {
        CObject* made = nullptr;
        run(main->addChild(&made, CString("bench:frame-window"), CString("window"), false));
        window = static_cast<CWindowRenderer*>(made);
        run(window->init());
        run(window->initAttrs());
        make(window, "bench:frame-update-timer", "render-timer", {});
        make(window, "bench:frame-interval-timer", "update-actual-pos-timer", {});
        run(window->initChilds());
        window->setState(CObject::kStateBuilt);
        run(window->runEvent(CString("content-ready")));
        surface = static_cast<CHeadlessSurface*>(window->getSurface());
        map = window->getSectorMap();
        surface->injectPaint(CPlatformRect{0, 0, double(kWidth), double(kHeight)});
        surface->paintInvalidated();
        surface->clearRecords();
    }

    // A render tick and the paint it asks for; whether a paint came.
    bool frame() {
        run(window->runEvent(CString("render-timer")));
        return surface->paintInvalidated();
    }

    CHeadlessPlatform platform;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CWindowSharedData* shared = nullptr;
    BenchView* main = nullptr;
    BenchView* meter = nullptr;
    CWindowRenderer* window = nullptr;
    CHeadlessSurface* surface = nullptr;
    CSectorMap* map = nullptr;
    int views = 0;
    std::vector<std::uint8_t> setBytes;
};

// The free-list generations of the size-class pools: every block taken or
// given back advances its pool's by one (modulo 2^20), and the chunks of
// every pool.
struct PoolMarks {
    std::uint64_t tags[CMemPool::kClassCount];
    std::uint64_t chunks = 0;

    PoolMarks() {
        for (int i = 0; i < CMemPool::kClassCount; ++i) {
            tags[i] = CMemPool::headTag(memPools[i].freeList.load(std::memory_order_relaxed));
            for (void* c = memPools[i].chunkList; c; c = *static_cast<void**>(c)) ++chunks;
        }
    }
    // Blocks taken or given back since the earlier marks.
    std::uint64_t operationsSince(const PoolMarks& earlier) const {
        std::uint64_t n = 0;
        for (int i = 0; i < CMemPool::kClassCount; ++i) n += (tags[i] - earlier.tags[i]) & ((1u << 20) - 1);
        return n;
    }
};

void report(benchmark::State& state, std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p95_us"] = samples[std::size_t(0.95 * double(samples.size() - 1))];
}

double gNoWorkerMedian = 0.0;

// range(0): workers; the processor count that allows that many.
void BM_FrameFull(benchmark::State& state) {
    QuietLog quiet;
    FrameWorld world;
    const int workers = int(state.range(0));
    const int processors[] = {1, 3, 8, 0, 12, 0, 0, 0, 32};
    world.platform.setProcessorCount(processors[workers]);
    BenchScreen screen(int(FrameWorld::kWidth * FrameWorld::kRatio), int(FrameWorld::kHeight * FrameWorld::kRatio));
    CSectorMap& map = *world.map;
    const CViewRect all{0.0, 0.0, FrameWorld::kWidth * FrameWorld::kRatio, FrameWorld::kHeight * FrameWorld::kRatio};
    const CPlatformPixelRect allPixels{0, 0, int(all.width), int(all.height)};
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        // Every sector painted whole, as after a resize.
        for (int row = 0; row < map.getRows(); ++row)
            for (int column = 0; column < map.getColumns(); ++column) {
                CSector* sector = map.getSector(column, row);
                sector->cachedViews.clear();
                map.markDirty(sector);
            }
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        run(CSectorPainter::markDirtySectors(world.main, map));
        CSectorPainter::queueDirtySectors(map, CSectorPainter::nextFrameStamp(), world.window->getFullName());
        run(CSectorPainter::renderQueue(map, world.shared, workers));
        CSectorPainter::finishFrame(map);
        CSectorPainter::blitSectors(map, all, allPixels, &screen);
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, samples);
    const double median = state.counters["median_us"];
    if (workers == 0) gNoWorkerMedian = median;
    if (gNoWorkerMedian > 0.0) state.counters["speedup"] = gNoWorkerMedian / median;
    state.counters["views"] = world.views;
    state.counters["sectors"] = map.getColumns() * map.getRows();
    state.counters["rule_workers"] = CRenderWorkerPool::frameWorkers(map.framePaints(), map.framePixels(),
                                                                     CRenderWorkerPool::maxFrameWorkers());
    state.counters["used_workers"] = CRenderWorkerPool::getStats().lastWorkers;
}
BENCHMARK(BM_FrameFull)->ArgName("workers")->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_FrameUnchanged(benchmark::State& state) {
    QuietLog quiet;
    FrameWorld world;
    int painted = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        run(world.window->runEvent(CString("render-timer")));
        painted += world.surface->paintInvalidated() ? 1 : 0;
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, samples);
    state.counters["repainted"] = world.map->renderQueue().count() + painted;
    state.counters["blits"] = world.surface->getBlits().count();
}
BENCHMARK(BM_FrameUnchanged)->Unit(benchmark::kMicrosecond);

void BM_FrameMeter30fps(benchmark::State& state) {
    QuietLog quiet;
    FrameWorld world;
    world.platform.setProcessorCount(8);
    int step = 0;
    auto next = [&] {
        world.meter->level = 0.1 + 0.8 * double(step++ % 17) / 16.0;
        world.meter->invalidate();
        world.surface->clearRecords();
    };
    for (int i = 0; i < 8; ++i) {
        next();
        world.frame();
    }
    std::uint64_t operations = 0, chunks = 0, frames = 0, missed = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        next();
        const PoolMarks before;
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const bool painted = world.frame();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        state.PauseTiming();
        const PoolMarks after;
        operations += after.operationsSince(before);
        chunks += after.chunks - before.chunks;
        ++frames;
        missed += painted ? 0 : 1;
        state.ResumeTiming();
    }
    report(state, samples);
    state.counters["pool_ops"] = double(operations) / double(frames);
    state.counters["chunks"] = double(chunks);
    state.counters["missed"] = double(missed);
    state.counters["core_pct_30fps"] = state.counters["median_us"] * 30.0 / 1e6 * 100.0;
}
BENCHMARK(BM_FrameMeter30fps)->Unit(benchmark::kMicrosecond);

}  // namespace
