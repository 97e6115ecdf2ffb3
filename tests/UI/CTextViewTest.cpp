// The text view's structure and sources: a document built from a compiled
// data set, the options read at initialisation, the remove glyph, the
// alignments, the font, the height limit from an item count; paragraphs
// from value lists, dynamic lists and children; the selection's
// validation; the sub-list popup; sizing and scrolling.
//
// Metrics come from the block font (TextViewTestSupport.h): at UI scale s
// a line is ascent 8 x s x 0.9998 + descent 2 x s high, placed in ceil of
// that (10 at scale 1, 20 at scale 2); 'a'..'z' advance 7.6 x s, cut to
// whole pixels except the last glyph of a line, which is rounded.

#include <cmath>
#include <string>
#include <vector>

#include "Core/CLog.h"
#include "Other/CImageSet.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/TextViewTestSupport.h"

namespace {

using Texts = std::vector<std::string>;

class CTextViewTest : public TextViewTest {
protected:
    // A listener "ui.<name>" that records the events of the view.
    CObject* listenTo(CObject* source, const char* name, const std::vector<const char*>& events) {
        CObject* listener = makeChild(ui, "test:events-listener", name);
        for (const char* event : events) listener->listenObject(source->getFullName(), CString(event), CString("pong"));
        return listener;
    }
    static double lineHeight(double s) { return std::ceil(8.0 * s * 0.9998 + 2.0 * s); }
};

}  // namespace

// The document of the data set: paragraphs from the children, a title that
// wins over a text source, a value list with every label, and two views
// whose tab groups "editor.fields" and "editor#fields" share one list.
TEST_F(CTextViewTest, DocumentFromTheDataSet) {
    ASSERT_EQ(takeErrorText(ui->loadXMLData(CString("TextViewTest.xml"), true)), "");
    auto* notes = dynamic_cast<CTextView*>(ui->findObject(CString("ui.doc.notes")));
    auto* heading = dynamic_cast<CTextView*>(ui->findObject(CString("ui.doc.heading")));
    auto* picker = dynamic_cast<CTextView*>(ui->findObject(CString("ui.doc.picker")));
    ASSERT_TRUE(notes && heading && picker);
    EXPECT_EQ(displayTexts(notes), (Texts{"First [B]bold[/B]", "Last", "Plain[BR]two"}));
    EXPECT_EQ(displayTexts(heading), (Texts{"Chorus"}));
    EXPECT_EQ(displayTexts(picker), (Texts{"Red", "Green"}));
    // The window's input dispatch tells text views from other views.
    EXPECT_TRUE(CWindowRenderer::isTextView(notes));
    EXPECT_FALSE(CWindowRenderer::isTextView(dynamic_cast<CView*>(ui->findObject(CString("ui.doc")))));

    // The title's view never bound the list: a change reaches only the picker.
    auto* colours = dynamic_cast<CValueList*>(ui->findObject(CString("ui.colours")));
    ASSERT_NE(colours, nullptr);
    setItems(colours, {"Blue;3"});
    EXPECT_EQ(displayTexts(heading), (Texts{"Chorus"}));
    EXPECT_EQ(displayTexts(picker), (Texts{"Blue"}));

    const char* listPath = "ui.doc.tab-group-value-list-editor--fields";
    auto* group = dynamic_cast<CValueList*>(ui->findObject(CString(listPath)));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(utf8(picker->getTabGroup()), ".tab-group-value-list-editor--fields");
    auto labels = [&] {
        Texts out;
        for (const CString* label : group->getLabels()) out.push_back(utf8(*label));
        return out;
    };
    EXPECT_EQ(labels(), (Texts{"ui.doc.picker", "ui.doc.other"}));
    CObject::destroy(picker);
    EXPECT_EQ(labels(), (Texts{"ui.doc.other"}));
}

