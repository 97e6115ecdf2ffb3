// Knobs on an editor linked to the shipped instance (KnobLinkTest.xml): one
// knob turn from the press to the undo step and the next frame's pixels,
// drags that end early, "adjust-value", the all-channels switch, linked
// knobs that follow in display units, wheel steps with ctrl, the
// multi-change display on per-group and single-group parameters, the
// zero hairline of a parameter's display range, and values from the link
// that no parameter holds; and one slider drag as one undo step.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CResourceMap.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "Other/ImageTestSupport.h"
#include "Plugin/BindingLinkSupport.h"
#include "Plugin/ParamLinkTestSupport.h"
#include "UI/CHIDInfo.h"
#include "UI/CSector.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"

using uiparamlink::Attrs;
using wrappertest::numbersOf;
using wrappertest::errorLines;
using wrappertest::writeNumbers;

namespace {

// "test:knob-link-window": a window without a native side whose root view
// is set by attach; it records where the cursor is put ("move-mouse-cursor",
// in screen points) and leaves it where it is on a wrap-around.
class TestKnobWindow : public CWindowRenderer {
    TRV_OBJECT_CLASS(TestKnobWindow, CWindowRenderer)
public:
    CError* init() override { return CObject::init(); }
    CError* initAttrs() override { return CObject::initAttrs(); }
    CError* initChilds() override { return CObject::initChilds(); }
    void detachFromParent() override { CObject::detachFromParent(); }
    CError* onMoveMouseCursor(CAttrMap& args) override {
        const CAttrValue* x = args.findAttr("x");
        const CAttrValue* y = args.findAttr("y");
        moves.emplace_back(x ? x->getReal() : 0.0, y ? y->getReal() : 0.0);
        return nullptr;
    }
    CError* onWrapAroundMouseCursor() override { return nullptr; }
    void attach(CView* root) { mRootView = root; }
    std::vector<std::pair<double, double>> moves;
};

}  // namespace

TRV_CLASS_INFO_BEGIN(TestKnobWindow)
TRV_CLASS_INFO_END

namespace {

using Args = std::vector<std::pair<const char*, const char*>>;

constexpr std::uint32_t kBackground = 0xFF203040;

std::uint32_t frameColor(int id) {
    return std::uint32_t(((id * 53 + 20) & 0xFF) << 16 | ((200 - id * 3) & 0xFF) << 8 | ((id * 7 + 5) & 0xFF));
}

// The composite knob set: frames 40 + id pixels wide (the width tells the
// frame), 40 high, opaque in their own colours: the body 0, Base 1..10,
// LED 11..19, Indicator 20..28, Color 29, ColorHover 30, Hairlines 31,
// HairlineZero 32.
CImageSet* knobSet() {
    auto* set = new CImageSet;
    for (int id = 0; id <= 32; ++id) {
        imagetest::LayerFields fields;
        fields.scale = 1.0;
        fields.width = 40 + id;
        fields.height = 40;
        fields.fillValue = 255;
        fields.channels = 4;
        imagetest::Bytes pixels;
        const std::uint32_t rgb = frameColor(id);
        for (int i = 0; i < fields.width * fields.height; ++i)
            pixels.insert(pixels.end(),
                          {std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16), std::uint8_t(255)});
        auto* image = new CImage;
        image->layers.addOwned(imagetest::makeLayer(fields, pixels));
        set->setImage(id, image);
    }
    const std::pair<const char*, CImageRange> ranges[] = {
        {"BG", {0, 0}},          {"Base", {1, 10}},        {"LED", {11, 19}},       {"Indicator", {20, 28}},
        {"Color", {29, 29}},     {"ColorHover", {30, 30}}, {"Hairlines", {31, 31}}, {"HairlineZero", {32, 32}},
    };
    for (const auto& [name, range] : ranges) set->ranges[CString(name)] = range;
    return set;
}

