// The knobs of Knobs.xml at UI scale 1 with simple-attribute UI params:
// where presses start which drag, the radial mapping, double clicks, fine
// drags, how a drag always ends, the multi-change display, the binding, the
// min/max captions, the linked-knob list, the hover fade on the window's
// frame clock, the knob labels' life and the drawing of the three layouts.
// Display units, undo steps and linked knobs that follow live in the
// plug-in tests (they need parameters of the audio side).

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Core/CObjectTree.h"
#include "Other/CColor.h"
#include "Other/CImageDrawInfo.h"
#include "UI/CDynamicColor.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewColorTable.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/KnobTestSupport.h"

namespace {

using knobtest::frameColor;
using knobtest::framesUpTo;

constexpr std::uint32_t kKnobTestBackground = 0x102030;

class KnobTest : public KnobWorldTest {
protected:
    void SetUp() override {
        KnobWorldTest::SetUp();
        openKnobs(1.0);
        a = knob("a");
        b = knob("b");
        ASSERT_TRUE(a && b);
    }

    // The UI param's value (a simple attribute keeps four decimals).
    void setValue(CKnob* k, double v) {
        ASSERT_EQ(set(k->getUIParam(), "shared-attribute-value", std::to_string(v).c_str()), "");
    }
    double valueOf(CKnob* k) { return k->getUIParam()->getNormalizedValue(0, -1)[0]; }
    std::vector<int> cursorCalls() const {
        std::vector<int> out;
        for (std::uint8_t call : platform->pointer.getCursorCalls()) out.push_back(call);
        return out;
    }
    // The frames of the draw list of the next frame, by width.
    std::vector<int> drawn(CKnob* k) {
        EXPECT_TRUE(k->prepareForFrame());
        main->getWindowSharedData()->runPrepareJobs(0);
        std::vector<int> ids;
        for (const CKnobDrawEntry& e : k->getDrawList()) ids.push_back(e.info ? e.info->width - 40 : -1000);
        return ids;
    }
    int renderListeners() { return ui->getTree()->listenerCount(CString("ui.window"), CString("render")); }

    CKnob* a = nullptr;
    CKnob* b = nullptr;
};

}  // namespace

