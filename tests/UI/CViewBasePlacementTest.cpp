// The placement base of views: linking at init, z-indices, the placement
// attributes and their stored values, hiding, disabling and the marks that
// the frame turns into repainted sectors.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/LayoutTestSupport.h"
#include "UI/PlacementTestSupport.h"

namespace {

// Returns the text before the first newline, or the whole text when it has none, because find then
// gives npos and substr takes everything. The error checks compare only this first line of errors
// that may run over several lines.
std::string viewBasePlacementFirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each case builds one tree and compares the first line of the build error with the expected text;
// an empty text means the build succeeded. The world is reset after every case, so a case that
// destroys objects does not change the cases after it.
TEST_F(PlacementTest, InitLinksEachViewToItsTreeOrSaysWhyNot) {
    struct Case {
        const char* tree;
        std::function<std::string()> build;
        const char* error;  // first line; "" builds
    };
    const Case cases[] = {
        {"root view", [&] { return buildError(ui, "main", {{"is-root-view", "true"}}); }, ""},
        {"child of a root view",
         [&] {
             TestPlacementView* main = rootView("main");
             return buildError(main, "child");
         },
         ""},
        {"child of a plain object",
         [&] {
             // The holder is an object but not a view, so the child's init finds no parent view
             // above it.
             CObject* holder = makeChild(ui, "test:placement-object", "holder");
             return buildError(holder, "child");
         },
         "Unable to locate parent view."},
        {"child of a view whose first pass never ran",
         [&] {
             TestPlacementView* main = rootView("main");
             // The case title says raw's first pass never ran, so its child finds no root view
             // through it even though a root view sits above.
             CObject* raw = addOnly(main, "test:placement-view", "raw");
             return buildError(raw, "child");
         },
         "Unable to locate root view."},
        {"no window shared data",
         [&] {
             // Destroying the shared data before a root view is built makes its lookup of
             // 'ui.window-shared-data' fail. It is the last case, so no later case runs without
             // it.
             CObject::destroy(sharedData);
             return buildError(ui, "main", {{"is-root-view", "true"}});
         },
         "Unable to find object 'ui.window-shared-data' ('ui.window-shared-data') at ui.main."},
    };
    for (const Case& c : cases) {
        // Streaming the tree text into the failure message names the case that failed.
        EXPECT_EQ(viewBasePlacementFirstLine(c.build()), c.error) << c.tree;
        resetWorld();
    }
}

// A view whose area has child areas keeps it when its first pass runs again:
// a new one would leave the children's areas pointing to the old one.
TEST_F(PlacementTest, InitAgainRenewsTheAreaOfALeafOnly) {
    TestPlacementView* main = rootView("main");
    TestPlacementView* leaf = view(main, "leaf");
    ASSERT_TRUE(main && leaf);
    // The root area's address is kept so the failed second init can be shown to leave it in place.
    const CViewArea* rootArea = main->getArea();
    EXPECT_EQ(viewBasePlacementFirstLine(takeErrorText(main->init())), "Unable to renew the layout area while child views use it.");
    EXPECT_EQ(main->getArea(), rootArea);
    // The leaf has no child areas, so a second init succeeds and gives it a new area. That area is
    // linked under the same root area, and the root's child queue then lists only the new area,
    // not the old one.
    ASSERT_EQ(takeErrorText(leaf->init()), "");
    ASSERT_NE(leaf->getArea(), nullptr);
    EXPECT_EQ(leaf->getArea()->parent(), rootArea);
    EXPECT_EQ(queued(&rootArea->children()), std::vector<CViewArea*>{leaf->getArea()});
}

// The class binds every placement attribute; a handler's error gets the
// frame of its binding.
TEST_F(PlacementTest, EveryPlacementAttributeIsBound) {
    const char* const names[] = {
        "alignment-h", "alignment-v", "compact-width", "compact-height", "draw-opacity", "inline-alignment-h",
        "inline-alignment-v", "inner-border", "is-disabled", "is-hidden", "is-inline-vertical",
        "is-new-inline-row", "is-visible", "max-width", "max-height", "min-ratio-x", "min-ratio-y", "min-width",
        "min-height", "offset-x", "offset-y", "opacity", "opaque-border", "outer-border", "placement", "ratio-x",
        "ratio-y", "scroller-width", "scroller-height", "spread", "width", "height",
    };
    TestPlacementView* main = rootView("main");
    TestPlacementView* v = view(main, "v");
    ASSERT_TRUE(main && v);
    // Each placement attribute must have a handler in the class attribute table; the streamed name
    // shows which one is missing.
    for (const char* name : names) EXPECT_NE(v->getClassAttrTable()->lookup(CString(name)), nullptr) << name;
    EXPECT_NE(v->getClassEventTable()->lookup(CString("release-child-bridged")), nullptr);
    // "Top" is not a valid placement (the attribute test expects an error for it), so the handler
    // fails. Its error text names the source file of the binding, which shows the frame that the
    // error carries.
    const std::string error = set(v, "placement", "Top");
    EXPECT_NE(error.find("UI/CViewBasePlacement.cpp"), std::string::npos) << error;
}

// A root view ignores settings that only concern children (scrolling, unclip level, z-index), but
// it still reads is-decorative and debug. Its area has no parent, owns the solver and is always
// placed full.
TEST_F(PlacementTest, RootViewOwnsTheSolverAndReadsNoChildSettings) {
    TestPlacementView* main = view(ui, "main",
                                   {{"is-root-view", "true"},
                                    {"is-scrollable", "true"},
                                    {"unclip-level", "3"},
                                    {"z-index", "topmost 1"},
                                    {"is-decorative", "true"},
                                    {"debug", "true"}});
    ASSERT_NE(main, nullptr);
    CViewArea* area = main->getArea();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->parent(), nullptr);
    EXPECT_NE(area->solver(), nullptr);
    EXPECT_EQ(area->placement(), std::uint32_t(CViewArea::kPlaceFull));
    // The root view itself receives the area's update calls.
    EXPECT_EQ(area->handler(), static_cast<CViewAreaUpdateHandler*>(main));
    EXPECT_FALSE(area->isScrollable());
    EXPECT_EQ(area->unclipLevel(), 0);
    EXPECT_EQ(main->getZIndex(), 0);
    EXPECT_EQ(main->getRootView(), main);
    EXPECT_EQ(main->getParentView(), nullptr);
    EXPECT_TRUE(main->isDecorative());
    EXPECT_FALSE(main->isDynamic());
    // The debug text "true" is stored as the integer 1.
    EXPECT_EQ(main->debug, 1);
    EXPECT_EQ(utf8(main->name), "ui.main");

