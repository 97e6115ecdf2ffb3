#include <cstdint>
#include <vector>

#include "Core/ObjectTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/LayoutTestSupport.h"

namespace {

using Values = std::vector<double>;

Values box(const CViewArea* a, int first) {
    return {a->property(first), a->property(first + 1), a->property(first + 2), a->property(first + 3)};
}
Values position(const CViewArea* a) { return {a->property(CViewArea::kX), a->property(CViewArea::kY)}; }
Values placementOf(const CViewArea* a) { return box(a, CViewArea::kPlacementX); }
Values available(const CViewArea* a) {
    return {a->property(CViewArea::kAvailableWidth), a->property(CViewArea::kAvailableHeight)};
}

// A docked child: absolute size (or a width that is half the available
// width), alignment, outer border, visibility.
struct Dock {
    std::uint32_t mode;
    double width;  // < 0: half the available width
    double height;
    int alignH = 0;
    int alignV = 0;
    double outerLeft = 0, outerTop = 0, outerRight = 0, outerBottom = 0;
    bool hidden = false;
};

// Where a placed child ends up: position, placement rectangle, available size.
struct Placed {
    Values position;
    Values placement;
    Values available;
};

struct DockCase {
    const char* name;
    double parentX;  // content box (parentX, 0, 200, 100)
    std::vector<Dock> children;
    std::vector<Placed> expected;  // the visible children in modes 2 to 6, in order
    Values freeBox;                // what the docked children leave free
};

constexpr std::uint32_t kFull = CViewArea::kPlaceFull;
constexpr std::uint32_t kTop = CViewArea::kPlaceTop;
constexpr std::uint32_t kBottom = CViewArea::kPlaceBottom;
constexpr std::uint32_t kViewAreaPlacementLeft = CViewArea::kPlaceLeft;
constexpr std::uint32_t kViewAreaPlacementRight = CViewArea::kPlaceRight;

// Expected values by hand: a child at the trail side sits at start + space -
// outer size, a centred one at start + half the free space, rounded.
const DockCase kDockCases[] = {
    {"top then bottom: one group, each against its side",
     0,
     {{kTop, 200, 20}, {kBottom, 200, 30}},
     {{{0, 0}, {0, 0, 200, 100}, {200, 100}}, {{0, 70}, {0, 20, 200, 80}, {200, 100}}},
     {0, 20, 200, 50}},
    {"three left children of equal kinds: one group, each after the previous outer edge",
     0,
     {{kViewAreaPlacementLeft, 30, 100, 0, 0, 2, 0, 3, 0}, {kViewAreaPlacementLeft, 40, 100, 0, 0, 2, 0, 3, 0}, {kViewAreaPlacementLeft, 50, 100, 0, 0, 2, 0, 3, 0}},
     {{{2, 0}, {0, 0, 200, 100}, {200, 100}},
      {{37, 0}, {35, 0, 165, 100}, {200, 100}},
      {{82, 0}, {80, 0, 120, 100}, {200, 100}}},
     {135, 0, 65, 100}},
    {"left, top, left: three groups",
     0,
     {{kViewAreaPlacementLeft, 30, 100}, {kTop, 50, 20}, {kViewAreaPlacementLeft, 40, 30}},
     {{{0, 0}, {0, 0, 200, 100}, {200, 100}},
      {{90, 0}, {30, 0, 170, 100}, {170, 100}},
      {{30, 45}, {30, 20, 170, 80}, {170, 80}}},
     {70, 20, 130, 80}},
    {"two left children of different width kinds: two groups",
     0,
     {{kViewAreaPlacementLeft, 30, 100}, {kViewAreaPlacementLeft, -1, 100}},
     {{{0, 0}, {0, 0, 200, 100}, {200, 100}}, {{30, 0}, {30, 0, 170, 100}, {170, 100}}},
     {115, 0, 85, 100}},  // half of 170
    {"a right child aligned left still sits at the right edge",
     0,
     {{kViewAreaPlacementRight, 50, 100, -1, 0}},
     {{{150, 0}, {0, 0, 200, 100}, {200, 100}}},
     {0, 0, 150, 100}},
    {"a centred full child, then a top child over it",
     0,
     {{kFull, 100, 50, 0, 0}, {kTop, 200, 20}},
     {{{50, 25}, {0, 0, 200, 100}, {200, 100}}, {{0, 0}, {0, 0, 200, 100}, {200, 100}}},
     {0, 20, 200, 80}},
    {"a parent at x = 10.4 places a full child aligned left at 10",
     10.4,
     {{kFull, 50, 50, -1, -1}},
     {{{10, 0}, {10, 0, 200, 100}, {200, 100}}},
     {10, 0, 200, 100}},
    {"a hidden child and a child of mode 0 keep the group",
     0,
     {{kViewAreaPlacementLeft, 30, 100}, {kViewAreaPlacementLeft, -1, 100, 0, 0, 0, 0, 0, 0, true}, {CViewArea::kPlacementNone, -1, 100},
      {kViewAreaPlacementLeft, 40, 100}},
     {{{0, 0}, {0, 0, 200, 100}, {200, 100}}, {{30, 0}, {30, 0, 170, 100}, {200, 100}}},
     {70, 0, 130, 100}},
};

TEST(CViewAreaPlacementTest, DockedChildrenTakeTheirSidesOfTheFreeBox) {
    for (const DockCase& c : kDockCases) {
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        CViewArea* root = tree.sizedRoot(200, 100);
        LayoutTree::set(root, CViewArea::kX, c.parentX);
        std::vector<CViewArea*> placed;
        for (const Dock& d : c.children) {
            CViewArea* child = tree.child(root);
            child->setPlacement(int(d.mode));
            if (d.width < 0) child->setWidthPercent(0.5);
            else child->setWidth(d.width);
            child->setHeight(d.height);
            child->setAlignmentH(d.alignH);
            child->setAlignmentV(d.alignV);
            child->setOuterBorderLeft(d.outerLeft);
            child->setOuterBorderTop(d.outerTop);
            child->setOuterBorderRight(d.outerRight);
            child->setOuterBorderBottom(d.outerBottom);
            if (d.hidden) child->setVisible(false);
            else if (d.mode != CViewArea::kPlacementNone) placed.push_back(child);
        }
        // A full child placed last covers what is left free.
        CViewArea* probe = tree.child(root);
        probe->setPlacement(int(kFull));
        probe->setWidth(1);
        probe->setHeight(1);
        EXPECT_EQ(takeErrorText(root->updateLayout()), "");

        ASSERT_EQ(placed.size(), c.expected.size());
        for (std::size_t i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(position(placed[i]), c.expected[i].position);
            EXPECT_EQ(placementOf(placed[i]), c.expected[i].placement);
            EXPECT_EQ(available(placed[i]), c.expected[i].available);
        }
        EXPECT_EQ(placementOf(probe), c.freeBox);
        EXPECT_EQ(root->property(CViewArea::kPlacedChildCount), double(placed.size() + 1));
    }
}

// A panel placed at x = 50 by the root's inner border, 200 x 100.
struct PanelFixture {
    LayoutTree tree;
    CViewArea* root;
    CViewArea* panel;

