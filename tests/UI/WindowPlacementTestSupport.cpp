/*
 * A window renderer variant for the placement tests and the fixture that builds windows with it.
 * SetUp saves the three installed application data stores, makes new ones whose folder bases point
 * into the test's temporary folder, installs them and resets the screens to one display. TearDown
 * restores the saved stores only after the base fixture has destroyed the windows. makeWindow
 * creates a root view with default attributes, then its child window "window", lays the root out
 * and optionally runs "content-ready", leaving the first error line in lastError.
 */
#include "UI/WindowPlacementTestSupport.h"

#include "UI/CViewArea.h"

namespace {

const CCreatorTableEntry kWindowPlacementTestSupportCreators[] = {
    creatorRow<PlacedWindow>("test:placed-window"),
    TRV_CREATOR_END,
};

}  // namespace

TRV_CLASS_INFO_BEGIN(PlacedWindow)
TRV_CLASS_INFO_END

CError* PlacedWindow::initChilds() {
    // TRV_CHECK returns the base error before mInitDone is set, so a failed pass leaves the window
    // uninitialised.
    TRV_CHECK(CObject::initChilds());
    mInitDone = true;
    return nullptr;
}

void WindowPlacementTest::SetUp() {
    WindowTest::SetUp();
    registerTestCreators(kWindowPlacementTestSupportCreators);
    // The temporary folder must exist before the stores are pointed into it.
    ASSERT_TRUE(temp.ok());
    // Saved so that TearDown can reinstall whatever stores were in place before the test.
    mPreviousStores[0] = CAppData::globalStore();
    mPreviousStores[1] = CAppData::groupStore();
    mPreviousStores[2] = CAppData::localStore();
    globalStore = std::make_unique<CAppDataGlobal>("Tarvelo", "Audio Plug-Ins");
    groupStore = std::make_unique<CAppDataGroup>("Tarvelo", "Audio Plug-Ins");
    localStore = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
    // Each store gets an empty first base and the temporary path with a trailing slash as its
    // second.
    for (CAppData* store : {static_cast<CAppData*>(globalStore.get()), static_cast<CAppData*>(groupStore.get()),
                            static_cast<CAppData*>(localStore.get())})
        store->setFolderBases(CString(), CString((temp.path() + "/").c_str()));
    CAppData::installStores(globalStore.get(), groupStore.get(), localStore.get());
    resetScreens();
}

void WindowPlacementTest::TearDown() {
    WindowTest::TearDown();
    // Reinstalled after the base TearDown, so objects destroyed there still see the test's stores.
    CAppData::installStores(mPreviousStores[0], mPreviousStores[1], mPreviousStores[2]);
}

void WindowPlacementTest::resetScreens() {
    platform.screens.clearScreens();
    // Every call leaves exactly this one screen.
    platform.screens.addScreen(CPlatformRect{0.0, 0.0, 1440.0, 900.0}, kVisible);
}

PlacedWindow* WindowPlacementTest::makeWindow(const char* name, const WindowAttrs& rootAttrs, int w, int h,
                                              bool open, CObject* parent, const WindowAttrs& windowAttrs,
                                              const char* rootTag, const char* windowTag) {
    // Cleared first, so a failure to create the root view returns null with lastError empty; the
    // EXPECT reports that case.
    lastError.clear();
    CAttrMap rootMap;
    rootMap.getOrCreate("is-root-view")->value.setFromText(CString("true"));
    rootMap.getOrCreate("window-alignment")->value.setFromText(CString("bottom"));
    rootMap.getOrCreate("width")->value.setFromText(CString::fromInt(w));
    rootMap.getOrCreate("height")->value.setFromText(CString::fromInt(h));
    // The caller's attributes are applied after the defaults, so they can replace "bottom"
    // alignment or the size.
    for (const auto& [key, value] : rootAttrs)
        rootMap.getOrCreate(key.c_str())->value.setFromText(CString(value.c_str()));
    TestWindowView* rootView = nullptr;
    EXPECT_EQ(takeErrorText((parent ? parent : ui)
                                ->createChild(&rootView, CString(rootTag), CString(name), false, nullptr,
                                              &rootMap)),
              "")
        << name;
    if (!rootView) return nullptr;
    CAttrMap attrs;
    for (const auto& [key, value] : windowAttrs)
        attrs.getOrCreate(key.c_str())->value.setFromText(CString(value.c_str()));
    PlacedWindow* window = nullptr;
    // Only the first line of the window's creation error is kept.
    lastError = firstLine(takeErrorText(
        rootView->createChild(&window, CString(windowTag), CString("window"), false, nullptr, &attrs)));
    // Null also when an error came back but a window was made; that window stays below the root
    // view.
    if (!window || !lastError.empty()) return nullptr;
    // The root view lays itself out once its window has set the scale.
    EXPECT_EQ(takeErrorText(rootView->updateLayout()), "") << name;
    // lastError then holds the result of "content-ready", and the window is returned even when
    // that event failed.
    if (open) lastError = run(window, "content-ready");
    return window;
}

std::string WindowPlacementTest::run(CObject* window, const char* event, Attrs args) {
    CAttrMap map;
    for (const auto& [key, value] : args) map.getOrCreate(key)->value.setFromText(CString(value));
    return firstLine(takeErrorText(window->runEvent(CString(event), map)));
}
