#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchObjects.h"
#include "Core/CClassInfo.h"
#include "Core/CObjectTree.h"
#include "Other/CLinearBitmap.h"
#include "TextBenchFont.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSector.h"
#include "UI/CSectorMap.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CRowKernel.h"
#include "UI/Controls/CSpotlightBase.h"
#include "Core/CByteBuffer.h"
#include "Core/CResourceMap.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "PoolOperations.h"
#include "UI/CColorSwatch.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Resources/CImageSetObject.h"

// The static views that every panel carries, painted over a whole default
// editor window at UI scale 2 (1496 x 384 pixels) on one core: the
// spotlight (radius 320 units, centre at 30 % and 20 % of the window) and
// the gradient in multiplier mode (1.0, 1.2, 1.0). A frame may take 4 ms
// and every panel carries both. "sectors" 1: the window in the renderer's
// sectors at pixel ratio 2 (480 x 288 pixels each, each its own bitmap),
// 0: one bitmap of the whole window. "form": the rows' vector form
// (CRowKernel: 1 SSE2, 2 AVX2; the editor uses the widest the processor
// has). Counters, from the thread's processor time: nanoseconds per pixel
// and milliseconds per window.
//
// Goals: spotlight at most 1.5 ns per pixel, gradient at most 0.5.
//
// And one caption of 12 characters at scale 2, as a frame handles it: its
// prepare (the glyph list, every layer already scaled) and its paint into a
// sector of its size. Goal: at most 20 us.
//
// And one composite knob of 64 x 64 units at scale 2 with a steady value:
// its prepare (the draw list of six layers, every layer already scaled, and
// the frame's records handed back) and its paint into the sector that holds
// it. Goals: prepare at most 3 us with no allocation after the first frame
// (counter "pool_ops_per_frame" 0), paint at most 100 us, and an idle knob
// costs nothing per frame: it does not listen to the window's "render"
// ("render_listeners" 0) and a steady update marks nothing for repainting
// ("idle_repaints" 0).

namespace {

using benchobj::create;
using benchobj::drop;

constexpr std::int32_t kWindowWidth = 1496;
constexpr std::int32_t kWindowHeight = 384;

// A view tree of its own: a root view of 748 x 192 units at scale 2, the
// window's shared data, a palette and the views of one benchmark.
struct ControlWorld {
    ControlWorld() {
        static const CCreatorTableEntry kTable[] = {
            {"bench:ctl-object", &CObject::create, &CObject::initClassInfo},
            creatorRow<CView>("bench:ctl-view"),
            creatorRow<CWindowSharedData>("bench:ctl-window-shared-data"),
            creatorRow<CDynamicPalette>("bench:ctl-palette"),
            creatorRow<CDynamicColor>("bench:ctl-color"),
            creatorRow<CValueList>("bench:ctl-value-list"),
            creatorRow<CFontObject>("bench:ctl-font"),
            creatorRow<CSpotlightBase, CView>("bench:ctl-spotlight"),
            creatorRow<CGradientBase, CView>("bench:ctl-gradient"),
            creatorRow<CCaption>("bench:ctl-caption"),
            creatorRow<CImageSetObject>("bench:ctl-imageset"),
            creatorRow<CColorSwatch>("bench:ctl-swatch"),
            creatorRow<CGlobalSettings>("bench:ctl-settings"),
            creatorRow<CUIParam>("bench:ctl-ui-param"),
            creatorRow<CUIParamController>("bench:ctl-controller"),
            creatorRow<CKnob>("bench:ctl-knob"),
            TRV_CREATOR_END,
        };
        benchobj::registerOnce(kTable);
        shared = sharedScope.begin();
        root = new CObject();
        root->initRootLinks(new CObjectTree());

        ui = create(root, "bench:ctl-object", "ui", {});
        windowData =
            static_cast<CWindowSharedData*>(create(ui, "bench:ctl-window-shared-data", "window-shared-data", {}));
        create(ui, "bench:ctl-value-list", "color-list", {});
        auto* palette =
            static_cast<CDynamicPalette*>(create(ui, "bench:ctl-palette", "palette", {{"color-list", "ui.color-list"}}));
        for (const char* name : {"Panel", "PanelText", "PanelShadow", "Disabled", "DisabledText", "Spot"}) {
            auto* color = static_cast<CDynamicColor*>(
                create(palette, "bench:ctl-color", name,
                       {{"palette", "ui.palette"}, {"gradient-size", "1"}, {"tone", "f0e0a0"}, {"opacity", "1.0"},
                        {"contrast", "0.5"}}));
            if (!color) continue;
            color->enabled = true;
            drop(color->recompute());
        }
        // The window the root view names: a plain object that fires "render".
        window = create(ui, "bench:ctl-object", "window", {});
        main = static_cast<CView*>(create(ui, "bench:ctl-view", "main",
                                          {{"is-root-view", "true"}, {"window", "ui.window"}, {"width", "748"},
                                           {"height", "192"}}));
        if (!main || !windowData) return;
        CViewArea* area = main->getArea();
        CViewScaleRecord* record = area->scaleRecord();
        record->layoutScale = record->pixelRatio = 2.0;
        record->invLayoutScale = record->invPixelRatio = 0.5;
        area->setScales(2.0, 2.0);
        drop(main->updateLayout());
    }