// Options read once by the first pass, and the remove glyph of a removable
// view: a range the set lacks gives its first image; a set without images
// and a missing set are errors.
TEST_F(CTextViewTest, OptionsAndRemoveGlyph) {
    makeMain(1.0);
    struct Flags {
        AttrList attrs;
        bool dbl, single, click;
    };
    const Flags flags[] = {
        {{{"is-editbox-on-dblclick", "true"}, {"is-editbox-on-singleclick", "1"}, {"is-editbox-on-click", "true"}},
         true, false, false},
        {{{"is-editbox-on-singleclick", "true"}, {"is-editbox-on-click", "1"}}, false, true, true},
    };
    int n = 0;
    for (const Flags& f : flags) {
        const std::string name = "flags" + std::to_string(n++);
        TestTextView* v = textView(name.c_str(), f.attrs);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->isEditBoxOnDblClick(), f.dbl) << name;
        EXPECT_EQ(v->isEditBoxOnSingleClick(), f.single) << name;
        EXPECT_EQ(v->isEditBoxOnClick(), f.click) << name;
    }

    TestTextView* v = textView("removable", {{"is-paragraph-removable", "true"},
                                             {"remove-paragraph-image-set", "shared::marks"},
                                             {"remove-paragraph-glyph", "no-such-range"}});
    ASSERT_NE(v, nullptr);
    auto* marks = dynamic_cast<CImageSetObject*>(shared->findObject(CString("marks")));
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(v->getRemoveGlyphImage(), marks->getImageSet()->images.at(0));

    struct Failure {
        AttrList attrs;
        const char* error;
    };
    const Failure failures[] = {
        {{{"is-paragraph-removable", "true"}, {"remove-paragraph-image-set", "shared::none"}}, "Glyph not found"},
        {{{"is-paragraph-removable", "true"}}, "Image set not found"},
    };
    for (const Failure& f : failures) EXPECT_EQ(textViewError("broken", f.attrs), f.error);
}

// Horizontal alignment by word (any other word centres) and vertical: "top",
// or centred in the available height for any other word.
TEST_F(CTextViewTest, AlignmentWords) {
    makeMain(1.0);
    TestTextView* v = textView("v", {{"title", "ab"}});
    ASSERT_NE(v, nullptr);
    CTextWrapper* w = v->getTextWrapper();
    const std::pair<const char*, std::int32_t> words[] = {{"left", CTextWrapper::kAlignLeft},
                                                          {"center", CTextWrapper::kAlignCenter},
                                                          {"right", CTextWrapper::kAlignRight},
                                                          {"justify", CTextWrapper::kAlignJustify},
                                                          {"Left", CTextWrapper::kAlignCenter},
                                                          {"middle", CTextWrapper::kAlignCenter}};
    for (const auto& [word, alignment] : words) {
        EXPECT_EQ(set(v, "text-alignment", word), "") << word;
        EXPECT_EQ(w->getAlignment(), alignment) << word;
    }
    // 60 units high at scale 1, one line of 10: centred 25 down.
    const std::pair<const char*, double> vertical[] = {{"bottom", 25.0}, {"top", 0.0}, {"center", 25.0}};
    for (const auto& [word, y] : vertical) {
        EXPECT_EQ(set(v, "text-alignment-v", word), "") << word;
        layOut();
        EXPECT_DOUBLE_EQ(w->getParagraph(0).y, y) << word;
    }
}

// "font-name": empty and unknown names are errors; the name in use again
// changes nothing, even when its lookup failed.
TEST_F(CTextViewTest, FontName) {
    makeMain(1.0);
    TestTextView* v = textView("v", {{"title", "ab"}});
    ASSERT_NE(v, nullptr);
    const std::pair<const char*, const char*> steps[] = {
        {"", "Attribute 'font-name' is empty"},
        {"shared::nowhere", "Font 'shared::nowhere' not found."},
        {"shared::nowhere", ""},
        {"shared::text-fonts", ""},
        {"shared::text-fonts", ""},
    };
    for (const auto& [name, error] : steps) EXPECT_EQ(firstLine(set(v, "font-name", name)), error) << name;
    EXPECT_EQ(utf8(v->getFontName()), "shared::text-fonts");
}