    // A child does read is-scrollable, and its area uses the root's solver rather than a new one.
    TestPlacementView* child = view(main, "child", {{"is-scrollable", "true"}});
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getArea()->parent(), area);
    EXPECT_EQ(child->getArea()->solver(), area->solver());
    EXPECT_TRUE(child->getArea()->isScrollable());
    EXPECT_EQ(child->getRootView(), main);
    EXPECT_EQ(child->getParentView(), main);
}

// Z-index: n children of the parent (this one included) + base (the parent's
// "z-index-static-childs" or "-dynamic-childs", else its z-index) + 1000
// (1500 dynamic) + the own number, + n x 100000 under the root view.
TEST_F(PlacementTest, ZIndicesUnclipLevelsAndDynamicFlagsOfATree) {
    // The capture collects log lines from the whole load, so the missing-target message can be
    // checked after the loop.
    LogCapture log;
    load("PlacementTree.xml");
    struct Case {
        const char* path;
        std::int32_t z;
        int unclip;
        bool dynamic;
    };
    // Worked example for stack.a: it is the first child (n = 1), the root's z-index is 0, a static
    // view adds 1000 and it gives no number. Directly under the root it adds 1 x 100000, so the
    // total is 101001. "topmost 2" gives 900000000 + 2 x 100000, the same form that the huge case
    // reaches with 99999.
    const Case cases[] = {
        {"stack", 0, 0, false},
        {"stack.a", 1 + 1000 + 100000, 0, false},
        {"stack.b", 900200000, 0, false},               // "topmost 2"
        {"stack.c", 3 + 1000 + 300000, 0, false},       // the third child of the root
        {"stack.d", 4 + 1000 + 400000, 0, false},       // "topmost" without its blank
        {"stack.box", 5 + 1000 + 500000, 2, false},
        {"stack.box.panel", 1 + 199 + 1000, 3, false},  // unclip level 2 of the parent, plus one
        {"stack.box.over", 3 + 1200, 3, false},         // "3 ^.panel"
        {"stack.box.lost", 3 + 199 + 1000, 3, false},   // "3 panel": no such view
        {"stack.box.dyn", 4 + 501005 + 1500 + 7, -1, true},
        {"stack.box.dyn.dynchild", 1 + 502516 + 1500, -1, true},
        {"stack.box.dyn.forced", 2 + 502516 + 1000, -1, false},
        // Out of 32 bits: the ends of the range.
        {"stack.box.huge", 2147483647, 3, false},   // 99999 x 100000 + 900000000
        {"stack.box.far", 2147483647, 3, false},    // 2147483000 + 1200
        {"stack.box.deep", -2147483647 - 1, 3, false},  // -99999 x 100000 + 900000000
    };
    // Each path is looked up in the loaded tree; the z-index, unclip level and dynamic flag are
    // compared, and the path is named in any failure.
    for (const Case& c : cases) {
        TestPlacementView* v = at(c.path);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getZIndex(), c.z) << c.path;
        EXPECT_EQ(v->getArea()->unclipLevel(), c.unclip) << c.path;
        EXPECT_EQ(v->isDynamic(), c.dynamic) << c.path;
    }
    // "panel" is not a path that reaches the sibling, so its z-index falls back to the child's
    // count and its parent's base (3 + 199 + 1000), and the miss is logged with the view's name.
    EXPECT_TRUE(log.contains("Z-index target not found: panel // ui.stack.box.lost"));
    // "^.panel" finds the sibling, so over's z-index is built from panel's 1200 plus 3, and
    // nothing is logged for it.
    EXPECT_FALSE(log.contains("Z-index target not found: ^.panel"));
}

