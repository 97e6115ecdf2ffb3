// The window's scale record, its placement by alignment, popups turned above
// their opener, windows pulled back onto the screen, and how the native
// surface follows the layout.

#include <cmath>
#include <string>
#include <vector>

#include "UI/CViewArea.h"
#include "UI/WindowPlacementTestSupport.h"

namespace {

class CWindowRendererScaleTest : public WindowPlacementTest {
protected:
    static const CViewScaleRecord& record(CWindowRenderer* window) {
        return *window->getRootView()->getArea()->scaleRecord();
    }
    static void destroyWindow(CWindowRenderer* window) {
        if (window) CObject::destroy(window->getRootView());
    }
};

// ---- Scale ----

TEST_F(CWindowRendererScaleTest, ScaleRecordComesFromVisualScaleSurfaceRatioAndRetinaMode) {
    struct Case {
        const char* visualScale;
        const char* uiScaleItem;  // the product's "ui-scale" (null: none)
        double surfaceRatio;
        bool retinaMainWindow;
        double ratio;   // expected pixel ratio
        double visual;  // expected visual scale
    };
    const Case cases[] = {
        {"1.5", nullptr, 2.0, false, 2.0, 1.5},
        {"1.5", nullptr, 0.005, false, 1.0, 1.5},  // a ratio this small counts as 1
        {"0", "1.25", 2.0, false, 2.0, 1.25},      // 0 asks for the user's scale
        {"1", nullptr, 1.0, true, 2.0, 1.0},       // retina mode forces 2 on the main window
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        set(root, "VisualScale", c.visualScale);
        if (c.uiScaleItem) localStore->writeString("ui-scale", c.uiScaleItem, nullptr);
        platform.setPixelRatio(c.surfaceRatio);
        const std::string name = "w" + std::to_string(index++);
        PlacedWindow* w = makeWindow(name.c_str(), {}, 400, 300, true, nullptr,
                                     {{"is-main-window", c.retinaMainWindow ? "true" : "false"},
                                      {"is-retina-mode", c.retinaMainWindow ? "true" : "false"}});
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(lastError, "");
        // The first computation runs before any surface exists.
        if (!c.retinaMainWindow) {
            EXPECT_EQ(record(w).pixelRatio, 1.0);
        }
        EXPECT_EQ(run(w, "update-pixel-size"), "");
        const CViewScaleRecord& r = record(w);
        EXPECT_EQ(r.pixelRatio, c.ratio);
        EXPECT_EQ(r.invPixelRatio, 1.0 / c.ratio);
        EXPECT_EQ(r.layoutScale, c.visual * c.ratio);
        EXPECT_EQ(r.invLayoutScale, 1.0 / (c.visual * c.ratio));
        // The layout follows: 400 design units are visual x 400 points.
        double width = 0.0, height = 0.0;
        w->getContentSize(width, height);
        EXPECT_DOUBLE_EQ(width, 400.0 * c.visual);
        EXPECT_DOUBLE_EQ(height, 300.0 * c.visual);
        destroyWindow(w);
        localStore->writeString("ui-scale", "", nullptr);
    }
    // The values the edge case of the scale gives, as they are written.
    set(root, "VisualScale", "1.5");
    platform.setPixelRatio(2.0);
    PlacedWindow* w = makeWindow("last", {}, 400, 300);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(run(w, "update-pixel-size"), "");
    const CViewScaleRecord& r = record(w);
    EXPECT_EQ(r.pixelRatio, 2.0);
    EXPECT_EQ(r.invPixelRatio, 0.5);
    EXPECT_EQ(r.layoutScale, 3.0);
    EXPECT_EQ(r.invLayoutScale, 0.3333333333333333);
}

TEST_F(CWindowRendererScaleTest, RetinaModeOfTheMainWindowRescalesEveryWindow) {
    set(root, "VisualScale", "1.5");
    PlacedWindow* main = makeWindow("main", {}, 400, 300, true, nullptr, {{"is-main-window", "true"}});
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(lastError, "");
    PlacedWindow* other = makeWindow("other", {{"window-alignment", "bottom"}}, 200, 100);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(lastError, "");
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        EXPECT_EQ(set(main, "is-retina-mode", on ? "true" : "false"), "");
        const double ratio = on ? 2.0 : 1.0;
        for (PlacedWindow* w : {main, other}) {
            EXPECT_EQ(record(w).pixelRatio, ratio) << utf8(w->getFullName());
            EXPECT_EQ(record(w).layoutScale, 1.5 * ratio) << utf8(w->getFullName());
        }
        EXPECT_EQ(other->getAttrBool("is-retina-mode"), on);
    }
    // Retina mode on a window that is not the main one changes only that
    // window's attribute; the main window's setting decides.
    EXPECT_EQ(set(other, "is-retina-mode", "true"), "");
    EXPECT_EQ(record(other).pixelRatio, 1.0);
    EXPECT_FALSE(main->getAttrBool("is-retina-mode"));
}

