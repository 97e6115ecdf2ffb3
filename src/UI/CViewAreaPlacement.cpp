// The rebuild of an area's children: for every child it writes the programs
// of its position, of the placement rectangle it was given and of the
// available size its relative sizes are built from; the solver then keeps
// them current. The four working programs describe the part of the content
// box that is still free while the docked children take their sides of it.

#include <initializer_list>

#include "UI/CViewArea.h"

void CViewArea::rebuildChildLayout() {
    buildInlineRows();
    if (mAutoCompactWidth) buildAutoCompactWidth();
    if (mAutoCompactHeight) buildAutoCompactHeight();
    updatePlacedChildCount();
    buildContentBoxPrograms(true);
    resetChildPrograms();
    layoutDockedChildren();
    layoutInlineChildren();
    buildContentBoxPrograms(false);
    layoutOverlayChildren();
}

// Not scrollable: round(x + left), round(y + top), round(w - left - right),
// round(h - top - bottom). Scrollable: the content is 1 / ratio times the
// visible size and the offset moves it by that fraction of it, unrounded:
// x - oX x (w - sW) / rX + left, (w - sW) / rX - left - right, and the same
// for y and h. Without the inner border the border terms are left out.
void CViewArea::buildContentBoxPrograms(bool withInnerBorder) {
    struct Axis {
        CSolverProgram& position;
        CSolverProgram& size;
        int pos, extent, offset, ratio, scroller, lead, trail;
    };
    const Axis axes[2] = {
        {mContentX, mContentWidth, kX, kWidth, kOffsetX, kRatioX, kScrollerWidth, kInnerBorderLeft, kInnerBorderRight},
        {mContentY, mContentHeight, kY, kHeight, kOffsetY, kRatioY, kScrollerHeight, kInnerBorderTop,
         kInnerBorderBottom},
    };
    for (const Axis& a : axes) {
        CSolverProgram& p = a.position;
        CSolverProgram& q = a.size;
        p.clear();
        q.clear();
        if (mScrollable) {
            addVar(p, a.pos);
            addVar(p, a.offset);
            addVar(p, a.extent);
            addVar(p, a.scroller);
            p.addOp(opSub);
            p.addOp(opMul);
            addVar(p, a.ratio);
            p.addOp(opDiv);
            p.addOp(opSub);
            addVar(q, a.extent);
            addVar(q, a.scroller);
            q.addOp(opSub);
            addVar(q, a.ratio);
            q.addOp(opDiv);
        } else {
            addVar(p, a.pos);
            addVar(q, a.extent);
        }
        if (withInnerBorder) {
            addVar(p, a.lead);
            p.addOp(opAdd);
            addVar(q, a.lead);
            q.addOp(opSub);
            addVar(q, a.trail);
            q.addOp(opSub);
        }
        if (!mScrollable) {
            p.addOp(opRound);
            q.addOp(opRound);
        }
    }
}

void CViewArea::resetChildPrograms() {
    static const int kPlaced[] = {kX, kY, kPlacementX, kPlacementY, kPlacementWidth, kPlacementHeight,
                                  kAvailableWidth, kAvailableHeight};
    for (CViewArea* child : mChildren) {
        for (int index : kPlaced) mSolver->clearExpression(int(child->mPropertyVariables[index]));
        mSolver->queueGeometryUpdate(child);
    }
}

void CViewArea::setPlacementPrograms(CViewArea* child, const CSolverProgram& availableWidth,
                                     const CSolverProgram& availableHeight) const {
    setProgram(child, kPlacementX, mContentX);
    setProgram(child, kPlacementY, mContentY);
    setProgram(child, kPlacementWidth, mContentWidth);
    setProgram(child, kPlacementHeight, mContentHeight);
    setProgram(child, kAvailableWidth, availableWidth);
    setProgram(child, kAvailableHeight, availableHeight);
}

