#pragma once

#include "UI/CViewBaseCtlEvents.h"

// The complete chain of bases below the view class: placement, states and
// commands, control events. It adds nothing of its own; children that need
// a view as their parent (states, commands) ask for this class.
class CViewBase : public CViewBaseCtlEvents {
    TRV_ABSTRACT_OBJECT_CLASS(CViewBase, CViewBaseCtlEvents)
public:
    CViewBase() = default;
};
