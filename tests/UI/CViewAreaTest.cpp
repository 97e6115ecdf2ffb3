/*
 * Tests for CViewArea on a LayoutTree: construction defaults, properties that follow the layout
 * scale with rounding, compact-size flags, placement rules for scroller parts, ratio bounds and
 * scroll-only properties. They also cover how visibility changes spread, which setters queue
 * rebuilds or geometry updates, opaque borders, dump output, and what destruction leaves behind.
 * Each test builds its own tree and drains the solver's queues before the step it checks, so a
 * queue assertion sees only that step.
 */
#include "UI/CViewArea.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/ObjectTestSupport.h"
#include "UI/LayoutTestSupport.h"

namespace {

using Areas = std::vector<CViewArea*>;

// Non-finite inputs for the setters, which turn them into a plain 0.
const double kViewAreaInf = std::numeric_limits<double>::infinity();
const double kViewAreaNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CViewAreaTest, ConstructionDefaults) {
    LayoutTree tree;
    CViewArea* root = tree.root();
    EXPECT_EQ(root->root(), root);
    EXPECT_EQ(root->parent(), nullptr);
    EXPECT_EQ(root->placement(), CViewArea::kPlaceFull);
    EXPECT_EQ(root->property(CViewArea::kMaxWidth), 999999.0);
    EXPECT_EQ(root->property(CViewArea::kMaxHeight), 999999.0);
    EXPECT_EQ(root->layoutScale(), 1.0);
    EXPECT_EQ(root->pixelRatio(), 1.0);
    const CViewScaleRecord& scales = *root->scaleRecord();
    EXPECT_EQ(std::vector<double>({scales.pixelRatio, scales.invPixelRatio, scales.layoutScale, scales.invLayoutScale}),
              std::vector<double>(4, 1.0));
    EXPECT_TRUE(root->isVisible());
    EXPECT_TRUE(root->isEffectiveVisible());
    EXPECT_TRUE(root->isAutoCompactWidth());
    EXPECT_TRUE(root->isAutoCompactHeight());
    // The root has 25 properties; the scrollable child below has 31.
    EXPECT_EQ(root->propertyCount(), 25);
    EXPECT_EQ(root->widthKind(), CViewArea::kSizeNone);

    LayoutTree::drainQueues(root->solver());
    // Set before the child exists, so the child is created at scale 2.
    root->setScales(2.0, 1.0);
    CViewArea* panel = tree.child(root, true);
    EXPECT_EQ(root->children().count(), 1);
    EXPECT_EQ(panel->root(), root);
    EXPECT_EQ(panel->solver(), root->solver());
    EXPECT_EQ(panel->placement(), CViewArea::kPlacementNone);
    EXPECT_EQ(panel->property(CViewArea::kMaxWidth), 999999.0);  // normalised at scale 2
    EXPECT_EQ(panel->propertyCount(), 31);
    EXPECT_EQ(panel->property(CViewArea::kRatioX), 1.0);
    EXPECT_EQ(panel->property(CViewArea::kRatioY), 1.0);
    EXPECT_EQ(panel->minRatioX(), 0.0001);
    // Adding the child queues its parent for a rebuild.
    EXPECT_EQ(queued(root->solver()->rebuildQueue()), Areas{root});
    root->setScales(3.0, 1.0);  // then it follows the scale: 499999.5 x 3, rounded
    EXPECT_EQ(panel->property(CViewArea::kMaxWidth), 1499999.0);
}

TEST(CViewAreaTest, ChildrenInheritInScrollerAndEffectiveVisibility) {
    LayoutTree tree;
    CViewArea* root = tree.root(true);
    CViewArea* bar = tree.child(root);
    bar->setPlacement(CViewArea::kPlaceScrollerV);
    bar->setVisible(false);
    // Created under a hidden scroller part: it inherits the in-scroller flag and effective
    // invisibility, but its own visible flag stays set.
    CViewArea* thumb = tree.child(bar);
    EXPECT_TRUE(thumb->isInScroller());
    EXPECT_FALSE(thumb->isEffectiveVisible());
    EXPECT_TRUE(thumb->isVisible());
}

