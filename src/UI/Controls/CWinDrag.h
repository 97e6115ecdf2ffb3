#pragma once

#include <cstdint>

#include "Core/CTarget.h"
#include "UI/Controls/CFrame.h"

// "ui:window-drag": a framed view that moves the window it belongs to while
// the user drags it (a title bar, the background of a popup). The window is
// the object named by the root view's "window"; a drag starts on
// "mouse-press" when the root view is "is-window-draggable" and the window
// is found. Each "mouse-move" places the window at its position at the
// press plus the pointer's offset from the press (screen points), so no
// error builds up; "mouse-release" ends the drag and runs the window's
// "constrain-window" (back inside the visible part of its screen). A
// cancelled press ("mouse-cancel") ends a drag the same way. The commands
// of the three events (and "mouse-move" while dragging) run with the
// event's arguments. Uses the frame's class information. Editor thread only.
class CWinDrag : public CFrame {
    TRV_OBJECT_CLASS(CWinDrag, CFrame)
public:
    CWinDrag() = default;
    ~CWinDrag() override;

    // ---- Overrides, in slot order ----
    CError* init() override;
    // Drops the window reference, then the frame's links.
    void releaseLinks() override;
    CError* onMouseCancel() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;

    // ---- Readers ----
    bool isDragging() const { return mDragging != 0; }
    bool isDragEnabled() const { return mWindowDraggable != 0; }

private:
    // Runs the commands of an event; gone: the view went with them.
    CError* runCommands(const char* eventName, CAttrMap* args, bool& gone);
    // Ends a drag (release or cancel): the window is kept on its screen.
    CError* endDrag();

    double mDragStartPointer[2] = {0.0, 0.0};
    std::uint8_t mWindowDraggable = 0;
    std::uint8_t mDragging = 0;
    CTarget<CObject> mWindow;
    double mDragStartWindow[2] = {0.0, 0.0};
};
