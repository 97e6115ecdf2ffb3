// The size programs of a layout area: width and height by their six kinds,
// the minimum and maximum bounds, and the automatic compact size. Each writes
// one program and hands it to the solver, which ignores a program equal to
// the one the variable already has, so rebuilding unchanged settings costs
// nothing. Every builder has a height twin over the same words with the
// height counterparts of each property.

#include <cmath>

#include "UI/CViewArea.h"

const CViewArea::Axis CViewArea::kWidthAxis = {
    kWidth,           kCompactWidth,    kMinWidth,         kMaxWidth,      kAvailableWidth, kInnerBorderLeft,
    kInnerBorderRight, kOuterBorderLeft, kOuterBorderRight, kScrollerWidth, true,
};

const CViewArea::Axis CViewArea::kHeightAxis = {
    kHeight,           kCompactHeight,  kMinHeight,         kMaxHeight,      kAvailableHeight, kInnerBorderTop,
    kInnerBorderBottom, kOuterBorderTop, kOuterBorderBottom, kScrollerHeight, false,
};

bool CViewArea::isNotOne(double f) { return std::fabs(f - 1.0) > (std::fabs(f) + 1.0) * 2.2204461e-16; }

double CViewArea::limitFactor(double f) {
    if (!(f > 0.0)) return 0.0;  // NaN too
    return f < 1.0 ? f : 1.0;
}

// ---- Program fragments ----

void CViewArea::addMinusOuter(CSolverProgram& p, const Axis& axis) const {
    addVar(p, axis.outerLead);
    p.addOp(opSub);
    addVar(p, axis.outerTrail);
    p.addOp(opSub);
}

// share(available, n): available / n, or available itself when n is 0.
void CViewArea::addShare(CSolverProgram& p, const Axis& axis) const {
    addVar(p, axis.available);
    p.addVar(mParent->mPropertyVariables[kPlacedChildCount]);
    addVar(p, axis.available);
    p.addOp(opDivOr);
}

void CViewArea::addClamp(CSolverProgram& p, const Axis& axis) const {
    addVar(p, axis.min);
    addVar(p, axis.max);
    p.addOp(opClamp);
}

// round(x / pixel ratio) x pixel ratio: the root's size on whole screen points.
void CViewArea::addSnap(CSolverProgram& p) const {
    p.addVar(mScaleVariables[1]);
    p.addOp(opDiv);
    p.addOp(opRound);
    p.addVar(mScaleVariables[1]);
    p.addOp(opMul);
}

void CViewArea::setSize(const Axis& axis, const CSolverProgram& p, std::uint32_t kind) {
    mSolver->setExpression(int(mPropertyVariables[axis.size]), p);
    kindOf(axis) = kind;
}

// ---- Width and height ----

// round(clamp(share(available, placed children) - outer borders, min, max));
// the root has no share: clamp(0, min, max).
void CViewArea::buildBalanced(const Axis& axis) {
    CSolverProgram p;
    if (mParent) {
        addShare(p, axis);
        addMinusOuter(p, axis);
    } else {
        addConst(p, 0.0);
    }
    addClamp(p, axis);
    p.addOp(opRound);
    setSize(axis, p, kSizeBalanced);
}

// round(snap(clamp(compact + inner borders [+ scroller], min, max)))
void CViewArea::buildCompact(const Axis& axis) {
    CSolverProgram p;
    addVar(p, axis.compact);
    addVar(p, axis.innerLead);
    p.addOp(opAdd);
    addVar(p, axis.innerTrail);
    p.addOp(opAdd);
    if (mScrollable) {
        addVar(p, axis.scroller);
        p.addOp(opAdd);
    }
    addClamp(p, axis);
    if (!mParent) addSnap(p);
    p.addOp(opRound);
    setSize(axis, p, kSizeCompact);
}

// clamp(max(parent's compact, available - outer borders) [x f], min, max),
// rounded when f is 1. The root has no parent: its term is the constant 0.
void CViewArea::buildCompactPercent(const Axis& axis, double f) {
    CSolverProgram p;
    if (mParent) p.addVar(mParent->mPropertyVariables[axis.compact]);
    else addConst(p, 0.0);
    addVar(p, axis.available);
    addMinusOuter(p, axis);
    p.addOp(opMax);
    const bool scaled = isNotOne(f);
    if (scaled) {
        addConst(p, f);
        p.addOp(opMul);
    }
    addClamp(p, axis);
    if (!scaled) p.addOp(opRound);
    setSize(axis, p, kSizeCompactPercent);
}

// round(clamp(available - outer borders [+ scroller], min, max))
void CViewArea::buildFullSimple(const Axis& axis) {
    CSolverProgram p;
    addVar(p, axis.available);
    addMinusOuter(p, axis);
    if (mScrollable) {
        addVar(p, axis.scroller);
        p.addOp(opAdd);
    }
    addClamp(p, axis);
    p.addOp(opRound);
    setSize(axis, p, kSizeFullSimple);
}

