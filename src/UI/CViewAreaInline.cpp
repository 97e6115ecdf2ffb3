// Inline children flow one after another like words on a line: rows run left
// to right and follow each other downward, or, with is-inline-vertical, run
// downward and follow each other to the right. A row ends only where a child
// asks for a new one. Each row has four extent variables owned by the area;
// the children of a row are placed from the row's start along the main axis
// and aligned within the row's cross extent.

#include "UI/CViewArea.h"

namespace {

// The properties of one direction of the rows: main along the rows, cross
// across them.
struct RowAxes {
    int mainPos, mainSize, mainLead, mainTrail;
    int crossPos, crossSize, crossLead, crossTrail;
};

const RowAxes kHorizontalRows = {CViewArea::kX,          CViewArea::kWidth,         CViewArea::kOuterBorderLeft,
                                 CViewArea::kOuterBorderRight, CViewArea::kY,       CViewArea::kHeight,
                                 CViewArea::kOuterBorderTop,   CViewArea::kOuterBorderBottom};
const RowAxes kVerticalRows = {CViewArea::kY,           CViewArea::kHeight,          CViewArea::kOuterBorderTop,
                               CViewArea::kOuterBorderBottom, CViewArea::kX,         CViewArea::kWidth,
                               CViewArea::kOuterBorderLeft,   CViewArea::kOuterBorderRight};

bool isFixedKind(std::uint32_t kind) { return kind != CViewArea::kSizeBalanced && kind != CViewArea::kSizePercent; }

}  // namespace

void CViewArea::buildInlineRows() {
    clearInlineRows();
    bool newRow = true;
    int first = -1;
    int last = -1;
    for (int i = 0; i < mChildren.count(); ++i) {
        const CViewArea* child = mChildren[i];
        if (child->mPlacement != kPlaceInline) continue;
        // A hidden child's request still starts the row at the next visible one.
        if (child->mNewInlineRow) newRow = true;
        if (!child->mEffectiveVisible) continue;
        if (newRow || first < 0) {
            if (first >= 0) addInlineRow(first, last);
            first = i;
            newRow = false;
        }
        last = i;
    }
    if (first >= 0) addInlineRow(first, last);
}

// mainExtent = sum of the outer main sizes, crossExtent = the largest outer
// cross size; the fixed extents count only the children whose size on that
// axis is neither balanced nor a percentage (an empty sum is no program and
// stays 0, an empty maximum is 0).
void CViewArea::addInlineRow(int first, int last) {
    const RowAxes& axes = mInlineVertical ? kVerticalRows : kHorizontalRows;
    CSolverProgram mainSum;
    CSolverProgram fixedMainSum;
    CSolverProgram crossMax;
    CSolverProgram fixedCrossMax;
    int crossCount = 0;
    int fixedCrossCount = 0;
    for (int i = first; i <= last; ++i) {
        const CViewArea* child = mChildren[i];
        if (!child->mEffectiveVisible || child->mPlacement != kPlaceInline) continue;
        const std::uint32_t mainKind = mInlineVertical ? child->mHeightKind : child->mWidthKind;
        const std::uint32_t crossKind = mInlineVertical ? child->mWidthKind : child->mHeightKind;
        const bool firstTerm = mainSum.isEmpty();
        addOuterSize(mainSum, child, axes.mainSize, axes.mainLead, axes.mainTrail);
        if (!firstTerm) mainSum.addOp(opAdd);
        if (isFixedKind(mainKind)) {
            const bool firstFixed = fixedMainSum.isEmpty();
            addOuterSize(fixedMainSum, child, axes.mainSize, axes.mainLead, axes.mainTrail);
            if (!firstFixed) fixedMainSum.addOp(opAdd);
        }
        addOuterSize(crossMax, child, axes.crossSize, axes.crossLead, axes.crossTrail);
        ++crossCount;
        if (isFixedKind(crossKind)) {
            addOuterSize(fixedCrossMax, child, axes.crossSize, axes.crossLead, axes.crossTrail);
            ++fixedCrossCount;
        }
    }
    appendMaxN(crossMax, mSolver->addConstant(double(crossCount)));
    appendMaxN(fixedCrossMax, mSolver->addConstant(double(fixedCrossCount)));

    CInlineRow row;
    row.first = first;
    row.last = last;
    CSolverVariable* record = nullptr;
    row.mainExtent = std::uint32_t(mSolver->newVariable(this, &record));
    row.mainValue = &record->value;
    row.fixedMainExtent = std::uint32_t(mSolver->newVariable(this, &record));
    row.fixedMainValue = &record->value;
    row.crossExtent = std::uint32_t(mSolver->newVariable(this, &record));
    row.crossValue = &record->value;
    row.fixedCrossExtent = std::uint32_t(mSolver->newVariable(this, &record));
    row.fixedCrossValue = &record->value;
    mRows.add(row);
    mSolver->setExpression(int(row.mainExtent), mainSum);
    mSolver->setExpression(int(row.fixedMainExtent), fixedMainSum);
    mSolver->setExpression(int(row.crossExtent), crossMax);
    mSolver->setExpression(int(row.fixedCrossExtent), fixedCrossMax);
}

