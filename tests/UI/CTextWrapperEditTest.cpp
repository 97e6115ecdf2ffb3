// Editing with the text wrapper: keys, clipboard, undo, mouse and paragraph
// selection. The text is left-aligned in a width of 300, not wrapped; each
// paragraph of the fixture font is one line 10 high (TextTestSupport.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Core/CClipboard.h"
#include "TextTestSupport.h"

namespace {

using texttest::TextFixture;

// One key press: code is either a typed character or a CTextWrapper key constant; command stands
// for Control.
struct TextWrapperEditKey {
    std::int32_t code;
    bool command;
    bool shift;
};

// A key sequence: characters type themselves; "{Name}" is a key, with "C-"
// for Control and "S-" for Shift in front of the name.
std::vector<TextWrapperEditKey> parseKeys(const char* text) {
    // Names usable inside braces; letters such as "A" or "V" map to the select-all and paste
    // commands and only make sense with "C-" in front.
    static const struct {
        const char* name;
        std::int32_t code;
    } kNames[] = {
        {"Esc", CTextWrapper::kKeyEscape},   {"Del", CTextWrapper::kKeyDelete},
        {"Bksp", CTextWrapper::kKeyBackspace}, {"Tab", CTextWrapper::kKeyTab},
        {"Ret", CTextWrapper::kKeyReturn},   {"Home", CTextWrapper::kKeyHome},
        {"End", CTextWrapper::kKeyEnd},      {"PgUp", CTextWrapper::kKeyPageUp},
        {"PgDn", CTextWrapper::kKeyPageDown}, {"Left", CTextWrapper::kKeyLeft},
        {"Right", CTextWrapper::kKeyRight},  {"Up", CTextWrapper::kKeyUp},
        {"Down", CTextWrapper::kKeyDown},    {"A", CTextWrapper::kKeySelectAll},
        {"X", CTextWrapper::kKeyCut},        {"C", CTextWrapper::kKeyCopy},
        {"V", CTextWrapper::kKeyPaste},      {"Z", CTextWrapper::kKeyUndo},
        {"Y", CTextWrapper::kKeyRedo},
    };
    std::vector<TextWrapperEditKey> keys;
    for (const char* p = text; *p;) {
        if (*p != '{') {
            // The byte goes through unsigned char so a character above 127 gives a positive code
            // rather than a negative one.
            keys.push_back({static_cast<unsigned char>(*p++), false, false});
            continue;
        }
        // The sequence must close each brace; the name is everything between the braces, and
        // parsing resumes just past "}".
        const char* close = std::strchr(p, '}');
        std::string name(p + 1, close);
        p = close + 1;
        TextWrapperEditKey key{0, false, false};
        // Prefixes are stripped one at a time in any order, so "{C-S-Left}" and "{S-C-Left}" both
        // set command and shift.
        for (;;) {
            if (name.rfind("C-", 0) == 0) key.command = true;
            else if (name.rfind("S-", 0) == 0) key.shift = true;
            else break;
            name = name.substr(2);
        }
        // An unknown name leaves code 0; the test fails on it, but the key is still pushed so the
        // sequence keeps its length.
        for (const auto& entry : kNames)
            if (name == entry.name) key.code = entry.code;
        EXPECT_NE(key.code, 0) << name;
        keys.push_back(key);
    }
    return keys;
}

class CTextWrapperEditTest : public TextFixture {
protected:
    void SetUp() override {
        TextFixture::SetUp();
        freshWrapper();
    }

    // A new wrapper (with no undo history) in the test's settings.
    void freshWrapper() {
        // Deleting the old wrapper first resets undo history, read-only state and every other
        // setting a previous case changed.
        delete wrapper;
        wrapper = new CTextWrapper(&owner);
        ASSERT_EQ(takeErrorText(wrapper->setFontObject(fonts)), "");
        wrapper->setAlignment(CTextWrapper::kAlignLeft);
        wrapper->setWidth(300.0);
    }

    void placeCursor(int paragraph, int charIndex) {
        // Moving the cursor and then collapsing the selection leaves no selection, so a following
        // key acts at the cursor alone.
        wrapper->setPos(paragraph, charIndex, wrapper->cursor, false, true, false);
        wrapper->collapseSelection(false);
    }

