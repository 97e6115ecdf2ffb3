// The view class: its init passes and their errors, the root view's links
// (sector map, palette, window-dragging flag), "view-ready", shared colour
// tables and the colour slots from "color-slots".

#include "UI/CView.h"

#include <functional>
#include <string>
#include <vector>

#include "Platform/CRunLoop.h"
#include "ScriptedLauncher.h"
#include "UI/CFileDialog.h"
#include "UI/CIntervalTimer.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"
#include "UI/CWindowSharedData.h"
#include "UI/ViewTestSupport.h"

namespace {

// A view that is also the update handler of its UI params.
class TestParamView : public CView, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(TestParamView, CView)
};

// A view that records the messages its error window is asked to show.
class TestErrorView : public CView {
    TRV_OBJECT_CLASS(TestErrorView, CView)
public:
    CError* onPopupToggle(CAttrMap& args) override {
        messages.push_back(utf8(args.getOrCreate("title-message")->value.getText()));
        return nullptr;
    }
    std::vector<std::string> messages;
};

const CCreatorTableEntry kViewTestCreators[] = {
    creatorRow<TestParamView, CView>("test:view-param-view"),
    creatorRow<TestErrorView, CView>("test:view-error-view"),
    creatorRow<CIntervalTimer>("test:view-interval-timer"),
    TRV_CREATOR_END,
};

std::vector<std::string> viewTexts(const CStringArray& array) {
    std::vector<std::string> out;
    for (const CString* s : array) out.push_back(utf8(*s));
    return out;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class CViewTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        registerTestCreators(kViewTestCreators);
    }
    void TearDown() override {
        ViewTest::TearDown();
        CView::removeViewAccess();
    }
};

// Each tree is built in a fresh world; the error is the first line of the
// failing view's error ("" when the view builds), compared by prefix where
// the object model's lookup errors go on with paths.
TEST_F(CViewTest, InitFailures) {
    struct Case {
        const char* what;
        std::function<std::string()> build;
        const char* error;
    };
    const Case cases[] = {
        {"root view", [&] { return buildError(ui, "main", {{"is-root-view", "true"}}); }, ""},
        {"child under a plain object",
         [&] { return buildError(plain(ui, "holder"), "v"); },
         "Unable to find sector map."},
        {"shared colour of a missing view",
         [&] {
             CView* main = rootView("main");
             return buildError(main, "v", {{"shared-color", "ui.main.none"}});
         },
         "Unable to find shared color."},
        {"shared colour of an object that is no view",
         [&] {
             CView* main = rootView("main");
             return buildError(main, "v", {{"shared-color", "ui.window-shared-data"}});
         },
         "Unable to find shared color."},
        {"no window shared data",
         [&] {
             CObject::destroy(sharedData);
             return buildError(ui, "main", {{"is-root-view", "true"}});
         },
         "Unable to find object 'ui.window-shared-data'"},
        {"no palette",
         [&] {
             CObject::destroy(palette);
             return buildError(ui, "main", {{"is-root-view", "true"}});
         },
         "Unable to find object 'ui.palette'"},
        {"palette of another class",
         [&] {
             CObject::destroy(palette);
             plain(ui, "palette");
             return buildError(ui, "main", {{"is-root-view", "true"}});
         },
         "Incompatible type of object 'ui.palette'"},
    };
    for (const Case& c : cases) {
        resetWorld();
        const std::string error = c.build();
        if (*c.error)
            EXPECT_TRUE(startsWith(error, c.error)) << c.what << ": " << error;
        else
            EXPECT_EQ(error, "") << c.what;
    }
}

