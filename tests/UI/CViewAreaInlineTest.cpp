/*
 * Tests inline placement: visible inline children of an area are grouped into rows, and each row
 * is described by variables in the area's solver. One test checks where rows break and that
 * rebuilding replaces rather than adds variables. Another checks each row's extents and each
 * child's position under the parent's inline alignments. The last checks that a later row starts
 * after the row before and follows a size change without a rebuild.
 */
#include <cstdint>
#include <utility>
#include <vector>

#include "Core/ObjectTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/LayoutTestSupport.h"

namespace {

using Values = std::vector<double>;
using Rows = std::vector<std::pair<int, int>>;

// Counts the variable ids below the solver's capacity that still resolve. Comparing the count
// before and after rebuilds shows whether row variables are freed.
int variablesInUse(const CViewAreaSolver* solver) {
    int n = 0;
    for (std::uint32_t id = 0; id < solver->capacity(); ++id)
        if (solver->findVariable(int(id))) ++n;
    return n;
}

// Lists each row's first and last child index, so rows can be compared as plain pairs.
Rows rowsOf(const CViewArea* area) {
    Rows rows;
    for (const CInlineRow& row : area->inlineRows()) rows.emplace_back(row.first, row.last);
    return rows;
}

struct SplitChild {
    std::uint32_t mode;
    bool newRow;
    bool hidden;
};

struct SplitCase {
    const char* name;
    std::vector<SplitChild> children;
    Rows rows;  // first and last child index of each row
};

constexpr std::uint32_t kInline = CViewArea::kPlaceInline;

// Hidden, overlay and docked children never start or end a row. A docked child between inline ones
// stays inside the row's index span, as in the case that gives {1, 4}.
const SplitCase kSplitCases[] = {
    {"new row on the third of four",
     {{kInline, false, false}, {kInline, false, false}, {kInline, true, false}, {kInline, false, false}},
     {{0, 1}, {2, 3}}},
    {"new row on a hidden child starts the row at the next visible one",
     {{kInline, false, false}, {kInline, true, true}, {kInline, false, false}, {kInline, false, false}},
     {{0, 0}, {2, 3}}},
    {"new row on an overlay child changes nothing",
     {{kInline, false, false}, {CViewArea::kPlaceOverlay, true, false}, {kInline, false, false}},
     {{0, 2}}},
    {"hidden and docked children inside a row",
     {{CViewArea::kPlaceLeft, false, false}, {kInline, false, false}, {kInline, false, true},
      {CViewArea::kPlaceTop, false, false}, {kInline, false, false}},
     {{1, 4}}},
    {"no inline child, no rows", {{CViewArea::kPlaceLeft, false, false}, {kInline, false, true}}, {}},
};

TEST(CViewAreaInlineTest, RowsBreakOnlyWhereAVisibleInlineChildAsks) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        CViewArea* root = tree.root();
        for (const SplitChild& s : c.children) {
            CViewArea* child = tree.child(root);
            child->setPlacement(int(s.mode));
            child->setNewInlineRow(s.newRow);
            if (s.hidden) child->setVisible(false);
        }
        EXPECT_EQ(takeErrorText(root->updateLayout()), "");
        EXPECT_EQ(rowsOf(root), c.rows);
        // Each rebuild frees the rows' variables before it makes new ones.
        const int inUse = variablesInUse(root->solver());
        // Two rebuilds in a row: if either left its rows' variables behind, the count would grow.
        root->rebuildChildLayout();
        root->rebuildChildLayout();
        EXPECT_EQ(variablesInUse(root->solver()), inUse);
        EXPECT_EQ(rowsOf(root), c.rows);
    }
}

struct RowChild {
    double width;  // < 0: half the available width
    double height;
    int alignV = 0;
    bool newRow = false;
    double outer = 0;  // on every side
};

// Worked first case: the children take 30 + 10 and 50 + 10 with their borders, so the main extent
// is 100. Centring in 200 starts the row at 50, giving x = 50 + 5 = 55 and x = 50 + 40 + 5 = 95.
struct RowCase {
    const char* name;
    int inlineH, inlineV;
    bool vertical;
    std::vector<RowChild> children;
    std::vector<Values> extents;    // per row: main, fixed main, cross, fixed cross
    std::vector<Values> positions;  // per child: x, y
};