    // Presses the keys; true when one of them asked to finish.
    bool press(const char* keys) {
        // The finish flags are ORed over all keys, so an Escape anywhere in the sequence makes the
        // whole call return true.
        bool finished = false;
        for (const TextWrapperEditKey& key : parseKeys(keys)) {
            bool finish = false;
            wrapper->handleKey(key.code, key.command, key.shift, finish);
            finished = finished || finish;
        }
        return finished;
    }

    std::string clipboardText() {
        CString text;
        getClipboardText(text);
        return utf8(text);
    }

    // The cursor as (paragraph, character).
    std::pair<int, int> cursorAt() {
        // The cursor holds a character index; paragraphOf gives its paragraph, and the two
        // together make a pair that compares directly with the cases' expected positions.
        return {wrapper->paragraphOf(wrapper->cursor), int(wrapper->cursor.charIndex)};
    }
};

// Gives "p0", "p1", ...; with 15 of them the last, "p14", has 3 characters, which the page-down
// cases rely on.
std::vector<std::string> numbered(int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back("p" + std::to_string(i));
    return texts;
}

}  // namespace

// Key sequence -> paragraphs, cursor and clipboard.
TEST_F(CTextWrapperEditTest, Keys) {
    // One case: starting texts and cursor, the keys, then the expected paragraphs, cursor and
    // clipboard, plus the wrapper settings applied before typing.
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::pair<int, int> start;
        const char* keys;
        std::vector<std::string> expected;
        std::pair<int, int> cursor;
        const char* clipboardBefore;
        // A null expected clipboard means it must still hold clipboardBefore after the keys.
        const char* clipboardAfter;  // null: unchanged
        // An empty string accepts every character; otherwise only the listed ones are inserted, by
        // typing or by paste.
        const char* acceptChars;
        // Characters allowed per paragraph; 0 sets no limit.
        int maxLength;
        bool readOnly;
        bool finish;
    };
    const std::vector<std::string> fifteen = numbered(15);
    // Behaviour the cases pin down: Tab inserts four spaces; Control+Return keeps a newline inside
    // the paragraph; copying several paragraphs writes "[BR]" for inner newlines and "\r\n"
    // between paragraphs; a paste splits on line breaks, dropping the empty piece of "\n\n" but
    // keeping the one of "\r\n\r\n"; page down moves 10 paragraphs, stops at the last one, then
    // goes to its end.
    const Case cases[] = {
        {"tab", {""}, {0, 0}, "{Tab}", {"    "}, {0, 4}, "", nullptr, "", 0, false, false},
        {"tab inside", {"ab"}, {0, 1}, "{Tab}", {"a    b"}, {0, 5}, "", nullptr, "", 0, false, false},
        {"return splits", {"abcd"}, {0, 2}, "{Ret}", {"ab", "cd"}, {1, 0}, "", nullptr, "", 0, false, false},
        {"control return", {"abcd"}, {0, 2}, "{C-Ret}", {"ab\ncd"}, {0, 3}, "", nullptr, "", 0, false, false},
        {"page down", fifteen, {0, 1}, "{PgDn}", fifteen, {10, 1}, "", nullptr, "", 0, false, false},
        {"page down twice", fifteen, {0, 1}, "{PgDn}{PgDn}", fifteen, {14, 1}, "", nullptr, "", 0, false, false},
        {"page down past", fifteen, {0, 1}, "{PgDn}{PgDn}{PgDn}", fifteen, {14, 3}, "", nullptr, "", 0, false, false},
        {"page up", fifteen, {12, 2}, "{PgUp}", fifteen, {2, 2}, "", nullptr, "", 0, false, false},
        {"down", {"ab", "cd"}, {0, 1}, "{Down}", {"ab", "cd"}, {1, 1}, "", nullptr, "", 0, false, false},
        {"down on last", {"ab", "cd"}, {1, 1}, "{Down}", {"ab", "cd"}, {1, 2}, "", nullptr, "", 0, false, false},
        {"up on first", {"ab", "cd"}, {0, 1}, "{Up}", {"ab", "cd"}, {0, 0}, "", nullptr, "", 0, false, false},
        {"end", {"abc"}, {0, 1}, "{End}", {"abc"}, {0, 3}, "", nullptr, "", 0, false, false},
        {"control end", {"ab", "cd"}, {0, 1}, "{C-End}", {"ab", "cd"}, {1, 2}, "", nullptr, "", 0, false, false},
        {"control home", {"ab", "cd"}, {1, 1}, "{C-Home}", {"ab", "cd"}, {0, 0}, "", nullptr, "", 0, false, false},
        {"word left", {"hello world"}, {0, 11}, "{C-Left}", {"hello world"}, {0, 6}, "", nullptr, "", 0, false,
         false},
        {"word left twice", {"hello world"}, {0, 11}, "{C-Left}{C-Left}", {"hello world"}, {0, 0}, "", nullptr, "",
         0, false, false},
        {"word right", {"hello world"}, {0, 0}, "{C-Right}", {"hello world"}, {0, 5}, "", nullptr, "", 0, false,
         false},
        {"left across paragraphs", {"ab", "cd"}, {1, 0}, "{Left}", {"ab", "cd"}, {0, 2}, "", nullptr, "", 0, false,
         false},
        {"backspace", {"abc"}, {0, 1}, "{Bksp}", {"bc"}, {0, 0}, "", nullptr, "", 0, false, false},
        {"delete", {"abc"}, {0, 1}, "{Del}", {"ac"}, {0, 1}, "", nullptr, "", 0, false, false},
        {"delete at the end", {"ab"}, {0, 2}, "{Del}", {"ab"}, {0, 2}, "", nullptr, "", 0, false, false},
        {"backspace joins", {"ab", "cd"}, {1, 0}, "{Bksp}", {"abcd"}, {0, 2}, "", nullptr, "", 0, false, false},
        {"control backspace", {"hello world"}, {0, 11}, "{C-Bksp}", {"hello "}, {0, 6}, "", nullptr, "", 0, false,
         false},
        {"copy one paragraph", {"a\nb"}, {0, 0}, "{C-A}{C-C}", {"a\nb"}, {0, 1}, "", "a\nb", "", 0, false, false},
        {"copy two", {"a\nb", "c"}, {0, 0}, "{C-A}{C-C}", {"a\nb", "c"}, {0, 1}, "", "a[BR]b\r\nc", "", 0, false,
         false},
        {"paste two", {""}, {0, 0}, "{C-V}", {"a\nb", "c"}, {1, 1}, "a[BR]b\r\nc", nullptr, "", 0, false, false},
        {"paste drops empty pieces", {""}, {0, 0}, "{C-V}", {"x", "y"}, {1, 1}, "x\n\ny", nullptr, "", 0, false,
         false},
        {"paste keeps carriage returns apart", {""}, {0, 0}, "{C-V}", {"x", "", "y"}, {2, 1}, "x\r\n\r\ny", nullptr,
         "", 0, false, false},
        {"paste inside", {"ab"}, {0, 1}, "{C-V}", {"axyb"}, {0, 3}, "xy", nullptr, "", 0, false, false},
        {"shift select and cut", {"abcd"}, {0, 1}, "{S-Right}{S-Right}{C-X}", {"ad"}, {0, 1}, "", "bc", "", 0, false,
         false},
        {"typing replaces the selection", {"abcd"}, {0, 0}, "{C-A}x", {"x"}, {0, 1}, "", nullptr, "", 0, false,
         false},
        {"refused character", {""}, {0, 0}, "a5", {"5"}, {0, 1}, "", nullptr, "0123456789", 0, false, false},
        {"filtered paste", {""}, {0, 0}, "{C-V}", {"12"}, {0, 2}, "1a2", nullptr, "0123456789", 0, false, false},
        {"full paragraph", {"abc"}, {0, 3}, "d{Tab}", {"abc"}, {0, 3}, "", nullptr, "", 3, false, false},
        {"paste cut to the room left", {"ab"}, {0, 2}, "{C-V}", {"abxy"}, {0, 4}, "xyz", nullptr, "", 4, false,
         false},
        {"escape", {"ab"}, {0, 1}, "{Esc}", {"ab"}, {0, 1}, "", nullptr, "", 0, false, true},
        {"read-only", {"ab"}, {0, 1}, "x{Tab}{Ret}{Bksp}{C-V}{C-A}{C-X}{Esc}", {"ab"}, {0, 1}, "zz", nullptr, "", 0,
         true, false},
        {"undo", {""}, {0, 0}, "ab cd{C-Z}", {"ab"}, {0, 2}, "", nullptr, "", 0, false, false},
        {"undo twice", {""}, {0, 0}, "ab cd{C-Z}{C-Z}", {"ab"}, {0, 2}, "", nullptr, "", 0, false, false},
        {"undo, redo", {""}, {0, 0}, "ab cd{C-Z}{C-Y}", {"ab cd"}, {0, 5}, "", nullptr, "", 0, false, false},
        {"undo, redo, undo", {""}, {0, 0}, "ab cd{C-Z}{C-Y}{C-Z}", {"ab"}, {0, 2}, "", nullptr, "", 0, false, false},
        {"undo after an edit", {""}, {0, 0}, "ab cd{C-Z}x{C-Z}", {"ab"}, {0, 2}, "", nullptr, "", 0, false, false},
        {"redo after an edit", {""}, {0, 0}, "ab cd{C-Z}x{C-Y}", {"abx"}, {0, 3}, "", nullptr, "", 0, false, false},
        {"undo a deletion", {"abc"}, {0, 3}, "{Bksp}{Bksp}{C-Z}", {"ab"}, {0, 2}, "", nullptr, "", 0, false, false},
    };
    // Every case starts from a fresh wrapper, and the character filter and length limit are set
    // before the texts, the cursor and read-only.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshWrapper();
        wrapper->setAcceptChars(CString(c.acceptChars));
        wrapper->setMaxParagraphLength(c.maxLength);
        setTexts(c.texts);
        placeCursor(c.start.first, c.start.second);
        wrapper->readOnly = c.readOnly;
        setClipboardText(CString::fromUtf8(c.clipboardBefore));

        EXPECT_EQ(press(c.keys), c.finish);
        // cancelled is set exactly when a key asked to finish, which in these cases happens only
        // for Escape on an editable wrapper.
        EXPECT_EQ(wrapper->cancelled, c.finish);
        EXPECT_EQ(displayTexts(), c.expected);
        EXPECT_EQ(cursorAt(), c.cursor);
        EXPECT_EQ(clipboardText(), c.clipboardAfter ? c.clipboardAfter : c.clipboardBefore);
    }
}

