#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"
#include "UI/CViewRect.h"

// The layout base of every view: links the view to its parent view and to
// the root view of its tree, owns the view's layout area, gives the view its
// z-index, keeps its opacities and its disabled flag, collects what must be
// repainted, and turns the placement attributes of the user-interface data
// ("placement", "width", "inner-border", ...) into settings of the area.
//
// Abstract: the view class supplies the two operations that reach the
// window's sector map and the view under the mouse.
//
// Sizes in attributes are design units; the handlers multiply them by the
// layout scale of the tree's scale record (window pixels) before they call
// the area's normalising setters. Every operation runs on the editor's main
// thread.
class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler {
    TRV_ABSTRACT_OBJECT_CLASS(CViewBasePlacement, CObject)
public:
    // Placement codes of the "placement" texts, as the area stores them.
    struct PlacementName {
        const char* text;
        int code;
    };
    static const PlacementName kPlacementNames[12];

    CViewBasePlacement() = default;
    ~CViewBasePlacement() override;

    // First pass: links the view, creates its area, reads its flags and
    // computes its z-index and opacities.
    CError* init() override;

    // ---- Virtual operations, in slot order ----
    // The opacity with which the view covers what lies behind it; the base
    // covers nothing.
    virtual double getCoverOpacity();
    // Stores the flag; on a change the view gets "mouse-exit", is repainted
    // with its subtree and tells its descendants.
    virtual CError* setDisabled(bool disabled);

    virtual CError* attrAlignmentH(const CAttrValue& value);
    virtual CError* attrAlignmentV(const CAttrValue& value);
    virtual CError* attrCompactWidth(const CAttrValue& value);
    virtual CError* attrCompactHeight(const CAttrValue& value);
    virtual CError* attrDrawOpacity(const CAttrValue& value);
    virtual CError* attrInlineAlignmentH(const CAttrValue& value);
    virtual CError* attrInlineAlignmentV(const CAttrValue& value);
    virtual CError* attrInnerBorder(const CAttrValue& value);
    virtual CError* attrIsDisabled(const CAttrValue& value);
    virtual CError* attrIsHidden(const CAttrValue& value);
    virtual CError* attrIsInlineVertical(const CAttrValue& value);
    virtual CError* attrIsNewInlineRow(const CAttrValue& value);
    virtual CError* attrIsVisible(const CAttrValue& value);
    virtual CError* attrMaxWidth(const CAttrValue& value);
    virtual CError* attrMaxHeight(const CAttrValue& value);
    virtual CError* attrMinRatioX(const CAttrValue& value);
    virtual CError* attrMinRatioY(const CAttrValue& value);
    virtual CError* attrMinWidth(const CAttrValue& value);
    virtual CError* attrMinHeight(const CAttrValue& value);
    virtual CError* attrOffsetX(const CAttrValue& value);
    virtual CError* attrOffsetY(const CAttrValue& value);
    virtual CError* attrOpacity(const CAttrValue& value);
    virtual CError* attrOpaqueBorder(const CAttrValue& value);
    virtual CError* attrOuterBorder(const CAttrValue& value);
    virtual CError* attrPlacement(const CAttrValue& value);
    virtual CError* attrRatioX(const CAttrValue& value);
    virtual CError* attrRatioY(const CAttrValue& value);
    virtual CError* attrScrollerWidth(const CAttrValue& value);
    virtual CError* attrScrollerHeight(const CAttrValue& value);
    virtual CError* attrSpread(const CAttrValue& value);
    virtual CError* attrWidth(const CAttrValue& value);
    virtual CError* attrHeight(const CAttrValue& value);

    // Called on the root view: the window's sectors that show view must be
    // repainted whole (the rectangle is where the view was).
    virtual void invalidateViewSectors(const CViewRect& rect, CViewBasePlacement* view) = 0;
    // Runs the pending layout, then refreshes the view under the mouse.
    virtual CError* updateLayoutAndHover() = 0;
    // Tells the descendants that the disabled state above them changed; the
    // base passes it to every child view in order.
    virtual CError* propagateDisabled();