    ~ControlWorld() {
        CObject::destroy(root);
    }

    CView* add(const char* tag, const char* name, std::initializer_list<std::pair<const char*, const char*>> attrs) {
        auto* view = static_cast<CView*>(create(main, tag, name, attrs));
        drop(main->updateLayout());
        return view;
    }

    benchobj::SharedObjectScope sharedScope;
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CWindowSharedData* windowData = nullptr;
    CObject* window = nullptr;
    CView* main = nullptr;
};

// One sector over a bitmap of its own at a window position, its pixels a
// mid grey.
struct TestSector {
    TestSector(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
        bitmap.resize(std::uint32_t(width), std::uint32_t(height), true);
        for (std::int32_t row = 0; row < height; ++row)
            for (std::int32_t col = 0; col < width; ++col) bitmap.row(row)[col] = 0xFF806040u;
        sector.cellRect = CPlatformPixelRect{x, y, width, height};
        sector.validRect = sector.clipRect = CPlatformPixelRect{0, 0, width, height};
        sector.canvas = &bitmap;
    }
    ~TestSector() { sector.canvas = nullptr; }

    CLinearBitmap bitmap;
    CSector sector;
};

// The window in cells of a size (the last column and row as large as the
// window leaves).
std::vector<std::unique_ptr<TestSector>> windowSectors(std::int32_t cellWidth, std::int32_t cellHeight) {
    std::vector<std::unique_ptr<TestSector>> sectors;
    for (std::int32_t y = 0; y < kWindowHeight; y += cellHeight)
        for (std::int32_t x = 0; x < kWindowWidth; x += cellWidth)
            sectors.push_back(std::make_unique<TestSector>(x, y, std::min(cellWidth, kWindowWidth - x),
                                                           std::min(cellHeight, kWindowHeight - y)));
    return sectors;
}

double threadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The overlay painted over the whole window once per iteration.
void paintWindow(benchmark::State& state, CView* view) {
    if (!view || !view->prepareForFrame()) {
        state.SkipWithError("the overlay is not there");
        return;
    }
    const bool cells = state.range(0) != 0;
    const int form = int(state.range(1));
    if (!CRowKernel::isAvailable(form)) {
        state.SkipWithError("the processor lacks that form");
        return;
    }
    const int previous = CRowKernel::select(form);
    auto sectors = cells ? windowSectors(2 * CSectorMap::kBaseCellWidth, 2 * CSectorMap::kBaseCellHeight)
                         : windowSectors(kWindowWidth, kWindowHeight);
    // The counters from the thread's processor time: other work on the
    // machine does not count.
    const double start = threadNs();
    for (auto _ : state) {
        for (auto& s : sectors) view->paint(&s->sector);
        benchmark::ClobberMemory();
    }
    const double ns = (threadNs() - start) / double(state.iterations());
    CRowKernel::select(previous);
    state.counters["ns_per_pixel"] = ns / (double(kWindowWidth) * kWindowHeight);
    state.counters["ms_per_window"] = ns * 1e-6;
}

void BM_SpotlightWindow(benchmark::State& state) {
    ControlWorld world;
    CView* spot = world.add("bench:ctl-spotlight", "spot",
                            {{"color", "Spot"}, {"brightness", "1"}, {"use-window-size-center", "true"},
                             {"center-x", "30%"}, {"center-y", "20%"}, {"offset-x", "-75%"}, {"offset-y", "-75%"},
                             {"radius", "320"}, {"placement", "overlay"}, {"width", "full-simple"},
                             {"height", "full-simple"}});
    paintWindow(state, spot);
}
BENCHMARK(BM_SpotlightWindow)
    ->ArgsProduct({{0, 1}, {CRowKernel::kSse2, CRowKernel::kAvx2}})
    ->ArgNames({"sectors", "form"})
    ->Unit(benchmark::kMillisecond);

void BM_GradientWindow(benchmark::State& state) {
    ControlWorld world;
    CView* gradient = world.add("bench:ctl-gradient", "gradient",
                                {{"mult-top", "1.0"}, {"mult-center", "1.2"}, {"mult-bottom", "1.0"},
                                 {"draw-opacity", "0.6"}, {"placement", "overlay"}, {"width", "full-simple"},
                                 {"height", "full-simple"}});
    paintWindow(state, gradient);
}
BENCHMARK(BM_GradientWindow)
    ->ArgsProduct({{0, 1}, {CRowKernel::kSse2, CRowKernel::kAvx2}})
    ->ArgNames({"sectors", "form"})
    ->Unit(benchmark::kMillisecond);

// A caption of 12 characters, as the frame renderer handles it: prepare
// (the glyph list; the layers are scaled by the first frame) and paint into
// the sector that holds it. With an outline and a shadow when asked.
void BM_CaptionFrame(benchmark::State& state) {
    ControlWorld world;
    auto* font = static_cast<CFontObject*>(create(world.ui, "bench:ctl-font", "font", {}));
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    buildBenchFont(*font);
    const bool effect = state.range(0) != 0;
    CView* caption =
        world.add("bench:ctl-caption", "caption",
                  {{"font-name", "ui.font"}, {"title", "Depth 42.5 %"}, {"text-color", "Text"},
                   {"shadow-color", effect ? "Shadow" : ""}, {"text-alignment", "center"},
                   {"text-alignment-v", "center"}, {"placement", "overlay"}, {"width", "80"}, {"height", "15"}});
    if (!caption || !caption->prepareForFrame()) {
        state.SkipWithError("the caption prepares nothing");
        return;
    }
    world.windowData->runPrepareJobs(0);
    const CViewRect& box = caption->getLastTotalRect();
    TestSector sector(std::int32_t(box.x), std::int32_t(box.y), std::int32_t(box.width), std::int32_t(box.height));
    for (auto _ : state) {
        caption->prepareForFrame();
        world.windowData->runPrepareJobs(0);
        caption->paintWithStates(&sector.sector);
        benchmark::ClobberMemory();
    }
    state.counters["placements"] = static_cast<CCaption*>(caption)->getText().glyphs.count();
}
BENCHMARK(BM_CaptionFrame)->Arg(0)->Arg(1)->ArgName("effect")->Unit(benchmark::kMicrosecond);

// A composite knob of 64 x 64 units ("ui.main.knob") over an image set of
// 33 frames of 128 x 128 pixels at scale 2 (the display scale: no scaling),
// a value and a soft ring each, in the ranges of the composite layout; its
// UI param a simple attribute at 0.5 (no zero hairline).
struct KnobWorld {
    KnobWorld() {
        CImageSet set;
        for (int frame = 0; frame <= 32; ++frame) {
            auto* image = new CImage;
            image->layers.addOwned(benchobj::knobLayer(frame % 3, 128, true, frame % 5));
            set.setImage(frame, image);
        }
        const std::pair<const char*, CImageRange> ranges[] = {
            {"BG", {0, 0}},      {"Base", {1, 10}},        {"LED", {11, 19}},       {"Indicator", {20, 28}},
            {"Color", {29, 29}}, {"ColorHover", {30, 30}}, {"Hairlines", {31, 31}}, {"HairlineZero", {32, 32}},
        };
        for (const auto& [name, range] : ranges) set.ranges[CString(name)] = range;
        CByteBuffer bytes;
        drop(set.saveToBuffer(bytes));
        setBytes.assign(bytes.data(), bytes.data() + bytes.size());
        CResourceMap::registerResource(CString("bench/ctl-knob.is"), setBytes.data(), std::uint32_t(setBytes.size()));
        create(world.ui, "bench:ctl-imageset", "knob-set", {{"file", "bench/ctl-knob.is"}});
        create(world.ui, "bench:ctl-settings", "global-settings", {});
        create(world.ui, "bench:ctl-swatch", "swatch", {});

        // The knob's children come before its third pass.
        CObject* made = nullptr;
        drop(world.main->addChild(&made, CString("bench:ctl-knob"), CString("knob"), false));
        knob = static_cast<CKnob*>(made);
        CAttrMap attrs;
        for (const auto& [key, value] : {std::pair<const char*, const char*>{"image-set", "ui.knob-set"},
                                         {"color-swatch", "ui.swatch"}, {"center-x", "0.5"}, {"center-y", "0.5"},
                                         {"inner-radius", "0.2"}, {"outer-radius", "0.4"}, {"placement", "overlay"},
                                         {"alignment-h", "left"}, {"alignment-v", "top"}, {"outer-border", "L20 T20"},
                                         {"width", "64"}, {"height", "64"}})
            attrs.getOrCreate(key)->value.setFromText(CString(value));
        drop(knob->setAttributes(attrs, false));
        drop(knob->init());
        drop(knob->initAttrs());
        create(knob, "bench:ctl-ui-param", "ui-param",
               {{"is-simple-attr", "true"}, {"simple-min-value", "0"}, {"simple-max-value", "1"},
                {"shared-attribute-value", "0.5"}});
        create(knob, "bench:ctl-controller", "ui-param-controller", {{"ui-param", "^.ui-param"}});
        drop(knob->initChilds());
        drop(world.main->updateLayout());
    }
    ~KnobWorld() { CResourceMap::unregisterResource(CString("bench/ctl-knob.is")); }

