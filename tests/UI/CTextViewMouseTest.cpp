// The text view's pointer in a window on the headless platform: presses and
// releases as a table of events, popup result and selection; closing the
// popup window on a click of the selected item; the removal of a paragraph
// through its remove glyph (the list keeps its value parts, a press on the
// glyph released elsewhere removes nothing later, the scroll position stays
// at the bottom); the delayed edit of a clicked paragraph and the double
// click that cancels it; the wheel.

#include <map>
#include <string>
#include <vector>

#include "Core/CStringMap.h"
#include "UI/CViewArea.h"
#include "UI/TextViewInputTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// "test:tvm-dynlist": a dynamic list whose items carry the attribute
// "item" = "i<index>".
class AttrDynList : public TestDynList {
    TRV_OBJECT_CLASS(AttrDynList, TestDynList)
public:
    CError* getItemAttrs(std::int32_t, std::int32_t item, CStringMap& attrs) override {
        attrs.clear();
        attrs.set(CString("item"), CString((std::string("i") + std::to_string(item)).c_str()));
        return nullptr;
    }
};

TRV_CLASS_INFO_BEGIN(AttrDynList)
TRV_CLASS_INFO_END

// "test:tvm-vlist": a value list whose items are the test's, so that its
// separator splits them into labels and items.
class FilledValueList : public CValueList {
    TRV_OBJECT_CLASS(FilledValueList, CValueList)
public:
    CError* fillValues(CStringArray& list) override {
        for (const std::string& item : items) list.addCopy(CString(item.c_str()));
        return nullptr;
    }
    std::vector<std::string> items;
};

TRV_CLASS_INFO_BEGIN(FilledValueList)
TRV_CLASS_INFO_END

const CCreatorTableEntry kTextViewMouseTestCreators[] = {
    creatorRow<AttrDynList>("test:tvm-dynlist"),
    creatorRow<FilledValueList>("test:tvm-vlist"),
    TRV_CREATOR_END,
};

// One pointer step: 'm' move, 'p' press, 'd' double press, 'r' release,
// 'R' right release over a paragraph; 'e' release over empty space.
struct Step {
    char op;
    std::int32_t paragraph;
};

class CTextViewMouseTest : public TextViewInputTest {
protected:
    void SetUp() override {
        TextViewInputTest::SetUp();
        registerTestCreators(kTextViewMouseTestCreators);
    }

    std::string step(CTextView* view, const Step& s) {
        switch (s.op) {
            case 'm': return move(view, s.paragraph);
            case 'p': return press(view, s.paragraph);
            case 'd': return press(view, s.paragraph, true);
            case 'r': return release(view, s.paragraph);
            case 'R': return mouseAt(view, "mouse-release-r", 5.0, rowMiddle(view, s.paragraph));
            case 'e': return mouseAt(view, "mouse-release", 5.0, 170.0);
            default: return "bad step";
        }
    }
    // A result map as "key=value" texts in key order.
    static std::string resultText(const CAttrMap& result) {
        std::string out;
        for (const auto& node : result) out += (out.empty() ? "" : " ") + utf8(node.key) + "=" + utf8(node.value.getText());
        return out;
    }
    static std::vector<std::string> strings(const CStringArray& array) {
        std::vector<std::string> out;
        for (const CString* s : array) out.push_back(utf8(*s));
        return out;
    }
    // The middle of the remove glyph of a view 300 pixels wide: the glyph
    // (10 units at layout scale 3, 30 pixels) ends 12 pixels from the
    // row's right end.
    static constexpr double kGlyphX = 300.0 - 12.0 - 15.0;
};

}  // namespace