TEST_F(CWindowRendererScaleTest, EveryWindowOfAnEditorTakesItsHostsScale) {
    // An editor in a host's window, on a display of ratio 1.
    int host = 0;
    ASSERT_EQ(takeErrorText(root->setAttrPtr(CString("ParentWindow"), &host, true)), "");
    PlacedWindow* editor = makeWindow("editor", {}, 400, 300, true, nullptr, {{"is-main-window", "true"}});
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isEmbedded());
    editor->setHostScale(2.0);
    EXPECT_EQ(editor->headless()->getPixelRatio(), 2.0);

    // A window it opens starts at the host's scale; the screens are in the
    // editor's points (two screen points each).
    PlacedWindow* popup = makeWindow("popup", {}, 100, 50);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(lastError, "");
    EXPECT_EQ(popup->headless()->getHostScale(), 2.0);
    EXPECT_EQ(popup->headless()->getPixelRatio(), 2.0);
    CPlatformRect visible;
    popup->getMainScreenVisibleRect(visible);
    EXPECT_EQ(visible, (CPlatformRect{kVisible.x / 2, kVisible.y / 2, kVisible.width / 2, kVisible.height / 2}));

    // The host changes the scale: the open window follows.
    editor->setHostScale(1.5);
    EXPECT_EQ(popup->headless()->getPixelRatio(), 1.5);
    EXPECT_EQ(record(popup).pixelRatio, 1.5);
    destroyWindow(popup);
    destroyWindow(editor);
}

TEST_F(CWindowRendererScaleTest, OnlyAChangedScaleRestoresAndMovesTheWindow) {
    localStore->writeString("winpos-prefs", "100 50", nullptr);
    PlacedWindow* w = makeWindow("prefs",
                                 {{"window-alignment", "bottom"},
                                  {"window-position-id", "prefs"},
                                  {"is-window-position-stored", "true"},
                                  {"is-window-position-storing-enabled", "true"}},
                                 300, 200);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(lastError, "");
    EXPECT_EQ(w->getX(), 100.0);
    EXPECT_EQ(w->getY(), 50.0);
    // The user moves the window; the same scale computed again leaves it
    // there.
    EXPECT_EQ(set(w, "x", "300"), "");
    EXPECT_EQ(set(w, "y", "200"), "");
    EXPECT_EQ(run(w, "update-window-scale", {{"mode", "2"}}), "");
    EXPECT_EQ(run(w, "update-pixel-size"), "");
    EXPECT_EQ(w->headless()->getFrame(), (CPlatformRect{300.0, 200.0, 300.0, 200.0}));
    // A new ratio re-lays the window out and takes the stored position.
    w->headless()->injectPixelRatio(2.0);
    EXPECT_EQ(record(w).pixelRatio, 2.0);
    EXPECT_EQ(w->headless()->getFrame(), (CPlatformRect{100.0, 50.0, 300.0, 200.0}));
}

TEST_F(CWindowRendererScaleTest, UpdateWindowScaleModes) {
    PlacedWindow* w = makeWindow("prefs",
                                 {{"window-alignment", "bottom"},
                                  {"window-x", "40"},
                                  {"window-y", "60"},
                                  {"window-position-id", "prefs"},
                                  {"is-window-position-stored", "true"}},
                                 300, 200);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(lastError, "");
    w->setMouseSeen(true);
    // 1 stores the position.
    EXPECT_EQ(run(w, "update-window-scale", {{"mode", "1"}}), "");
    EXPECT_EQ(utf8(localStore->readString("winpos-prefs", "")), "40 60");
    // 2 computes the scale again (here a new visual scale).
    set(root, "VisualScale", "2");
    EXPECT_EQ(run(w, "update-window-scale", {{"mode", "2"}}), "");
    EXPECT_EQ(record(w).layoutScale, 2.0);
    EXPECT_EQ(w->headless()->getFrame(), (CPlatformRect{40.0, 60.0, 600.0, 400.0}));
    // Anything else is refused.
    for (const char* mode : {"3", "0", "abc", "2.5"}) {
        EXPECT_EQ(run(w, "update-window-scale", {{"mode", mode}}), "Invalid mode.") << mode;
    }
    EXPECT_EQ(run(w, "update-window-scale"), "Invalid mode.");
}

