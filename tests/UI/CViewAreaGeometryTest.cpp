/*
 * Tests how an area derives its total and clip rectangles, reports them to its view handler and
 * queues redraws. Most tests empty the solver's queues, write boxes straight into the layout with
 * setBox instead of rebuilding, queue a geometry update and run updateLayout. Each ancestor's clip
 * must be current before a child is cut by it, so reports run from the root down whatever the
 * queue order. The last two tests check the default handler's debug line and the rectangle text it
 * uses.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "Core/ObjectTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/LayoutTestSupport.h"

namespace {

using Values = std::vector<double>;
using Event = RecordingHandler::Event;

// Flattens a rectangle into x, y, width, height so that gtest can compare and print it as one
// vector.
Values values(const CViewRect& r) { return {r.x, r.y, r.width, r.height}; }

// Writes the four box properties directly, with no placement run. The box must hold at least four
// values. Setting them queues the area for a geometry update, as the queue order checked in
// AChildQueuedBeforeItsParentIsReportedAfterIt shows.
void setBox(CViewArea* a, const Values& box) {
    LayoutTree::set(a, CViewArea::kX, box[0]);
    LayoutTree::set(a, CViewArea::kY, box[1]);
    LayoutTree::set(a, CViewArea::kWidth, box[2]);
    LayoutTree::set(a, CViewArea::kHeight, box[3]);
}

// A child (plain values, no rebuild) of a panel (0, 0, 80, 80) under a root
// (0, 0, 100, 60) whose clip is the window's.
struct ClipCase {
    const char* name;
    bool scrollable;         // the panel; its content is then 160 x 160 (ratio 0.5)
    int panelLevel;          // the panel's unclip level
    double innerBorder;      // the panel's, every side
    double scrollerHeight;   // the panel's; a scrollable panel then has ratio 1
    bool deep;               // the child sits one area further down
    std::uint32_t mode;      // the child's placement mode
    int level;               // the child's unclip level
    Values child;            // its box
    Values clip;             // expected; the total is the box itself
};

constexpr std::uint32_t kNone = CViewArea::kPlacementNone;

// Worked case: the child (20, 20, 100, 50) cut by the panel's (0, 0, 80, 80) keeps 80 - 20 = 60 of
// its width. The root's 60 high clip then leaves 60 - 20 = 40 of its height when the level lets
// the root cut too.
const ClipCase kClipCases[] = {
    // The panel itself is clipped to (0, 0, 80, 80) here (the root does not scroll).
    {"-1: the scrollable parent cuts", true, -1, 0, 0, false, kNone, -1, {20, 20, 100, 50}, {20, 20, 60, 50}},
    {"-2: the window's clip only", true, -1, 0, 0, false, kNone, -2, {20, 20, 100, 50}, {20, 20, 80, 40}},
    {"1: not the parent, the grandparent", true, -1, 0, 0, false, kNone, 1, {20, 20, 100, 50}, {20, 20, 80, 40}},
    {"0: the parent, then the root", true, -1, 0, 0, false, kNone, 0, {20, 20, 100, 50}, {20, 20, 60, 40}},
    {"-1 under a parent that does not scroll: no cut", false, 0, 0, 0, false, kNone, -1, {20, 20, 100, 50},
     {20, 20, 100, 50}},
    {"0 under a parent that does not scroll: cut", false, 0, 0, 0, false, kNone, 0, {20, 20, 100, 50},
     {20, 20, 60, 40}},
    {"a docked child: inside the parent's inner border", false, 0, 5, 0, false, CViewArea::kPlaceTop, 0,
     {0, 0, 30, 30}, {5, 5, 25, 25}},
    {"an overlay: the parent's whole box", false, 0, 5, 0, false, CViewArea::kPlaceOverlay, 0, {0, 0, 30, 30},
     {0, 0, 30, 30}},
    {"a horizontal scroller: the parent's clip made 12 higher", true, -1, 0, 12, false, CViewArea::kPlaceScrollerH,
     -1, {0, 68, 80, 12}, {0, 68, 80, 12}},
    {"any other child there: cut by the scrolled content", true, -1, 0, 12, false, kNone, -1, {0, 68, 80, 12},
     {0, 68, 0, 0}},
    {"a window overlay deep in the tree: the root's clip only", true, 0, 0, 0, true, CViewArea::kPlaceWindowOverlay,
     0, {10, 10, 200, 200}, {10, 10, 90, 50}},
};

TEST(CViewAreaGeometryTest, AncestorsCutTheClipByTheUnclipLevel) {
    for (const ClipCase& c : kClipCases) {
        SCOPED_TRACE(c.name);
        LayoutTree tree;
        CViewArea* root = tree.sizedRoot(100, 60);
        CViewArea* panel = tree.child(root, c.scrollable);
        panel->setUnclipLevel(c.panelLevel);
        panel->setInnerBorderLeft(c.innerBorder);
        panel->setInnerBorderTop(c.innerBorder);
        panel->setInnerBorderRight(c.innerBorder);
        panel->setInnerBorderBottom(c.innerBorder);
        panel->setScrollerHeight(c.scrollerHeight);
        // With deep set, an extra area sits between the panel and the child, so "parent" and
        // "grandparent" in the case names refer to different areas.
        CViewArea* parent = c.deep ? tree.child(panel) : panel;
        CViewArea* child = tree.child(parent);
        child->setPlacement(int(c.mode));
        child->setUnclipLevel(c.level);
        // No rebuild: the boxes are set by hand.
        LayoutTree::drainQueues(root->solver());
        // Queueing the root makes the pass compute the root's clip, which is checked below before
        // the child's.
        root->solver()->queueGeometryUpdate(root);
        setBox(panel, {0, 0, 80, 80});
        if (c.deep) setBox(parent, {0, 0, 80, 80});
        if (c.scrollable) {
            // A ratio of 1 shows the whole content in the panel's box. This leaves the
            // scroller-height cases free of any scrolled offset.
            panel->setRatioX(c.scrollerHeight > 0 ? 1.0 : 0.5);
            panel->setRatioY(c.scrollerHeight > 0 ? 1.0 : 0.5);
        }
        setBox(child, c.child);
        EXPECT_EQ(takeErrorText(root->updateLayout()), "");

        EXPECT_EQ(values(root->clipRect()), (Values{0, 0, 100, 60}));
        const RecordingHandler* h = tree.handlerOf(child);
        // The child's box changed once, so exactly one report is expected.
        ASSERT_EQ(h->reports.size(), 1u);
        EXPECT_EQ(values(h->reports[0].total), c.child);
        EXPECT_EQ(values(h->reports[0].clip), c.clip);
        EXPECT_EQ(values(child->totalRect()), c.child);
        EXPECT_EQ(values(child->clipRect()), c.clip);
    }
}

TEST(CViewAreaGeometryTest, AScrollableAreaReportsItsWholeContentAndClipsToItsVisibleBox) {
    LayoutTree tree;
    CViewArea* root = tree.sizedRoot(400, 300);
    CViewArea* panel = tree.child(root, true);
    LayoutTree::drainQueues(root->solver());
    root->solver()->queueGeometryUpdate(root);
    // Worked numbers: the visible width is 110 - 10 = 100 and the height 90 - 30 = 60. The content
    // is 100 / 0.25 = 400 wide and 60 / 0.5 = 120 high. It is shifted by 0.5 x 400 = 200 and 0.1 x
    // 120 = 12, giving x = 10 - 200 = -190 and y = 20 - 12 = 8.
    setBox(panel, {10, 20, 110, 90});
    panel->setScrollerWidth(10);
    panel->setScrollerHeight(30);
    panel->setRatioX(0.25);
    panel->setRatioY(0.5);
    panel->setOffsetX(0.5);
    panel->setOffsetY(0.1);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    // Visible (10, 20, 100, 60); content 400 x 120, moved back by 200 and 12.
    EXPECT_EQ(values(panel->totalRect()), (Values{-190, 8, 400, 120}));
    EXPECT_EQ(values(panel->clipRect()), (Values{10, 20, 100, 60}));
}

// A spread of 2 set at layout scale 1 is kept in design units: both
// rectangles grow by round(2 x scale) on each side.
TEST(CViewAreaGeometryTest, SpreadFollowsTheLayoutScaleInWholePixels) {
    struct Case {
        double scale;
        double grow;
    };
    // Each case pairs a scale with the growth per side: round(2 x 1.25) = round(2.5) = 3, and 2 x
    // 1.5 = 3.
    const Case cases[] = {{1, 2}, {1.5, 3}, {1.25, 3}, {2, 4}};
    LayoutTree tree;
    CViewArea* root = tree.sizedRoot(400, 300);
    CViewArea* child = tree.child(root);
    child->setUnclipLevel(-1);
    child->setSpreadLeft(2);
    child->setSpreadTop(2);
    child->setSpreadRight(2);
    child->setSpreadBottom(2);
    LayoutTree::drainQueues(root->solver());
    setBox(child, {10, 10, 20, 20});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Only the first scale changes between cases. The box stays (10, 10, 20, 20), so any
        // difference comes from the spread alone.
        root->setScales(c.scale, 1.0);
        root->solver()->queueGeometryUpdate(child);
        EXPECT_EQ(takeErrorText(root->updateLayout()), "");
        const Values grown = {10 - c.grow, 10 - c.grow, 20 + 2 * c.grow, 20 + 2 * c.grow};
        EXPECT_EQ(values(child->totalRect()), grown);
        EXPECT_EQ(values(child->clipRect()), grown);
    }
}

TEST(CViewAreaGeometryTest, ViewsAreToldOnlyOfChangesUnlessAReportIsForced) {
    LayoutTree tree;
    CViewArea* root = tree.sizedRoot(400, 300);
    CViewArea* child = tree.child(root);
    LayoutTree::drainQueues(root->solver());
    root->solver()->queueGeometryUpdate(root);
    setBox(child, {20, 20, 100, 50});
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    CViewAreaSolver* solver = root->solver();
    const RecordingHandler* h = tree.handlerOf(child);
    ASSERT_EQ(h->reports.size(), 1u);
    // The first report also queues both the root and the child for redraw. Releasing that queue
    // gives the later checks an empty start.
    EXPECT_EQ(queued(solver->redrawQueue()), (std::vector<CViewArea*>{root, child}));
    solver->releaseQueue(solver->takeRedrawQueue());

    // Within rounding noise, or no change at all: nothing reported or redrawn.
    LayoutTree::set(child, CViewArea::kX, 20 + 2e-15);
    solver->queueGeometryUpdate(child);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    EXPECT_EQ(h->reports.size(), 1u);
    EXPECT_TRUE(queued(solver->redrawQueue()).empty());

    // The forced report repeats the same total. The flag is cleared afterwards, so the next update
    // of the unchanged box is silent again.
    child->setForceNotify(true);
    solver->queueGeometryUpdate(child);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    ASSERT_EQ(h->reports.size(), 2u);
    EXPECT_EQ(values(h->reports[1].total), values(h->reports[0].total));
    EXPECT_FALSE(child->isForceNotify());
    EXPECT_EQ(queued(solver->redrawQueue()), std::vector<CViewArea*>{child});
    solver->queueGeometryUpdate(child);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    EXPECT_EQ(h->reports.size(), 2u);
}

// Reports: the first comes from the visible layout, the second from hiding the area, and the third
// from a bare queued update. The last two are all zeros, and nothing is queued for redraw.
TEST(CViewAreaGeometryTest, AHiddenAreaReportsZeroRectanglesAtEveryUpdate) {
    LayoutTree tree;
    CViewArea* root = tree.sizedRoot(400, 300);
    CViewArea* child = tree.child(root);
    child->setWidth(30);
    child->setHeight(30);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    CViewAreaSolver* solver = root->solver();
    solver->releaseQueue(solver->takeRedrawQueue());
    child->setVisible(false);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    solver->queueGeometryUpdate(child);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");

    const RecordingHandler* h = tree.handlerOf(child);
    ASSERT_EQ(h->reports.size(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(values(h->reports[i].total), Values(4, 0.0));
        EXPECT_EQ(values(h->reports[i].clip), Values(4, 0.0));
    }
    EXPECT_EQ(values(child->totalRect()), Values(4, 0.0));
    EXPECT_TRUE(queued(solver->redrawQueue()).empty());
}

TEST(CViewAreaGeometryTest, AChildQueuedBeforeItsParentIsReportedAfterIt) {
    LayoutTree tree;
    CViewArea* root = tree.sizedRoot(400, 300);
    CViewArea* parent = tree.child(root);
    CViewArea* child = tree.child(parent);
    LayoutTree::drainQueues(root->solver());
    // The child is queued before its parent and the root, yet the journal must still run root,
    // parent, child. The child's clip width 60 is then the parent's 80 minus its x of 20.
    setBox(child, {20, 20, 100, 50});  // queues the child first
    setBox(parent, {0, 0, 80, 80});
    root->solver()->queueGeometryUpdate(root);
    ASSERT_EQ(queued(root->solver()->geometryQueue()), (std::vector<CViewArea*>{child, parent, root}));
    tree.journal.clear();
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    // Each clip is current when the child below is cut by it.
    EXPECT_EQ(tree.journal, (std::vector<Event>{{'R', root}, {'R', parent}, {'R', child}}));
    EXPECT_EQ(values(child->clipRect()), (Values{20, 20, 60, 50}));
}

struct DebugCase {
    const char* name;
    std::uint8_t debug;
    CViewRect total;
    CViewRect clip;
    std::vector<std::string> lines;
};

// The expected lines show that a clip within 1e-15 of the total prints as Clip=no, and that values
// are printed with two decimals (50.125 as 50.13).
const DebugCase kDebugCases[] = {
    {"clip equal to the total", 1, {0, 0, 10, 10}, {0, 0, 10, 10},
     {"handleViewAreaUpdate \"root.view\" Total=(0.00 0.00; 10.00 x 10.00) Clip=no"}},
    {"clip within rounding noise of the total", 1, {0, 0, 10, 10}, {0, 0, 10 + 1e-15, 10},
     {"handleViewAreaUpdate \"root.view\" Total=(0.00 0.00; 10.00 x 10.00) Clip=no"}},
    {"a smaller clip", 1, {20, 20, 100, 50}, {20, 20, 60, 50.125},
     {"handleViewAreaUpdate \"root.view\" Total=(20.00 20.00; 100.00 x 50.00) Clip=(20.00 20.00; 60.00 x 50.13)"}},
    {"no debug, no line", 0, {0, 0, 10, 10}, {0, 0, 10, 10}, {}},
};

TEST(CViewAreaGeometryTest, TheDefaultReportLogsOneLineWithDebugSet) {
    for (const DebugCase& c : kDebugCases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CViewAreaUpdateHandler handler;
        handler.debug = c.debug;
        handler.name = "root.view";
        // The default handler returns no error; it only logs, and only when debug is non-zero.
        EXPECT_EQ(handler.handleViewAreaUpdate(c.total, c.clip), nullptr);
        EXPECT_EQ(log.lines, c.lines);
    }
}

TEST(CViewAreaGeometryTest, RectangleText) {
    struct Case {
        CViewRect rect;
        const char* text;
    };
    // Each value is printed with two decimals; the halves in these cases round away from zero
    // (20.125 to 20.13, -0.125 to -0.13).
    const Case cases[] = {
        {{10, 20.125, 300, 40.5}, "(10.00 20.13; 300.00 x 40.50)"},
        {{-0.125, -3.004, 0.005, 1e6}, "(-0.13 -3.00; 0.01 x 1000000.00)"},
        {{0, 0, 0, 0}, "(0.00 0.00; 0.00 x 0.00)"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8(CViewRect::toText(c.rect)), c.text);
}

}  // namespace
