#pragma once

#include "Other/CColor.h"
#include "UI/CView.h"

// "ui:color-fill": fills its area with one colour that belongs to the view
// and is written from outside (the colour picker writes the picked colour
// with the CColor operations, then invalidates the view). Opacity 1.0 and
// no ramp at creation: a colour without a ramp paints white. Uses the class
// information of "ui:view".
class CColorFill : public CView {
    TRV_OBJECT_CLASS(CColorFill, CView)
public:
    CColorFill() = default;
    ~CColorFill() override;

    // Entry 255 of the fill colour over region 0, at the view's draw
    // opacity; nothing below the fill's opacity threshold.
    void paint(CSector* sector) override;

    CColor& getFillColor() { return mColor; }
    const CColor& getFillColor() const { return mColor; }

private:
    CColor mColor;
};