    explicit PanelFixture(bool scrollable) {
        root = tree.root();
        root->setWidth(400);
        root->setHeight(300);
        root->setInnerBorderLeft(50);
        panel = tree.child(root, scrollable);
        panel->setPlacement(int(kFull));
        panel->setAlignmentH(-1);
        panel->setAlignmentV(-1);
        panel->setWidth(200);
        panel->setHeight(100);
    }
};

TEST(CViewAreaPlacementTest, AScrollablePanelScrollsItsContentBox) {
    PanelFixture f(true);
    f.panel->setScrollerWidth(10);
    f.panel->setRatioX(0.5);
    f.panel->setOffsetX(0.25);
    f.panel->setInnerBorderLeft(4);
    CViewArea* docked = f.tree.child(f.panel);
    docked->setPlacement(int(kViewAreaPlacementLeft));
    docked->setWidth(20);
    docked->setHeight(20);
    CViewArea* overlay = f.tree.child(f.panel);
    overlay->setPlacement(int(CViewArea::kPlaceOverlay));
    EXPECT_EQ(takeErrorText(f.root->updateLayout()), "");

    // (200 - 10) / 0.5 = 380 wide, starting 0.25 x 380 = 95 left of x = 50.
    EXPECT_EQ(placementOf(overlay), (Values{-45, 0, 380, 100}));
    EXPECT_EQ(available(overlay), (Values{380, 100}));
    // Inside the inner border: not rounded, the border inside the content.
    EXPECT_EQ(placementOf(docked), (Values{-41, 0, 376, 100}));
    EXPECT_EQ(position(docked), (Values{-41, 40}));
}

TEST(CViewAreaPlacementTest, AnOverlayIgnoresAlignmentInnerBorderAndDockedSiblings) {
    PanelFixture f(false);
    f.panel->setInnerBorderLeft(5);
    f.panel->setInnerBorderTop(5);
    CViewArea* bar = f.tree.child(f.panel);
    bar->setPlacement(int(kTop));
    bar->setHeight(20);
    CViewArea* overlay = f.tree.child(f.panel);
    overlay->setPlacement(int(CViewArea::kPlaceOverlay));
    overlay->setAlignmentH(1);
    overlay->setAlignmentV(1);
    overlay->setOuterBorderLeft(3);
    overlay->setOuterBorderTop(4);
    overlay->setWidth(30);
    overlay->setHeight(30);
    CViewArea* window = f.tree.child(f.panel);
    window->setPlacement(int(CViewArea::kPlaceWindowOverlay));
    window->setOuterBorderLeft(2);
    EXPECT_EQ(takeErrorText(f.root->updateLayout()), "");

    EXPECT_EQ(placementOf(bar), (Values{55, 5, 195, 95}));
    EXPECT_EQ(placementOf(overlay), (Values{50, 0, 200, 100}));
    EXPECT_EQ(available(overlay), (Values{200, 100}));
    EXPECT_EQ(position(overlay), (Values{53, 4}));
    // The window overlay takes the root's box.
    EXPECT_EQ(placementOf(window), (Values{0, 0, 400, 300}));
    EXPECT_EQ(available(window), (Values{400, 300}));
    EXPECT_EQ(position(window), (Values{2, 0}));
}

// Scroller bars in a scrollable panel 300 x 100 at (50, 0) whose scroller
// width is 12 and scroller height 10.
struct ScrollerCase {
    const char* name;
    std::uint32_t mode;
    double width, height;  // < 0: the available size
    Values placement;
    Values available;
    Values box;  // x, y, width, height
};

const ScrollerCase kScrollerCases[] = {
    {"horizontal: along the bottom, short of the vertical bar", CViewArea::kPlaceScrollerH, -1, 10,
     {50, 0, 288, 100}, {288, 100}, {50, 90, 285, 10}},  // its own width less its outer border
    {"vertical: along the right edge, short of the horizontal bar", CViewArea::kPlaceScrollerV, 12, -1,
     {50, 0, 300, 90}, {300, 90}, {338, 0, 12, 90}},
    {"corner: bottom right", CViewArea::kPlaceScrollerP, 12, 10, {50, 0, 300, 100}, {300, 100}, {338, 90, 12, 10}},
};

TEST(CViewAreaPlacementTest, ScrollerBarsUseTheParentsOwnBox) {
    for (const ScrollerCase& c : kScrollerCases) {
        SCOPED_TRACE(c.name);
        PanelFixture f(true);
        f.panel->setWidth(300);
        f.panel->setScrollerWidth(12);
        f.panel->setScrollerHeight(10);
        f.panel->setRatioX(0.5);  // the bars do not scroll
        f.panel->setOffsetX(0.5);
        f.panel->setInnerBorderLeft(7);
        CViewArea* bar = f.tree.child(f.panel);
        bar->setPlacement(int(c.mode));
        if (c.width < 0) bar->setWidthFullSimple();
        else bar->setWidth(c.width);
        if (c.height < 0) bar->setHeightFullSimple();
        else bar->setHeight(c.height);
        bar->setOuterBorderLeft(3);  // bars are placed without outer borders
        bar->setAlignmentH(-1);      // or alignment
        EXPECT_EQ(takeErrorText(f.root->updateLayout()), "");
        EXPECT_EQ(placementOf(bar), c.placement);
        EXPECT_EQ(available(bar), c.available);
        EXPECT_EQ(box(bar, CViewArea::kX), c.box);
        EXPECT_TRUE(bar->isInScroller());
    }
}

TEST(CViewAreaPlacementTest, AMatchChildCopiesItsTargetsBox) {
    PanelFixture f(false);
    CViewArea* target = f.tree.child(f.panel);
    target->setPlacement(int(kViewAreaPlacementRight));
    target->setWidth(30);
    target->setHeight(40);
    CViewArea* match = f.tree.child(f.panel);
    match->setMatchTarget(target);
    match->setPlacement(int(CViewArea::kPlaceMatch));
    match->setWidth(5);
    CViewArea* loose = f.tree.child(f.panel);
    loose->setPlacement(int(CViewArea::kPlaceMatch));
    loose->setWidth(7);
    loose->setHeight(8);
    EXPECT_EQ(takeErrorText(f.root->updateLayout()), "");

    EXPECT_EQ(box(target, CViewArea::kX), (Values{220, 30, 30, 40}));
    EXPECT_EQ(box(match, CViewArea::kX), (Values{220, 30, 30, 40}));
    EXPECT_EQ(placementOf(match), (Values{0, 0, 400, 300}));  // the root's box
    // Without a target: its own size programs, and no position is written.
    EXPECT_EQ(box(loose, CViewArea::kX), (Values{0, 0, 7, 8}));
    EXPECT_EQ(placementOf(loose), (Values{0, 0, 400, 300}));

    // The target moves: the copy follows without a rebuild.
    target->setHeight(60);
    EXPECT_EQ(box(match, CViewArea::kX), (Values{220, 20, 30, 60}));

    // The target goes away: the match child keeps its last box as plain
    // values, and the next rebuild finds no target.
    f.tree.destroy(target);
    EXPECT_EQ(match->matchTarget(), nullptr);
    EXPECT_EQ(takeErrorText(f.root->updateLayout()), "");
    EXPECT_EQ(box(match, CViewArea::kX), (Values{220, 20, 30, 60}));
    EXPECT_TRUE(LayoutTree::words(match, CViewArea::kWidth).empty());
}

// A rebuild of an unchanged structure sets the same values: nothing is
// reported again, though every child waits for a geometry update.
TEST(CViewAreaPlacementTest, RebuildingAnUnchangedStructureChangesNothing) {
    PanelFixture f(false);
    CViewArea* child = f.tree.child(f.panel);
    child->setPlacement(int(kViewAreaPlacementLeft));
    child->setWidth(10);
    child->setHeight(10);
    EXPECT_EQ(takeErrorText(f.root->updateLayout()), "");
    const std::size_t reports = f.tree.journal.size();
    child->setAlignmentV(1);
    child->setAlignmentV(0);  // queued the rebuild; the structure is as it was
    ASSERT_EQ(queued(f.root->solver()->rebuildQueue()), std::vector<CViewArea*>{f.panel});
    EXPECT_EQ(takeErrorText(f.root->updateLayout()), "");
    EXPECT_EQ(f.tree.journal.size(), reports);
    EXPECT_TRUE(queued(f.root->solver()->geometryQueue()).empty());
}

}  // namespace