TEST_F(CViewTest, RootViewOwnsTheMapAndFollowsThePalette) {
    CView* main = rootView("main", {{"is-window-draggable", "true"}});
    ASSERT_NE(main, nullptr);
    CView* child = view(main, "child", {{"is-window-draggable", "true"}, {"disabled-color", "Greyed"}});
    ASSERT_NE(child, nullptr);

    EXPECT_NE(main->getSectorMap(), nullptr);
    EXPECT_EQ(child->getSectorMap(), nullptr);
    EXPECT_EQ(main->getRootView(), main);
    EXPECT_EQ(main->getParentView(), nullptr);
    EXPECT_EQ(child->getRootView(), main);
    EXPECT_EQ(child->getParentView(), main);
    EXPECT_EQ(static_cast<CObject*>(main->getWindowSharedData()), sharedData);
    EXPECT_EQ(static_cast<CObject*>(child->getWindowSharedData()), sharedData);
    EXPECT_TRUE(main->isWindowDraggable());
    EXPECT_FALSE(child->isWindowDraggable());  // only a root view reads it
    EXPECT_EQ(main->getRegionCount(), 2);
    EXPECT_EQ(child->getRegionCount(), 2);
    EXPECT_EQ(child->getRegion(1)->baseRegion, child->getRegion(0));
    EXPECT_EQ(child->getRegion(0)->baseRegion, nullptr);

    CViewColorTable* rootTable = main->getColorTable();
    CViewColorTable* childTable = child->getColorTable();
    ASSERT_TRUE(rootTable && childTable);
    EXPECT_EQ(rootTable->getPalette(), palette);
    EXPECT_EQ(rootTable->getRootTable(), rootTable);
    EXPECT_EQ(childTable->getRootTable(), rootTable);
    EXPECT_EQ(utf8(rootTable->getColorName()), "Panel");
    EXPECT_EQ(utf8(rootTable->getDisabledName()), "Disabled");
    EXPECT_EQ(utf8(rootTable->getDisabledTextName()), "DisabledText");
    EXPECT_EQ(utf8(childTable->getDisabledName()), "Greyed");
    EXPECT_EQ(utf8(childTable->getDisabledTextName()), "Greyed");

    // The palette's update reaches the root view's own handler: its table
    // must be resolved again.
    rootTable->getColor(0);
    EXPECT_FALSE(rootTable->isDirty());
    ASSERT_EQ(takeErrorText(palette->fireEvent(CString("dynamic-palette-updated"), false)), "");
    EXPECT_TRUE(rootTable->isDirty());
}

// The root's first layout runs in its third pass, with or without a window;
// every view then tells its listeners that it is ready.
TEST_F(CViewTest, ViewReadyWithoutWindow) {
    makeChild(ui, "test:events-listener", "l1");
    makeChild(ui, "test:events-listener", "l2");
    ui->findObject(CString(".l1"))->listenObject(CString("ui.main"), CString("view-ready"), CString("pong"));
    ui->findObject(CString(".l2"))->listenObject(CString("ui.main.child"), CString("view-ready"), CString("pong"));
    clearEventCalls();

    CView* main = rootView("main", {{"window", "ui.nowhere"}});
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getWindow(), nullptr);
    EXPECT_EQ(rectText(main->getArea()->clipRect()), "(0.00 0.00; 400.00 x 300.00)");
    EXPECT_EQ(eventCallNames(), std::vector<std::string>{"ui.l1:pong"});
    clearEventCalls();
    ASSERT_NE(view(main, "child"), nullptr);
    EXPECT_EQ(eventCallNames(), std::vector<std::string>{"ui.l2:pong"});
}