    // ---- Repainting ----
    // The whole view: nothing while the renderer prepares it (prepared frame
    // negative) or while its area is not effectively visible.
    void invalidate();
    // Part of the view (view coordinates): nothing while it is prepared,
    // while the whole view waits for repainting, or for a rectangle less
    // than 1e-5 wide or high.
    void invalidateRect(const CViewRect& rect);
    // invalidate on every descendant view, depth first.
    void invalidateSubtree();
    // The frame has turned the view's marks into dirty sectors: it no longer
    // waits for repainting and its rectangle list is empty.
    void clearRepaintMarks();
    bool needsRepaint() const { return mNeedsRepaint != 0; }
    // Rectangles to repaint, in window pixels.
    const CArray<CViewRect>& dirtyRects() const { return mDirtyRects; }
    // Frame number of the view's last prepare; -1 while it is prepared.
    std::int32_t getPreparedFrame() const { return mPreparedFrame; }
    void setPreparedFrame(std::int32_t frame) { mPreparedFrame = frame; }

    // ---- Opacities ----
    // Effective value := the product over the view and its parent-view
    // chain; on a change the child views follow.
    void updateOpacity();
    void updateDrawOpacity();
    // Store a changed value, update the effective values and repaint.
    void setOpacity(double value);
    void setDrawOpacity(double value);
    double getOpacity() const { return mOpacity; }
    double getEffectiveOpacity() const { return mEffectiveOpacity; }
    double getDrawOpacity() const { return mDrawOpacity; }
    double getEffectiveDrawOpacity() const { return mEffectiveDrawOpacity; }

    // ---- Layout ----
    // Works off every pending layout queue of the view's tree.
    CError* updateLayout();

    // ---- Text syntax ----
    // The text without its last character as a number, times 0.01; 0 when
    // it is no number.
    static double parsePercent(const CString& text);
    // Reads the four sides of a border text (tokens of side letters l t r b
    // in either case, "*" to add, then a number). Never fails: a malformed
    // token is logged with the view's full name and ends the parse, keeping
    // what was read. scaled: times the layout scale of the view's tree;
    // rounded: half away from zero. view may be null (scale 1, no name).
    static void parseBorder(const CViewBasePlacement* view, const CString& text, double& left, double& top,
                            double& right, double& bottom, bool rounded, bool scaled);

    // ---- Links and flags ----
    CViewBasePlacement* getParentView() const { return mParentView; }
    CViewBasePlacement* getRootView() const { return mRootView; }
    CViewArea* getArea() const { return mArea; }
    std::int32_t getZIndex() const { return mZIndex; }
    bool isDecorative() const { return mDecorative != 0; }
    bool isDisabled() const { return mDisabled != 0; }
    bool isDynamic() const { return mDynamic != 0; }
    bool isScrollable() const { return mScrollable != 0; }
    // The layout scale of the view's tree (1 before init).
    double layoutScale() const;

private:
    // The z-index from the text of "z-index" (init, step for views below a
    // parent view).
    void computeZIndex();
    // The text as a number times the layout scale, 0 when it is no (finite)
    // number.
    double scaledNumber(const CString& text) const;
    // Moves an inline view to the placement a full-simple or compact size
    // needs ("top" for the width, "left" for the height).
    CError* leaveInline(const char* placement);
    CError* setSizeFromText(const CAttrValue& value, bool width);
    CError* setMinSizeFromText(const CAttrValue& value, bool width);
    CError* setMaxSizeFromText(const CAttrValue& value, bool width);
    CError* setCompactSizeFromText(const CAttrValue& value, bool width);
    // "left"/"top" -1, "center" 0, "right"/"bottom" 1 to the setter; other
    // text: the error message (keyed, '%1' the text).
    CError* setAlignmentFromText(const CAttrValue& value, const char* lead, const char* trail, const char* message,
                                 void (CViewArea::*setter)(int));
    // Effective value := own value times those of the parent-view chain; on
    // a change the child views follow.
    void updateEffective(double CViewBasePlacement::*own, double CViewBasePlacement::*effective);
    // Every child object that is a view, in order.
    template <typename F> void forEachChildView(F f) const;

    std::int32_t mPreparedFrame = 0;
    CArray<CViewRect> mDirtyRects;  // 2 inline
    double mDrawOpacity = 1.0;
    double mEffectiveDrawOpacity = 1.0;
    std::uint8_t mDecorative = 0;
    std::uint8_t mDisabled = 0;
    std::uint8_t mDynamic = 0;
    std::uint8_t mNeedsRepaint = 0;
    std::uint8_t mScrollable = 0;
    double mOpacity = 1.0;
    double mEffectiveOpacity = 1.0;
    CViewBasePlacement* mParentView = nullptr;
    CViewBasePlacement* mRootView = nullptr;
    CViewArea* mArea = nullptr;  // owned
    std::int32_t mZIndex = 0;
};
