// The parameter readout against the shipped instance: typed texts as one
// undo step each (or none), the converter's own text coming back, the
// element that disables and enables it, drags and wheel steps through its
// controller, the reference its UI param receives for a shared attribute,
// and the text shown while the value has none.
//
// "Chorus depth" (group 0) stores 0..30 and shows value / 0.001 with about
// three significant digits: 0.0125 shows "12.5", 0.0123456 "12.3", 0.007
// "7.00". Typed texts parse as display units.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CStringArray.h"
#include "Plugin/BindingLinkSupport.h"
#include "UI/CHIDInfo.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CUIParamController.h"

using uiparamlink::Attrs;
using wrappertest::errorLines;
using wrappertest::toStd;
using wrappertest::writeNumbers;

namespace {

// "test:readout-window": the key focus of the editor's root view without a
// native window: "change-key-focus" and "focus-lost" run "blur" on the view
// that had the focus and "focus" (with "is-tab") on the new one.
class StandInWindow : public CObject {
    TRV_OBJECT_CLASS(StandInWindow, CObject)
public:
    virtual CError* onChangeKeyFocus(CAttrMap& args) {
        const CAttrValue* name = args.findAttr("key-focus-view");
        const CAttrValue* tab = args.findAttr("is-tab");
        return moveFocus(name ? name->getText() : CString(), tab && tab->getBool());
    }
    virtual CError* onFocusLost() { return moveFocus(CString(), false); }