namespace {

// The words of one axis of a child: its placement start and extent, its size
// and its outer borders.
struct DockAxis {
    int start, space, size, lead, trail;
};
const DockAxis kDockX = {CViewArea::kPlacementX, CViewArea::kPlacementWidth, CViewArea::kWidth,
                         CViewArea::kOuterBorderLeft, CViewArea::kOuterBorderRight};
const DockAxis kDockY = {CViewArea::kPlacementY, CViewArea::kPlacementHeight, CViewArea::kHeight,
                         CViewArea::kOuterBorderTop, CViewArea::kOuterBorderBottom};

}  // namespace

// round(start + lead [+ k x (space - outer size)]), k = halves / 2; the
// free-space term is left out for k = 0.
void CViewArea::buildDockedPosition(CSolverProgram& p, const CViewArea* child, bool horizontal, int halves) {
    const DockAxis& axis = horizontal ? kDockX : kDockY;
    p.clear();
    addVarOf(p, child, axis.start);
    addVarOf(p, child, axis.lead);
    p.addOp(opAdd);
    if (halves > 0) {
        addVarOf(p, child, axis.space);
        addOuterSize(p, child, axis.size, axis.lead, axis.trail);
        p.addOp(opSub);
        if (halves == 1) p.addOp(opHalf);
        p.addOp(opAdd);
    }
    p.addOp(opRound);
}

// A group is a run of children on the same sides (top-bottom or left-right)
// with the same size kinds: they all take their relative sizes from the free
// box as it was at the group's start (W0, H0), while each still gets the room
// its predecessors left. A full child takes the current free box as its base
// and leaves the group as it was; hidden children and children in other
// modes interrupt nothing.
void CViewArea::layoutDockedChildren() {
    CSolverProgram w0(mContentWidth);
    CSolverProgram h0(mContentHeight);
    int side = -1;  // none yet; 0 top-bottom, 1 left-right
    std::uint32_t widthKind = kSizeNone;
    std::uint32_t heightKind = kSizeNone;
    CSolverProgram p;
    for (CViewArea* child : mChildren) {
        if (!child->mEffectiveVisible) continue;
        const std::uint32_t mode = child->mPlacement;
        if (mode < kPlaceFull || mode > kPlaceRight) continue;
        if (mode == kPlaceFull) {
            w0 = mContentWidth;
            h0 = mContentHeight;
        } else {
            const int childSide = mode <= kPlaceBottom ? 0 : 1;
            if (childSide != side || child->mWidthKind != widthKind || child->mHeightKind != heightKind) {
                side = childSide;
                widthKind = child->mWidthKind;
                heightKind = child->mHeightKind;
                w0 = mContentWidth;
                h0 = mContentHeight;
            }
        }
        setPlacementPrograms(child, w0, h0);

        // The free box after the child: it starts at the child's placement,
        // past the child on its own side, and loses the child's outer size on
        // that axis.
        mContentX.clear();
        addVarOf(mContentX, child, kPlacementX);
        if (mode == kPlaceLeft) {
            addOuterSize(mContentX, child, kWidth, kOuterBorderLeft, kOuterBorderRight);
            mContentX.addOp(opAdd);
        }
        mContentY.clear();
        addVarOf(mContentY, child, kPlacementY);
        if (mode == kPlaceTop) {
            addOuterSize(mContentY, child, kHeight, kOuterBorderTop, kOuterBorderBottom);
            mContentY.addOp(opAdd);
        }
        mContentWidth.clear();
        addVarOf(mContentWidth, child, kPlacementWidth);
        if (mode == kPlaceLeft || mode == kPlaceRight) {
            addOuterSize(mContentWidth, child, kWidth, kOuterBorderLeft, kOuterBorderRight);
            mContentWidth.addOp(opSub);
        }
        mContentHeight.clear();
        addVarOf(mContentHeight, child, kPlacementHeight);
        if (mode == kPlaceTop || mode == kPlaceBottom) {
            addOuterSize(mContentHeight, child, kHeight, kOuterBorderTop, kOuterBorderBottom);
            mContentHeight.addOp(opSub);
        }

        // Against its own side whatever the alignment; across it, and for a
        // full child on both axes, by the alignment.
        int halvesX = alignmentHalves(child->mAlignmentH);
        if (mode == kPlaceLeft) halvesX = 0;
        else if (mode == kPlaceRight) halvesX = 2;
        int halvesY = alignmentHalves(child->mAlignmentV);
        if (mode == kPlaceTop) halvesY = 0;
        else if (mode == kPlaceBottom) halvesY = 2;
        buildDockedPosition(p, child, true, halvesX);
        setProgram(child, kX, p);
        buildDockedPosition(p, child, false, halvesY);
        setProgram(child, kY, p);
    }
}

