// The window's actual position on screen and the positions that windows
// store in application data and reopen at.

#include <cmath>
#include <string>

#include "UI/WindowPlacementTestSupport.h"

namespace {

class CWindowRendererPositionTest : public WindowPlacementTest {
protected:
    // A window of w x h design units at the anchor (x, y) that stores its
    // position under id, below parent (ui by default).
    PlacedWindow* storing(const char* name, const char* id, int w, int h, int x = 600, int y = 400,
                          CObject* parent = nullptr, const WindowAttrs& extra = {}) {
        WindowAttrs attrs = {{"window-position-id", id},
                             {"is-window-position-stored", "true"},
                             {"is-window-position-storing-enabled", "true"},
                             {"window-x", std::to_string(x)},
                             {"window-y", std::to_string(y)}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        return makeWindow(name, attrs, w, h, true, parent);
    }
    std::string local(const char* item) { return utf8(localStore->readString(item, "")); }
    std::string global(const char* item) { return utf8(globalStore->readString(item, "")); }
    // The stored text of a point: each coordinate rounded half away from
    // zero.
    static std::string storedText(double x, double y) {
        return std::to_string(std::lround(x)) + " " + std::to_string(std::lround(y));
    }
    static void destroyWindow(CWindowRenderer* window) { CObject::destroy(window); }
};

// ---- Actual position ----

TEST_F(CWindowRendererPositionTest, ActualPositionIsTheContentsTopLeftCornerOnScreen) {
    // An own window: its frame on screen.
    PlacedWindow* own = makeWindow("own", {{"window-x", "300"}, {"window-y", "200"}}, 100, 80);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(lastError, "");
    own->headless()->setFrame(CPlatformRect{310.5, 220.25, 100.0, 80.0});
    // The timer's refresh publishes nothing.
    EXPECT_EQ(run(own, "update-actual-pos-timer"), "");
    EXPECT_EQ(own->getActualX(), 310.5);
    EXPECT_EQ(own->getActualY(), 220.25);
    EXPECT_EQ(own->getAttrDouble("actual-x"), 0.0);
    EXPECT_EQ(own->getX(), 300.0);
    // "update-window-origin" takes it as the position and publishes both.
    EXPECT_EQ(run(own, "update-window-origin"), "");
    for (const char* attr : {"actual-x", "x"}) {
        EXPECT_EQ(own->getAttrDouble(attr), 310.5) << attr;
    }
    for (const char* attr : {"actual-y", "y"}) {
        EXPECT_EQ(own->getAttrDouble(attr), 220.25) << attr;
    }
    EXPECT_EQ(own->getX(), 310.5);

    // The editor embedded in the host's window: the host window's corner
    // plus the child's place in it.
    platform.setHostWindowFrame(CPlatformRect{200.0, 150.0, 800.0, 600.0});
    int host = 0;
    ASSERT_EQ(takeErrorText(root->setAttrPtr(CString("ParentWindow"), &host, true)), "");
    PlacedWindow* editor = makeWindow("editor", {}, 400, 300, true, nullptr, {{"is-main-window", "true"}});
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(lastError, "");
    ASSERT_TRUE(editor->isEmbedded());
    EXPECT_EQ(run(editor, "update-window-origin"), "");
    EXPECT_EQ(editor->getAttrDouble("actual-x"), 200.0);
    EXPECT_EQ(editor->getAttrDouble("actual-y"), 150.0);
}

// ---- Storing ----

TEST_F(CWindowRendererPositionTest, StoredTextIsTheRoundedActualPosition) {
    struct Case {
        double x, y;
        const char* text;  // each coordinate rounded half away from zero
    };
    const Case cases[] = {{119.6, 80.4, "120 80"}, {-0.5, 2.5, "-1 3"}, {10.5, -10.5, "11 -11"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PlacedWindow* w = storing("prefs", "prefs", 300, 200);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(lastError, "");
        w->headless()->setFrame(CPlatformRect{c.x, c.y, 300.0, 200.0});
        w->setMouseSeen(true);
        CView* rootView = w->getRootView();
        destroyWindow(w);  // leaving the tree stores the position
        EXPECT_EQ(local("winpos-prefs"), c.text);
        CObject::destroy(rootView);
    }
}

TEST_F(CWindowRendererPositionTest, ChildWindowStoresItsOffsetInItsParentsDesignUnits) {
    set(root, "VisualScale", "1.5");
    PlacedWindow* main = storing("main", "main", 400, 300, 100, 100);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(lastError, "");
    main->headless()->injectPixelRatio(2.0);
    ASSERT_EQ(main->getPixelRatio(), 2.0);
    ASSERT_EQ(main->getLayoutScale(), 3.0);
    const double mainX = main->headless()->getFrame().x, mainY = main->headless()->getFrame().y;

    PlacedWindow* eq = storing("eq", "eq", 100, 80, 0, 0, main->getRootView());
    ASSERT_NE(eq, nullptr);
    ASSERT_EQ(lastError, "");
    ASSERT_EQ(eq->getOpenerWindow(), main);
    // 30 points right of and 45 below the parent's content.
    const CPlatformRect frame = eq->headless()->getFrame();
    eq->headless()->setFrame(CPlatformRect{mainX + 30.0, mainY + 45.0, frame.width, frame.height});
    eq->setMouseSeen(true);
    EXPECT_EQ(run(eq, "update-window-scale", {{"mode", "1"}}), "");
    const double toDesign = 2.0 / 3.0;
    EXPECT_EQ(local("winpos-main-eq"), storedText(30.0 * toDesign, 45.0 * toDesign));
    EXPECT_EQ(local("winpos-eq"), "");

    // Reopened, it comes back at the same offset from its parent.
    CObject::destroy(eq->getRootView());
    eq = storing("eq", "eq", 100, 80, 0, 0, main->getRootView());
    ASSERT_NE(eq, nullptr);
    ASSERT_EQ(lastError, "");
    EXPECT_EQ(eq->headless()->getFrame().x, mainX + 20.0 * 3.0 / 2.0);
    EXPECT_EQ(eq->headless()->getFrame().y, mainY + 30.0 * 3.0 / 2.0);

    // A stored offset far beyond every screen still opens the child inside
    // the visible area of its parent's screen.
    CObject::destroy(eq->getRootView());
    localStore->writeString("winpos-main-eq", "100000 -100000", nullptr);
    eq = storing("eq", "eq", 100, 80, 0, 0, main->getRootView());
    ASSERT_NE(eq, nullptr);
    double w = 0.0, h = 0.0;
    eq->getContentSize(w, h);
    EXPECT_EQ(eq->headless()->getFrame().x, kVisible.right() - w);
    EXPECT_EQ(eq->headless()->getFrame().y, kVisible.y);
}

TEST_F(CWindowRendererPositionTest, WindowTheMouseNeverCrossedKeepsTheStoredPosition) {
    localStore->writeString("winpos-prefs", "10 40", nullptr);
    PlacedWindow* w = storing("prefs", "prefs", 300, 200);
    ASSERT_NE(w, nullptr);
    w->headless()->setFrame(CPlatformRect{300.0, 200.0, 300.0, 200.0});
    destroyWindow(w);
    EXPECT_EQ(local("winpos-prefs"), "10 40");
    // Without "is-window-position-stored" nothing is written either.
    CObject::destroy(ui->findChild(CString("prefs")));
    PlacedWindow* unstored = makeWindow("prefs", {{"window-position-id", "prefs"}}, 300, 200);
    ASSERT_NE(unstored, nullptr);
    unstored->setMouseSeen(true);
    destroyWindow(unstored);
    EXPECT_EQ(local("winpos-prefs"), "10 40");
}

TEST_F(CWindowRendererPositionTest, GlobalStoreIsUsedWithoutTouchingTheProductsItem) {
    localStore->writeString("winpos-prefs", "1 30", nullptr);
    globalStore->writeString("winpos-prefs", "100 50", nullptr);
    PlacedWindow* w = storing("prefs", "prefs", 300, 200, 600, 400, nullptr,
                              {{"is-window-position-stored-globally", "true"}});
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(lastError, "");
    EXPECT_EQ(w->headless()->getFrame(), (CPlatformRect{100.0, 50.0, 300.0, 200.0}));
    w->headless()->setFrame(CPlatformRect{250.0, 260.0, 300.0, 200.0});
    w->setMouseSeen(true);
    destroyWindow(w);
    EXPECT_EQ(global("winpos-prefs"), "250 260");
    EXPECT_EQ(local("winpos-prefs"), "1 30");
}

// ---- Restoring ----

TEST_F(CWindowRendererPositionTest, StoredTextIsParsedAndKeptInsideTheVisibleArea) {
    const CPlatformRect v = kVisible;
    const double w = 300.0, h = 200.0;
    const double anchorX = 600.0, anchorY = 400.0;
    struct Case {
        const char* text;
        double x, y;
    };
    const Case cases[] = {
        {"100 50", 100, 50},
        {"1400 50", v.right() - w, 50},  // the right edge meets the visible area's
        {"1400 890", v.right() - w, v.bottom() - h},
        {"100 800", 100, v.bottom() - h},  // the bottom edge meets the visible area's
        {"abc 7", v.x, v.y},  // a piece that is no number reads as 0
        {"  100   50 ", 100, 50},
        {"abc", anchorX, anchorY},
        {"100", anchorX, anchorY},
        {"100 50 7", anchorX, anchorY},
        {"", anchorX, anchorY},
        {"-5000 50", anchorX, anchorY},  // on no screen
        {"100 99999", anchorX, anchorY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        localStore->writeString("winpos-prefs", c.text, nullptr);
        PlacedWindow* win = storing("prefs", "prefs", int(w), int(h), int(anchorX), int(anchorY));
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(lastError, "");
        EXPECT_EQ(win->headless()->getFrame(), (CPlatformRect{c.x, c.y, w, h}));
        CObject::destroy(win->getRootView());
    }

    // Storing can be switched off for reading.
    localStore->writeString("winpos-prefs", "100 50", nullptr);
    PlacedWindow* off = makeWindow("prefs",
                                   {{"window-position-id", "prefs"},
                                    {"is-window-position-stored", "true"},
                                    {"window-x", std::to_string(int(anchorX))},
                                    {"window-y", std::to_string(int(anchorY))}},
                                   int(w), int(h));
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->headless()->getFrame(), (CPlatformRect{anchorX, anchorY, w, h}));
}

TEST_F(CWindowRendererPositionTest, AtAHostsScaleAWindowStoresAndRestoresScreenPoints) {
    // An editor in a host's window at the host's scale 2, on a display of
    // ratio 1: a point of the editor's windows is two screen points.
    int host = 0;
    ASSERT_EQ(takeErrorText(root->setAttrPtr(CString("ParentWindow"), &host, true)), "");
    PlacedWindow* editor = makeWindow("editor", {}, 400, 300, true, nullptr, {{"is-main-window", "true"}});
    ASSERT_NE(editor, nullptr);
    editor->setHostScale(2.0);

    PlacedWindow* w = storing("prefs", "prefs", 300, 200);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(lastError, "");
    w->headless()->setFrame(CPlatformRect{300.0, 200.0, 300.0, 200.0});
    w->setMouseSeen(true);
    CView* rootView = w->getRootView();
    destroyWindow(w);
    EXPECT_EQ(local("winpos-prefs"), "600 400");
    CObject::destroy(rootView);

    // Read back in the editor's points, kept inside the visible area (in
    // the editor's points (0, 12.5, 720, 437.5)).
    const struct {
        const char* text;
        double x, y;
    } cases[] = {{"600 400", 300.0, 200.0}, {"1000 50", 420.0, 25.0}, {"100 60", 50.0, 30.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        localStore->writeString("winpos-prefs", c.text, nullptr);
        PlacedWindow* again = storing("prefs", "prefs", 300, 200);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(lastError, "");
        EXPECT_EQ(again->headless()->getFrame(), (CPlatformRect{c.x, c.y, 300.0, 200.0}));
        CObject::destroy(again->getRootView());
    }
}

TEST_F(CWindowRendererPositionTest, PositionOnAScreenThatIsGoneRestoresNothing) {
    const CPlatformRect second{1440.0, 0.0, 1920.0, 1080.0};
    const CPlatformRect secondVisible{1440.0, 0.0, 1920.0, 1040.0};
    localStore->writeString("winpos-prefs", "2000 100", nullptr);
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present);
        resetScreens();
        if (present) platform.screens.addScreen(second, secondVisible);
        PlacedWindow* w = storing("prefs", "prefs", 300, 200);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(lastError, "");
        EXPECT_EQ(w->headless()->getFrame().x, present ? 2000.0 : 600.0);
        EXPECT_EQ(w->headless()->getFrame().y, present ? 100.0 : 400.0);
        CObject::destroy(w->getRootView());
    }
}

TEST_F(CWindowRendererPositionTest, MissingPositionIds) {
    // Without an own id the opening fails and the window stays closed.
    PlacedWindow* w = storing("prefs", "", 300, 200);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(lastError, "Window position ID is empty.");
    EXPECT_FALSE(w->isOpen());
    EXPECT_EQ(w->getSurface(), nullptr);

    // A child whose parent has no id only logs and opens where it was put.
    PlacedWindow* parent = makeWindow("parent", {{"window-x", "100"}, {"window-y", "100"}}, 400, 300);
    ASSERT_NE(parent, nullptr);
    localStore->writeString("winpos--eq", "10 10", nullptr);
    LogCapture log;
    PlacedWindow* child = storing("eq", "eq", 100, 80, 500, 450, parent->getRootView());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(lastError, "");
    EXPECT_TRUE(log.contains("Parent window position ID is empty. // " + utf8(child->getFullName())));
    EXPECT_TRUE(child->isOpen());
    EXPECT_EQ(child->headless()->getFrame().x, 500.0);
    EXPECT_EQ(child->headless()->getFrame().y, 450.0);
}

}  // namespace