class KnobLinkTest : public bindinglink::BindingLinkTest {
protected:
    void SetUp() override {
        static const CCreatorTableEntry kTable[] = {
            creatorRow<TestKnobWindow>("test:knob-link-window"),
            TRV_CREATOR_END,
        };
        linktest::registerCreatorsOnce(kTable);
        BindingLinkTest::SetUp();
        CObject* ui = editor->ui;
        shared = viewWorld("1");
        make<CObject>(ui, "ui:color-swatch", "swatch", {});
        window = make<TestKnobWindow>(ui, "test:knob-link-window", "window", {});
        ASSERT_TRUE(shared && window);

        CByteBuffer bytes;
        {
            COwnedPtr<CImageSet> set(knobSet());
            ASSERT_EQ(errorLines(set->saveToBuffer(bytes)), "");
        }
        setBytes.assign(bytes.data(), bytes.data() + bytes.size());
        CResourceMap::registerResource(CString("knob-link-test/knob.is"), setBytes.data(),
                                       std::uint32_t(setBytes.size()));
        make<CObject>(ui, "imageset", "is-knob", {{"file", "knob-link-test/knob.is"}});

        // Every gain in group 0 of the active groups 1 and 3.
        ASSERT_TRUE(valueList("active", {"A;1", "C;3"}));
        ASSERT_TRUE(groupSelector("selector", false, "ui.active"));
        gainA = lend("plugin.test.gain-a", "gain48");
        gainB = lend("plugin.test.gain-b", "gain48");
        gainC = lend("plugin.test.gain-c", "gain48");
        lend("plugin.test.sym", "gain-sym");
        lend("plugin.test.huge", "huge");
        allChannels = w->collector()->getParam(CString("plugin.modMain.io-params.show-all-channels"));
        ASSERT_TRUE(gainA && gainB && gainC && allChannels);
        ASSERT_TRUE(bridge("gain-a", "plugin.test.gain-a") && bridge("gain-b", "plugin.test.gain-b") &&
                    bridge("gain-c", "plugin.test.gain-c") && bridge("bypass", uiparamlink::kBypass) &&
                    bridge("sym", "plugin.test.sym") && bridge("huge", "plugin.test.huge") &&
                    bridge("all-channels", "plugin.modMain.io-params.show-all-channels"));

        mainView = make<CView>(ui, "ui:view", "main",
                               {{"is-root-view", "true"}, {"window", "ui.window"}, {"width", "400"}, {"height", "300"}});
        ASSERT_TRUE(mainView);
        window->attach(mainView);
        ASSERT_EQ(errorLines(mainView->loadXMLData(CString("KnobLinkTest.xml"), false)), "");
        ASSERT_EQ(errorLines(mainView->updateLayout()), "");
        for (CAudioParam* p : {gainA, gainB, gainC})
            for (std::int32_t group : {0, 2}) setDisplay(p, group, 0.0);
    }
    void TearDown() override {
        BindingLinkTest::TearDown();
        CResourceMap::unregisterResource(CString("knob-link-test/knob.is"));
    }

    CKnob* knob(const char* view) {
        auto* k = dynamic_cast<CKnob*>(mainView->findObject(CString(".") + view + ".knob-base"));
        EXPECT_NE(k, nullptr) << view;
        return k;
    }
    CParamBridge* bridgeOf(CAudioParam* p) {
        const char* name = p == gainA ? "gain-a" : p == gainB ? "gain-b" : "gain-c";
        return dynamic_cast<CParamBridge*>(editor->ui->findChild(CString(name)));
    }
    // Values of a gain on the audio side, as the editor shows them (dB).
    void setDisplay(CAudioParam* p, std::int32_t group, double dB) {
        CParamBridge* b = bridgeOf(p);
        ASSERT_NE(b, nullptr);
        writeNumbers(p, {b->normalizedToValue(0, b->displayToNormalized(0, dB))}, group);
        editor->tick();
    }
    double display(CAudioParam* p, std::int32_t group = 0) {
        CParamBridge* b = bridgeOf(p);
        return b->normalizedToDisplay(0, b->valueToNormalized(0, numbersOf(p, group).at(0)));
    }
    double normalized(CAudioParam* p, std::int32_t group = 0) {
        return bridgeOf(p)->valueToNormalized(0, numbersOf(p, group).at(0));
    }
    void setNormalized(CAudioParam* p, double v) {
        writeNumbers(p, {bridgeOf(p)->normalizedToValue(0, v)}, 0);
        editor->tick();
    }

