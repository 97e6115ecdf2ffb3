// The button in a real window on the headless platform: a press whose
// command opens a popup, the popup of a list button, and the wheel and the
// extra mouse buttons as the window passes them on. The main window is
// embedded in the host's window (layout scale 3, pixel ratio 2); the button
// sits at (10, 20) design units, 40 x 10.

#include <string>
#include <vector>

#include "Core/CStringArray.h"
#include "Platform/UI/CWindowEventArgs.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/ControlWindowTestSupport.h"
#include "UI/Controls/CButton.h"

namespace {

using Records = std::vector<std::string>;

const char* const kButtonWindowPopup = "test:pp-popup";

class CButtonWindowTest : public ControlWindowTest {
protected:
    void SetUp() override {
        ControlWindowTest::SetUp();
        ASSERT_NE(openMain(true), nullptr);
        mainRoot = main->getRootView();
    }

    // A button of the main window with these attributes, laid out.
    CButton* button(const char* name, Attrs extra = {}) {
        auto* made = static_cast<CButton*>(placedOf("ui:button-base", mainRoot, name, 10, 20, 40, 10, extra));
        if (made) {
            EXPECT_EQ(takeErrorText(mainRoot->updateLayout()), "");
        }
        return made;
    }
    // A value list "ui.<name>" of these items.
    CValueList* values(const char* name, std::initializer_list<const char*> items) {
        auto* list = static_cast<CValueList*>(child(ui, name, "ui:value-list-manual"));
        if (!list) return nullptr;
        CStringArray texts;
        for (const char* item : items) texts.addCopy(CString(item));
        EXPECT_EQ(takeErrorText(list->setItems(texts)), "");
        return list;
    }
    // The root view of the button's open local popup, or null.
    CView* popupOf(CButton* b) {
        const CString* name = b->getLocalPopupName();
        CObject* window = name ? b->findObject(*name) : nullptr;
        return window ? dynamic_cast<CView*>(window->getParent()) : nullptr;
    }

    CView* mainRoot = nullptr;
};

TEST_F(CButtonWindowTest, PressOpeningAPopupLeavesTheButtonActiveUntilItCloses) {
    CButton* b = button("menu", {{"has-view-states", "true"}});
    ASSERT_NE(b, nullptr);
    CObject* command = child(b, "open", "ui:view-command",
                             {{"on-event", "mouse-press"},
                              {"run-event", "popup-toggle"},
                              {"run-event-target", "."},
                              {"run-event-params", "."},
                              {"popup-tag", kButtonWindowPopup}});
    ASSERT_NE(command, nullptr);
    auto* activity = static_cast<CUIParam*>(
        child(b, "ui-param-activity", "ui:ui-param", {{"is-simple-attr", "true"}, {"simple-max-value", "1"}}));
    ASSERT_NE(activity, nullptr);

    ASSERT_EQ(run(b, "mouse-press"), "");
    CView* popup = popupOf(b);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(utf8(popup->getAttrStr("window-tag")), kButtonWindowPopup);
    EXPECT_FALSE(b->isPressed());
    EXPECT_FALSE(b->isStateSet(CString("pushed")));
    EXPECT_EQ(b->getAttrInt("is-active"), 1);
    EXPECT_TRUE(b->isActive());
    EXPECT_EQ(utf8(activity->getSharedValueText()), "1.0000");
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 1);  // active

    // The release that follows changes nothing of it.
    ASSERT_EQ(run(b, "mouse-release"), "");
    EXPECT_EQ(b->getAttrInt("is-active"), 1);

    ASSERT_EQ(run(popup, "close-window"), "");
    deliver();
    EXPECT_EQ(popupOf(b), nullptr);
    EXPECT_EQ(b->getAttrInt("is-active"), 0);
    EXPECT_FALSE(b->isActive());
    EXPECT_EQ(utf8(activity->getSharedValueText()), "0.0000");
}

