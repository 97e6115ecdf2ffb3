#pragma once

// What a text wrapper (CTextWrapper) needs of the view that shows it. The
// text view implements it; the wrapper keeps a pointer to its owner and works
// without one (scale 1, nothing invalidated). Rectangles are in view
// coordinates.
class CTextWrapperOwner {
public:
    virtual ~CTextWrapperOwner() = default;

    // The UI scale of the view's window (1.0 until the window sets one).
    virtual double getTextUIScale() const = 0;
    // Recompute the highlight regions (hovered and selected paragraph,
    // selection rectangles, caret) from the wrapper's state; the wrapper
    // calls it before each group of invalidated rectangles.
    virtual void refreshTextHighlights() = 0;
    // Repaint a rectangle (width and height at least 1e-5).
    virtual void invalidateTextRect(double x, double y, double width, double height) = 0;
    // Repaint the whole view.
    virtual void invalidateTextView() = 0;
    // Queue the view's area for a geometry update at the next layout pass.
    virtual void queueTextGeometryUpdate() = 0;
};