    CString focused;

private:
    CError* moveFocus(const CString& name, bool isTab) {
        if (name == focused) return nullptr;
        CObject* old = focused.isEmpty() ? nullptr : findObject(focused);
        focused = name;
        if (old) TRV_CHECK(old->runEvent(CString("blur")));
        if (CObject* view = name.isEmpty() ? nullptr : findObject(name)) {
            CAttrMap args;
            args.getOrCreate("is-tab")->value.setInt(isTab ? 1 : 0);
            TRV_CHECK(view->runEvent(CString("focus"), args));
        }
        return nullptr;
    }
};

TRV_CLASS_INFO_BEGIN(StandInWindow)
    TRV_BIND_EVENT_ARGS("change-key-focus", onChangeKeyFocus);
    TRV_BIND_EVENT("focus-lost", onFocusLost);
TRV_CLASS_INFO_END

// "test:readout-param": a UI param that keeps the "shared-attribute-value"
// text its creator passed, before references are expanded.
class RecordingUIParam : public CUIParam {
    TRV_OBJECT_CLASS(RecordingUIParam, CUIParam)
public:
    CError* init() override {
        if (CAttrMap* preset = getPresetAttrs())
            if (const CAttrValue* value = preset->findAttr("shared-attribute-value")) passedReference = value->getText();
        return CUIParam::init();
    }
    CString passedReference;
};

TRV_CLASS_INFO_BEGIN(RecordingUIParam)
TRV_CLASS_INFO_END

void registerOnce() {
    static const CCreatorTableEntry kTable[] = {
        creatorRow<StandInWindow>("test:readout-window"),
        creatorRow<RecordingUIParam>("test:readout-param"),
        TRV_CREATOR_END,
    };
    linktest::registerCreatorsOnce(kTable);
}

constexpr double kReadOutLinkStart = 0.0125;  // shows "12.5"

class ReadOutLinkTest : public bindinglink::BindingLinkTest {
protected:
    // The editor's view world: shared data, palette, global settings (every
    // precision at setting 0), the base font "ui.fonts", the stand-in
    // window "ui.window" of the root view "ui.main", the bridge "ui.depth";
    // depth of group 0 at kStart.
    void SetUp() override {
        registerOnce();
        BindingLinkTest::SetUp();
        CObject* ui = editor->ui;
        ASSERT_EQ(errorLines(ui->loadXMLData(CString("ReadOutTest.xml"), false)), "");
        shared = make<CWindowSharedData>(ui, "ui:window-shared-data", "window-shared-data", {});
        make<CObject>(ui, "ui:value-list-manual", "color-list", {});
        make<CObject>(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.color-list"}});
        make<CObject>(ui, "ui:global-settings", "global-settings",
                      {{"drag-precision", "0"}, {"mouse-wheel-precision", "0"}, {"shift-key-precision", "0"}});
        CObject* fonts = make<CObject>(ui, "font", "fonts", {});
        ASSERT_NE(fonts, nullptr);
        make<CObject>(fonts, "core:object", "regular", {{"is-font-style", "true"}, {"file", "Gfx/Fonts/base.fnt"}});
        ASSERT_EQ(errorLines(fonts->initChilds()), "");
        window = make<StandInWindow>(ui, "test:readout-window", "window", {});
        mainView = make<CView>(ui, "ui:view", "main",
                               {{"is-root-view", "true"}, {"width", "400"}, {"height", "300"}, {"window", "ui.window"}});
        ASSERT_TRUE(shared && window && mainView);
        ASSERT_NE(bridge("depth", uiparamlink::kDepth), nullptr);
        setDepth(kReadOutLinkStart);
    }

    void setDepth(double value) {
        writeNumbers(depth, {value}, 0);
        editor->tick();
    }
    // A readout "ui.main.<name>" of depth's element 0 in group 0, editable,
    // ending its edit on Return, then these attributes.
    CReadOut* readout(const char* name, Attrs attrs = {}) {
        Attrs all = {{"font-name", "ui.fonts"},     {"text-alignment", "left"}, {"is-focusable", "true"},
                     {"is-accept-enter", "true"},   {"bridge", "ui.depth"},     {"group-selector", "0"},
                     {"ui-param-tag", "ui:ui-param"}, {"placement", "overlay"}, {"width", "100"},
                     {"height", "20"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CReadOut* made = make<CReadOut>(mainView, "ui:readout", name, all);
        if (made) {
            EXPECT_EQ(errorLines(mainView->updateLayout()), "");
        }
        return made;
    }
    static std::string shown(CReadOut* r) { return toStd(r->getTextWrapper()->getParagraph(0).displayText); }
    std::string run(CObject* object, const char* event, const CAttrMap& map = {}) {
        CAttrMap args(map);
        const std::string error = errorLines(object->runEvent(CString(event), args));
        EXPECT_EQ(errorLines(mainView->updateLayout()), "");
        return error;
    }
    // Keys as the window delivers them.
    void key(CObject* view, std::int32_t code) {
        CAttrMap args;
        args.getOrCreate("is-alt")->value.setInt(0);
        args.getOrCreate("is-ctrl")->value.setInt(0);
        args.getOrCreate("is-shift")->value.setInt(0);
        args.getOrCreate("keycode")->value.setInt(code);
        EXPECT_EQ(run(view, "key-press", args), "");
    }
    // The readout focused by Tab (its text selected), the keys typed, then
    // Return.
    void typeAndReturn(CReadOut* r, const std::vector<std::int32_t>& keys) {
        CAttrMap args;
        args.getOrCreate("key-focus-view")->value.setText(r->getFullName());
        args.getOrCreate("is-tab")->value.setInt(1);
        ASSERT_EQ(run(window, "change-key-focus", args), "");
        ASSERT_TRUE(r->isFocused());
        for (std::int32_t code : keys) key(r, code);
        key(r, CTextWrapper::kKeyReturn);
        EXPECT_FALSE(r->isFocused());
        editor->tick();
    }
    // A mouse event of the readout at (x, y) view pixels.
    std::string mouse(CReadOut* r, const char* event, double extra = 0.0) {
        CAttrMap args;
        args.getOrCreate("x")->value.setReal(5.0);
        args.getOrCreate("y")->value.setReal(5.0);
        if (std::string(event) == "mouse-press") args.getOrCreate("is-double-click")->value.setInt(0);
        if (std::string(event) == "mouse-wheel") args.getOrCreate("delta")->value.setReal(extra);
        return run(r, event, args);
    }
    // The pointer at (x, y) screen points, as a mouse move tells the input
    // state.
    void pointer(double x, double y) {
        CAttrMap args;
        args.getOrCreate("x")->value.setReal(x);
        args.getOrCreate("y")->value.setReal(y);
        shared->getHIDInfo().setFromEventParams(args, false);
    }
    double normalized(CReadOut* r) { return r->getUIParam()->getNormalizedValue(0, 0)[0]; }

    CWindowSharedData* shared = nullptr;
    StandInWindow* window = nullptr;
    CView* mainView = nullptr;
};

std::vector<std::int32_t> keysOf(const std::string& text) {
    std::vector<std::int32_t> keys;
    for (char c : text) keys.push_back(static_cast<unsigned char>(c));
    return keys;
}

}  // namespace

TEST_F(ReadOutLinkTest, TypedTextsChangeTheValueInOneUndoStepOrNotAtAll) {
    struct Case {
        const char* what;
        std::vector<std::int32_t> keys;
        std::string shown;
        double stored;
        bool entry;
        int transactions;  // -1: not looked at
    };
    const Case cases[] = {
        {"the shown text", keysOf("12.5"), "12.5", kReadOutLinkStart, false, 0},
        {"an empty edit", {CTextWrapper::kKeyBackspace}, "7.00", 0.007, true, 1},
        {"a value the converter rounds", keysOf("12.3456"), "12.3", 0.0123456, true, 1},
        {"a text the converter refuses", keysOf("fast"), "12.5", kReadOutLinkStart, false, -1},
    };
    CReadOut* r = readout("depth", {{"default-value", "7"}});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(shown(r), "12.5");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDepth(kReadOutLinkStart);
        const std::vector<std::string> before = entries();
        const int changes = sent("change-param");
        const int transactions = sent("create-undo-data");
        typeAndReturn(r, c.keys);
        EXPECT_EQ(shown(r), c.shown);
        EXPECT_EQ(toStd(r->getValueText()), c.shown);
        EXPECT_DOUBLE_EQ(wrappertest::numbersOf(depth, 0)[0], c.stored);
        std::vector<std::string> expected = before;
        if (c.entry) expected.push_back("Chorus depth change (1)");
        EXPECT_EQ(entries(), expected);
        EXPECT_EQ(sent("change-param") - changes, c.entry ? 1 : 0);
        if (c.transactions >= 0) {
            EXPECT_EQ(sent("create-undo-data") - transactions, c.transactions);
        }
    }
}

TEST_F(ReadOutLinkTest, ElementMinusOneDisablesAndAValidElementEnables) {
    CReadOut* r = readout("depth", {{"element", "-1"}});
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isDisabled());
    EXPECT_EQ(shown(r), "");
    ASSERT_EQ(errorLines(r->setAttribute(CString("element"), CString("0"), true)), "");
    EXPECT_FALSE(r->isDisabled());
    EXPECT_EQ(r->getElement(), 0);
    EXPECT_EQ(shown(r), "12.5");
}

TEST_F(ReadOutLinkTest, DragsThroughTheControllerUnlessDisabledTheWheelAlways) {
    struct Case {
        bool dragDisabled;
        bool dragMoves;
    };
    const Case cases[] = {{false, true}, {true, false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "depth" + std::to_string(n++);
        CReadOut* r = readout(name.c_str(), {{"needs-ui-param-controller", "true"},
                                             {"is-vertical-controller", "true"},
                                             {"ui-param-controller-tag", "test:readout-controller"},
                                             {"is-ui-param-controller-drag-disabled", c.dragDisabled ? "1" : "0"}});
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->getController(), nullptr);
        setDepth(kReadOutLinkStart);
        const double start = normalized(r);
        const std::size_t before = entries().size();

        // 4 points up at the drag precision of setting 0 (0.05 a point).
        pointer(200, 200);
        ASSERT_EQ(mouse(r, "mouse-press"), "");
        pointer(200, 196);
        ASSERT_EQ(mouse(r, "mouse-move"), "");
        ASSERT_EQ(mouse(r, "mouse-release"), "");
        editor->tick();
        if (c.dragMoves) {
            EXPECT_NEAR(normalized(r), start + 4 * 0.05, 1e-9);
            EXPECT_EQ(entries().size(), before + 1);
        } else {
            EXPECT_DOUBLE_EQ(normalized(r), start);
            EXPECT_EQ(entries().size(), before);
        }

        const double beforeWheel = normalized(r);
        ASSERT_EQ(mouse(r, "mouse-wheel", 1.0), "");
        editor->tick();
        EXPECT_GT(normalized(r), beforeWheel);
    }
}

TEST_F(ReadOutLinkTest, ASharedAttributeReachesTheUIParamAsAReference) {
    ASSERT_NE(make<CObject>(editor->ui, "core:shared-attribute", "level",
                            {{"storage-type", "local"}, {"attribute", "value"}, {"def-value", "3"}}),
              nullptr);
    CReadOut* r = readout("shared", {{"bridge", ""},
                                     {"shared-attribute", "ui.level"},
                                     {"shared-attribute-name", "value"},
                                     {"ui-param-tag", "test:readout-param"}});
    ASSERT_NE(r, nullptr);
    auto* param = dynamic_cast<RecordingUIParam*>(r->getUIParam());
    ASSERT_NE(param, nullptr);
    EXPECT_TRUE(r->isSharedAttribute());
    EXPECT_EQ(toStd(param->passedReference), "{*/ui.level value}");
    EXPECT_EQ(toStd(param->getAttrStr("shared-attribute")), "ui.level");
    // The reference brings the attribute's value, which the readout shows.
    EXPECT_EQ(shown(r), "3");
}

TEST_F(ReadOutLinkTest, WithoutAValueTheDefaultTextThenTheDefaultParameter) {
    ASSERT_NE(bridge("nothing", "plugin.modMain.no-such-param"), nullptr);
    struct Case {
        const char* defaultValue;
        const char* bridgeDef;
        std::string shown;
    };
    const Case cases[] = {{"", "ui.depth", "12.5"}, {"none", "ui.depth", "none"}, {"", "", ""}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "empty" + std::to_string(n++);
        // The value's bridge has no parameter: its UI param is inactive and
        // has no text.
        CReadOut* r = readout(name.c_str(),
                              {{"bridge", "ui.nothing"}, {"bridge-def", c.bridgeDef}, {"default-value", c.defaultValue}});
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->isDisabled());
        EXPECT_EQ(shown(r), c.shown);
    }
}
