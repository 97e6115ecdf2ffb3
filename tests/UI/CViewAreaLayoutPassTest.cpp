#include <iterator>
#include <string>
#include <vector>

#include "Core/ObjectTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/LayoutTestSupport.h"

namespace {

using Values = std::vector<double>;
using Areas = std::vector<CViewArea*>;
using Event = RecordingHandler::Event;

Values viewAreaLayoutPassValues(const CViewRect& r) { return {r.x, r.y, r.width, r.height}; }

// The last rectangles the view of an area was told.
Values lastTotal(const LayoutTree& tree, const CViewArea* a) {
    const auto& reports = tree.handlerOf(a)->reports;
    return reports.empty() ? Values{} : viewAreaLayoutPassValues(reports.back().total);
}
Values lastClip(const LayoutTree& tree, const CViewArea* a) {
    const auto& reports = tree.handlerOf(a)->reports;
    return reports.empty() ? Values{} : viewAreaLayoutPassValues(reports.back().clip);
}

CError* viewError(const char* text) { return TRV_ERROR(text); }

// A root 400 x 300 with two left-docked panels 50 x 50, each with one
// left-docked child 10 x 10; the first pass is done.
struct TwoPanels {
    LayoutTree tree;
    CViewArea* root;
    CViewArea* a;
    CViewArea* b;
    CViewArea* a1;
    CViewArea* b1;

