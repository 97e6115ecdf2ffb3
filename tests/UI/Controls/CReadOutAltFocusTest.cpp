// The alternative readout's editing cycle in the window: how the focus
// arrives (Tab, a click, a double click, select-all on focus), dragging a
// selection, the hover's colour state, the on-screen keyboard (one per
// window, its caps key, OK, the focus guard while it opens) and the user's
// setting for it.

#include <string>
#include <vector>

#include "UI/ReadOutAltTestSupport.h"

namespace {

using namespace rakeys;
using Names = std::vector<std::string>;

class CReadOutAltFocusTest : public ReadOutAltTest {
protected:
    void SetUp() override {
        ReadOutAltTest::SetUp();
        openEditor(2.0);
    }

    // A readout that opens the keyboard popup when it gets the focus.
    CReadOutAlt* keyboardReadout(const char* name, const char* top) {
        return readout(name, {{"is-virtual-keyboard-allowed", "true"},
                              {"virtual-keyboard-tag", "test:ra-keyboard"},
                              {"outer-border", top},
                              {"title", name}});
    }
    // The keyboard popup's root view that the readout opened (null when
    // none).
    static CView* keyboardOf(CReadOutAlt* r) {
        for (CObject* child : r->getChildren())
            if (auto* popup = dynamic_cast<CView*>(child); popup && popup->getAttrBool("is-helper-window")) return popup;
        return nullptr;
    }
    // "virtual-keyboard-press" as a key of the popup runs it.
    std::string virtualKey(CReadOutAlt* r, const char* label) {
        CView* popup = keyboardOf(r);
        CAttrMap args;
        args.getOrCreate("key")->value.setText(CString(label));
        if (popup) args.getOrCreate("caps-button")->value.setText(popup->getFullName() + ".main.alpha.caps");
        return takeErrorText(r->runEvent(CString("virtual-keyboard-press"), args));
    }
};

}  // namespace

// Tab selects everything with the cursor at the end; a click places the
// cursor at the hit; a double click selects everything; a drag selects from
// the press to the pointer.
TEST_F(CReadOutAltFocusTest, HowTheCursorArrives) {
    CReadOutAlt* r = readout("r", {{"title", "abcd"}});
    ASSERT_NE(r, nullptr);
    focus(r, true);
    EXPECT_EQ(r->getCursorPos(), 4);
    EXPECT_EQ(r->getSelAnchor(), 0);
    EXPECT_EQ(r->getSelEnd(), 4);
    focus(nullptr);

    // "b" spans 15 .. 30 at scale 2; its left 60 % ends at 24.
    click(r, 20.0, 5.0);
    EXPECT_TRUE(r->isFocused());
    EXPECT_EQ(r->getCursorPos(), 1);
    EXPECT_FALSE(r->hasSelection());

    click(r, 20.0, 5.0, 2);
    EXPECT_EQ(r->getCursorPos(), 4);
    EXPECT_EQ(r->getSelAnchor(), 0);
    EXPECT_EQ(r->getSelEnd(), 4);

    press(r, 50.0, 5.0);
    moveTo(r, 10.0, 5.0);
    release();
    EXPECT_EQ(r->getCursorPos(), 1);
    EXPECT_EQ(r->getSelAnchor(), 3);
    EXPECT_EQ(r->getSelEnd(), 1);
}

// With "is-select-all-on-focus" the click that gives the focus leaves
// everything selected, also when the pointer moves while it is held; the
// next click places the cursor.
TEST_F(CReadOutAltFocusTest, SelectAllOnFocusSurvivesTheFocusingClick) {
    CReadOutAlt* r = readout("r", {{"title", "abcd"}, {"is-select-all-on-focus", "true"}});
    ASSERT_NE(r, nullptr);
    press(r, 20.0, 5.0);
    moveTo(r, 40.0, 5.0);
    release();
    EXPECT_EQ(r->getCursorPos(), 4);
    EXPECT_EQ(r->getSelAnchor(), 0);
    EXPECT_EQ(r->getSelEnd(), 4);
    click(r, 20.0, 5.0);
    EXPECT_EQ(r->getCursorPos(), 1);
    EXPECT_FALSE(r->hasSelection());
}

// The mouse over the field changes its colour state only: the text takes
// the hover colour, no "hover" view state is set; the focus shows the same
// colour.
TEST_F(CReadOutAltFocusTest, HoverChangesOnlyTheColourState) {
    CReadOutAlt* r = readout("r", {{"title", "a"}, {"has-view-states", "true"}});
    ASSERT_NE(r, nullptr);
    frame();
    const int x = 20 + 7;  // the middle of "a"
    const int y = 20 + 8;
    EXPECT_EQ(shown(x, y), rgbOf("Text"));
    moveTo(r, 7.0, 8.0);
    frame();
    EXPECT_TRUE(r->isHover());
    EXPECT_FALSE(r->isStateSet(CString("hover")));
    EXPECT_EQ(shown(x, y), rgbOf("Text_Hover"));
    moveTo(main, 300.0, 150.0);
    frame();
    EXPECT_FALSE(r->isHover());
    EXPECT_EQ(shown(x, y), rgbOf("Text"));
    focus(r);
    frame();
    EXPECT_EQ(shown(x, y), rgbOf("Text_Hover"));
}

