// The alternative readout without a parameter: its text and what filters
// it, the alignment words, the compact size, the font errors, the tab
// group's list and what leaving a plain field does.

#include <string>
#include <vector>

#include "Core/CClipboard.h"
#include "UI/CValueList.h"
#include "UI/ReadOutAltTestSupport.h"

namespace {

using Names = std::vector<std::string>;

class CReadOutAltTest : public ReadOutAltTest {
protected:
    void SetUp() override {
        ReadOutAltTest::SetUp();
        openEditor(1.0);
    }

    static Names itemsOf(CValueList* list) {
        Names out;
        for (const CString* item : list->getItems()) out.push_back(utf8(*item));
        return out;
    }
};

}  // namespace

// Without "bridge" and "shared-attribute" there is no UI param: the text is
// the title; an element set meanwhile is not remembered; leaving after a
// change fires "editbox-text-changed" and commits nothing.
TEST_F(CReadOutAltTest, APlainFieldShowsItsTitleAndReportsItsEdits) {
    CReadOutAlt* r = readout("plain", {{"title", "ab"}, {"element", "3"}});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getUIParam(), nullptr);
    EXPECT_EQ(r->findChild(CString("ui-param")), nullptr);
    EXPECT_EQ(text(r), "ab");
    EXPECT_EQ(r->getElement(), -1);
    ASSERT_EQ(set(r, "element", "2"), "");
    EXPECT_EQ(r->getElement(), -1);
    EXPECT_FALSE(r->isDisabled());

    ReadOutAltListener* heard = listenTo(r);
    ASSERT_NE(heard, nullptr);
    focus(r);
    focus(nullptr);
    EXPECT_EQ(heard->heard, Names{});

    focus(r, true);
    type("x");
    focus(nullptr);
    EXPECT_EQ(text(r), "x");
    EXPECT_EQ(utf8(r->getAttrStr("title")), "x");
    EXPECT_EQ(heard->heard, (Names{"plain:x"}));
}

// "accept-chars" filters the title and pasted text silently;
// "max-paragraph-length" cuts a longer title; characters above 0xDFFF
// never enter.
TEST_F(CReadOutAltTest, TheTitleIsFilteredAndCut) {
    struct Row {
        const char* name;
        ReadOutAttrs attrs;
        const char* title;  // UTF-8
        const char* shown;
    };
    const Row rows[] = {
        {"no rules", {}, "a1-b", "a1-b"},
        {"digits only", {{"accept-chars", "0123456789"}}, "a1-b2", "12"},
        {"limit 3", {{"max-paragraph-length", "3"}}, "abcdef", "abc"},
        {"limit 0", {{"max-paragraph-length", "0"}}, "abcdef", "abcdef"},
        {"both", {{"accept-chars", "ab"}, {"max-paragraph-length", "2"}}, "xaxbxa", "ab"},
        {"private use", {}, "a\xee\x80\x8f" "b", "ab"},
        {"wide kept", {}, "a\xc4\x80" "b", "a\xc4\x80" "b"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "r" + std::to_string(n++);
        CReadOutAlt* r = readout(name.c_str(), row.attrs);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(takeErrorText(r->setAttribute(CString("title"), CString::fromUtf8(row.title), true)), "");
        EXPECT_EQ(text(r), row.shown);
    }

    CReadOutAlt* digits = readout("digits", {{"accept-chars", "0123456789"}, {"title", "5"}});
    ASSERT_NE(digits, nullptr);
    setClipboardText(CString("1a2"));
    ASSERT_EQ(takeErrorText(digits->runEvent(CString("paste"))), "");
    EXPECT_EQ(text(digits), "12");
}

// "text-alignment" "left", empty or an unknown word are left; "center"
// and "right" place the text in the inner area.
TEST_F(CReadOutAltTest, AlignmentWords) {
    struct Row {
        const char* word;
        double textX;  // 60 units wide, "abc" 22 pixels at scale 1
    };
    const Row rows[] = {{"left", 0.0}, {"", 0.0}, {"Right", 0.0}, {"middle", 0.0}, {"center", 19.0}, {"right", 36.0}};
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        const std::string name = "r" + std::to_string(n++);
        CReadOutAlt* r = readout(name.c_str(), {{"title", "abc"}, {"text-alignment", row.word}});
        ASSERT_NE(r, nullptr);
        // right: 60 - 22 - 2 (room for the cursor); center: (60 - 22) / 2.
        EXPECT_DOUBLE_EQ(r->getTextX(), row.textX);
    }
}

