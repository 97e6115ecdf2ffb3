/*
 * Builds a palette of 100 colours under a fresh root and times how applyParamData folds prepared
 * parameter buffers into it. The world makes the value list, the palette linked to it and each
 * colour with its attributes, runs the init passes, marks the palette built, then writes two
 * record sets that differ in every colour. One benchmark alternates the two buffers so every apply
 * changes all colours; the other reapplies one buffer after a first untimed apply.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "BenchObjects.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CValueList.h"

// Applying the user's colour values to a palette of 100 colours, half of
// them 16-ramp gradients and half single ramps, all of them editable: a full
// apply in which every colour changed (every ramp rebuilt), and an apply of
// the same values again (nothing rebuilt).
//
// Goals: the full apply under 30 ms (an editor opened with a stale or
// missing cache stays within its 150 ms budget); the unchanged apply under
// 0.5 ms.

namespace {

// The tags every addChild below uses; newRoot registers this table once per program.
const CCreatorTableEntry kCreators[] = {
    creatorRow<CDynamicPalette>("bench:dpal-palette"),
    creatorRow<CDynamicColor>("bench:dpal-color"),
    creatorRow<CValueList>("bench:dpal-list"),
    TRV_CREATOR_END,
};

class PaletteWorld {
public:
    static constexpr int kColors = 100;

    PaletteWorld() {
        root = benchobj::newRoot(kCreators);
        CObject* list = nullptr;
        // The list is made first because the palette's color-list attribute names it by its child
        // name.
        CError::destroy(root->addChild(&list, CString("bench:dpal-list"), CString("list"), false));
        run(list->init());
        run(list->initAttrs());
        run(list->initChilds());
        CObject* object = nullptr;
        CError::destroy(root->addChild(&object, CString("bench:dpal-palette"), CString("pal"), false));
        palette = static_cast<CDynamicPalette*>(object);
        run(palette->setAttribute(CString("color-list"), CString("list"), false));
        run(palette->init());
        run(palette->initAttrs());
        for (int i = 0; i < kColors; ++i) {
            CObject* color = nullptr;
            CError::destroy(
                palette->addChild(&color, CString("bench:dpal-color"), CString(numberedName("C", i).c_str()), false));
            run(color->setAttribute(CString("palette"), CString("pal"), false));
            // Odd colours get tone 3366aa and 16-ramp gradients, even ones aa6633 and single
            // ramps; i % 4 == 1 (C1, C5, ...) makes every fourth colour hoverable.
            run(color->setAttribute(CString("tone"), CString(i % 2 ? "3366aa" : "aa6633"), false));
            run(color->setAttribute(CString("tone2"), CString("101010"), false));
            run(color->setAttribute(CString("contrast"), CString("0.5"), false));
            run(color->setAttribute(CString("opacity"), CString("1"), false));
            run(color->setAttribute(CString("gradient-size"), CString(i % 2 ? "16" : "1"), false));
            run(color->setAttribute(CString("is-hoverable"), CString(i % 4 == 1 ? "true" : "false"), false));
            run(color->setAttribute(CString("editable-features"), CString("bcot"), false));
            // The passes run in the order init, initAttrs, initChilds, after all attributes are
            // set.
            run(color->init());
            run(color->initAttrs());
            run(color->initChilds());
        }
        // The palette's own child pass runs only once all 100 colours exist and are initialised.
        run(palette->initChilds());
        palette->setState(CObject::kStateBuilt);
        // v = 0 gives brightness -2 and tone 0x604020, v = 1 brightness 4 and tone 0x204060, so
        // switching buffers changes every colour.
        for (int v = 0; v < 2; ++v) {
            CDynamicPaletteRecords records;
            for (int i = 0; i < kColors; ++i) {
                CDynamicPaletteRecord record;
                // Records are matched by these names, C0 to C99, the same names the children were
                // given.
                record.name = CString(numberedName("C", i).c_str());
                record.brightness = v ? 4.0 : -2.0;
                record.contrast = 0.5;
                record.opacity = 1.0;
                record.tone = v ? 0x204060 : 0x604020;
                records.addCopy(record);
            }
            run(CDynamicPalette::writeParamRecords(records, data[v]));
        }
    }
    ~PaletteWorld() { CObject::destroy(root); }

    static void run(CError* error) {
        if (error) {
            CError::log(error);
            CError::destroy(error);
        }
    }

    CObject* root = nullptr;
    CDynamicPalette* palette = nullptr;
    CByteBuffer data[2];
};

void BM_PaletteApplyAllChanged(benchmark::State& state) {
    QuietLog quiet;
    PaletteWorld world;
    int which = 0;
    for (auto _ : state) {
        // which flips 0, 1, 0, ..., so each apply differs from the one before in every record.
        PaletteWorld::run(world.palette->applyParamData(world.data[which]));
        which ^= 1;
    }
    state.counters["colors"] = world.palette->getColorNames().count();
}
BENCHMARK(BM_PaletteApplyAllChanged)->Unit(benchmark::kMillisecond);

void BM_PaletteApplyUnchanged(benchmark::State& state) {
    QuietLog quiet;
    PaletteWorld world;
    // This untimed apply brings the palette to buffer 0, so each timed apply finds nothing
    // changed.
    PaletteWorld::run(world.palette->applyParamData(world.data[0]));
    for (auto _ : state) PaletteWorld::run(world.palette->applyParamData(world.data[0]));
}
BENCHMARK(BM_PaletteApplyUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