// A view that uses another view's table leaves that table's colour, slots
// and colour states alone, and either view may go first.
TEST_F(CViewTest, SharedColorTable) {
    CView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    CView* owner = view(main, "owner", {{"color", "Knob"}, {"color-slots", "a|b"}});
    CView* sharer = view(main, "sharer",
                         {{"shared-color", "ui.main.owner"}, {"color", "Other"}, {"color-slots", "x|y|z"},
                          {"color-state", "Hover"}});
    ASSERT_TRUE(owner && sharer);
    CViewColorTable* table = owner->getColorTable();
    EXPECT_EQ(sharer->getColorTable(), table);
    EXPECT_TRUE(sharer->isColorTableShared());
    EXPECT_FALSE(owner->isColorTableShared());
    ASSERT_EQ(set(sharer, "color", "Changed"), "");

    EXPECT_EQ(utf8(table->getColorName()), "Knob");
    EXPECT_EQ(viewTexts(table->getSlotNames()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(viewTexts(table->getColorStates()), std::vector<std::string>{""});

    CObject::destroy(sharer);
    EXPECT_EQ(owner->getColorTable(), table);
    EXPECT_EQ(utf8(table->getColorName()), "Knob");
    EXPECT_EQ(table->getUserCount(), 1);

    // The owner going first leaves the table to the view that shares it.
    sharer = view(main, "sharer", {{"shared-color", "ui.main.owner"}});
    ASSERT_NE(sharer, nullptr);
    CObject::destroy(owner);
    EXPECT_EQ(sharer->getColorTable(), table);
    EXPECT_EQ(utf8(table->getColorName()), "Knob");
}

TEST_F(CViewTest, ColorSlotsText) {
    struct Case {
        const char* text;
        std::vector<std::string> slots;
    };
    const Case cases[] = {
        {"a|.|b", {"a", "", "b"}},
        {"a||b", {"a", "b"}},
        {"|a|", {"a"}},
        {"", {""}},  // the list of a new table keeps its empty slot
    };
    CView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    for (const Case& c : cases) {
        CView* v = view(main, "v", {{"color-slots", c.text}});
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(viewTexts(v->getColorTable()->getSlotNames()), c.slots) << c.text;
        CObject::destroy(v);
    }
}

// What the start-up installs: an interval timer below a view rides on the
// render pulse of the view's window, and a view that handles UI params is
// disabled while a required one is absent.
TEST_F(CViewTest, ViewAccessOfTimersAndParamHandlers) {
    CView::installViewAccess();
    CObject* window = makeChild(ui, "test:events-listener", "win");
    CObject* listener = makeChild(ui, "test:events-listener", "listener");
    CView* main = rootView("main", {{"window", "ui.win"}});
    ASSERT_NE(main, nullptr);
    CView* v = view(main, "v");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(child(v, "timer", "test:view-interval-timer"), nullptr);
    listener->listenObject(CString("ui.main.v.timer"), CString("tick"), CString("pong"));
    clearEventCalls();
    ASSERT_EQ(takeErrorText(window->fireEvent(CString("render"), false)), "");
    EXPECT_EQ(eventCallNames(), std::vector<std::string>{"ui.listener:pong"});

    auto* paramView = dynamic_cast<TestParamView*>(view(main, "p", {}, "test:view-param-view"));
    ASSERT_NE(paramView, nullptr);
    paramView->registerUIParam(CString("ui.absent"), true);
    ASSERT_EQ(takeErrorText(paramView->checkUIParamActivity()), "");
    EXPECT_TRUE(paramView->isDisabled());
    paramView->isAbsentAllowed = true;
    ASSERT_EQ(takeErrorText(paramView->checkUIParamActivity()), "");
    EXPECT_FALSE(paramView->isDisabled());

    // A file request of a view that finds no chooser shows the message in
    // the view's error window.
    auto* errorView = dynamic_cast<TestErrorView*>(view(main, "e", {}, "test:view-error-view"));
    ASSERT_NE(errorView, nullptr);
    CRunLoop* loop = CRunLoop::acquireCurrent();
    {
        ScriptedLauncher launcher;
        CFileDialog dialog;
        CFileDialogParams params;
        params.resultEvent = "ping";
        ASSERT_EQ(takeErrorText(dialog.open(errorView, params)), "");
        for (int i = 0; i < 20 && loop->pump() > 0; ++i) {
        }
        EXPECT_TRUE(launcher.started.empty());
    }
    loop->release();
    ASSERT_EQ(errorView->messages.size(), 1u);
    EXPECT_NE(errorView->messages[0].find("\"zenity\""), std::string::npos) << errorView->messages[0];
}

}  // namespace
