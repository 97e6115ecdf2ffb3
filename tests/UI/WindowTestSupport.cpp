#include "UI/WindowTestSupport.h"

#include <cstdio>

#include "Core/CTimerQueued.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CSectorMap.h"

namespace {

const CCreatorTableEntry kWindowTestSupportCreators[] = {
    creatorRow<TestWindowView>("test:window-view"),
    creatorRow<TestWindow>("test:window-renderer"),
    creatorRow<CWindowCloser>("test:window-closer"),
    creatorRow<CWindowOpener>("test:window-opener"),
    creatorRow<CTimerQueued>("test:window-timer"),
    TRV_CREATOR_END,
};

}  // namespace

std::vector<std::string>& windowEvents() {
    // A function-local static: one list shared by all views, windows and tests, made on first use.
    static std::vector<std::string> events;
    return events;
}

// ---- TestWindowView ----

TRV_CLASS_INFO_BEGIN(TestWindowView)
TRV_CLASS_INFO_END

CError* TestWindowView::record(const std::string& event, CAttrMap* args) {
    windowEvents().push_back(utf8(getName()) + ":" + event);
    if (args) lastArgs = *args;
    // The hook may turn any recorded event into an error; without a hook every event succeeds.
    return hook ? hook(this, event, args) : nullptr;
}

CError* TestWindowView::onBlur() { return record("blur", nullptr); }

CError* TestWindowView::onFocus(CAttrMap& args) {
    const CAttrValue* tab = args.findAttr("is-tab");
    // A missing "is-tab" shows as -1; a value of 1 gives "focus tab=1".
    return record(std::string("focus tab=") + std::to_string(tab ? tab->getInt() : -1), &args);
}

CError* TestWindowView::onMouseEnter() {
    // The base handler runs first, and its error returns before anything is recorded.
    TRV_CHECK(CView::onMouseEnter());
    return record("mouse-enter", nullptr);
}

CError* TestWindowView::onMouseExit() {
    TRV_CHECK(CView::onMouseExit());
    return record("mouse-exit", nullptr);
}

CError* TestWindowView::onMouseEnterTop() { return record("mouse-enter-top", nullptr); }
CError* TestWindowView::onMouseExitTop() { return record("mouse-exit-top", nullptr); }
CError* TestWindowView::onMouseTopExit() { return record("mouse-top-exit", nullptr); }
CError* TestWindowView::onPreCloseWindow(CAttrMap& args) { return record("pre-close-window", &args); }
CError* TestWindowView::onPopupCreated(CAttrMap& args) { return record("popup-created", &args); }
CError* TestWindowView::onPopupToggle(CAttrMap& args) { return record("popup-toggle", &args); }

// ---- TestWindow ----

TRV_CLASS_INFO_BEGIN(TestWindow)
TRV_CLASS_INFO_END

CError* TestWindow::onPerformCloseWindow() {
    ++performCloses;
    // Uses the full name, unlike the views' short names, so a window below "ui.main" logs
    // "ui.main.window:perform-close-window".
    windowEvents().push_back(utf8(getFullName()) + ":perform-close-window");
    return nullptr;
}

CError* TestWindow::onPopupChanged(CAttrMap& args) {
    lastPopupChange = args;
    windowEvents().push_back(utf8(getFullName()) + ":popup-changed");
    return nullptr;
}

void TestWindow::attach(CView* root) {
    mRootView = root;
    // A null root leaves no sector map, yet the window is still marked open.
    mSectorMap = root ? root->getSectorMap() : nullptr;
    mOpen = true;
}

// ---- WindowTest ----

void WindowTest::SetUp() {
    ViewTest::SetUp();
    registerTestCreators(kWindowTestSupportCreators);
    CKeyTargetWindow::initRecord();
    // Cleared so no window from an earlier test remains the key target.
    CKeyTargetWindow::get()->window = nullptr;
    windowEvents().clear();
    // The cast holds because ViewTest creates sharedData with the "test:view-shared-data" tag, a
    // CWindowSharedData.
    shared = static_cast<CWindowSharedData*>(sharedData);
    closer = static_cast<CWindowCloser*>(makeChild(shared, "test:window-closer", "window-closer"));
    opener = static_cast<CWindowOpener*>(makeChild(shared, "test:window-opener", "window-opener"));
}

