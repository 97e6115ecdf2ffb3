#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "UI/WindowTestSupport.h"

// A world for the popup and closing tests: real windows on the headless
// platform, opened by the window opener from run-time templates and closed
// through the window closer, with the views' own window and popup handlers.
// The visual scale is 1.5 and the main window asks for a pixel ratio of 2,
// so every window has the layout scale 3. An embedded main window sits in a
// host window whose frame is kHostFrame.
//
// Run-time templates (tests/data/UI/PopupTest.xml, loaded by the fixture):
//   "test:pp-main"    root view 400 x 300 design units, a main window
//   "test:pp-window"  root view 120 x 90, a window of its own (global popup)
//   "test:pp-popup"   the same as a popup window (local popup)
//   "test:pp-error"   the same, for error messages
//   "ui:spectrum-editor" the same
// Their windows ("window") have a deactivate timer, a render timer and an
// update-actual-pos timer that tick only when a test fires them, and make
// their popup-position timer from "test:window-timer" without a rate.

// "test:pp-view": a view with CView's own window and popup handlers that
// records "pre-close-window", "popup-closed" and "popup-result" as
// "<name>:<event>" in windowEvents(); "popup-closed" fails while
// failPopupClosed is set.
class PopupTestView : public CView {
    TRV_OBJECT_CLASS(PopupTestView, CView)
public:
    CError* onPreCloseWindow(CAttrMap& args) override;
    CError* onPopupClosed() override;
    CError* onPopupResult(CAttrMap& args) override;

    bool failPopupClosed = false;
    // The arguments of the last "popup-result".
    CAttrMap lastResult;
};

// "test:pp-renderer": the window renderer, recording "focus-lost" and
// "move-mouse-cursor" (with "x" and "y") as "<full name>:<event>" before
// its own handlers run.
class PopupTestWindow : public CWindowRenderer {
    TRV_OBJECT_CLASS(PopupTestWindow, CWindowRenderer)
public:
    CError* onFocusLost() override;
    CError* onMoveMouseCursor(CAttrMap& args) override;
    CHeadlessSurface* headless() const { return static_cast<CHeadlessSurface*>(getSurface()); }
};

// Event arguments: names and texts.
using ArgList = std::vector<std::pair<const char*, const char*>>;

class PopupTest : public WindowTest {
protected:
    static constexpr CPlatformRect kHostFrame{200.0, 150.0, 800.0, 600.0};
    static constexpr double kLayoutScale = 3.0;
    static constexpr double kPixelRatio = 2.0;

    void SetUp() override;

    // The main window "ui.main.window" of the root view "ui.main", embedded
    // in the host's window or a window of its own; opened.
    PopupTestWindow* openMain(bool embedded);
    // A window of a template below parent (root view name, its window
    // "<name>.window"), opened by its root view; null on failure.
    PopupTestWindow* openWindow(CObject* parent, const char* tmpl, const char* name, Attrs rootAttrs = {});
    // A view at (x, y) of w x h design units over its parent.
    PopupTestView* placedView(CObject* parent, const char* name, int x, int y, int w, int h, Attrs extra = {});
    // Runs an event; the first line of its error ("" for none).
    static std::string run(CObject* object, const char* event, const ArgList& args = {});
    // Runs the posts that the bridge of "ui" holds (windows released, timer
    // ticks); returns how many ran.
    int deliver();
    // The window of a root view's full name, or null.
    PopupTestWindow* windowOf(const std::string& rootName);

    PopupTestWindow* main = nullptr;
};