// Only lists of three entries or more open their popup on the press; a
// press while it is open leaves it; the release does not cycle them.
TEST_F(CButtonWindowTest, ListButtonOpensItsPopupOnlyForLongerLists) {
    ASSERT_NE(values("short", {"A", "B"}), nullptr);
    ASSERT_NE(values("long", {"A", "B", "C"}), nullptr);
    CButton* shortList =
        button("short-button", {{"item-list", "ui.short"}, {"dynlist-value-list-tag", "ui:dynlist-value-list"}});
    CButton* longList =
        button("long-button", {{"item-list", "ui.long"}, {"dynlist-value-list-tag", "ui:dynlist-value-list"}});
    ASSERT_TRUE(shortList && longList);
    recordEvent(longList, "popup-result", "index");
    const ArgList args{{"popup-tag", kButtonWindowPopup}};

    ASSERT_EQ(run(shortList, "popup-toggle-check-press", args), "");
    EXPECT_EQ(popupOf(shortList), nullptr);
    EXPECT_EQ(shared->getPopupCounter(), 0u);

    ASSERT_EQ(run(longList, "popup-toggle-check-press", args), "");
    CView* popup = popupOf(longList);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(shared->getPopupCounter(), 1u);
    EXPECT_EQ(longList->getAttrInt("is-active"), 1);

    ASSERT_EQ(run(longList, "popup-toggle-check-press", args), "");
    EXPECT_EQ(popupOf(longList), popup);
    EXPECT_EQ(shared->getPopupCounter(), 1u);
    ASSERT_EQ(run(longList, "popup-toggle-check-release"), "");
    EXPECT_EQ(recorder->take(), Records{});
}

// The window turns the wheel into "delta" -1 or 1 and the extra buttons
// into "xbutton" 1 (forward) and 2 (back): the list button steps.
TEST_F(CButtonWindowTest, WheelAndExtraButtonsFromTheWindowStepThroughTheList) {
    ASSERT_NE(child(ui, "global-settings", "ui:global-settings", {{"is-mouse-wheel-on-lists", "true"}}), nullptr);
    ASSERT_NE(values("entries", {"A", "B", "C"}), nullptr);
    CButton* b = button("stepper", {{"item-list", "ui.entries"},
                                    {"dynlist-value-list-tag", "ui:dynlist-value-list"},
                                    {"is-x-button-allowed", "true"},
                                    {"selected-item", "1"}});
    ASSERT_NE(b, nullptr);
    recordEvent(b, "mouse-xbutton-release", "xbutton");
    recordEvent(b, "popup-result", "index text");

    // The button's centre: (90, 75) window pixels, at the pixel ratio 2.
    ASSERT_EQ(takeErrorText(main->updateActualPos(true)), "");
    const double x = main->getActualX() + 45.0, y = main->getActualY() + 37.5;
    CHeadlessSurface* surface = main->headless();
    ASSERT_TRUE(surface->injectMouseMove(x, y));

    ASSERT_TRUE(surface->injectMouseWheel(-1.0));
    ASSERT_TRUE(surface->injectMouseWheel(1.0));
    for (std::int32_t button : {CWindowEventArgs::kButtonForward, CWindowEventArgs::kButtonBack}) {
        ASSERT_TRUE(surface->injectMouseButton(button, true, 1));
        ASSERT_TRUE(surface->injectMouseButton(button, false, 1));
    }
    EXPECT_EQ(recorder->take(), (Records{
                                    "mouse-xbutton-release xbutton=1",
                                    "popup-result index=2 text=C",
                                    "mouse-xbutton-release xbutton=2",
                                    "popup-result index=0 text=A",
                                    "mouse-xbutton-release xbutton=1",
                                    "popup-result index=2 text=C",
                                    "mouse-xbutton-release xbutton=2",
                                    "popup-result index=0 text=A",
                                }));
}

}  // namespace
