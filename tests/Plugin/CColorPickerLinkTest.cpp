// The colour picker and the style against the shipped instance: a colour
// chosen in the list and dragged to in the field is written at the next
// tick as one undo step of the palette's parameter, the style applies again
// on the palette's announcement, and undoing the step restores the colour
// and reloads the picker.

#include <gtest/gtest.h>

#include <string>

#include "Audio/CAudioParam.h"
#include "Core/CByteBuffer.h"
#include "Plugin/BindingLinkSupport.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/CHIDInfo.h"
#include "UI/CStyle.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CReadOut.h"

using uiparamlink::Attrs;
using wrappertest::errorLines;

namespace {

const char* const kPaletteParam = "plugin.modMain.uicolor-params.palette";

// "test:cp-link-window": an open window without a native side at the
// screen's origin, pixel ratio 1, whose root view is set by attach.
class PickerLinkWindow : public CWindowRenderer {
    TRV_OBJECT_CLASS(PickerLinkWindow, CWindowRenderer)
public:
    CError* init() override { return CObject::init(); }
    CError* initAttrs() override { return CObject::initAttrs(); }
    CError* initChilds() override { return CObject::initChilds(); }
    void detachFromParent() override { CObject::detachFromParent(); }
    void attach(CView* root) {
        mRootView = root;
        mOpen = true;
    }
};

// "test:cp-link-owner": holds the picker's three UI params.
class PickerLinkOwner : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(PickerLinkOwner, CObject)
};

}  // namespace

TRV_CLASS_INFO_BEGIN(PickerLinkWindow)
TRV_CLASS_INFO_END

TRV_CLASS_INFO_BEGIN(PickerLinkOwner)
TRV_CLASS_INFO_END

namespace {

class ColorPickerLinkTest : public bindinglink::BindingLinkTest {
protected:
    void SetUp() override {
        static const CCreatorTableEntry kTable[] = {
            creatorRow<PickerLinkWindow>("test:cp-link-window"),
            creatorRow<PickerLinkOwner>("test:cp-link-owner"),
            TRV_CREATOR_END,
        };
        linktest::registerCreatorsOnce(kTable);
        BindingLinkTest::SetUp();
        giveEmptyList();
        CObject* ui = editor->ui;
        shared = make<CWindowSharedData>(ui, "ui:window-shared-data", "window-shared-data", {});
        ASSERT_NE(bridge("palette-bridge", kPaletteParam), nullptr);
        ASSERT_NE(make<CObject>(ui, "ui:value-list-manual", "colors", {}), nullptr);
        openPalette();
        ASSERT_NE(palette, nullptr);
        CObject* fonts = make<CObject>(ui, "font", "font", {});
        ASSERT_NE(fonts, nullptr);
        make<CObject>(fonts, "core:object", "regular", {{"is-font-style", "true"}, {"file", "Gfx/Fonts/base.fnt"}});
        ASSERT_EQ(errorLines(fonts->initChilds()), "");
        style = make<CStyle>(ui, "ui:style", "style", {});
        window = make<PickerLinkWindow>(ui, "test:cp-link-window", "window", {});
        mainView = make<CView>(ui, "ui:view", "main",
                               {{"is-root-view", "true"}, {"window", "ui.window"}, {"width", "400"}, {"height", "300"}});
        ASSERT_TRUE(shared && style && window && mainView);
        window->attach(mainView);
        ASSERT_EQ(errorLines(mainView->loadXMLData(CString("ColorPickerLinkTest.xml"), false)), "");
        ASSERT_EQ(errorLines(mainView->updateLayout()), "");
        picker = dynamic_cast<CColorPicker*>(mainView->findChild(CString("picker")));
        ASSERT_NE(picker, nullptr);
    }

    // The palette parameter as a scheme preset gives it (an empty list),
    // fetched by the editor.
    void giveEmptyList() {
        giveEmptyPaletteList();
        editor->tick();
    }

    // "ui.palette" over "ui.colors", built as the data-set loader builds it,
    // with its parameter and the colour "Panel" (editable tone).
    void openPalette() {
        CObject* object = nullptr;
        ASSERT_EQ(errorLines(editor->ui->addChild(&object, CString("ui:dynamic-palette"), CString("palette"), false)),
                  "");
        palette = dynamic_cast<CDynamicPalette*>(object);
        ASSERT_NE(palette, nullptr);
        ASSERT_EQ(errorLines(palette->setAttribute(CString("color-list"), CString("ui.colors"), false)), "");
        ASSERT_EQ(errorLines(palette->init()), "");
        ASSERT_EQ(errorLines(palette->initAttrs()), "");
        ASSERT_NE(uiParam(palette, "ui-param-palette", {{"bridge", "ui.palette-bridge"}}), nullptr);
        ASSERT_NE(make<CDynamicColor>(palette, "ui:dynamic-color", "Panel",
                                      {{"palette", "ui.palette"}, {"tone", "336699"}, {"brightness", "0"},
                                       {"contrast", "0.5"}, {"opacity", "1"}, {"gradient-size", "2"},
                                       {"editable-features", "t"}}),
                  nullptr);
        ASSERT_EQ(errorLines(palette->initChilds()), "");
        palette->setState(CObject::kStateBuilt);
    }