// Each case on a fresh view below a root view; an error leaves the value as
// it was (the defaults: opacities 1, alignments 0, no placement).
TEST_F(PlacementTest, AttributeTextsBecomeStoredValuesOrErrors) {
    // Selects the getter that reads back the stored value of a case, since the attributes land in
    // different places, some on the view and some on its area.
    enum Reader {
        kOpacity,
        kDrawOpacity,
        kAlignH,
        kAlignV,
        kInlineH,
        kInlineV,
        kPlacement,
        kMinRatioY,
        kRatioX,
        kOffsetY,
        kInlineVertical,
        kNewInlineRow,
    };
    struct Case {
        const char* attr;
        const char* text;
        Reader reader;
        double expected;
        const char* error;
    };
    // Opacities are clamped to 0..1, and a percent is divided by 100. A non-number stores 0 for
    // opacity with no error, while draw-opacity keeps 1. Alignment names are lower case only: left
    // and top read -1, center 0, right and bottom 1. A placement of "match" with no
    // placement-match set fails with an empty target. Non-number ratios fall back to 0.0001 for
    // min-ratio-y and to 1 for ratio-x.
    const Case cases[] = {
        {"opacity", "50%", kOpacity, 0.5, ""},
        {"opacity", "150%", kOpacity, 1.0, ""},
        {"opacity", "2", kOpacity, 1.0, ""},
        {"opacity", "-1", kOpacity, 0.0, ""},
        {"opacity", "abc", kOpacity, 0.0, ""},
        {"opacity", "0.25", kOpacity, 0.25, ""},
        {"opacity", "x%", kOpacity, 0.0, ""},
        {"draw-opacity", "abc", kDrawOpacity, 1.0, ""},
        {"draw-opacity", "0.4", kDrawOpacity, 0.4, ""},
        {"draw-opacity", "-3", kDrawOpacity, 0.0, ""},
        {"draw-opacity", "7", kDrawOpacity, 1.0, ""},
        {"alignment-h", "left", kAlignH, -1, ""},
        {"alignment-h", "center", kAlignH, 0, ""},
        {"alignment-h", "right", kAlignH, 1, ""},
        {"alignment-h", "Left", kAlignH, 0, "Invalid alignment-h 'Left'."},
        {"alignment-h", "top", kAlignH, 0, "Invalid alignment-h 'top'."},
        {"alignment-v", "top", kAlignV, -1, ""},
        {"alignment-v", "bottom", kAlignV, 1, ""},
        {"alignment-v", "middle", kAlignV, 0, "Invalid alignment-v 'middle'."},
        {"inline-alignment-h", "right", kInlineH, 1, ""},
        {"inline-alignment-h", "bottom", kInlineH, 0, "Invalid inline-alignment-h 'bottom'."},
        {"inline-alignment-v", "top", kInlineV, -1, ""},
        {"inline-alignment-v", "left", kInlineV, 0, "Invalid inline-alignment-v 'left'."},
        {"placement", "right", kPlacement, 6, ""},
        {"placement", "window-overlay", kPlacement, 8, ""},
        {"placement", "Top", kPlacement, 0, "Invalid placement 'Top'."},
        {"placement", "", kPlacement, 0, "Invalid placement ''."},
        {"placement", "match", kPlacement, 0, "Invalid match ''."},
        {"min-ratio-y", "0.2", kMinRatioY, 0.2, ""},
        {"min-ratio-y", "abc", kMinRatioY, 0.0001, ""},
        {"ratio-x", "abc", kRatioX, 1.0, ""},
        {"ratio-x", "0.5", kRatioX, 0.5, ""},
        {"offset-y", "0.3", kOffsetY, 0.3, ""},
        {"offset-y", "abc", kOffsetY, 0.0, ""},
        {"is-inline-vertical", "true", kInlineVertical, 1, ""},
        {"is-new-inline-row", "1", kNewInlineRow, 1, ""},
        {"is-new-inline-row", "no", kNewInlineRow, 0, ""},
    };
    TestPlacementView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a new view, named v0, v1 and so on, so a value stored by one case never
        // becomes the starting value of the next.
        TestPlacementView* v = view(main, ("v" + std::to_string(n++)).c_str(), {{"is-scrollable", "true"}});
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(viewBasePlacementFirstLine(set(v, c.attr, c.text)), c.error) << c.attr << " '" << c.text << "'";
        const CViewArea* a = v->getArea();
        // The getters return doubles, integers and booleans alike, so each is widened to a double
        // before the one comparison.
        double got = 0.0;
        switch (c.reader) {
            case kOpacity: got = v->getOpacity(); break;
            case kDrawOpacity: got = v->getDrawOpacity(); break;
            case kAlignH: got = a->alignmentH(); break;
            case kAlignV: got = a->alignmentV(); break;
            case kInlineH: got = a->inlineAlignmentH(); break;
            case kInlineV: got = a->inlineAlignmentV(); break;
            case kPlacement: got = a->placement(); break;
            case kMinRatioY: got = a->minRatioY(); break;
            case kRatioX: got = a->property(CViewArea::kRatioX); break;
            case kOffsetY: got = a->property(CViewArea::kOffsetY); break;
            case kInlineVertical: got = a->isInlineVertical(); break;
            case kNewInlineRow: got = a->isNewInlineRow(); break;
        }
        EXPECT_DOUBLE_EQ(got, c.expected) << c.attr << " '" << c.text << "'";
    }
}

