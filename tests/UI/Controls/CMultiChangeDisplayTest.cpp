// The multi-change display of MultiChange.xml with a simple-value UI param:
// showing and hiding with the controller's multi-group flag, the item views
// as the list of active groups grows and shrinks (surplus items hidden at
// once and released later, each once), and where the display is placed
// beside its owner. Placements are worked out here from the centring rule:
// left = min(rootW - selfW - ownerX, max(-ownerX, (ownerW - selfW) / 2)).

#include <string>
#include <vector>

#include "Core/CStringArray.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

namespace {

std::string text(const CString& s) { return std::string(s.cText(), std::size_t(s.length())); }

// "test:multichange-owner": holds the UI param the controller edits.
class TestMultiChangeOwner : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(TestMultiChangeOwner, CObject)
};

}  // namespace

TRV_CLASS_INFO_BEGIN(TestMultiChangeOwner)
TRV_CLASS_INFO_END

namespace {

class MultiChangeDisplayTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        static const CCreatorTableEntry kTable[] = {
            creatorRow<TestMultiChangeOwner>("test:multichange-owner"),
            TRV_CREATOR_END,
        };
        registerTestCreators(kTable);
    }

    // The world at a UI scale: the data set loaded, its objects found.
    void build(double scale) {
        ASSERT_TRUE(openWindow(scale));
        load("MultiChange.xml");
        display = at<CMultiChangeDisplay>("knob.display");
        controller = at<CUIParamController>("knob.ctl");
        groups = at<CValueList>("groups");
        items = at<CView>("knob.display.items");
        knob = at<CView>("knob");
        ASSERT_TRUE(display && controller && groups && items && knob);
    }

    void setGroups(const std::vector<const char*>& texts) {
        CStringArray list;
        for (const char* text : texts) list.addCopy(CString(text));
        ASSERT_EQ(takeErrorText(groups->setItems(list)), "");
    }
    std::string rebuild() { return takeErrorText(display->rebuildItems()); }
    // The group names of the items not asked to go, in order.
    std::vector<std::string> liveNames() {
        std::vector<std::string> names;
        for (CObject* item : items->getChildren())
            if (!item->getAttrBool("is-hidden")) names.push_back(text(item->getAttrStr("group-name")));
        return names;
    }
    double border(int property) { return display->getArea()->property(property); }

    CMultiChangeDisplay* display = nullptr;
    CUIParamController* controller = nullptr;
    CValueList* groups = nullptr;
    CView* items = nullptr;
    CView* knob = nullptr;
};

}  // namespace

TEST_F(MultiChangeDisplayTest, ShowingSetsTheStateAndTheMultiGroupEditOnce) {
    build(1.0);
    // Hiding a hidden display touches neither the state nor the flag.
    controller->setMultiGroupEdit(true);
    EXPECT_EQ(takeErrorText(display->showDisplay(false)), "");
    EXPECT_TRUE(controller->isMultiGroupEdit());
    controller->setMultiGroupEdit(false);

    EXPECT_EQ(takeErrorText(display->showDisplay(true)), "");
    EXPECT_TRUE(display->isShown());
    EXPECT_TRUE(display->isStateSet(CString("show")));
    EXPECT_TRUE(controller->isMultiGroupEdit());
    // A second show sets nothing again: the state cleared behind its back
    // stays clear.
    ASSERT_EQ(takeErrorText(display->unsetState(CString("show"), true)), "");
    EXPECT_EQ(takeErrorText(display->showDisplay(true)), "");
    EXPECT_FALSE(display->isStateSet(CString("show")));
    EXPECT_TRUE(controller->isMultiGroupEdit());

    ASSERT_EQ(takeErrorText(display->setState(CString("show"), true)), "");
    EXPECT_EQ(takeErrorText(display->showDisplay(false)), "");
    EXPECT_FALSE(display->isShown());
    EXPECT_FALSE(display->isStateSet(CString("show")));
    EXPECT_FALSE(controller->isMultiGroupEdit());

    // Without its controller a display does not show.
    auto* lost = at<CMultiChangeDisplay>("knob.lost");
    ASSERT_TRUE(lost);
    EXPECT_EQ(takeErrorText(lost->showDisplay(true)), "");
    EXPECT_FALSE(lost->isShown());
    EXPECT_FALSE(lost->isStateSet(CString("show")));
    EXPECT_TRUE(log->contains("Target object not found"));
}

