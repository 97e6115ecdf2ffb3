// The text view's keys in a window on the headless platform: Enter that
// ends an edit, Tab and Shift+Tab along the tab group (never to the
// wrapper, unlike Control+Tab), the views that Tab skips, Tab from inside
// an edit box, the paste of the clipboard's text, and keys and clicks that
// come through the window's surface.

#include <string>
#include <vector>

#include "Core/CClipboard.h"
#include "Platform/UI/CWindowEventArgs.h"
#include "UI/TextViewInputTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// Members of tab group "g" are made through member(); the group's list of names is read back
// through group().
class CTextViewKeysTest : public TextViewInputTest {
protected:
    // An editable field of the tab group "g" (its list made from
    // "test:tvi-tab-list").
    CTextView* member(const char* name, AttrPairs more = {}, CObject* parent = nullptr) {
        // The caller's pairs are placed after these three.
        AttrPairs attrs = {{"title", name}, {"tab-group", "g"}, {"value-list-manual-tag", "test:tvi-tab-list"}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        return textView(name, attrs, parent);
    }
    // The group's list lives under the root view as ".tab-group-value-list-g", and holds one label
    // per member.
    CValueList* group() { return dynamic_cast<CValueList*>(rootView->findObject(CString(".tab-group-value-list-g"))); }
    std::string nameOf(CObject* view) { return utf8(view->getFullName()); }
};

}  // namespace