// ---- Placement by alignment ----

// The position of a window placed by alignment against an opener view whose
// area is a and whose window's root area is r, for a window whose root area
// is t; l and lo are the layout scales of the window and of the opener's
// window, ratio the window's pixel ratio, anchor the point the opener gave.
struct Placement {
    double x, y;
};

Placement alignedPosition(const std::string& alignment, const CViewRect& a, const CViewRect& r, const CViewRect& t,
                          double l, double lo, double ratio, Placement anchor) {
    double dx = 0.0, dy = 0.0, sx = 0.0, sy = 0.0;
    if (alignment == "bottom-center" || alignment == "center") {
        dx = r.width / 2 - a.x;
        sx = -t.width / 2;
    }
    if (alignment == "bottom-local-center") {
        dx = a.width / 2;
        sx = -t.width / 2;
    }
    if (alignment == "center") {
        dy = r.height / 2 - (a.y + a.height);
        sy = -t.height / 2;
    }
    if (alignment == "center-overlay") {
        dx = a.width / 2;
        dy = a.height / 2;
        sx = -t.width / 2;
        sy = -t.height / 2;
    }
    if (alignment == "left") {
        dx = -a.x;
        sx = -t.width;
    }
    if (alignment == "right") dx = r.width - a.x;
    if (alignment == "left" || alignment == "right") dy = -(a.height + a.y);
    return Placement{anchor.x + (dx * l / lo + sx) / ratio, anchor.y + (dy * l / lo + sy) / ratio};
}

TEST_F(CWindowRendererScaleTest, AlignmentsPlaceAPopupAgainstItsOpener) {
    set(root, "VisualScale", "1.5");
    // The opener's window at pixel ratio 2 (layout scale 3), the popups at 1
    // (layout scale 1.5); the opener view at (40, 60), 100 x 20 design units,
    // in the upper half of its window.
    PlacedWindow* main =
        makeWindow("main", {{"window-alignment", "bottom"}, {"window-x", "20"}, {"window-y", "40"}}, 400, 300);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(lastError, "");
    main->headless()->injectPixelRatio(2.0);
    ASSERT_EQ(main->getLayoutScale(), 3.0);
    TestWindowView* openerView = placed(main->getRootView(), "opener", 40, 60, 100, 20);
    ASSERT_NE(openerView, nullptr);
    ASSERT_EQ(takeErrorText(main->getRootView()->updateLayout()), "");

    const double lo = 3.0, l = 1.5;
    const CViewRect a{40 * lo, 60 * lo, 100 * lo, 20 * lo};
    const CViewRect r{0, 0, 400 * lo, 300 * lo};
    const CViewRect t{0, 0, 120 * l, 90 * l};
    const CViewRect& openerArea = openerView->getArea()->totalRect();
    ASSERT_EQ(std::vector<double>({openerArea.x, openerArea.y, openerArea.width, openerArea.height}),
              std::vector<double>({a.x, a.y, a.width, a.height}));
    const Placement anchor{500, 300};
    const std::string openerName = utf8(openerView->getFullName());

    for (const char* alignment :
         {"bottom", "bottom-center", "bottom-local-center", "center", "center-overlay", "left", "right"}) {
        SCOPED_TRACE(alignment);
        PlacedWindow* popup = makeWindow("popup",
                                         {{"window-alignment", alignment},
                                          {"is-popup-window", "true"},
                                          {"opener", openerName},
                                          {"window-x", "500"},
                                          {"window-y", "300"}},
                                         120, 90, true, nullptr, {{"timer-tag", "test:window-timer"}, {"fps", "20"}});
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(lastError, "");
        ASSERT_EQ(popup->getRootView()->getArea()->totalRect().width, t.width);
        ASSERT_EQ(popup->getRootView()->getArea()->totalRect().height, t.height);
        const Placement expected = alignedPosition(alignment, a, r, t, l, lo, 1.0, anchor);
        EXPECT_DOUBLE_EQ(popup->getX(), expected.x);
        EXPECT_DOUBLE_EQ(popup->getY(), expected.y);
        EXPECT_EQ(popup->getAttrDouble("x"), expected.x);
        EXPECT_EQ(popup->getAttrDouble("y"), expected.y);
        destroyWindow(popup);
    }

    // "cursor": 5 right of and 3 below the pointer, never turned above the
    // opener even where it would pass the bottom of the visible area.
    shared->getHIDInfo().mouseX = 700.0;
    shared->getHIDInfo().mouseY = 800.0;
    PlacedWindow* popup = makeWindow("cursor-popup",
                                     {{"window-alignment", "cursor"},
                                      {"is-popup-window", "true"},
                                      {"opener", openerName}},
                                     120, 90, true, nullptr, {{"timer-tag", "test:window-timer"}, {"fps", "20"}});
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(lastError, "");
    EXPECT_EQ(popup->getX(), 705.0);
    EXPECT_EQ(popup->getY(), 803.0);
    EXPECT_EQ(popup->headless()->getFrame(), (CPlatformRect{705.0, 803.0, 180.0, 135.0}));
    destroyWindow(popup);

    // Any other alignment stops the opening.
    for (const char* alignment : {"top", ""}) {
        PlacedWindow* bad = makeWindow("bad", {{"window-alignment", alignment}}, 120, 90);
        ASSERT_NE(bad, nullptr);
        EXPECT_EQ(lastError, std::string("Invalid window alignment '") + alignment + "'");
        EXPECT_FALSE(bad->isOpen());
        EXPECT_EQ(bad->getSurface(), nullptr);
        destroyWindow(bad);
    }
}

