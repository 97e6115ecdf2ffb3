/*
 * Implements the view's first pass and the parts of the layout base that work along the view tree:
 * z-index, disabled flag, repaint marks, opacities and layout. init links the view to its parent
 * and root and replaces its area with a new one chained under the parent's area. It inherits the
 * unclip level and the dynamic flag before it computes the z-index, then pushes the opacities
 * down. Repaint requests mark the view and queue its area on the area's solver. Disabled and
 * opacity changes walk the child views depth first through forEachChildView, which skips child
 * objects that are not views.
 */
#include "UI/CViewBasePlacement.h"

#include <cstdint>
#include <limits>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CWindowSharedData.h"

namespace {

// Z-index arithmetic runs in 64 bits: "topmost" forms and relative offsets
// of data-set texts may leave the 32-bit range, which then bounds them.
std::int32_t clampZIndex(std::int64_t z) {
    // Saturates instead of wrapping. For example, "topmost 30000" gives 3000000000 + 900000000,
    // which ends at the int32 maximum.
    if (z > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (z < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(z);
}

}  // namespace

TRV_CLASS_INFO_BEGIN(CViewBasePlacement)
    TRV_BIND_ATTR("alignment-h", attrAlignmentH);
    TRV_BIND_ATTR("alignment-v", attrAlignmentV);
    TRV_BIND_ATTR("compact-width", attrCompactWidth);
    TRV_BIND_ATTR("compact-height", attrCompactHeight);
    TRV_BIND_ATTR("draw-opacity", attrDrawOpacity);
    TRV_BIND_ATTR("inline-alignment-h", attrInlineAlignmentH);
    TRV_BIND_ATTR("inline-alignment-v", attrInlineAlignmentV);
    TRV_BIND_ATTR("inner-border", attrInnerBorder);
    TRV_BIND_ATTR("is-disabled", attrIsDisabled);
    TRV_BIND_ATTR("is-hidden", attrIsHidden);
    TRV_BIND_ATTR("is-inline-vertical", attrIsInlineVertical);
    TRV_BIND_ATTR("is-new-inline-row", attrIsNewInlineRow);
    TRV_BIND_ATTR("is-visible", attrIsVisible);
    TRV_BIND_ATTR("max-width", attrMaxWidth);
    TRV_BIND_ATTR("max-height", attrMaxHeight);
    TRV_BIND_ATTR("min-ratio-x", attrMinRatioX);
    TRV_BIND_ATTR("min-ratio-y", attrMinRatioY);
    TRV_BIND_ATTR("min-width", attrMinWidth);
    TRV_BIND_ATTR("min-height", attrMinHeight);
    TRV_BIND_ATTR("offset-x", attrOffsetX);
    TRV_BIND_ATTR("offset-y", attrOffsetY);
    TRV_BIND_ATTR("opacity", attrOpacity);
    TRV_BIND_ATTR("opaque-border", attrOpaqueBorder);
    TRV_BIND_ATTR("outer-border", attrOuterBorder);
    TRV_BIND_ATTR("placement", attrPlacement);
    TRV_BIND_ATTR("ratio-x", attrRatioX);
    TRV_BIND_ATTR("ratio-y", attrRatioY);
    TRV_BIND_ATTR("scroller-width", attrScrollerWidth);
    TRV_BIND_ATTR("scroller-height", attrScrollerHeight);
    TRV_BIND_ATTR("spread", attrSpread);
    TRV_BIND_ATTR("width", attrWidth);
    TRV_BIND_ATTR("height", attrHeight);
TRV_CLASS_INFO_END

CViewBasePlacement::~CViewBasePlacement() { delete mArea; }

template <typename F>
void CViewBasePlacement::forEachChildView(F f) const {
    // Children are visited in the order getChildren gives. A child whose dynamic_cast fails is
    // skipped, so non-view children do not end the walks.
    for (CObject* child : getChildren())
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child)) f(view);
}

double CViewBasePlacement::layoutScale() const {
    return mArea ? mArea->scaleRecord()->layoutScale : 1.0;
}

// ---- Init ----

