// The alternative readout's keys, pressed on the window's surface: typing
// under the length and accept rules, deleting, moving by character and
// word, Shift selection, the clipboard, the word-grained undo history and
// its limit, Escape, and Tab along a tab group.

#include <string>
#include <vector>

#include "Core/CClipboard.h"
#include "UI/CViewArea.h"
#include "UI/ReadOutAltTestSupport.h"

namespace {

using namespace rakeys;
using Names = std::vector<std::string>;

// A key with its modifiers.
struct K {
    std::int32_t code;
    std::uint32_t mods = 0;
};

// The typed characters of a text.
std::vector<K> typed(const char* text) {
    std::vector<K> out;
    for (const char* c = text; *c; ++c) out.push_back(K{static_cast<unsigned char>(*c)});
    return out;
}

std::vector<K> operator+(std::vector<K> a, const std::vector<K>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const K kUndo{'z', kCtrl};
const K kRedo{'y', kCtrl};

class CReadOutAltKeysTest : public ReadOutAltTest {
protected:
    void SetUp() override {
        ReadOutAltTest::SetUp();
        openEditor(1.0);
    }

    // The focus given to the readout: start -2 by Tab (all selected, the
    // cursor at the end), -1 without Tab (no cursor), n >= 0 by Tab and
    // then Home and n times Right.
    void start(CReadOutAlt* r, int at) {
        focus(r, at != -1);
        if (at < 0) return;
        key(kHome);
        for (int i = 0; i < at; ++i) key(kRight);
    }
};

}  // namespace

TEST_F(CReadOutAltKeysTest, KeySequences) {
    struct Row {
        const char* name;
        ReadOutAttrs attrs;
        const char* title;
        int start;
        std::vector<K> keys;
        const char* text;
        std::int32_t cursor, anchor, end;
        const char* clipboard;  // before the keys and after them
        const char* clipboardAfter;
    };
    const ReadOutAttrs max4 = {{"max-paragraph-length", "4"}};
    const ReadOutAttrs words = {{"word-break-chars", " "}};
    const Row rows[] = {
        {"typing replaces the selection", {}, "abc", -2, typed("x"), "x", 1, -1, -1, "", ""},
        {"full field: typing does nothing", max4, "abcd", -2, typed("x"), "abcd", 4, 0, 4, "", ""},
        {"full field: a paste replaces the selection", max4, "abcd", -2, {{'v', kCtrl}}, "z", 1, -1, -1, "z", "z"},
        {"a paste is cut to the limit", max4, "ab", 2, {{'v', kCtrl}}, "abxy", 4, -1, -1, "xyz", "xyz"},
        {"accepted characters only", {{"accept-chars", "0123456789"}}, "1", 1, typed("a2") + std::vector<K>{{'v', kCtrl}},
         "1234", 4, -1, -1, "3x4", "3x4"},
        {"undo: the space belongs to the word before", words, "", -2, typed("a b") + std::vector<K>{kUndo}, "a ", 2,
         -1, -1, "", ""},
        {"undo twice: the text of the first key", words, "", -2, typed("a b") + std::vector<K>{kUndo, kUndo}, "", 0,
         -1, -1, "", ""},
        {"redo goes forward again", words, "", -2, typed("a b") + std::vector<K>{kUndo, kUndo, kRedo}, "a ", 2, -1,
         -1, "", ""},
        {"redo with Shift+Control+Z", words, "", -2,
         typed("a b") + std::vector<K>{kUndo, kUndo, {'z', kCtrl | kShift}}, "a ", 2, -1, -1, "", ""},
        {"undo as the first key changes nothing", {}, "abc", -2, {kUndo}, "abc", 3, 0, 3, "", ""},
        {"Forward Delete at the end", {}, "abc", 3, {{kDelete}}, "abc", 3, -1, -1, "", ""},
        {"Forward Delete inside", {}, "abc", 1, {{kDelete}}, "ac", 1, -1, -1, "", ""},
        {"Backspace at 0", {}, "abc", 0, {{kBackSpace}}, "abc", 0, -1, -1, "", ""},
        {"Backspace inside", {}, "abc", 2, {{kBackSpace}}, "ac", 1, -1, -1, "", ""},
        {"Backspace with a selection", {}, "abcd", 1, {{kEnd, kShift}, {kBackSpace}}, "a", 1, -1, -1, "", ""},
        {"Control+Backspace: back to the word start", words, "ab cd", 5, {{kBackSpace, kCtrl}}, "ab ", 3, -1, -1, "",
         ""},
        {"Control+Forward Delete: up to the next word", words, "ab cd", 1, {{kDelete, kCtrl}}, "acd", 1, -1, -1, "",
         ""},
        // Inside leading word-break characters the word stop forward is the
        // first word's start.
        {"Control+Forward Delete before the first word", words, "   abc", 1, {{kDelete, kCtrl}}, " abc", 1, -1, -1,
         "", ""},
        {"Control+Right before the first word", words, "   abc", 1, {{kRight, kCtrl}}, "   abc", 3, -1, -1, "", ""},
        {"Control+Right: next word start", words, "ab cd  ef", 0, {{kRight, kCtrl}, {kRight, kCtrl}}, "ab cd  ef", 7,
         -1, -1, "", ""},
        {"Control+Right in the last word: the end", words, "ab cd  ef", 8, {{kRight, kCtrl}}, "ab cd  ef", 9, -1, -1,
         "", ""},
        {"Control+Left: this word's start, then the one before", words, "ab cd  ef", 4,
         {{kLeft, kCtrl}, {kLeft, kCtrl}}, "ab cd  ef", 0, -1, -1, "", ""},
        {"Control+Left between words", words, "ab cd  ef", 6, {{kLeft, kCtrl}}, "ab cd  ef", 3, -1, -1, "", ""},
        {"Shift+End from 2", {}, "abcd", 2, {{kEnd, kShift}}, "abcd", 4, 2, 4, "", ""},
        {"then Left: the selection's start", {}, "abcd", 2, {{kEnd, kShift}, {kLeft}}, "abcd", 2, -1, -1, "", ""},
        {"Shift+Left twice", {}, "abcd", 3, {{kLeft, kShift}, {kLeft, kShift}}, "abcd", 1, 3, 1, "", ""},
        {"select all", {}, "abc", 1, {{'a', kCtrl}}, "abc", 3, 0, 3, "", ""},
        {"copy without a selection", {}, "abc", 1, {{'c', kCtrl}}, "abc", 1, -1, -1, "keep", "keep"},
        {"copy a selection", {}, "abcd", 1, {{kRight, kShift}, {kRight, kShift}, {'c', kCtrl}}, "abcd", 3, 1, 3,
         "keep", "bc"},
        {"cut a selection", words, "abc def", 4, {{kEnd, kShift}, {'x', kCtrl}}, "abc ", 4, -1, -1, "keep", "def"},
        {"cut, then undo", words, "abc def", 4, {{kEnd, kShift}, {'x', kCtrl}, kUndo}, "abc def", 7, -1, -1, "keep",
         "def"},
        // With the focus but without a cursor the keys act at the end.
        {"typing without a cursor", {}, "abc", -1, typed("x"), "abcx", 4, -1, -1, "", ""},
        {"Forward Delete without a cursor", {}, "abc", -1, {{kDelete}}, "abc", -1, -1, -1, "", ""},
        {"pasting without a cursor", {}, "abc", -1, {{'v', kCtrl}}, "abcyz", 5, -1, -1, "yz", "yz"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "r" + std::to_string(n++);
        ReadOutAttrs attrs = row.attrs;
        attrs.push_back({"title", row.title});
        CReadOutAlt* r = readout(name.c_str(), attrs);
        ASSERT_NE(r, nullptr);
        setClipboardText(CString(row.clipboard));
        start(r, row.start);
        for (const K& k : row.keys) key(k.code, k.mods);
        EXPECT_EQ(text(r), row.text);
        EXPECT_EQ(r->getCursorPos(), row.cursor);
        EXPECT_EQ(r->getSelAnchor(), row.anchor);
        EXPECT_EQ(r->getSelEnd(), row.end);
        CString clip;
        getClipboardText(clip);
        EXPECT_EQ(utf8(clip), row.clipboardAfter);
        focus(nullptr);
        CObject::destroy(r);
    }
}

// Codes above 0xDFFF outside the key map change nothing (the window drops
// 0xE00F before it; the field ignores it too), as does a code below 1.
TEST_F(CReadOutAltKeysTest, CodesOutsideTheMapDoNothing) {
    CReadOutAlt* r = readout("r", {{"title", "abc"}});
    ASSERT_NE(r, nullptr);
    start(r, 1);
    for (std::int32_t code : {0xE00F, 0xE002, 0xE01A, 0x10000, 0}) {
        SCOPED_TRACE(code);
        CAttrMap args;
        args.getOrCreate("keycode")->value.setInt(code);
        ASSERT_EQ(takeErrorText(r->runEvent(CString("key-press"), args)), "");
        EXPECT_EQ(text(r), "abc");
        EXPECT_EQ(r->getCursorPos(), 1);
    }
}

// Escape after edits and undos: the text of the first key press, the field
// left, nothing reported.
TEST_F(CReadOutAltKeysTest, EscapeRestoresTheTextOfTheFirstKey) {
    CReadOutAlt* r = readout("r", {{"title", "abc"}, {"word-break-chars", " "}});
    ASSERT_NE(r, nullptr);
    ReadOutAltListener* heard = listenTo(r);
    ASSERT_NE(heard, nullptr);
    start(r, 3);
    type("d e");
    key(kUndo.code, kUndo.mods);
    type("x");
    ASSERT_EQ(text(r), "abcd x");
    key(kEscape);
    EXPECT_EQ(text(r), "abc");
    EXPECT_FALSE(r->isFocused());
    EXPECT_EQ(utf8(shared->getKeyFocusViewName()), "");
    EXPECT_EQ(heard->heard, Names{});
    EXPECT_EQ(editor->getFocusGuardTime(), 0.0);
}

// Every state beyond the hundredth pushes the oldest out: undoing all the
// way back stops at the oldest state kept.
TEST_F(CReadOutAltKeysTest, TheUndoHistoryKeepsAHundredStates) {
    CReadOutAlt* r = readout("r", {{"word-break-chars", " "}, {"width", "400"}});
    ASSERT_NE(r, nullptr);
    start(r, -2);
    std::string all;
    for (int i = 0; i < 120; ++i) all += "a ";
    type(all.c_str());
    // The states: "" and "a " x k before the k + 1-th "a", k = 1 .. 119.
    EXPECT_EQ(r->getLiveHistory().states.count(), CReadOutAlt::kMaxUndoStates);
    for (int i = 0; i < 150; ++i) key(kUndo.code, kUndo.mods);
    // The first undo recorded "a " x 120 too, which left "a " x 21 the
    // oldest state.
    EXPECT_EQ(text(r).size(), 42u);
    EXPECT_EQ(r->getLiveHistory().states.count(), CReadOutAlt::kMaxUndoStates);
    key(kRedo.code, kRedo.mods);
    EXPECT_EQ(text(r).size(), 44u);
}

// Tab moves to the next readout of the group, Shift+Tab to the previous,
// round the ends, past members that are hidden, disabled or inside a
// disabled view; Tab selects the new field's text; a group with one usable
// member keeps the focus.
TEST_F(CReadOutAltKeysTest, TabMovesAlongTheGroup) {
    const ReadOutAttrs group = {{"tab-group", "g"}, {"value-list-manual-tag", "test:ra-list"}};
    auto member = [&](const char* name, const char* top, ReadOutAttrs extra = {}, CObject* parent = nullptr) {
        ReadOutAttrs attrs = group;
        attrs.push_back({"outer-border", top});
        attrs.push_back({"title", name});
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        return readout(name, attrs, parent);
    };
    CReadOutAlt* a = member("a", "l10 t0");
    CReadOutAlt* hidden = member("hidden", "l10 t14", {{"is-hidden", "true"}});
    CReadOutAlt* b = member("b", "l10 t28");
    CReadOutAlt* off = member("off", "l10 t42", {{"is-disabled", "true"}});
    CView* box = view(main, "box", {{"is-disabled", "true"}});
    ASSERT_NE(box, nullptr);
    CReadOutAlt* inside = member("inside", "l10 t56", {}, box);
    CReadOutAlt* c = member("c", "l80 t0");
    ASSERT_TRUE(a && hidden && b && off && inside && c);
    ASSERT_FALSE(hidden->getArea()->isEffectiveVisible());

    struct Step {
        std::uint32_t mods;
        CReadOutAlt* focused;
    };
    focus(a);
    const Step steps[] = {{0, b}, {0, c}, {0, a}, {kShift, c}, {kShift, b}, {kShift, a}};
    for (const Step& step : steps) {
        key(kTab, step.mods);
        EXPECT_EQ(utf8(shared->getKeyFocusViewName()), utf8(step.focused->getFullName()));
        EXPECT_TRUE(step.focused->isFocused());
        EXPECT_EQ(step.focused->getSelAnchor(), 0);
        EXPECT_EQ(step.focused->getCursorPos(), 1);
    }

    ASSERT_EQ(set(b, "is-disabled", "true"), "");
    ASSERT_EQ(set(c, "is-disabled", "true"), "");
    key(kTab);
    EXPECT_EQ(utf8(shared->getKeyFocusViewName()), "ui.main.a");
    EXPECT_TRUE(a->isFocused());
}