// round(snap(clamp(c x layout scale, min, max))), c = max(v, 0) normalised by
// the current scale. The root also keeps v as its clip size.
void CViewArea::buildAbsolute(const Axis& axis, double v) {
    if (!mParent) {
        if (axis.horizontal) mClipRect.width = v;
        else mClipRect.height = v;
    }
    CSolverProgram p;
    addConst(p, atLeastZero(v) / layoutScale());
    p.addVar(mScaleVariables[0]);
    p.addOp(opMul);
    addClamp(p, axis);
    if (!mParent) addSnap(p);
    p.addOp(opRound);
    setSize(axis, p, kSizeAbsolute);
}

// round(clamp(available [x f'] - outer borders, min, max)), f' = f within 0 ... 1.
void CViewArea::buildPercent(const Axis& axis, double f) {
    const double factor = limitFactor(f);
    CSolverProgram p;
    addVar(p, axis.available);
    if (isNotOne(factor)) {
        addConst(p, factor);
        p.addOp(opMul);
    }
    addMinusOuter(p, axis);
    addClamp(p, axis);
    p.addOp(opRound);
    setSize(axis, p, kSizePercent);
}

void CViewArea::setWidthBalanced() { buildBalanced(kWidthAxis); }
void CViewArea::setHeightBalanced() { buildBalanced(kHeightAxis); }
void CViewArea::setWidthCompact() { buildCompact(kWidthAxis); }
void CViewArea::setHeightCompact() { buildCompact(kHeightAxis); }
void CViewArea::setWidthCompactPercent(double f) { buildCompactPercent(kWidthAxis, f); }
void CViewArea::setHeightCompactPercent(double f) { buildCompactPercent(kHeightAxis, f); }
void CViewArea::setWidthFullSimple() { buildFullSimple(kWidthAxis); }
void CViewArea::setHeightFullSimple() { buildFullSimple(kHeightAxis); }
void CViewArea::setWidth(double v) { buildAbsolute(kWidthAxis, v); }
void CViewArea::setHeight(double v) { buildAbsolute(kHeightAxis, v); }
void CViewArea::setWidthPercent(double f) { buildPercent(kWidthAxis, f); }
void CViewArea::setHeightPercent(double f) { buildPercent(kHeightAxis, f); }

// ---- Minimum and maximum ----

// share(available, placed children) - outer borders; the root gets an empty
// program (the bound keeps its value and stops following anything).
void CViewArea::buildMinBalanced(const Axis& axis) {
    CSolverProgram p;
    if (mParent) {
        addShare(p, axis);
        addMinusOuter(p, axis);
    }
    mSolver->setExpression(int(mPropertyVariables[axis.min]), p);
}

// compact + inner borders [+ scroller]
void CViewArea::buildMinCompact(const Axis& axis) {
    CSolverProgram p;
    addVar(p, axis.compact);
    addVar(p, axis.innerLead);
    p.addOp(opAdd);
    addVar(p, axis.innerTrail);
    p.addOp(opAdd);
    if (mScrollable) {
        addVar(p, axis.scroller);
        p.addOp(opAdd);
    }
    mSolver->setExpression(int(mPropertyVariables[axis.min]), p);
}

// available x f' - outer borders, the multiplication always present.
void CViewArea::buildPercentBound(const Axis& axis, int property, double f) {
    CSolverProgram p;
    addVar(p, axis.available);
    addConst(p, limitFactor(f));
    p.addOp(opMul);
    addMinusOuter(p, axis);
    mSolver->setExpression(int(mPropertyVariables[property]), p);
}

void CViewArea::setMinWidthBalanced() { buildMinBalanced(kWidthAxis); }
void CViewArea::setMinHeightBalanced() { buildMinBalanced(kHeightAxis); }
void CViewArea::setMinWidthCompact() { buildMinCompact(kWidthAxis); }
void CViewArea::setMinHeightCompact() { buildMinCompact(kHeightAxis); }
void CViewArea::setMinWidthPercent(double f) { buildPercentBound(kWidthAxis, kMinWidth, f); }
void CViewArea::setMinHeightPercent(double f) { buildPercentBound(kHeightAxis, kMinHeight, f); }
void CViewArea::setMaxWidthPercent(double f) { buildPercentBound(kWidthAxis, kMaxWidth, f); }
void CViewArea::setMaxHeightPercent(double f) { buildPercentBound(kHeightAxis, kMaxHeight, f); }

// ---- Automatic compact size ----

bool CViewArea::appendRowMax(CSolverProgram& program, int pair) {
    program.clear();
    if (mRows.isEmpty()) {
        addConst(program, 0.0);
        return false;
    }
    for (const CInlineRow& row : mRows) program.addVar(pair == 0 ? row.mainExtent : row.fixedMainExtent);
    appendMaxN(program, mSolver->addConstant(double(mRows.count())));
    return true;
}