    // A mouse event at (dx, dy) from the knob's hit centre (window pixels;
    // the window lies at the screen's origin at pixel ratio 1), with the
    // arguments the window adds; the input state follows the pointer first.
    std::string event(CKnob* k, const char* name, double dx, double dy, const Args& extra = {}) {
        const CViewRect& total = k->getLastTotalRect();
        const double x = k->getHitX() + dx;
        const double y = k->getHitY() + dy;
        CAttrMap screen;
        screen.getOrCreate("x")->value.setReal(total.x + x);
        screen.getOrCreate("y")->value.setReal(total.y + y);
        shared->getHIDInfo().setFromEventParams(screen, true);
        CAttrMap args;
        args.getOrCreate("x")->value.setReal(x);
        args.getOrCreate("y")->value.setReal(y);
        for (const auto& [key, text] : extra) args.getOrCreate(key)->value.setFromText(CString(text));
        std::string error = errorLines(k->runEvent(CString(name), args));
        return error.empty() ? errorLines(k->updateLayout()) : error;
    }

    CWindowSharedData* shared = nullptr;
    TestKnobWindow* window = nullptr;
    CView* mainView = nullptr;
    std::vector<std::uint8_t> setBytes;
    CAudioParam* gainA = nullptr;
    CAudioParam* gainB = nullptr;
    CAudioParam* gainC = nullptr;
    CAudioParam* allChannels = nullptr;
};

}  // namespace

// One knob turn: "drag-precision" 1 (0.001 per pixel), UI scale and pixel
// ratio 1, sensitivity 1, a vertical controller. 100 pixels up in four
// moves take 0.5 to 0.6 with one parameter change per move; the update
// comes back to the knob; the release leaves one undo step and puts the
// cursor back at the press point; the next frame draws the LED and the
// Indicator at R(0.6) and the Indicator's colour at the centre.
TEST_F(KnobLinkTest, OneKnobTurnFromPressToPixels) {
    CKnob* k = knob("gain-a");
    ASSERT_NE(k, nullptr);
    setNormalized(gainA, 0.5);
    EXPECT_NEAR(k->getValue(), 0.5, 1e-12);
    const std::size_t undoSteps = entries().size();
    const int changes = sent("change-param");

    ASSERT_EQ(event(k, "mouse-press", 0, 0), "");
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(event(k, "mouse-move", 0, -25.0 * i, {{"button", "76"}}), "");
        EXPECT_EQ(sent("change-param"), changes + i);
        EXPECT_NEAR(k->getValue(), 0.5 + 0.025 * i, 1e-9);
    }
    editor->tick();
    EXPECT_NEAR(normalized(gainA), 0.6, 1e-9);
    EXPECT_NEAR(k->getValue(), 0.6, 1e-9);
    EXPECT_EQ(entries().size(), undoSteps);

    ASSERT_EQ(event(k, "mouse-release", 0, -100), "");
    editor->tick();
    const std::vector<std::string> after = entries();
    ASSERT_EQ(after.size(), undoSteps + 1);
    EXPECT_EQ(after.back(), "Gain 48 change (1)");
    ASSERT_FALSE(window->moves.empty());
    EXPECT_EQ(window->moves.back(), (std::pair<double, double>{60.0, 60.0}));

    // The next frame: the hairlines, the zero hairline (0 dB lies at a
    // quarter of -12..+36), the body, Base at 162 degrees ((207 rem 10) / 9
    // = 7/9: frame 8), LED and Indicator at R(0.6), the colour layer.
    ASSERT_TRUE(k->prepareForFrame());
    shared->runPrepareJobs(0);
    std::vector<int> frames;
    for (const CKnobDrawEntry& e : k->getDrawList()) frames.push_back(e.info ? e.info->width - 40 : -1);
    EXPECT_EQ(frames, (std::vector<int>{31, 32, 0, 8, 16, 29, 25}));

    CLinearBitmap bitmap;
    bitmap.resize(100, 100, true);
    for (std::uint32_t row = 0; row < 100; ++row)
        for (std::uint32_t col = 0; col < 100; ++col) bitmap.row(row)[col] = kBackground;
    CSector sector;
    sector.cellRect = CPlatformPixelRect{10, 10, 100, 100};
    sector.validRect = CPlatformPixelRect{0, 0, 100, 100};
    sector.clipRect = sector.validRect;
    sector.canvas = &bitmap;
    k->paintWithStates(&sector);
    sector.canvas = nullptr;
    const std::uint32_t indicator = frameColor(25);
    const std::uint8_t* pixel = reinterpret_cast<const std::uint8_t*>(&bitmap.row(50)[50]);
    EXPECT_EQ(pixel[0], (indicator >> 16) & 0xFF);
    EXPECT_EQ(pixel[1], (indicator >> 8) & 0xFF);
    EXPECT_EQ(pixel[2], indicator & 0xFF);
}

