#pragma once

// A view world for drag tests on the headless platform: "ui" with its window
// shared data, palette and global settings ("ui.global-settings", every
// precision at setting 0), a window stand-in "ui.window" that brings the
// cursor back to its centre on "wrap-around-mouse-cursor", the root view
// "ui.main" (its "window" names the stand-in) and the view "ui.main.knob".
//
//   move(100, 80);              // the scripted pointer, read into the input state
//   tracker.startDrag(knob, nullptr, true, true, true);
//   platform.pointer.getWarps() // every warp, in screen points

#include <string>
#include <vector>

#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfo.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CWindowRenderer.h"
#include "UI/ViewTestSupport.h"

class CUIParam;

// "test:drag-window": the window stand-in, a window renderer without its
// passes or a native side whose root view is set by attach.
// "wrap-around-mouse-cursor" counts and moves the cursor to (centerX,
// centerY), and "move-mouse-cursor" moves it to "x", "y", both through the
// input state, as a window does.
class TestDragWindow : public CWindowRenderer {
    TRV_OBJECT_CLASS(TestDragWindow, CWindowRenderer)
public:
    CError* init() override { return CObject::init(); }
    CError* initAttrs() override { return CObject::initAttrs(); }
    CError* initChilds() override { return CObject::initChilds(); }
    void detachFromParent() override { CObject::detachFromParent(); }
    CError* onMoveMouseCursor(CAttrMap& args) override;
    CError* onWrapAroundMouseCursor() override;
    void attach(CView* root) { mRootView = root; }
    int wraps = 0;
    double centerX = 300.0;
    double centerY = 200.0;
};

// "test:drag-owner": a direct-mode owner of UI params.
class TestDragOwner : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(TestDragOwner, CObject)
};

class DragTest : public ViewTest {
protected:
    void SetUp() override;

    // The pointer moves to (x, y) screen points; the input state reads it
    // as a window does when no event is at hand.
    void move(double x, double y);
    CHIDInfo& hid();
    // The cursor calls of the pointer so far (1 hide, 0 show).
    std::vector<int> cursorCalls() const;
    // The warps so far, as "x,y".
    std::vector<std::string> warps() const;
    // A simple-attribute UI param below "ui.owner" holding value.
    CUIParam* simpleParam(const char* name, double value);

    CHeadlessPlatform platform;
    CGlobalSettings* settings = nullptr;
    TestDragWindow* window = nullptr;
    CView* mainView = nullptr;
    CView* knob = nullptr;
    CObject* owner = nullptr;
};
