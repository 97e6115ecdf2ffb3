/*
 * Tests the size programs a CViewArea builds for each axis. Table-driven cases pick a builder, set
 * the inputs its program reads (available size, the parent's placed child count, borders, compact
 * size, min, max, pixel ratio, scroller), then compare the evaluated property. Every table runs
 * twice through AxisOps, once with width properties and setters and once with their height twins,
 * called through member pointers. Other tests check the size kind each builder records, how the
 * automatic compact size combines docked children and inline rows, and the exact words a program
 * compiles to, including that an unchanged rebuild leaves the value and the geometry queue alone.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "UI/CViewArea.h"
#include "UI/LayoutTestSupport.h"

namespace {

using Words = std::vector<std::uint32_t>;

// The properties and setters of one axis, so that every table runs for the
// width builders and again for their height twins.
struct AxisOps {
    const char* name;
    // Property indices passed to property() and LayoutTree::set; lead and trail are left and right
    // for the width and top and bottom for the height.
    int size, compact, min, max, available, outerLead, outerTrail;
    // Pointers to the setters of plain inputs; each is called as (area->*ax.setX)(value) so one
    // test body serves both axes.
    void (CViewArea::*setCompact)(double);
    void (CViewArea::*setMin)(double);
    void (CViewArea::*setMax)(double);
    void (CViewArea::*setInnerLead)(double);
    void (CViewArea::*setInnerTrail)(double);
    void (CViewArea::*setOuterLead)(double);
    void (CViewArea::*setOuterTrail)(double);
    void (CViewArea::*setScroller)(double);
    // Builders that compile a size program into the size, min or max property; build() selects one
    // of them from the Builder value.
    void (CViewArea::*balanced)();
    void (CViewArea::*compactKind)();
    void (CViewArea::*compactPercent)(double);
    void (CViewArea::*fullSimple)();
    void (CViewArea::*absolute)(double);
    void (CViewArea::*percent)(double);
    void (CViewArea::*minBalanced)();
    void (CViewArea::*minCompact)();
    void (CViewArea::*minPercent)(double);
    void (CViewArea::*maxPercent)(double);
    void (CViewArea::*autoCompact)();
    // Reads back the size kind recorded for this axis only, so a test can check that the other
    // axis stays at kSizeNone.
    std::uint32_t (CViewArea::*kind)() const;
};

const AxisOps kWidth = {
    "width",
    CViewArea::kWidth,
    CViewArea::kCompactWidth,
    CViewArea::kMinWidth,
    CViewArea::kMaxWidth,
    CViewArea::kAvailableWidth,
    CViewArea::kOuterBorderLeft,
    CViewArea::kOuterBorderRight,
    &CViewArea::setCompactWidth,
    &CViewArea::setMinWidth,
    &CViewArea::setMaxWidth,
    &CViewArea::setInnerBorderLeft,
    &CViewArea::setInnerBorderRight,
    &CViewArea::setOuterBorderLeft,
    &CViewArea::setOuterBorderRight,
    &CViewArea::setScrollerWidth,
    &CViewArea::setWidthBalanced,
    &CViewArea::setWidthCompact,
    &CViewArea::setWidthCompactPercent,
    &CViewArea::setWidthFullSimple,
    &CViewArea::setWidth,
    &CViewArea::setWidthPercent,
    &CViewArea::setMinWidthBalanced,
    &CViewArea::setMinWidthCompact,
    &CViewArea::setMinWidthPercent,
    &CViewArea::setMaxWidthPercent,
    &CViewArea::buildAutoCompactWidth,
    &CViewArea::widthKind,
};

const AxisOps kHeight = {
    "height",
    CViewArea::kHeight,
    CViewArea::kCompactHeight,
    CViewArea::kMinHeight,
    CViewArea::kMaxHeight,
    CViewArea::kAvailableHeight,
    CViewArea::kOuterBorderTop,
    CViewArea::kOuterBorderBottom,
    &CViewArea::setCompactHeight,
    &CViewArea::setMinHeight,
    &CViewArea::setMaxHeight,
    &CViewArea::setInnerBorderTop,
    &CViewArea::setInnerBorderBottom,
    &CViewArea::setOuterBorderTop,
    &CViewArea::setOuterBorderBottom,
    &CViewArea::setScrollerHeight,
    &CViewArea::setHeightBalanced,
    &CViewArea::setHeightCompact,
    &CViewArea::setHeightCompactPercent,
    &CViewArea::setHeightFullSimple,
    &CViewArea::setHeight,
    &CViewArea::setHeightPercent,
    &CViewArea::setMinHeightBalanced,
    &CViewArea::setMinHeightCompact,
    &CViewArea::setMinHeightPercent,
    &CViewArea::setMaxHeightPercent,
    &CViewArea::buildAutoCompactHeight,
    &CViewArea::heightKind,
};

// Iteration order of every axis loop: width first, then height.
const AxisOps* const kAxes[] = {&kWidth, &kHeight};

// One value per builder pointer in AxisOps; targetOf maps each value to the property its program
// writes.
enum class Builder {
    Balanced,
    Compact,
    CompactPercent,
    FullSimple,
    Absolute,
    Percent,
    MinBalanced,
    MinCompact,
    MinPercent,
    MaxPercent,
};

// Inputs of one size program on an area under a parent (or on the root);
// values are window pixels at layout scale 1.
struct SizeCase {
    // Every field except the first four has a default, so sized() yields a child case with no
    // borders, no compact size and a wide min to max range.
    const char* name;
    Builder builder;
    double arg;
    double expected;
    bool onRoot = false;
    // available is written as a plain value into the area's available property; placedChildren
    // goes to the parent's kPlacedChildCount.
    double available = 0, placedChildren = 0;
    double outerLead = 0, outerTrail = 0, innerLead = 0, innerTrail = 0;
    double compact = 0, parentCompact = 0;
    // max defaults high enough not to clamp any case; pixelRatio is passed to setScales with
    // layout scale 1.
    double min = 0, max = 999999, pixelRatio = 1;
    bool scrollable = false;
    double scroller = 0;
};

// Aggregate initialisation leaves every later field at its default; the add lambda then edits a
// copy.
SizeCase sized(const char* name, Builder b, double arg, double expected) { return {name, b, arg, expected}; }

const std::vector<SizeCase> kSizeCases = [] {
    std::vector<SizeCase> v;
    // edit runs on a by-value copy before it is stored, so each case starts from sized()'s
    // defaults.
    auto add = [&](SizeCase c, auto&& edit) {
        edit(c);
        v.push_back(c);
    };
    using B = Builder;
    // 300 / 3 = 100, with no borders and no clamp in effect.
    add(sized("balanced: 300 over 3 placed children", B::Balanced, 0, 100), [](SizeCase& c) {
        c.available = 300;
        c.placedChildren = 3;
    });
    // With a count of 0 the division falls back to the whole available size, 300.
    add(sized("balanced: count 0 takes it all", B::Balanced, 0, 300), [](SizeCase& c) { c.available = 300; });
    add(sized("balanced: outer borders, then rounding", B::Balanced, 0, 146), [](SizeCase& c) {
        c.available = 301;  // 150.5 - 2 - 3 = 145.5
        c.placedChildren = 2;
        c.outerLead = 2;
        c.outerTrail = 3;
    });
    // On the root the result is 0 even with 300 available; it is only lifted by the min, as the
    // next case shows with 40.
    add(sized("balanced on the root: 0 clamped", B::Balanced, 0, 0), [](SizeCase& c) {
        c.onRoot = true;
        c.available = 300;
    });
    add(sized("balanced on the root: the min", B::Balanced, 0, 40), [](SizeCase& c) {
        c.onRoot = true;
        c.min = 40;
    });
    // 301 × 0.5 = 150.5, which the percent program rounds to 151.
    add(sized("percent 0.5 of 301 rounds up", B::Percent, 0.5, 151), [](SizeCase& c) { c.available = 301; });
    add(sized("percent factor 2 is limited to 1", B::Percent, 2, 301), [](SizeCase& c) { c.available = 301; });
    add(sized("percent factor below 0 is 0", B::Percent, -1, 0), [](SizeCase& c) { c.available = 301; });
    // The factor applies before the borders are taken off: 300 × 0.5 - 10 - 10 = 130, not (300 -
    // 20) × 0.5 = 140.
    add(sized("percent less the outer borders", B::Percent, 0.5, 130), [](SizeCase& c) {
        c.available = 300;
        c.outerLead = c.outerTrail = 10;
    });
    // With pixel ratio 2, 101 / 2 = 50.5 rounds to 51, and 51 × 2 = 102.
    add(sized("compact on the root snaps to points", B::Compact, 0, 102), [](SizeCase& c) {
        c.onRoot = true;
        c.compact = 101;
        c.pixelRatio = 2;
    });
    add(sized("compact on a child does not snap", B::Compact, 0, 101), [](SizeCase& c) {
        c.compact = 101;
        c.pixelRatio = 2;
    });
    // Inner borders add to the compact size: 50 + 3 + 4 = 57.
    add(sized("compact with inner borders", B::Compact, 0, 57), [](SizeCase& c) {
        c.compact = 50;
        c.innerLead = 3;
        c.innerTrail = 4;
    });
    // The scroller width adds to the compact size only because the area is scrollable: 50 + 12 =
    // 62.
    add(sized("compact with the scroller", B::Compact, 0, 62), [](SizeCase& c) {
        c.compact = 50;
        c.scrollable = true;
        c.scroller = 12;
    });
    add(sized("absolute", B::Absolute, 120, 120), [](SizeCase&) {});
    add(sized("absolute 0", B::Absolute, 0, 0), [](SizeCase&) {});
    add(sized("absolute 0 under a min", B::Absolute, 0, 10), [](SizeCase& c) { c.min = 10; });
    add(sized("absolute negative counts as 0", B::Absolute, -5, 0), [](SizeCase&) {});
    // Same snapping as the compact root case: 121 / 2 = 60.5, rounded to 61, times 2 gives 122.
    add(sized("absolute on the root snaps", B::Absolute, 121, 122), [](SizeCase& c) {
        c.onRoot = true;
        c.pixelRatio = 2;
    });
    // The clamp resolves a min above the max in favour of the max: 50 clamped to [80, 60] gives
    // 60.
    add(sized("min above max gives max", B::Absolute, 50, 60), [](SizeCase& c) {
        c.min = 80;
        c.max = 60;
    });
    // max(parent compact 120, available 150.6) = 150.6; a factor of 1 adds a round, giving 151.
    add(sized("compact percent 1 is rounded", B::CompactPercent, 1, 151), [](SizeCase& c) {
        c.parentCompact = 120;
        c.available = 150.6;
    });
    // The parent's compact size wins when it is larger: max(200, 150) = 200.
    add(sized("compact percent 1: the parent's compact", B::CompactPercent, 1, 200), [](SizeCase& c) {
        c.parentCompact = 200;
        c.available = 150;
    });
    // Parent compact 0, so max(0, 301) × 0.5 = 150.5, left unrounded because the factor is not 1.
    add(sized("compact percent 0.5 is not rounded", B::CompactPercent, 0.5, 150.5),
        [](SizeCase& c) { c.available = 301; });
    // On the root the parent's term is the constant 0 and the root's own compact 500 plays no
    // part: max(0, 90) = 90.
    add(sized("compact percent on the root: the parent's term is 0", B::CompactPercent, 1, 90), [](SizeCase& c) {
        c.onRoot = true;
        c.compact = 500;
        c.available = 90;
    });
    // 300 - 10 - 20 = 270.
    add(sized("full simple less the outer borders", B::FullSimple, 0, 270), [](SizeCase& c) {
        c.available = 300;
        c.outerLead = 10;
        c.outerTrail = 20;
    });
    // A scrollable area adds its scroller to the full size: 300 + 12 = 312.
    add(sized("full simple with the scroller", B::FullSimple, 0, 312), [](SizeCase& c) {
        c.available = 300;
        c.scrollable = true;
        c.scroller = 12;
    });
    // Written into the min property: 300 / 3 = 100, less 5 + 5, gives 90.
    add(sized("min balanced", B::MinBalanced, 0, 90), [](SizeCase& c) {
        c.available = 300;
        c.placedChildren = 3;
        c.outerLead = c.outerTrail = 5;
    });
    add(sized("min balanced on the root keeps the value", B::MinBalanced, 0, 40), [](SizeCase& c) {
        c.onRoot = true;
        c.min = 40;
    });
    add(sized("min compact", B::MinCompact, 0, 57), [](SizeCase& c) {
        c.compact = 50;
        c.innerLead = 3;
        c.innerTrail = 4;
    });
    // 300 × 0.5 - 10 = 140; only the lead border is set.
    add(sized("min percent", B::MinPercent, 0.5, 140), [](SizeCase& c) {
        c.available = 300;
        c.outerLead = 10;
    });
    add(sized("min percent limited to 1", B::MinPercent, 3, 300), [](SizeCase& c) { c.available = 300; });
    // Written into the max property: 400 × 0.25 = 100.
    add(sized("max percent", B::MaxPercent, 0.25, 100), [](SizeCase& c) { c.available = 400; });
    return v;
}();

// Calls the axis's builder through its member pointer; only the builders taking an argument read
// arg.
void build(CViewArea* area, const AxisOps& ax, Builder b, double arg) {
    switch (b) {
    case Builder::Balanced: (area->*ax.balanced)(); break;
    case Builder::Compact: (area->*ax.compactKind)(); break;
    case Builder::CompactPercent: (area->*ax.compactPercent)(arg); break;
    case Builder::FullSimple: (area->*ax.fullSimple)(); break;
    case Builder::Absolute: (area->*ax.absolute)(arg); break;
    case Builder::Percent: (area->*ax.percent)(arg); break;
    case Builder::MinBalanced: (area->*ax.minBalanced)(); break;
    case Builder::MinCompact: (area->*ax.minCompact)(); break;
    case Builder::MinPercent: (area->*ax.minPercent)(arg); break;
    case Builder::MaxPercent: (area->*ax.maxPercent)(arg); break;
    }
}

// The min builders write the min property, MaxPercent the max, all others the size itself.
int targetOf(const AxisOps& ax, Builder b) {
    switch (b) {
    case Builder::MinBalanced:
    case Builder::MinCompact:
    case Builder::MinPercent: return ax.min;
    case Builder::MaxPercent: return ax.max;
    default: return ax.size;
    }
}

TEST(CViewAreaSizeTest, SizeProgramsForWidthAndHeight) {
    for (const AxisOps* axis : kAxes) {
        const AxisOps& ax = *axis;
        for (const SizeCase& c : kSizeCases) {
            SCOPED_TRACE(std::string(ax.name) + ": " + c.name);
            LayoutTree tree;
            // The root is created scrollable only for root cases that ask for it; otherwise
            // scrollable applies to the child area.
            CViewArea* root = tree.root(c.onRoot && c.scrollable);
            root->setScales(1.0, c.pixelRatio);
            // Root cases have no parent, so the parent-only inputs (placed child count, parent
            // compact size) are skipped.
            CViewArea* parent = c.onRoot ? nullptr : tree.child(root);
            CViewArea* area = c.onRoot ? root : tree.child(parent, c.scrollable);
            if (parent) {
                LayoutTree::set(parent, CViewArea::kPlacedChildCount, c.placedChildren);
                (parent->*ax.setCompact)(c.parentCompact);
            }
            LayoutTree::set(area, ax.available, c.available);
            (area->*ax.setOuterLead)(c.outerLead);
            (area->*ax.setOuterTrail)(c.outerTrail);
            (area->*ax.setInnerLead)(c.innerLead);
            (area->*ax.setInnerTrail)(c.innerTrail);
            (area->*ax.setCompact)(c.compact);
            (area->*ax.setMin)(c.min);
            (area->*ax.setMax)(c.max);
            (area->*ax.setScroller)(c.scroller);
            // Building comes after every input is set, and the property is read right after
            // without a layout pass, so the program's first evaluation must produce the expected
            // value.
            build(area, ax, c.builder, c.arg);
            EXPECT_EQ(area->property(targetOf(ax, c.builder)), c.expected);
        }
    }
}

TEST(CViewAreaSizeTest, BuildersSetTheSizeKindOfTheirAxis) {
    // MinCompact writes the min property, so the size kind stays at kSizeNone.
    const std::pair<Builder, std::uint32_t> kinds[] = {
        {Builder::Balanced, CViewArea::kSizeBalanced},     {Builder::Compact, CViewArea::kSizeCompact},
        {Builder::CompactPercent, CViewArea::kSizeCompactPercent}, {Builder::FullSimple, CViewArea::kSizeFullSimple},
        {Builder::Absolute, CViewArea::kSizeAbsolute},     {Builder::Percent, CViewArea::kSizePercent},
        {Builder::MinCompact, CViewArea::kSizeNone},
    };
    for (const AxisOps* axis : kAxes) {
        for (const auto& [builder, kind] : kinds) {
            LayoutTree tree;
            CViewArea* area = tree.child(tree.root());
            build(area, *axis, builder, 0.5);
            EXPECT_EQ((area->*axis->kind)(), kind) << axis->name << " " << int(builder);
            // The other axis must be unaffected by a builder on this one.
            const AxisOps* other = axis == &kWidth ? &kHeight : &kWidth;
            EXPECT_EQ((area->*other->kind)(), CViewArea::kSizeNone);
        }
    }
}

TEST(CViewAreaSizeTest, MinBalancedOnTheRootDropsTheProgram) {
    LayoutTree tree;
    CViewArea* root = tree.root();
    root->setMinWidth(40);
    // On the root this builder leaves no words in the min property, so the value set just before
    // stays as a plain value.
    root->setMinWidthBalanced();
    EXPECT_TRUE(LayoutTree::words(root, CViewArea::kMinWidth).empty());
    // Changing the scales would re-evaluate a program; the unchanged 40 shows none is left.
    root->setScales(2.0, 1.0);
    EXPECT_EQ(root->property(CViewArea::kMinWidth), 40.0);
}

// ---- Automatic compact size ----

// Sides named for the width; the height runs the same case with left and
// top, right and bottom swapped.
enum class Side { Left, Right, Top, Bottom, Full, Inline, Overlay };

// One docked or undocked child of the area whose automatic compact size is built; the side is
// mapped to a placement per axis by placementOf.
struct AutoChild {
    Side side;
    std::uint32_t kind;  // 0, 1, 4, 5 or 6
    double size;         // the size, or for kind 4 the available size
    double compact = 0, innerLead = 0, innerTrail = 0, outerLead = 0, outerTrail = 0;
    bool visible = true;
};

// expected is the compact size built by autoCompact for this axis; rows adds inline rows through
// addRow before building.
struct AutoCase {
    const char* name;
    std::vector<AutoChild> children;
    double expected;
    // Inline rows with fixed main extents and fixed cross extents (the plain
    // extents hold 999, which must not count); along: rows run along the axis.
    std::vector<std::pair<double, double>> rows = {};
    bool along = true;
};

// For the height, left and top swap and right and bottom swap, so each case keeps its meaning
// along the axis under test.
std::uint32_t placementOf(Side side, bool horizontal) {
    switch (side) {
    case Side::Left: return horizontal ? CViewArea::kPlaceLeft : CViewArea::kPlaceTop;
    case Side::Right: return horizontal ? CViewArea::kPlaceRight : CViewArea::kPlaceBottom;
    case Side::Top: return horizontal ? CViewArea::kPlaceTop : CViewArea::kPlaceLeft;
    case Side::Bottom: return horizontal ? CViewArea::kPlaceBottom : CViewArea::kPlaceRight;
    case Side::Full: return CViewArea::kPlaceFull;
    case Side::Inline: return CViewArea::kPlaceInline;
    case Side::Overlay: return CViewArea::kPlaceOverlay;
    }
    // Reached only for a Side value outside the enum.
    return 0;
}

constexpr std::uint32_t k5 = CViewArea::kSizeAbsolute;

// Traces: 50 + 30 + 120 = 200 when the top child comes after the left ones, but only max(120, 50 +
// 30) = 120 when it comes first; borders count as 50 + 2 + 4 + 40 + 5 + 6 = 107; the full-simple
// child counts 40 + 3 + 5 + 2 + 4 = 54; rows along the axis give max(100, 150) = 150, across it 40
// + 60 = 100, and 150 + 30 = 180 with a left child.
const std::vector<AutoCase> kAutoCases = {
    {"no children", {}, 0},
    {"left 50, left 30, top 120: top stands in the middle",
     {{Side::Left, k5, 50}, {Side::Left, k5, 30}, {Side::Top, k5, 120}},
     200},
    {"top 120, left 50, left 30", {{Side::Top, k5, 120}, {Side::Left, k5, 50}, {Side::Left, k5, 30}}, 120},
    {"a bottom child in the middle counts twice", {{Side::Left, k5, 50}, {Side::Bottom, k5, 90}}, 140},
    {"a bottom child not in the middle", {{Side::Bottom, k5, 90}, {Side::Left, k5, 50}}, 90},
    {"full and right children add up", {{Side::Full, k5, 70}, {Side::Right, k5, 25}, {Side::Left, k5, 30}}, 125},
    {"outer borders count", {{Side::Left, k5, 50, 0, 0, 0, 2, 4}, {Side::Top, k5, 40, 0, 0, 0, 5, 6}}, 107},
    {"kinds 1 and 6 do not count",
     {{Side::Left, k5, 50}, {Side::Top, CViewArea::kSizeBalanced, 400}, {Side::Left, CViewArea::kSizePercent, 400}},
     50},
    {"kind 4 counts its compact size and inner borders",
     {{Side::Left, CViewArea::kSizeFullSimple, 300, 40, 3, 5, 2, 4}},
     54},
    {"kind 0 counts its size", {{Side::Left, CViewArea::kSizeNone, 33}}, 33},
    {"hidden children do not count", {{Side::Left, k5, 50, 0, 0, 0, 0, 0, false}, {Side::Left, k5, 30}}, 30},
    {"inline and overlay children are not docked", {{Side::Left, k5, 50}, {Side::Overlay, k5, 300}, {Side::Inline, k5, 400}},
     50},
    {"rows along the axis: the longest", {{Side::Inline, k5, 10}}, 150, {{100, 40}, {150, 60}}, true},
    {"rows across the axis: their sum", {{Side::Inline, k5, 10}}, 100, {{100, 40}, {150, 60}}, false},
    {"with rows no child stands in the middle", {{Side::Inline, k5, 10}, {Side::Left, k5, 30}, {Side::Top, k5, 200}},
     200, {{100, 40}, {150, 60}}, true},
    {"rows plus the docked sum", {{Side::Inline, k5, 10}, {Side::Left, k5, 30}}, 180, {{100, 40}, {150, 60}}, true},
};

// Adds a row of plain extents owned by the area, as the inline rebuild would.
void addRow(CViewArea* area, double fixedMain, double fixedCross) {
    // Each of the four row extents is a fresh solver variable owned by the area; the row keeps
    // both its index and a pointer to the variable's value.
    CViewAreaSolver* solver = area->solver();
    CInlineRow row{};
    CSolverVariable* v = nullptr;
    row.mainExtent = std::uint32_t(solver->newVariable(area, &v));
    row.mainValue = &v->value;
    row.fixedMainExtent = std::uint32_t(solver->newVariable(area, &v));
    row.fixedMainValue = &v->value;
    row.crossExtent = std::uint32_t(solver->newVariable(area, &v));
    row.crossValue = &v->value;
    row.fixedCrossExtent = std::uint32_t(solver->newVariable(area, &v));
    row.fixedCrossValue = &v->value;
    // The plain extents hold 999 so that any case whose expected value stays small shows the
    // builder reads only the fixed extents.
    solver->setValue(int(row.mainExtent), 999);
    solver->setValue(int(row.crossExtent), 999);
    solver->setValue(int(row.fixedMainExtent), fixedMain);
    solver->setValue(int(row.fixedCrossExtent), fixedCross);
    area->inlineRows().add(row);
}

// Borders and compact size are set before the size kind, so each kind's program sees its inputs;
// the available size is set to c.size as well.
void makeChild(LayoutTree& tree, CViewArea* parent, const AutoChild& c, const AxisOps& ax) {
    CViewArea* child = tree.child(parent);
    child->setPlacement(int(placementOf(c.side, &ax == &kWidth)));
    (child->*ax.setOuterLead)(c.outerLead);
    (child->*ax.setOuterTrail)(c.outerTrail);
    (child->*ax.setInnerLead)(c.innerLead);
    (child->*ax.setInnerTrail)(c.innerTrail);
    (child->*ax.setCompact)(c.compact);
    LayoutTree::set(child, ax.available, c.size);
    switch (c.kind) {
    // For kSizeNone the size is a plain value, with no program behind it.
    case CViewArea::kSizeNone: LayoutTree::set(child, ax.size, c.size); break;
    case CViewArea::kSizeBalanced: (child->*ax.balanced)(); break;
    case CViewArea::kSizeFullSimple: (child->*ax.fullSimple)(); break;
    case CViewArea::kSizeAbsolute: (child->*ax.absolute)(c.size); break;
    // A percent child uses factor 1, so with no borders its size equals the 400 available.
    case CViewArea::kSizePercent: (child->*ax.percent)(1.0); break;
    default: FAIL() << "kind " << c.kind;
    }
    child->setVisible(c.visible);
}

TEST(CViewAreaSizeTest, AutomaticCompactSizeForWidthAndHeight) {
    for (const AxisOps* axis : kAxes) {
        const AxisOps& ax = *axis;
        for (const AutoCase& c : kAutoCases) {
            SCOPED_TRACE(std::string(ax.name) + ": " + c.name);
            LayoutTree tree;
            CViewArea* area = tree.child(tree.root());
            (area->*ax.setCompact)(777);  // a value and a program to replace
            for (const AutoChild& child : c.children) makeChild(tree, area, child, ax);
            // Rows run along the width axis when the area's inline flow is not vertical, and along
            // the height axis when it is.
            area->setInlineVertical(&ax == &kWidth ? !c.along : c.along);
            for (const auto& [fixedMain, fixedCross] : c.rows) addRow(area, fixedMain, fixedCross);
            (area->*ax.autoCompact)();
            EXPECT_EQ(area->property(ax.compact), c.expected);
            // With no children the builder leaves 0 and drops the 777 program entirely rather than
            // compiling an empty sum.
            if (c.children.empty()) {
                EXPECT_TRUE(LayoutTree::words(area, ax.compact).empty());
            }
        }
    }
}

// ---- Words ----

class SizeWords : public testing::Test {
protected:
    // A three-level tree so that area has both a parent whose variables its programs can reference
    // and a root holding the scale variables.
    void SetUp() override {
        root = tree.root();
        parent = tree.child(root);
        area = tree.child(parent);
        solver = root->solver();
    }
    std::uint32_t var(const CViewArea* a, int property) const { return a->propertyVariable(property); }
    // Returns the index the solver gives the constant, which the test compares against the index
    // inside the expected words.
    std::uint32_t constant(double x) const { return std::uint32_t(solver->addConstant(x)); }

    // Builds, checks the words, then builds again with the same settings:
    // the same words, and no evaluation (an out-of-band value survives).
    template <typename Build>
    void expectWords(CViewArea* a, int property, Build build, const Words& expected) {
        // The first build compiles the program; queues are drained so the second build's effects
        // stand alone.
        build();
        EXPECT_EQ(LayoutTree::words(a, property), expected);
        LayoutTree::drainQueues(solver);
        CSolverVariable* v = solver->findVariable(int(var(a, property)));
        // A value no program would produce; if the second build re-evaluated, it would be
        // overwritten.
        v->value = -12345.0;
        build();
        EXPECT_EQ(LayoutTree::words(a, property), expected);
        EXPECT_EQ(v->value, -12345.0);
        // An unchanged rebuild must not queue any area for a geometry update either.
        EXPECT_EQ(solver->geometryQueue(), nullptr);
    }

    LayoutTree tree;
    CViewArea* root = nullptr;
    CViewArea* parent = nullptr;
    CViewArea* area = nullptr;
    CViewAreaSolver* solver = nullptr;
};

// Available and placed count feed the division with the available size as fallback, then both
// outer borders are subtracted before clamp and round.
TEST_F(SizeWords, BalancedWidth) {
    const CViewArea* a = area;
    expectWords(area, CViewArea::kWidth, [&] { area->setWidthBalanced(); },
                {opVar, var(a, CViewArea::kAvailableWidth), opVar, var(parent, CViewArea::kPlacedChildCount), opVar,
                 var(a, CViewArea::kAvailableWidth), opDivOr, opVar, var(a, CViewArea::kOuterBorderLeft), opSub,
                 opVar, var(a, CViewArea::kOuterBorderRight), opSub, opVar, var(a, CViewArea::kMinWidth), opVar,
                 var(a, CViewArea::kMaxWidth), opClamp, opRound});
}

// The root snaps to points: after the clamp it divides by the pixel ratio, rounds, multiplies back
// and rounds again.
TEST_F(SizeWords, CompactHeightOfTheRootSnaps) {
    const std::uint32_t ratio = root->pixelRatioVariable();
    expectWords(root, CViewArea::kHeight, [&] { root->setHeightCompact(); },
                {opVar, var(root, CViewArea::kCompactHeight), opVar, var(root, CViewArea::kInnerBorderTop), opAdd,
                 opVar, var(root, CViewArea::kInnerBorderBottom), opAdd, opVar, var(root, CViewArea::kMinHeight),
                 opVar, var(root, CViewArea::kMaxHeight), opClamp, opVar, ratio, opDiv, opRound, opVar, ratio, opMul,
                 opRound});
}

// The factor 0.5 appears as a constant multiply after the max and before the clamp, with no final
// round.
TEST_F(SizeWords, CompactPercentWidth) {
    expectWords(area, CViewArea::kWidth, [&] { area->setWidthCompactPercent(0.5); },
                {opVar, var(parent, CViewArea::kCompactWidth), opVar, var(area, CViewArea::kAvailableWidth), opVar,
                 var(area, CViewArea::kOuterBorderLeft), opSub, opVar, var(area, CViewArea::kOuterBorderRight), opSub,
                 opMax, opConst, constant(0.5), opMul, opVar, var(area, CViewArea::kMinWidth), opVar,
                 var(area, CViewArea::kMaxWidth), opClamp});
    // On the root the parent's compact width is the constant 0; f = 1 rounds.
    expectWords(root, CViewArea::kWidth, [&] { root->setWidthCompactPercent(1.0); },
                {opConst, constant(0.0), opVar, var(root, CViewArea::kAvailableWidth), opVar,
                 var(root, CViewArea::kOuterBorderLeft), opSub, opVar, var(root, CViewArea::kOuterBorderRight), opSub,
                 opMax, opVar, var(root, CViewArea::kMinWidth), opVar, var(root, CViewArea::kMaxWidth), opClamp,
                 opRound});
}

// The factor 2 is limited to 1, so the program has no constant or multiply, but ends with a round.
TEST_F(SizeWords, PercentHeightWithFactorOneHasNoMultiplication) {
    expectWords(area, CViewArea::kHeight, [&] { area->setHeightPercent(2.0); },
                {opVar, var(area, CViewArea::kAvailableHeight), opVar, var(area, CViewArea::kOuterBorderTop), opSub,
                 opVar, var(area, CViewArea::kOuterBorderBottom), opSub, opVar, var(area, CViewArea::kMinHeight),
                 opVar, var(area, CViewArea::kMaxHeight), opClamp, opRound});
}

// With layout scale 2, the absolute 30 is stored as the constant 15 times the scale variable.
TEST_F(SizeWords, AbsoluteWidthIsNormalisedByTheScale) {
    root->setScales(2.0, 1.0);
    expectWords(area, CViewArea::kWidth, [&] { area->setWidth(30); },
                {opConst, constant(15.0), opVar, root->layoutScaleVariable(), opMul, opVar,
                 var(area, CViewArea::kMinWidth), opVar, var(area, CViewArea::kMaxWidth), opClamp, opRound});
    EXPECT_EQ(area->property(CViewArea::kWidth), -12345.0);  // the untouched rebuild
    // The scale change re-evaluates the program: 15 × 3 = 45.
    root->setScales(3.0, 1.0);
    EXPECT_EQ(area->property(CViewArea::kWidth), 45.0);
}

// Borders are scaled the same way: the constant times the layout scale, rounded.
TEST_F(SizeWords, ScaledBorder) {
    expectWords(area, CViewArea::kOuterBorderTop, [&] { area->setOuterBorderTop(7); },
                {opConst, constant(7.0), opVar, root->layoutScaleVariable(), opMul, opRound});
}

// Two left children and one top child; the top child, coming last, is the one that stands in the
// middle.
TEST_F(SizeWords, AutomaticCompactWidth) {
    CViewArea* children[3];
    const std::uint32_t modes[3] = {CViewArea::kPlaceLeft, CViewArea::kPlaceLeft, CViewArea::kPlaceTop};
    for (int i = 0; i < 3; ++i) {
        children[i] = tree.child(area);
        children[i]->setPlacement(int(modes[i]));
        children[i]->setWidth(10.0 * (i + 1));
    }
    // The sum starts from the constant 0 and adds each child's width and both outer borders.
    Words expected = {opConst, constant(0.0)};
    for (CViewArea* child : children)  // the top child stands in the middle
        expected.insert(expected.end(), {opVar, var(child, CViewArea::kWidth), opAdd, opVar,
                                         var(child, CViewArea::kOuterBorderLeft), opAdd, opVar,
                                         var(child, CViewArea::kOuterBorderRight), opAdd});
    // The middle child's own extent is the second candidate; a count of 2 before opMaxN takes the
    // larger of the sum and this extent.
    expected.insert(expected.end(), {opVar, var(children[2], CViewArea::kWidth), opVar,
                                     var(children[2], CViewArea::kOuterBorderLeft), opAdd, opVar,
                                     var(children[2], CViewArea::kOuterBorderRight), opAdd, opConst, constant(2.0),
                                     opMaxN});
    expectWords(area, CViewArea::kCompactWidth, [&] { area->buildAutoCompactWidth(); }, expected);
}

}  // namespace