    // One frame's prepare of the knob: the draw list and the records handed
    // back. False when the knob draws nothing.
    bool prepareFrame() {
        const bool painting = knob->prepareForFrame();
        world.windowData->runPrepareJobs(0);
        return painting && knob->getDrawList().count() > 0;
    }

    QuietLog quiet;
    ControlWorld world;
    std::vector<std::uint8_t> setBytes;
    CKnob* knob = nullptr;
};

void BM_KnobPrepare(benchmark::State& state) {
    KnobWorld k;
    if (!k.knob || !k.prepareFrame() || k.knob->getImageLayout() != CKnob::kLayoutComposite) {
        state.SkipWithError("the knob draws nothing");
        return;
    }
    const std::uint64_t before = poolOperations();
    for (auto _ : state) {
        k.prepareFrame();
        benchmark::ClobberMemory();
    }
    state.counters["pool_ops_per_frame"] = double(poolOperations() - before) / double(state.iterations());
    state.counters["layers"] = k.knob->getDrawList().count();
    // Idle: no subscription to the window's frames, and a steady update
    // (what the UI param reports when nothing changed) marks nothing.
    state.counters["render_listeners"] =
        k.world.root->getTree()->listenerCount(k.world.window->getFullName(), CString("render"));
    k.knob->clearRepaintMarks();
    drop(k.knob->onUIParamUpdate(k.knob->getUIParam(), 0, 0));
    drop(k.world.window->fireEvent(CString("render"), false));
    state.counters["idle_repaints"] = k.knob->needsRepaint() ? 1 : 0;
}
BENCHMARK(BM_KnobPrepare)->Unit(benchmark::kMicrosecond);

void BM_KnobPaint(benchmark::State& state) {
    KnobWorld k;
    if (!k.knob || !k.prepareFrame()) {
        state.SkipWithError("the knob draws nothing");
        return;
    }
    const CViewRect& box = k.knob->getLastTotalRect();
    TestSector sector(std::int32_t(box.x), std::int32_t(box.y), std::int32_t(box.width), std::int32_t(box.height));
    for (auto _ : state) {
        k.knob->paintWithStates(&sector.sector);
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = box.width * box.height;
}
BENCHMARK(BM_KnobPaint)->Unit(benchmark::kMicrosecond);

}  // namespace
