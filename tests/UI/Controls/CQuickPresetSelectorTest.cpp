// The quick preset selector declared in a data set, without an audio side:
// the extra mouse buttons step through the factory list and then the user
// list (written to a temporary global store), and each step leaves the
// selector as its "popup-result" with the entry's list and index; the title
// follows the title param and the forced title. Everything that reaches the
// audio side: tests/Plugin/CQuickPresetSelectorLinkTest.cpp.

#include <string>
#include <vector>

#include "Audio/AudioParamTestSupport.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "UI/CUIParam.h"
#include "UI/ControlRecordSupport.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CQuickPresetSelector.h"

namespace {

const CCreatorTableEntry kQuickPresetSelectorTestCreators[] = {
    creatorRow<CSharedAttribute>("test:qps-shared-attribute"),
    TRV_CREATOR_END,
};

using Records = std::vector<std::string>;

// A bank-list item of one bank holding presets of these names.
CByteBuffer bankList(std::initializer_list<const char*> names) {
    CAudioPresetBank bank;
    bank.name = "Schemes";
    for (const char* name : names) bank.presets.addNew()->name = name;
    return paramtest::bankListItem({bank});
}

class CQuickPresetSelectorTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        registerTestCreators(kQuickPresetSelectorTestCreators);
        ASSERT_TRUE(appData.ok());
        appData.global()->write(CString("test-schemes"), bankList({"Oncl:A", "Oncl:B"}), nullptr,
                                CAppData::kChunkList);
        appData.global()->write(CString("test-schemes-user"), bankList({"Oncl:C"}), nullptr, CAppData::kChunkList);
        ASSERT_NE(openWindow(1.0, 1.0, "200", "100"), nullptr);
        recorder = makeRecorder(ui);
        ASSERT_NE(recorder, nullptr);
        load("QuickPresetSelectors.xml");
        selector = at<CQuickPresetSelector>("selector");
        bare = at<CQuickPresetSelector>("bare");
        ASSERT_NE(selector, nullptr);
        ASSERT_NE(bare, nullptr);
        recordEvent(selector, "popup-result", "combine-changes index selected-index selected-list");
    }

    // The scheme name as the title param sees it.
    void setSchemeName(const char* name) {
        CObject* param = selector->findChild(CString("ui-param-title"));
        ASSERT_NE(param, nullptr);
        ASSERT_EQ(set(param, "shared-attribute-value", name), "");
        ASSERT_EQ(takeErrorText(selector->flushPendingAttrs()), "");
    }
    // The extra mouse button: 1 steps forward, 2 back.
    static std::string xbutton(CQuickPresetSelector* s, int which) {
        CAttrMap args;
        args.getOrCreate("xbutton")->value.setInt(which);
        return takeErrorText(s->runEvent(CString("mouse-xbutton-release"), args));
    }

    apptest::CTempAppData appData;
    ControlRecorder* recorder = nullptr;
    CQuickPresetSelector* selector = nullptr;
    CQuickPresetSelector* bare = nullptr;
};

}  // namespace

TEST_F(CQuickPresetSelectorTest, ExtraButtonsStepThroughBothListsAsPopupResults) {
    struct Step {
        const char* current;
        int xbutton;
        const char* result;
    };
    const Step steps[] = {
        {"B", 1, "popup-result combine-changes=1 index=2 selected-index=0 selected-list=preset-list-user"},
        {"C", 1, "popup-result combine-changes=1 index=0 selected-index=0 selected-list=preset-list"},
        {"A", 2, "popup-result combine-changes=1 index=2 selected-index=0 selected-list=preset-list-user"},
        {"Zed", 1, "popup-result combine-changes=1 index=1 selected-index=1 selected-list=preset-list"},
        {"Zed", 2, "popup-result combine-changes=1 index=2 selected-index=0 selected-list=preset-list-user"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.current) + " " + std::to_string(s.xbutton));
        setSchemeName(s.current);
        EXPECT_EQ(xbutton(selector, s.xbutton), "");
        EXPECT_EQ(recorder->take(), Records{s.result});
    }
}

TEST_F(CQuickPresetSelectorTest, TitleFollowsTheParamAndWithoutOneTheForcedTitleShows) {
    for (const auto& [name, title] : {std::pair{"Off Blue", "Custom"}, std::pair{"Dark", "Dark"}}) {
        setSchemeName(name);
        EXPECT_EQ(utf8(selector->getAttrStr("title")), title) << name;
    }

    // Without a title param: the forced title, still enabled, and a step is
    // refused.
    EXPECT_EQ(utf8(bare->getAttrStr("title")), "Custom");
    EXPECT_FALSE(bare->isDisabledInChain());
    EXPECT_NE(xbutton(bare, 1).find("No 'title' parameter."), std::string::npos);
}