    CDynamicColor* panel() { return dynamic_cast<CDynamicColor*>(palette->findChild(CString("Panel"))); }
    std::string tone() { return utf8(panel()->getAttrStr("tone")); }
    std::string readout() {
        auto* r = dynamic_cast<CReadOut*>(picker->findObject(CString(".readout")));
        return r ? utf8(r->getAttrStr("title")) : "?";
    }
    static std::string utf8(const CString& text) { return wrappertest::toStd(text); }

    // The list's selection moves to the item of a colour.
    void select(const char* colour) {
        auto* list = dynamic_cast<CValueList*>(editor->ui->findChild(CString("colors")));
        auto* view = dynamic_cast<CTextView*>(picker->findObject(CString(".list")));
        ASSERT_TRUE(list && view);
        int index = -1;
        for (int i = 0; i < list->getItems().count(); ++i)
            if (utf8(list->getItems()[i]).find(std::string(";") + colour) != std::string::npos) index = i;
        ASSERT_GE(index, 0) << colour;
        view->getTextWrapper()->selectedParagraph = index;
        ASSERT_EQ(errorLines(view->fireEvent(CString("selected-paragraph-changed"), false)), "");
    }
    // A mouse event of the picker with the pointer at a point of the field
    // (layout units = window pixels = screen points here).
    std::string mouse(const char* event, double x, double y) {
        auto* field = dynamic_cast<CPicture*>(picker->findObject(CString(".grad-frame.grad")));
        const CViewRect& total = field->getLastTotalRect();
        CAttrMap screen;
        screen.getOrCreate("x")->value.setReal(total.x + x);
        screen.getOrCreate("y")->value.setReal(total.y + y);
        shared->getHIDInfo().setFromEventParams(screen, true);
        CAttrMap args;
        std::string error = errorLines(picker->runEvent(CString(event), args));
        return error.empty() ? errorLines(mainView->updateLayout()) : error;
    }
    std::string tick() {
        auto* timer = dynamic_cast<CUpdateTimer*>(mainView->findChild(CString("timer")));
        return timer ? errorLines(timer->tick()) : "no timer";
    }

    CWindowSharedData* shared = nullptr;
    CDynamicPalette* palette = nullptr;
    CStyle* style = nullptr;
    PickerLinkWindow* window = nullptr;
    CView* mainView = nullptr;
    CColorPicker* picker = nullptr;
};

TEST_F(ColorPickerLinkTest, ADragInTheFieldIsOneUndoStepThatUndoRestores) {
    select("Panel");
    ASSERT_EQ(picker->editedColor(), panel());
    EXPECT_EQ(readout(), "336699");
    // What start-up left pending writes nothing into a tone-only colour.
    ASSERT_EQ(tick(), "");
    editor->tick();
    EXPECT_TRUE(entries().empty());
    const int submitted = sent("submit-undo-data");

    // A stale value shows whether the style applies again.
    ASSERT_EQ(errorLines(style->setAttribute(CString("panel-color"), CString("stale"), true)), "");
    ASSERT_EQ(mouse("mouse-press", 100.0, 100.0), "");
    ASSERT_EQ(mouse("mouse-move", 60.0, 30.0), "");
    ASSERT_EQ(mouse("mouse-move", -20.0, -20.0), "");
    ASSERT_EQ(mouse("mouse-release", -20.0, -20.0), "");
    // Nothing is written before the tick.
    EXPECT_EQ(tone(), "336699");
    EXPECT_EQ(sent("submit-undo-data"), submitted);
    ASSERT_EQ(tick(), "");
    editor->tick();
    EXPECT_EQ(tone(), "ffffff");
    EXPECT_EQ(readout(), "ffffff");
    EXPECT_EQ(panel()->data->tone, 0xFFFFFFu);
    EXPECT_EQ(sent("submit-undo-data"), submitted + 1);
    EXPECT_EQ(entries(), std::vector<std::string>{"Colour palette change"});
    EXPECT_EQ(utf8(style->getAttrStr("panel-color")), "Panel");

    ASSERT_EQ(errorLines(style->setAttribute(CString("panel-color"), CString("stale"), true)), "");
    editor->client->setUndoHistoryPos(0);
    editor->tick();
    EXPECT_EQ(panel()->data->tone, 0x336699u);
    EXPECT_EQ(tone(), "336699");
    EXPECT_EQ(readout(), "336699");
    EXPECT_EQ(utf8(style->getAttrStr("panel-color")), "Panel");
    // The reload wrote nothing back.
    ASSERT_EQ(tick(), "");
    editor->tick();
    EXPECT_EQ(sent("submit-undo-data"), submitted + 1);
    EXPECT_EQ(linktest::historyOf(w->interfaceBase).position, 0);
}

}  // namespace