bool CViewArea::appendRowSum(CSolverProgram& program, int pair) {
    program.clear();
    if (mRows.isEmpty()) {
        addConst(program, 0.0);
        return false;
    }
    for (int i = 0; i < mRows.count(); ++i) {
        const CInlineRow& row = mRows[i];
        program.addVar(pair == 0 ? row.crossExtent : row.fixedCrossExtent);
        if (i > 0) program.addOp(opAdd);
    }
    return true;
}

void CViewArea::appendMaxN(CSolverProgram& program, int constantIndex) {
    program.addConst(std::uint32_t(constantIndex));
    program.addOp(opMaxN);
}

void CViewArea::updatePlacedChildCount() {
    int count = 0;
    for (const CViewArea* child : mChildren)
        if (child->mEffectiveVisible && child->mPlacement >= kPlaceInline && child->mPlacement <= kPlaceRight)
            ++count;
    mSolver->setValue(int(mPropertyVariables[kPlacedChildCount]), double(count));
}

// Kinds 3 and 4 count with their content (compact + inner borders), kinds 1
// and 6 (sized from the available room) not at all, the others with their size.
bool CViewArea::addChildTerm(CSolverProgram& p, const CViewArea* child, const Axis& axis) const {
    const std::uint32_t kind = axis.horizontal ? child->mWidthKind : child->mHeightKind;
    if (kind == kSizeBalanced || kind == kSizePercent) return false;
    if (kind == kSizeCompactPercent || kind == kSizeFullSimple) {
        p.addVar(child->mPropertyVariables[axis.compact]);
        p.addVar(child->mPropertyVariables[axis.innerLead]);
        p.addOp(opAdd);
        p.addVar(child->mPropertyVariables[axis.innerTrail]);
        p.addOp(opAdd);
    } else {
        p.addVar(child->mPropertyVariables[axis.size]);
    }
    return true;
}

// maxN(rows + the outer sizes of the children docked across the axis and of
// the centre child, the outer size of each child docked along it). For the
// width the children across are full, left and right ones, along are top and
// bottom ones; the height swaps the sides.
void CViewArea::buildAutoCompact(const Axis& axis) {
    const int target = int(mPropertyVariables[axis.compact]);
    if (mChildren.isEmpty()) {
        mSolver->setValue(target, 0.0);
        return;
    }
    // Docked sides whose children add up along the axis, and those whose
    // children each span it.
    const std::uint32_t sumLead = axis.horizontal ? kPlaceLeft : kPlaceTop;
    const std::uint32_t sumTrail = axis.horizontal ? kPlaceRight : kPlaceBottom;
    const std::uint32_t spanLead = axis.horizontal ? kPlaceTop : kPlaceLeft;
    const std::uint32_t spanTrail = axis.horizontal ? kPlaceBottom : kPlaceRight;

    CSolverProgram p;
    // Rows that run along this axis count with the longest, rows across it
    // with their sum.
    const bool rowsAlong = axis.horizontal ? !mInlineVertical : mInlineVertical;
    if (rowsAlong) appendRowMax(p, 1);
    else appendRowSum(p, 1);

    // Without inline rows the last docked child stands in the middle.
    const CViewArea* centre = nullptr;
    if (mRows.isEmpty()) {
        for (int i = mChildren.count() - 1; i >= 0 && !centre; --i) {
            const CViewArea* child = mChildren[i];
            if (child->mEffectiveVisible && child->mPlacement >= kPlaceFull && child->mPlacement <= kPlaceRight)
                centre = child;
        }
    }

    for (const CViewArea* child : mChildren) {
        if (!child->mEffectiveVisible) continue;
        const std::uint32_t mode = child->mPlacement;
        if (mode != kPlaceFull && mode != sumLead && mode != sumTrail && child != centre) continue;
        if (!addChildTerm(p, child, axis)) continue;
        p.addOp(opAdd);
        p.addVar(child->mPropertyVariables[axis.outerLead]);
        p.addOp(opAdd);
        p.addVar(child->mPropertyVariables[axis.outerTrail]);
        p.addOp(opAdd);
    }

    int n = 1;
    for (const CViewArea* child : mChildren) {
        if (!child->mEffectiveVisible) continue;
        if (child->mPlacement != spanLead && child->mPlacement != spanTrail) continue;
        if (!addChildTerm(p, child, axis)) continue;
        p.addVar(child->mPropertyVariables[axis.outerLead]);
        p.addOp(opAdd);
        p.addVar(child->mPropertyVariables[axis.outerTrail]);
        p.addOp(opAdd);
        ++n;
    }
    appendMaxN(p, mSolver->addConstant(double(n)));
    mSolver->setExpression(target, p);
}

void CViewArea::buildAutoCompactWidth() { buildAutoCompact(kWidthAxis); }
void CViewArea::buildAutoCompactHeight() { buildAutoCompact(kHeightAxis); }
