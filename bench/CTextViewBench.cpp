/*
 * Builds a headless window holding a scrollable text view over a value list of generated preset
 * names, then times two paths through it with its own steady_clock samples. TextViewWorld's
 * constructor sets up the object tree, palette, list, views and window in a fixed order, and it
 * runs two render ticks before clearing the surface's records. repaintView drives the sector
 * painter directly for one invalidated view; frame runs one render-timer event and reports whether
 * a paint followed. report reduces the samples to median and 95th-percentile counters.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchObjects.h"
#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CClassInfo.h"
#include "Core/CObjectTree.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "TextBenchFont.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CIntervalTimer.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CSectorMap.h"
#include "UI/CSectorPainter.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

// A text view's frame in a window at pixel ratio 2.0: a list of one-line
// items ("Preset 123 of the bank", a selected row and a hovered one filled)
// in a scrollable viewport of 200 x 150 points (400 x 300 pixels, 15 rows).
//
// Prepare and paint: the view marked for repainting and its frame prepared
// and painted (one thread), for a list of 1,000 paragraphs scrolled to its
// middle and one of 20 (at its top). median_us per frame, prepared lines.
// Goal: under 0.3 ms, the long list within 20 % of the short one (the work
// follows the visible lines, not the list).
//
// Unchanged frame: the render tick of the window when nothing changed;
// repainted (sectors plus paints) must stay 0.

namespace {

using Clock = std::chrono::steady_clock;

// Maps each type string handed to make and addChild to its class. The table ends with
// TRV_CREATOR_END and is passed to startViews before anything is made.
const CCreatorTableEntry kCreators[] = {
    creatorRow<BenchBridgeOwner>("bench:tv-owner"),
    creatorRow<CWindowSharedData>("bench:tv-shared"),
    creatorRow<CValueList>("bench:tv-list"),
    creatorRow<CDynamicPalette>("bench:tv-palette"),
    creatorRow<CDynamicColor>("bench:tv-color"),
    creatorRow<CFontObject>("bench:tv-font"),
    creatorRow<CView>("bench:tv-view"),
    creatorRow<CTextView>("bench:tv-textview"),
    creatorRow<CWindowRenderer>("bench:tv-window"),
    creatorRow<CUpdateTimer>("bench:tv-update-timer"),
    creatorRow<CIntervalTimer>("bench:tv-interval-timer"),
    TRV_CREATOR_END,
};

using benchobj::Attrs;
using benchobj::make;
using benchobj::run;

class TextViewWorld {
public:
    TextViewWorld(int paragraphs, double offset) {
        benchobj::startViews(kCreators);
        shared = sharedScope.begin();
        auto* fonts = static_cast<CFontObject*>(make(shared, "bench:tv-font", "fonts", {}));
        fillFont(*fonts);

        // With 1 processor the headless platform allows no frame workers, keeping the measured
        // work on one thread.
        platform.setPixelRatio(2.0);
        platform.setProcessorCount(1);
        root = new CObject();
        root->initRootLinks(new CObjectTree());
        run(root->setAttrDouble(CString("VisualScale"), 1.0, true));
        CObject* ui = make(root, "bench:tv-owner", "ui", {});
        windowData = static_cast<CWindowSharedData*>(make(ui, "bench:tv-shared", "window-shared-data", {}));
        make(ui, "bench:tv-list", "color-list", {});
        CObject* palette = make(ui, "bench:tv-palette", "palette", {{"color-list", "ui.color-list"}});
        const std::pair<const char*, const char*> tones[] = {
            {"Panel", "303840"}, {"Text", "d0d0d0"},     {"Hover", "405060"},
            {"Select", "2060a0"}, {"SelectText", "ffffff"}, {"Disabled", "606060"}, {"DisabledText", "808080"}};
        // Seven palette colours, each recomputed right after it is made. The text view's colour
        // attributes below refer to them by name, as /Text, /Hover, /Select and /SelectText.
        for (const auto& [name, tone] : tones) {
            auto* color = static_cast<CDynamicColor*>(make(palette, "bench:tv-color", name,
                                                           {{"palette", "ui.palette"}, {"gradient-size", "1"},
                                                            {"tone", tone}, {"opacity", "1.0"}, {"contrast", "0.5"}}));
            color->enabled = true;
            run(color->recompute());
        }

        auto* items = static_cast<CValueList*>(make(ui, "bench:tv-list", "items", {}));
        CStringArray texts;
        char text[64];
        for (int i = 0; i < paragraphs; ++i) {
            std::snprintf(text, sizeof text, "Preset %d of the bank", i + 1);
            texts.addCopy(text);
        }
        run(items->setItems(texts));

        main = static_cast<CView*>(make(ui, "bench:tv-view", "main",
                                        {{"is-root-view", "true"}, {"width", "300"}, {"height", "200"},
                                         {"window-alignment", "bottom"}}));
        view = static_cast<CTextView*>(make(main, "bench:tv-textview", "list",
                                            {{"placement", "overlay"}, {"outer-border", "l20 t20"}, {"width", "200"},
                                             {"height", "150"}, {"is-scrollable", "true"},
                                             {"font-name", "shared::fonts"}, {"text-alignment", "left"},
                                             {"text-alignment-v", "top"}, {"text-source", "ui.items"},
                                             {"text-source-single-value", "-1"}, {"text-color", "/Text"},
                                             {"paragraph-hover-color", "/Hover"}, {"paragraph-select-color", "/Select"},
                                             {"paragraph-select-text-color", "/SelectText"},
                                             {"is-paragraph-selectable", "true"}, {"is-paragraph-hoverable", "true"},
                                             {"is-read-only", "true"}}));
        run(main->updateLayout());
        openWindow();
        run(view->setAttrDouble(CString("offset-y"), offset, true));
        // The rows at the viewport's top: the first selected, the third
        // hovered.
        CTextWrapper* wrapper = view->getTextWrapper();
        wrapper->ensureLayout();
        // first is the paragraph at the viewport's top. With offset 0.5 and a total height of
        // 20,000, top is 10,000 and first is 10,000 / 20 + 1 = 501; with offset 0 it is 1.
        const double top = offset * view->getArea()->totalRect().height;
        const std::int32_t first = std::int32_t(top / 20.0) + 1;
        wrapper->selectParagraph(first);
        // Five units below the paragraph's top edge puts the pointer inside that row.
        wrapper->mouseMove(false, 10.0, wrapper->getParagraph(first + 2).y + 5.0);
        // Two ticks run before the records are cleared. The measured runs then start after the
        // setup's paints, and BM_TextViewUnchangedFrame's blit count covers only its own ticks.
        frame();
        frame();
        surface->clearRecords();
    }
    ~TextViewWorld() {
        // Only the root is destroyed here. After this body, sharedScope and then platform are
        // destroyed, in reverse declaration order, so the platform goes last.
        CObject::destroy(root);
    }

    static void fillFont(CFontObject& object) {
        // The object's third pass left empty entries: fresh fonts in their place.
        object.fonts.setCount(0);
        object.fonts.setCount(CFontObject::kStyleCount);
        // Only the regular style gets metrics and glyphs; the other styles keep the state setCount
        // gave them.
        CFont& font = object.fonts[CFontObject::kRegular];
        font.ascent = 8.0;
        font.descent = 2.0;
        font.fontHeight = 9.0;
        // Covers printable codes 32 to 126. Space gets 4.0, codes from 'a' up get 7.6 (a range
        // that also takes in the four symbols after 'z'), and all others get 5.0.
        for (int c = 32; c < 127; ++c) font.setImage(c, blockGlyph(c == ' ' ? 4.0 : c >= 'a' ? 7.6 : 5.0));
        font.setImage(164, blockGlyph(9.0));
    }

    void openWindow() {
        CObject* made = nullptr;
        run(main->addChild(&made, CString("bench:tv-window"), CString("window"), false));
        window = static_cast<CWindowRenderer*>(made);
        run(window->init());
        run(window->initAttrs());
        // The timers are made between initAttrs and initChilds; frame() later sends the event
        // named like the first of them.
        make(window, "bench:tv-update-timer", "render-timer", {});
        make(window, "bench:tv-interval-timer", "update-actual-pos-timer", {});
        run(window->initChilds());
        window->setState(CObject::kStateBuilt);
        run(window->runEvent(CString("content-ready")));
        surface = static_cast<CHeadlessSurface*>(window->getSurface());
        map = window->getSectorMap();
        surface->injectPaint(CPlatformRect{0, 0, 300.0, 200.0});
        surface->paintInvalidated();
    }

    // A render tick and the paint it asks for; whether a paint came.
    bool frame() {
        run(window->runEvent(CString("render-timer")));
        return surface->paintInvalidated();
    }

    // The view repainted, prepared and painted on this thread.
    void repaintView() {
        // The order is fixed: invalidate the view, mark dirty sectors from main into the map,
        // queue them under a fresh frame stamp for this window, render, then finish the frame.
        view->invalidate();
        run(CSectorPainter::markDirtySectors(main, *map));
        CSectorPainter::queueDirtySectors(*map, CSectorPainter::nextFrameStamp(), window->getFullName());
        run(CSectorPainter::renderQueue(*map, windowData, 0));
        CSectorPainter::finishFrame(*map);
    }

    // Declared first, so it is constructed before the shared scope and outlives every other
    // member.
    CHeadlessPlatform platform;
    benchobj::SharedObjectScope sharedScope;
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CWindowSharedData* windowData = nullptr;
    CView* main = nullptr;
    CTextView* view = nullptr;
    CWindowRenderer* window = nullptr;
    CHeadlessSurface* surface = nullptr;
    CSectorMap* map = nullptr;
};

// Written by the 20-paragraph run and read by the 1000-paragraph run, which relies on Arg(20)
// being registered, and so run, first. When the long run runs alone the value stays 0 and vs_short
// is left out.
double gShortListMedian = 0.0;

void report(benchmark::State& state, std::vector<double>& samples) {
    std::sort(samples.begin(), samples.end());
    // With 1,000 samples the median is samples[500], and the 95th percentile is samples[int(0.95 ×
    // 999)] = samples[949].
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p95_us"] = samples[std::size_t(0.95 * double(samples.size() - 1))];
}

// range(0): paragraphs of the list.
void BM_TextViewPrepareAndPaint(benchmark::State& state) {
    QuietLog quiet;
    const int paragraphs = int(state.range(0));
    // Lists over 100 paragraphs are scrolled to their middle (offset 0.5); shorter ones stay at
    // their top.
    TextViewWorld world(paragraphs, paragraphs > 100 ? 0.5 : 0.0);
    std::vector<double> samples;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        world.repaintView();
        // Wall time of this one repaint in microseconds, kept apart from the framework's timing,
        // for median and p95.
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, samples);
    const double median = state.counters["median_us"];
    if (paragraphs <= 100) gShortListMedian = median;
    if (paragraphs > 100 && gShortListMedian > 0.0) state.counters["vs_short"] = median / gShortListMedian;
    state.counters["lines"] = world.view->getPreparedLineCount();
}
BENCHMARK(BM_TextViewPrepareAndPaint)->ArgName("paragraphs")->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_TextViewUnchangedFrame(benchmark::State& state) {
    QuietLog quiet;
    TextViewWorld world(1000, 0.5);
    int painted = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        // Counts the ticks that produced a paint; with nothing changed, each should return false.
        painted += world.frame() ? 1 : 0;
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report(state, samples);
    // Adds the sectors still in the render queue to the painted ticks; the goal is 0. blits counts
    // what the surface recorded since the setup cleared its records.
    state.counters["repainted"] = world.map->renderQueue().count() + painted;
    state.counters["blits"] = world.surface->getBlits().count();
}
BENCHMARK(BM_TextViewUnchangedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
