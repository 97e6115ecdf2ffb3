// Painting a view into one sector: straight, through its opacity layer, as a
// cross-fade of two looks, highlighted, disabled; and the attributes and
// events that change a view's colours. Expected pixels come from the
// palette's ramps and the bitmap's blend rule, worked out here.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Core/CObjectTree.h"
#include "Other/CColor.h"
#include "UI/CViewColorTable.h"
#include "UI/CWindowSharedData.h"
#include "UI/PaintTestSupport.h"

namespace {

constexpr double kViewPaintPi = 3.14159265358979323846;

class CViewPaintTest : public PaintTest {
protected:
    void SetUp() override {
        PaintTest::SetUp();
        addTone("PanelFill", "c03020");
        addTone("PanelFill_Hover", "2040d0");
        addTone("Disabled", "40a040");
        addTone("DisabledText", "a0a0a0");
        addTone("Panel", "808080");
        addTone("Panel_Hover", "909090");
        main = mainView();
        ASSERT_NE(main, nullptr);
        background = pixelOf({10, 200, 90, 255});
    }
    TestPaintView* fillView(CObject* parent, const char* name, Attrs more = {}) {
        TestPaintView* v = paintView(parent, name, more);
        if (v) {
            EXPECT_EQ(set(v, "color-slots", "Fill"), "");
            // color-slots is read in the first pass: name the slot now.
            v->getColorTable()->setSlotName(0, CString("Fill"));
            place(v, 0, 0, 20, 10);
        }
        return v;
    }

