#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "UI/CView.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/ViewTestSupport.h"

// Helpers of the window tests: a view that records the window, focus and
// hover events it receives, a window whose fields a test sets, and a world
// of windows on the headless platform.

// Every recorded event in order, as "<view name>:<event>" (the focus event
// as "<name>:focus tab=<0|1>").
std::vector<std::string>& windowEvents();

// "test:window-view": a view that records its events, then runs hook (when
// set) with the event's name and arguments (null for none); the hook's
// error is the handler's.
class TestWindowView : public CView {
    TRV_OBJECT_CLASS(TestWindowView, CView)
public:
    using Hook = std::function<CError*(TestWindowView* self, const std::string& event, CAttrMap* args)>;

    CError* onBlur() override;
    CError* onFocus(CAttrMap& args) override;
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseEnterTop() override;
    CError* onMouseExitTop() override;
    CError* onMouseTopExit() override;
    CError* onPreCloseWindow(CAttrMap& args) override;
    CError* onPopupCreated(CAttrMap& args) override;
    CError* onPopupToggle(CAttrMap& args) override;

    // Arguments of the last "pre-close-window", "popup-created" and
    // "popup-toggle".
    CAttrMap lastArgs;
    Hook hook;

private:
    CError* record(const std::string& event, CAttrMap* args);
};

// "test:window-renderer": a window whose fields the test sets in place of
// the renderer's own passes, opening and detaching (which it skips),
// recording "perform-close-window" and "popup-changed".
class TestWindow : public CWindowRenderer {
    TRV_OBJECT_CLASS(TestWindow, CWindowRenderer)
public:
    // The test owns the surface it set.
    ~TestWindow() override { mSurface = nullptr; }
    CError* init() override { return CObject::init(); }
    CError* initAttrs() override { return CObject::initAttrs(); }
    CError* initChilds() override { return CObject::initChilds(); }
    void detachFromParent() override { CObject::detachFromParent(); }
    CError* onPerformCloseWindow() override;
    CError* onPopupChanged(CAttrMap& args) override;

    // Root view (the parent), its sector map, open.
    void attach(CView* root);
    void setActualPos(double x, double y) {
        mActualX = x;
        mActualY = y;
    }
    void setEmbedded(bool embedded) { mEmbedded = embedded; }
    void setSurface(CNativeSurface* surface) { mSurface = surface; }
    void setOpen(bool open) { mOpen = open; }
    void setUniqueName(const CString& name) { mUniqueName = name; }

    int performCloses = 0;
    CAttrMap lastPopupChange;
};

// The view world with the shared data's closer and opener, the key-target
// record and the headless platform.
class WindowTest : public ViewTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A root view below parent (ui by default) laid out at 400 x 300 unless
    // the attributes say otherwise, with a window whose fields say it is
    // open at the actual position (x, y), registered with the shared data
    // when asked.
    TestWindow* window(const char* rootName, Attrs rootAttrs = {}, double x = 0.0, double y = 0.0,
                       bool registered = true, CObject* parent = nullptr);
    // A recording view below parent.
    TestWindowView* recView(CObject* parent, const char* name, Attrs attrs = {});
    // A recording view over its parent at (x, y), w x h design units.
    TestWindowView* placed(CObject* parent, const char* name, int x, int y, int w, int h, Attrs extra = {});
    // The same for a view of any class (null on failure).
    static CView* placedOf(const char* tag, CObject* parent, const char* name, int x, int y, int w, int h,
                           Attrs extra = {});
    static TestWindowView* rootOf(TestWindow* window) { return static_cast<TestWindowView*>(window->getRootView()); }
    // The recorded events so far; cleared.
    static std::vector<std::string> takeEvents();

    CHeadlessPlatform platform;
    CWindowSharedData* shared = nullptr;
    CWindowCloser* closer = nullptr;
    CWindowOpener* opener = nullptr;
};