// The parent's content box is (0, 0, 200, 100).
const RowCase kRowCases[] = {
    {"30 and 50 wide with outer borders 5, centred in 200",
     0,
     -1,
     false,
     {{30, 20, 0, false, 5}, {50, 20, 0, false, 5}},
     {{100, 100, 30, 30}},
     {{55, 5}, {95, 5}}},
    {"a percentage child counts in the main extent, not in the fixed one",
     -1,
     -1,
     false,
     {{30, 20}, {-1, 20}},
     {{130, 30, 20, 20}},  // half of 200
     {{0, 0}, {30, 0}}},
    {"heights 20 and 40: cross extent 40, each child aligned in it",
     -1,
     -1,
     false,
     {{10, 20, 1}, {10, 40}, {10, 20, -1}, {10, 20, 0}},
     {{40, 40, 40, 40}},
     {{0, 20}, {10, 0}, {20, 0}, {30, 10}}},
    {"two rows of cross extent 30 centred in 100 start 20 down",
     0,
     0,
     false,
     {{10, 30}, {10, 30, 0, true}},
     {{10, 10, 30, 30}, {10, 10, 30, 30}},
     {{95, 20}, {95, 50}}},
    {"vertical rows aligned to the bottom end at the box's bottom",
     -1,
     1,
     true,
     {{10, 20}, {10, 30}},
     {{50, 50, 10, 10}},
     {{0, 50}, {0, 70}}},
};

// More worked cases: two rows of cross extent 30 fill 60 of 100, so centring puts the first row at
// (100 - 60) / 2 = 20. A vertical row of 20 + 30 aligned to the end starts at 100 - 50 = 50.
TEST(CViewAreaInlineTest, RowsPlaceTheirChildrenByTheInlineAlignments) {
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        CViewArea* root = tree.sizedRoot(200, 100);
        root->setInlineAlignmentH(c.inlineH);
        root->setInlineAlignmentV(c.inlineV);
        root->setInlineVertical(c.vertical);
        std::vector<CViewArea*> children;
        for (const RowChild& r : c.children) {
            CViewArea* child = tree.child(root);
            child->setPlacement(int(kInline));
            if (r.width < 0) child->setWidthPercent(0.5);
            else child->setWidth(r.width);
            child->setHeight(r.height);
            child->setAlignmentV(r.alignV);
            child->setNewInlineRow(r.newRow);
            child->setOuterBorderLeft(r.outer);
            child->setOuterBorderTop(r.outer);
            child->setOuterBorderRight(r.outer);
            child->setOuterBorderBottom(r.outer);
            children.push_back(child);
        }
        EXPECT_EQ(takeErrorText(root->updateLayout()), "");

        const CViewAreaSolver* solver = root->solver();
        std::vector<Values> extents;
        for (const CInlineRow& row : root->inlineRows()) {
            // The row extents are read through the row's value pointers. The solver's own value
            // for the fixed cross extent must agree with them.
            extents.push_back({*row.mainValue, *row.fixedMainValue, *row.crossValue, *row.fixedCrossValue});
            EXPECT_EQ(solver->getValue(int(row.fixedCrossExtent)), *row.fixedCrossValue);
        }
        EXPECT_EQ(extents, c.extents);
        std::vector<Values> positions;
        for (const CViewArea* child : children)
            positions.push_back({child->property(CViewArea::kX), child->property(CViewArea::kY)});
        EXPECT_EQ(positions, c.positions);
        // Every inline child, whatever its row, has the free box before the
        // first row as its available size.
        for (const CViewArea* child : children) {
            // All inline children get the full 200 x 100 as their available size, including those
            // in later rows.
            EXPECT_EQ(child->property(CViewArea::kAvailableWidth), 200);
            EXPECT_EQ(child->property(CViewArea::kAvailableHeight), 100);
        }
    }
}

// The next row starts at the cross end of the one before, its box short by
// that row's cross extent; the rows follow a change of a child's size.
TEST(CViewAreaInlineTest, ALaterRowStartsWhereTheRowBeforeEnds) {
    LayoutTree tree;
    CViewArea* root = tree.sizedRoot(200, 100);
    root->setInlineAlignmentH(-1);
    root->setInlineAlignmentV(-1);
    CViewArea* first = tree.child(root);
    first->setPlacement(int(kInline));
    first->setWidth(40);
    first->setHeight(25);
    CViewArea* second = tree.child(root);
    second->setPlacement(int(kInline));
    second->setNewInlineRow(true);
    second->setWidth(40);
    second->setHeight(10);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    // The second row starts at y 25, the first row's cross extent, and its box is 100 - 25 = 75
    // high.
    EXPECT_EQ(second->property(CViewArea::kPlacementY), 25);
    EXPECT_EQ(second->property(CViewArea::kPlacementHeight), 75);
    EXPECT_EQ(second->property(CViewArea::kY), 25);

    // The row programs already in the solver recompute the second row's start from the new height
    // of 35.
    first->setHeight(35);  // no rebuild: the programs follow
    EXPECT_EQ(second->property(CViewArea::kY), 35);
    // The automatic compact size: the widest row, the rows' heights summed.
    EXPECT_EQ(root->property(CViewArea::kCompactWidth), 40);
    EXPECT_EQ(root->property(CViewArea::kCompactHeight), 45);
}

}  // namespace
