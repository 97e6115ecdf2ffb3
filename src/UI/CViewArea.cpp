/*
 * Creates and tears down the layout areas of one tree and turns their settings into work for the
 * shared solver. A root area creates the solver, the scale record and the two scale variables;
 * each child copies these from its parent, joins the parent's child list and queues the parent's
 * rebuild. Numeric settings become either plain solver values or programs that multiply a constant
 * by the layout-scale variable, so a later setScales updates them. Layout settings queue a rebuild
 * of the parent or of the area itself, while spread and unclip level queue a geometry update. The
 * destructor takes the area out of batches, match links, its parent and the solver before freeing
 * its variables, and the root deletes the shared objects last.
 */
#include "UI/CViewArea.h"

#include <cmath>
#include <cstdio>

#include "Core/CLog.h"

namespace {

// The value the scroll properties of an area that is not scrollable read as.
double gAbsentValue = 0.0;

}  // namespace

CViewArea::CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool scrollable)
    : mHandler(handler), mParent(parent) {
    mScrollable = scrollable ? 1 : 0;
    // newVariable returns the variable's record through this pointer; the area keeps only the
    // address of its value, so property() reads the solved value directly.
    CSolverVariable* record = nullptr;
    if (!parent) {
        mPlacement = kPlaceFull;
        mRoot = this;
        mScaleRecord = new CViewScaleRecord();
        mSolver = new CViewAreaSolver();
        // Variable 0 is the layout scale and 1 the pixel ratio, as layoutScale() and pixelRatio()
        // read them; both start at 1.
        for (int i = 0; i < 2; ++i) {
            mScaleVariables[i] = std::uint32_t(mSolver->newVariable(this, &record));
            mScaleValues[i] = &record->value;
            mSolver->setValue(int(mScaleVariables[i]), 1.0);
        }
    } else {
        mRoot = parent->mRoot;
        mSolver = parent->mSolver;
        mScaleRecord = parent->mScaleRecord;
        for (int i = 0; i < 2; ++i) {
            mScaleVariables[i] = parent->mScaleVariables[i];
            mScaleValues[i] = parent->mScaleValues[i];
        }
        parent->mChildren.add(this);
        queueParentRebuild();
        // A child starts inside a scroller when its parent is in one, and starts hidden under a
        // hidden parent.
        mInScroller = parent->mInScroller;
        mEffectiveVisible = parent->mEffectiveVisible;
    }
    const int count = propertyCount();
    for (int i = 0; i < count; ++i) {
        mPropertyVariables[i] = std::uint32_t(mSolver->newVariable(this, &record));
        mPropertyValues[i] = &record->value;
    }
    // The scroll slots of an area that is not scrollable get no variable and point at the shared
    // 0, so property() reads 0 for them.
    for (int i = count; i < kPropertyCount; ++i) {
        mPropertyVariables[i] = kNoVariable;
        mPropertyValues[i] = &gAbsentValue;
    }
    // Normalised at the current scale: at scale 2 the constant is 499999.5, and times the scale it
    // reads 999999.
    setProperty(kMaxWidth, true, true, kDefaultMaxSize);
    setProperty(kMaxHeight, true, true, kDefaultMaxSize);
    if (mScrollable) {
        // mMinRatio still holds its floor of 0.0001 here, so both ratios start at 1.
        mSolver->setValue(int(mPropertyVariables[kRatioX]), mMinRatioX > 1.0 ? mMinRatioX : 1.0);
        mSolver->setValue(int(mPropertyVariables[kRatioY]), mMinRatioY > 1.0 ? mMinRatioY : 1.0);
    }
}

