#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "UI/CInlineRow.h"
#include "UI/CSolverProgram.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CViewAreaUpdateHandler.h"
#include "UI/CViewRect.h"
#include "UI/CViewScaleRecord.h"

class CError;

// The layout node of a view. Its numbers (position, size, borders, compact,
// minimum and maximum sizes, placement, available size, scrolling) are
// variables of the tree's solver, kept current by propagation; its settings
// (placement mode, size kinds, alignments, inline flags, visibility, spread,
// opaque border) decide the programs that the expression builders and the
// parent's rebuild give those variables. All values are window pixels.
//
// The root area (no parent) owns the tree's solver and scale record; every
// other area shares its parent's. An area belongs to its view, and the child
// areas of an area are destroyed before it.
class CViewArea : public CCheckedObject {
public:
    // Property variables, by index.
    enum Property : int {
        kX = 0,
        kY,
        kWidth,
        kHeight,
        kInnerBorderBottom,
        kInnerBorderLeft,
        kInnerBorderRight,
        kInnerBorderTop,
        kOuterBorderBottom,
        kOuterBorderLeft,
        kOuterBorderRight,
        kOuterBorderTop,
        kPlacedChildCount,
        kCompactWidth,
        kCompactHeight,
        kMinWidth,
        kMinHeight,
        kMaxWidth,
        kMaxHeight,
        kPlacementX,
        kPlacementY,
        kPlacementWidth,
        kPlacementHeight,
        kAvailableWidth,
        kAvailableHeight,
        kOffsetX,  // scrollable areas only from here on
        kOffsetY,
        kRatioX,
        kRatioY,
        kScrollerWidth,
        kScrollerHeight,
        kPropertyCount,
        kPlainPropertyCount = kOffsetX,
    };

    // Placement modes.
    enum Placement : std::uint32_t {
        kPlacementNone = 0,
        kPlaceInline,
        kPlaceFull,
        kPlaceTop,
        kPlaceBottom,
        kPlaceLeft,
        kPlaceRight,
        kPlaceOverlay,
        kPlaceWindowOverlay,
        kPlaceMatch,
        kPlaceScrollerH,
        kPlaceScrollerV,
        kPlaceScrollerP,
    };

    // Size kinds of the width and the height.
    enum SizeKind : std::uint32_t {
        kSizeNone = 0,
        kSizeBalanced,
        kSizeCompact,
        kSizeCompactPercent,
        kSizeFullSimple,
        kSizeAbsolute,
        kSizePercent,
    };

    static constexpr double kDefaultMaxSize = 999999.0;
    // Id of the scroll properties of an area that is not scrollable: no
    // variable has it, so a program naming it yields no result.
    static constexpr std::uint32_t kNoVariable = 0xFFFFFFFFu;
    static constexpr double kMinRatioFloor = 0.0001;

