// The scale selector with real headless windows: while the root's
// "VisualScale" is 0 the windows follow the stored scale, so a pick makes
// every open window that is not closing store its position ("mode" 1), then
// stores the scale, then has the windows compute their scale again ("mode"
// 2), which re-lays them out at the new scale. With a fixed visual scale the
// pick is only stored.

#include <string>
#include <vector>

#include "Core/CSharedAttribute.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/WindowPlacementTestSupport.h"

namespace {

// What each window saw of "update-window-scale": its name, the mode and the
// stored scale at that moment.
std::vector<std::string>& scaleEvents() {
    static std::vector<std::string> events;
    return events;
}

}  // namespace

// "test:ssw-window": the placed window, recording "update-window-scale".
class ScaleRecordingWindow : public PlacedWindow {
    TRV_OBJECT_CLASS(ScaleRecordingWindow, PlacedWindow)
public:
    CError* onUpdateWindowScale(CAttrMap& args) override {
        const CAttrValue* mode = args.findAttr("mode");
        CAppData* store = CAppData::localStore();
        scaleEvents().push_back(utf8(getRootView()->getName()) + ":" + (mode ? utf8(mode->getText()) : "?") + ":" +
                                utf8(store->readString(CString("ui-scale"), CString("-"))));
        return PlacedWindow::onUpdateWindowScale(args);
    }
};

TRV_CLASS_INFO_BEGIN(ScaleRecordingWindow)
TRV_CLASS_INFO_END

namespace {

const CCreatorTableEntry kSelectorScaleWindowTestCreators[] = {
    creatorRow<ScaleRecordingWindow>("test:ssw-window"),
    creatorRow<CSelectorScale>("test:ssw-selector"),
    creatorRow<CSharedAttribute>("test:ssw-shared"),
    TRV_CREATOR_END,
};

class CSelectorScaleWindowTest : public WindowPlacementTest {
protected:
    void SetUp() override {
        WindowPlacementTest::SetUp();
        registerTestCreators(kSelectorScaleWindowTestCreators);
        scaleEvents().clear();
        localStore->writeString("ui-scale", "1.2500", nullptr);
        for (const char* name : {"ui-scale", "ui-scale2"}) {
            ASSERT_NE(child(ui, name, "test:ssw-shared",
                            {{"storage-type", "local"}, {"attribute", name}, {"data-name", name}, {"def-value", "1.0"}}),
                      nullptr);
        }
    }
    PlacedWindow* open(const char* name, int w, int h) {
        return makeWindow(name, {}, w, h, true, nullptr, {}, "test:window-view", "test:ssw-window");
    }
    CSelectorScale* selector(CObject* parent, const char* second = "ui.ui-scale2") {
        return dynamic_cast<CSelectorScale*>(child(
            parent, "scale", "test:ssw-selector",
            {{"placement", "top"}, {"width", "60"}, {"height", "10"}, {"shared-attribute", "ui.ui-scale"},
             {"shared-attribute2", second}}));
    }
    static std::string pick(CSelectorScale* s, const char* text) {
        return run(s, "select-scale", {{"text", text}});
    }
    static double layoutScale(PlacedWindow* w) { return w->getRootView()->getArea()->scaleRecord()->layoutScale; }
};

TEST_F(CSelectorScaleWindowTest, PickRescalesEveryOpenWindowThatIsNotClosing) {
    set(root, "VisualScale", "0");
    PlacedWindow* main = open("main", 400, 300);
    PlacedWindow* other = open("other", 200, 100);
    PlacedWindow* closing = open("closing", 120, 90);
    ASSERT_TRUE(main && other && closing);
    for (PlacedWindow* w : {main, other, closing}) {
        EXPECT_EQ(layoutScale(w), 1.25);
    }
    // The closing window is told to close while events are being pumped: it
    // stays open and listed until the posted close arrives.
    shared->setPumpingEvents(true);
    EXPECT_EQ(run(closing, "perform-close-window"), "");
    shared->setPumpingEvents(false);
    ASSERT_TRUE(closing->isClosePending());
    CSelectorScale* s = selector(main->getRootView());
    ASSERT_NE(s, nullptr);
    scaleEvents().clear();

    EXPECT_EQ(pick(s, "150%;1.5"), "");
    EXPECT_EQ(scaleEvents(), (std::vector<std::string>{"main:1:1.2500", "other:1:1.2500", "main:2:1.5000",
                                                       "other:2:1.5000"}));
    EXPECT_EQ(utf8(localStore->readString("ui-scale", "")), "1.5000");
    double width = 0.0, height = 0.0;
    for (PlacedWindow* w : {main, other}) {
        EXPECT_EQ(layoutScale(w), 1.5) << utf8(w->getFullName());
    }
    main->getContentSize(width, height);
    EXPECT_DOUBLE_EQ(width, 600.0);
    EXPECT_DOUBLE_EQ(height, 450.0);
    other->getContentSize(width, height);
    EXPECT_DOUBLE_EQ(width, 300.0);
    EXPECT_DOUBLE_EQ(height, 150.0);
    EXPECT_EQ(layoutScale(closing), 1.25);
}

TEST_F(CSelectorScaleWindowTest, FixedVisualScaleOrRefusedPickOnlyStoresOrDoesNothing) {
    set(root, "VisualScale", "2.0");
    PlacedWindow* main = open("main", 400, 300);
    ASSERT_NE(main, nullptr);
    CSelectorScale* s = selector(main->getRootView());
    ASSERT_NE(s, nullptr);
    scaleEvents().clear();
    EXPECT_EQ(pick(s, "80%;0.8"), "");
    EXPECT_TRUE(scaleEvents().empty());
    EXPECT_EQ(utf8(localStore->readString("ui-scale", "")), "0.8000");
    EXPECT_EQ(layoutScale(main), 2.0);

    // Following the stored scale, neither a refused pick nor a selector
    // without its second shared attribute stores or tells a window.
    set(root, "VisualScale", "0");
    CView* lostHolder = view(main->getRootView(), "lost-holder");
    ASSERT_NE(lostHolder, nullptr);
    CSelectorScale* lost = selector(lostHolder, "ui.no-such-data");
    ASSERT_NE(lost, nullptr);
    for (const auto& [sel, text] : std::vector<std::pair<CSelectorScale*, const char*>>{
             {s, "150%;abc"}, {s, "150%;9"}, {s, "150%"}, {lost, "150%;1.5"}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(pick(sel, text), "");
        EXPECT_TRUE(scaleEvents().empty());
        EXPECT_EQ(utf8(localStore->readString("ui-scale", "")), "0.8000");
    }
}

}  // namespace