// "max-item-count" n > 0 sets "max-text-height" to ((n + 1) x line +
// n x spacing) / scale, the line being the scaled ascent + descent.
TEST_F(CTextViewTest, MaxItemCount) {
    makeMain(2.0);
    const double line = 8.0 * 2.0 * 0.9998 + 2.0 * 2.0;
    struct Case {
        const char* count;
        const char* spacing;
        double expected;
    };
    const Case cases[] = {
        {"3", "2", (4.0 * line + 3.0 * 2.0) / 2.0},
        {"1", "0", 2.0 * line / 2.0},
        {"0", "2", 50.0},
        {"-2", "2", 50.0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "v" + std::to_string(n++);
        TestTextView* v = textView(name.c_str(), {{"max-text-height", "50"},
                                                  {"max-item-count", c.count},
                                                  {"paragraph-spacing", c.spacing}});
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->getAttrDouble("max-text-height"), c.expected, 1e-9) << c.count;
        EXPECT_NEAR(v->getMaxTextHeight(), c.expected, 1e-9) << c.count;
    }
}

// A value list as the source: which labels, the separator, an empty list
// (disabled, one "no-items-title" paragraph) and its items coming back.
TEST_F(CTextViewTest, ValueListSources) {
    makeMain(1.0);
    struct Case {
        std::vector<std::string> items;
        AttrList attrs;
        Texts expected;
        bool disabled;
    };
    const Case cases[] = {
        {{"Bright;2", "Dim;1"}, {}, {"Bright"}, false},
        {{"Bright;2", "Dim;1"}, {{"text-source-single-value", "-1"}}, {"Bright", "Dim"}, false},
        {{"Bright;2", "Dim;1"}, {{"text-source-single-value", "1"}}, {"Dim"}, false},
        {{"Bright;2", "Dim;1"}, {{"text-source-single-value", "2"}}, {""}, false},
        {{"a;b;c", "plain"}, {{"text-source-single-value", "-1"}}, {"a;b", "plain"}, false},
        {{}, {{"text-source-single-value", "-1"}, {"no-items-title", "Nothing"}}, {"Nothing"}, true},
        {{}, {{"text-source-single-value", "-1"}}, {""}, true},
        {{}, {}, {""}, false},  // label 0 of none: one empty paragraph
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string id = std::to_string(n++);
        const std::string listName = "list" + id;
        CValueList* list = valueList(listName.c_str(), c.items);
        ASSERT_NE(list, nullptr);
        AttrList attrs = {{"text-source", "ui." + listName}, {"separator-char", ";"}};
        for (const auto& a : c.attrs) attrs.push_back(a);
        TestTextView* v = textView(("v" + id).c_str(), attrs);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(displayTexts(v), c.expected) << id;
        EXPECT_EQ(v->isDisabled(), c.disabled) << id;
        EXPECT_EQ(v->hasNoItems(), c.disabled) << id;
        if (!c.disabled) continue;
        // Items return: enabled again, the placeholder gone.
        CObject* listener = listenTo(v, ("l" + id).c_str(), {"text-source-updated"});
        setItems(list, {"Back"});
        EXPECT_EQ(displayTexts(v), (Texts{"Back"})) << id;
        EXPECT_FALSE(v->isDisabled()) << id;
        EXPECT_EQ(eventCallNames(), (Texts{utf8(listener->getFullName()) + ":pong"})) << id;
        clearEventCalls();
    }
}

