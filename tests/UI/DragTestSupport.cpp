#include "UI/DragTestSupport.h"

#include <cstdio>

#include "Core/CResourceTable.h"

#include "UI/CUIParam.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/CWindowSharedData.h"

TRV_CLASS_INFO_BEGIN(TestDragWindow)
TRV_CLASS_INFO_END

TRV_CLASS_INFO_BEGIN(TestDragOwner)
TRV_CLASS_INFO_END

extern const CResourceTableEntry gUITestResources[];

namespace {

// "test:drag-timer-object" and "test:drag-object" create plain CObject instances.
const CCreatorTableEntry kDragTestSupportCreators[] = {
    creatorRow<TestDragWindow>("test:drag-window"),
    creatorRow<TestDragOwner>("test:drag-owner"),
    creatorRow<CGlobalSettings>("test:drag-settings"),
    creatorRow<CUIParam>("test:drag-ui-param"),
    creatorRow<CUIParamController>("test:drag-controller"),
    {"test:drag-timer-object", &CObject::create, &CObject::initClassInfo},
    {"test:drag-object", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

}  // namespace

namespace {

// If the lookup yields no window shared data, the cursor stays where it is.
void moveCursor(CObject* window, double x, double y) {
    auto* shared = dynamic_cast<CWindowSharedData*>(window->findObject(CString("ui.window-shared-data")));
    if (shared) shared->getHIDInfo().moveCursorTo(x, y);
}

}  // namespace

// A missing "x" or "y" counts as 0.
CError* TestDragWindow::onMoveMouseCursor(CAttrMap& args) {
    const CAttrValue* x = args.findAttr("x");
    const CAttrValue* y = args.findAttr("y");
    moveCursor(this, x ? x->getReal() : 0.0, y ? y->getReal() : 0.0);
    return nullptr;
}

// Each wrap is counted before the cursor goes to the centre, (300, 200) unless a test changes it.
CError* TestDragWindow::onWrapAroundMouseCursor() {
    ++wraps;
    moveCursor(this, centerX, centerY);
    return nullptr;
}

void DragTest::SetUp() {
    ViewTest::SetUp();
    registerTestCreators(kDragTestSupportCreators);
    // A function-local static registers the resource table once per program, although SetUp runs
    // for every test.
    static const bool resources = [] {
        CResourceTable::registerAll(gUITestResources);
        return true;
    }();
    (void)resources;
    settings = dynamic_cast<CGlobalSettings*>(child(ui, "global-settings", "test:drag-settings",
                                                    {{"drag-precision", "0"},
                                                     {"mouse-wheel-precision", "0"},
                                                     {"shift-key-precision", "0"}}));
    window = dynamic_cast<TestDragWindow*>(child(ui, "window", "test:drag-window"));
    mainView = rootView("main", {{"window", "ui.window"}});
    // ASSERT returns from SetUp on failure, so attach never gets a null window or view.
    ASSERT_TRUE(settings && window && mainView);
    window->attach(mainView);
    knob = view(mainView, "knob");
    owner = child(ui, "owner", "test:drag-owner");
    ASSERT_TRUE(knob && owner);
    ASSERT_EQ(takeErrorText(root->loadXMLData(CString("ControllerTest.xml"), false)), "");
}

void DragTest::move(double x, double y) {
    platform.pointer.setPosition(x, y);
    hid().updateFromSystem(true, true);
}

CHIDInfo& DragTest::hid() { return dynamic_cast<CWindowSharedData*>(sharedData)->getHIDInfo(); }

std::vector<int> DragTest::cursorCalls() const {
    std::vector<int> out;
    // Each byte is widened to int so that comparisons print numbers, not characters.
    for (std::uint8_t call : platform.pointer.getCursorCalls()) out.push_back(call);
    return out;
}

std::vector<std::string> DragTest::warps() const {
    std::vector<std::string> out;
    char text[64];
    for (const CHeadlessPointer::Warp& warp : platform.pointer.getWarps()) {
        // %g drops trailing zeros: a warp to (300, 12.5) reads "300,12.5".
        std::snprintf(text, sizeof text, "%g,%g", warp.x, warp.y);
        out.emplace_back(text);
    }
    return out;
}

CUIParam* DragTest::simpleParam(const char* name, double value) {
    char text[32];
    // The value goes in as text rounded to four decimals: 0.5 becomes "0.5000".
    std::snprintf(text, sizeof text, "%.4f", value);
    return dynamic_cast<CUIParam*>(child(owner, name, "test:drag-ui-param",
                                         {{"is-simple-attr", "true"},
                                          {"simple-min-value", "0"},
                                          {"simple-max-value", "1"},
                                          {"shared-attribute-value", text}}));
}