CError* CViewBasePlacement::init() {
    // A failing object base returns before the links, the area or the z-index are touched.
    TRV_CHECK_CTX(CObject::init(), getFullName());
    debug = getAttrBool("debug") ? 1 : 0;
    name = getFullName();
    const bool isRoot = getAttrBool("is-root-view");
    CWindowSharedData* shared = nullptr;
    // init fails when no object ui.window-shared-data can be found.
    TRV_CHECK_CTX(findObjectChecked(&shared, CString("ui.window-shared-data")), getFullName());

    // A new area would leave the areas of the child views pointing to the
    // old one.
    if (mArea && !mArea->children().isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CViewBasePlacement_init_AreaInUse Unable to renew the layout area while child "
                             "views use it.");

    // A root view has an area with no parent area and is its own root. It never scrolls, is never
    // dynamic and has z-index 0; only is-decorative is read from its attributes.
    if (isRoot) {
        delete mArea;
        mArea = new CViewArea(this, nullptr, false);
        mRootView = this;
        mParentView = nullptr;
        mScrollable = 0;
        mDecorative = getAttrBool("is-decorative") ? 1 : 0;
        mDynamic = 0;
        mZIndex = 0;
    } else {
        // The parent must be a view whose own first pass succeeded, so parents have to be
        // initialised before their children.
        auto* parent = dynamic_cast<CViewBasePlacement*>(getParent());
        if (!parent)
            return TRV_ERROR_CTX(getFullName(), "@trvstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.");
        // A parent whose first pass failed has neither root view nor area.
        if (!parent->mRootView || !parent->mArea)
            return TRV_ERROR_CTX(getFullName(), "@trvstr_CViewBasePlacement_init_NoRootView Unable to locate root view.");
        mParentView = parent;
        mRootView = parent->mRootView;

        mScrollable = getAttrBool("is-scrollable") ? 1 : 0;
        // Deleting the old area is allowed here only because the check above proved that no child
        // area still points to it.
        delete mArea;
        mArea = new CViewArea(this, parent->mArea, mScrollable != 0);

        // An own nonzero unclip-level wins. Otherwise a positive parent level passes down one
        // higher, stopping at the int32 maximum; a negative one passes down unchanged; 0 leaves
        // the area's default. For example, parent 2 gives child 3 and grandchild 4, while parent
        // -1 gives -1 all the way down.
        const std::int32_t unclip = getAttrInt("unclip-level");
        if (unclip != 0) {
            mArea->setUnclipLevel(unclip);
        } else {
            const std::int32_t p = parent->mArea->unclipLevel();
            if (p > 0) mArea->setUnclipLevel(p < std::numeric_limits<std::int32_t>::max() ? p + 1 : p);
            else if (p < 0) mArea->setUnclipLevel(p);
        }

        mDecorative = getAttrBool("is-decorative") ? 1 : 0;
        // A dynamic parent makes the child dynamic. is-force-non-dynamic then overrides both this
        // inheritance and the view's own is-dynamic.
        mDynamic = (parent->mDynamic || getAttrBool("is-dynamic")) ? 1 : 0;
        if (getAttrBool("is-force-non-dynamic")) mDynamic = 0;
        // Runs after mDynamic is set, because that flag chooses the base attribute and the offset
        // of the sibling rule.
        computeZIndex();
    }
    // These run after the links are set, since the effective values multiply the own values of the
    // parent-view chain.
    updateOpacity();
    updateDrawOpacity();
    return nullptr;
}

// "topmost N" puts the view in front of every ordinary one; "N path" sets it
// N above the view at path; otherwise the view follows its siblings, above
// its parent's base (children of the root view by whole blocks per sibling).
void CViewBasePlacement::computeZIndex() {
    const CString& text = getAttrStr("z-index");
    static const char kTopmost[] = "topmost ";
    // For example, "topmost 2" gives 2 * 100000 + 900000000 = 900200000.
    if (text.length() >= 8 && text.substring(0, 8).equals(kTopmost)) {
        mZIndex = clampZIndex(std::int64_t(text.substring(8).toInt()) * 100000 + 900000000);
        return;
    }
    const int blank = text.findChar(' ');
    // A text with a blank is read as an offset and a path: "5 path" gives the target's z-index
    // plus 5. When the path names no view, the miss is logged and the sibling rule below reads the
    // whole text with toInt.
    if (blank >= 0) {
        const CString path = text.substring(blank + 1);
        if (auto* target = dynamic_cast<CViewBasePlacement*>(findObject(path))) {
            mZIndex = clampZIndex(std::int64_t(text.substring(0, blank).toInt()) + target->mZIndex);
            return;
        }
        CString narrowPath;
        CString::toNarrow(narrowPath, path);
        logFormat(getFullName(), "Z-index target not found: %s", narrowPath.cText());
    }
    // computeZIndex is called only from init's child branch, after mParentView was set, so parent
    // is not null here.
    CViewBasePlacement* parent = mParentView;
    std::int64_t base = parent->getAttrInt(mDynamic ? "z-index-dynamic-childs" : "z-index-static-childs");
    // A base attribute of 0 means the parent's own z-index is used as the base.
    if (base == 0) base = parent->mZIndex;
    const std::int64_t n = parent->getChildCount();
    // For example, under the root view with base 0, 3 children, static and text "2": 3 + 0 + 1000
    // + 2 + 3 * 100000 gives 301005.
    std::int64_t z = n + base + (mDynamic ? 1500 : 1000) + text.toInt();
    if (parent == mRootView) z += n * 100000;
    mZIndex = clampZIndex(z);
}