void WindowTest::TearDown() {
    // Cleared before the world is destroyed, along with any exit request left by the test.
    CKeyTargetWindow::get()->window = nullptr;
    CWindowSharedData::setExitRequest(nullptr);
    ViewTest::TearDown();
    // Cleared after the base TearDown so events logged while objects are destroyed do not reach
    // the next test.
    windowEvents().clear();
}

TestWindow* WindowTest::window(const char* rootName, Attrs rootAttrs, double x, double y, bool registered,
                               CObject* parent) {
    CAttrMap attrs;
    attrs.getOrCreate("is-root-view")->value.setFromText(CString("true"));
    attrs.getOrCreate("width")->value.setFromText(CString("400"));
    attrs.getOrCreate("height")->value.setFromText(CString("300"));
    for (const auto& [key, value] : rootAttrs) attrs.getOrCreate(key)->value.setFromText(CString(value));
    TestWindowView* root = nullptr;
    EXPECT_EQ(takeErrorText((parent ? parent : ui)
                                ->createChild(&root, CString("test:window-view"), CString(rootName), false, nullptr,
                                              &attrs)),
              "")
        << rootName;
    if (!root) return nullptr;
    // The root is laid out before its window exists, unlike makeWindow, which lays out after
    // creating the window.
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    auto* made = static_cast<TestWindow*>(makeChild(root, "test:window-renderer", "window"));
    if (!made) return nullptr;
    made->attach(root);
    made->setActualPos(x, y);
    CView* asView = root;
    // The map is rebuilt only when the root view has one, sized by the window's layout size and
    // pixel ratio.
    if (CSectorMap* map = asView->getSectorMap()) {
        double width = 0.0, height = 0.0;
        made->getLayoutSize(width, height);
        map->rebuild(root, width, height, made->getPixelRatio());
    }
    // The root's "window" attribute is set to the window's full name, e.g. "ui.main.window".
    EXPECT_EQ(set(root, "window", utf8(made->getFullName()).c_str()), "");
    if (registered) {
        // Only registered windows are added to the shared data's windows.
        EXPECT_EQ(takeErrorText(shared->addWindow(made)), "") << rootName;
    }
    return made;
}

TestWindowView* WindowTest::recView(CObject* parent, const char* name, Attrs attrs) {
    return static_cast<TestWindowView*>(view(parent, name, attrs, "test:window-view"));
}

TestWindowView* WindowTest::placed(CObject* parent, const char* name, int x, int y, int w, int h, Attrs extra) {
    return static_cast<TestWindowView*>(placedOf("test:window-view", parent, name, x, y, w, h, extra));
}

CView* WindowTest::placedOf(const char* tag, CObject* parent, const char* name, int x, int y, int w, int h,
                            Attrs extra) {
    char border[48], width[16], height[16];
    // For x 10 and y 20 this gives "l10 t20"; the 16-byte buffers hold any int.
    std::snprintf(border, sizeof border, "l%d t%d", x, y);
    std::snprintf(width, sizeof width, "%d", w);
    std::snprintf(height, sizeof height, "%d", h);
    CAttrMap attrs;
    attrs.getOrCreate("placement")->value.setFromText(CString("overlay"));
    attrs.getOrCreate("outer-border")->value.setFromText(CString(border));
    attrs.getOrCreate("width")->value.setFromText(CString(width));
    attrs.getOrCreate("height")->value.setFromText(CString(height));
    for (const auto& [key, value] : extra) attrs.getOrCreate(key)->value.setFromText(CString(value));
    CView* made = nullptr;
    EXPECT_EQ(takeErrorText(parent->createChild(&made, CString(tag), CString(name), false, nullptr, &attrs)), "")
        << name;
    return made;
}

std::vector<std::string> WindowTest::takeEvents() {
    std::vector<std::string> events;
    // The swap hands back the recordings and leaves the shared list empty.
    events.swap(windowEvents());
    return events;
}