TEST_F(MultiChangeDisplayTest, SurplusItemsHideAtOnceAndGoLaterEachOnce) {
    build(1.0);
    // A press makes the controller's UI param known.
    controller->beginEdit(CUIParamController::kModeAbsolute, -1, -1, nullptr, false, false);

    // Hidden: a rebuild makes nothing and moves nothing.
    EXPECT_EQ(rebuild(), "");
    EXPECT_EQ(items->getChildCount(), 0);
    EXPECT_EQ(border(CViewArea::kOuterBorderLeft), 0.0);

    ASSERT_EQ(takeErrorText(display->showDisplay(true)), "");
    EXPECT_EQ(rebuild(), "");
    ASSERT_EQ(items->getChildCount(), 3);
    EXPECT_EQ(liveNames(), (std::vector<std::string>{"Main", "Side", "Back"}));
    for (CObject* item : items->getChildren()) EXPECT_EQ(text(item->getAttrStr("value")), "0.25");
    CObject* first = items->getChild(0);
    const std::uint32_t firstSerial = first->getSerial();

    // Three groups to one: the second and third are hidden at once and
    // released by the event bridge later.
    setGroups({"Solo;1"});
    EXPECT_EQ(rebuild(), "");
    ASSERT_EQ(items->getChildCount(), 3);
    EXPECT_EQ(liveNames(), std::vector<std::string>{"Solo"});
    EXPECT_TRUE(items->getChild(1)->getAttrBool("is-hidden"));
    EXPECT_TRUE(items->getChild(2)->getAttrBool("is-hidden"));
    EXPECT_EQ(display->countLiveItems(items), 1);
    EXPECT_EQ(pump(), 2);
    ASSERT_EQ(items->getChildCount(), 1);
    EXPECT_EQ(items->getChild(0), first);
    EXPECT_EQ(first->getSerial(), firstSerial);

    // Back to three: two new items.
    setGroups({"Main;1", "Side;2", "Back;3"});
    EXPECT_EQ(rebuild(), "");
    EXPECT_EQ(items->getChildCount(), 3);
    EXPECT_EQ(liveNames(), (std::vector<std::string>{"Main", "Side", "Back"}));

    // Shrink, grow and shrink before the releases have run: items already
    // going are neither counted nor released again.
    setGroups({"Solo;1"});
    EXPECT_EQ(rebuild(), "");
    setGroups({"Main;1", "Side;2", "Back;3"});
    EXPECT_EQ(rebuild(), "");
    EXPECT_EQ(items->getChildCount(), 5);
    EXPECT_EQ(liveNames(), (std::vector<std::string>{"Main", "Side", "Back"}));
    setGroups({"Solo;1"});
    EXPECT_EQ(rebuild(), "");
    EXPECT_EQ(liveNames(), std::vector<std::string>{"Solo"});
    EXPECT_EQ(pump(), 4);
    ASSERT_EQ(items->getChildCount(), 1);
    EXPECT_EQ(items->getChild(0), first);

    // Texts that are not "name;number" give no item.
    setGroups({"Broken", "a;b;c", ";2"});
    EXPECT_EQ(rebuild(), "");
    EXPECT_EQ(display->countLiveItems(items), 0);
    controller->endEdit();
}

TEST_F(MultiChangeDisplayTest, TheDisplayIsCentredOnItsOwnerInsideTheRoot) {
    struct Row {
        double scale;
        const char* ownerBorder;  // the knob's outer border (100 units wide)
        const char* width;        // the display's width
        const char* offsetY;
        double left, top;  // window pixels
    };
    const Row rows[] = {
        // (100 - 60) / 2 = 20, within -10 .. 400 - 60 - 10.
        {1.0, "L10 T100", "60", "0", 20, 0},
        // min(400 - 60 - 380, max(-380, 20)) = -40.
        {1.0, "L380 T100", "60", "0", -40, 0},
        // Wider than the root: min(400 - 500 - 0, max(0, -200)) = -100, the
        // upper limit.
        {1.0, "L0 T100", "500", "0", -100, 0},
        // Scale 2: owner 200 at x 20, display 120: (200 - 120) / 2 = 40; the
        // offset -50 becomes -100 pixels.
        {2.0, "L10 T100", "60", "-50", 40, -100},
    };
    build(1.0);
    ASSERT_EQ(takeErrorText(display->showDisplay(true)), "");
    double top = 0.0;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.ownerBorder) + " width " + row.width);
        setScale(row.scale);
        ASSERT_EQ(takeErrorText(knob->setAttribute(CString("outer-border"), CString(row.ownerBorder), true)), "");
        ASSERT_EQ(takeErrorText(display->setAttribute(CString("width"), CString(row.width), true)), "");
        ASSERT_EQ(takeErrorText(display->setAttribute(CString("offset-y"), CString(row.offsetY), true)), "");
        layout();
        // "offset-y" waits for the next rebuild.
        EXPECT_EQ(border(CViewArea::kOuterBorderTop), top);
        EXPECT_EQ(rebuild(), "");
        layout();
        EXPECT_EQ(border(CViewArea::kOuterBorderLeft), row.left);
        EXPECT_EQ(border(CViewArea::kOuterBorderTop), row.top);
        const CViewRect& owner = knob->getLastTotalRect();
        EXPECT_EQ(display->getLastTotalRect().x, owner.x + row.left);
        EXPECT_EQ(display->getLastTotalRect().y, owner.y + row.top);
        top = row.top;
    }
}
