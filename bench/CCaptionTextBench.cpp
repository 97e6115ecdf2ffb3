#include <benchmark/benchmark.h>

#include "BenchObjects.h"
#include "Core/CClassInfo.h"
#include "Core/CObjectTree.h"
#include "TextBenchFont.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CCaptionText.h"

// A caption's glyph list built for a frame: the 24-character caption
// "Chorus depth 42.5 ms (L)" at scale 2 with an outline and a shadow in an
// effect colour (seven copies of every glyph, 168 placements), each
// prepared by its view in the text or the effect colour. One iteration is
// the list built in a frame's prepare and the frame's records handed back
// (every layer is already scaled; nothing is resized). The caption's view
// lives in a small view tree of its own: a root view at display scale 2, the
// window's shared data and a palette with the caption's colours.
//
// Goal: under 30 us.

namespace {

using benchobj::create;
using benchobj::drop;

struct CaptionWorld {
    CaptionWorld() {
        static const CCreatorTableEntry kTable[] = {
            {"bench:object", &CObject::create, &CObject::initClassInfo},
            creatorRow<CView>("bench:view"),
            creatorRow<CWindowSharedData>("bench:window-shared-data"),
            creatorRow<CDynamicPalette>("bench:palette"),
            creatorRow<CDynamicColor>("bench:color"),
            creatorRow<CValueList>("bench:value-list"),
            TRV_CREATOR_END,
        };
        benchobj::registerOnce(kTable);
        shared = sharedScope.begin();
        root = new CObject();
        root->initRootLinks(new CObjectTree());

        CObject* ui = create(root, "bench:object", "ui", {});
        windowData = static_cast<CWindowSharedData*>(create(ui, "bench:window-shared-data", "window-shared-data", {}));
        create(ui, "bench:value-list", "color-list", {});
        CObject* palette = create(ui, "bench:palette", "palette", {{"color-list", "ui.color-list"}});
        for (const char* name : {"Panel", "PanelText", "PanelShadow", "Disabled", "DisabledText"})
            create(palette, "bench:color", name,
                   {{"palette", "ui.palette"}, {"gradient-size", "1"}, {"tone", "c08040"}, {"opacity", "1.0"},
                    {"contrast", "0.5"}});
        auto* main = static_cast<CView*>(
            create(ui, "bench:view", "main", {{"is-root-view", "true"}, {"width", "400"}, {"height", "300"}}));
        if (!main || !windowData) return;
        main->getArea()->scaleRecord()->layoutScale = 2.0;
        view = static_cast<CView*>(create(main, "bench:view", "caption", {}));
        if (!view) return;
        view->getColorTable()->setColorNameAt(0, CString("Text"));
        view->getColorTable()->setColorNameAt(1, CString("Shadow"));

        caption.owner = view;
        caption.fontObject = &font.object;
        caption.text = CString("Chorus depth 42.5 ms (L)");
        caption.textColorIndex = 0;
        caption.effectColorIndex = 1;
        caption.scale = 2.0;
        caption.alignH = CCaptionText::kAlignCenter;
        caption.alignV = CCaptionText::kAlignCenter;
        caption.boxX = 40.0;
        caption.boxY = 20.0;
        caption.boxWidth = 400.0;
        caption.boxHeight = 30.0;
        caption.measure(caption.textWidth, caption.textHeight, false);
    }

    ~CaptionWorld() {
        CObject::destroy(root);
    }

    // One frame's prepare of the caption.
    void frame() {
        view->prepareForFrame();
        caption.buildGlyphList();
        windowData->runPrepareJobs(0);
    }

    benchobj::SharedObjectScope sharedScope;
    CObject* shared = nullptr;
    CObject* root = nullptr;
    CWindowSharedData* windowData = nullptr;
    CView* view = nullptr;
    BenchFont font;
    CCaptionText caption;
};

void BM_CaptionGlyphListWithEffect(benchmark::State& state) {
    CaptionWorld world;
    if (!world.view) {
        state.SkipWithError("no caption view");
        return;
    }
    // The first frame scales every layer once.
    world.frame();
    if (world.caption.glyphs.isEmpty() || !world.caption.glyphs[0].info) {
        state.SkipWithError("the caption prepared nothing");
        return;
    }
    for (auto _ : state) {
        world.caption.buildGlyphList();
        world.windowData->runPrepareJobs(0);
    }
    state.counters["placements"] = world.caption.glyphs.count();
}
BENCHMARK(BM_CaptionGlyphListWithEffect)->Unit(benchmark::kMicrosecond);

}  // namespace