    // parent null: a root area, which creates the solver and the scale record.
    CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool scrollable);
    ~CViewArea() override;
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;

    // ---- Properties ----
    // The property's program becomes c x layout scale (rounded when asked),
    // c = value, or value / the current layout scale when normalising. A
    // value of 0, infinite or NaN makes it the plain value 0.
    void setProperty(int index, bool rounding, bool normalise, double value);

    // Design units.
    void setInnerBorderBottom(double v) { setProperty(kInnerBorderBottom, true, false, v); }
    void setInnerBorderLeft(double v) { setProperty(kInnerBorderLeft, true, false, v); }
    void setInnerBorderRight(double v) { setProperty(kInnerBorderRight, true, false, v); }
    void setInnerBorderTop(double v) { setProperty(kInnerBorderTop, true, false, v); }
    // Window pixels at the current scale from here on.
    void setOuterBorderBottom(double v) { setProperty(kOuterBorderBottom, true, true, v); }
    void setOuterBorderLeft(double v) { setProperty(kOuterBorderLeft, true, true, v); }
    void setOuterBorderRight(double v) { setProperty(kOuterBorderRight, true, true, v); }
    void setOuterBorderTop(double v) { setProperty(kOuterBorderTop, true, true, v); }
    // Clear the automatic compact size.
    void setCompactWidth(double v);
    void setCompactHeight(double v);
    void setMinWidth(double v) { setProperty(kMinWidth, true, true, atLeastZero(v)); }
    void setMinHeight(double v) { setProperty(kMinHeight, true, true, atLeastZero(v)); }
    void setMaxWidth(double v) { setProperty(kMaxWidth, true, true, atLeastZero(v)); }
    void setMaxHeight(double v) { setProperty(kMaxHeight, true, true, atLeastZero(v)); }
    // Scrollable areas only.
    void setScrollerWidth(double v);
    void setScrollerHeight(double v);

    // Plain values (scrollable areas only).
    void setOffsetX(double v);
    void setOffsetY(double v);
    void setRatioX(double v);  // at least the minimum ratio
    void setRatioY(double v);
    // Bound for the next ratio: v within 0 ... 1, at least 0.0001.
    void setMinRatioX(double v) { mMinRatioX = clampMinRatio(v); }
    void setMinRatioY(double v) { mMinRatioY = clampMinRatio(v); }

    // The tree's layout scale and pixel ratio; every scaled program follows.
    void setScales(double layoutScale, double pixelRatio);

    // ---- Settings that queue a rebuild ----
    void setAlignmentH(int a);
    void setAlignmentV(int a);
    void setNewInlineRow(bool on);
    void setInlineAlignmentH(int a);
    void setInlineAlignmentV(int a);
    void setInlineVertical(bool on);
    void setPlacement(int mode);
    void setVisible(bool visible);
    void updateVisibility();

    // ---- Settings that queue a geometry update ----
    void setSpreadBottom(double v) { setSpread(kSpreadBottom, v); }
    void setSpreadLeft(double v) { setSpread(kSpreadLeft, v); }
    void setSpreadRight(double v) { setSpread(kSpreadRight, v); }
    void setSpreadTop(double v) { setSpread(kSpreadTop, v); }
    void setUnclipLevel(int level);

    // Design units; queues nothing.
    void setOpaqueBorder(bool present, double left, double top, double right, double bottom);

    // ---- Size expressions ----
    void setWidthBalanced();
    void setHeightBalanced();
    void setWidthCompact();
    void setHeightCompact();
    void setWidthCompactPercent(double f);
    void setHeightCompactPercent(double f);
    void setWidthFullSimple();
    void setHeightFullSimple();
    void setWidth(double v);
    void setHeight(double v);
    void setWidthPercent(double f);
    void setHeightPercent(double f);
    void setMinWidthBalanced();
    void setMinHeightBalanced();
    void setMinWidthCompact();
    void setMinHeightCompact();
    void setMinWidthPercent(double f);
    void setMinHeightPercent(double f);
    void setMaxWidthPercent(double f);
    void setMaxHeightPercent(double f);

    // The compact size from the children (their docked sizes and the inline rows).
    void buildAutoCompactWidth();
    void buildAutoCompactHeight();
    // Program := the largest row extent (pair 0: main, 1: fixed main); the
    // constant 0 and false without rows.
    bool appendRowMax(CSolverProgram& program, int pair);
    // Program := the sum of the row cross extents (pair 0: cross, 1: fixed
    // cross); the constant 0 and false without rows.
    bool appendRowSum(CSolverProgram& program, int pair);
    // Appends opConst of the count's constant index and opMaxN.
    static void appendMaxN(CSolverProgram& program, int constantIndex);
    // Placed-child count := visible children in modes 1 to 6.
    void updatePlacedChildCount();

    // ---- Children's programs ----
    // Rewrites the programs of every child: inline rows, automatic compact
    // size, placed-child count, then the docked, inline and overlay children
    // in that order. Called by the layout pass for each area queued for a
    // rebuild.
    void rebuildChildLayout();
    // The working programs := the content box, inside the inner border or not.
    void buildContentBoxPrograms(bool withInnerBorder);
    // Drops the position and placement programs of every child (their values
    // stay) and queues each child for a geometry update.
    void resetChildPrograms();
    // Children in modes full, top, bottom, left and right, each taking its
    // side of the free box.
    void layoutDockedChildren();
    // Children in modes overlay, window overlay, match and the scrollers.
    void layoutOverlayChildren();

    // ---- Inline rows ----
    // Gathers the visible inline children into rows (a new row only where a
    // child asks for it) with their extent variables.
    void buildInlineRows();
    // Appends the row of children first to last and writes its extents.
    void addInlineRow(int first, int last);
    // Moves the block of rows along the cross axis by the inline alignment.
    void alignInlineBlock();
    // Aligns the block, then places the children of every row.
    void layoutInlineChildren();

    // ---- Geometry ----
    // Turns the solved values of a queued area (of this tree) into its total
    // and clip rectangles and reports them to its view when they changed (or
    // a report was forced); a waiting ancestor is brought up to date first.
    // A hidden area reports two zero rectangles every time.
    CError* updateGeometry(CViewArea* area);
    // Cuts the clip by the ancestors: unclip level -1 (scrollable ones only).
    // changed: an ancestor's update ran first.
    CError* clipByScrollableAncestors(CViewRect& clip, bool& changed);
    // ... and by every ancestor above the nearest levels ones.
    CError* clipByAncestorLevels(CViewRect& clip, int levels, bool& changed);
    // The next geometry update reports even unchanged rectangles.
    void setForceNotify(bool on) { mForceNotify = on ? 1 : 0; }

    // ---- Layout pass ----
    // Works off the tree's rebuild, geometry and compact-size queues, pass
    // after pass, until nothing is left to do; the areas whose rectangles
    // changed wait in the redraw queue afterwards. The first error of a view
    // ends it; the work not done stays queued.
    CError* updateLayout();
    CError* runLayoutPass();
    // Complete passes one call runs at most: a view that asks for a new
    // measurement at every measurement would otherwise never let it end.
    static constexpr int kMaxLayoutPasses = 64;

    // ---- Readers ----
    double getSpreadBottom() const { return mSpread[kSpreadBottom] * layoutScale(); }
    double getSpreadLeft() const { return mSpread[kSpreadLeft] * layoutScale(); }
    double getSpreadRight() const { return mSpread[kSpreadRight] * layoutScale(); }
    double getSpreadTop() const { return mSpread[kSpreadTop] * layoutScale(); }
    // Shrinks a rectangle by the opaque border at the current layout scale.
    void applyOpaqueBorder(CViewRect& rect) const;
    // Five log lines of the area's values, each led by the prefix.
    void dump(const CString& prefix) const;

    // Value and variable id of a property (0 and kNoVariable for the scroll
    // properties of an area that is not scrollable).
    double property(int index) const { return *mPropertyValues[index]; }
    std::uint32_t propertyVariable(int index) const { return mPropertyVariables[index]; }
    int propertyCount() const { return mScrollable ? kPropertyCount : kPlainPropertyCount; }
    double layoutScale() const { return *mScaleValues[0]; }
    double pixelRatio() const { return *mScaleValues[1]; }
    std::uint32_t layoutScaleVariable() const { return mScaleVariables[0]; }
    std::uint32_t pixelRatioVariable() const { return mScaleVariables[1]; }

    CViewAreaSolver* solver() const { return mSolver; }
    CViewScaleRecord* scaleRecord() const { return mScaleRecord; }
    CViewArea* parent() const { return mParent; }
    CViewArea* root() const { return mRoot; }
    CViewAreaUpdateHandler* handler() const { return mHandler; }
    const CArray<CViewArea*>& children() const { return mChildren; }
    CArray<CInlineRow>& inlineRows() { return mRows; }
    const CArray<CInlineRow>& inlineRows() const { return mRows; }

    std::uint32_t placement() const { return mPlacement; }
    std::uint32_t widthKind() const { return mWidthKind; }
    std::uint32_t heightKind() const { return mHeightKind; }
    int alignmentH() const { return mAlignmentH; }
    int alignmentV() const { return mAlignmentV; }
    int inlineAlignmentH() const { return mInlineAlignmentH; }
    int inlineAlignmentV() const { return mInlineAlignmentV; }
    bool isScrollable() const { return mScrollable; }
    bool isAutoCompactWidth() const { return mAutoCompactWidth; }
    bool isAutoCompactHeight() const { return mAutoCompactHeight; }
    bool isInlineVertical() const { return mInlineVertical; }
    bool isNewInlineRow() const { return mNewInlineRow; }
    bool hasOpaqueBorder() const { return mHasOpaqueBorder; }
    bool isInScroller() const { return mInScroller; }
    bool isForceNotify() const { return mForceNotify; }
    bool isVisible() const { return mVisible; }
    bool isEffectiveVisible() const { return mEffectiveVisible; }
    int unclipLevel() const { return mUnclipLevel; }
    double minRatioX() const { return mMinRatioX; }
    double minRatioY() const { return mMinRatioY; }
    const CViewRect& clipRect() const { return mClipRect; }
    const CViewRect& totalRect() const { return mTotalRect; }
    CViewArea* matchTarget() const { return mMatchTarget; }
    // The area a match child copies (null: none). An area that goes away
    // clears itself from the areas matching it.
    void setMatchTarget(CViewArea* target);

    // The batch of a running layout pass the area waits in, else null.
    CViewAreaQueue* rebuildBatch() const { return mRebuildBatch; }
    CViewAreaQueue* compactSizeBatch() const { return mCompactSizeBatch; }
    CViewAreaQueue* geometryBatch() const { return mGeometryBatch; }
    // Leaves the geometry batch the area waits in.
    void leaveGeometryBatch();
    // Frees the variables of every inline row and empties the row list.
    void clearInlineRows();

