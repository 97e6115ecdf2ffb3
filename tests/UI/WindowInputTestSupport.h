#pragma once

#include <string>
#include <vector>

#include "UI/WindowPlacementTestSupport.h"

// A world for the mouse and keyboard tests of the window renderer: real
// windows on the headless platform (the placement world), views that record
// the input events they receive, a text view class that the renderer's
// run-time test recognises, and helpers that put the scripted pointer over
// a view.

// "test:input-view": records, besides what a window view records, the
// mouse, key, drop and close events as "<name>:<event>" (key events as
// "<name>:<event> <keycode> <alt><ctrl><shift>") and "auto-click" and
// "take-screenshot", keeping the last arguments.
class InputView : public TestWindowView {
    TRV_OBJECT_CLASS(InputView, TestWindowView)
public:
    CError* onMouseCancel() override { return note("mouse-cancel", nullptr); }
    CError* onMouseCancelR() override { return note("mouse-cancel-r", nullptr); }
    CError* onMouseMove(CAttrMap& args) override { return note("mouse-move", &args); }
    CError* onMousePress(CAttrMap& args) override { return note("mouse-press", &args); }
    CError* onMousePressR(CAttrMap& args) override { return note("mouse-press-r", &args); }
    CError* onMouseRelease(CAttrMap& args) override { return note("mouse-release", &args); }
    CError* onMouseReleaseR(CAttrMap& args) override { return note("mouse-release-r", &args); }
    CError* onMouseWheel(CAttrMap& args) override { return note("mouse-wheel", &args); }
    CError* onMouseXButtonPress(CAttrMap& args) override { return note("mouse-xbutton-press", &args); }
    CError* onMouseXButtonRelease(CAttrMap& args) override { return note("mouse-xbutton-release", &args); }
    CError* onKeyPress(CAttrMap& args) override { return noteKey("key-press", args); }
    CError* onKeyRelease(CAttrMap& args) override { return noteKey("key-release", args); }
    CError* onCloseWindow() override { return note("close-window", nullptr); }
    CError* onDropFiles(CAttrMap& args) override { return note("drop-files", &args); }
    CError* onAutoClick(CAttrMap& args) { return note("auto-click", &args); }
    CError* onTakeScreenshot() { return note("take-screenshot", nullptr); }

private:
    CError* note(const char* event, CAttrMap* args);
    CError* noteKey(const char* event, CAttrMap& args);
};

// "test:input-text-view": the view class the tests' text-view test answers
// true for.
class InputTextView : public InputView {
    TRV_OBJECT_CLASS(InputTextView, InputView)
};

// "test:input-window": the placement world's window, keeping the arguments
// of its last "move-mouse-cursor".
class InputWindow : public PlacedWindow {
    TRV_OBJECT_CLASS(InputWindow, PlacedWindow)
public:
    CError* onMoveMouseCursor(CAttrMap& args) override {
        lastCursorMove = args;
        return PlacedWindow::onMoveMouseCursor(args);
    }
    CHeadlessSurface* surface() const { return headless(); }

    CAttrMap lastCursorMove;
};

class WindowInputTest : public WindowPlacementTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An open window "window" of w x h design units whose own surface sits
    // at (x, y) on the screen; its root view records input.
    InputWindow* openAt(const char* name, double x, double y, int w, int h, const WindowAttrs& rootAttrs = {},
                        const WindowAttrs& windowAttrs = {});
    // A recording view over its parent at (x, y), w x h design units.
    InputView* place(CObject* parent, const char* name, int x, int y, int w, int h, Attrs extra = {},
                     const char* tag = "test:input-view");
    // The screen point of a view's centre (or of the point (dx, dy) in its
    // window pixels from its top left corner when given).
    static CPlatformRect centreOf(CView* view);
    static CPlatformRect pointIn(CView* view, double dx, double dy);
    // Puts the scripted pointer there (no event).
    void pointTo(CView* view) { pointer(centreOf(view)); }
    void pointer(const CPlatformRect& at) { platform.pointer.setPosition(at.x, at.y); }
    // The recorded events since the last call without the hover events.
    static std::vector<std::string> dispatched();
    // An argument as an integer or a real; -999 when it is missing.
    static int intOf(const CAttrMap& args, const char* name);
    static double realOf(const CAttrMap& args, const char* name);
};