    CView* main = nullptr;
    std::uint32_t background = 0;
};

// One sector with a solid fill in the shown look's colour (PanelFill) and
// the target look's (PanelFill_Hover), over a background, for the opacity
// and the cross-fade fraction of each case.
TEST_F(CViewPaintTest, OpacityLayerAndCrossFade) {
    const std::uint32_t shown = tonePixel("PanelFill");
    const std::uint32_t target = tonePixel("PanelFill_Hover");
    const std::uint32_t b = background;
    // Worked from the rules: a look weighing more than 0.01 is painted into
    // a copy of what lies beneath and blended over it at its weight, the
    // target after the shown look; below opacity 0.99 the whole is blended
    // at that opacity over the pixels beneath.
    const std::uint32_t mix30 = blendPixel(blendPixel(b, shown, alphaOf(0.7)), target, alphaOf(0.3));
    struct Case {
        const char* what;
        const char* opacity;
        double fraction;  // 0: no cross-fade
        std::uint32_t expected;
        std::vector<std::string> looks;  // state text of each paint
        bool layers;                     // scratch layers used
    };
    const Case cases[] = {
        {"opaque, no cross-fade", "1", 0.0, shown, {"A"}, false},
        {"opacity 0.5", "0.5", 0.0, blendPixel(b, shown, alphaOf(0.5)), {"A"}, true},
        {"cross-fade at 0.3, opacity 0.5", "0.5", 0.3, blendPixel(b, mix30, alphaOf(0.5)), {"A", "B"}, true},
        {"cross-fade at 0.005", "1", 0.005, blendPixel(b, shown, alphaOf(0.995)), {"A"}, true},
        {"cross-fade at 0.995", "1", 0.995, blendPixel(b, target, alphaOf(0.995)), {"B"}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "v" + std::to_string(n++);
        TestPaintView* v = fillView(main, name.c_str(), {{"has-view-states", "true"}, {"opacity", c.opacity}});
        ASSERT_NE(v, nullptr) << c.what;
        setCrossFade(v, c.fraction, "", "A", "Hover", "B");
        TestSector s(0, 0, 20, 10, b);
        ASSERT_TRUE(v->prepareForFrame());
        v->paintWithStates(&s.sector);

        EXPECT_EQ(s.at(0, 0), c.expected) << c.what;
        EXPECT_EQ(s.at(19, 9), c.expected) << c.what;
        std::vector<std::string> looks;
        for (const auto& call : v->calls) looks.push_back(call.stateText);
        EXPECT_EQ(looks, c.looks) << c.what;
        EXPECT_EQ(s.sector.canvas, &s.bitmap) << c.what;
        const bool used = s.sector.scratch[0].pixels || s.sector.scratch[1].pixels || s.sector.scratch[2].pixels;
        EXPECT_EQ(used, c.layers) << c.what;
    }
}

// Each look paints in its own colour row, resolved before painting: the
// table does not change while the view paints.
TEST_F(CViewPaintTest, LooksPaintInRowsResolvedByThePrepare) {
    TestPaintView* v = fillView(main, "v", {{"has-view-states", "true"}});
    ASSERT_NE(v, nullptr);
    setCrossFade(v, 0.5, "", "A", "Hover", "B");
    CViewColorTable* table = v->getColorTable();
    ASSERT_TRUE(v->prepareForFrame());
    const std::int32_t hover = table->getColorStates().indexOf(CString("Hover"));
    ASSERT_GE(hover, 1);
    EXPECT_EQ(v->getShownColorState(), 0);
    EXPECT_EQ(v->getTargetColorState(), hover);
    EXPECT_FALSE(table->isDirty());
    EXPECT_EQ(table->getColorStateIndex(), 0);

    TestSector s(0, 0, 20, 10, background);
    v->paintWithStates(&s.sector);
    ASSERT_EQ(v->calls.size(), 2u);
    EXPECT_EQ(v->calls[0].colorState, 0);
    EXPECT_EQ(v->calls[1].colorState, hover);
    EXPECT_EQ(table->getColorStateIndex(), 0);
    EXPECT_EQ(table->getColorStates().count(), 2);
}

// The highlight XORs the clip region's pixels with (255, 255, 255, 64) in
// the order X, R, G, B: red and green inverted, blue XOR 64, X inverted;
// outside the region nothing changes.
TEST_F(CViewPaintTest, DebugAreaHighlightsTheClipRegion) {
    TestPaintView* v = fillView(main, "v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(set(v, "debug-area", "true"), "");
    EXPECT_TRUE(v->isDebugArea());
    place(v, 4, 2, 10, 5);
    TestSector s(0, 0, 20, 10, background);
    s.sector.clipRect = CPlatformPixelRect{4, 2, 10, 5};  // the view's clip, as the renderer sets it
    ASSERT_TRUE(v->prepareForFrame());
    v->paintWithStates(&s.sector);

    const PixelBytes fill = bytesOf(tonePixel("PanelFill"));
    const std::uint32_t highlighted = pixelOf({fill[0] ^ 255, fill[1] ^ 255, fill[2] ^ 64, 255 ^ 255});
    EXPECT_EQ(s.at(4, 2), highlighted);
    EXPECT_EQ(s.at(13, 6), highlighted);
    EXPECT_EQ(s.at(3, 2), background);
    EXPECT_EQ(s.at(14, 6), background);
    EXPECT_EQ(s.at(4, 7), background);
}

// Disabled through its parent, a view fills in the table's shape disabled
// colour; enabled again at the next frame, in its own.
TEST_F(CViewPaintTest, ViewInADisabledParentFillsInTheDisabledColor) {
    CView* panel = view(main, "panel");
    ASSERT_NE(panel, nullptr);
    TestPaintView* v = fillView(panel, "v");
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(set(panel, "is-disabled", "true"), "");
    TestSector s(0, 0, 20, 10, background);
    ASSERT_TRUE(v->prepareForFrame());
    EXPECT_TRUE(v->isInheritedDisabled());
    v->paintWithStates(&s.sector);
    EXPECT_EQ(s.at(5, 5), tonePixel("Disabled"));

    ASSERT_EQ(set(panel, "is-disabled", "false"), "");
    ASSERT_TRUE(v->prepareForFrame());
    EXPECT_FALSE(v->isInheritedDisabled());
    v->paintWithStates(&s.sector);
    EXPECT_EQ(s.at(5, 5), tonePixel("PanelFill"));
}

// "color" on a view that paints with another view's table changes neither
// that table nor anything of the view; on the owner it renames the table.
TEST_F(CViewPaintTest, ColorOnASharedTableChangesNeitherTable) {
    TestPaintView* owner = fillView(main, "owner");
    ASSERT_NE(owner, nullptr);
    TestPaintView* sharer = paintView(main, "sharer", {{"shared-color", "ui.main.owner"}});
    ASSERT_NE(sharer, nullptr);
    CViewColorTable* table = owner->getColorTable();
    ASSERT_EQ(sharer->getColorTable(), table);
    table->refresh();
    ASSERT_EQ(set(sharer, "color", "Knob"), "");
    EXPECT_EQ(utf8(table->getColorName()), "Panel");
    EXPECT_FALSE(table->isDirty());
    EXPECT_EQ(utf8(main->getColorTable()->getColorName()), "Panel");
    ASSERT_EQ(set(owner, "color", "Knob"), "");
    EXPECT_EQ(utf8(table->getColorName()), "Knob");
    EXPECT_TRUE(table->isDirty());
}

// A bad slot index logs the slot, the state and the table's address and
// gives the palette's default colour, in both reads.
TEST_F(CViewPaintTest, BadSlotIndexLogsAndGivesTheDefault) {
    TestPaintView* v = fillView(main, "v");
    ASSERT_NE(v, nullptr);
    CViewColorTable* table = v->getColorTable();
    table->selectColorState(CString("Hover"));
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(table));
    LogCapture log;
    EXPECT_EQ(table->getSlotColor(1), &palette->getDefaultColor());
    EXPECT_EQ(table->getSlotColor(-2, 0), &palette->getDefaultColor());
    EXPECT_EQ(table->getSlotColor(0, 1), ramp("PanelFill_Hover"));
    EXPECT_EQ(log.lines, (std::vector<std::string>{std::string("WRONG SLOT INDEX 1 (state 1) // ") + address,
                                                   std::string("WRONG SLOT INDEX -2 (state 0) // ") + address}));
}

// "is-gradient-animated" on the virtual clock: the phase runs from 0 to 1
// in half of pi^2 / 10 s and back to 0 at pi^2 / 10 s; switched off, the
// next "gradient-timer" resets it and the view stops listening.
TEST_F(CViewPaintTest, GradientAnimationOnTheVirtualClock) {
    TestPaintView* v = fillView(main, "v");
    ASSERT_NE(v, nullptr);
    TestPaintView* inner = paintView(v, "inner");
    ASSERT_NE(inner, nullptr);
    CWindowSharedData* shared = v->getWindowSharedData();
    CViewColorTable* table = v->getColorTable();
    const auto render = [&] {
        shared->updateFrameTime();
        EXPECT_EQ(takeErrorText(window->fireEvent(CString("render"), false)), "");
    };
    const auto advanceSeconds = [&](double seconds) {
        platform->clock.advanceNs(std::uint64_t(std::llround(seconds * 1e9)));
    };

    shared->updateFrameTime();
    ASSERT_EQ(set(v, "is-gradient-animated", "true"), "");
    EXPECT_TRUE(v->isGradientAnimated());
    EXPECT_TRUE(inner->isGradientAnimated());  // passed down as 1
    EXPECT_EQ(inner->getAttrInt("is-gradient-animated"), 1);

    const double period = kViewPaintPi * kViewPaintPi / 10.0;
    render();
    EXPECT_NEAR(table->getGradientPhase(), 0.0, 1e-9);
    advanceSeconds(period / 4.0);
    render();
    EXPECT_NEAR(table->getGradientPhase(), 0.5, 1e-8);
    EXPECT_TRUE(table->isDirty());
    advanceSeconds(period / 4.0);
    render();
    EXPECT_NEAR(table->getGradientPhase(), 1.0, 1e-8);
    advanceSeconds(period / 2.0);
    render();
    EXPECT_NEAR(table->getGradientPhase(), 0.0, 1e-8);
    advanceSeconds(period / 8.0);
    render();
    const double running = table->getGradientPhase();
    EXPECT_GT(running, 0.1);

    // Off: the phase stays until the next timer, which resets it and ends
    // the subscription (a later render changes nothing).
    ASSERT_EQ(set(v, "is-gradient-animated", "false"), "");
    EXPECT_FALSE(inner->isGradientAnimated());
    EXPECT_EQ(table->getGradientPhase(), running);
    render();
    EXPECT_EQ(table->getGradientPhase(), 0.0);
    table->setGradientPhase(0.25);
    render();
    EXPECT_EQ(table->getGradientPhase(), 0.25);
}

// The gradient and a cross-fade of the look share the view's one
// subscription to the window's "render", whichever starts first: the
// cross-fade ends on time (its "state-ready" follows), the gradient goes on
// after it, and the subscription ends once both are over.
TEST_F(CViewPaintTest, GradientAndCrossFadeStepOnTheSameFrames) {
    CWindowSharedData* shared = main->getWindowSharedData();
    const CString windowName = window->getFullName();
    const auto listeners = [&] { return ui->getTree()->listenerCount(windowName, CString("render")); };
    const auto render = [&](int ms) {
        platform->clock.advanceNs(std::uint64_t(ms) * 1000000u);
        shared->updateFrameTime();
        EXPECT_EQ(takeErrorText(window->fireEvent(CString("render"), false)), "");
    };
    int n = 0;
    for (const bool gradientFirst : {true, false}) {
        SCOPED_TRACE(gradientFirst ? "gradient first" : "cross-fade first");
        const int idle = listeners();
        const std::string name = "g" + std::to_string(n++);
        TestPaintView* v = fillView(main, name.c_str(), {{"has-view-states", "true"}});
        ASSERT_NE(v, nullptr);
        CViewColorTable* table = v->getColorTable();
        shared->updateFrameTime();
        CViewAppearance hover;
        hover.stateText = CString("hover");
        hover.colorState = CString("Hover");
        const auto startCrossFade = [&] { ASSERT_EQ(takeErrorText(v->startAppearanceMorph(hover, 0.2)), ""); };
        if (gradientFirst) {
            ASSERT_EQ(set(v, "is-gradient-animated", "true"), "");
        }
        startCrossFade();
        if (!gradientFirst) {
            ASSERT_EQ(set(v, "is-gradient-animated", "true"), "");
        }
        EXPECT_EQ(listeners(), idle + 1) << "one subscription for both";

        // Sine ease of the 0.2 s cross-fade: 0.5 at 0.1 s; done above 0.95.
        render(100);
        EXPECT_TRUE(v->isAppearanceMorphRunning());
        EXPECT_NEAR(v->getMorphFraction(), 0.5, 1e-9);
        const double phase = table->getGradientPhase();
        EXPECT_GT(phase, 0.0) << "the gradient steps during the cross-fade";
        render(100);
        EXPECT_EQ(utf8(v->getShownAppearance()->colorState), "Hover") << "the cross-fade ends on time";
        render(16);
        EXPECT_FALSE(v->isAppearanceMorphRunning()) << "and says so on the next frame";
        render(50);
        EXPECT_NE(table->getGradientPhase(), phase) << "the gradient goes on after the cross-fade";
        EXPECT_EQ(listeners(), idle + 1);

        // Off: the next frame resets the phase and ends the subscription.
        ASSERT_EQ(set(v, "is-gradient-animated", "false"), "");
        render(16);
        EXPECT_EQ(table->getGradientPhase(), 0.0);
        EXPECT_EQ(listeners(), idle);
        CObject::destroy(v);
    }
}

// The palette's update marks the root's table for refresh; a child view's
// table follows through its link to the root table's palette.
TEST_F(CViewPaintTest, PaletteUpdateReachesTheRootTable) {
    TestPaintView* v = fillView(main, "v");
    ASSERT_NE(v, nullptr);
    main->getColorTable()->refresh();
    v->getColorTable()->refresh();
    ASSERT_FALSE(main->getColorTable()->isDirty());
    ASSERT_EQ(takeErrorText(palette->fireEvent(CString("dynamic-palette-updated"), false)), "");
    EXPECT_TRUE(main->getColorTable()->isDirty());
    EXPECT_TRUE(main->needsRepaint());
    EXPECT_EQ(v->getColorTable()->getRootTable(), main->getColorTable());
    EXPECT_EQ(v->getColorTable()->getSlotColor(0), ramp("PanelFill"));
}

}  // namespace
