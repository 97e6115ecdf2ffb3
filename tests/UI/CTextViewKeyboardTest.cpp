// The text view's on-screen keyboard in windows on the headless platform:
// key captions as key presses (the caps button's state, exact captions,
// letters outside A to Z untouched), one keyboard per window (the first
// view's closes before the second's opens, and so does the one the window
// names last), the window's guard against the focus loss that opening it
// causes, and no keyboard without the user's setting or the settings.

#include <string>
#include <vector>

#include "UI/TextViewInputTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// "test:tvk-keyview": a text view that records the key presses it gets as
// "<keycode> ctrl=<0|1> shift=<0|1>" instead of handling them.
class KeyRecordingView : public CTextView {
    TRV_OBJECT_CLASS(KeyRecordingView, CTextView)
public:
    CError* onKeyPress(CAttrMap& args) override {
        auto arg = [&args](const char* name) {
            const CAttrValue* value = args.findAttr(name);
            return value ? value->getInt() : -1;
        };
        keys.push_back(std::to_string(arg("keycode")) + " ctrl=" + std::to_string(arg("is-ctrl")) +
                       " shift=" + std::to_string(arg("is-shift")));
        return nullptr;
    }
    std::vector<std::string> keys;
};

TRV_CLASS_INFO_BEGIN(KeyRecordingView)
TRV_CLASS_INFO_END

const CCreatorTableEntry kTextViewKeyboardTestCreators[] = {
    creatorRow<KeyRecordingView>("test:tvk-keyview"),
    TRV_CREATOR_END,
};

class CTextViewKeyboardTest : public TextViewInputTest {
protected:
    void SetUp() override {
        TextViewInputTest::SetUp();
        registerTestCreators(kTextViewKeyboardTestCreators);
    }
    // An editable field that opens the keyboard "test:tvi-keyboard".
    CTextView* field(const char* name, int x = 10) {
        return textView(name, {{"title", name},
                               {"is-virtual-keyboard-allowed", "true"},
                               {"virtual-keyboard-tag", "test:tvi-keyboard"}},
                        nullptr, x, 10, 60, 20);
    }
    // The window of the view's keyboard, or null.
    PopupTestWindow* keyboardOf(CTextView* view) {
        const CString* name = view->getLocalPopupName();
        return !name || name->isEmpty() ? nullptr : dynamic_cast<PopupTestWindow*>(ui->findObject(*name));
    }
};

}  // namespace

TEST_F(CTextViewKeyboardTest, KeyCaptionsBecomeKeyPresses) {
    CObject* caps = plain(ui, "caps");
    ASSERT_NE(caps, nullptr);
    CAttrMap map;
    map.getOrCreate("font-name")->value.setText(CString("shared::text-fonts"));
    KeyRecordingView* view = nullptr;
    ASSERT_EQ(takeErrorText(rootView->createChild(&view, CString("test:tvk-keyview"), CString("keys"), false, nullptr,
                                                  &map)),
              "");
    ASSERT_NE(view, nullptr);
    struct Case {
        const char* key;
        const char* capsActive;  // the caps button's "is-active" before; nullptr: no caps button
        const char* sent;        // "" for no key press
        int capsAfter;
    };
    const Case cases[] = {
        {"OK", "0", "57350 ctrl=0 shift=0", 0},       {"Cancel", "0", "57345 ctrl=0 shift=0", 0},
        {"Bkspace", "0", "57348 ctrl=0 shift=0", 0},  {"Tab", "1", "57349 ctrl=0 shift=0", 1},
        {"CAPS", "0", "", 1},                          {"CAPS", "1", "", 0},
        {"CAPS", nullptr, "", -1},                     {"ok", "0", "111 ctrl=0 shift=0", 0},
        {"Caps", "0", "99 ctrl=0 shift=0", 0},         {"Caps", "1", "67 ctrl=0 shift=0", 1},
        {"Q", "0", "113 ctrl=0 shift=0", 0},           {"Q", "1", "81 ctrl=0 shift=0", 1},
        {"Q", nullptr, "113 ctrl=0 shift=0", -1},      {"q", "1", "113 ctrl=0 shift=0", 1},
        {"\xC3\x89", "0", "201 ctrl=0 shift=0", 0},    {"\xC3\x89", "1", "201 ctrl=0 shift=0", 1},
        {"\xC3\xA9", "1", "233 ctrl=0 shift=0", 1},    {"", "0", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " caps " + (c.capsActive ? c.capsActive : "none"));
        if (c.capsActive) {
            ASSERT_EQ(set(caps, "is-active", c.capsActive), "");
        }
        CAttrMap args;
        args.getOrCreate("key")->value.setText(CString::fromUtf8(c.key));
        if (c.capsActive) args.getOrCreate("caps-button")->value.setText(caps->getFullName());
        ASSERT_EQ(takeErrorText(view->runEvent(CString("virtual-keyboard-press"), args)), "");
        EXPECT_EQ(view->keys, c.sent[0] ? Names{c.sent} : Names{});
        view->keys.clear();
        if (c.capsActive) {
            EXPECT_EQ(caps->getAttrInt("is-active"), c.capsAfter);
        }
    }
}

