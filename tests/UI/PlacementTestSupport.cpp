/*
 * Implements the placement-test fixture: a world with an object "ui" that holds the window's
 * shared data. Placement views are built there from attribute lists or loaded data sets, found by
 * path and changed by attribute. setTreeScales writes both scales and their inverses into the root
 * area's scale record, then tells the root area. takeRedraws drains the solver's redraw queue and
 * clears each view's repaint marks. Errors come back as text, so tests compare them with the empty
 * string.
 */
#include "UI/PlacementTestSupport.h"

#include "Core/CResourceTable.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CWindowSharedData.h"

extern const CResourceTableEntry gUITestResources[];

// The "mouse-exit" event is bound to onMouseExit.
TRV_CLASS_INFO_BEGIN(TestPlacementView)
    TRV_BIND_EVENT("mouse-exit", onMouseExit);
TRV_CLASS_INFO_END

namespace {

// The third row uses CObject's own create and class info, giving a plain container type for "ui".
const CCreatorTableEntry kPlacementTestSupportCreators[] = {
    creatorRow<TestPlacementView>("test:placement-view"),
    creatorRow<CWindowSharedData>("test:placement-shared-data"),
    {"test:placement-object", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

}  // namespace

void PlacementTest::SetUp() {
    ObjectTestFixture::SetUp();
    registerTestCreators(kPlacementTestSupportCreators);
    // The UI test resources are registered before the world is built.
    CResourceTable::registerAll(gUITestResources);
    ui = makeChild(root, "test:placement-object", "ui");
    // The shared data is a child of ui named "window-shared-data".
    sharedData = makeChild(ui, "test:placement-shared-data", "window-shared-data");
}

void PlacementTest::resetWorld() {
    // Destroying ui takes all its children with it. The world is then rebuilt the same way SetUp
    // builds it.
    CObject::destroy(ui);
    ui = makeChild(root, "test:placement-object", "ui");
    sharedData = makeChild(ui, "test:placement-shared-data", "window-shared-data");
}

TestPlacementView* PlacementTest::view(CObject* parent, const char* name, Attrs attrs) {
    CAttrMap map;
    for (const auto& [key, value] : attrs) map.getOrCreate(key)->value.setFromText(CString(value));
    TestPlacementView* made = nullptr;
    const std::string error =
        takeErrorText(parent->createChild(&made, CString("test:placement-view"), CString(name), false, nullptr, &map));
    EXPECT_EQ(error, "") << name;
    // A view is returned only when creation reported no error.
    return error.empty() ? made : nullptr;
}

TestPlacementView* PlacementTest::rootView(const char* name, const char* width, const char* height) {
    return view(ui, name, {{"is-root-view", "true"}, {"width", width}, {"height", height}});
}

std::string PlacementTest::buildError(CObject* parent, const char* name, Attrs attrs) {
    CAttrMap map;
    for (const auto& [key, value] : attrs) map.getOrCreate(key)->value.setFromText(CString(value));
    TestPlacementView* made = nullptr;
    const std::string error =
        takeErrorText(parent->createChild(&made, CString("test:placement-view"), CString(name), false, nullptr, &map));
    // Any view that was made is destroyed, so the call leaves the tree unchanged and returns only
    // the error text.
    if (made) CObject::destroy(made);
    return error;
}

void PlacementTest::load(const char* dataSet) {
    ASSERT_EQ(takeErrorText(ui->loadXMLData(CString(dataSet), false)), "");
}

TestPlacementView* PlacementTest::at(const char* path) {
    // Paths are relative to ui, through the leading ".".
    auto* found = dynamic_cast<TestPlacementView*>(ui->findObject(CString(".") + path));
    EXPECT_NE(found, nullptr) << path;
    return found;
}

std::string PlacementTest::set(CObject* object, const char* name, const char* text) {
    return takeErrorText(object->setAttribute(CString(name), CString(text), true));
}

void PlacementTest::setScales(CViewBasePlacement* anyView, double layoutScale, double pixelRatio) {
    setTreeScales(anyView, layoutScale, pixelRatio);
}

// Both scales and their reciprocals go into the record before the root area's setScales runs. For
// example, layout scale 2 stores 0.5 as its inverse.
void setTreeScales(CViewBasePlacement* anyView, double layoutScale, double pixelRatio) {
    CViewArea* rootArea = anyView->getArea()->root();
    CViewScaleRecord* record = rootArea->scaleRecord();
    record->layoutScale = layoutScale;
    record->invLayoutScale = 1.0 / layoutScale;
    record->pixelRatio = pixelRatio;
    record->invPixelRatio = 1.0 / pixelRatio;
    rootArea->setScales(layoutScale, pixelRatio);
}

std::vector<CViewBasePlacement*> PlacementTest::takeRedraws(CViewBasePlacement* anyView) {
    CViewAreaSolver* solver = anyView->getArea()->solver();
    std::vector<CViewBasePlacement*> taken;
    // The queue may be null. It is passed to releaseQueue either way.
    CViewAreaQueue* queue = solver->takeRedrawQueue();
    if (queue) {
        for (CViewArea* area : *queue) {
            // Areas whose handler is not a placement view are skipped, but they still leave the
            // queue when it is released.
            auto* v = dynamic_cast<CViewBasePlacement*>(area->handler());
            if (!v) continue;
            v->clearRepaintMarks();
            taken.push_back(v);
        }
    }
    solver->releaseQueue(queue);
    return taken;
}

// The text form of a rectangle, for test messages.
std::string rectText(const CViewRect& r) { return utf8(CViewRect::toText(r)); }