TEST_F(PlacementTest, PlacementOfARootIsIgnoredAndMatchNeedsAViewOfTheSameTree) {
    TestPlacementView* main = rootView("main");
    TestPlacementView* other = rootView("other");
    ASSERT_TRUE(main && other);
    // On a root view the placement text is not checked, so even an invalid one gives no error, and
    // the placement stays full.
    EXPECT_EQ(set(main, "placement", "Top"), "");
    EXPECT_EQ(main->getArea()->placement(), std::uint32_t(CViewArea::kPlaceFull));

    TestPlacementView* target = view(main, "target");
    TestPlacementView* stranger = view(other, "stranger");
    TestPlacementView* m = view(main, "m");
    ASSERT_TRUE(target && stranger && m);
    // Setting placement-match alone never fails; the target is checked only when placement becomes
    // "match".
    EXPECT_EQ(set(m, "placement-match", "ui.other.stranger"), "");
    // The target belongs to another root view's tree, so it is rejected and no match target is
    // stored.
    EXPECT_EQ(viewBasePlacementFirstLine(set(m, "placement", "match")), "Invalid match 'ui.other.stranger'.");
    EXPECT_EQ(m->getArea()->matchTarget(), nullptr);
    // This path names an object that is not a view, which is rejected in the same way.
    EXPECT_EQ(set(m, "placement-match", "ui.window-shared-data"), "");  // no view
    EXPECT_EQ(viewBasePlacementFirstLine(set(m, "placement", "match")), "Invalid match 'ui.window-shared-data'.");
    // A path starting with "^." resolves from m's parent to its sibling target, so placement
    // "match" succeeds and links the target's area.
    EXPECT_EQ(set(m, "placement-match", "^.target"), "");
    EXPECT_EQ(set(m, "placement", "match"), "");
    EXPECT_EQ(m->getArea()->matchTarget(), target->getArea());
    EXPECT_EQ(m->getArea()->placement(), std::uint32_t(CViewArea::kPlaceMatch));
}