CViewArea::~CViewArea() {
    // Leaving the batches first means a running layout pass holds no pointer to this area once it
    // is gone.
    removeFromBatch(mRebuildBatch);
    removeFromBatch(mCompactSizeBatch);
    leaveGeometryBatch();
    mSolver->removeArea(this);
    setMatchTarget(nullptr);
    // When other areas match this one, a walk from the root clears their targets so none keeps a
    // pointer to it.
    if (mMatcherCount > 0) mRoot->clearMatchersOf(this);
    if (mParent) {
        const int i = mParent->mChildren.indexOf(this);
        if (i >= 0) mParent->mChildren.remove(i);
        // mParent is still set, so the parent is queued to lay out its remaining children.
        queueParentRebuild();
    }
    clearInlineRows();
    const int count = propertyCount();
    // Only propertyCount() variables were allocated, so only those are freed.
    for (int i = 0; i < count; ++i) mSolver->freeVariable(int(mPropertyVariables[i]));
    // The root frees the solver only after its own variables have been freed through it.
    if (!mParent) {
        delete mSolver;
        delete mScaleRecord;
    }
}

// ---- Properties ----

void CViewArea::setProperty(int index, bool rounding, bool normalise, double value) {
    // Out-of-range indices are ignored, including the scroll properties of an area that is not
    // scrollable.
    if (index < 0 || index >= propertyCount()) return;
    const int id = int(mPropertyVariables[index]);
    const double magnitude = std::fabs(value);
    // NaN fails every comparison, so the negation catches it together with 0 and infinity.
    if (!(magnitude > magnitude * 2.2204461e-16)) {  // 0, infinite or NaN
        mSolver->setValue(id, 0.0);
        return;
    }
    CSolverProgram program;
    // Example: value 10, normalise, scale 2 gives c = 5; the program 5 × scale reads 10 now and 15
    // after the scale becomes 3.
    addConst(program, normalise ? value / layoutScale() : value);
    program.addVar(mScaleVariables[0]);
    program.addOp(opMul);
    if (rounding) program.addOp(opRound);
    mSolver->setExpression(id, program);
}

void CViewArea::setCompactWidth(double v) {
    mAutoCompactWidth = 0;
    setProperty(kCompactWidth, true, true, atLeastZero(v));
}

void CViewArea::setCompactHeight(double v) {
    mAutoCompactHeight = 0;
    setProperty(kCompactHeight, true, true, atLeastZero(v));
}

void CViewArea::setScrollerWidth(double v) {
    if (mScrollable) setProperty(kScrollerWidth, true, true, v);
}

void CViewArea::setScrollerHeight(double v) {
    if (mScrollable) setProperty(kScrollerHeight, true, true, v);
}

void CViewArea::setOffsetX(double v) {
    // Offsets are plain values, not scaled programs, so setScales leaves them unchanged.
    if (mScrollable) mSolver->setValue(int(mPropertyVariables[kOffsetX]), v);
}

void CViewArea::setOffsetY(double v) {
    if (mScrollable) mSolver->setValue(int(mPropertyVariables[kOffsetY]), v);
}

void CViewArea::setRatioX(double v) {
    // Example: with a minimum ratio of 0.25, a request of 0.1 is stored as 0.25.
    if (mScrollable) mSolver->setValue(int(mPropertyVariables[kRatioX]), v > mMinRatioX ? v : mMinRatioX);
}

void CViewArea::setRatioY(double v) {
    if (mScrollable) mSolver->setValue(int(mPropertyVariables[kRatioY]), v > mMinRatioY ? v : mMinRatioY);
}

double CViewArea::clampMinRatio(double v) {
    // Examples: 5 gives 1; -2 and NaN give 0, raised to the floor 0.0001; 0.5 stays 0.5.
    double r = v > 0.0 ? v : 0.0;  // NaN gives 0
    r = r < 1.0 ? r : 1.0;
    return r > kMinRatioFloor ? r : kMinRatioFloor;
}

// One change of both: every scaled program is evaluated once.
void CViewArea::setScales(double layoutScale, double pixelRatio) {
    const int ids[2] = {int(mScaleVariables[0]), int(mScaleVariables[1])};
    const double values[2] = {layoutScale, pixelRatio};
    mSolver->setValues(ids, values, 2);
}

// ---- Settings that queue a rebuild ----

void CViewArea::queueParentRebuild() {
    // A parent already waiting in a running pass's rebuild batch is rebuilt there, so it is not
    // queued a second time.
    if (mParent && !mParent->mRebuildBatch) mSolver->queueRebuild(mParent);
}