// A property setter run at one layout scale and read there and at another.
struct ScaleCase {
    const char* name;
    void (*set)(CViewArea&);
    int property;
    // scaleAtSet is the root's layout scale when the setter runs and atSet the value read then;
    // afterScale is read once the scale is switched to newScale.
    double scaleAtSet;
    double atSet;
    double newScale;
    double afterScale;
    bool plain;  // a plain value, no program
};

// Outer borders and min sizes read as pixels at first, then scale in proportion: 3 at scale 2,
// then 3 / 2 × 3 = 4.5, rounded to 5. Inner borders are design units: 3 reads 6 at scale 2 and 9
// at scale 3.
const ScaleCase kScaleCases[] = {
    {"outer border: pixels now, then in proportion", [](CViewArea& a) { a.setOuterBorderLeft(3); },
     CViewArea::kOuterBorderLeft, 2, 3, 3, 5, false},  // 1.5 x 3 = 4.5 rounds to 5
    {"inner border: design units", [](CViewArea& a) { a.setInnerBorderLeft(3); }, CViewArea::kInnerBorderLeft, 2, 6, 3,
     9, false},
    {"every border side", [](CViewArea& a) { a.setInnerBorderBottom(1); }, CViewArea::kInnerBorderBottom, 2, 2, 3, 3,
     false},
    {"outer border bottom", [](CViewArea& a) { a.setOuterBorderBottom(4); }, CViewArea::kOuterBorderBottom, 2, 4, 1, 2,
     false},
    {"without rounding", [](CViewArea& a) { a.setProperty(CViewArea::kOuterBorderTop, false, true, 3); },
     CViewArea::kOuterBorderTop, 2, 3, 3, 4.5, false},
    {"-0.4 unnormalised rounds to 0", [](CViewArea& a) { a.setProperty(CViewArea::kInnerBorderTop, true, false, -0.4); },
     CViewArea::kInnerBorderTop, 1, 0, 2, -1, false},  // -0.8 rounds to -1
    {"compact -5 counts as 0", [](CViewArea& a) { a.setCompactWidth(-5); }, CViewArea::kCompactWidth, 1, 0, 2, 0, true},
    {"min width", [](CViewArea& a) { a.setMinWidth(10); }, CViewArea::kMinWidth, 2, 10, 3, 15, false},
    {"max height", [](CViewArea& a) { a.setMaxHeight(-3); }, CViewArea::kMaxHeight, 1, 0, 2, 0, true},
    {"0 gives a plain 0",
     [](CViewArea& a) {
         a.setOuterBorderRight(4);
         // Replacing a value with 0 drops the program and leaves a plain 0.
         a.setOuterBorderRight(0);
     },
     CViewArea::kOuterBorderRight, 1, 0, 3, 0, true},
    {"infinity gives a plain 0",
     [](CViewArea& a) {
         a.setOuterBorderRight(4);
         a.setOuterBorderRight(kViewAreaInf);
     },
     CViewArea::kOuterBorderRight, 1, 0, 3, 0, true},
    {"minus infinity gives a plain 0",
     [](CViewArea& a) {
         a.setInnerBorderRight(4);
         a.setInnerBorderRight(-kViewAreaInf);
     },
     CViewArea::kInnerBorderRight, 1, 0, 3, 0, true},
    {"NaN gives a plain 0",
     [](CViewArea& a) {
         a.setMinHeight(4);
         a.setMinHeight(kViewAreaNaN);
     },
     CViewArea::kMinHeight, 1, 0, 3, 0, true},
};

