// The multi-change display against the shipped instance
// (tests/data/Plugin/MultiChangeLinkTest.xml): one item per active group
// with the group's name and the chorus depth's text in that group, as the
// parameter's bridge writes it; texts that are not "name;number" give none.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/CStringArray.h"
#include "Plugin/BindingLinkSupport.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

using wrappertest::errorLines;
using wrappertest::toStd;
using wrappertest::writeNumbers;

namespace {

class MultiChangeDisplayLinkTest : public bindinglink::BindingLinkTest {
protected:
    // The view world of an editor below "ui" (shared data, palette, global
    // settings, the root view "ui.main"), the depth bridge "ui.depth" and
    // its UI param "ui.owner.depth" showing group 2, then the data set.
    void SetUp() override {
        BindingLinkTest::SetUp();
        CObject* ui = editor->ui;
        make<CWindowSharedData>(ui, "ui:window-shared-data", "window-shared-data", {});
        make<CObject>(ui, "ui:value-list-manual", "color-list", {});
        make<CObject>(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.color-list"}});
        make<CObject>(ui, "ui:global-settings", "global-settings", {});
        mainView = make<CView>(ui, "ui:view", "main", {{"is-root-view", "true"}, {"width", "400"}, {"height", "300"}});
        ASSERT_TRUE(mainView);
        depthBridge = bridge("depth", uiparamlink::kDepth);
        ASSERT_TRUE(depthBridge);
        ASSERT_TRUE(uiParam(owner("owner"), "depth", {{"bridge", "ui.depth"}, {"group-selector", "2"}}));
        for (int group = 0; group < 3; ++group) writeNumbers(depth, {0.004 + 0.008 * group}, group);
        editor->tick();
        ASSERT_EQ(errorLines(mainView->loadXMLData(CString("MultiChangeLinkTest.xml"), false)), "");
        display = dynamic_cast<CMultiChangeDisplay*>(mainView->findObject(CString(".knob.display")));
        controller = dynamic_cast<CUIParamController*>(mainView->findObject(CString(".knob.ctl")));
        groups = dynamic_cast<CValueList*>(mainView->findObject(CString(".groups")));
        items = dynamic_cast<CView*>(mainView->findObject(CString(".knob.display.items")));
        ASSERT_TRUE(display && controller && groups && items);
    }

    // The depth's text in a group as its bridge writes it.
    std::string depthText(std::int32_t group) {
        CString text;
        depthBridge->getValueText(group, 0, 0, text, 0);
        return toStd(text);
    }

    CView* mainView = nullptr;
    CParamBridge* depthBridge = nullptr;
    CMultiChangeDisplay* display = nullptr;
    CUIParamController* controller = nullptr;
    CValueList* groups = nullptr;
    CView* items = nullptr;
};

}  // namespace

TEST_F(MultiChangeDisplayLinkTest, ItemsShowEachActiveGroupsNameAndValue) {
    ASSERT_NE(depthText(0), depthText(1));
    ASSERT_NE(depthText(1), depthText(2));
    using Items = std::vector<std::pair<std::string, std::string>>;
    struct Row {
        std::vector<const char*> list;
        Items expected;
    };
    const Row rows[] = {
        {{"Main;1", "Side;2"}, {{"Main", depthText(0)}, {"Side", depthText(1)}}},
        {{"Broken", "a;b;c", "Back;3"}, {{"Back", depthText(2)}}},
        // A number that does not parse names group -1: the UI param's own.
        {{"X;y"}, {{"X", depthText(2)}}},
        {{"Broken"}, {}},
    };
    // The press that shows the display.
    controller->beginEdit(CUIParamController::kModeAbsolute, -1, -1, nullptr, false, false);
    ASSERT_EQ(errorLines(display->showDisplay(true)), "");
    EXPECT_TRUE(controller->isMultiGroupEdit());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.list.front());
        CStringArray list;
        for (const char* text : row.list) list.addCopy(CString(text));
        ASSERT_EQ(errorLines(groups->setItems(list)), "");
        ASSERT_EQ(errorLines(display->rebuildItems()), "");
        Items shown;
        for (CObject* item : items->getChildren())
            if (!item->getAttrBool("is-hidden"))
                shown.emplace_back(toStd(item->getAttrStr("group-name")), toStd(item->getAttrStr("value")));
        EXPECT_EQ(shown, row.expected);
    }
    // A new value in group 1 shows at the next rebuild.
    CStringArray list;
    list.addCopy(CString("Side;2"));
    ASSERT_EQ(errorLines(groups->setItems(list)), "");
    writeNumbers(depth, {0.025}, 1);
    editor->tick();
    ASSERT_EQ(errorLines(display->rebuildItems()), "");
    int live = 0;
    for (CObject* item : items->getChildren()) {
        if (item->getAttrBool("is-hidden")) continue;
        ++live;
        EXPECT_EQ(toStd(item->getAttrStr("value")), depthText(1));
    }
    EXPECT_EQ(live, 1);
    controller->endEdit();
    ASSERT_EQ(errorLines(display->showDisplay(false)), "");
    EXPECT_FALSE(controller->isMultiGroupEdit());
}