TEST_F(CTextViewKeyboardTest, FocusOpensTheKeyboardAndBlurClosesIt) {
    CTextView* a = field("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(focus(a, true), "");
    PopupTestWindow* keyboard = keyboardOf(a);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(keyboard->isOpen());
    EXPECT_EQ(utf8(keyboard->getRootView()->getAttrStr("window-tag")), "test:tvi-keyboard");
    EXPECT_EQ(main->getAttrStr("last-virtual-keyboard"), keyboard->getFullName());
    // The keyboard's keys type into the field.
    ASSERT_EQ(run(a, "virtual-keyboard-press", {{"key", "Z"}}), "");
    EXPECT_EQ(text(a), "z");

    ASSERT_EQ(focus(""), "");
    EXPECT_FALSE(keyboard->isOpen());
}

TEST_F(CTextViewKeyboardTest, OneKeyboardAtATimePerWindow) {
    CTextView* a = field("a");
    CTextView* b = field("b", 100);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(focus(a), "");
    PopupTestWindow* first = keyboardOf(a);
    ASSERT_NE(first, nullptr);

    // The focus moves to b: a's keyboard closes, b's opens.
    ASSERT_EQ(focus(b), "");
    PopupTestWindow* second = keyboardOf(b);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(second->isOpen());
    EXPECT_EQ(main->getAttrStr("last-virtual-keyboard"), second->getFullName());

    // A keyboard that the window names last goes too, whoever opened it.
    PopupTestWindow* other = openWindow(rootView, "test:pp-popup", "other");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(focus(""), "");
    ASSERT_EQ(set(main, "last-virtual-keyboard", utf8(other->getFullName()).c_str()), "");
    ASSERT_EQ(focus(a), "");
    EXPECT_FALSE(other->isOpen());
    ASSERT_NE(keyboardOf(a), nullptr);
    EXPECT_TRUE(keyboardOf(a)->isOpen());
}

TEST_F(CTextViewKeyboardTest, TheWindowIgnoresTheFocusLossOfTheKeyboardOpening) {
    CTextView* a = field("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(focus(a), "");
    ASSERT_NE(keyboardOf(a), nullptr);
    EXPECT_DOUBLE_EQ(main->getFocusGuardTime(), shared->getFrameTime() + 0.2);

    ASSERT_EQ(run(main, "focus-lost"), "");
    EXPECT_EQ(focused(), utf8(a->getFullName()));
    advance(150);
    ASSERT_EQ(run(main, "focus-lost"), "");
    EXPECT_EQ(focused(), utf8(a->getFullName()));
    advance(100);
    ASSERT_EQ(run(main, "focus-lost"), "");
    EXPECT_EQ(focused(), "");
    EXPECT_FALSE(a->isFocused());
}

TEST_F(CTextViewKeyboardTest, NoKeyboardWithoutTheSettingOrTheSettings) {
    CTextView* a = field("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(set(settings, "show-virtual-keyboard", "false"), "");
    ASSERT_EQ(focus(a), "");
    EXPECT_EQ(keyboardOf(a), nullptr);
    EXPECT_DOUBLE_EQ(main->getFocusGuardTime(), 0.0);
    ASSERT_EQ(focus(""), "");

    // Without the settings the keyboard counts as off; the miss is logged
    // once.
    CObject::destroy(settings);
    settings = nullptr;
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(focus(a), "");
        EXPECT_EQ(keyboardOf(a), nullptr);
        ASSERT_EQ(focus(""), "");
    }
    int misses = 0;
    for (const std::string& line : log.lines) misses += line.find("ui.global-settings") != std::string::npos;
    EXPECT_EQ(misses, 1);
}
