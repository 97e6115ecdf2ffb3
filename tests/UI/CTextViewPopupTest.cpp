// The sub-list popup of a dynamic-list item with real windows on the
// headless platform: an automatic click on an item with a sub-list opens
// the popup list beside the view, whose text view shows that sub-list; a
// click on another item closes it first, and one on an item without a
// sub-list leaves none open.

#include <string>
#include <vector>

#include "Core/CResourceTable.h"
#include "UI/PopupTestSupport.h"
#include "UI/TextViewTestSupport.h"

extern const CResourceTableEntry gUITestResources[];

namespace {

const CCreatorTableEntry kTextViewPopupTestCreators[] = {
    creatorRow<CTextView>("test:tvp-textview"),
    creatorRow<TestDynList>("test:tvp-dynlist"),
    TRV_CREATOR_END,
};

std::vector<std::string> displayTexts(CTextView* view) {
    std::vector<std::string> out;
    CTextWrapper* w = view->getTextWrapper();
    for (int i = 0; i < w->getParagraphCount(); ++i) out.push_back(utf8(w->getParagraph(i).displayText));
    return out;
}

class CTextViewPopupTest : public PopupTest {
protected:
    void SetUp() override {
        PopupTest::SetUp();
        registerTestCreators(kTextViewPopupTestCreators);
        ASSERT_EQ(installTextResources(CObject::getSharedObject(), resources), "");
        ASSERT_EQ(takeErrorText(root->loadXMLData(CString("TextViewPopup.xml"), false)), "");
        ASSERT_NE(openMain(true), nullptr);
        list = dynamic_cast<TestDynList*>(child(ui, "list", "test:tvp-dynlist"));
        ASSERT_NE(list, nullptr);
        list->lists[0] = {"One", "Two", "Three"};
        list->lists[7] = {"Sub A", "Sub B"};
        list->lists[8] = {"Deep"};
        list->subLists[{0, 1}] = 7;
        list->subLists[{0, 2}] = 8;
        view = dynamic_cast<CTextView*>(child(main->getRootView(), "items", "test:tvp-textview",
                                              {{"font-name", "shared::text-fonts"},
                                               {"text-source", "ui.list"},
                                               {"dynamic-list-parent-id", "-1"},
                                               {"is-paragraph-selectable", "true"},
                                               {"placement", "overlay"},
                                               {"outer-border", "l10 t20"},
                                               {"width", "100"},
                                               {"height", "60"}}));
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(takeErrorText(main->getRootView()->updateLayout()), "");
    }
    // An automatic click in the middle of an item's row.
    std::string autoClick(int item) {
        const CTextParagraph& p = view->getTextWrapper()->getParagraph(item);
        const std::string y = std::to_string(p.y + p.height / 2.0);
        return run(view, "auto-click", {{"x", "5"}, {"y", y.c_str()}});
    }
    // The text view of an open popup root, or null.
    CTextView* popupList(const std::string& rootName) {
        return dynamic_cast<CTextView*>(ui->findObject(CString((rootName + ".list").c_str())));
    }

    restest::TestResources resources;
    TestDynList* list = nullptr;
    CTextView* view = nullptr;
};

}  // namespace

TEST_F(CTextViewPopupTest, AutoClickOpensAndReplacesTheSubListPopup) {
    const std::string first = "ui.main.items.popup-1";
    ASSERT_EQ(autoClick(1), "");
    deliver();
    PopupTestWindow* popup = windowOf(first);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isOpen());
    CTextView* sub = popupList(first);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->getDynListId(), 7);
    EXPECT_EQ(displayTexts(sub), (std::vector<std::string>{"Sub A", "Sub B"}));
    EXPECT_EQ(utf8(popup->getRootView()->getAttrStr("window-tag")), "ui:window-app-popup-list");

    // Another item with a sub-list: the open popup goes, the new one comes.
    const std::string second = "ui.main.items.popup-2";
    ASSERT_EQ(autoClick(2), "");
    EXPECT_FALSE(popup->isOpen());
    deliver();  // the closed window's root view goes
    for (int i = 0; i < 3 && !windowOf(second); ++i) {
        platform.advance(1000);
        deliver();  // the opener's tick
    }
    EXPECT_EQ(ui->findObject(CString(first.c_str())), nullptr);
    ASSERT_NE(popupList(second), nullptr);
    EXPECT_EQ(displayTexts(popupList(second)), (std::vector<std::string>{"Deep"}));

    // An item without one: the popup closes and none opens.
    PopupTestWindow* open = windowOf(second);
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(autoClick(0), "");
    EXPECT_FALSE(open->isOpen());
    deliver();
    EXPECT_EQ(ui->findObject(CString(second.c_str())), nullptr);
    EXPECT_EQ(ui->findObject(CString("ui.main.items.popup-3")), nullptr);
}