TEST_F(CTextViewKeysTest, EnterEndsTheEditOnlyWithAcceptEnter) {
    struct Case {
        bool acceptEnter;
        Names paragraphs;
        bool focusKept;
    };
    const Case cases[] = {{true, {"ab"}, false}, {false, {"a", "b"}, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "field" + std::to_string(n++);
        CTextView* field = textView(name.c_str(), {{"title", "ab"}, {"is-accept-enter", c.acceptEnter ? "1" : "0"}});
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(focus(field), "");
        // Home then Right puts the cursor between 'a' and 'b', so a newline would split the text
        // into "a" and "b".
        ASSERT_EQ(key(field, CTextWrapper::kKeyHome), "");
        ASSERT_EQ(key(field, CTextWrapper::kKeyRight), "");
        ASSERT_EQ(key(field, CTextWrapper::kKeyReturn), "");
        EXPECT_EQ(texts(field), c.paragraphs);
        // With accept-enter, Return ends the edit and clears the focus. Without it, Return inserts
        // the newline and the focus stays.
        EXPECT_EQ(focused(), c.focusKept ? nameOf(field) : "");
        ASSERT_EQ(focus(""), "");
    }
}

TEST_F(CTextViewKeysTest, TabNeverReachesTheWrapperControlTabDoes) {
    CTextView* field = textView("field", {{"title", "ab"}});
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(focus(field), "");
    // The cursor goes to the end, so any inserted text would follow "ab".
    ASSERT_EQ(key(field, CTextWrapper::kKeyEnd), "");
    ASSERT_EQ(key(field, CTextWrapper::kKeyTab), "");
    // The third and fourth arguments are Control and Shift. Neither Tab nor Shift+Tab inserts
    // text.
    ASSERT_EQ(key(field, CTextWrapper::kKeyTab, false, true), "");
    EXPECT_EQ(text(field), "ab");
    // Control+Tab inserts four spaces, and the field keeps the focus.
    ASSERT_EQ(key(field, CTextWrapper::kKeyTab, true), "");
    EXPECT_EQ(text(field), "ab    ");
    EXPECT_EQ(focused(), nameOf(field));
}

TEST_F(CTextViewKeysTest, TabMovesAlongTheGroupSkippingWhatCannotTakeIt) {
    CTextView* a = member("a");
    CTextView* b = member("b");
    CView* holder = dynamic_cast<CView*>(child(rootView, "holder", "test:pp-view"));
    ASSERT_NE(holder, nullptr);
    // c sits inside holder, yet the group still orders it between b and d.
    CTextView* c = member("c", {}, holder);
    CTextView* d = member("d");
    ASSERT_TRUE(a && b && c && d);
    ASSERT_NE(group(), nullptr);
    EXPECT_EQ(group()->getLabels().count(), 4);

    struct Case {
        const char* what;
        CTextView* from;
        bool backwards;
        std::vector<std::pair<CObject*, const char*>> settings;  // attribute "x=v" on objects
        CTextView* expected;
    };
    // Hidden or disabled members are skipped, as is any member inside a disabled view. When no
    // member can take the focus, it stays on the view it started from.
    const Case cases[] = {
        {"next", a, false, {}, b},
        {"previous wraps", a, true, {}, d},
        {"next wraps", d, false, {}, a},
        {"hidden skipped", a, false, {{b, "is-visible=false"}}, c},
        {"disabled skipped", a, false, {{b, "is-disabled=1"}}, c},
        {"inside a disabled view", b, false, {{holder, "is-disabled=1"}}, d},
        {"no usable neighbour", a, false, {{b, "is-visible=false"}, {c, "is-disabled=1"}, {d, "is-visible=false"}}, a},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        for (const auto& [object, setting] : k.settings) {
            // Each setting is split at its first '=' into an attribute name and a value.
            const std::string s = setting;
            ASSERT_EQ(set(object, s.substr(0, s.find('=')).c_str(), s.substr(s.find('=') + 1).c_str()), "");
        }
        // The layout pass applies the visibility and disabled changes before Tab is pressed.
        layout();
        ASSERT_EQ(focus(k.from), "");
        ASSERT_EQ(key(k.from, CTextWrapper::kKeyTab, false, k.backwards), "");
        EXPECT_EQ(focused(), nameOf(k.expected));
        // Tab brings the focus: the whole text is selected.
        const CTextWrapper* w = k.expected->getTextWrapper();
        // When the focus stays put, no new selection is made, so the check runs only when the
        // focus moved.
        if (k.expected != k.from) {
            EXPECT_NE(w->selectionAnchor.charIndex, w->selectionEnd.charIndex);
        }
        // Restores each setting ("is-visible" to true, anything else to "0"), so every case starts
        // with all four members usable.
        for (const auto& [object, setting] : k.settings) {
            const std::string s = setting;
            const std::string name = s.substr(0, s.find('='));
            ASSERT_EQ(set(object, name.c_str(), name == "is-visible" ? "true" : "0"), "");
        }
        ASSERT_EQ(focus(""), "");
    }
}

TEST_F(CTextViewKeysTest, ALoneOrUnlistedViewIgnoresTab) {
    // solo is the only member of group "h", so Tab has nowhere to go from it.
    CTextView* solo = textView("solo", {{"title", "solo"}, {"tab-group", "h"}, {"value-list-manual-tag", "test:tvi-tab-list"}});
    CTextView* a = member("a");
    CTextView* b = member("b");
    ASSERT_TRUE(solo && a && b);
    // b leaves the list it was entered in.
    CStringArray names;
    names.addCopy(a->getFullName());
    // The list is cut down to a alone, which drops b even though b still names group "g".
    ASSERT_EQ(takeErrorText(group()->setItems(names)), "");
    CTextView* c = member("c");
    ASSERT_NE(c, nullptr);
    for (CTextView* view : {solo, b}) {
        SCOPED_TRACE(nameOf(view));
        ASSERT_EQ(focus(view), "");
        ASSERT_EQ(key(view, CTextWrapper::kKeyTab), "");
        EXPECT_EQ(focused(), nameOf(view));
        // Tab neither moves the focus nor inserts text, so the text stays the title, the part of
        // the full name after its last '.'.
        EXPECT_EQ(text(view), nameOf(view).substr(nameOf(view).rfind('.') + 1));
    }
}

TEST_F(CTextViewKeysTest, TabFromAnEditBoxMovesFromItsOwner) {
    valueList("items", {"Alpha", "Beta"});
    // The later "title" of "" follows the member's own title; the owner's paragraphs come from
    // "ui.items".
    CTextView* owner = member("owner", {{"text-source", "ui.items"},
                                        {"title", ""},
                                        {"text-source-single-value", "-1"},
                                        {"is-read-only", "true"},
                                        {"is-paragraph-selectable", "true"},
                                        {"editbox-popup-tag", "test:tvi-editbox"},
                                        {"editbox-placement", "overlay"}});
    CTextView* next = member("next");
    // boxed opens a box on a double click rather than taking text itself.
    CTextView* boxed = member("boxed", {{"is-read-only", "true"},
                                        {"is-editbox-on-dblclick", "true"},
                                        {"editbox-popup-tag", "test:tvi-editbox"},
                                        {"editbox-placement", "overlay"}});
    ASSERT_TRUE(owner && next && boxed);
    TextViewEventLog* log = eventLog("log", owner, {"editbox-hidden", "paragraph-text-changed"});

    // From the box over the owner's paragraph 1, Tab goes to the owner's
    // neighbour; the edit ends on the owner.
    ASSERT_EQ(takeErrorText(owner->beginParagraphEdit(1, false)), "");
    layout();
    CObject* editor = owner->findObject(owner->getEditBoxName() + ".readout");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(focused(), utf8(editor->getFullName()));
    // Discards the events logged by the box's opening.
    log->take();
    ASSERT_EQ(type(editor, "Z"), "");
    // "Z" has replaced the selected "Beta"; Tab ends the edit on the owner and moves to the
    // owner's next member.
    ASSERT_EQ(key(editor, CTextWrapper::kKeyTab), "");
    EXPECT_EQ(focused(), nameOf(next));
    EXPECT_EQ(texts(owner), (Names{"Alpha", "Z"}));
    EXPECT_EQ(log->take(), (Names{"editbox-hidden", "paragraph-text-changed paragraph-index=1 text=Z"}));

    // A neighbour that edits on click opens its own box on paragraph 0.
    ASSERT_EQ(key(next, CTextWrapper::kKeyTab), "");
    // Tab from next gives boxed no plain focus; it opens a box over paragraph 0 titled "boxed" and
    // focuses that box's editor.
    ASSERT_FALSE(boxed->getEditBoxName().isEmpty());
    CObject* box = boxed->findObject(boxed->getEditBoxName());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getAttrInt("paragraph-index"), 0);
    EXPECT_EQ(utf8(box->getAttrStr("title")), "boxed");
    EXPECT_EQ(focused(), utf8(boxed->getEditBoxName()) + ".readout");
}