// ---- Disabled ----

double CViewBasePlacement::getCoverOpacity() { return 0.0; }

CError* CViewBasePlacement::setDisabled(bool disabled) {
    const std::uint8_t flag = disabled ? 1 : 0;
    // An unchanged value returns early, so mouse-exit, the repaint and the propagation happen only
    // on a real change. An error from mouse-exit returns with mDisabled already updated.
    if (flag == mDisabled) return nullptr;
    mDisabled = flag;
    TRV_CHECK_CTX(runEvent(CString("mouse-exit")), getFullName());
    invalidate();
    invalidateSubtree();
    TRV_CHECK_CTX(propagateDisabled(), getFullName());
    return nullptr;
}

CError* CViewBasePlacement::propagateDisabled() {
    // The base only recurses; overrides react to the change. The first child error stops the walk,
    // and later children are not told.
    for (CObject* child : getChildren()) {
        auto* view = dynamic_cast<CViewBasePlacement*>(child);
        if (!view) continue;
        if (CError* error = view->propagateDisabled()) return TRV_FRAME_CTX(error, getFullName());
    }
    return nullptr;
}

// ---- Repainting ----

void CViewBasePlacement::invalidate() {
    if (mPreparedFrame < 0 || !mArea || !mArea->isEffectiveVisible()) return;
    // A prepared frame of 0 asks the renderer for a fresh prepare. The area is then queued for
    // redraw on its solver.
    mPreparedFrame = 0;
    mNeedsRepaint = 1;
    mArea->solver()->queueRedraw(mArea);
}

void CViewBasePlacement::invalidateRect(const CViewRect& rect) {
    if (mPreparedFrame < 0 || mNeedsRepaint || !mArea) return;
    if (!(rect.width >= 1e-5) || !(rect.height >= 1e-5)) return;  // also NaN
    mPreparedFrame = 0;
    const CViewRect& total = mArea->totalRect();
    // Stored in window pixels: the view-relative rectangle is shifted by the origin of the area's
    // total rectangle. For example, (2, 3) in an area at (100, 40) is stored at (102, 43).
    mDirtyRects.add(CViewRect{rect.x + total.x, rect.y + total.y, rect.width, rect.height});
    mArea->solver()->queueRedraw(mArea);
}

void CViewBasePlacement::invalidateSubtree() {
    forEachChildView([](CViewBasePlacement* view) {
        view->invalidate();
        view->invalidateSubtree();
    });
}

void CViewBasePlacement::clearRepaintMarks() {
    mNeedsRepaint = 0;
    mDirtyRects.clear();
}

// ---- Opacities ----

void CViewBasePlacement::updateEffective(double CViewBasePlacement::*own, double CViewBasePlacement::*effective) {
    // The product uses the parents' own values, not their cached effective values. For example,
    // own 0.5 under parents 0.8 and 0.5 gives 0.2. Only a value that differs, as
    // CViewAreaSolver::differs judges, is stored and passed on; an unchanged one ends the walk for
    // that subtree.
    double e = this->*own;
    for (const CViewBasePlacement* p = mParentView; p; p = p->mParentView) e *= p->*own;
    if (!CViewAreaSolver::differs(this->*effective, e)) return;
    this->*effective = e;
    forEachChildView([own, effective](CViewBasePlacement* view) { view->updateEffective(own, effective); });
}

void CViewBasePlacement::updateOpacity() {
    updateEffective(&CViewBasePlacement::mOpacity, &CViewBasePlacement::mEffectiveOpacity);
}

void CViewBasePlacement::updateDrawOpacity() {
    updateEffective(&CViewBasePlacement::mDrawOpacity, &CViewBasePlacement::mEffectiveDrawOpacity);
}

void CViewBasePlacement::setOpacity(double value) {
    // A value that does not differ causes neither an effective update nor a repaint.
    if (!CViewAreaSolver::differs(mOpacity, value)) return;
    mOpacity = value;
    updateOpacity();
    invalidate();
}

void CViewBasePlacement::setDrawOpacity(double value) {
    if (!CViewAreaSolver::differs(mDrawOpacity, value)) return;
    mDrawOpacity = value;
    updateDrawOpacity();
    invalidate();
}

// ---- Layout ----

CError* CViewBasePlacement::updateLayout() {
    // A view without an area has nothing to lay out: either init has not run, or it failed before
    // creating one.
    if (!mArea) return nullptr;
    TRV_CHECK_CTX(mArea->updateLayout(), getFullName());
    return nullptr;
}