// Word distances from 'hello world'.
TEST_F(CTextWrapperEditTest, WordDistance) {
    struct Case {
        int from;
        int direction;
        int distance;
    };
    // In "hello world": from 11 back 5 to the start of "world"; from 6 back 6 to the text's start;
    // forward from 0 and from 6, 5 each, to the end of the next word.
    const Case cases[] = {{11, -1, -5}, {6, -1, -6}, {0, 1, 5}, {6, 1, 5}};
    setTexts({"hello world"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        placeCursor(0, c.from);
        EXPECT_EQ(wrapper->wordDistance(wrapper->cursor, c.direction), c.distance);
    }
}

// At most 100 snapshots: typing "a " 150 times saves 150 (before each
// space), of which the first 50 went; the first undo saves the present text
// and drops one more, so undoing all the way reaches the 52nd snapshot,
// "a" followed by 51 times " a". Redo comes back to the typed text.
TEST_F(CTextWrapperEditTest, UndoKeepsAHundredSteps) {
    setTexts({""});
    placeCursor(0, 0);
    std::string typed;
    for (int i = 0; i < 150; ++i) typed += "a ";
    press(typed.c_str());
    // The history stays at 100 steps, whatever the number of edits.
    EXPECT_EQ(wrapper->getUndoStepCount(), 100);
    std::string oldest = "a";
    for (int i = 0; i < 50; ++i) oldest += " a";
    // Snapshot 0 is the oldest one kept: 50 pairs "a " typed, cut before the 51st space.
    EXPECT_EQ(utf8(*wrapper->getUndoStep(0).texts.at(0)), oldest);

    // 120 undos exceed the history; once it is used up, the extra presses change nothing.
    for (int i = 0; i < 120; ++i) press("{C-Z}");
    EXPECT_EQ(wrapper->getUndoStepCount(), 100);
    EXPECT_EQ(displayTexts(), std::vector<std::string>{oldest + " a"});
    for (int i = 0; i < 120; ++i) press("{C-Y}");
    // Redo returns all the way to the full typed text, trailing space included.
    EXPECT_EQ(displayTexts(), std::vector<std::string>{typed});
}

// Selecting a paragraph of a list: a disabled one keeps the selection (or
// clears a disabled one), and nothing changes while selection is off.
TEST_F(CTextWrapperEditTest, SelectParagraph) {
    // Whether selection is on, the selection before, the paragraph asked for, and the expected
    // return value and selection after.
    struct Case {
        bool selectable;
        int selected;
        int index;
        bool changed;
        int after;
    };
    // Paragraph 1 is disabled: asking for it neither moves a selection on 0 nor sets one from -1;
    // asking for the paragraph already selected returns false; with selection off nothing changes.
    const Case cases[] = {
        {true, -1, 0, true, 0},  {true, 0, 2, true, 2},   {true, 0, 1, false, 0},
        {true, -1, 1, false, -1}, {true, 2, 2, false, 2}, {false, -1, 0, false, -1},
        {false, 0, 2, false, 0},
    };
    setTexts({"a", "[N/A]b", "c"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selected) + " -> " + std::to_string(c.index));
        wrapper->selectable = c.selectable;
        wrapper->selectedParagraph = c.selected;
        EXPECT_EQ(wrapper->selectParagraph(c.index), c.changed);
        EXPECT_EQ(wrapper->selectedParagraph, c.after);
    }
    // A click selects the paragraph under it, unless it is disabled.
    wrapper->selectable = true;
    wrapper->selectedParagraph = -1;
    // y 15 lies in paragraph 1 (y 10 to 20), which is disabled, so the selection stays -1; y 25
    // lands in paragraph 2.
    wrapper->clickParagraph(15.0);
    EXPECT_EQ(wrapper->selectedParagraph, -1);
    wrapper->clickParagraph(25.0);
    EXPECT_EQ(wrapper->selectedParagraph, 2);
    EXPECT_TRUE(wrapper->isDisabledAt(15.0));
    EXPECT_FALSE(wrapper->isDisabledAt(5.0));
    // y 40 is below all three paragraphs and counts as disabled, like paragraph 1.
    EXPECT_TRUE(wrapper->isDisabledAt(40.0));
}