TEST_F(CTextViewMouseTest, PressAndReleaseGiveEventsResultsAndSelection) {
    PopupTestView* redirect = placedView(rootView, "redirect", 300, 200, 20, 20);
    ASSERT_NE(redirect, nullptr);
    CObject* resultTarget = plain(ui, "rt");
    ASSERT_EQ(set(resultTarget, "opener", utf8(redirect->getFullName()).c_str()), "");
    auto* dynList = dynamic_cast<AttrDynList*>(child(ui, "dyn", "test:tvm-dynlist"));
    ASSERT_NE(dynList, nullptr);
    dynList->lists[0] = {"A", "B"};

    struct Case {
        const char* what;
        char source;  // 'v' value list, 't' title, 'd' dynamic list
        AttrPairs attrs;
        std::vector<Step> steps;
        Names events;
        std::string result;  // "" for none
        std::int32_t selected;
    };
    const Case cases[] = {
        {"release over empty space", 'v', {}, {{'m', 2}, {'p', 2}, {'e', 0}}, {"pressed dbl=0"}, "", 0},
        {"release over a disabled paragraph", 'v', {}, {{'m', 2}, {'p', 2}, {'r', 1}}, {"pressed dbl=0"}, "", 0},
        {"another paragraph", 'v', {}, {{'m', 2}, {'p', 2}, {'r', 2}},
         {"pressed dbl=0", "selected-paragraph-changed", "released"},
         "index=2 list-id=-1 source-popup=ui.main text=Three;3", 2},
        {"the selected paragraph", 'v', {}, {{'m', 0}, {'p', 0}, {'r', 0}}, {"pressed dbl=0", "released"}, "", 0},
        {"the selected paragraph, same result sent", 'v', {{"do-send-same-result", "true"}},
         {{'m', 0}, {'p', 0}, {'r', 0}}, {"pressed dbl=0", "selected-paragraph-changed", "released"},
         "index=0 list-id=-1 source-popup=ui.main text=One;1", 0},
        {"double click on a disabled paragraph", 'v', {}, {{'m', 1}, {'d', 1}, {'r', 1}}, {"pressed dbl=0"}, "", 0},
        {"double click on a read-only paragraph", 'v', {}, {{'m', 0}, {'d', 0}, {'r', 0}},
         {"paragraph-dbl-clicked", "pressed dbl=1", "released"}, "", 0},
        {"double click in an editable view", 'v', {{"is-read-only", "false"}}, {{'m', 0}, {'d', 0}, {'r', 0}},
         {"pressed dbl=1", "released"}, "", 0},
        {"right button that selects", 'v', {{"is-right-click-selects", "true"}}, {{'m', 2}, {'R', 2}},
         {"selected-paragraph-changed", "released"}, "index=2 list-id=-1 source-popup=ui.main text=Three;3", 2},
        {"right button", 'v', {}, {{'m', 2}, {'R', 2}}, {}, "", 0},
        {"a title: the shown text", 't', {{"do-send-same-result", "true"}}, {{'m', 0}, {'p', 0}, {'r', 0}},
         {"pressed dbl=0", "selected-paragraph-changed", "released"},
         "index=0 list-id=-1 source-popup=ui.main text=Solo", 0},
        {"a dynamic list: the item's attributes", 'd', {}, {{'m', 1}, {'p', 1}, {'r', 1}},
         {"pressed dbl=0", "selected-paragraph-changed", "released"},
         "index=1 item=i1 list-id=0 source-popup=ui.main text=B", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "list" + std::to_string(n++);
        AttrPairs attrs = {{"separator-char", ";"},
                           {"result-target", "ui.rt"},
                           {"result-target-redirect-attr", "opener"},
                           {"result-target-index-attr", "chosen"}};
        if (c.source == 't') attrs.push_back({"title", "Solo"});
        if (c.source == 'd') {
            attrs.push_back({"text-source", "ui.dyn"});
            attrs.push_back({"dynamic-list-parent-id", "-1"});
        }
        attrs.insert(attrs.end(), c.attrs.begin(), c.attrs.end());
        CTextView* view = listView(name.c_str(), {"One;1", "[N/A]Two;2", "Three;3", "Four"}, attrs);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->getTextWrapper()->selectedParagraph, 0);
        TextViewEventLog* log =
            eventLog((name + "-log").c_str(), view, {"selected-paragraph-changed", "paragraph-dbl-clicked"});
        mouseCommands(view, log);
        ASSERT_EQ(set(resultTarget, "chosen", "-9"), "");
        redirect->lastResult.clear();
        takeEvents();

        for (const Step& s : c.steps) ASSERT_EQ(step(view, s), "") << s.op;
        EXPECT_EQ(log->take(), c.events);
        EXPECT_EQ(resultText(redirect->lastResult), c.result);
        EXPECT_EQ(takeEvents(), c.result.empty() ? Names{} : Names{"redirect:popup-result"});
        EXPECT_EQ(resultTarget->getAttrInt("chosen"), c.result.empty() ? -9 : c.selected);
        EXPECT_EQ(view->getTextWrapper()->selectedParagraph, c.selected);
        EXPECT_FALSE(view->isButtonDown());
    }
}