// A dynamic list as the source: disabled items show without their prefix
// and cannot be selected; the list's selected index is the active
// paragraph; the same texts again change no paragraph; removing the last
// item removes only the last paragraph.
TEST_F(CTextViewTest, DynamicListSource) {
    makeMain(1.0);
    TestDynList* list = dynList("list");
    ASSERT_NE(list, nullptr);
    list->lists[0] = {"Alpha;1", "Beta;2", "Gamma;3"};
    list->disabled.insert({0, 1});
    list->selected[0] = 2;
    TestTextView* v = textView("v", {{"text-source", "ui.list"},
                                     {"dynamic-list-parent-id", "-1"},
                                     {"separator-char", ";"},
                                     {"is-paragraph-selectable", "true"},
                                     {"active-paragraph-prefix", "> "}});
    ASSERT_NE(v, nullptr);
    CTextWrapper* w = v->getTextWrapper();
    EXPECT_EQ(displayTexts(v), (Texts{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(disabledFlags(v), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(w->getActiveParagraph(), 2);
    w->ensureLayout();
    EXPECT_EQ(w->getParagraph(2).lines.at(0)->chars.count(), 7);  // "> Gamma"
    EXPECT_EQ(w->selectedParagraph, 0);
    EXPECT_FALSE(w->selectParagraph(1));
    EXPECT_EQ(w->selectedParagraph, 0);

    // Mark each line: a paragraph laid out again loses its mark.
    auto mark = [&] {
        for (int i = 0; i < w->getParagraphCount(); ++i) w->getParagraph(i).lines.at(0)->width = -1.0;
    };
    auto marked = [&] {
        w->ensureLayout();
        std::vector<bool> out;
        for (int i = 0; i < w->getParagraphCount(); ++i) out.push_back(w->getParagraph(i).lines.at(0)->width == -1.0);
        return out;
    };
    mark();
    ASSERT_EQ(takeErrorText(list->notifyUpdated()), "");
    EXPECT_EQ(marked(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(w->selectedParagraph, 0);

    list->lists[0].pop_back();
    list->selected[0] = -1;
    ASSERT_EQ(takeErrorText(list->notifyUpdated()), "");
    EXPECT_EQ(displayTexts(v), (Texts{"Alpha", "Beta"}));
    EXPECT_EQ(marked(), (std::vector<bool>{true, true}));
}

// Without "dynamic-list-parent-id" the parent list is 0: the view shows the
// sub-list of item "dynamic-list-parent-item" of the top list.
TEST_F(CTextViewTest, DynamicListWithoutParentIdShowsASubList) {
    makeMain(1.0);
    TestDynList* list = dynList("list");
    ASSERT_NE(list, nullptr);
    list->lists[0] = {"Top"};
    list->lists[5] = {"Inner", "More"};
    list->subLists[{0, 1}] = 5;
    TestTextView* v = textView("v", {{"text-source", "ui.list"}, {"dynamic-list-parent-item", "1"}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getDynListId(), 5);
    EXPECT_EQ(displayTexts(v), (Texts{"Inner", "More"}));
    EXPECT_EQ(list->asked, (std::vector<std::int32_t>{5}));
}

// validateSelection: a list shrunk below the selection selects the new last
// paragraph; a selected paragraph that became disabled fires the event and
// leaves the choice to the wrapper; a valid selection fires nothing.
TEST_F(CTextViewTest, ValidateSelection) {
    makeMain(1.0);
    CValueList* list = valueList("list", {"A", "B", "C", "D"});
    TestTextView* v = textView("v", {{"text-source", "ui.list"},
                                     {"text-source-single-value", "-1"},
                                     {"is-paragraph-selectable", "true"},
                                     {"selected-paragraph", "3"}});
    ASSERT_TRUE(list && v);
    CTextWrapper* w = v->getTextWrapper();
    ASSERT_EQ(w->selectedParagraph, 3);
    CObject* listener = listenTo(v, "l", {"selected-paragraph-changed"});
    const std::string changed = utf8(listener->getFullName()) + ":pong";

    struct Step {
        std::vector<std::string> items;
        std::int32_t selected;
        bool fired;
    };
    const Step steps[] = {
        {{"A", "B"}, 1, true},
        {{"A", "B"}, 1, false},
        {{"A", "[N/A]B", "C"}, -1, true},
        {{"A", "[N/A]B", "C"}, 0, true},  // nothing selected: the first
    };
    for (const Step& s : steps) {
        setItems(list, s.items);
        clearEventCalls();
        ASSERT_EQ(takeErrorText(v->validateSelection(true)), "");
        EXPECT_EQ(w->selectedParagraph, s.selected) << s.items.size();
        EXPECT_EQ(eventCallNames(), s.fired ? Texts{changed} : Texts{}) << s.items.size();
    }
}

// The sub-list popup gets exactly its argument map; an automatic click on
// another item first closes the open popup, and an item without a sub-list
// opens none.
TEST_F(CTextViewTest, SubListPopup) {
    makeMain(2.0);
    TestDynList* list = dynList("list");
    ASSERT_NE(list, nullptr);
    list->lists[0] = {"One", "Two", "Three"};
    list->subLists[{0, 0}] = 8;
    list->subLists[{0, 1}] = 7;
    TestTextView* v = textView("v", {{"text-source", "ui.list"},
                                     {"dynamic-list-parent-id", "-1"},
                                     {"is-paragraph-selectable", "true"},
                                     {"selected-paragraph", "2"}});
    ASSERT_NE(v, nullptr);
    const double line = lineHeight(2.0);  // 20 pixels per item
    auto click = [&](int item) {
        v->toggles.clear();
        CAttrMap args;
        args.getOrCreate("x")->value.setReal(5.0);
        args.getOrCreate("y")->value.setReal(item * line + 5.0);
        EXPECT_EQ(takeErrorText(v->runEvent(CString("auto-click"), args)), "");
    };
    using Map = std::map<std::string, std::string>;
    auto opened = [&](int item) {
        char shiftY[32];
        std::snprintf(shiftY, sizeof shiftY, "r%.4f", item * line / 2.0);
        return Map{{"popup-tag", "sui:window-app-popup-list"},
                   {"is-local-popup", "i1"},
                   {"is-popup-window", "i0"},
                   {"is-same-width", "i0"},
                   {"original-opener", "s{original-opener}"},
                   {"popup-dynamic-list-parent-id", "i0"},
                   {"popup-dynamic-list-parent-item", "i" + std::to_string(item)},
                   {"popup-inner-border", "sLR6"},
                   {"popup-result-target-redirect-attr", "soriginal-opener"},
                   {"popup-text-alignment", "sleft"},
                   {"shift-x", "i-5"},
                   {"shift-y", shiftY},
                   {"window-alignment", "sright"}};
    };
    struct Step {
        int item;
        std::vector<Map> toggles;
        std::int32_t selected;
    };
    const Step steps[] = {
        {1, {Map{}, opened(1)}, 1},
        {0, {Map{}, opened(0)}, 0},
        {0, {}, 0},          // the same item: nothing
        {2, {Map{}}, 2},     // no sub-list: only the open one closes
    };
    for (const Step& s : steps) {
        click(s.item);
        EXPECT_EQ(v->toggles, s.toggles) << s.item;
        EXPECT_EQ(v->getTextWrapper()->selectedParagraph, s.selected) << s.item;
    }
}

// Automatic height: a text shorter than "max-text-height" + 8 sets the
// height to the text + 0.3, a longer one caps it. Compact size: the text's
// width (2 more when editable) and its height rounded up, in design units.
TEST_F(CTextViewTest, AutomaticHeightAndCompactSize) {
    makeMain(2.0);
    CValueList* list = valueList("list", {"a", "b"});
    TestTextView* v = textView("v", {{"text-source", "ui.list"},
                                     {"text-source-single-value", "-1"},
                                     {"max-text-height", "50"}});
    ASSERT_TRUE(list && v);
    const double line = lineHeight(2.0);
    EXPECT_NEAR(v->getAttrDouble("height"), 2.0 * line / 2.0 + 0.3, 1e-9);
    setItems(list, {"a", "b", "c", "d", "e", "f"});
    layOut();
    // 6 lines of 20 pixels are 60 units, past 50 + 8: capped.
    EXPECT_NEAR(v->getAttrDouble("height"), 50.0, 1e-9);

    // "ab": 'a' 15.2 cut to 15, the last glyph 15.2 rounded to 15.
    struct Case {
        const char* readOnly;
        double width;
    };
    const Case cases[] = {{"true", 30.0 / 2.0}, {"false", 32.0 / 2.0}};
    for (const Case& c : cases) {
        TestTextView* t = textView(c.readOnly[0] == 't' ? "ro" : "rw", {{"title", "ab"}, {"is-read-only", c.readOnly}});
        ASSERT_NE(t, nullptr);
        EXPECT_DOUBLE_EQ(t->getAttrDouble("compact-width"), c.width) << c.readOnly;
        EXPECT_DOUBLE_EQ(t->getAttrDouble("compact-height"), std::ceil(8.0 * 2.0 * 0.9998 + 4.0) / 2.0) << c.readOnly;
    }
}
