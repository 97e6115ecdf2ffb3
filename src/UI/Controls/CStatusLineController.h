#pragma once

#include "UI/Controls/CFrame.h"

// "ui:status-line-controller": a framed strip along the top or the bottom
// edge of its parent (the hint line) that keeps out of the pointer's way:
// each time the pointer enters it, it moves to the opposite edge by
// flipping its "placement" between "bottom" and "top". A placement other
// than "bottom" (none, "inline", ...) goes to "bottom". Uses the frame's
// class information.
class CStatusLineController : public CFrame {
    TRV_OBJECT_CLASS(CStatusLineController, CFrame)
public:
    // The view's own "mouse-enter" (commands, "hover"), then the move.
    CError* onMouseEnter() override;
};
