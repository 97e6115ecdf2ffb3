/*
 * Builds the view tests' world and the helpers that create objects in it, each through the
 * parent's createChild with an attribute map made from name/text pairs. SetUp registers the test
 * creators and then calls resetWorld, which makes "ui", its window shared data, a value list and
 * the palette; the palette comes last because its "color-list" attribute names the list. Each
 * builder turns a creation error into text with takeErrorText, checks that it is empty and gives
 * null on failure. buildError instead returns the error's first line and destroys whatever was
 * made. TearDown destroys "ui" before the base fixture tears down.
 */
#include "UI/ViewTestSupport.h"

#include "UI/CDynamicColor.h"
#include "UI/CValueList.h"
#include "UI/CViewColorSlot.h"
#include "UI/CWindowSharedData.h"

namespace {

// The tags the helpers create by; SetUp registers them so createChild can resolve them, and
// "test:view-object" uses CObject's own create and class-info functions instead of creatorRow.
const CCreatorTableEntry kViewTestSupportCreators[] = {
    creatorRow<CView>("test:view-view"),
    creatorRow<CViewColorSlot, CObject>("test:view-color-slot"),
    creatorRow<CWindowSharedData>("test:view-shared-data"),
    creatorRow<CDynamicPalette>("test:view-palette"),
    creatorRow<CDynamicColor>("test:view-color"),
    creatorRow<CValueList>("test:view-list"),
    {"test:view-object", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

CAttrMap attrMap(Attrs attrs) {
    CAttrMap map;
    // Each text is parsed with setFromText, so the value's kind comes from the text rather than
    // being fixed here.
    for (const auto& [key, value] : attrs) map.getOrCreate(key)->value.setFromText(CString(value));
    return map;
}

}  // namespace

void ViewTest::SetUp() {
    EventTestFixture::SetUp();
    registerTestCreators(kViewTestSupportCreators);
    resetWorld();
}

void ViewTest::resetWorld() {
    // resetWorld may run in the middle of a test, so the old "ui" and everything below it go
    // first; on the first call ui is still null.
    if (ui) CObject::destroy(ui);
    ui = makeChild(root, "test:events-owner", "ui");
    sharedData = makeChild(ui, "test:view-shared-data", "window-shared-data");
    // The list must exist before the palette below, whose "color-list" attribute names
    // "ui.color-list".
    makeChild(ui, "test:view-list", "color-list");
    CAttrMap map = attrMap({{"color-list", "ui.color-list"}});
    // Reset so that a failed creation leaves null here rather than a pointer to the previous
    // world's destroyed palette.
    palette = nullptr;
    EXPECT_EQ(takeErrorText(ui->createChild(&palette, CString("test:view-palette"), CString("palette"), false, nullptr, &map)), "");
}

void ViewTest::TearDown() {
    // The views go before the palette that their tables refer to.
    if (ui) CObject::destroy(ui);
    // Nulled so that a later resetWorld does not destroy the same object again.
    ui = nullptr;
    EventTestFixture::TearDown();
}

CView* ViewTest::view(CObject* parent, const char* name, Attrs attrs, const char* tag) {
    CAttrMap map = attrMap(attrs);
    CView* made = nullptr;
    const std::string error = takeErrorText(parent->createChild(&made, CString(tag), CString(name), false, nullptr, &map));
    // The name is streamed into the failure message so that the failing object is identified.
    EXPECT_EQ(error, "") << name;
    // On an error the result is null even if createChild filled made.
    return error.empty() ? made : nullptr;
}

CObject* ViewTest::child(CObject* parent, const char* name, const char* tag, Attrs attrs) {
    CAttrMap map = attrMap(attrs);
    CObject* made = nullptr;
    const std::string error = takeErrorText(parent->createChild(&made, CString(tag), CString(name), false, nullptr, &map));
    EXPECT_EQ(error, "") << name;
    return error.empty() ? made : nullptr;
}

CView* ViewTest::rootView(const char* name, Attrs attrs) {
    CAttrMap map = attrMap(attrs);
    // "is-root-view" is forced to true even if the caller passed it; width and height are defaults
    // only, so {{"width", "200"}} gives 200 x 300.
    map.getOrCreate("is-root-view")->value.setFromText(CString("true"));
    if (!map.findAttr("width")) map.getOrCreate("width")->value.setFromText(CString("400"));
    if (!map.findAttr("height")) map.getOrCreate("height")->value.setFromText(CString("300"));
    CView* made = nullptr;
    const std::string error =
        takeErrorText(ui->createChild(&made, CString("test:view-view"), CString(name), false, nullptr, &map));
    EXPECT_EQ(error, "") << name;
    return error.empty() ? made : nullptr;
}

std::string ViewTest::buildError(CObject* parent, const char* name, Attrs attrs, const char* tag) {
    CAttrMap map = attrMap(attrs);
    CObject* made = nullptr;
    const std::string error = takeErrorText(parent->createChild(&made, CString(tag), CString(name), false, nullptr, &map));
    // The object is destroyed even when it built, so the parent is left as it was for later calls.
    if (made) CObject::destroy(made);
    return firstLine(error);
}

void ViewTest::addColor(const char* name, CDynamicPalette* target) {
    if (!target) target = palette;
    CAttrMap map;
    // The palette's full name is stored with setText, not parsed as the other attributes are.
    map.getOrCreate("palette")->value.setText(target->getFullName());
    map.getOrCreate("gradient-size")->value.setFromText(CString("1"));
    CDynamicColor* made = nullptr;
    EXPECT_EQ(takeErrorText(target->createChild(&made, CString("test:view-color"), CString(name), false, nullptr, &map)),
              "")
        << name;
}

CColor* ViewTest::ramp(const char* name) { return palette->getColor(CString(name), 0.0); }

CObject* ViewTest::plain(CObject* parent, const char* name) { return makeChild(parent, "test:view-object", name); }

std::string ViewTest::set(CObject* object, const char* name, const char* text) {
    return takeErrorText(object->setAttribute(CString(name), CString(text), true));
}