TEST_F(CTextViewKeysTest, PasteReplacesAnEditableText) {
    CTextView* field = textView("field", {{"title", "old text"}});
    ASSERT_NE(field, nullptr);
    TextViewEventLog* log = eventLog("log", field, {"text-changed"});
    // The field is never focused; "paste" replaces all of "old text" and logs one "text-changed".
    setClipboardText(CString("pasted"));
    ASSERT_EQ(run(field, "paste"), "");
    EXPECT_EQ(texts(field), Names{"pasted"});
    EXPECT_EQ(log->take(), Names{"text-changed"});
}

// A click through the window's surface gives the field the key focus; keys
// typed on the surface reach it; Return with "is-accept-enter" ends it.
TEST_F(CTextViewKeysTest, ClicksAndKeysThroughTheSurface) {
    CTextView* field = textView("field", {{"title", "ab"}, {"is-accept-enter", "true"}});
    ASSERT_NE(field, nullptr);
    TextViewEventLog* log = eventLog("log", field, {"text-changed"});
    double x = 0.0, y = 0.0;
    // The window's position on the screen, to which the pointer coordinates below are added.
    main->getActualPos(x, y);
    const CViewRect& total = field->getArea()->totalRect();
    // Right of the text, in the first row.
    platform.pointer.setPosition(x + (total.x + 250.0) / kPixelRatio, y + (total.y + 15.0) / kPixelRatio);
    CHeadlessSurface* surface = main->headless();
    ASSERT_TRUE(surface->injectMouseMove(x + (total.x + 250.0) / kPixelRatio, y + (total.y + 15.0) / kPixelRatio));
    // Press and release make one click, which focuses the field.
    ASSERT_TRUE(surface->injectMouseButton(CWindowEventArgs::kButtonLeft, true, 1));
    ASSERT_TRUE(surface->injectMouseButton(CWindowEventArgs::kButtonLeft, false, 1));
    EXPECT_EQ(focused(), nameOf(field));
    // The click lay right of the text, so the cursor is at the end and 'c' gives "abc".
    ASSERT_TRUE(surface->injectKeyPress('c'));
    EXPECT_EQ(text(field), "abc");
    // Return ends the edit under accept-enter, and only one "text-changed" is logged for the whole
    // edit.
    ASSERT_TRUE(surface->injectKeyPress(CTextWrapper::kKeyReturn));
    EXPECT_EQ(focused(), "");
    EXPECT_EQ(texts(field), Names{"abc"});
    EXPECT_EQ(log->take(), Names{"text-changed"});
}
