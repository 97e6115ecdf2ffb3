// The scale selector in the control world: the drop-down button's title and
// selected item follow "scale"; a pick stores the scale with four fraction
// digits in temporary application data, and the stored value comes back into
// "scale"; texts that are no "title;scale" pair, scales that are no usable
// number and a missing second shared attribute store nothing.

#include <string>

#include "Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CSharedAttribute.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/SelectorTestSupport.h"

namespace {

class CSelectorScaleTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        registerSelectorTestCreators();
        ASSERT_TRUE(appData.ok());
        ASSERT_NE(openWindow(1.0, 1.0, "400", "300"), nullptr);
        load("Selectors.xml");
        selector = at<CSelectorScale>("scale");
        button = at<CButton>("scale.button");
        ASSERT_TRUE(selector && button);
    }
    void TearDown() override {
        if (main) {
            CObject::destroy(main);
            main = nullptr;
        }
        pump();
        ControlTest::TearDown();
    }
    std::string pick(CSelectorScale* s, const char* text) {
        CAttrMap args;
        args.getOrCreate("index")->value.setFromText(CString("0"));
        args.getOrCreate("text")->value.setFromText(CString(text));
        return takeErrorText(s->runEvent(CString("select-scale"), args));
    }
    std::string stored() { return utf8(appData.local()->readString(CString("ui-scale"), CString("<none>"))); }

    apptest::CTempAppData appData;
    CSelectorScale* selector = nullptr;
    CButton* button = nullptr;
};

TEST_F(CSelectorScaleTest, ButtonShowsTheScaleAndItsItem) {
    // The default 1.0 arrives through the binding: the item "100%;1.0".
    EXPECT_EQ(utf8(button->getAttrStr("title")), "100%");
    EXPECT_EQ(button->getAttrInt("selected-item"), 2);
    const struct {
        const char* scale;
        const char* title;
        std::int32_t selected;
    } cases[] = {
        {"1.25", "125%", 4}, {"1.3", "130%", 4}, {"0.8", "80%", 0}, {"1.125", "113%", 0}, {"1.75", "175%", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        ASSERT_EQ(takeErrorText(selector->setAttribute(CString("scale"), CString(c.scale), true)), "");
        EXPECT_EQ(utf8(button->getAttrStr("title")), c.title);
        EXPECT_EQ(button->getAttrInt("selected-item"), c.selected);
    }
}

TEST_F(CSelectorScaleTest, PickStoresTheScaleWhichComesBack) {
    main->getRoot()->setAttribute(CString("VisualScale"), CString("2.0"), true);
    ASSERT_EQ(pick(selector, "150%;1.5"), "");
    EXPECT_EQ(stored(), "1.5000");
    pump();
    EXPECT_EQ(utf8(at<CSharedAttribute>("ui-scale")->getAttrStr("ui-scale")), "1.5000");
    EXPECT_EQ(utf8(button->getAttrStr("title")), "150%");
    EXPECT_EQ(button->getAttrInt("selected-item"), 5);
    // A comma as the decimal point.
    ASSERT_EQ(pick(selector, "80%;0,8"), "");
    EXPECT_EQ(stored(), "0.8000");
    pump();
}

TEST_F(CSelectorScaleTest, UnusablePicksStoreNothing) {
    main->getRoot()->setAttribute(CString("VisualScale"), CString("2.0"), true);
    for (const char* text : {"150%", "150%;1.5;x", ";", "", "150%;abc", "150%;", "150%;inf", "150%;nan", "150%;9",
                             "150%;0.1", "150%;-1.5", "150%;1.5x"}) {
        SCOPED_TRACE(text);
        appData.local()->writeString(CString("ui-scale"), CString("marker"), nullptr);
        ASSERT_EQ(pick(selector, text), "");
        EXPECT_EQ(stored(), "marker");
    }
    // Without the second shared attribute a good pick stores nothing either.
    appData.local()->writeString(CString("ui-scale"), CString("marker"), nullptr);
    ASSERT_EQ(pick(at<CSelectorScale>("scale-lost"), "150%;1.5"), "");
    EXPECT_EQ(stored(), "marker");
    pump();
}

// A stored scale is re-applied only when the editor can open with it, as a
// pick is: a damaged or hand-edited value stores nothing.
TEST_F(CSelectorScaleTest, AStoredScaleIsReappliedOnlyWhenUsable) {
    main->getRoot()->setAttribute(CString("VisualScale"), CString("2.0"), true);
    const struct {
        const char* scale;
        const char* stored;
    } cases[] = {{"100", "marker"}, {"0.01", "marker"}, {"-2", "marker"}, {"1e308", "marker"}, {"1.5", "1.5000"}};
    std::int32_t reapply = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        appData.local()->writeString(CString("ui-scale"), CString("marker"), nullptr);
        ASSERT_EQ(takeErrorText(selector->setAttribute(CString("scale"), CString(c.scale), true)), "");
        ASSERT_EQ(takeErrorText(selector->setAttrInt(CString("scale-usesr"), reapply++, true)), "");
        EXPECT_EQ(stored(), c.stored);
    }
    pump();
}

}  // namespace