TEST_F(PlacementTest, OpacitiesMultiplyDownTheTree) {
    TestPlacementView* main = rootView("main");
    TestPlacementView* parent = view(main, "parent", {{"opacity", "50%"}, {"draw-opacity", "0.5"}});
    TestPlacementView* child = view(parent, "child", {{"opacity", "0.5"}});
    TestPlacementView* grandchild = view(child, "grandchild", {{"draw-opacity", "0.5"}});
    ASSERT_TRUE(main && parent && child && grandchild);
    // Worked numbers: child opacity 0.5 x parent 50% = 0.25. The grandchild has its own opacity 1,
    // so it gets 0.25 as well. Its draw opacity 0.5 x the parent's 0.5 = 0.25, with the child's
    // default 1 in between.
    EXPECT_DOUBLE_EQ(child->getEffectiveOpacity(), 0.25);
    EXPECT_DOUBLE_EQ(grandchild->getEffectiveOpacity(), 0.25);
    EXPECT_DOUBLE_EQ(grandchild->getEffectiveDrawOpacity(), 0.25);
    // Changing the parent's opacity changes the effective values below it at once, with no
    // relayout in between.
    EXPECT_EQ(set(parent, "opacity", "1"), "");
    EXPECT_DOUBLE_EQ(child->getEffectiveOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(grandchild->getEffectiveOpacity(), 0.5);
    // Calling the setter directly has the same effect as the attribute: the grandchild's draw
    // opacity becomes 0.5 x 1 = 0.5.
    parent->setDrawOpacity(1.0);
    EXPECT_DOUBLE_EQ(grandchild->getEffectiveDrawOpacity(), 0.5);
    EXPECT_DOUBLE_EQ(main->getEffectiveOpacity(), 1.0);
}

TEST_F(PlacementTest, HidingAndShowing) {
    TestPlacementView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    struct Case {
        const char* what;
        Attrs attrs;
        const char* attr;
        const char* text;
        bool visible;
        int sectorCalls;  // on the root view
        int hoverCalls;
    };
    // A text that is not a boolean hides through is-visible but leaves the view shown through
    // is-hidden. A dynamic view that hides asks the root view for no sector but still gets a hover
    // call; a weak-hidden view gets the sector but no hover call.
    const Case cases[] = {
        {"is-hidden true", {}, "is-hidden", "true", false, 1, 1},
        {"is-visible false", {}, "is-visible", "false", false, 1, 1},
        {"is-visible not a boolean", {}, "is-visible", "perhaps", false, 1, 1},
        {"is-hidden not a boolean", {}, "is-hidden", "perhaps", true, 0, 0},
        {"is-visible true on a shown view", {}, "is-visible", "true", true, 0, 0},
        {"dynamic", {{"is-dynamic", "true"}}, "is-hidden", "true", false, 0, 1},
        {"weak hide", {{"is-weak-hide", "true"}}, "is-hidden", "true", false, 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        TestPlacementView* v = view(main, ("v" + std::to_string(n++)).c_str(), c.attrs);
        ASSERT_NE(v, nullptr);
        // The root's sector record is cleared before each case so its count covers only this
        // case's change.
        main->sectorCalls.clear();
        EXPECT_EQ(set(v, c.attr, c.text), "") << c.what;
        EXPECT_EQ(v->getArea()->isVisible(), c.visible) << c.what;
        EXPECT_EQ(v->getArea()->isEffectiveVisible(), c.visible) << c.what;
        EXPECT_EQ(int(main->sectorCalls.size()), c.sectorCalls) << c.what;
        if (!main->sectorCalls.empty()) {
            // The sector request names the view that was hidden, not the root.
            EXPECT_EQ(main->sectorCalls[0].view, v) << c.what;
        }
        EXPECT_EQ(v->hoverCalls, c.hoverCalls) << c.what;
        // The second time changes nothing.
        EXPECT_EQ(set(v, c.attr, c.text), "") << c.what;
        EXPECT_EQ(int(main->sectorCalls.size()), c.sectorCalls) << c.what;
        EXPECT_EQ(v->hoverCalls, c.hoverCalls) << c.what;
    }

    // Shown again: no sectors, one layout; hidden views report zero rectangles.
    TestPlacementView* v = view(main, "shown", {{"placement", "left"}, {"width", "50"}, {"height", "20"}});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(set(v, "is-hidden", "true"), "");
    // A hidden view reports a zero rectangle as its total area.
    EXPECT_EQ(rectText(v->lastTotal), "(0.00 0.00; 0.00 x 0.00)");
    main->sectorCalls.clear();
    EXPECT_EQ(set(v, "is-visible", "true"), "");
    EXPECT_TRUE(v->getArea()->isVisible());
    EXPECT_TRUE(main->sectorCalls.empty());
    // Two hover calls, one for hiding and one for showing again. Showing asks for no sector but
    // lays the view out again: y 140 is (300 - 20) / 2, as y 125 is (300 - 50) / 2 in the repaint
    // test.
    EXPECT_EQ(v->hoverCalls, 2);
    EXPECT_EQ(rectText(v->lastTotal), "(0.00 140.00; 50.00 x 20.00)");
}

TEST_F(PlacementTest, DisablingReachesTheSubtreeOnce) {
    TestPlacementView* main = rootView("main");
    TestPlacementView* p = view(main, "p");
    TestPlacementView* c = view(p, "c");
    ASSERT_TRUE(main && p && c);
    // Marks from building the tree are taken first, so the repaint checks below see only what
    // disabling causes.
    takeRedraws(main);
    EXPECT_EQ(set(p, "is-disabled", "true"), "");
    EXPECT_TRUE(p->isDisabled());
    // Disabling is stored on p only; the child is not itself disabled but is marked for repaint
    // and gets one propagation.
    EXPECT_FALSE(c->isDisabled());
    EXPECT_EQ(p->mouseExits, 1);
    EXPECT_EQ(c->mouseExits, 0);
    EXPECT_TRUE(p->needsRepaint());
    EXPECT_TRUE(c->needsRepaint());
    EXPECT_EQ(c->propagations, 1);
    // Disabling p a second time changes nothing: there is no new mouse exit and no new
    // propagation.
    EXPECT_EQ(set(p, "is-disabled", "true"), "");
    EXPECT_EQ(p->mouseExits, 1);
    EXPECT_EQ(c->propagations, 1);
    // Enabling is a change too, so it gives a second mouse exit and a second propagation.
    EXPECT_EQ(set(p, "is-disabled", "false"), "");
    EXPECT_FALSE(p->isDisabled());
    EXPECT_EQ(p->mouseExits, 2);
    EXPECT_EQ(c->propagations, 2);
}

TEST_F(PlacementTest, RepaintMarksWaitForTheFrame) {
    TestPlacementView* main = rootView("main");
    TestPlacementView* v = view(main, "v", {{"placement", "left"}, {"width", "100"}, {"height", "50"}});
    ASSERT_TRUE(main && v);
    // A layout pass is needed first so the view has a window position for the rectangles.
    ASSERT_EQ(takeErrorText(main->updateLayout()), "");
    ASSERT_EQ(rectText(v->lastTotal), "(0.00 125.00; 100.00 x 50.00)");
    takeRedraws(main);
    const CViewAreaSolver* solver = main->getArea()->solver();

    // Rectangles whose width or height is almost zero are dropped: nothing is recorded or queued.
    v->invalidateRect({1, 2, 0.000001, 5});
    v->invalidateRect({1, 2, 5, 0.000001});
    EXPECT_TRUE(v->dirtyRects().isEmpty());
    EXPECT_TRUE(queued(solver->redrawQueue()).empty());

    // The rectangle is offset by the view's position (0, 125), so y 2 becomes 127.
    v->invalidateRect({1, 2, 3, 4});  // moved to window pixels
    ASSERT_EQ(v->dirtyRects().count(), 1);
    EXPECT_EQ(rectText(v->dirtyRects()[0]), "(1.00 127.00; 3.00 x 4.00)");
    EXPECT_EQ(queued(solver->redrawQueue()), std::vector<CViewArea*>{v->getArea()});

    v->invalidate();
    EXPECT_TRUE(v->needsRepaint());
    // With a whole repaint pending, another rectangle leaves the count at one.
    v->invalidateRect({5, 5, 5, 5});
    EXPECT_EQ(v->dirtyRects().count(), 1);
    // Taking the redraws returns the view once and clears both its whole mark and its rectangles.
    EXPECT_EQ(takeRedraws(main), std::vector<CViewBasePlacement*>{v});
    EXPECT_FALSE(v->needsRepaint());
    EXPECT_TRUE(v->dirtyRects().isEmpty());
    // After the frame, rectangles are recorded again as usual.
    v->invalidateRect({5, 5, 5, 5});
    EXPECT_EQ(v->dirtyRects().count(), 1);
    takeRedraws(main);

    // While the renderer prepares the view, nothing is marked.
    v->setPreparedFrame(-1);
    v->invalidate();
    v->invalidateRect({5, 5, 5, 5});
    EXPECT_FALSE(v->needsRepaint());
    EXPECT_TRUE(v->dirtyRects().isEmpty());
    EXPECT_TRUE(queued(solver->redrawQueue()).empty());
    // Any other prepared frame does not block. The invalidate resets it to 0 and marks the view.
    v->setPreparedFrame(9);
    v->invalidate();
    EXPECT_EQ(v->getPreparedFrame(), 0);
    EXPECT_TRUE(v->needsRepaint());
    takeRedraws(main);

    // A view that is not effectively visible is not repainted whole; its
    // rectangles are still taken.
    TestPlacementView* c = view(v, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(set(v, "is-hidden", "true"), "");
    takeRedraws(main);
    // The parent v is hidden, so c is not effectively visible. The whole repaint is skipped and
    // nothing is queued, yet its rectangle is still recorded.
    c->invalidate();
    EXPECT_FALSE(c->needsRepaint());
    EXPECT_TRUE(queued(solver->redrawQueue()).empty());
    c->invalidateRect({0, 0, 1, 1});
    EXPECT_EQ(c->dirtyRects().count(), 1);
}

// Sizes and bounds in design units at layout scale 2, below a root view of
// 400 x 300 design units; the view is the root's only placed child, placed
// left: available 800 x 600 pixels.
TEST_F(PlacementTest, MinimumMaximumAndCompactSizes) {
    TestPlacementView* main = rootView("main");
    ASSERT_NE(main, nullptr);
    // Layout scale 2 doubles every design unit, so 400 x 300 become 800 x 600 pixels.
    setScales(main, 2.0, 1.0);
    TestPlacementView* v = view(main, "v", {{"placement", "left"}, {"width", "10"}, {"height", "10"}});
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(takeErrorText(main->updateLayout()), "");
    CViewArea* a = v->getArea();
    ASSERT_DOUBLE_EQ(a->property(CViewArea::kAvailableWidth), 800.0);

    // Compact width is automatic until a value is set. Setting compact-height to a non-number also
    // turns its automatic mode off.
    EXPECT_TRUE(a->isAutoCompactWidth());
    EXPECT_EQ(set(v, "compact-width", "30"), "");
    EXPECT_EQ(set(v, "compact-height", "abc"), "");
    EXPECT_FALSE(a->isAutoCompactWidth());
    EXPECT_FALSE(a->isAutoCompactHeight());
    EXPECT_EQ(set(v, "compact-width", "auto"), "");
    // Back in automatic mode the compact width reads 60 pixels. The compact height stays 0 after
    // the non-number.
    EXPECT_DOUBLE_EQ(a->property(CViewArea::kCompactWidth), 60.0);
    EXPECT_DOUBLE_EQ(a->property(CViewArea::kCompactHeight), 0.0);

    struct Case {
        const char* attr;
        const char* text;
        int property;
        double expected;
    };
    // "balanced" takes the whole available size for a minimum (800, 600), but it gives 0 for a
    // maximum. "compact" takes the compact width. Percentages are of the available size (25% of
    // 800 = 200), and plain numbers are doubled by the scale (7.5 becomes 15). Names are
    // case-sensitive, and a non-number gives 0, all without errors.
    const Case cases[] = {
        {"min-width", "balanced", CViewArea::kMinWidth, 800},
        {"min-width", "compact", CViewArea::kMinWidth, 60},
        {"min-width", "25%", CViewArea::kMinWidth, 200},
        {"min-width", "50", CViewArea::kMinWidth, 100},
        {"min-width", "abc", CViewArea::kMinWidth, 0},
        {"min-width", "Balanced", CViewArea::kMinWidth, 0},
        {"min-height", "balanced", CViewArea::kMinHeight, 600},
        {"min-height", "10%", CViewArea::kMinHeight, 60},
        {"min-height", "7.5", CViewArea::kMinHeight, 15},
        {"max-width", "25%", CViewArea::kMaxWidth, 200},
        {"max-width", "70", CViewArea::kMaxWidth, 140},
        {"max-width", "balanced", CViewArea::kMaxWidth, 0},
        {"max-height", "50%", CViewArea::kMaxHeight, 300},
        {"scroller-width", "8", CViewArea::kScrollerWidth, 0},  // not scrollable
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set(v, c.attr, c.text), "") << c.attr << " '" << c.text << "'";
        // The layout is solved again after each set, so the property read is the solved value.
        ASSERT_EQ(takeErrorText(main->updateLayout()), "");
        EXPECT_DOUBLE_EQ(a->property(c.property), c.expected) << c.attr << " '" << c.text << "'";
    }
}

}  // namespace
