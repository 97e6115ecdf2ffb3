// A button whose active state is the shipped instance's bypass parameter:
// switching it on is one change of the parameter and one undo step; a
// change made on the audio side comes back as the button's state without
// being sent again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Plugin/BindingLinkSupport.h"
#include "UI/CView.h"
#include "UI/Controls/CButton.h"

using linktest::kToAudio;
using wrappertest::numbersOf;
using wrappertest::writeNumbers;

namespace {

class ButtonLinkTest : public bindinglink::BindingLinkTest {
protected:
    // The view world of an editor below "ui" (shared data, palette, the root
    // view "ui.main"), the bridge "ui.bypass" and the button
    // "ui.main.bypass" with its activity param on that bridge.
    void SetUp() override {
        BindingLinkTest::SetUp();
        CObject* ui = editor->ui;
        ASSERT_NE(make<CObject>(ui, "ui:window-shared-data", "window-shared-data", {}), nullptr);
        make<CObject>(ui, "ui:value-list-manual", "color-list", {});
        make<CObject>(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.color-list"}});
        CView* mainView =
            make<CView>(ui, "ui:view", "main", {{"is-root-view", "true"}, {"width", "400"}, {"height", "300"}});
        ASSERT_NE(mainView, nullptr);
        ASSERT_NE(bridge("bypass", uiparamlink::kBypass), nullptr);
        button = make<CButton>(mainView, "ui:button-base", "bypass", {{"has-view-states", "true"}});
        ASSERT_NE(button, nullptr);
        activity = uiParam(button, "ui-param-activity", {{"bridge", "ui.bypass"}});
        ASSERT_NE(activity, nullptr);
        ASSERT_TRUE(activity->isActive());
        editor->recorder.clear();
    }
    std::string set(const char* name, const char* text) {
        return wrappertest::errorLines(button->setAttribute(CString(name), CString(text), true));
    }

    CButton* button = nullptr;
    CUIParam* activity = nullptr;
};

TEST_F(ButtonLinkTest, SwitchingTheButtonIsOneChangeAndOneUndoStep) {
    ASSERT_FALSE(button->isActive());
    ASSERT_EQ(set("is-active", "1"), "");
    EXPECT_TRUE(button->isActive());
    EXPECT_EQ(sent("change-param"), 1);
    EXPECT_EQ(numbersOf(bypass), std::vector<double>{1.0});
    EXPECT_EQ(entries(), std::vector<std::string>{"Bypass change"});
    // The answer of the audio side changes nothing more.
    editor->tick();
    ASSERT_EQ(wrappertest::errorLines(button->flushPendingAttrs()), "");
    EXPECT_EQ(sent("change-param"), 1);

    ASSERT_EQ(set("is-active", "1"), "");
    EXPECT_EQ(sent("change-param"), 1);
    ASSERT_EQ(set("is-active", "0"), "");
    EXPECT_EQ(sent("change-param"), 2);
    EXPECT_EQ(numbersOf(bypass), std::vector<double>{0.0});
    EXPECT_EQ(entries(), (std::vector<std::string>{"Bypass change", "Bypass change"}));
}

TEST_F(ButtonLinkTest, AudioSideChangeSetsTheStateWithoutSendingItBack) {
    writeNumbers(bypass, {1.0}, 0);
    editor->tick();
    ASSERT_EQ(wrappertest::errorLines(button->flushPendingAttrs()), "");
    EXPECT_TRUE(button->isActive());
    EXPECT_EQ(button->getAttrInt("is-active"), 1);
    EXPECT_TRUE(button->isStateSet(CString("active")));
    EXPECT_EQ(sent("change-param"), 0);
    EXPECT_TRUE(entries().empty());
}

}  // namespace