    TwoPanels() {
        root = tree.root();
        root->setWidth(400);
        root->setHeight(300);
        a = panel(root, 50);
        b = panel(root, 50);
        a1 = panel(a, 10);
        b1 = panel(b, 10);
        EXPECT_EQ(takeErrorText(root->updateLayout()), "");
        tree.journal.clear();
    }
    CViewArea* panel(CViewArea* parent, double size) {
        CViewArea* p = tree.child(parent);
        p->setPlacement(CViewArea::kPlaceLeft);
        p->setWidth(size);
        p->setHeight(size);
        return p;
    }
    CViewAreaSolver* solver() const { return root->solver(); }
};

TEST(CViewAreaLayoutPassTest, NothingQueuedNothingDone) {
    TwoPanels t;
    EXPECT_EQ(t.root->updateLayout(), nullptr);
    EXPECT_TRUE(t.tree.journal.empty());
    // The redraws of the first pass wait for the frame, untouched.
    EXPECT_EQ(queued(t.solver()->redrawQueue()), (Areas{t.root, t.a, t.b, t.a1, t.b1}));
}

// Rebuilds run last queued first: b's child is placed (and reported) before
// a's. Geometry updates run first queued first.
TEST(CViewAreaLayoutPassTest, PhasesWorkTheirBatchesInTheirOrder) {
    TwoPanels t;
    t.a1->setAlignmentV(1);  // queues a's rebuild, then b's
    t.b1->setAlignmentV(1);
    ASSERT_EQ(queued(t.solver()->rebuildQueue()), (Areas{t.a, t.b}));
    EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
    EXPECT_EQ(t.tree.journal, (std::vector<Event>{{'R', t.b1}, {'R', t.a1}}));
    EXPECT_EQ(lastTotal(t.tree, t.a1), (Values{0, 165, 10, 10}));

    t.tree.journal.clear();
    t.a->setForceNotify(true);
    t.b->setForceNotify(true);
    t.solver()->queueGeometryUpdate(t.a);
    t.solver()->queueGeometryUpdate(t.b);
    EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
    EXPECT_EQ(t.tree.journal, (std::vector<Event>{{'R', t.a}, {'R', t.b}}));
    // Outside a pass no area waits in a batch.
    for (const CViewArea* x : {t.root, t.a, t.b, t.a1, t.b1}) {
        EXPECT_EQ(x->rebuildBatch(), nullptr);
        EXPECT_EQ(x->geometryBatch(), nullptr);
        EXPECT_EQ(x->compactSizeBatch(), nullptr);
    }
}

TEST(CViewAreaLayoutPassTest, AWidthChangedByAViewIsLaidOutInTheSameCall) {
    TwoPanels t;
    int calls = 0;
    t.tree.handlerOf(t.a1)->onReport = [&]() {
        if (++calls == 1) t.b->setWidth(70);  // b is 70 wide, its child follows
        return static_cast<CError*>(nullptr);
    };
    t.a1->setForceNotify(true);
    t.solver()->queueGeometryUpdate(t.a1);
    EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
    EXPECT_EQ(t.tree.journal, (std::vector<Event>{{'R', t.a1}, {'R', t.b}}));
    EXPECT_EQ(lastTotal(t.tree, t.b), (Values{50, 125, 70, 50}));
    EXPECT_TRUE(queued(t.solver()->geometryQueue()).empty());
}

// A view measures its content and sets a larger compact width: its width
// and the docked sibling after it are laid out within the same call.
TEST(CViewAreaLayoutPassTest, AMeasurementIsFollowedByACompletePass) {
    LayoutTree tree;
    CViewArea* root = tree.sizedRoot(400, 300);
    CViewArea* label = tree.child(root);
    label->setPlacement(CViewArea::kPlaceLeft);
    label->setCompactWidth(30);
    label->setWidthCompact();
    label->setHeight(20);
    CViewArea* next = tree.child(root);
    next->setPlacement(CViewArea::kPlaceLeft);
    next->setWidth(10);
    next->setHeight(20);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    EXPECT_EQ(lastTotal(tree, next), (Values{30, 140, 10, 20}));

    tree.handlerOf(label)->onCompactSize = [&]() {
        label->setCompactWidth(80);
        return static_cast<CError*>(nullptr);
    };
    root->solver()->queueCompactSizeUpdate(label);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    EXPECT_EQ(tree.handlerOf(label)->compactSizeCalls, 1);
    EXPECT_EQ(lastTotal(tree, label), (Values{0, 140, 80, 20}));
    EXPECT_EQ(lastTotal(tree, next), (Values{80, 140, 10, 20}));
}

TEST(CViewAreaLayoutPassTest, ARebuildQueuedByAViewAloneWaitsForTheNextPass) {
    TwoPanels t;
    t.tree.handlerOf(t.a)->onReport = [&]() {
        t.a1->setAlignmentV(1);
        return static_cast<CError*>(nullptr);
    };
    t.a->setForceNotify(true);
    t.solver()->queueGeometryUpdate(t.a);
    EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
    EXPECT_EQ(queued(t.solver()->rebuildQueue()), Areas{t.a});
    EXPECT_EQ(t.a1->property(CViewArea::kY), 145);
    t.tree.handlerOf(t.a)->onReport = nullptr;
    EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
    EXPECT_EQ(t.a1->property(CViewArea::kY), 165);
}

TEST(CViewAreaLayoutPassTest, AViewsErrorEndsThePassAndLeavesTheRestQueued) {
    // Measurements run last queued first: c, then b fails; a stays queued.
    {
        TwoPanels t;
        CViewArea* a = t.a;
        CViewArea* b = t.b;
        CViewArea* c = t.a1;
        t.tree.handlerOf(b)->onCompactSize = [] { return viewError("@trvstr_Test_measure Cannot measure."); };
        for (CViewArea* x : {a, b, c}) t.solver()->queueCompactSizeUpdate(x);
        const std::string text = takeErrorText(t.root->updateLayout());
        EXPECT_EQ(text.substr(0, text.find('\n')), "Cannot measure.");
        EXPECT_EQ(t.tree.journal, (std::vector<Event>{{'C', c}, {'C', b}}));
        EXPECT_EQ(queued(t.solver()->compactSizeQueue()), Areas{a});
        EXPECT_EQ(a->compactSizeBatch(), nullptr);
        t.tree.handlerOf(b)->onCompactSize = nullptr;
        EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
        EXPECT_EQ(t.tree.handlerOf(a)->compactSizeCalls, 1);
    }
    // Geometry updates run first queued first: a, then b fails; the rest
    // waits for the next pass, ahead of what the views queued meanwhile.
    {
        TwoPanels t;
        t.tree.handlerOf(t.b)->onReport = [&] {
            t.a1->setForceNotify(true);
            t.solver()->queueGeometryUpdate(t.a1);
            return viewError("@trvstr_Test_report Cannot show.");
        };
        for (CViewArea* x : {t.a, t.b, t.b1}) {
            x->setForceNotify(true);
            t.solver()->queueGeometryUpdate(x);
        }
        const std::string text = takeErrorText(t.root->updateLayout());
        EXPECT_EQ(text.substr(0, text.find('\n')), "Cannot show.");
        EXPECT_EQ(t.tree.journal, (std::vector<Event>{{'R', t.a}, {'R', t.b}}));
        EXPECT_EQ(queued(t.solver()->geometryQueue()), (Areas{t.b1, t.a1}));
        EXPECT_EQ(t.b1->geometryBatch(), nullptr);
        t.tree.handlerOf(t.b)->onReport = nullptr;
        EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
        EXPECT_EQ(t.tree.journal, (std::vector<Event>{{'R', t.a}, {'R', t.b}, {'R', t.b1}, {'R', t.a1}}));
    }
}

// A child whose waiting parent fails to be reported during the child's own
// update is not lost: it is reported at the next pass.
TEST(CViewAreaLayoutPassTest, AFailedAncestorLeavesTheChildQueued) {
    TwoPanels t;
    t.tree.handlerOf(t.a)->onReport = [] { return viewError("@trvstr_Test_report Cannot show."); };
    t.a1->setForceNotify(true);
    t.a->setForceNotify(true);
    t.solver()->queueGeometryUpdate(t.a1);
    t.solver()->queueGeometryUpdate(t.a);
    EXPECT_NE(takeErrorText(t.root->updateLayout()), "");
    EXPECT_EQ(t.tree.journal, (std::vector<Event>{{'R', t.a}}));
    t.tree.handlerOf(t.a)->onReport = nullptr;
    EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
    EXPECT_EQ(t.tree.journal, (std::vector<Event>{{'R', t.a}, {'R', t.a1}}));
}

// A view that runs a pass of its own while the running pass's batch still
// holds an area queued again meanwhile: the inner pass takes the area over,
// so that it is reported once, and it may then be destroyed.
TEST(CViewAreaLayoutPassTest, APassRunByAViewTakesOverTheWaitingAreas) {
    TwoPanels t;
    t.tree.handlerOf(t.a)->onReport = [&]() {
        t.solver()->queueGeometryUpdate(t.b);
        CError* error = t.root->updateLayout();
        t.tree.destroy(t.b1);
        t.tree.destroy(t.b);
        return error;
    };
    for (CViewArea* x : {t.a, t.b}) {
        x->setForceNotify(true);
        t.solver()->queueGeometryUpdate(x);
    }
    CViewArea* b = t.b;
    EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
    EXPECT_EQ(t.tree.journal, (std::vector<Event>{{'R', t.a}, {'R', b}}));
}

// A view that asks for a new measurement at every measurement, or changes a
// value at every report, would keep the pass going for ever: it stops after
// a bounded number of complete passes, logs once and leaves the work queued.
TEST(CViewAreaLayoutPassTest, APassThatNeverSettlesStopsAndKeepsItsWork) {
    enum Kind { kMeasure, kReport };
    for (Kind kind : {kMeasure, kReport}) {
        SCOPED_TRACE(kind == kMeasure ? "measurements" : "reports");
        TwoPanels t;
        t.tree.handlerOf(t.b)->name = "ui.main.restless";
        RecordingHandler* h = t.tree.handlerOf(t.b);
        double spread = 0;
        if (kind == kMeasure) {
            h->onCompactSize = [&] {
                t.solver()->queueCompactSizeUpdate(t.b);
                return static_cast<CError*>(nullptr);
            };
            t.solver()->queueCompactSizeUpdate(t.b);
        } else {
            h->onReport = [&] {
                spread = 1 - spread;
                t.b->setSpreadLeft(spread);
                return static_cast<CError*>(nullptr);
            };
            t.b->setForceNotify(true);
            t.solver()->queueGeometryUpdate(t.b);
        }
        // Measurements, or reports after the one of the first layout.
        auto count = [&] { return kind == kMeasure ? h->compactSizeCalls : int(h->reports.size()) - 1; };
        LogCapture log;
        EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
        EXPECT_EQ(count(), CViewArea::kMaxLayoutPasses);
        EXPECT_EQ(log.lines, std::vector<std::string>{
                                 "Layout did not settle after 64 passes; the rest stays queued // ui.main.restless"});
        if (kind == kMeasure) EXPECT_EQ(queued(t.solver()->compactSizeQueue()), Areas{t.b});
        else EXPECT_EQ(queued(t.solver()->geometryQueue()), Areas{t.b});
        // The next call goes on where this one stopped.
        EXPECT_EQ(takeErrorText(t.root->updateLayout()), "");
        EXPECT_EQ(count(), 2 * CViewArea::kMaxLayoutPasses);
    }
}

// A root 400 x 300: a top bar 40 high, a left panel 100 wide, a scrollable
// panel 120 wide on the right with a vertical scroller 10 wide and content
// 400 high scrolled a quarter down, and three inline children 50 x 50
// centred in what is left. Every rectangle by hand:
//   bar (0, 0, 400, 40); free box then (0, 40, 400, 260)
//   left (0, 40, 100, 260); the scrollable panel is in the left's group:
//     x = 100 + (300 - 120) = 280; free box then (100, 40, 180, 260)
//   inline row: 150 wide, starts at 100 + (180 - 150) / 2 = 115; the block
//     is moved down by round((260 - 50) / 2) = 105 to y = 145
//   scrollable panel: visible (280, 40, 110, 260); ratio 0.5 -> content
//     (280, 40 - 0.25 x 520, 110, 520) = (280, -90, 110, 520)
//   scroller: x = 280 + 120 - 10 = 390, 260 high, clipped by the panel's
//     clip made 10 wider: (390, 40, 10, 260)
//   content child: top-docked in the content, (280, -90, 110, 400), clipped
//     to the panel's visible box (280, 40, 110, 260)
TEST(CViewAreaLayoutPassTest, ATreeBuiltInCodeLaysOutCompletely) {
    LayoutTree tree;
    CViewArea* root = tree.sizedRoot(400, 300);
    CViewArea* bar = tree.child(root);
    bar->setPlacement(CViewArea::kPlaceTop);
    bar->setWidthFullSimple();
    bar->setHeight(40);
    CViewArea* left = tree.child(root);
    left->setPlacement(CViewArea::kPlaceLeft);
    left->setWidth(100);
    left->setHeightFullSimple();
    std::vector<CViewArea*> items;
    for (int i = 0; i < 3; ++i) {
        CViewArea* item = tree.child(root);
        item->setPlacement(CViewArea::kPlaceInline);
        item->setWidth(50);
        item->setHeight(50);
        items.push_back(item);
    }
    CViewArea* scroll = tree.child(root, true);
    scroll->setPlacement(CViewArea::kPlaceRight);
    scroll->setWidth(120);
    scroll->setHeightFullSimple();
    scroll->setScrollerWidth(10);
    scroll->setRatioY(0.5);
    scroll->setOffsetY(0.25);
    CViewArea* scroller = tree.child(scroll);
    scroller->setPlacement(CViewArea::kPlaceScrollerV);
    scroller->setWidth(10);
    scroller->setHeightFullSimple();
    CViewArea* content = tree.child(scroll);
    content->setPlacement(CViewArea::kPlaceTop);
    content->setWidthFullSimple();
    content->setHeight(400);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");

    struct Expect {
        const CViewArea* area;
        Values total;
        Values clip;
    };
    const Expect expected[] = {
        {root, {0, 0, 400, 300}, {0, 0, 400, 300}},
        {bar, {0, 0, 400, 40}, {0, 0, 400, 40}},
        {left, {0, 40, 100, 260}, {0, 40, 100, 260}},
        {items[0], {115, 145, 50, 50}, {115, 145, 50, 50}},
        {items[1], {165, 145, 50, 50}, {165, 145, 50, 50}},
        {items[2], {215, 145, 50, 50}, {215, 145, 50, 50}},
        {scroll, {280, -90, 110, 520}, {280, 40, 110, 260}},
        {scroller, {390, 40, 10, 260}, {390, 40, 10, 260}},
        {content, {280, -90, 110, 400}, {280, 40, 110, 260}},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(&e - expected);
        EXPECT_EQ(lastTotal(tree, e.area), e.total);
        EXPECT_EQ(lastClip(tree, e.area), e.clip);
        EXPECT_EQ(tree.handlerOf(e.area)->reports.size(), 1u);
    }
    for (const CViewAreaQueue* q : {root->solver()->rebuildQueue(), root->solver()->geometryQueue(),
                                    root->solver()->compactSizeQueue()})
        EXPECT_TRUE(queued(q).empty());
    EXPECT_EQ(queued(root->solver()->redrawQueue()).size(), std::size(expected));

    // Scrolling to the top moves only the scrolled content.
    tree.journal.clear();
    scroll->setOffsetY(0);
    EXPECT_EQ(takeErrorText(root->updateLayout()), "");
    EXPECT_EQ(tree.journal, (std::vector<Event>{{'R', scroll}, {'R', content}}));
    EXPECT_EQ(lastTotal(tree, content), (Values{280, 40, 110, 400}));
    EXPECT_EQ(lastClip(tree, content), (Values{280, 40, 110, 260}));
}

}  // namespace