// "update-param" from the link with a value the parameter cannot hold: one
// that is not a finite number is refused (logged; the knob keeps its
// value); a finite one beyond the range shows at the range's end, and the
// knob prepares its frame from it.
TEST_F(KnobLinkTest, ValuesFromTheLinkThatNoParameterHoldsAreRefusedOrShownAtTheRangesEnd) {
    CKnob* k = knob("gain-a");
    ASSERT_NE(k, nullptr);
    CParamBridge* b = bridgeOf(gainA);
    ASSERT_TRUE(b && gainA->info);
    const CAudioParamFormat format = gainA->info->getFormat();
    CParamInterfaceBaseConnectorUni* base = editor->connector->getBaseConnector();
    ASSERT_NE(base, nullptr);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double value;
        double shown;  // normalised
        bool refused;
    };
    const Case cases[] = {
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 0.5, true},
        {"+infinity", kInf, 0.5, true},
        {"-infinity", -kInf, 0.5, true},
        {"1e300", 1e300, 1.0, false},
        {"1e9", 1e9, 1.0, false},
        {"-1e300", -1e300, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setNormalized(gainA, 0.5);
        ASSERT_NEAR(k->getValue(), 0.5, 1e-12);
        uiparamlink::LogLines log;
        const std::vector<std::uint8_t> block =
            paramlink::blockBytes(0, 0, {c.value}, std::uint32_t(format.elementSize), std::uint32_t(format.dataType),
                                  format.isSingleGroup ? 1 : 0, format.isSingleElement ? 1 : 0)
                .bytes();
        const msgbytes::MessageBytes bytes = msgbytes::message(
            "update-param", msgbytes::MessageBytes()
                                .u32(std::uint32_t(b->getListenId()))
                                .raw(std::string(block.begin(), block.end())));
        ASSERT_TRUE(base->sendToClient(editor->connector->getClientId(), bytes.bytes().data(),
                                       std::uint32_t(bytes.size())));
        editor->tick();
        EXPECT_EQ(k->getValue(), c.shown);
        EXPECT_EQ(log.count("not finite") > 0, c.refused);
        ASSERT_TRUE(k->prepareForFrame());
        shared->runPrepareJobs(0);
        EXPECT_FALSE(k->getDrawList().isEmpty());
    }
}

// A drag ended by the knob becoming disabled is one undo step with the
// cursor back at the press point; a press and release without a change
// make none.
TEST_F(KnobLinkTest, ADragEndedEarlyClosesItsEdit) {
    CKnob* k = knob("gain-a");
    ASSERT_NE(k, nullptr);
    setNormalized(gainA, 0.5);
    std::size_t undoSteps = entries().size();
    ASSERT_EQ(event(k, "mouse-press", 0, 0), "");
    ASSERT_EQ(event(k, "mouse-move", 0, -40, {{"button", "76"}}), "");
    ASSERT_EQ(wrappertest::errorLines(k->setAttribute(CString("element"), CString("-1"), true)), "");
    EXPECT_EQ(k->getDragMode(), CKnob::kDragNone);
    EXPECT_FALSE(k->getController()->isEditing());
    editor->tick();
    EXPECT_EQ(entries().size(), undoSteps + 1);
    EXPECT_EQ(window->moves.back(), (std::pair<double, double>{60.0, 60.0}));
    EXPECT_NEAR(normalized(gainA), 0.54, 1e-9);
    EXPECT_EQ(event(k, "mouse-release", 0, -40), "");
    ASSERT_EQ(wrappertest::errorLines(k->setAttribute(CString("element"), CString("0"), true)), "");

    undoSteps = entries().size();
    ASSERT_EQ(event(k, "mouse-press", 0, 0), "");
    ASSERT_EQ(event(k, "mouse-release", 0, 0), "");
    editor->tick();
    EXPECT_EQ(entries().size(), undoSteps);
}