TEST_F(CWindowRendererScaleTest, AMainWindowOfItsOwnIsCentredOnTheMainScreen) {
    PlacedWindow* main = makeWindow("main", {{"window-alignment", "bottom"}}, 400, 300, true, nullptr,
                                    {{"is-main-window", "true"}});
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(lastError, "");
    // The surface takes the position in whole points.
    const double x = std::round((kVisible.width - 400.0) * 0.5 + kVisible.x);
    const double y = std::round((kVisible.height - 300.0) * 0.5 + kVisible.y);
    EXPECT_EQ(main->headless()->getFrame(), (CPlatformRect{x, y, 400.0, 300.0}));
}

TEST_F(CWindowRendererScaleTest, BottomPopupTurnsAboveItsOpenerOnlyWhenItFitsThere) {
    // The opener's window at (100, 300); popups 300 points high whose anchor
    // lies 200 points above the bottom of the visible area unless a case
    // says otherwise.
    PlacedWindow* main =
        makeWindow("main", {{"window-alignment", "bottom"}, {"window-x", "100"}, {"window-y", "300"}}, 400, 300);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(lastError, "");
    const double margin = 50.0, height = 300.0;
    const double anchorY = kVisible.bottom() - 200.0;
    struct Case {
        int openerTop;  // design units in the opener's window
        double anchorY;
        bool manual;
        double expectedY;
    };
    // The opener's top on screen: its window's top plus its own top.
    const double fitsTop = kVisible.y + margin + height - 300.0;
    const Case cases[] = {
        // Exactly 50 points remain above: turned.
        {int(fitsTop), anchorY, false, 300.0 + fitsTop - height},
        // One point less: stays below.
        {int(fitsTop) - 1, anchorY, false, anchorY},
        // Far from the bottom, opener in the upper half of its window: stays.
        {int(fitsTop), 300.0, false, 300.0},
        // Manual coordinates turn at the anchor itself.
        {int(fitsTop) - 1, anchorY, true, anchorY - height},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        const std::string name = "opener" + std::to_string(index++);
        TestWindowView* openerView = placed(main->getRootView(), name.c_str(), 10, c.openerTop, 50, 20);
        ASSERT_NE(openerView, nullptr);
        ASSERT_EQ(takeErrorText(main->getRootView()->updateLayout()), "");
        const std::string openerName = utf8(openerView->getFullName());
        PlacedWindow* popup = makeWindow("popup",
                                         {{"window-alignment", "bottom"},
                                          {"is-popup-window", "true"},
                                          {"is-manual-coords", c.manual ? "true" : "false"},
                                          {"opener", openerName},
                                          {"window-x", "120"},
                                          {"window-y", std::to_string(int(c.anchorY))}},
                                         200, int(height), true, nullptr,
                                         {{"timer-tag", "test:window-timer"}, {"fps", "20"}});
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(lastError, "");
        EXPECT_EQ(popup->getY(), c.expectedY);
        EXPECT_EQ(popup->headless()->getFrame().y, c.expectedY);
        destroyWindow(popup);
        CObject::destroy(openerView);
    }
}