// With the cross inline alignment a >= 0, the rows as a block move by the
// free cross space (halved and rounded when centred, a = 0).
void CViewArea::alignInlineBlock() {
    if (mRows.isEmpty()) return;  // nothing is placed; the box is rebuilt after
    const int a = mInlineVertical ? mInlineAlignmentH : mInlineAlignmentV;
    if (a < 0) return;
    CSolverProgram freeSpace(mInlineVertical ? mContentWidth : mContentHeight);
    for (const CInlineRow& row : mRows) {
        freeSpace.addVar(row.crossExtent);
        freeSpace.addOp(opSub);
    }
    if (a == 0) {
        freeSpace.addOp(opHalf);
        freeSpace.addOp(opRound);
    }
    CSolverProgram& start = mInlineVertical ? mContentX : mContentY;
    start.append(freeSpace);
    start.addOp(opAdd);
}

// Every row starts at the free box's main start, moved by the main inline
// alignment (halved, unrounded, when centred); each child follows the outer
// trail edge of the one before and sits in the row's cross extent by its own
// alignment. The next row starts where this one's cross extent ends. All
// inline children share one available size: the free box before the rows.
void CViewArea::layoutInlineChildren() {
    alignInlineBlock();
    if (mRows.isEmpty()) return;
    const bool vertical = mInlineVertical != 0;
    const RowAxes& axes = vertical ? kVerticalRows : kHorizontalRows;
    const int mainAlignment = vertical ? mInlineAlignmentV : mInlineAlignmentH;
    const CSolverProgram availableWidth(mContentWidth);
    const CSolverProgram availableHeight(mContentHeight);
    CSolverProgram start;
    CSolverProgram p;
    for (const CInlineRow& row : mRows) {
        start = vertical ? mContentY : mContentX;
        if (mainAlignment >= 0) {
            start.append(vertical ? mContentHeight : mContentWidth);
            start.addVar(row.mainExtent);
            start.addOp(opSub);
            if (mainAlignment == 0) start.addOp(opHalf);
            start.addOp(opAdd);
        }
        const CViewArea* lastPlaced = nullptr;
        for (int i = row.first; i <= row.last; ++i) {
            CViewArea* child = mChildren[i];
            if (!child->mEffectiveVisible || child->mPlacement != kPlaceInline) continue;
            setPlacementPrograms(child, availableWidth, availableHeight);

            p = start;
            addVarOf(p, child, axes.mainLead);
            p.addOp(opAdd);
            p.addOp(opRound);
            setProgram(child, axes.mainPos, p);

            p = vertical ? mContentX : mContentY;
            addVarOf(p, child, axes.crossLead);
            p.addOp(opAdd);
            const int halves = alignmentHalves(vertical ? child->mAlignmentH : child->mAlignmentV);
            if (halves > 0) {
                p.addVar(row.crossExtent);
                addOuterSize(p, child, axes.crossSize, axes.crossLead, axes.crossTrail);
                p.addOp(opSub);
                if (halves == 1) p.addOp(opHalf);
                p.addOp(opAdd);
            }
            p.addOp(opRound);
            setProgram(child, axes.crossPos, p);

            start.clear();
            addVarOf(start, child, axes.mainPos);
            addVarOf(start, child, axes.mainSize);
            start.addOp(opAdd);
            addVarOf(start, child, axes.mainTrail);
            start.addOp(opAdd);
            lastPlaced = child;
        }
        if (!lastPlaced) continue;
        CSolverProgram& crossStart = vertical ? mContentX : mContentY;
        CSolverProgram& crossSize = vertical ? mContentWidth : mContentHeight;
        crossStart.clear();
        addVarOf(crossStart, lastPlaced, vertical ? kPlacementX : kPlacementY);
        crossStart.addVar(row.crossExtent);
        crossStart.addOp(opAdd);
        crossSize.clear();
        addVarOf(crossSize, lastPlaced, vertical ? kPlacementWidth : kPlacementHeight);
        crossSize.addVar(row.crossExtent);
        crossSize.addOp(opSub);
    }
}