// "adjust-value" subtracts "delta" from the display value as one undo
// step; a delta of 0, one that is no number or not finite, and a disabled
// knob change nothing and make no step.
TEST_F(KnobLinkTest, AdjustValueStepsTheDisplayValue) {
    CKnob* k = knob("gain-a");
    ASSERT_NE(k, nullptr);
    struct Case {
        const char* delta;
        bool disabled;
        double expected;
    };
    const Case cases[] = {
        {"2", false, 8.0},      {"-1.5", false, 11.5}, {"0", false, 10.0},     {"abc", false, 10.0},
        {"1e999", false, 10.0}, {"inf", false, 10.0},  {"nan", false, 10.0},   {"", false, 10.0},
        {"2", true, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.delta << (c.disabled ? " disabled" : ""));
        setDisplay(gainA, 0, 10.0);
        ASSERT_EQ(errorLines(k->setAttribute(CString("element"), CString(c.disabled ? "-1" : "0"), true)), "");
        const std::size_t undoSteps = entries().size();
        CAttrMap args;
        args.getOrCreate("delta")->value.setText(CString(c.delta));
        ASSERT_EQ(errorLines(k->runEvent(CString("adjust-value"), args)), "");
        editor->tick();
        EXPECT_NEAR(display(gainA), c.expected, 1e-9);
        EXPECT_EQ(entries().size(), undoSteps + (c.expected != 10.0 ? 1 : 0));
    }
}