TEST(CViewAreaTest, ScaledPropertiesFollowTheLayoutScale) {
    for (const ScaleCase& c : kScaleCases) {
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        CViewArea* root = tree.root();
        // The scale is set before the child is made, so the setter runs at scaleAtSet.
        root->setScales(c.scaleAtSet, 1.0);
        CViewArea* area = tree.child(root);
        c.set(*area);
        EXPECT_EQ(area->property(c.property), c.atSet);
        // An empty word list means a plain value with no program.
        EXPECT_EQ(LayoutTree::words(area, c.property).empty(), c.plain);
        root->setScales(c.newScale, 1.0);
        EXPECT_EQ(area->property(c.property), c.afterScale);
    }
}

TEST(CViewAreaTest, CompactSizeSettersClearTheirAutomaticFlag) {
    LayoutTree tree;
    CViewArea* area = tree.child(tree.root());
    // Each compact setter clears only its own axis's automatic flag.
    area->setCompactHeight(30);
    EXPECT_TRUE(area->isAutoCompactWidth());
    EXPECT_FALSE(area->isAutoCompactHeight());
    EXPECT_EQ(area->property(CViewArea::kCompactHeight), 30.0);
    // A negative width still clears the flag; the value reads 0.
    area->setCompactWidth(-5);
    EXPECT_FALSE(area->isAutoCompactWidth());
}

TEST(CViewAreaTest, ScrollerPlacementNeedsAScrollableParent) {
    LayoutTree tree;
    CViewArea* root = tree.root();
    CViewArea* plainParent = tree.child(root);
    CViewArea* scroller = tree.child(plainParent);
    // The handler's name ends the log line below.
    tree.handlerOf(scroller)->name = "win.panel.bar";
    LayoutTree::drainQueues(root->solver());
    {
        LogCapture log;
        scroller->setPlacement(CViewArea::kPlaceScrollerH);
        EXPECT_EQ(log.lines, std::vector<std::string>{
                                 "Invalid placement 10, parent view does not support scrolling // win.panel.bar"});
    }
    // The refused scroller placement falls back to inline, and only the parent is queued for
    // rebuild.
    EXPECT_EQ(scroller->placement(), CViewArea::kPlaceInline);
    EXPECT_TRUE(scroller->isInScroller());
    EXPECT_EQ(queued(root->solver()->rebuildQueue()), Areas{plainParent});
    scroller->setPlacement(CViewArea::kPlaceLeft);
    EXPECT_TRUE(scroller->isInScroller());  // never cleared

    CViewArea* scrollable = tree.child(root, true);
    CViewArea* bar = tree.child(scrollable);
    // The parent is scrollable, so the scroller placement is kept.
    bar->setPlacement(CViewArea::kPlaceScrollerP);
    EXPECT_EQ(bar->placement(), CViewArea::kPlaceScrollerP);
    EXPECT_TRUE(bar->isInScroller());

    bar->setPlacement(CViewArea::kPlaceFull);
    // The expected flags show that moving to full placement clears only the automatic compact
    // width.
    EXPECT_FALSE(bar->isAutoCompactWidth());
    EXPECT_TRUE(bar->isAutoCompactHeight());

    root->setPlacement(CViewArea::kPlaceLeft);
    // The root's placement stays full whatever is set.
    EXPECT_EQ(root->placement(), CViewArea::kPlaceFull);
}