TEST_F(CTextViewMouseTest, AClickOnTheSelectedItemClosesThePopupUnlessItOpensASubList) {
    auto* dynList = dynamic_cast<AttrDynList*>(child(ui, "dyn", "test:tvm-dynlist"));
    ASSERT_NE(dynList, nullptr);
    dynList->lists[0] = {"A", "B"};
    dynList->lists[7] = {"Sub"};
    dynList->subLists[{0, 1}] = 7;
    struct Case {
        std::int32_t item;
        bool cancels;
        bool open;
    };
    const Case cases[] = {{0, true, false}, {1, true, true}, {0, false, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "pop" + std::to_string(n++);
        PopupTestWindow* window = openWindow(rootView, "test:pp-popup", name.c_str());
        ASSERT_NE(window, nullptr);
        const std::string selected = std::to_string(c.item);
        CTextView* view = textView("list",
                                   {{"text-source", "ui.dyn"},
                                    {"dynamic-list-parent-id", "-1"},
                                    {"selected-paragraph", selected},
                                    {"is-read-only", "true"},
                                    {"is-paragraph-selectable", "true"},
                                    {"is-paragraph-hoverable", "true"},
                                    {"is-selected-paragraph-click-cancels", c.cancels ? "true" : "false"}},
                                   window->getRootView(), 0, 0, 100, 60);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(move(view, c.item), "");
        ASSERT_EQ(press(view, c.item), "");
        ASSERT_EQ(release(view, c.item), "");
        EXPECT_EQ(window->isOpen(), c.open);
    }
}

TEST_F(CTextViewMouseTest, TheRemoveGlyphRemovesTheHoveredParagraphFromTheList) {
    // The list's separator splits its items into labels and value parts.
    auto* list = dynamic_cast<FilledValueList*>(child(ui, "items", "test:tvm-vlist", {{"separator-char", ";"}}));
    ASSERT_NE(list, nullptr);
    list->items = {"A;1", "B;2", "C;3", "D;4"};
    ASSERT_EQ(takeErrorText(list->rebuild()), "");
    ASSERT_EQ(strings(list->getLabels()), (Names{"A", "B", "C", "D"}));
    CTextView* view = textView("list", {{"text-source", "ui.items"},
                                        {"text-source-single-value", "-1"},
                                        {"is-read-only", "true"},
                                        {"is-paragraph-selectable", "true"},
                                        {"is-paragraph-hoverable", "true"},
                                        {"is-paragraph-removable", "true"},
                                        {"remove-paragraph-image-set", "shared::marks"}});
    ASSERT_NE(view, nullptr);
    TextViewEventLog* listLog = eventLog("list-log", list, {"values-changed"});
    TextViewEventLog* log = eventLog("log", view, {"selected-paragraph-changed"});
    mouseCommands(view, log);
    view->getTextWrapper()->selectParagraph(2);

    // A double click on the glyph of B is a single click on it; the release
    // removes B from both arrays of the list and the selection follows C.
    ASSERT_EQ(move(view, 1, kGlyphX), "");
    EXPECT_TRUE(view->isOverRemoveGlyph());
    ASSERT_EQ(press(view, 1, true, kGlyphX), "");
    EXPECT_TRUE(view->isRemoveGlyphPressed());
    ASSERT_EQ(release(view, 1, kGlyphX), "");
    EXPECT_EQ(texts(view), (Names{"A", "C", "D"}));
    EXPECT_EQ(strings(list->getLabels()), (Names{"A", "C", "D"}));
    EXPECT_EQ(strings(list->getItems()), (Names{"A;1", "C;3", "D;4"}));
    EXPECT_EQ(listLog->take(), Names{"values-changed"});
    EXPECT_EQ(log->take(), Names{"released"});
    EXPECT_EQ(view->getTextWrapper()->selectedParagraph, 1);

    // Armed on the glyph of A, released over empty space: nothing, and no
    // later release removes anything either.
    ASSERT_EQ(move(view, 0, kGlyphX), "");
    ASSERT_EQ(press(view, 0, false, kGlyphX), "");
    EXPECT_TRUE(view->isRemoveGlyphPressed());
    ASSERT_EQ(mouseAt(view, "mouse-release", kGlyphX, 170.0), "");
    EXPECT_FALSE(view->isRemoveGlyphPressed());
    ASSERT_EQ(move(view, 0), "");
    ASSERT_EQ(press(view, 0), "");
    ASSERT_EQ(release(view, 0), "");
    ASSERT_EQ(move(view, 0), "");
    ASSERT_EQ(release(view, 0), "");
    EXPECT_EQ(texts(view), (Names{"A", "C", "D"}));
    EXPECT_EQ(strings(list->getItems()), (Names{"A;1", "C;3", "D;4"}));
}

TEST_F(CTextViewMouseTest, RemovingTheLastParagraphAtTheBottomStaysAtTheBottom) {
    std::vector<std::string> items;
    for (int i = 0; i < 10; ++i) items.push_back("i" + std::to_string(i));
    // Ten rows of 30 pixels in a view 150 pixels high: ratio 0.5.
    CTextView* view = listView("list", items,
                               {{"is-scrollable", "true"},
                                {"is-paragraph-removable", "true"},
                                {"remove-paragraph-image-set", "shared::marks"}},
                               nullptr, 50);
    ASSERT_NE(view, nullptr);
    ASSERT_DOUBLE_EQ(view->getAttrDouble("ratio-y"), 0.5);
    ASSERT_EQ(set(view, "offset-y", "0.5"), "");
    layout();
    ASSERT_EQ(move(view, 9, kGlyphX), "");
    ASSERT_EQ(press(view, 9, false, kGlyphX), "");
    ASSERT_EQ(release(view, 9, kGlyphX), "");
    ASSERT_EQ(view->getTextWrapper()->getParagraphCount(), 9);
    EXPECT_DOUBLE_EQ(view->getAttrDouble("ratio-y"), 150.0 / 270.0);
    EXPECT_DOUBLE_EQ(view->getAttrDouble("offset-y"), 1.0 - 150.0 / 270.0);
}

TEST_F(CTextViewMouseTest, AClickOnTheSelectedParagraphEditsItAfterTheDelay) {
    const AttrPairs attrs = {{"is-editbox-on-click", "true"},
                             {"paragraph-click-edit-delay", "0.5"},
                             {"interval-timer-tag", "test:tvi-timer"},
                             {"editbox-popup-tag", "test:tvi-editbox"},
                             {"editbox-placement", "overlay"}};
    CTextView* view = listView("list", {"One", "Two"}, attrs);
    ASSERT_NE(view, nullptr);
    TextViewEventLog* log = eventLog("log", view, {"editbox-shown", "paragraph-dbl-clicked"});

    // A click on another paragraph selects it and arms nothing.
    ASSERT_EQ(move(view, 1), "");
    ASSERT_EQ(click(view, 1), "");
    EXPECT_EQ(view->getEditTimer(), nullptr);
    // A click on the selected one opens its box after the delay.
    ASSERT_EQ(click(view, 1), "");
    ASSERT_NE(view->getEditTimer(), nullptr);
    EXPECT_DOUBLE_EQ(view->getEditTimer()->getAttrDouble("interval"), 0.5);
    advance(300);
    EXPECT_TRUE(view->getEditBoxName().isEmpty());
    advance(300);
    EXPECT_EQ(view->getEditTimer(), nullptr);
    EXPECT_FALSE(view->getEditBoxName().isEmpty());
    EXPECT_EQ(view->getEditedParagraph(), 1);
    EXPECT_EQ(log->take(), Names{"editbox-shown"});

    // The release after the edit ends arms nothing; a second click within
    // the delay (a double click) cancels the next one.
    ASSERT_EQ(focus(""), "");
    deliver();
    ASSERT_EQ(move(view, 1), "");  // the box took the hover away
    ASSERT_EQ(click(view, 1), "");
    EXPECT_EQ(view->getEditTimer(), nullptr);
    ASSERT_EQ(click(view, 1), "");
    ASSERT_NE(view->getEditTimer(), nullptr);
    advance(100);
    ASSERT_EQ(press(view, 1, true), "");
    ASSERT_EQ(release(view, 1), "");
    EXPECT_EQ(view->getEditTimer(), nullptr);
    advance(1000);
    EXPECT_TRUE(view->getEditBoxName().isEmpty());
    EXPECT_EQ(log->take(), Names{"paragraph-dbl-clicked"});
}

TEST_F(CTextViewMouseTest, TheWheelEndsTheEditEvenUnderAFocusGuard) {
    CTextView* field = textView("field", {{"title", "abc"}});
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(focus(field), "");
    // A guard set by a keyboard does not keep the focus from the wheel.
    main->setFocusGuardTime(shared->getFrameTime() + 10.0);
    CAttrMap wheel;
    wheel.getOrCreate("delta")->value.setReal(-1.0);
    ASSERT_EQ(takeErrorText(field->runEvent(CString("mouse-wheel"), wheel)), "");
    EXPECT_EQ(focused(), "");
    EXPECT_FALSE(field->isFocused());
}