void CViewArea::queueSelfRebuild() {
    if (!mRebuildBatch) mSolver->queueRebuild(this);
}

void CViewArea::setAlignmentH(int a) {
    // An unchanged alignment queues nothing.
    if (a == mAlignmentH) return;
    mAlignmentH = a;
    queueParentRebuild();
}

void CViewArea::setAlignmentV(int a) {
    if (a == mAlignmentV) return;
    mAlignmentV = a;
    queueParentRebuild();
}

void CViewArea::setNewInlineRow(bool on) {
    mNewInlineRow = on ? 1 : 0;
    queueParentRebuild();
}

// Inline alignment and direction govern how this area places its own children, so it queues its
// own rebuild rather than its parent's.
void CViewArea::setInlineAlignmentH(int a) {
    mInlineAlignmentH = a;
    queueSelfRebuild();
}

void CViewArea::setInlineAlignmentV(int a) {
    mInlineAlignmentV = a;
    queueSelfRebuild();
}

void CViewArea::setInlineVertical(bool on) {
    mInlineVertical = on ? 1 : 0;
    queueSelfRebuild();
}

void CViewArea::setPlacement(int mode) {
    if (!mParent) return;  // the root stays full
    mPlacement = std::uint32_t(mode);
    // Modes kPlaceScrollerH to kPlaceScrollerP need a scrollable parent; otherwise the mode is
    // logged and the area falls back to inline.
    if (mode >= int(kPlaceScrollerH) && mode <= int(kPlaceScrollerP)) {
        mInScroller = 1;
        if (!mParent->mScrollable) {
            logFormat(mHandler ? mHandler->name : CString::emptyString,
                      "Invalid placement %i, parent view does not support scrolling", mode);
            mPlacement = kPlaceInline;
            queueParentRebuild();
            return;
        }
    }
    // Full placement ends the automatic compact width.
    if (mode == int(kPlaceFull)) mAutoCompactWidth = 0;
    queueParentRebuild();
}

void CViewArea::setVisible(bool visible) {
    if (!mParent) return;
    mVisible = visible ? 1 : 0;
    updateVisibility();
}

void CViewArea::updateVisibility() {
    if (!mParent) return;
    // An area is effectively visible only when its own flag is set and its parent is effectively
    // visible.
    const std::uint8_t visible = mParent->mEffectiveVisible ? mVisible : 0;
    // When nothing changes, the recursion stops here, so a subtree is walked only on a real
    // change.
    if (visible == mEffectiveVisible) return;
    mEffectiveVisible = visible;
    for (CViewArea* child : mChildren) child->updateVisibility();
    queueParentRebuild();
}

// ---- Settings that queue a geometry update ----

void CViewArea::setSpread(int side, double v) {
    // Stored unscaled so the getters follow later scale changes: 8 set at scale 2 is stored as 4
    // and reads 12 at scale 3.
    mSpread[side] = v / layoutScale();
    mSolver->queueGeometryUpdate(this);
}

void CViewArea::setUnclipLevel(int level) {
    mUnclipLevel = level;
    // A changed unclip level reports the rectangles even when they are unchanged.
    mForceNotify = 1;
    mSolver->queueGeometryUpdate(this);
}

void CViewArea::setOpaqueBorder(bool present, double left, double top, double right, double bottom) {
    mHasOpaqueBorder = present ? 1 : 0;
    mOpaqueBorder[kSpreadBottom] = bottom;
    mOpaqueBorder[kSpreadLeft] = left;
    mOpaqueBorder[kSpreadRight] = right;
    mOpaqueBorder[kSpreadTop] = top;
}

// ---- Readers ----

void CViewArea::applyOpaqueBorder(CViewRect& rect) const {
    const double s = layoutScale();
    const double left = mOpaqueBorder[kSpreadLeft];
    const double top = mOpaqueBorder[kSpreadTop];
    const double right = mOpaqueBorder[kSpreadRight];
    const double bottom = mOpaqueBorder[kSpreadBottom];
    // Example: left 2 and right 3 at scale 2 move x by 4 and shrink the width by 10.
    rect.x += left * s;
    rect.y += top * s;
    rect.width -= (left + right) * s;
    rect.height -= (top + bottom) * s;
}

