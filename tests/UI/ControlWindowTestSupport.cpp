/*
 * Prepares the windowed control tests. SetUp adds the editor's view and control tags, the counting
 * window's tag and the embedded data sets to the popup world. It then loads ControlWindows.xml
 * into the root and makes the recorder under ui. openOwn creates a template's root view and
 * returns its open window. moveTo and pressButton inject pointer input through the window's
 * headless surface.
 */
#include "UI/ControlWindowTestSupport.h"

#include "Core/CResourceTable.h"
#include "Platform/UI/CWindowEventArgs.h"
#include "UI/EditorCreators.h"

// The data sets of tests/data/UI/Controls, compiled and embedded.
extern const CResourceTableEntry gControlTestResources[];

namespace {

const CCreatorTableEntry kControlWindowTestSupportCreators[] = {
    creatorRow<CountingWindow>("test:cw-renderer"),
    TRV_CREATOR_END,
};

}  // namespace

TRV_CLASS_INFO_BEGIN(CountingWindow)
TRV_CLASS_INFO_END

CError* CountingWindow::onConstrainWindow() {
    // Counts first, then keeps the base window's constraint behaviour.
    ++constrains;
    return PopupTestWindow::onConstrainWindow();
}

void ControlWindowTest::SetUp() {
    PopupTest::SetUp();
    registerTestCreators(editor::kViewCreators);
    registerTestCreators(editor::kControlCreators);
    registerTestCreators(kControlWindowTestSupportCreators);
    CResourceTable::registerAll(gControlTestResources);
    ASSERT_EQ(takeErrorText(root->loadXMLData(CString("ControlWindows.xml"), false)), "");
    recorder = makeRecorder(ui);
    ASSERT_NE(recorder, nullptr);
}

CountingWindow* ControlWindowTest::openOwn(const char* tmpl, const char* name) {
    // Said before the passes: the template's own attributes come after the
    // view's check for a parent view.
    CAttrMap attrs;
    // Passed at creation rather than set afterwards, so the view sees it during its own passes.
    attrs.getOrCreate("is-root-view")->value.setInt(1);
    CView* made = nullptr;
    const std::string error =
        takeErrorText(ui->createChild(&made, CString(tmpl), CString(name), true, nullptr, &attrs));
    EXPECT_EQ(error, "") << name;
    if (!made) return nullptr;
    // The window must be the root view's child "window" and a CountingWindow. Otherwise the result
    // is null and the test fails.
    auto* window = dynamic_cast<CountingWindow*>(made->findChild(CString("window")));
    EXPECT_TRUE(window && window->isOpen()) << name;
    return window;
}

void ControlWindowTest::moveTo(CountingWindow* window, double x, double y) {
    EXPECT_TRUE(window->headless()->injectMouseMove(x, y));
}

void ControlWindowTest::pressButton(CountingWindow* window, bool down) {
    // The pointer's button state is set before injecting, so it matches the injected press or
    // release.
    platform.pointer.setButtons(down ? CPlatformPointer::kButtonLeft : 0u);
    EXPECT_TRUE(window->headless()->injectMouseButton(CWindowEventArgs::kButtonLeft, down, 1));
}
