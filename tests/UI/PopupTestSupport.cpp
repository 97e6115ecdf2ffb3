/*
 * Sets up the popup tests' world and the helpers they call. SetUp registers the test view,
 * renderer and timer creators, loads PopupTest.xml into the root, sets the visual scale and the
 * window opener's timing, and gives the headless platform a single screen and a host frame.
 * openMain and openWindow make root views from templates and return the "window" child they open,
 * and placedView adds views and lays out their root again. The view and window overrides append
 * "<name>:<event>" to windowEvents() and then defer to their base handlers, so tests can check the
 * order in which window and popup events arrive.
 */
#include "UI/PopupTestSupport.h"

#include <cstdio>

#include "Core/CResourceTable.h"
#include "UI/CIntervalTimer.h"
#include "UI/CUpdateTimer.h"

extern const CResourceTableEntry gUITestResources[];

namespace {

// Maps the test tags to their classes; the table must end with TRV_CREATOR_END, and SetUp
// registers it.
const CCreatorTableEntry kPopupTestSupportCreators[] = {
    creatorRow<PopupTestView>("test:pp-view"),
    creatorRow<PopupTestWindow>("test:pp-renderer"),
    creatorRow<CUpdateTimer>("test:pp-update-timer"),
    creatorRow<CIntervalTimer>("test:pp-interval-timer"),
    TRV_CREATOR_END,
};

// Views log under their short name, while PopupTestWindow logs under its full name. This always
// returns null, so callers may ignore the result.
CError* record(CObject* object, const char* event) {
    windowEvents().push_back(utf8(object->getName()) + ":" + event);
    return nullptr;
}

}  // namespace

// ---- PopupTestView ----

TRV_CLASS_INFO_BEGIN(PopupTestView)
TRV_CLASS_INFO_END

CError* PopupTestView::onPreCloseWindow(CAttrMap& args) {
    // Logged before the base handler runs, so the event shows even when the base handler fails.
    record(this, "pre-close-window");
    return CView::onPreCloseWindow(args);
}

CError* PopupTestView::onPopupClosed() {
    record(this, "popup-closed");
    // The event is already logged, so a refusal still appears in windowEvents(); the base handler
    // is skipped and the error carries the view's full name.
    if (failPopupClosed) return TRV_ERROR_CTX(getFullName(), "The popup's owner refuses.");
    return CView::onPopupClosed();
}

CError* PopupTestView::onPopupResult(CAttrMap& args) {
    record(this, "popup-result");
    // Kept before the base handler runs, so tests see the arguments the event arrived with.
    lastResult = args;
    return CView::onPopupResult(args);
}

// ---- PopupTestWindow ----

TRV_CLASS_INFO_BEGIN(PopupTestWindow)
TRV_CLASS_INFO_END

CError* PopupTestWindow::onFocusLost() {
    windowEvents().push_back(utf8(getFullName()) + ":focus-lost");
    return CWindowRenderer::onFocusLost();
}

CError* PopupTestWindow::onMoveMouseCursor(CAttrMap& args) {
    // 96 bytes holds the prefix and two %g numbers; a missing coordinate prints as -1, e.g. only x
    // 10 gives ":move-mouse-cursor 10,-1".
    char text[96];
    const CAttrValue* x = args.findAttr("x");
    const CAttrValue* y = args.findAttr("y");
    std::snprintf(text, sizeof text, ":move-mouse-cursor %g,%g", x ? x->getReal() : -1.0, y ? y->getReal() : -1.0);
    windowEvents().push_back(utf8(getFullName()) + text);
    return CWindowRenderer::onMoveMouseCursor(args);
}

// ---- PopupTest ----

void PopupTest::SetUp() {
    WindowTest::SetUp();
    registerTestCreators(kPopupTestSupportCreators);
    CView::installViewAccess();
    CResourceTable::registerAll(gUITestResources);
    ASSERT_EQ(takeErrorText(root->loadXMLData(CString("PopupTest.xml"), false)), "");
    // With the main window's pixel ratio of 2 this gives the layout scale 1.5 × 2 = 3 of
    // kLayoutScale.
    ASSERT_EQ(takeErrorText(root->setAttrDouble(CString("VisualScale"), 1.5, true)), "");
    ASSERT_EQ(set(opener, "wait-timeout", "5"), "");
    ASSERT_EQ(set(opener, "update-interval", "1"), "");
    ASSERT_EQ(set(opener, "interval-timer-tag", "test:pp-opener-timer"), "");
    // One screen only, so every window placement is measured against this screen.
    platform.screens.clearScreens();
    platform.screens.addScreen(CPlatformRect{0.0, 0.0, 1440.0, 900.0}, CPlatformRect{0.0, 25.0, 1440.0, 875.0});
    platform.setHostWindowFrame(kHostFrame);
}

PopupTestWindow* PopupTest::openMain(bool embedded) {
    // A non-null host pointer when embedded, null otherwise; it is set on the root before the
    // window is made.
    void* host = embedded ? reinterpret_cast<void*>(std::uintptr_t(0x3c01)) : nullptr;
    EXPECT_EQ(takeErrorText(root->setAttrPtr(CString("ParentWindow"), host, true)), "");
    // Said before the passes: a template's own attributes come later than
    // the view's check for a parent view.
    main = openWindow(ui, "test:pp-main", "main", {{"is-root-view", "true"}});
    return main;
}

PopupTestWindow* PopupTest::openWindow(CObject* parent, const char* tmpl, const char* name, Attrs rootAttrs) {
    CAttrMap attrs;
    // Later duplicate names reach the same entry, so the last text wins.
    for (const auto& [key, value] : rootAttrs) attrs.getOrCreate(key)->value.setFromText(CString(value));
    PopupTestView* made = nullptr;
    const std::string error =
        takeErrorText(parent->createChild(&made, CString(tmpl), CString(name), true, nullptr, &attrs));
    EXPECT_EQ(error, "") << name;
    // The failure is already reported by EXPECT_EQ, so the test goes on and null reaches the
    // caller.
    if (!made) return nullptr;
    // The window is the child named "window"; dynamic_cast gives null if that child is another
    // class, which the next check reports.
    auto* window = dynamic_cast<PopupTestWindow*>(made->findChild(CString("window")));
    EXPECT_TRUE(window && window->isOpen()) << name;
    return window;
}

PopupTestView* PopupTest::placedView(CObject* parent, const char* name, int x, int y, int w, int h, Attrs extra) {
    auto* made = static_cast<PopupTestView*>(placedOf("test:pp-view", parent, name, x, y, w, h, extra));
    // The layout runs only when the parent is a view, so views placed directly under "ui" are not
    // laid out here.
    if (auto* view = dynamic_cast<CView*>(parent)) {
        EXPECT_EQ(takeErrorText(view->getRootView()->updateLayout()), "");
    }
    return made;
}

std::string PopupTest::run(CObject* object, const char* event, const ArgList& args) {
    CAttrMap map;
    for (const auto& [key, value] : args) map.getOrCreate(key)->value.setFromText(CString(value));
    // Only the first line is kept, so tests can compare the message without its context lines.
    return firstLine(takeErrorText(object->runEvent(CString(event), map)));
}

// Requires "ui" to be a TestBridgeOwner; the cast is not checked.
int PopupTest::deliver() { return static_cast<TestBridgeOwner*>(ui)->bridge()->deliver(); }

PopupTestWindow* PopupTest::windowOf(const std::string& rootName) {
    CObject* rootView = ui->findObject(CString(rootName.c_str()));
    return rootView ? dynamic_cast<PopupTestWindow*>(rootView->findChild(CString("window"))) : nullptr;
}