// v = atan2 / 2 pi + 0.5 from the hit centre: 0.75 straight down, 0.25 up,
// 1 (or 0) left. With zones 0.89 and 0.60 the range starts at 0.89 and runs
// clockwise through the left to 0.60 (0.71 of a turn); the dead zone in
// between goes to the nearer end, its midpoint 0.745 to 1. Zones 0 give v.
TEST_F(KnobTest, RadialValueFollowsThePointedAngle) {
    CKnob* zero = knob("zero");
    ASSERT_NE(zero, nullptr);
    auto at = [](double v) {
        const double angle = (v - 0.5) * 2.0 * std::numbers::pi;
        return std::pair<double, double>{30.0 * std::cos(angle), 30.0 * std::sin(angle)};
    };
    struct Case {
        const char* name;
        CKnob* knob;
        double v;
        double expected;
    };
    const Case cases[] = {
        {"down", a, 0.75, 0.0},
        {"just past down", a, 0.76, 0.0},
        {"just before down", a, 0.74, 1.0},
        {"left", a, 1.0, (1.0 - 0.89) / 0.71},
        {"up", a, 0.25, (0.25 + 1.0 - 0.89) / 0.71},
        {"zone end", a, 0.60, 1.0},
        {"zone start", a, 0.89, 0.0},
        {"zones 0, down", zero, 0.75, 0.75},
        {"zones 0, up", zero, 0.25, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [dx, dy] = at(c.v);
        EXPECT_NEAR(c.knob->radialValue(c.knob->getHitX() + dx, c.knob->getHitY() + dy), c.expected, 1e-9);
    }
    EXPECT_NEAR((1.0 - 0.89) / 0.71, 0.155, 5e-4);
    EXPECT_NEAR((0.25 + 1.0 - 0.89) / 0.71, 0.507, 5e-4);
}

// Knob "a": centre (60, 60) in the window, inner radius 20, outer 40.
TEST_F(KnobTest, PressesStartTheDragTheirPlaceAsksFor) {
    struct Case {
        const char* name;
        double dx, dy;
        bool radialMode;
        Args extra;
        std::int32_t mode;
        double value;  // right after the press
    };
    const double right = (0.5 + 1.0 - 0.89) / 0.71;  // the radial value pointing right
    const Case cases[] = {
        {"on the outer radius", 40, 0, true, {}, CKnob::kDragNone, 0.5},
        {"just inside", 39.99, 0, true, {}, CKnob::kDragRadial, right},
        {"ring, radial mode off", 39.99, 0, false, {}, CKnob::kDragLinear, 0.5},
        {"centre, radial mode on", 19.99, 0, true, {}, CKnob::kDragLinear, 0.5},
        {"outside", 45, 0, false, {}, CKnob::kDragNone, 0.5},
        {"outside, from a level meter", 45, 0, true, {{"is-from-level-meter", "1"}}, CKnob::kDragLinear, 0.5},
        {"ring, from a level meter", 30, 0, true, {{"is-from-level-meter", "1"}}, CKnob::kDragLinear, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->radialKnobMode = c.radialMode;
        setValue(a, 0.5);
        ASSERT_EQ(event(a, "mouse-press", c.dx, c.dy, c.extra), "");
        EXPECT_EQ(a->getDragMode(), c.mode);
        EXPECT_EQ(a->getController()->isEditing(), c.mode != CKnob::kDragNone);
        // A simple attribute keeps four decimals.
        EXPECT_NEAR(valueOf(a), c.value, 1e-4);
        ASSERT_EQ(event(a, "mouse-release", c.dx, c.dy), "");
        EXPECT_EQ(a->getDragMode(), CKnob::kDragNone);
    }
}

// "a" links "b": a double click resets "a" alone, with ctrl both; no drag
// starts either way.
TEST_F(KnobTest, ADoubleClickResetsWithoutADrag) {
    struct Case {
        Args extra;
        double a, b;
    };
    const Case cases[] = {
        {{{"is-double-click", "1"}}, 0.25, 0.5},
        {{{"is-double-click", "1"}, {"is-ctrl", "1"}}, 0.25, 0.75},
    };
    for (const Case& c : cases) {
        setValue(a, 0.5);
        setValue(b, 0.5);
        ASSERT_EQ(event(a, "mouse-press", 0, 0, c.extra), "");
        EXPECT_EQ(a->getDragMode(), CKnob::kDragNone);
        EXPECT_FALSE(a->getController()->isEditing());
        EXPECT_FALSE(b->getController()->isEditing());
        EXPECT_NEAR(valueOf(a), c.a, 1e-9);
        EXPECT_NEAR(valueOf(b), c.b, 1e-9);
        ASSERT_EQ(event(a, "mouse-release", 0, 0), "");
        EXPECT_FALSE(a->isLinkedDrag());
    }
}

// "drag-precision" 1: 0.001 per pixel. Holding the right button as well
// makes the drag fine ("shift-key-precision" 0: 2/3); the cursor hides at
// the first move and shows again at the release.
TEST_F(KnobTest, DragsMoveByThePrecisionAndTheOtherButtonMakesThemFine) {
    ASSERT_EQ(event(a, "mouse-press", 0, 0), "");
    ASSERT_EQ(event(a, "mouse-move", 0, -100, {{"button", "76"}}), "");
    EXPECT_NEAR(valueOf(a), 0.6, 1e-9);
    EXPECT_EQ(cursorCalls(), std::vector<int>{1});
    ASSERT_EQ(event(a, "mouse-move", 0, -130, {{"button", "76"}, {"is-button-r", "1"}}), "");
    EXPECT_NEAR(valueOf(a), 0.6 + 0.03 * 2.0 / 3.0, 1e-9);
    ASSERT_EQ(event(a, "mouse-release", 0, -130), "");
    EXPECT_EQ(cursorCalls(), (std::vector<int>{1, 0}));
    EXPECT_NEAR(a->getValue(), 0.62, 1e-9);
}

// However a drag ends (a release of either button, a cancel, the knob or
// its parent becoming disabled), the controller's edit closes, the cursor
// shows again, and later moves change nothing.
TEST_F(KnobTest, ARunningDragAlwaysEnds) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    CObject* parent = main->findChild(CString("a"));
    ASSERT_NE(parent, nullptr);
    const Case cases[] = {
        {"release", [&] { EXPECT_EQ(event(a, "mouse-release", 0, -20), ""); }},
        {"right release", [&] { EXPECT_EQ(event(a, "mouse-release-r", 0, -20), ""); }},
        {"cancel", [&] { EXPECT_EQ(event(a, "mouse-cancel", 0, -20), ""); }},
        {"element unbound",
         [&] {
             EXPECT_EQ(set(a, "element", "-1"), "");
             EXPECT_EQ(a->getDragMode(), CKnob::kDragNone);
             EXPECT_EQ(event(a, "mouse-release", 0, -20), "");
             EXPECT_EQ(set(a, "element", "0"), "");
         }},
        {"parent disabled",
         [&] {
             EXPECT_EQ(set(parent, "is-disabled", "true"), "");
             EXPECT_EQ(a->getDragMode(), CKnob::kDragNone);
             EXPECT_EQ(set(parent, "is-disabled", "false"), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t calls = cursorCalls().size();
        setValue(a, 0.5);
        ASSERT_EQ(event(a, "mouse-press", 0, 0), "");
        ASSERT_EQ(event(a, "mouse-move", 0, -20, {{"button", "76"}}), "");
        EXPECT_NEAR(valueOf(a), 0.52, 1e-9);
        c.end();
        EXPECT_EQ(a->getDragMode(), CKnob::kDragNone);
        EXPECT_FALSE(a->getController()->isEditing());
        EXPECT_FALSE(a->getController()->getDragInfo().isActive());
        const std::vector<int> all = cursorCalls();
        EXPECT_EQ(std::vector<int>(all.begin() + std::ptrdiff_t(calls), all.end()), (std::vector<int>{1, 0}));
        ASSERT_EQ(event(a, "mouse-move", 0, -60, {{"button", "76"}}), "");
        EXPECT_NEAR(valueOf(a), 0.52, 1e-9);
    }
}

// Alt shows the display for the press (the controller then edits every
// group), placed higher while knob labels are on; the release hides it.
TEST_F(KnobTest, TheMultiChangeDisplayShowsForAltPresses) {
    auto* display = at<CMultiChangeDisplay>("a.knob-base.multichange-display");
    ASSERT_NE(display, nullptr);
    struct Case {
        bool alt, labels;
        bool shown;
        double offsetY;
    };
    const Case cases[] = {{true, true, true, -62}, {true, false, true, -50}, {false, true, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.alt << c.labels);
        ASSERT_EQ(set(display, "offset-y", "0"), "");
        settings->showKnobLabels = c.labels;
        ASSERT_EQ(event(a, "mouse-press", 0, 0, {{"is-alt", c.alt ? "1" : "0"}}), "");
        EXPECT_EQ(display->isShown(), c.shown);
        EXPECT_EQ(a->getController()->isMultiGroupEdit(), c.shown);
        EXPECT_EQ(display->getOffsetY(), c.offsetY);
        if (c.shown) {
            EXPECT_EQ(display->countLiveItems(display->findChild(CString("items"))), 2);
        }
        ASSERT_EQ(event(a, "mouse-release", 0, 0), "");
        EXPECT_FALSE(display->isShown());
        EXPECT_FALSE(a->getController()->isMultiGroupEdit());
    }
}

// A negative "element" disables the knob and its updates are ignored; a
// valid one enables it and fetches the value at once.
TEST_F(KnobTest, TheElementBindsTheKnob) {
    CKnob* k = knob("unbound");
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(k->isDisabled());
    EXPECT_EQ(k->getValue(), -1.0);
    setValue(k, 0.8);
    EXPECT_EQ(k->getValue(), -1.0);
    ASSERT_EQ(event(k, "mouse-press", 0, 0), "");
    EXPECT_EQ(k->getDragMode(), CKnob::kDragNone);
    ASSERT_EQ(set(k, "element", "0"), "");
    EXPECT_FALSE(k->isDisabled());
    EXPECT_NEAR(k->getValue(), 0.8, 1e-12);
}

// A value within (|old| + |new|) x 2.2204461e-16 of the cached one does
// not repaint; a real change does.
TEST_F(KnobTest, UpdatesWithinTheEpsilonDoNotRepaint) {
    setValue(a, 0.5);
    layout();
    a->clearRepaintMarks();
    ASSERT_FALSE(a->needsRepaint());
    // The next double above 0.5.
    ASSERT_EQ(set(a->getUIParam(), "shared-attribute-value", "0.50000000000000011"), "");
    EXPECT_FALSE(a->needsRepaint());
    EXPECT_EQ(a->getValue(), 0.5);
    ASSERT_EQ(set(a->getUIParam(), "shared-attribute-value", "0.6"), "");
    EXPECT_TRUE(a->needsRepaint());
    EXPECT_NEAR(a->getValue(), 0.6, 1e-12);
}

// The captions take the two items of the list; a list of one or three
// items leaves them as they are.
TEST_F(KnobTest, TheMinMaxCaptionsFollowATwoItemList) {
    auto* list = at<CValueList>("min-max");
    auto* low = at<CCaption>("label-min");
    auto* high = at<CCaption>("label-max");
    ASSERT_TRUE(list && low && high);
    struct Case {
        std::vector<const char*> items;
        const char* low;
        const char* high;
    };
    const Case cases[] = {
        {{"1"}, "min", "max"},
        {{"-12 dB", "+12 dB"}, "-12 dB", "+12 dB"},
        {{"1", "2", "3"}, "-12 dB", "+12 dB"},
        {{"{x}", "0"}, "{x}", "0"},
    };
    for (const Case& c : cases) {
        CStringArray items;
        for (const char* item : c.items) items.addCopy(CString(item));
        ASSERT_EQ(takeErrorText(list->setItems(items)), "");
        EXPECT_EQ(utf8(low->getAttrStr("title")), c.low);
        EXPECT_EQ(utf8(high->getAttrStr("title")), c.high);
    }
}

// The linked knobs are built once, at the first enter; a name that leads
// back to the knob itself makes none.
TEST_F(KnobTest, LinkedKnobsAreCollectedOnce) {
    EXPECT_EQ(a->getLinkedKnobCount(), 0);
    ASSERT_EQ(event(a, "mouse-enter", 0, 0), "");
    EXPECT_EQ(a->getLinkedKnobCount(), 1);
    ASSERT_EQ(event(a, "mouse-enter", 0, 0), "");
    EXPECT_EQ(a->getLinkedKnobCount(), 1);

    CKnob* zero = knob("zero");
    ASSERT_NE(zero, nullptr);
    ASSERT_EQ(set(zero, "linked-knob", "^zero"), "");
    ASSERT_EQ(event(zero, "mouse-enter", 0, 0), "");
    EXPECT_EQ(zero->getLinkedKnobCount(), 0);
}

// The fade runs on the window's frame clock: 0.15 s to full. Leaving at 0.4
// turns it round there; it is back at 0 0.06 s later. The knob listens to
// the window's "render" only while the fade runs.
TEST_F(KnobTest, TheHoverFadeTurnsRoundOnTheFrameClock) {
    const int idle = renderListeners();
    ASSERT_EQ(event(a, "mouse-move", 0, 0), "");
    EXPECT_TRUE(a->isHovered());
    EXPECT_NEAR(a->getHoverFade(), 0.0, 1e-9);
    EXPECT_TRUE(a->isRenderSubscribed());
    EXPECT_EQ(renderListeners(), idle + 1);
    advance(30);
    EXPECT_NEAR(a->getHoverFade(), 0.2, 1e-9);
    advance(30);
    EXPECT_NEAR(a->getHoverFade(), 0.4, 1e-9);

    ASSERT_EQ(event(a, "mouse-exit", 0, 0), "");
    EXPECT_FALSE(a->isHovered());
    EXPECT_NEAR(a->getHoverFade(), 0.4, 1e-9);
    advance(30);
    EXPECT_NEAR(a->getHoverFade(), 0.2, 1e-9);
    advance(30);
    EXPECT_NEAR(a->getHoverFade(), 0.0, 1e-9);
    advance(10);
    EXPECT_FALSE(a->isFadeRunning());
    EXPECT_FALSE(a->isRenderSubscribed());
    EXPECT_EQ(renderListeners(), idle);
    advance(30);
    EXPECT_NEAR(a->getHoverFade(), 0.0, 1e-9);
}

// The hover fade and the gradient share the knob's one subscription to the
// window's "render", whichever starts first: the fade reaches full on time,
// the gradient goes on after it, and the subscriptions end with the last
// (the gradient passes down to the knob's child views, each with its own).
TEST_F(KnobTest, TheHoverFadeAndTheGradientStepOnTheSameFrames) {
    CViewColorTable* table = a->getColorTable();
    ASSERT_NE(table, nullptr);
    for (const bool gradientFirst : {true, false}) {
        SCOPED_TRACE(gradientFirst ? "gradient first" : "hover first");
        const int idle = renderListeners();
        if (gradientFirst) {
            ASSERT_EQ(set(a, "is-gradient-animated", "true"), "");
        }
        ASSERT_EQ(event(a, "mouse-move", 0, 0), "");
        if (!gradientFirst) {
            ASSERT_EQ(set(a, "is-gradient-animated", "true"), "");
        }
        EXPECT_TRUE(a->isRenderSubscribed());
        advance(30);
        EXPECT_NEAR(a->getHoverFade(), 0.2, 1e-9);
        const double phase = table->getGradientPhase();
        advance(30);
        EXPECT_NEAR(a->getHoverFade(), 0.4, 1e-9);
        EXPECT_NE(table->getGradientPhase(), phase) << "the gradient steps during the fade";
        advance(100);
        EXPECT_NEAR(a->getHoverFade(), 1.0, 1e-9);
        EXPECT_FALSE(a->isFadeRunning());
        const double later = table->getGradientPhase();
        advance(30);
        EXPECT_NE(table->getGradientPhase(), later) << "the gradient goes on after the fade";
        EXPECT_FALSE(a->isRenderSubscribed()) << "the fade no longer holds the frames";

        ASSERT_EQ(set(a, "is-gradient-animated", "false"), "");
        advance(30);
        EXPECT_EQ(table->getGradientPhase(), 0.0);
        EXPECT_EQ(renderListeners(), idle) << "nothing runs: no subscription";
        // Back to rest for the other order.
        ASSERT_EQ(event(a, "mouse-exit", 0, 0), "");
        advance(30);
        advance(200);
        EXPECT_NEAR(a->getHoverFade(), 0.0, 1e-9);
        EXPECT_EQ(renderListeners(), idle);
    }
}

// Labels exist while the knob is hovered (or its readout is) and enabled,
// with "show-knob-labels" on.
TEST_F(KnobTest, LabelsLiveWhileTheKnobIsHoveredAndEnabled) {
    auto labelsChild = [&] { return a->findChild(CString("knob-labels")); };
    ASSERT_EQ(event(a, "mouse-move", 0, 0), "");
    ASSERT_NE(a->getLabels(), nullptr);
    EXPECT_TRUE(a->isLabelsPlaced());
    EXPECT_EQ(labelsChild(), a->getLabels());
    EXPECT_EQ(a->getLabels()->getLabels().count(), 7);

    ASSERT_EQ(event(a, "mouse-exit", 0, 0), "");
    EXPECT_EQ(a->getLabels(), nullptr);
    pump();
    EXPECT_EQ(labelsChild(), nullptr);

    ASSERT_EQ(takeErrorText(a->runEvent(CString("readout-enter"))), "");
    ASSERT_NE(a->getLabels(), nullptr);
    ASSERT_EQ(set(a, "element", "-1"), "");
    EXPECT_EQ(a->getLabels(), nullptr);
    ASSERT_EQ(set(a, "element", "0"), "");
    ASSERT_EQ(takeErrorText(a->runEvent(CString("readout-exit"))), "");
    pump();
    EXPECT_EQ(labelsChild(), nullptr);

    settings->showKnobLabels = false;
    ASSERT_EQ(event(a, "mouse-move", 0, 0), "");
    EXPECT_TRUE(a->isHovered());
    EXPECT_EQ(a->getLabels(), nullptr);
}

// The draw list of each layout, bottom first (frames by their index).
TEST_F(KnobTest, TheDrawListFollowsTheLayoutAndTheValue) {
    // Toothed: pointer 0..9, teeth 10..13, light 14..18, static 19, static
    // colour 20, and a "BG" range that does not count against "KnobTeeth".
    ASSERT_NE(solidSet("is-toothed", framesUpTo(20),
                       {{"BG", 19, 19},
                        {"KnobPointer", 0, 9},
                        {"KnobTeeth", 10, 13},
                        {"KnobLight", 14, 18},
                        {"KnobStatic", 19, 19},
                        {"KnobStaticColor", 20, 20}}),
              nullptr);
    // The same with the teeth at 0..3 and the pointer at 4..13.
    ASSERT_NE(solidSet("is-toothed-low", framesUpTo(20),
                       {{"KnobPointer", 4, 13},
                        {"KnobTeeth", 0, 3},
                        {"KnobLight", 14, 18},
                        {"KnobStatic", 19, 19},
                        {"KnobStaticColor", 20, 20}}),
              nullptr);
    // Strips: images 0..9 of three layers (image i, layer k: 10 i + k + 1
    // pixels wide), with and without an image 200 (5 wide).
    auto strip = [](bool with200) {
        auto* set = new CImageSet;
        for (int i = 0; i < 10; ++i) {
            std::vector<TestLayer> layers;
            for (int k = 0; k < 3; ++k) layers.push_back(TestLayer{0, 10 * i + k + 1 + 40, 10, 0, 0, {}, 1.0});
            set->setImage(i, makeFrame(layers));
        }
        if (with200) set->setImage(200, makeFrame({TestLayer{0, 45, 10, 0, 0, {}, 1.0}}));
        set->ranges[CString("strip")] = CImageRange{0, 9};
        return set;
    };
    ASSERT_NE(imageSet("is-strip", strip(false)), nullptr);
    ASSERT_NE(imageSet("is-strip-200", strip(true)), nullptr);

    CKnob* unbound = knob("unbound");
    ASSERT_NE(unbound, nullptr);
    struct Case {
        const char* name;
        CKnob* knob;
        const char* set;
        const char* value;  // null: none (-1.0 before the first update)
        std::int32_t layout;
        std::vector<int> frames;
    };
    const Case cases[] = {
        // Hairlines, body, Base R(fine), LED R(a), Color, Indicator R(a).
        {"composite 0.5", a, "ui.is-knob", "0.5", CKnob::kLayoutComposite, {31, 0, 1, 15, 29, 24}},
        {"composite 1.0", a, "ui.is-knob", "1", CKnob::kLayoutComposite, {31, 0, 6, 19, 29, 28}},
        {"composite 0.6", a, "ui.is-knob", "0.6", CKnob::kLayoutComposite, {31, 0, 8, 16, 29, 25}},
        {"composite before the first update", unbound, "ui.is-knob", nullptr, CKnob::kLayoutComposite,
         {31, 0, 1, 11, 29, 20}},
        // Static, teeth, pointer, static colour, light.
        {"toothed 0.5", a, "ui.is-toothed", "0.5", CKnob::kLayoutToothed, {19, 11, 5, 20, 16}},
        {"toothed, teeth index -1 exists", unbound, "ui.is-toothed", nullptr, CKnob::kLayoutToothed,
         {19, 9, 0, 20, 14}},
        {"toothed, teeth index -1 missing", unbound, "ui.is-toothed-low", nullptr, CKnob::kLayoutToothed,
         {19, 4, 20, 14}},
        // Image 200, layers 0 and 1 of R(value), layer 2 of the range's
        // first image.
        {"strip", a, "ui.is-strip", "0.5", CKnob::kLayoutStrip, {51, 52, 3}},
        {"strip with image 200", a, "ui.is-strip-200", "0.5", CKnob::kLayoutStrip, {5, 51, 52, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(set(c.knob, "image-set", c.set), "");
        ASSERT_EQ(set(c.knob, "image-set-range", std::string(c.set).find("strip") != std::string::npos ? "strip" : ""),
                  "");
        ASSERT_EQ(takeErrorText(c.knob->handleViewAreaUpdate(c.knob->getLastTotalRect(), c.knob->getLastClipRect())),
                  "");
        if (c.value) setValue(c.knob, std::stod(c.value));
        EXPECT_EQ(c.knob->getImageLayout(), c.layout);
        EXPECT_EQ(drawn(c.knob), c.frames);
    }
}

// Composite at 0.5: the Indicator frame is drawn last and covers the
// centre; the frames sit centred in the knob.
TEST_F(KnobTest, PaintShowsTheTopFrameAtTheCentre) {
    setValue(a, 0.5);
    EXPECT_EQ(a->getImageX(), 10 + 30);
    EXPECT_EQ(a->getImageY(), 10 + 30);
    SectorGrid grid(10, 10, 100, 100, 50, 50, rgbPixel(kKnobTestBackground));
    render(grid, {a});
    EXPECT_EQ(grid.pixel(60, 60), rgbPixel(frameColor(24)));
    EXPECT_EQ(grid.pixel(39, 60), rgbPixel(kKnobTestBackground));
}

// With "is-use-knob-pointer-color" the pointer colour is the palette
// colour's entry 255 through the pointer ramp, in colour name 2 as "RAW";
// it is built again only when the palette colour is.
TEST_F(KnobTest, ThePointerRampFollowsThePaletteColour) {
    CKnob* k = knob("pointer");
    ASSERT_NE(k, nullptr);
    const CColor& pointer = k->getPointerColor();
    // What the ramp of the palette colour's entry 255 must be.
    auto expectRampOfTone = [&] {
        const CColor* tone = ramp("KnobA");
        ASSERT_TRUE(tone && tone->table && pointer.table);
        CColor expected;
        const std::uint8_t* e = tone->entry(255);
        expected.setRampFromRgb(e[0] / 255.0, e[1] / 255.0, e[2] / 255.0);
        EXPECT_EQ(std::vector<std::uint8_t>(pointer.table, pointer.table + CColor::kTableBytes),
                  std::vector<std::uint8_t>(expected.table, expected.table + CColor::kTableBytes));
    };
    drawn(k);
    EXPECT_EQ(pointer.changeCounter, 1u);
    expectRampOfTone();
    EXPECT_EQ(utf8(k->getColorTable()->getColorNames()[CKnob::kColorPointer]), "RAW");
    EXPECT_EQ(k->getColorTable()->getColor(CKnob::kColorPointer), &pointer);

    drawn(k);
    EXPECT_EQ(pointer.changeCounter, 1u);
    auto* color = dynamic_cast<CDynamicColor*>(palette->findChild(CString("KnobA")));
    ASSERT_NE(color, nullptr);
    ASSERT_EQ(set(color, "tone", "80C040"), "");
    ASSERT_EQ(takeErrorText(color->recompute()), "");
    drawn(k);
    EXPECT_EQ(pointer.changeCounter, 2u);
    expectRampOfTone();
}