// Children over the area use the content box including the inner border
// (overlay), the root's box (window overlay, match) or the area's own box
// (scrollers), without alignment or rounding. A match child with a target
// also copies the target's position and size.
void CViewArea::layoutOverlayChildren() {
    CSolverProgram availableWidth;
    CSolverProgram availableHeight;
    CSolverProgram p;
    for (CViewArea* child : mChildren) {
        if (!child->mEffectiveVisible) continue;
        const std::uint32_t mode = child->mPlacement;
        switch (mode) {
        case kPlaceOverlay:
            setPlacementPrograms(child, mContentWidth, mContentHeight);
            break;
        case kPlaceWindowOverlay:
        case kPlaceMatch: {
            static const int kBox[] = {kX, kY, kWidth, kHeight};
            for (int i = 0; i < 4; ++i) {
                p.clear();
                addVarOf(p, mRoot, kBox[i]);
                setProgram(child, kPlacementX + i, p);
            }
            availableWidth.clear();
            addVarOf(availableWidth, mRoot, kWidth);
            availableHeight.clear();
            addVarOf(availableHeight, mRoot, kHeight);
            setProgram(child, kAvailableWidth, availableWidth);
            setProgram(child, kAvailableHeight, availableHeight);
            break;
        }
        case kPlaceScrollerH:
        case kPlaceScrollerV:
        case kPlaceScrollerP: {
            // The horizontal bar stops short of the vertical one and the
            // vertical bar short of the horizontal one.
            CSolverProgram box[4];
            addVar(box[0], kX);
            addVar(box[1], kY);
            addVar(box[2], kWidth);
            addVar(box[3], kHeight);
            if (mode == kPlaceScrollerH) {
                addVar(box[2], kScrollerWidth);
                box[2].addOp(opSub);
            } else if (mode == kPlaceScrollerV) {
                addVar(box[3], kScrollerHeight);
                box[3].addOp(opSub);
            }
            for (int i = 0; i < 4; ++i) setProgram(child, kPlacementX + i, box[i]);
            setProgram(child, kAvailableWidth, box[2]);
            setProgram(child, kAvailableHeight, box[3]);
            break;
        }
        default:
            continue;  // placed by the docking or the rows, or not at all
        }

        if (mode == kPlaceMatch) {
            const CViewArea* target = child->mMatchTarget;
            if (!target) continue;
            for (int i = kX; i <= kHeight; ++i) {
                p.clear();
                addVarOf(p, target, i);
                setProgram(child, i, p);
            }
            continue;
        }
        // At the start (overlays after their outer border), or at the end of
        // the placement for the bars along the far edge and the corner bar.
        const bool overlay = mode == kPlaceOverlay || mode == kPlaceWindowOverlay;
        const bool atEndX = mode == kPlaceScrollerV || mode == kPlaceScrollerP;
        const bool atEndY = mode == kPlaceScrollerH || mode == kPlaceScrollerP;
        for (const DockAxis* axis : {&kDockX, &kDockY}) {
            p.clear();
            addVarOf(p, child, axis->start);
            if (overlay) {
                addVarOf(p, child, axis->lead);
                p.addOp(opAdd);
            } else if (axis == &kDockX ? atEndX : atEndY) {
                addVarOf(p, child, axis->space);
                p.addOp(opAdd);
                addVarOf(p, child, axis->size);
                p.addOp(opSub);
            }
            setProgram(child, axis == &kDockX ? kX : kY, p);
        }
    }
}