private:
    friend class CViewAreaSolver;  // queue marks

    enum Side : int { kSpreadBottom = 0, kSpreadLeft, kSpreadRight, kSpreadTop };

    // The property indices of one axis of the size expressions.
    struct Axis {
        int size, compact, min, max, available;
        int innerLead, innerTrail, outerLead, outerTrail, scroller;
        bool horizontal;
    };
    static const Axis kWidthAxis;
    static const Axis kHeightAxis;

    static double atLeastZero(double v) { return v > 0.0 ? v : 0.0; }
    static double clampMinRatio(double v);
    static bool isNotOne(double f);
    static double limitFactor(double f);

    void setSpread(int side, double v);
    void queueParentRebuild();
    void queueSelfRebuild();
    void removeFromBatch(CViewAreaQueue*& batch);
    void joinBatch(CViewAreaQueue*& membership, CViewAreaQueue* batch);
    // Puts the areas still waiting in a batch that a phase leaves on an error
    // back into the solver's queue, ahead of those queued meanwhile.
    struct BatchKind;
    void returnToQueue(const BatchKind& kind, CViewAreaQueue* batch, int begin, int end);
    // Logs the first area left queued after the last pass a call may run.
    void reportUnsettled() const;
    // The content (total) rectangle and the clip of a geometry update, the
    // clip cut by the ancestors as the unclip level says.
    CError* computeRects(CViewRect& total, CViewRect& clip, bool& changed);
    // One step of an ancestor walk from a (parent null: the walk ends).
    CError* nextAncestor(const CViewArea* a, CViewRect& clip, CViewArea*& parent, bool& changed);
    // Clips a child's clip (a is the child on the way) by this area.
    void clipChild(CViewRect& clip, const CViewArea* a, bool scrollerGrowth) const;
    void clearMatchersOf(CViewArea* target);

    // Program helpers of the rebuild: words of other areas' variables.
    static void addVarOf(CSolverProgram& p, const CViewArea* a, int index) { p.addVar(a->mPropertyVariables[index]); }
    // Appends size + lead + trail of an area: its outer size on one axis.
    static void addOuterSize(CSolverProgram& p, const CViewArea* a, int size, int lead, int trail) {
        addVarOf(p, a, size);
        addVarOf(p, a, lead);
        p.addOp(opAdd);
        addVarOf(p, a, trail);
        p.addOp(opAdd);
    }
    // The part of the free space an alignment moves a child by, in halves:
    // 0 at the lead side, 1 centred, 2 at the trail side.
    static int alignmentHalves(int alignment) { return alignment < 0 ? 0 : (alignment == 0 ? 1 : 2); }
    // p := a docked child's x (horizontal) or y program.
    static void buildDockedPosition(CSolverProgram& p, const CViewArea* child, bool horizontal, int halves);
    void setProgram(CViewArea* a, int index, const CSolverProgram& p) const {
        mSolver->setExpression(int(a->mPropertyVariables[index]), p);
    }
    // Properties 19 to 24 of a child: the four working programs, then the
    // available width and height.
    void setPlacementPrograms(CViewArea* child, const CSolverProgram& availableWidth,
                              const CSolverProgram& availableHeight) const;

    std::uint32_t& kindOf(const Axis& axis) { return axis.horizontal ? mWidthKind : mHeightKind; }
    void addVar(CSolverProgram& p, int index) const { p.addVar(mPropertyVariables[index]); }
    void addConst(CSolverProgram& p, double x) const { p.addConst(std::uint32_t(mSolver->addConstant(x))); }
    // Appends a - outer lead - outer trail, a already written.
    void addMinusOuter(CSolverProgram& p, const Axis& axis) const;
    // Appends share(available, the parent's placed-child count).
    void addShare(CSolverProgram& p, const Axis& axis) const;
    // Appends min, max, opClamp.
    void addClamp(CSolverProgram& p, const Axis& axis) const;
    // Appends the root's snapping to whole screen points.
    void addSnap(CSolverProgram& p) const;
    void setSize(const Axis& axis, const CSolverProgram& p, std::uint32_t kind);

    void buildBalanced(const Axis& axis);
    void buildCompact(const Axis& axis);
    void buildCompactPercent(const Axis& axis, double f);
    void buildFullSimple(const Axis& axis);
    void buildAbsolute(const Axis& axis, double v);
    void buildPercent(const Axis& axis, double f);
    void buildMinBalanced(const Axis& axis);
    void buildMinCompact(const Axis& axis);
    void buildPercentBound(const Axis& axis, int property, double f);
    void buildAutoCompact(const Axis& axis);
    // A child's term in the automatic compact size; false when it does not count.
    bool addChildTerm(CSolverProgram& p, const CViewArea* child, const Axis& axis) const;

    CArray<CViewArea*> mChildren;
    CSolverProgram mContentX;
    CSolverProgram mContentY;
    CSolverProgram mContentWidth;
    CSolverProgram mContentHeight;
    CViewAreaSolver* mSolver = nullptr;
    CViewRect mClipRect;
    CArray<CInlineRow> mRows;
    CViewArea* mMatchTarget = nullptr;
    double mMinRatioX = kMinRatioFloor;
    double mMinRatioY = kMinRatioFloor;
    CViewAreaUpdateHandler* mHandler = nullptr;
    double mOpaqueBorder[4] = {};  // bottom, left, right, top; design units
    CViewArea* mParent = nullptr;
    std::uint32_t mPlacement = kPlacementNone;
    CViewArea* mRoot = nullptr;
    std::uint32_t mWidthKind = kSizeNone;
    std::uint32_t mHeightKind = kSizeNone;
    double mSpread[4] = {};  // bottom, left, right, top; divided by the scale when set
    CViewRect mTotalRect;
    std::int32_t mUnclipLevel = 0;
    std::uint32_t mPropertyVariables[kPropertyCount] = {};
    double* mPropertyValues[kPropertyCount] = {};
    std::uint32_t mScaleVariables[2] = {};
    double* mScaleValues[2] = {};
    std::int32_t mAlignmentH = 0;
    std::int32_t mAlignmentV = 0;
    std::int32_t mInlineAlignmentH = 0;
    std::int32_t mInlineAlignmentV = 0;
    std::uint8_t mScrollable = 0;
    std::uint8_t mAutoCompactWidth = 1;
    std::uint8_t mAutoCompactHeight = 1;
    std::uint8_t mInlineVertical = 0;
    std::uint8_t mNewInlineRow = 0;
    std::uint8_t mHasOpaqueBorder = 0;
    std::uint8_t mInScroller = 0;
    std::uint8_t mForceNotify = 0;
    std::uint8_t mVisible = 1;
    std::uint8_t mEffectiveVisible = 1;
    std::uint8_t mSolverQueues = 0;  // the solver's queues the area is in
    CViewAreaQueue* mRebuildBatch = nullptr;
    CViewAreaQueue* mCompactSizeBatch = nullptr;
    CViewAreaQueue* mGeometryBatch = nullptr;
    CViewScaleRecord* mScaleRecord = nullptr;
    // Slot of the area in its geometry batch: taking it out clears the slot,
    // so that the pass walks the batch front to back without moving it.
    std::int32_t mGeometryBatchIndex = -1;
    std::int32_t mMatcherCount = 0;  // areas whose match target this is
};