// ---- Keeping a window on its screen ----

TEST_F(CWindowRendererScaleTest, StrayWindowsArePulledBackOntoTheVisibleArea) {
    const CPlatformRect v = kVisible;
    struct Case {
        int x, y, w, h;
        double expectedX, expectedY;
    };
    const Case cases[] = {
        {1340, 100, 500, 200, v.right() - 500, 100},  // 400 of 500 beyond the right edge
        {1240, 100, 500, 200, 1240, 100},             // 300 of 500: stays
        {-400, 100, 500, 200, v.x, 100},              // beyond the left edge
        {-300, 100, 500, 200, -300, 100},
        {100, 840, 500, 200, 100, v.bottom() - 200},  // 140 of 200 below the bottom
        {100, 830, 500, 200, 100, 830},
        {100, 15, 500, 200, 100, v.y},                // top above the visible area
        {1000, 15, 1200, 200, 1000, 15},              // wider than 80 % of it: left alone
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        const std::string name = "w" + std::to_string(index++);
        PlacedWindow* w =
            makeWindow(name.c_str(), {{"window-x", std::to_string(c.x)}, {"window-y", std::to_string(c.y)}}, c.w, c.h);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(lastError, "");
        EXPECT_EQ(w->headless()->getFrame(), (CPlatformRect{c.expectedX, c.expectedY, double(c.w), double(c.h)}));
        destroyWindow(w);
    }

    // A window dragged off later comes back on "constrain-window" and on a
    // size change, not on a plain bounds update.
    PlacedWindow* w = makeWindow("dragged", {{"window-alignment", "bottom"}}, 500, 200);
    ASSERT_NE(w, nullptr);
    const CPlatformRect off{1340.0, 100.0, 500.0, 200.0};
    const CPlatformRect back{v.right() - 500.0, 100.0, 500.0, 200.0};
    w->headless()->setFrame(off);
    EXPECT_EQ(run(w, "update-window-bounds"), "");
    EXPECT_EQ(w->headless()->getFrame(), off);
    w->headless()->setFrame(off);
    EXPECT_EQ(run(w, "update-window-bounds", {{"is-winsize", "1"}}), "");
    EXPECT_EQ(w->headless()->getFrame(), back);
    w->headless()->setFrame(CPlatformRect{-400.0, 100.0, 500.0, 200.0});
    EXPECT_EQ(run(w, "constrain-window"), "");
    EXPECT_EQ(w->headless()->getFrame(), (CPlatformRect{v.x, 100.0, 500.0, 200.0}));
}

// ---- The surface follows the layout ----

TEST_F(CWindowRendererScaleTest, AfterTheFirstPaintASizeChangeWaitsForTheRenderTick) {
    PlacedWindow* w =
        makeWindow("w", {{"window-alignment", "bottom"}, {"window-x", "100"}, {"window-y", "100"}}, 400, 300);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(lastError, "");
    CView* rootView = w->getRootView();
    // Before the first paint a new size applies at once.
    EXPECT_EQ(set(rootView, "width", "450"), "");
    ASSERT_EQ(takeErrorText(rootView->updateLayout()), "");
    EXPECT_EQ(w->headless()->getFrame(), (CPlatformRect{100.0, 100.0, 450.0, 300.0}));
    EXPECT_FALSE(w->isFullInvalidationRequested());

    w->setFrameCounter(1);
    // A move alone still applies at once.
    EXPECT_EQ(set(w, "x", "150"), "");
    EXPECT_EQ(w->headless()->getFrame(), (CPlatformRect{150.0, 100.0, 450.0, 300.0}));
    EXPECT_FALSE(w->isFullInvalidationRequested());
    // A new size is left to the next render tick.
    EXPECT_EQ(set(rootView, "width", "500"), "");
    ASSERT_EQ(takeErrorText(rootView->updateLayout()), "");
    EXPECT_TRUE(w->isFullInvalidationRequested());
    EXPECT_EQ(w->headless()->getFrame(), (CPlatformRect{150.0, 100.0, 450.0, 300.0}));
    EXPECT_EQ(takeErrorText(w->invalidateAll()), "");
    EXPECT_EQ(w->headless()->getFrame(), (CPlatformRect{150.0, 100.0, 500.0, 300.0}));
}

}  // namespace
