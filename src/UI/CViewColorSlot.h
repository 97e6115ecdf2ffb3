#pragma once

#include "Core/CObject.h"

class CView;

// "ui:view-color-slot": names one colour slot of its parent view: slot
// "slot-index" becomes "color" (with a leading "/" when "is-color-abs-path",
// so that the name is not put after the view's colour name).
class CViewColorSlot : public CObject {
    TRV_OBJECT_CLASS(CViewColorSlot, CObject)
public:
    CViewColorSlot() = default;

    CError* init() override;

    CView* getParentView() const { return mParentView; }

private:
    CView* mParentView = nullptr;
};
