// The A/B button on an editor linked to the shipped instance: a click
// writes the A/B state parameter and exchanges the states through the
// plug-in control; updates of the parameter from the audio side only show
// the state (on the button, the copy button and the letters' colours).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Plugin/PresetControlsLinkSupport.h"
#include "UI/Controls/CButtonAB.h"

using linktest::kToAudio;
using presetlink::kABState;
using presetlink::kRegistry;
using wrappertest::numbersOf;
using wrappertest::toStd;
using wrappertest::writeNumbers;

namespace {

class ButtonABLinkTest : public presetlink::PresetControlsLinkTest {
protected:
    void SetUp() override {
        PresetControlsLinkTest::SetUp();
        if (HasFatalFailure()) return;
        control = pluginControl({{"param-registry", kRegistry}});
        ASSERT_NE(control, nullptr);
        abState = w->collector()->getParam(CString(kABState));
        ASSERT_NE(abState, nullptr);
        ASSERT_NE(bridge("ab-state-bridge", kABState), nullptr);
    }
    CButtonAB* abButton() { return fromTemplate<CButtonAB>("test:ab-button", "ab"); }
    CButton* copyButton() { return fromTemplate<CButton>("test:ab-copy", "ab-copy"); }
    std::string letter(CButtonAB* ab, const char* name, const char* attr) {
        CObject* label = ab->findObject(CString(".labels.") + name);
        return label ? toStd(label->getAttrStr(attr)) : "(missing)";
    }
    // What shows state B (true) or A: the view state of both buttons and
    // the highlighted letter.
    void expectShown(CButtonAB* ab, CButton* copy, bool b) {
        EXPECT_EQ(ab->isAActive(), !b);
        EXPECT_EQ(ab->isStateSet(CString("b-state")), b);
        EXPECT_EQ(copy->isStateSet(CString("b-state")), b);
        EXPECT_EQ(letter(ab, "a", "color"), b ? "ButtonAB" : "Selection");
        EXPECT_EQ(letter(ab, "b", "color"), b ? "Selection" : "ButtonAB");
    }
    // A value of the A/B state written on the audio side, fetched by the
    // editor.
    void audioSide(double value) {
        writeNumbers(abState, {value});
        editor->tick();
    }

    CPluginControl* control = nullptr;
    CAudioParam* abState = nullptr;
};

TEST_F(ButtonABLinkTest, AClickWritesTheStateAndExchangesOnce) {
    CButtonAB* ab = abButton();
    CButton* copy = copyButton();
    ASSERT_TRUE(ab && copy);
    expectShown(ab, copy, false);
    const std::vector<std::string> entriesBefore = entries();
    editor->recorder.clear();

    ASSERT_EQ(run(ab, "mouse-release"), "");
    EXPECT_EQ(numbersOf(abState), std::vector<double>{1.0});
    EXPECT_EQ(sent("exchange-shadow-preset"), 1);
    // The parameter is written before the exchange is asked for.
    EXPECT_EQ(editor->recorder.names(kToAudio, {"change-param", "exchange-shadow-preset"}),
              (std::vector<std::string>{"change-param", "exchange-shadow-preset"}));
    expectShown(ab, copy, true);
    // The state is not part of the undo history that the exchange swaps.
    EXPECT_EQ(entries(), entriesBefore);

    // The audio side's answer changes nothing.
    editor->tick();
    expectShown(ab, copy, true);
    EXPECT_EQ(sent("exchange-shadow-preset"), 1);

    ASSERT_EQ(run(ab, "mouse-release"), "");
    EXPECT_EQ(numbersOf(abState), std::vector<double>{0.0});
    EXPECT_EQ(sent("exchange-shadow-preset"), 2);
    expectShown(ab, copy, false);
}

TEST_F(ButtonABLinkTest, ParameterUpdatesOnlyShowTheState) {
    CButtonAB* ab = abButton();
    CButton* copy = copyButton();
    ASSERT_TRUE(ab && copy);
    editor->recorder.clear();
    struct Case {
        double value;
        bool b;
    };
    // Rounded half away from zero.
    for (const Case& c : {Case{0.4, false}, Case{0.5, true}, Case{0.6, true}, Case{0.0, false}}) {
        SCOPED_TRACE(c.value);
        // The copy button shows the other state: every update, also one
        // that keeps the state, shows the state again.
        const CString bState("b-state");
        ASSERT_EQ(wrappertest::errorLines(c.b ? copy->unsetState(bState, false) : copy->setState(bState, false)),
                  "");
        audioSide(c.value);
        auto* param = dynamic_cast<CUIParam*>(ab->findObject(CString(".ui-param-ab-state")));
        ASSERT_NE(param, nullptr);
        EXPECT_DOUBLE_EQ(param->getValue(0, -1)[0], c.value);
        expectShown(ab, copy, c.b);
    }
    EXPECT_TRUE(editor->recorder.names(kToAudio).empty());
}

TEST_F(ButtonABLinkTest, PressingMovesTheLettersByOnePixel) {
    CButtonAB* ab = abButton();
    ASSERT_NE(ab, nullptr);
    ASSERT_EQ(run(ab, "mouse-press"), "");
    EXPECT_EQ(letter(ab, "a", "outer-border"), "LT1 BR-1");
    EXPECT_EQ(letter(ab, "b", "outer-border"), "LT1 BR-1");
    EXPECT_EQ(sent("exchange-shadow-preset"), 0);
    ASSERT_EQ(run(ab, "mouse-release"), "");
    EXPECT_EQ(letter(ab, "a", "outer-border"), "");
    EXPECT_EQ(letter(ab, "b", "outer-border"), "");
}

TEST_F(ButtonABLinkTest, ACopyButtonCreatedLaterGetsTheCurrentState) {
    CButtonAB* ab = abButton();
    ASSERT_NE(ab, nullptr);
    audioSide(1.0);
    ASSERT_FALSE(ab->isAActive());
    CButton* copy = copyButton();
    ASSERT_NE(copy, nullptr);
    expectShown(ab, copy, true);
}

TEST_F(ButtonABLinkTest, WithoutThePlugInControlOrALetterInitFails) {
    struct Case {
        const char* what;
        const char* tmpl;
        const char* control;  // tag of "ui.plugin-control" (null: none)
        const char* missing;  // the path the error names
    };
    const Case cases[] = {
        {"no plug-in control", "test:ab-button", nullptr, "ui.plugin-control"},
        {"another class at its path", "test:ab-button", "core:object", "ui.plugin-control"},
        {"no letter a", "test:ab-button-without-a", "ui:plugin-control", ".labels.a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (CObject* old = editor->ui->findChild(CString("plugin-control"))) CObject::destroy(old);
        if (c.control) {
            ASSERT_NE(make<CObject>(editor->ui, c.control, "plugin-control",
                                    {{"interface-client", "ui.interface-client"}}),
                      nullptr);
        }
        std::string error;
        CButtonAB* ab = fromTemplate<CButtonAB>(c.tmpl, "ab", {}, &error);
        EXPECT_NE(error.find(c.missing), std::string::npos) << error;
        EXPECT_NE(error.find("UI/Controls/CButtonAB"), std::string::npos) << error;
        if (ab) CObject::destroy(ab);
    }
}

}  // namespace