// The keyboard opens below the focused field in the layout pass after the
// focus; its keys type through the field's own key handling: letters upper
// case while the caps button is active, "CAPS" switches it, "OK" ends the
// edit, which closes the keyboard and reports the text.
TEST_F(CReadOutAltFocusTest, KeyboardTypesAndOkCommits) {
    CReadOutAlt* r = keyboardReadout("r", "l10 t10");
    ASSERT_NE(r, nullptr);
    ReadOutAltListener* heard = listenTo(r);
    ASSERT_NE(heard, nullptr);
    focus(r, true);
    EXPECT_EQ(openPopups().size(), 0u);
    frame();
    CView* popup = keyboardOf(r);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(openPopups().size(), 1u);
    EXPECT_EQ(utf8(editor->getAttrStr("last-virtual-keyboard")), utf8(popup->getAttrStr("window")));
    CObject* caps = popup->findObject(CString(".main.alpha.caps"));
    ASSERT_NE(caps, nullptr);

    EXPECT_EQ(virtualKey(r, "Q"), "");
    EXPECT_EQ(virtualKey(r, "CAPS"), "");
    EXPECT_FALSE(caps->getAttrBool("is-active"));
    EXPECT_EQ(virtualKey(r, "W"), "");
    EXPECT_EQ(virtualKey(r, "7"), "");
    EXPECT_EQ(virtualKey(r, " "), "");
    EXPECT_EQ(virtualKey(r, "Bkspace"), "");
    EXPECT_EQ(virtualKey(r, "CAPS"), "");
    EXPECT_TRUE(caps->getAttrBool("is-active"));
    EXPECT_EQ(virtualKey(r, "E"), "");
    EXPECT_EQ(virtualKey(r, ""), "");
    EXPECT_EQ(text(r), "Qw7E");
    EXPECT_EQ(heard->heard, Names{});

    EXPECT_EQ(virtualKey(r, "OK"), "");
    pump();
    EXPECT_FALSE(r->isFocused());
    EXPECT_EQ(heard->heard, (Names{"r:Qw7E"}));
    EXPECT_EQ(openPopups().size(), 0u);
    EXPECT_EQ(editor->getFocusGuardTime(), 0.0);
}

// "Cancel" is Escape: the text of the first key, nothing reported.
TEST_F(CReadOutAltFocusTest, KeyboardCancelRestores) {
    CReadOutAlt* r = keyboardReadout("r", "l10 t10");
    ASSERT_NE(r, nullptr);
    ReadOutAltListener* heard = listenTo(r);
    focus(r, true);
    frame();
    EXPECT_EQ(virtualKey(r, "X"), "");
    EXPECT_EQ(text(r), "X");
    EXPECT_EQ(virtualKey(r, "Cancel"), "");
    pump();
    EXPECT_EQ(text(r), "r");
    EXPECT_FALSE(r->isFocused());
    EXPECT_EQ(heard->heard, Names{});
    EXPECT_EQ(openPopups().size(), 0u);
}

// One keyboard per window: a field that opens its keyboard first closes
// the one that the window names last, even when its own field kept it.
TEST_F(CReadOutAltFocusTest, ASecondKeyboardClosesTheFirst) {
    CReadOutAlt* a = keyboardReadout("a", "l10 t10");
    CReadOutAlt* b = keyboardReadout("b", "l10 t30");
    ASSERT_TRUE(a && b);
    focus(a, true);
    frame();
    ASSERT_NE(keyboardOf(a), nullptr);
    const std::string first = utf8(editor->getAttrStr("last-virtual-keyboard"));

    // The user's setting off while "a" leaves: its keyboard stays.
    ASSERT_EQ(set(settings, "show-virtual-keyboard", "false"), "");
    focus(nullptr);
    pump();
    EXPECT_EQ(openPopups().size(), 1u);
    ASSERT_EQ(set(settings, "show-virtual-keyboard", "true"), "");

    focus(b, true);
    frame();
    CView* second = keyboardOf(b);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(openPopups().size(), 1u);
    EXPECT_EQ(utf8(editor->getAttrStr("last-virtual-keyboard")), utf8(second->getAttrStr("window")));
    EXPECT_NE(utf8(editor->getAttrStr("last-virtual-keyboard")), first);

    // Tab from "b" to "a" (a group of their own): "b"'s keyboard goes with
    // its focus, "a" opens one.
    focus(a, true);
    frame();
    EXPECT_EQ(openPopups().size(), 1u);
    EXPECT_NE(keyboardOf(a), nullptr);
}

// While the keyboard opens the window ignores the loss of the focus for
// 0.2 s of frame time; without the user's setting, or without the settings
// object, there is no keyboard and no guard.
TEST_F(CReadOutAltFocusTest, TheFocusGuardWhileTheKeyboardOpens) {
    struct Row {
        const char* name;
        const char* setting;  // "none": no settings object
        bool keyboard;
    };
    const Row rows[] = {{"on", "true", true}, {"off", "false", false}, {"no settings", "none", false}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string(row.setting) == "none") {
            CObject::destroy(settings);
            settings = nullptr;
        } else {
            ASSERT_EQ(set(settings, "show-virtual-keyboard", row.setting), "");
        }
        const std::string name = "r" + std::to_string(n++);
        CReadOutAlt* r = keyboardReadout(name.c_str(), "l10 t10");
        ASSERT_NE(r, nullptr);
        focus(r, true);
        frame();
        EXPECT_EQ(keyboardOf(r) != nullptr, row.keyboard);
        EXPECT_EQ(openPopups().size(), row.keyboard ? 1u : 0u);
        ASSERT_EQ(takeErrorText(editor->runEvent(CString("focus-lost"))), "");
        EXPECT_EQ(r->isFocused(), row.keyboard);
        wait(250);
        ASSERT_EQ(takeErrorText(editor->runEvent(CString("focus-lost"))), "");
        EXPECT_FALSE(r->isFocused());
        pump();
        EXPECT_EQ(openPopups().size(), 0u);
        CObject::destroy(r);
    }
}