// The all-channels switch below 0.5 collects the current group only; from
// 0.5 every active group (1 and 3) with its own value, and "adjust-value"
// then moves both as one undo step.
TEST_F(KnobLinkTest, TheAllChannelsSwitchCollectsEveryActiveGroup) {
    CKnob* k = knob("gain-a");
    ASSERT_NE(k, nullptr);
    setDisplay(gainA, 0, 3.0);
    setDisplay(gainA, 2, -6.0);
    struct Case {
        double switchValue;
        std::vector<std::int32_t> groups, entries;
        std::vector<double> values;
    };
    const Case cases[] = {{0.49, {}, {0}, {3.0}}, {0.5, {0, 2}, {0, 2}, {3.0, -6.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switchValue);
        writeNumbers(allChannels, {c.switchValue});
        editor->tick();
        CKnobEditValues values;
        k->collectEditValues(values, false);
        EXPECT_EQ(std::vector<std::int32_t>(values.groups.begin(), values.groups.end()), c.groups);
        EXPECT_EQ(std::vector<std::int32_t>(values.entryGroups.begin(), values.entryGroups.end()), c.entries);
        ASSERT_EQ(values.displayValues.count(), int(c.values.size()));
        for (int i = 0; i < values.displayValues.count(); ++i)
            EXPECT_NEAR(values.displayValues[i], c.values[std::size_t(i)], 1e-9);
    }
    const std::size_t undoSteps = entries().size();
    CAttrMap args;
    args.getOrCreate("delta")->value.setText(CString("1"));
    ASSERT_EQ(errorLines(k->runEvent(CString("adjust-value"), args)), "");
    editor->tick();
    EXPECT_NEAR(display(gainA, 0), 2.0, 1e-9);
    EXPECT_NEAR(display(gainA, 2), -7.0, 1e-9);
    EXPECT_EQ(entries().size(), undoSteps + 1);
}

// Linked knobs follow by the master's change in display units, each from
// its own start value, inverted in right-button drags exactly when ctrl
// at the press differs from "is-link-inversed"; the drag is one undo step.
TEST_F(KnobLinkTest, LinkedKnobsFollowInDisplayUnits) {
    struct Case {
        const char* master;
        bool right, ctrl;
        double sign;
    };
    const Case cases[] = {
        {"gain-a", false, true, 1.0},  {"gain-a", true, false, 1.0}, {"gain-a", true, true, -1.0},
        {"gain-c", true, false, -1.0}, {"gain-c", true, true, 1.0},  {"gain-c", false, true, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.master << (c.right ? " right" : " left") << (c.ctrl ? " ctrl" : ""));
        CKnob* k = knob(c.master);
        ASSERT_NE(k, nullptr);
        CAudioParam* own = std::string(c.master) == "gain-a" ? gainA : gainC;
        setDisplay(own, 0, 0.0);
        setDisplay(gainB, 0, 6.0);
        const std::size_t undoSteps = entries().size();
        const Args press = {{"is-ctrl", c.ctrl ? "1" : "0"}};
        const Args move = {{"button", c.right ? "82" : "76"}, {"is-ctrl", c.ctrl ? "1" : "0"}};
        ASSERT_EQ(event(k, c.right ? "mouse-press-r" : "mouse-press", 0, 0, press), "");
        ASSERT_EQ(event(k, "mouse-move", 0, -30, move), "");
        ASSERT_EQ(event(k, "mouse-move", 0, -60, move), "");
        const double change = display(own) - 0.0;
        EXPECT_GT(change, 1.0);
        EXPECT_NEAR(display(gainB), 6.0 + c.sign * change, 1e-6);
        ASSERT_EQ(event(k, c.right ? "mouse-release-r" : "mouse-release", 0, -60), "");
        editor->tick();
        EXPECT_EQ(entries().size(), undoSteps + 1);
    }
}

// The wheel with ctrl steps the knob and each linked knob, each on its own
// element and as its own undo step; without ctrl the knob alone moves.
TEST_F(KnobLinkTest, CtrlWheelStepsTheLinkedKnobsToo) {
    CKnob* k = knob("gain-a");
    ASSERT_NE(k, nullptr);
    setNormalized(gainA, 0.3);
    setNormalized(gainB, 0.5);
    const std::size_t undoSteps = entries().size();
    ASSERT_EQ(event(k, "mouse-wheel", 0, 0, {{"delta", "1"}, {"is-ctrl", "1"}}), "");
    editor->tick();
    // "mouse-wheel-precision" 0: 0.2 per unit.
    EXPECT_NEAR(normalized(gainA), 0.5, 1e-9);
    EXPECT_NEAR(normalized(gainB), 0.7, 1e-9);
    EXPECT_EQ(entries().size(), undoSteps + 2);

    ASSERT_EQ(event(k, "mouse-wheel", 0, 0, {{"delta", "1"}}), "");
    editor->tick();
    EXPECT_NEAR(normalized(gainA), 0.7, 1e-9);
    EXPECT_NEAR(normalized(gainB), 0.7, 1e-9);
}

// Alt shows the multi-change display on a parameter with values per group;
// on one whose value serves every group it does not.
TEST_F(KnobLinkTest, AltShowsTheDisplayOnlyForPerGroupParameters) {
    struct Case {
        const char* view;
        bool alt;
        bool shown;
    };
    const Case cases[] = {{"gain-a", true, true}, {"gain-a", false, false}, {"single", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.view << (c.alt ? " alt" : ""));
        CKnob* k = knob(c.view);
        ASSERT_NE(k, nullptr);
        auto* display = dynamic_cast<CMultiChangeDisplay*>(k->findChild(CString("multichange-display")));
        ASSERT_NE(display, nullptr);
        ASSERT_EQ(event(k, "mouse-press", 0, 0, {{"is-alt", c.alt ? "1" : "0"}}), "");
        EXPECT_EQ(display->isShown(), c.shown);
        ASSERT_EQ(event(k, "mouse-release", 0, 0), "");
        EXPECT_FALSE(display->isShown());
    }
}

// The slider likewise: Alt at a press on the handle shows its display while
// the drag runs, except on a parameter whose value serves every group.
TEST_F(KnobLinkTest, SliderAltShowsTheDisplayOnlyForPerGroupParameters) {
    struct Case {
        const char* slider;
        bool alt;
        bool shown;
    };
    const Case cases[] = {{"slider-group", true, true}, {"slider-group", false, false}, {"slider-single", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.slider << (c.alt ? " alt" : ""));
        auto* s = dynamic_cast<CSimpleSlider*>(mainView->findObject(CString(".") + c.slider));
        ASSERT_NE(s, nullptr);
        auto* display = dynamic_cast<CMultiChangeDisplay*>(s->findChild(CString("multichange-display")));
        ASSERT_NE(display, nullptr);
        ASSERT_EQ(errorLines(s->updateLayout()), "");
        const CViewRect& total = s->getLastTotalRect();
        auto event = [&](const char* name, bool alt) {
            CAttrMap args;
            args.getOrCreate("x")->value.setReal(s->getHandleX() - total.x + 3.0);
            args.getOrCreate("y")->value.setReal(s->getHandleY() - total.y - 2.0);
            args.getOrCreate("is-alt")->value.setInt(alt ? 1 : 0);
            return errorLines(s->runEvent(CString(name), args));
        };
        ASSERT_EQ(event("mouse-press", c.alt), "");
        ASSERT_TRUE(s->getController()->isEditing());
        EXPECT_EQ(display->isShown(), c.shown);
        ASSERT_EQ(event("mouse-release", false), "");
        EXPECT_FALSE(display->isShown());
    }
}

// The zero hairline sits where display value 0 lies: -12..+36 dB puts it a
// quarter of the way (225 - 270 / 4 = 157.5 degrees), at the outer radius
// (40 pixels) up and to the left of the image position; -24..+24 has it in
// the middle, and a range whose span is not finite has none.
TEST_F(KnobLinkTest, TheZeroHairlineFollowsTheDisplayRange) {
    const double angle = 157.5 * std::numbers::pi / 180.0;
    struct Case {
        const char* view;
        bool present;
    };
    for (const Case& c : {Case{"gain-a", true}, Case{"sym", false}, Case{"huge", false}}) {
        SCOPED_TRACE(c.view);
        CKnob* k = knob(c.view);
        ASSERT_NE(k, nullptr);
        if (!c.present) {
            EXPECT_EQ(k->getZeroX(), 0);
            EXPECT_EQ(k->getZeroY(), 0);
            continue;
        }
        EXPECT_EQ(k->getZeroX() - k->getImageX(), std::lround(std::cos(angle) * 40.0));
        EXPECT_EQ(k->getZeroY() - k->getImageY(), -std::lround(std::sin(angle) * 40.0));
        EXPECT_LT(k->getZeroX(), k->getImageX());
        EXPECT_LT(k->getZeroY(), k->getImageY());
    }
}

// A slider drag on the shipped instance: 50 pixels to the right at the
// slider's drag scale 2 x 0.001 take 0.5 to 0.6 through its controller; the
// release leaves exactly one undo step and puts the cursor at the press
// offset from the handle point.
TEST_F(KnobLinkTest, SliderDragIsOneUndoStep) {
    auto* s = dynamic_cast<CSimpleSlider*>(mainView->findObject(CString(".slider")));
    ASSERT_NE(s, nullptr);
    setNormalized(gainC, 0.5);
    ASSERT_EQ(errorLines(s->updateLayout()), "");
    const std::size_t undoSteps = entries().size();
    const CViewRect& total = s->getLastTotalRect();
    // A pointer event at (x, y) pixels of the slider, the input state first.
    auto event = [&](const char* name, double x, double y) {
        CAttrMap screen;
        screen.getOrCreate("x")->value.setReal(total.x + x);
        screen.getOrCreate("y")->value.setReal(total.y + y);
        shared->getHIDInfo().setFromEventParams(screen, true);
        CAttrMap args;
        args.getOrCreate("x")->value.setReal(x);
        args.getOrCreate("y")->value.setReal(y);
        args.getOrCreate("button")->value.setInt(76);
        return errorLines(s->runEvent(CString(name), args));
    };
    const double x = s->getHandleX() - total.x + 3.0, y = s->getHandleY() - total.y - 2.0;
    ASSERT_EQ(event("mouse-press", x, y), "");
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(event("mouse-move", x + 25.0 * i, y), "");
    }
    editor->tick();
    EXPECT_NEAR(normalized(gainC), 0.6, 1e-9);
    EXPECT_EQ(entries().size(), undoSteps);
    ASSERT_EQ(event("mouse-release", x + 50.0, y), "");
    editor->tick();
    const std::vector<std::string> after = entries();
    ASSERT_EQ(after.size(), undoSteps + 1);
    EXPECT_EQ(after.back(), "Gain 48 change (1)");
    EXPECT_FALSE(s->getController()->isEditing());
    EXPECT_NEAR(s->getValue(), 0.6, 1e-9);
    ASSERT_FALSE(window->moves.empty());
    EXPECT_EQ(window->moves.back(), (std::pair<double, double>{s->getHandleX() + 3.0, s->getHandleY() - 2.0}));
}