// A fixed size is copied into the compact size; "compact" follows the text.
TEST_F(CReadOutAltTest, CompactSizeFollowsTheTextOnlyWhenAskedTo) {
    CReadOutAlt* fixed = readout("fixed", {{"title", "abc"}, {"width", "50"}, {"height", "14"}});
    CReadOutAlt* compact = readout("compact", {{"title", "abc"}, {"width", "compact"}, {"height", "compact"}});
    ASSERT_TRUE(fixed && compact);
    EXPECT_EQ(utf8(fixed->getAttrStr("compact-width")), "50");
    EXPECT_EQ(utf8(fixed->getAttrStr("compact-height")), "14");
    // 7 + 7 + 8 pixels at scale 1; ascent 8 + descent 2.
    EXPECT_DOUBLE_EQ(compact->getAttrDouble("compact-width"), 22.0);
    EXPECT_DOUBLE_EQ(compact->getAttrDouble("compact-height"), 10.0);
    EXPECT_DOUBLE_EQ(compact->getArea()->totalRect().width, 22.0);
    ASSERT_EQ(set(compact, "title", "ab"), "");
    layout();
    EXPECT_DOUBLE_EQ(compact->getAttrDouble("compact-width"), 15.0);
    EXPECT_DOUBLE_EQ(compact->getArea()->totalRect().width, 15.0);
}

TEST_F(CReadOutAltTest, FontErrors) {
    // Without a font the field measures nothing.
    EXPECT_EQ(readoutError("a", {{"title", "x"}}), "");
    EXPECT_EQ(readoutError("b", {{"font-name", "ui.nothing"}}), "Font 'ui.nothing' not found.");
    CReadOutAlt* r = readout("c");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(firstLine(set(r, "font-name", "")), "Attribute 'font-name' is empty");
    EXPECT_EQ(firstLine(set(r, "font-name", "ui.main")), "Font 'ui.main' not found.");
}

// Readouts of one tab group share a list below the root view, named after
// the group with "." and "#" written "--", in the order of their
// initialisation; a readout leaving the tree leaves the list.
TEST_F(CReadOutAltTest, TabGroupsShareAListInInitialisationOrder) {
    const ReadOutAttrs group = {{"tab-group", "a.b#c"}, {"value-list-manual-tag", "test:ra-list"}};
    CReadOutAlt* first = readout("first", group);
    CView* box = view(main, "box");
    ASSERT_NE(box, nullptr);
    CReadOutAlt* second = readout("second", group, box);
    CReadOutAlt* other = readout("other", {{"tab-group", "a"}, {"value-list-manual-tag", "test:ra-list"}});
    ASSERT_TRUE(first && second && other);
    auto* list = dynamic_cast<CValueList*>(main->findChild(CString("tab-group-value-list-a--b--c")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(itemsOf(list), (Names{"ui.main.first", "ui.main.box.second"}));
    EXPECT_EQ(utf8(second->getTabGroupPath()), ".tab-group-value-list-a--b--c");
    auto* otherList = dynamic_cast<CValueList*>(main->findChild(CString("tab-group-value-list-a")));
    ASSERT_NE(otherList, nullptr);
    EXPECT_EQ(itemsOf(otherList), (Names{"ui.main.other"}));

    CObject::destroy(first);
    EXPECT_EQ(itemsOf(list), (Names{"ui.main.box.second"}));

    EXPECT_EQ(readoutError("bad", {{"font-name", "ui.font"}, {"tab-group", "z"}, {"value-list-manual-tag", "test:ra-not-list"}}),
              "Unable to create tab group value list");
}
