// The text view's key focus and its in-place paragraph edits in a window
// on the headless platform: the whole text selected when Tab brings the
// focus (or with "is-select-all-on-focus"), the cursor blinking only while
// focused, the focus taken away by an empty name; how an edit box ends on
// its owner, the attribute map a box receives, a second box replacing the
// first, and the rename target deciding.

#include <string>
#include <vector>

#include "UI/TextViewInputTestSupport.h"

namespace {

using Names = std::vector<std::string>;

class CTextViewEditTest : public TextViewInputTest {
protected:
    // A read-only list of the items that edits its paragraphs in boxes
    // of "test:tvi-editbox".
    CTextView* editableList(const char* name, const std::vector<std::string>& items, const AttrPairs& more = {}) {
        AttrPairs attrs = {{"editbox-popup-tag", "test:tvi-editbox"}, {"editbox-placement", "overlay"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        return listView(name, items, attrs);
    }
    // The editor of the view's open box, or null.
    static CTextView* editorOf(CTextView* owner) {
        if (owner->getEditBoxName().isEmpty()) return nullptr;
        return dynamic_cast<CTextView*>(owner->findObject(owner->getEditBoxName() + ".readout"));
    }
    // Opens a box over the paragraph; its editor, which has the focus.
    CTextView* openBox(CTextView* owner, std::int32_t paragraph) {
        // The request only marks the paragraph; the box and its ".readout" editor exist once
        // layout() has run, so the lookup must come after that pass. The second argument is false,
        // so no rename check is asked.
        EXPECT_EQ(takeErrorText(owner->beginParagraphEdit(paragraph, false)), "");
        layout();
        CTextView* editor = editorOf(owner);
        EXPECT_NE(editor, nullptr);
        if (editor) {
            // Guarded because EXPECT_NE does not stop the test, and a null editor would otherwise
            // be dereferenced here.
            EXPECT_EQ(focused(), utf8(editor->getFullName()));
        }
        return editor;
    }
    // Whether everything of the view's text is selected.
    static bool allSelected(CTextView* view) {
        const CTextWrapper* w = view->getTextWrapper();
        // Only paragraph 0 is measured, so this helper fits single-paragraph fields like the ones
        // in these tests.
        const std::uint32_t length = std::uint32_t(w->getParagraph(0).displayText.length());
        const std::uint32_t a = w->selectionAnchor.charIndex, e = w->selectionEnd.charIndex;
        // Anchor and end can stand in either order, so min and max are compared. For "hello",
        // anchor 5 and end 0 give 0 and 5, which is true. An empty text is never counted as all
        // selected, even with both ends at 0.
        return length > 0 && std::min(a, e) == 0 && std::max(a, e) == length;
    }
};

}  // namespace

// Tab brings a selection of the whole text whether or not the attribute is set; a plain focus
// selects it only when "is-select-all-on-focus" is true.
TEST_F(CTextViewEditTest, TabSelectsTheWholeTextAClickOnlyWithTheAttribute) {
    struct Case {
        bool selectAllOnFocus;
        bool isTab;
        bool selected;
    };
    // The four cases are: off with Tab (selected), off with click (not selected), on with click
    // (selected), on with Tab (selected).
    const Case cases[] = {{false, true, true}, {false, false, false}, {true, false, true}, {true, true, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case makes a view of its own name, so views from earlier cases stay apart.
        const std::string name = "field" + std::to_string(n++);
        CTextView* field = textView(name.c_str(), {{"title", "hello"},
                                                   {"is-select-all-on-focus", c.selectAllOnFocus ? "true" : "false"}});
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(focus(field, c.isTab), "");
        EXPECT_TRUE(field->isFocused());
        // The text held at focus time is recorded whether or not it was selected.
        EXPECT_EQ(field->getTextBeforeFocus(), CString("hello"));
        EXPECT_EQ(allSelected(field), c.selected);
        // Clearing the focus lets the next case start with no view focused.
        ASSERT_EQ(focus(""), "");
        EXPECT_FALSE(field->isFocused());
    }
}

TEST_F(CTextViewEditTest, TheCursorBlinksOnlyBetweenFocusAndBlur) {
    CTextView* field = textView("field", {{"title", "abc"}});
    ASSERT_NE(field, nullptr);
    CTextWrapper* w = field->getTextWrapper();
    // Fires the cursor timer's "tick" event directly, one blink step per call.
    auto tick = [&] { EXPECT_EQ(takeErrorText(cursorTimer->fireEvent(CString("tick"), false)), ""); };

    // Unfocused, the ticks never make the cursor visible.
    tick();
    tick();
    EXPECT_FALSE(w->cursorVisible);

    ASSERT_EQ(focus(field), "");
    EXPECT_TRUE(w->cursorVisible);
    tick();  // the first step after showing is skipped
    EXPECT_TRUE(w->cursorVisible);
    // After the skipped step, each tick flips the cursor: hidden, then shown again.
    tick();
    EXPECT_FALSE(w->cursorVisible);
    tick();
    EXPECT_TRUE(w->cursorVisible);

    // Blur hides the cursor at once, and later ticks leave it hidden.
    ASSERT_EQ(focus(""), "");
    EXPECT_FALSE(w->cursorVisible);
    tick();
    tick();
    EXPECT_FALSE(w->cursorVisible);
}

TEST_F(CTextViewEditTest, AnEmptyNameTakesTheFocusFromEveryView) {
    CTextView* field = textView("field", {{"title", "abc"}});
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(focus(field), "");
    ASSERT_EQ(focused(), utf8(field->getFullName()));
    // An empty name passed to changeKeyFocus clears the window's focus altogether, not just this
    // field's.
    ASSERT_EQ(takeErrorText(field->changeKeyFocus(CString(), false)), "");
    EXPECT_EQ(focused(), "");
    EXPECT_FALSE(field->isFocused());
}

// How the edit of paragraph 1 ends -> the owner's paragraphs and events.
TEST_F(CTextViewEditTest, HowAnEditEndsDecidesWhatTheOwnerStores) {
    struct Case {
        const char* what;
        AttrPairs attrs;
        std::vector<std::int32_t> keys;  // typed into the editor, its text selected
        Names paragraphs;
        Names ownerEvents;
        std::string editorReport;
    };
    // The editor's text starts selected, so the first typed key or Backspace replaces all of
    // "Beta". For example, 'Z' then 'u' gives "Zu".
    const std::int32_t kEnter = CTextWrapper::kKeyReturn, kEscape = CTextWrapper::kKeyEscape,
                       kBack = CTextWrapper::kKeyBackspace;
    // Escape keeps the owner's text and reports is-cancelled=1 with the original "Beta", even
    // after 'Z' was typed. An emptied box stores "editbox-empty-value" when that is set, while the
    // editor still reports an empty text. An unchanged text ends the edit without
    // "paragraph-text-changed".
    const Case cases[] = {
        {"Escape", {}, {'Z', kEscape}, {"Alpha", "Beta", "Gamma"}, {"editbox-hidden"},
         "editbox-text-changed paragraph-index=1 is-cancelled=1 text=Beta"},
        {"emptied with an empty value", {{"editbox-empty-value", "Untitled"}}, {kBack, kEnter},
         {"Alpha", "Untitled", "Gamma"}, {"editbox-hidden", "paragraph-text-changed paragraph-index=1"},
         "editbox-text-changed paragraph-index=1 is-cancelled=0 text="},
        {"emptied", {}, {kBack, kEnter}, {"Alpha", "", "Gamma"},
         {"editbox-hidden", "paragraph-text-changed paragraph-index=1"},
         "editbox-text-changed paragraph-index=1 is-cancelled=0 text="},
        {"unchanged", {}, {kEnter}, {"Alpha", "Beta", "Gamma"}, {"editbox-hidden"},
         "editbox-text-changed paragraph-index=1 is-cancelled=0 text=Beta"},
        {"changed", {}, {'Z', 'u', kEnter}, {"Alpha", "Zu", "Gamma"},
         {"editbox-hidden", "paragraph-text-changed paragraph-index=1"},
         "editbox-text-changed paragraph-index=1 is-cancelled=0 text=Zu"},
        {"single-click edits", {{"is-editbox-on-singleclick", "true"}}, {'Z', kEnter}, {"Z", "Beta", "Gamma"},
         {"editbox-hidden", "paragraph-text-changed paragraph-index=0"},
         "editbox-text-changed paragraph-index=1 is-cancelled=0 text=Z"},
        // A list renamed by a double click writes the row its box was
        // opened on.
        {"double-click edits", {{"is-editbox-on-dblclick", "true"}}, {'Z', kEnter}, {"Alpha", "Z", "Gamma"},
         {"editbox-hidden", "paragraph-text-changed paragraph-index=1"},
         "editbox-text-changed paragraph-index=1 is-cancelled=0 text=Z"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "list" + std::to_string(n++);
        CTextView* owner = editableList(name.c_str(), {"Alpha", "Beta", "Gamma"}, c.attrs);
        ASSERT_NE(owner, nullptr);
        TextViewEventLog* ownerLog =
            eventLog((name + "-log").c_str(), owner, {"editbox-hidden", "editbox-shown", "paragraph-text-changed"});
        // Opening the box on paragraph 1 logs "editbox-hidden" before "editbox-shown" on the
        // owner.
        CTextView* editor = openBox(owner, 1);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(text(editor), "Beta");
        // take() empties the log, so the later check sees only the events of the edit's end.
        EXPECT_EQ(ownerLog->take(), (Names{"editbox-hidden", "editbox-shown"}));
        // The editor exists only once its box is open, so its log is attached here.
        TextViewEventLog* editorLog = eventLog((name + "-editor-log").c_str(), editor, {"editbox-text-changed"});

        // Keys go to the editor one by one, and any key that returns an error stops the case.
        for (std::int32_t code : c.keys) ASSERT_EQ(key(editor, code), "");
        // However the edit ends, no view keeps the focus.
        EXPECT_EQ(focused(), "");
        EXPECT_EQ(texts(owner), c.paragraphs);
        EXPECT_EQ(ownerLog->take(), c.ownerEvents);
        EXPECT_EQ(editorLog->take(), Names{c.editorReport});
        // After the end, the owner holds no box name and no edited paragraph, shown as -1.
        EXPECT_TRUE(owner->getEditBoxName().isEmpty());
        EXPECT_EQ(owner->getEditedParagraph(), -1);
        deliver();  // the box goes after the event
        EXPECT_EQ(owner->findObject(CString(".temp-editbox")), nullptr);
    }
}

TEST_F(CTextViewEditTest, TheBoxReceivesTheAttributeMap) {
    valueList("items", {"Alpha", "Beta", ""});
    const AttrPairs common = {{"text-source", "ui.items"},
                              {"text-source-single-value", "-1"},
                              {"is-read-only", "true"},
                              {"is-paragraph-selectable", "true"},
                              {"editbox-popup-tag", "test:tvi-editbox"},
                              {"editbox-placement", "overlay"},
                              {"editbox-readout-placement", "below"},
                              {"inner-border", "l4 t5"},
                              {"z-index", "topmost 1"},
                              {"accept-chars", "abc"},
                              {"max-paragraph-length", "12"},
                              {"text-alignment", "right"},
                              {"editbox-text-alignment", "inherit"},
                              {"editbox-text-alignment-v", "bottom"}};
    CTextView* owner = textView("owner", common);
    ASSERT_NE(owner, nullptr);
    // The owner's full name is what the box's match and owner attributes must carry.
    const std::string ownerName = utf8(owner->getFullName());
    ASSERT_NE(openBox(owner, 1), nullptr);
    CObject* box = owner->findObject(owner->getEditBoxName());
    ASSERT_NE(box, nullptr);
    auto attr = [box](const char* name) { return utf8(box->getAttrStr(name)); };
    // The inner border (12 pixels) and paragraph 1's top (one row, 30
    // pixels below the text's top) in layout units at scale 3.
    EXPECT_EQ(attr("outer-border"), "L4.0000 T10.0000");
    EXPECT_EQ(attr("width"), "compact");
    EXPECT_EQ(attr("height"), "compact");
    EXPECT_EQ(attr("title"), "Beta");
    EXPECT_EQ(box->getAttrInt("paragraph-index"), 1);
    // The owner's "z-index" of "topmost 1" reaches the box as this number.
    EXPECT_EQ(box->getAttrInt("z-index"), 900100000 + 10000);
    EXPECT_EQ(attr("accept-chars"), "abc");
    EXPECT_EQ(box->getAttrInt("max-paragraph-length"), 12);
    // The owner names no keyboard tag, so the box gets "ui:virtual-keyboard". The second view
    // passes its own tag through.
    EXPECT_EQ(attr("virtual-keyboard-tag"), "ui:virtual-keyboard");
    EXPECT_EQ(attr("placement"), "overlay");
    EXPECT_EQ(attr("placement-match"), ownerName);
    EXPECT_EQ(attr("readout-placement"), "below");
    EXPECT_EQ(attr("readout-placement-match"), ownerName);
    EXPECT_EQ(attr("temp-editbox-owner"), ownerName);
    // "editbox-text-alignment" of "inherit" takes the owner's "right", while the vertical
    // alignment "bottom" is passed as given.
    EXPECT_EQ(attr("text-alignment"), "right");
    EXPECT_EQ(attr("text-alignment-v"), "bottom");
    EXPECT_EQ(owner->getEditedParagraph(), 1);

    // A full box; an empty paragraph gives an empty title.
    AttrPairs full = common;
    // With "is-editbox-full" the box fills its area (100% by 100%) and gets no outer border.
    full.push_back({"is-editbox-full", "true"});
    full.push_back({"virtual-keyboard-tag", "test:tvi-keyboard"});
    CTextView* other = textView("other", full);
    ASSERT_NE(other, nullptr);
    // Paragraph 2 is the empty item of "items", so the box's title must be empty.
    ASSERT_NE(openBox(other, 2), nullptr);
    CObject* fullBox = other->findObject(other->getEditBoxName());
    ASSERT_NE(fullBox, nullptr);
    EXPECT_EQ(utf8(fullBox->getAttrStr("width")), "100%");
    EXPECT_EQ(utf8(fullBox->getAttrStr("height")), "100%");
    EXPECT_EQ(utf8(fullBox->getAttrStr("outer-border")), "");
    EXPECT_EQ(utf8(fullBox->getAttrStr("title")), "");
    EXPECT_EQ(utf8(fullBox->getAttrStr("virtual-keyboard-tag")), "test:tvi-keyboard");
}

// The shipped data set names no placement for its boxes: they are laid
// over the paragraph all the same. A box that cannot be made is logged, and
// the layout pass that opens it goes on.
TEST_F(CTextViewEditTest, ABoxWithoutANamedPlacementOpensAndOneThatCannotBeMadeIsLogged) {
    // No "editbox-placement" is given here, yet the box still gets "overlay".
    CTextView* owner = listView("plain", {"Alpha", "Beta", "Gamma"},
                                {{"editbox-popup-tag", "test:tvi-editbox"}, {"is-editbox-on-dblclick", "true"}});
    ASSERT_NE(owner, nullptr);
    CTextView* editor = openBox(owner, 2);
    ASSERT_NE(editor, nullptr);
    CObject* box = owner->findObject(owner->getEditBoxName());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(utf8(box->getAttrStr("placement")), "overlay");
    EXPECT_EQ(text(editor), "Gamma");
    // "Q" replaces the whole selected "Gamma", and Return writes it into paragraph 2.
    ASSERT_EQ(type(editor, "Q"), "");
    ASSERT_EQ(key(editor, CTextWrapper::kKeyReturn), "");
    EXPECT_EQ(texts(owner), (Names{"Alpha", "Beta", "Q"}));

    // "nowhere" is not a placement the box accepts, so opening this box fails.
    CTextView* broken = listView("broken", {"Alpha"},
                                 {{"editbox-popup-tag", "test:tvi-editbox"}, {"editbox-placement", "nowhere"}});
    ASSERT_NE(broken, nullptr);
    // Captures the log lines written from here on.
    LogCapture log;
    // The request itself succeeds; the failure happens during the layout pass that follows.
    ASSERT_EQ(takeErrorText(broken->beginParagraphEdit(0, false)), "");
    layout();  // no error reaches the layout pass
    // After the failed open, the owner holds no box name and no edited paragraph.
    EXPECT_TRUE(broken->getEditBoxName().isEmpty());
    EXPECT_EQ(broken->getEditedParagraph(), -1);
    EXPECT_TRUE(log.contains("Unable to open the edit box")) << "not logged";
    EXPECT_TRUE(log.contains("Invalid placement 'nowhere'"));
}

TEST_F(CTextViewEditTest, ASecondBoxReplacesTheFirst) {
    CTextView* owner = editableList("list", {"Alpha", "Beta"});
    ASSERT_NE(owner, nullptr);
    TextViewEventLog* log = eventLog("log", owner, {"editbox-hidden", "editbox-shown", "paragraph-text-changed"});
    // "Q" is typed into the first box, but it must never reach the owner.
    CTextView* first = openBox(owner, 0);
    ASSERT_NE(first, nullptr);
    CObject* firstBox = owner->findObject(owner->getEditBoxName());
    ASSERT_EQ(type(first, "Q"), "");

    // The first editor loses the focus to the second: its end no longer
    // reaches the owner.
    CTextView* second = openBox(owner, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // Two hidden/shown pairs and no "paragraph-text-changed", since the first box's end is
    // dropped.
    EXPECT_EQ(log->take(), (Names{"editbox-hidden", "editbox-shown", "editbox-hidden", "editbox-shown"}));
    EXPECT_EQ(texts(owner), (Names{"Alpha", "Beta"}));
    EXPECT_EQ(owner->getEditedParagraph(), 1);
    // The first box is removed only once events are delivered, so the children are counted after
    // that.
    deliver();
    std::vector<CObject*> boxes;
    for (CObject* child : owner->getChildren())
        if (utf8(child->getName()).rfind("temp-editbox", 0) == 0) boxes.push_back(child);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front(), owner->findObject(owner->getEditBoxName()));
    // The one child left is the second box, not the first.
    EXPECT_NE(boxes.front(), firstBox);
}

TEST_F(CTextViewEditTest, TheRenameTargetDecides) {
    // A log on the root view with an empty filter. take() on it counts what the owners ask of it.
    TextViewEventLog* target = eventLog("target", rootView, {});
    ASSERT_NE(target, nullptr);
    struct Case {
        const char* targetPath;
        bool checkRename;
        int asked;
        bool pending;
    };
    // With the check and an existing target, the target is asked once and nothing is pending. With
    // a missing target, nothing is asked and nothing is pending. Without the check, nothing is
    // asked and the box is left pending.
    const Case cases[] = {{"ui.target", true, 1, false}, {"ui.missing", true, 0, false}, {"ui.target", false, 0, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "list" + std::to_string(n++);
        CTextView* owner = editableList(name.c_str(), {"Alpha"},
                                    {{"editbox-can-rename-event", "hit"}, {"editbox-can-rename-target", c.targetPath}});
        ASSERT_NE(owner, nullptr);
        // The second argument chooses whether the rename target is asked before the box opens.
        EXPECT_EQ(takeErrorText(owner->beginParagraphEdit(0, c.checkRename)), "");
        EXPECT_EQ(int(target->take().size()), c.asked);
        EXPECT_EQ(owner->isEditBoxPending(), c.pending);
    }
}