// A click places the cursor at the nearer edge of a glyph ('a' is 7 wide:
// x 10 is past its middle); a drag moves the selection end; the selection
// rectangles cover the first line from the anchor, the block between, and
// the last line up to the end (+1). Hovering follows enabled paragraphs.
TEST_F(CTextWrapperEditTest, Mouse) {
    setTexts({"abc", "[N/A]x", "de"});
    // x 10 is past the middle of 'a' (3.5), so the click puts the cursor after it, at x 7.
    wrapper->mouseDown(false, 10.0, 5.0);
    EXPECT_EQ(cursorAt(), std::make_pair(0, 1));
    EXPECT_EQ(wrapper->cursor.x, 7.0);
    // A drag with the button held to x 100, far right of "de" (14 wide), moves only the selection
    // end, to paragraph 2 after its 2 characters; the anchor stays at (0, 1).
    wrapper->mouseMove(true, 100.0, 25.0);
    EXPECT_EQ(cursorAt(), std::make_pair(0, 1));
    EXPECT_EQ(wrapper->paragraphOf(wrapper->selectionEnd), 2);
    EXPECT_EQ(wrapper->selectionEnd.charIndex, 2u);
    const double expected[3][4] = {
        {7.0, 0.0008, 293.0, 10.0}, {0.0, 10.0008, 300.0, 10.0}, {0.0, 20.0008, 16.0, 10.0}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(wrapper->selectionRects[r][k], expected[r][k], 1e-12) << r << k;

    // A disabled paragraph takes no click; a double click selects all.
    wrapper->mouseDown(false, 10.0, 15.0);
    EXPECT_EQ(cursorAt(), std::make_pair(0, 1));
    // The double-click flag selects everything whatever the position: the anchor goes to (0, 0)
    // and the end to paragraph 2.
    wrapper->mouseDown(true, 1.0, 25.0);
    EXPECT_EQ(wrapper->paragraphOf(wrapper->selectionAnchor), 0);
    EXPECT_EQ(wrapper->selectionAnchor.charIndex, 0u);
    EXPECT_EQ(wrapper->paragraphOf(wrapper->selectionEnd), 2);
    EXPECT_EQ(cursorAt(), std::make_pair(0, 3));

    wrapper->hoverable = true;
    const struct {
        double x, y;
        int hovered;
    } hovers[] = {{5.0, 25.0, 2}, {5.0, 15.0, -1}, {-1.0, 5.0, -1}, {300.0, 5.0, 0}, {5.0, 50.0, -1}};
    for (const auto& h : hovers) {
        wrapper->mouseMove(false, h.x, h.y);
        EXPECT_EQ(wrapper->hoveredParagraph, h.hovered) << h.x << " " << h.y;
    }

    wrapper->readOnly = true;
    // A read-only wrapper ignores the click, so the cursor stays at (0, 3) and the recomputed
    // first selection rectangle has width 0.
    wrapper->mouseDown(false, 300.0, 25.0);
    EXPECT_EQ(cursorAt(), std::make_pair(0, 3));
    wrapper->updateSelectionRects();
    EXPECT_EQ(wrapper->selectionRects[0][2], 0.0);
}

// Focus, blinking and what the owner is asked: every group of rectangles
// follows a refresh of the highlights; typing repaints the paragraph
// (-4, its y, width + 8, its height + 1) and the carets; a paste repaints
// the whole view.
TEST_F(CTextWrapperEditTest, CursorAndOwner) {
    setTexts({"ab", "cd"});
    placeCursor(0, 0);
    // Focusing with the second flag true selects all and holds that selection; the cursor lands at
    // the end of the first paragraph, (0, 2).
    wrapper->showCursor(true, true);
    EXPECT_TRUE(wrapper->cursorVisible);
    EXPECT_TRUE(wrapper->holdSelectAll);
    EXPECT_EQ(wrapper->paragraphOf(wrapper->selectionEnd), 1);
    EXPECT_EQ(cursorAt(), std::make_pair(0, 2));
    wrapper->blinkCursor();  // skipped once
    EXPECT_TRUE(wrapper->cursorVisible);
    wrapper->blinkCursor();
    EXPECT_FALSE(wrapper->cursorVisible);
    wrapper->blinkCursor();
    EXPECT_TRUE(wrapper->cursorVisible);

    // Releasing the hold keeps the select-all from affecting the typing below.
    wrapper->holdSelectAll = false;
    placeCursor(1, 2);
    owner.calls.clear();
    owner.rects.clear();
    press("x");
    EXPECT_EQ(displayTexts(), (std::vector<std::string>{"ab", "cdx"}));
    ASSERT_FALSE(owner.calls.empty());
    EXPECT_EQ(owner.calls.front(), "refresh");
    // Each "rect" call must follow a "refresh" or another "rect", so no rectangle is reported
    // ahead of its refresh.
    for (std::size_t i = 0; i < owner.calls.size(); ++i) {
        if (owner.calls[i] == "rect") {
            EXPECT_TRUE(owner.calls[i - 1] == "refresh" || owner.calls[i - 1] == "rect");
        }
    }
    // Paragraph 1 after typing: x -4, y 10, 300 + 8 wide, 10 + 1 high.
    const std::array<double, 4> paragraphRect = {-4.0, 10.0, 308.0, 11.0};
    EXPECT_NE(std::find(owner.rects.begin(), owner.rects.end(), paragraphRect), owner.rects.end());
    const std::array<double, 4> caretRect = {22.0, 10.0008, 2.0, 10.0};  // after 'x': 7 + 7 + 8
    bool caret = false;
    for (const auto& r : owner.rects)
        caret = caret || (r[0] == caretRect[0] && std::abs(r[1] - caretRect[1]) < 1e-12 && r[2] == 2.0);
    EXPECT_TRUE(caret);

    owner.calls.clear();
    setClipboardText(CString("y"));
    press("{C-V}");
    // A paste ends with a whole-view repaint rather than per-paragraph rectangles.
    EXPECT_EQ(owner.calls.back(), "view");

    // Hiding the cursor turns it off, moves its y to -1 and collapses the selection onto it.
    wrapper->hideCursor();
    EXPECT_FALSE(wrapper->cursorVisible);
    EXPECT_EQ(wrapper->cursor.y, -1.0);
    EXPECT_EQ(wrapper->selectionAnchor, wrapper->cursor);
}
