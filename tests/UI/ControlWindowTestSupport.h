#pragma once

#include <string>

#include "UI/ControlRecordSupport.h"
#include "UI/PopupTestSupport.h"

// The controls in real windows on the headless platform: the popup world
// (PopupTestSupport.h: a main window, popups opened and closed by the
// window opener and closer) with the editor's view and control tags and the
// run-time templates of tests/data/UI/Controls/ControlWindows.xml:
//   "test:cw-drag"   a window of its own whose root view ("ui:window-drag",
//                    "is-window-draggable") drags it
//   "test:cw-title"  a window of its own dragged by its title bar
//                    ("title-bar", 16 units high), which a click-through
//                    caption covers
//   "test:cw-fixed"  the same, not draggable
//   "test:cw-error"  the error window ("ui:win-error-message", a popup)
// and the recorder "ui.recorder" of the controls' commands.

// "test:cw-renderer": the popup world's window, counting "constrain-window".
class CountingWindow : public PopupTestWindow {
    TRV_OBJECT_CLASS(CountingWindow, PopupTestWindow)
public:
    CError* onConstrainWindow() override;
    int constrains = 0;
};

class ControlWindowTest : public PopupTest {
protected:
    void SetUp() override;

    // A window of a template below ui (root view name, its window
    // "<name>.window"), opened; null on failure.
    CountingWindow* openOwn(const char* tmpl, const char* name);
    // The window's surface gets a pointer move to (x, y), a press or a
    // release of the left button (screen points).
    static void moveTo(CountingWindow* window, double x, double y);
    void pressButton(CountingWindow* window, bool down);

    ControlRecorder* recorder = nullptr;
};