TEST(CViewAreaTest, RatiosKeepTheirLowerBounds) {
    struct Case {
        const char* name;
        bool scrollable;
        void (*set)(CViewArea&);
        double ratioX;
        double minRatioX;
    };
    // Worked cases: a ratio is raised to at least the minimum and has no upper bound; the minimum
    // is held within 0.0001 to 1 and does not lower or raise a ratio already set; a non-scrollable
    // area ignores the setter and reads 0.
    const Case cases[] = {
        {"below the minimum", true, [](CViewArea& a) { a.setRatioX(0.00001); }, 0.0001, 0.0001},
        {"no upper bound", true, [](CViewArea& a) { a.setRatioX(4); }, 4, 0.0001},
        {"minimum limited to 1, ratio untouched", true, [](CViewArea& a) { a.setMinRatioX(5); }, 1, 1},
        {"minimum raised to 0.0001", true,
         [](CViewArea& a) {
             a.setRatioX(0.5);
             a.setMinRatioX(-1);
         },
         0.5, 0.0001},
        {"the minimum applies to the next ratio", true,
         [](CViewArea& a) {
             a.setMinRatioX(0.25);
             a.setRatioX(0.1);
         },
         0.25, 0.25},
        {"not scrollable: nothing", false, [](CViewArea& a) { a.setRatioX(4); }, 0, 0.0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        CViewArea* area = tree.child(tree.root(), c.scrollable);
        c.set(*area);
        EXPECT_EQ(area->property(CViewArea::kRatioX), c.ratioX);
        EXPECT_EQ(area->minRatioX(), c.minRatioX);
        // Untouched here, so it shows its default: 1 on scrollable areas, 0 otherwise.
        EXPECT_EQ(area->property(CViewArea::kRatioY), c.scrollable ? 1.0 : 0.0);
    }
}

TEST(CViewAreaTest, ScrollPropertiesExistOnlyOnScrollableAreas) {
    LayoutTree tree;
    CViewArea* root = tree.root();
    CViewArea* flat = tree.child(root);
    CViewArea* scrolled = tree.child(root, true);
    for (CViewArea* area : {flat, scrolled}) {
        area->setOffsetX(0.25);
        area->setOffsetY(0.5);
        area->setRatioY(0.3);
        area->setScrollerWidth(12);
        area->setScrollerHeight(8);
    }
    // A non-scrollable area has no variable for these properties, so each setter is ignored and
    // each read gives 0.
    EXPECT_EQ(flat->propertyVariable(CViewArea::kOffsetX), CViewArea::kNoVariable);
    for (int p = CViewArea::kOffsetX; p < CViewArea::kPropertyCount; ++p) EXPECT_EQ(flat->property(p), 0.0) << p;
    EXPECT_EQ(scrolled->property(CViewArea::kOffsetX), 0.25);
    EXPECT_EQ(scrolled->property(CViewArea::kOffsetY), 0.5);
    EXPECT_EQ(scrolled->property(CViewArea::kRatioY), 0.3);
    root->setScales(2.0, 1.0);
    // Scroller sizes are scaled properties: 12 at scale 2 reads 24.
    EXPECT_EQ(scrolled->property(CViewArea::kScrollerWidth), 24.0);
    EXPECT_EQ(scrolled->property(CViewArea::kScrollerHeight), 16.0);
    EXPECT_EQ(scrolled->property(CViewArea::kOffsetX), 0.25);  // plain values do not scale
}

TEST(CViewAreaTest, HidingASubtreeQueuesTheParentOfEveryChangedArea) {
    LayoutTree tree;
    CViewArea* root = tree.root();
    CViewArea* a = tree.child(root);
    CViewArea* b = tree.child(a);
    CViewArea* c = tree.child(a);
    CViewArea* d = tree.child(b);
    // Hidden beforehand, so hiding a later changes nothing for c.
    c->setVisible(false);
    CViewAreaSolver* solver = root->solver();
    LayoutTree::drainQueues(solver);

    a->setVisible(false);
    for (CViewArea* area : {a, b, c, d}) EXPECT_FALSE(area->isEffectiveVisible());
    EXPECT_TRUE(b->isVisible());
    // d's change queues b, b's queues a, a's queues the root; c had nothing to change.
    EXPECT_EQ(queued(solver->rebuildQueue()), (Areas{b, a, root}));
    LayoutTree::drainQueues(solver);

    d->setVisible(false);  // under a hidden parent: stored only
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(solver->rebuildQueue(), nullptr);

    // a and b become visible again. c and d stay hidden by their own flags, so the queue holds a
    // (from b's change) and root (from a's).
    a->setVisible(true);
    EXPECT_TRUE(a->isEffectiveVisible());
    EXPECT_TRUE(b->isEffectiveVisible());
    EXPECT_FALSE(c->isEffectiveVisible());
    EXPECT_FALSE(d->isEffectiveVisible());
    EXPECT_EQ(queued(solver->rebuildQueue()), (Areas{a, root}));
    LayoutTree::drainQueues(solver);

    // Hiding the root has no effect and queues nothing.
    root->setVisible(false);
    EXPECT_TRUE(root->isVisible());
    EXPECT_TRUE(root->isEffectiveVisible());
    EXPECT_EQ(solver->rebuildQueue(), nullptr);
}

TEST(CViewAreaTest, SettingsQueueTheRebuildTheyNeed) {
    struct Case {
        const char* name;
        void (*set)(CViewArea&);
        bool queuesParent;
        bool queuesItself;
    };
    // Changed alignments and any new-row or placement call queue the parent. Inline settings queue
    // the area itself, even when unchanged. The opaque border queues nothing.
    const Case cases[] = {
        {"unchanged alignment-h", [](CViewArea& a) { a.setAlignmentH(0); }, false, false},
        {"changed alignment-h", [](CViewArea& a) { a.setAlignmentH(-1); }, true, false},
        {"changed alignment-v", [](CViewArea& a) { a.setAlignmentV(1); }, true, false},
        {"unchanged new-row flag", [](CViewArea& a) { a.setNewInlineRow(false); }, true, false},
        {"placement", [](CViewArea& a) { a.setPlacement(CViewArea::kPlaceTop); }, true, false},
        {"unchanged inline alignment-h", [](CViewArea& a) { a.setInlineAlignmentH(0); }, false, true},
        {"inline alignment-v", [](CViewArea& a) { a.setInlineAlignmentV(1); }, false, true},
        {"unchanged inline-vertical", [](CViewArea& a) { a.setInlineVertical(false); }, false, true},
        {"opaque border", [](CViewArea& a) { a.setOpaqueBorder(true, 1, 1, 1, 1); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        CViewArea* root = tree.root();
        CViewArea* area = tree.child(root);
        LayoutTree::drainQueues(root->solver());
        c.set(*area);
        Areas expected;
        if (c.queuesParent) expected.push_back(root);
        if (c.queuesItself) expected.push_back(area);
        EXPECT_EQ(queued(root->solver()->rebuildQueue()), expected);
        // None of these settings starts a geometry queue.
        EXPECT_EQ(root->solver()->geometryQueue(), nullptr);
    }
}

TEST(CViewAreaTest, SpreadAndUnclipLevelQueueAGeometryUpdate) {
    LayoutTree tree;
    CViewArea* root = tree.root();
    root->setScales(2.0, 1.0);
    CViewArea* area = tree.child(root);
    LayoutTree::drainQueues(root->solver());

    area->setSpreadLeft(4);
    area->setSpreadTop(3);
    // The two spread setters queue the area once.
    EXPECT_EQ(queued(root->solver()->geometryQueue()), Areas{area});
    EXPECT_EQ(area->getSpreadLeft(), 4.0);
    // Spread reads 4 pixels at scale 2, then follows the scale unrounded: 4 → 6, 3 → 4.5.
    root->setScales(3.0, 1.0);
    EXPECT_EQ(area->getSpreadLeft(), 6.0);
    EXPECT_EQ(area->getSpreadTop(), 4.5);
    EXPECT_EQ(area->getSpreadRight(), 0.0);

    LayoutTree::drainQueues(root->solver());
    area->setUnclipLevel(-2);
    EXPECT_EQ(area->unclipLevel(), -2);
    // A new unclip level also sets the force-notify flag and queues a geometry update.
    EXPECT_TRUE(area->isForceNotify());
    EXPECT_EQ(queued(root->solver()->geometryQueue()), Areas{area});
}

TEST(CViewAreaTest, OpaqueBorderShrinksARectangleAtTheLayoutScale) {
    LayoutTree tree;
    CViewArea* root = tree.root();
    root->setScales(2.0, 1.0);
    CViewArea* area = tree.child(root);
    area->setOpaqueBorder(true, 1, 2, 3, 4);
    EXPECT_TRUE(area->hasOpaqueBorder());
    // Borders 1, 2, 3, 4 at scale 2 become 2, 4, 6, 8 pixels: x = 2, y = 4, width = 100 - 2 - 6 =
    // 92, height = 50 - 4 - 8 = 38.
    CViewRect rect{0, 0, 100, 50};
    area->applyOpaqueBorder(rect);
    EXPECT_EQ(std::vector<double>({rect.x, rect.y, rect.width, rect.height}), std::vector<double>({2, 4, 92, 38}));
}

TEST(CViewAreaTest, DumpWritesFiveLinesOfValues) {
    LayoutTree tree;
    CViewArea* area = tree.child(tree.root());
    LayoutTree::set(area, CViewArea::kWidth, 100);
    LayoutTree::set(area, CViewArea::kHeight, 20);
    area->setInnerBorderLeft(2);
    LogCapture log;
    area->dump("  ");
    ASSERT_EQ(log.lines.size(), 5u);
    EXPECT_EQ(log.lines[0], "  * COMPACT-SIZE: 0.0 0.0 (AUTO 1 1)");
    EXPECT_EQ(log.lines[1], "  * CLIP-AREA: 0.0 0.0 100.0 20.0");
    // The left inner border of 2 appears as the fourth value.
    EXPECT_EQ(log.lines[2], "  * INNER-BORDER: 0.0 0.0 0.0 2.0");
    EXPECT_EQ(log.lines[4], "  * PLACEMENT: 0.0 0.0 0.0 0.0 | 0.0 0.0");
}

TEST(CViewAreaTest, DestroyingAnAreaLeavesItsParentAndTheQueues) {
    LayoutTree tree;
    CViewArea* root = tree.root();
    CViewArea* first = tree.child(root);
    CViewArea* second = tree.child(root);
    first->setPlacement(CViewArea::kPlaceLeft);
    first->setWidth(50);
    // The left-placed child's width of 50 becomes the root's compact width.
    root->buildAutoCompactWidth();
    ASSERT_EQ(root->property(CViewArea::kCompactWidth), 50.0);
    CViewAreaSolver* solver = root->solver();
    LayoutTree::drainQueues(solver);
    solver->queueGeometryUpdate(first);
    solver->queueRedraw(first);
    // Id of the last property a non-scrollable area has; the six scroll properties sit at the end
    // of the range.
    const std::uint32_t lastId = first->propertyVariable(CViewArea::kPropertyCount - 1 - 6);

    // Destruction removes the area from its parent's children, queues the parent for rebuild, and
    // empties it from the geometry and redraw queues while they stay allocated.
    tree.destroy(first);
    EXPECT_EQ(root->children().count(), 1);
    EXPECT_EQ(root->children()[0], second);
    EXPECT_EQ(queued(solver->rebuildQueue()), Areas{root});
    EXPECT_EQ(solver->geometryQueue()->count(), 0);
    EXPECT_EQ(solver->redrawQueue()->count(), 0);
    // The parent's compact width keeps its value until its next rebuild.
    EXPECT_EQ(root->property(CViewArea::kCompactWidth), 50.0);
    // Its program read the freed width, so it is dropped and the last value kept.
    EXPECT_TRUE(LayoutTree::words(root, CViewArea::kCompactWidth).empty());
    // The freed ids come back, the most recently freed first.
    CViewArea* third = tree.child(root);
    // The last id freed is the first reused, so the new area's first property takes it.
    EXPECT_EQ(third->propertyVariable(CViewArea::kX), lastId);
}

}  // namespace