void CViewArea::dump(const CString& prefix) const {
    CString narrow;
    // snprintf needs narrow text, so a wide prefix is converted first.
    if (prefix.isWide()) CString::toNarrow(narrow, prefix);
    else narrow = prefix;
    const char* p = narrow.cText();
    // Lines longer than the buffer are cut short by snprintf, not overrun.
    char line[1024];
    std::snprintf(line, sizeof line, "%s* COMPACT-SIZE: %.1f %.1f (AUTO %i %i)", p, property(kCompactWidth),
                  property(kCompactHeight), int(mAutoCompactWidth), int(mAutoCompactHeight));
    logLine(line, true);
    std::snprintf(line, sizeof line, "%s* CLIP-AREA: %.1f %.1f %.1f %.1f", p, property(kX), property(kY),
                  property(kWidth), property(kHeight));
    logLine(line, true);
    std::snprintf(line, sizeof line, "%s* INNER-BORDER: %.1f %.1f %.1f %.1f", p, property(kInnerBorderTop),
                  property(kInnerBorderRight), property(kInnerBorderBottom), property(kInnerBorderLeft));
    logLine(line, true);
    std::snprintf(line, sizeof line, "%s* OUTER-BORDER: %.1f %.1f %.1f %.1f", p, property(kOuterBorderTop),
                  property(kOuterBorderRight), property(kOuterBorderBottom), property(kOuterBorderLeft));
    logLine(line, true);
    std::snprintf(line, sizeof line, "%s* PLACEMENT: %.1f %.1f %.1f %.1f | %.1f %.1f", p, property(kPlacementX),
                  property(kPlacementY), property(kPlacementWidth), property(kPlacementHeight),
                  property(kAvailableWidth), property(kAvailableHeight));
    logLine(line, true);
}

// ---- Batches and rows ----

void CViewArea::removeFromBatch(CViewAreaQueue*& batch) {
    if (!batch) return;
    const int i = batch->indexOf(this);
    if (i >= 0) batch->remove(i);
    // The membership is cleared even when the area was not found in the batch.
    batch = nullptr;
}

// The slot is cleared rather than removed: the pass walks the batch from the
// front, and the other areas keep their slots and their order.
void CViewArea::leaveGeometryBatch() {
    if (!mGeometryBatch) return;
    // The slot is cleared only when it still holds this area, so a stale index never clears
    // another area's slot.
    if (mGeometryBatchIndex >= 0 && mGeometryBatchIndex < mGeometryBatch->count() &&
        (*mGeometryBatch)[mGeometryBatchIndex] == this)
        (*mGeometryBatch)[mGeometryBatchIndex] = nullptr;
    mGeometryBatch = nullptr;
    mGeometryBatchIndex = -1;
}

// ---- Match target ----

void CViewArea::setMatchTarget(CViewArea* target) {
    // Setting the same target again leaves the counts unchanged, so every target's mMatcherCount
    // stays equal to the number of areas matching it.
    if (target == mMatchTarget) return;
    if (mMatchTarget) --mMatchTarget->mMatcherCount;
    mMatchTarget = target;
    if (target) ++target->mMatcherCount;
}

// The matching areas are found by a walk of the tree, done only for an area
// that some area matches.
void CViewArea::clearMatchersOf(CViewArea* target) {
    if (mMatchTarget == target) setMatchTarget(nullptr);
    for (CViewArea* child : mChildren) {
        // The walk stops as soon as the last matcher has been cleared.
        if (target->mMatcherCount == 0) return;
        child->clearMatchersOf(target);
    }
}

void CViewArea::clearInlineRows() {
    for (const CInlineRow& row : mRows) {
        // Each row holds four solver variables, and all four are freed before the list is emptied.
        mSolver->freeVariable(int(row.mainExtent));
        mSolver->freeVariable(int(row.fixedMainExtent));
        mSolver->freeVariable(int(row.crossExtent));
        mSolver->freeVariable(int(row.fixedCrossExtent));
    }
    mRows.clear();
}
