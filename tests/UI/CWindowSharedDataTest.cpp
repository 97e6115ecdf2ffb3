// The shared data of a window tree: modal blocking, close requests, the
// view under the mouse, key focus and the process-wide key target, hover,
// the hint, the cursor counter and the end of the main window.

#include "UI/CWindowSharedData.h"

#include <memory>
#include <string>
#include <vector>

#include "Core/CObjectTree.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CViewArea.h"
#include "UI/WindowTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// Converts each string of an owned array to UTF-8, keeping the array's order, so that
// close-request window lists and hover chains can be compared with plain name vectors.
Names texts(const COwnedArray<CString>& array) {
    Names out;
    for (const CString* s : array) out.push_back(utf8(*s));
    return out;
}

// Test fixture that adds a blocking report, a surface maker and a keyboard-focus check to the
// WindowTest helpers; `shared`, `closer` and `platform` all come from WindowTest.
class CWindowSharedDataTest : public WindowTest {
protected:
    // "name=0|1" of "is-blocked" on each window's root view, checking that
    // the window reads the same.
    std::string blocking(const std::vector<TestWindow*>& windows) {
        // Names are joined with single spaces in the order given, e.g. "main=1 m1=0". The EXPECT
        // at each step also checks that isBlocked() agrees with the root view's "is-blocked"
        // attribute.
        std::string out;
        for (TestWindow* w : windows) {
            CView* root = w->getRootView();
            const bool blocked = root->getAttrInt("is-blocked") != 0;
            EXPECT_EQ(w->isBlocked(), blocked) << utf8(root->getFullName());
            out += (out.empty() ? "" : " ") + utf8(root->getName()) + "=" + (blocked ? "1" : "0");
        }
        return out;
    }
    // Builds a 100 x 100 window surface at the origin. The caller owns the returned pointer, and
    // the tests keep it alive for their whole body while windows use its raw pointer through
    // setSurface.
    std::unique_ptr<CNativeSurface> surface(bool popup = false) {
        CNativeSurface::Params params;
        params.kind = CNativeSurface::Kind::kWindow;
        params.isPopup = popup;
        params.frame = CPlatformRect{0, 0, 100, 100};
        return std::unique_ptr<CNativeSurface>(platform.createSurface(params));
    }
    // Reports whether the platform surface holds keyboard focus; the key-target tests use it to
    // see whether a focus request reached the surface.
    static bool focused(const std::unique_ptr<CNativeSurface>& s) { return s->hasKeyboardFocus(); }
};

// ---- Modal blocking ----

TEST_F(CWindowSharedDataTest, ModalWindowsBlockEverythingButTheLastModalAndItsInside) {
    // None of these windows is registered here; each case below registers them through addWindow,
    // in its own opening order.
    TestWindow* main = window("main", {}, 0, 0, false);
    ASSERT_NE(main, nullptr);
    // pop is created under main's root view, so it is inside main, while m1 and m2 are top-level
    // modal windows.
    TestWindow* pop = window("pop", {}, 0, 0, false, main->getRootView());
    TestWindow* m1 = window("m1", {{"is-modal-window", "true"}}, 0, 0, false);
    ASSERT_NE(m1, nullptr);
    TestWindow* in1 = window("in1", {}, 0, 0, false, m1->getRootView());
    TestWindow* m2 = window("m2", {{"is-modal-window", "true"}}, 0, 0, false);
    ASSERT_NE(m2, nullptr);
    TestWindow* in2 = window("in2", {}, 0, 0, false, m2->getRootView());
    ASSERT_TRUE(pop && in1 && in2);

    // A case lists the windows to open, oldest first, and the blocking report expected once they
    // are all open.
    struct Case {
        std::vector<TestWindow*> open;  // in opening order
        const char* expected;
    };
    // Traced through the cases, only the newest modal window and the windows under its root stay
    // free. In {main, m1, in1, m2}, in1 is blocked because m2 is newer and in1 is not inside m2. A
    // plain child such as pop blocks nothing.
    const Case cases[] = {
        {{main, pop}, "main=0 pop=0"},
        {{main, m1}, "main=1 m1=0"},
        {{main, m1, in1}, "main=1 m1=0 in1=0"},
        {{main, m1, m2, in2}, "main=1 m1=1 m2=0 in2=0"},
        {{main, m1, in1, m2}, "main=1 m1=1 in1=1 m2=0"},
        {{main, m2, in2, m1}, "main=1 m2=1 in2=1 m1=0"},
    };
    // The same TestWindow objects are reopened in every case, which only works because each case
    // ends with no open windows.
    for (const Case& c : cases) {
        for (TestWindow* w : c.open) ASSERT_EQ(takeErrorText(shared->addWindow(w)), "");
        EXPECT_EQ(blocking(c.open), c.expected);
        // Closing the modal windows, the last one first, frees every other.
        std::vector<TestWindow*> left;
        // Only the non-modal windows are expected to be free after the modal ones close.
        for (TestWindow* w : c.open) {
            if (!w->getRootView()->getAttrBool("is-modal-window")) left.push_back(w);
        }
        // Walking the list backwards closes the newest modal window first, e.g. m2 before m1.
        for (auto it = c.open.rbegin(); it != c.open.rend(); ++it) {
            if ((*it)->getRootView()->getAttrBool("is-modal-window")) {
                ASSERT_EQ(takeErrorText(shared->onWindowClosed(*it)), "");
            }
        }
        // A "=1" anywhere in the report means some remaining window still reads as blocked; the
        // failure message prints the case and the actual report.
        EXPECT_EQ(blocking(left).find("=1"), std::string::npos) << c.expected << ": " << blocking(left);
        for (TestWindow* w : left) ASSERT_EQ(takeErrorText(shared->onWindowClosed(w)), "");
        // An empty list here is what lets the next case start from nothing.
        EXPECT_TRUE(shared->getOpenWindows().isEmpty());
    }
}

// Opening a plain window keeps the hint and the hover chain. Opening a modal window clears the
// hint view name, the status title and the hover chain, and sends exit events.
TEST_F(CWindowSharedDataTest, HintAndHoverAreClearedOnlyWhileAModalWindowIsOpen) {
    TestWindow* main = window("main", {{"window-status-path", "status"}});
    ASSERT_NE(main, nullptr);
    // The plain object named "status" is the target of main's "window-status-path" attribute, and
    // its "title" attribute shows the hint.
    CObject* status = plain(main->getRootView(), "status");
    TestWindowView* tip = placed(main->getRootView(), "tip", 10, 10, 50, 50, {{"hint", "Tip"}});
    ASSERT_TRUE(status && tip);
    // The hint source is set first, then the hover, so the status title already reads "Tip" before
    // any other window opens.
    ASSERT_EQ(takeErrorText(shared->setHintSource(tip, nullptr)), "");
    ASSERT_EQ(takeErrorText(shared->setMouseTopView(tip)), "");
    ASSERT_EQ(utf8(status->getAttrStr("title")), "Tip");

    TestWindow* free = window("free");
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(utf8(shared->getHintViewName()), "ui.main.tip");
    // The chain holds two names: tip and main's root view.
    EXPECT_EQ(shared->getHoverChain().count(), 2);
    EXPECT_EQ(utf8(status->getAttrStr("title")), "Tip");

    // Discards earlier events, so the check below sees only those caused by opening the modal
    // window.
    takeEvents();
    TestWindow* modal = window("modal", {{"is-modal-window", "true"}});
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(utf8(shared->getHintViewName()), "");
    EXPECT_EQ(utf8(status->getAttrStr("title")), "");
    EXPECT_TRUE(shared->getHoverChain().isEmpty());
    // The exits run from the innermost view outwards, and the former top view then gets
    // "mouse-exit-top".
    EXPECT_EQ(takeEvents(), (Names{"tip:mouse-exit", "main:mouse-exit", "tip:mouse-exit-top"}));
}

TEST_F(CWindowSharedDataTest, AWindowNameThatResolvesToNoWindowIsAnError) {
    TestWindow* main = window("main");
    ASSERT_NE(main, nullptr);
    TestWindow* other = window("other", {}, 0, 0, false);
    ASSERT_NE(other, nullptr);
    // A destroyed window's entry is left behind when it never said so.
    CObject::destroy(main->getRootView());
    const std::string error = takeErrorText(shared->addWindow(other));
    // rfind with position 0 is a prefix test: the first line of the error must start with this
    // message.
    EXPECT_EQ(firstLine(error).rfind("Unable to find object 'ui.main.window'", 0), 0u) << error;
}

// ---- Close requests ----

TEST_F(CWindowSharedDataTest, ACloseRequestListsModalRootViewsFirstMostRecentFirst) {
    // Expected order of the request: modal windows under main, newest first, then the plain popup,
    // then main itself. "other" is left out because it is not under main's root view.
    TestWindow* main = window("main");
    ASSERT_NE(main, nullptr);
    CView* mainRoot = main->getRootView();
    // Opened in this order: a modal popup before a plain one.
    TestWindow* modalA = window("modalA", {{"is-modal-window", "true"}}, 0, 0, true, mainRoot);
    TestWindow* other = window("other");
    TestWindow* modalB = window("modalB", {{"is-modal-window", "true"}}, 0, 0, true, mainRoot);
    TestWindow* plainPop = window("plainPop", {}, 0, 0, true, mainRoot);
    ASSERT_TRUE(modalA && other && modalB && plainPop);
    takeEvents();

    // Reading the next queue id before closeWindow gives the id the new request will take, so
    // findRequest can fetch it afterwards.
    const std::uint32_t id = closer->getNextQueueId();
    ASSERT_EQ(takeErrorText(shared->closeWindow(main)), "");
    // Nobody answers: the request waits with every root view asked in order.
    const CWindowCloseRequest* request = closer->findRequest(id);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(texts(request->windows), (Names{"ui.main.modalB", "ui.main.modalA", "ui.main.plainPop", "ui.main"}));
    EXPECT_EQ(utf8(request->requester), "ui.main.window");
    EXPECT_EQ(takeEvents(), (Names{"modalB:pre-close-window", "modalA:pre-close-window", "plainPop:pre-close-window",
                                   "main:pre-close-window"}));
    // The last arguments main's root view received carry the request's queue id and the closer's
    // full name.
    CAttrMap& args = rootOf(main)->lastArgs;
    EXPECT_EQ(args.findAttr("queue-id")->getInt(), static_cast<std::int32_t>(id));
    EXPECT_EQ(utf8(args.findAttr("window-closer")->getText()), "ui.window-shared-data.window-closer");
    // No close has been performed while the request is still unanswered.
    EXPECT_EQ(main->performCloses, 0);

    // A popup alone: just its root view.
    const std::uint32_t popId = closer->getNextQueueId();
    // Closing plainPop on its own lists only its root view, not its owner.
    ASSERT_EQ(takeErrorText(shared->closeWindow(plainPop)), "");
    EXPECT_EQ(texts(closer->findRequest(popId)->windows), Names{"ui.main.plainPop"});
}

// ---- The view under the mouse ----

TEST_F(CWindowSharedDataTest, TheViewUnderTheMouseComesFromTheActivePopupOrAnUnblockedWindow) {
    // main sits at 100,50, so view a covers screen x 110..160 and y 60..110. That is why the point
    // 120,70 hits a and 180,70 falls on the root.
    TestWindow* main = window("main", {}, 100, 50);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(placed(main->getRootView(), "a", 10, 10, 50, 50), nullptr);
    // pop has a 5-point border on each side around its 100 x 80 content rect at 300,200. Points
    // within 5 of an edge, such as x 302 or y 277, hit nothing.
    TestWindow* pop =
        window("pop", {{"width", "100"}, {"height", "80"}, {"outer-border", "l5 t5 r5 b5"}}, 300, 200, true,
               main->getRootView());
    ASSERT_NE(pop, nullptr);
    ASSERT_NE(placed(pop->getRootView(), "item", 20, 20, 40, 30), nullptr);
    // A window of pixel ratio 2: 400 x 300 pixels are 200 x 150 points.
    TestWindow* sharp = window("sharp", {}, 600, 0);
    ASSERT_NE(sharp, nullptr);
    ASSERT_NE(placed(sharp->getRootView(), "b", 100, 100, 50, 50), nullptr);
    // Layout must run before the content rects and hit tests below are read.
    for (TestWindow* w : {main, pop, sharp}) ASSERT_EQ(takeErrorText(w->getRootView()->updateLayout()), "");
    CViewScaleRecord* record = sharp->getRootView()->getArea()->scaleRecord();
    // The ratio and its inverse are set together, after layout, so only the mapping from points
    // changes.
    record->pixelRatio = 2.0;
    record->invPixelRatio = 0.5;

    const CPlatformRect popRect = pop->getContentRect();
    EXPECT_EQ(popRect, (CPlatformRect{300, 200, 100, 80}));
    EXPECT_EQ(sharp->getContentRect(), (CPlatformRect{600, 0, 200, 150}));

    struct Case {
        const char* what;
        TestWindow* window;
        double x, y;
        bool popupActive;
        bool mainBlocked;
        const char* expected;  // "" for none
    };
    // With ratio 2, b placed at 100,100 at size 50 lies at 50..75 points from sharp's corner. So
    // 660,60 hits b, 660,40 hits the root, and 810,40 lies past the 200-point width. An active
    // popup is searched even with no window or a blocked owner; points outside it fall back to the
    // window unless it is blocked.
    const Case cases[] = {
        {"over a view", main, 120, 70, false, false, "ui.main.a"},
        {"over the root", main, 180, 70, false, false, "ui.main"},
        {"blocked window", main, 120, 70, false, true, ""},
        {"no window", nullptr, 120, 70, false, false, ""},
        {"outside the popup", main, 120, 70, true, false, "ui.main.a"},
        {"popup over a blocked owner", main, 325, 235, true, true, "ui.main.pop.item"},
        {"popup's own area", main, 306, 230, true, true, "ui.main.pop"},
        {"popup's left border", main, 302, 230, true, false, ""},
        {"popup's bottom border", main, 330, 277, true, false, ""},
        {"popup without a window", nullptr, 325, 235, true, false, "ui.main.pop.item"},
        {"pixel ratio 2: view", sharp, 660, 60, false, false, "ui.sharp.b"},
        {"pixel ratio 2: root", sharp, 660, 40, false, false, "ui.sharp"},
        {"pixel ratio 2: beyond the content", sharp, 810, 40, false, false, ""},
    };
    for (const Case& c : cases) {
        // Each case either makes pop the active popup opened from main's root view or clears it,
        // so no case inherits popup state.
        shared->setActivePopup(c.popupActive ? main->getRootView() : nullptr, c.popupActive ? pop : nullptr);
        // The bool is stored as 0 or 1 in the "is-blocked" attribute that findViewUnderMouse
        // consults.
        ASSERT_EQ(takeErrorText(main->getRootView()->setAttrInt(CString("is-blocked"), c.mainBlocked, true)), "");
        // The mouse position is read from the shared HID info, not passed as an argument.
        shared->getHIDInfo().mouseX = c.x;
        shared->getHIDInfo().mouseY = c.y;
        CView* found = shared->findViewUnderMouse(c.window, 0, false);
        EXPECT_EQ(found ? utf8(found->getFullName()) : "", c.expected) << c.what;
    }
    // The last case cleared the popup, so no popup root view is reported until one is set again.
    EXPECT_EQ(shared->getActivePopupRootView(), nullptr);
    shared->setActivePopup(main->getRootView(), pop);
    EXPECT_EQ(shared->getActivePopupRootView(), pop->getRootView());
    EXPECT_EQ(utf8(shared->getPopupOpenerName()), "ui.main");
}

// ---- Key focus ----

TEST_F(CWindowSharedDataTest, KeyFocusBlursFocusesAndMovesTheKeyTarget) {
    // Each step sets a focus view and checks the events, the focus view and window names, and the
    // process-wide key target. The window name survives a blur within one window but not a null
    // focus.
    TestWindow* main = window("main");
    TestWindow* second = window("second");
    ASSERT_TRUE(main && second);
    auto mainSurface = surface();
    auto secondSurface = surface();
    main->setSurface(mainSurface.get());
    second->setSurface(secondSurface.get());
    CView* root = main->getRootView();
    TestWindowView* f1 = recView(root, "f1", {{"is-focusable", "true"}});
    TestWindowView* f2 = recView(root, "f2", {{"is-focusable", "true"}});
    TestWindowView* nf = recView(root, "nf");
    CView* panel = recView(root, "panel", {{"is-disabled", "true"}});
    TestWindowView* df = recView(panel, "df", {{"is-focusable", "true"}});
    TestWindowView* g = recView(second->getRootView(), "g", {{"is-focusable", "true"}});
    ASSERT_TRUE(f1 && f2 && nf && df && g);
    takeEvents();

    struct Step {
        const char* what;
        CView* view;
        bool isTab;
        Names events;
        const char* focusView;
        const char* focusWindow;
        TestWindow* target;
    };
    // Worked through: the non-focusable nf blurs f1 but keeps main as the focus window with no
    // target. The disabled panel's df changes nothing at all. A null view blurs g and clears both
    // names.
    const Step steps[] = {
        {"focus with tab", f1, true, {"f1:focus tab=1"}, "ui.main.f1", "ui.main.window", main},
        {"the same view again", f1, false, {}, "ui.main.f1", "ui.main.window", main},
        {"a view that is not focusable", nf, false, {"f1:blur"}, "", "ui.main.window", nullptr},
        {"a view in a disabled panel", df, false, {}, "", "ui.main.window", nullptr},
        {"focus without tab", f2, false, {"f2:focus tab=0"}, "ui.main.f2", "ui.main.window", main},
        {"another window", g, true, {"f2:blur", "g:focus tab=1"}, "ui.second.g", "ui.second.window", second},
        {"no view", nullptr, false, {"g:blur"}, "", "", nullptr},
        {"back to the first", f1, false, {"f1:focus tab=0"}, "ui.main.f1", "ui.main.window", main},
    };
    for (const Step& s : steps) {
        ASSERT_EQ(takeErrorText(shared->setKeyFocusView(s.view, s.isTab)), "") << s.what;
        EXPECT_EQ(takeEvents(), s.events) << s.what;
        EXPECT_EQ(utf8(shared->getKeyFocusViewName()), s.focusView) << s.what;
        EXPECT_EQ(utf8(shared->getKeyFocusWindowName()), s.focusWindow) << s.what;
        EXPECT_EQ(CKeyTargetWindow::getTarget(), s.target) << s.what;
    }
    // The last target change was to main, so only main's surface ended up with keyboard focus.
    EXPECT_TRUE(focused(mainSurface));
    EXPECT_FALSE(focused(secondSurface));

    // A view that became disabled is not blurred.
    ASSERT_EQ(set(f1, "is-disabled", "true"), "");
    // Drops the events from disabling f1, so only the focus events of the next call are checked.
    takeEvents();
    ASSERT_EQ(takeErrorText(shared->setKeyFocusView(f2, false)), "");
    EXPECT_EQ(takeEvents(), Names{"f2:focus tab=0"});

    // From a view whose window has closed: no "blur", and the target moves.
    ASSERT_EQ(takeErrorText(shared->setKeyFocusView(g, false)), "");
    // g still holds focus when its window closes.
    ASSERT_EQ(takeErrorText(shared->onWindowClosed(second)), "");
    takeEvents();
    ASSERT_EQ(takeErrorText(shared->setKeyFocusView(f2, false)), "");
    EXPECT_EQ(takeEvents(), Names{"f2:focus tab=0"});
    // The target moves back to main even though g's window was closed while holding focus.
    EXPECT_EQ(CKeyTargetWindow::getTarget(), main);
}

// setTarget asks the surface for focus only when the target changes. clearTarget(w) clears only
// when w is the target. Destroying the target's root view clears it.
TEST_F(CWindowSharedDataTest, TheKeyTargetAsksItsSurfaceOnceAndIsClearedOnlyByItsOwnWindow) {
    TestWindow* a = window("a");
    TestWindow* b = window("b");
    ASSERT_TRUE(a && b);
    auto aSurface = surface();
    auto bSurface = surface();
    a->setSurface(aSurface.get());
    b->setSurface(bSurface.get());

    CKeyTargetWindow::setTarget(a);
    EXPECT_TRUE(focused(aSurface));
    // Another surface takes the focus without going through the key target.
    bSurface->setKeyboardFocus();  // someone else takes the focus
    CKeyTargetWindow::setTarget(a);
    EXPECT_FALSE(focused(aSurface)) << "the target did not change: no second request";
    EXPECT_TRUE(CKeyTargetWindow::isTarget(a));

    // b is not the target, so clearing with b leaves a in place.
    CKeyTargetWindow::clearTarget(b);
    EXPECT_EQ(CKeyTargetWindow::getTarget(), a);
    CKeyTargetWindow::setTarget(b);
    EXPECT_TRUE(focused(bSurface));
    EXPECT_FALSE(CKeyTargetWindow::isTarget(a));
    CKeyTargetWindow::clearTarget(b);
    EXPECT_EQ(CKeyTargetWindow::getTarget(), nullptr);

    // A window that goes never stays the target.
    CKeyTargetWindow::setTarget(a);
    // Destroying a's root view is enough to drop a as the target.
    CObject::destroy(a->getRootView());
    EXPECT_EQ(CKeyTargetWindow::getTarget(), nullptr);
}

TEST_F(CWindowSharedDataTest, TwoEditorTreesShareTheKeyTargetAndNeverClearEachOthers) {
    // A second editor in a tree of its own.
    CObject* root2 = new CObject();
    root2->initRootLinks(new CObjectTree());
    CObject* ui2 = makeChild(root2, "test:events-owner", "ui");
    auto* shared2 = static_cast<CWindowSharedData*>(makeChild(ui2, "test:view-shared-data", "window-shared-data"));
    makeChild(ui2, "test:view-list", "color-list");
    CAttrMap paletteAttrs;
    // The palette is given the path of the colour list created just above.
    paletteAttrs.getOrCreate("color-list")->value.setText(CString("ui.color-list"));
    CDynamicPalette* palette2 = nullptr;
    ASSERT_EQ(takeErrorText(ui2->createChild(&palette2, CString("test:view-palette"), CString("palette"), false,
                                             nullptr, &paletteAttrs)),
              "");

    TestWindow* mine = window("main");
    // theirs carries the same name "main" but lives under ui2, and it is registered with shared2
    // by hand.
    TestWindow* theirs = window("main", {}, 0, 0, false, ui2);
    ASSERT_TRUE(mine && theirs && shared2);
    ASSERT_EQ(takeErrorText(shared2->addWindow(theirs)), "");
    TestWindowView* myView = recView(mine->getRootView(), "k", {{"is-focusable", "true"}});
    TestWindowView* myOther = recView(mine->getRootView(), "plain");
    TestWindowView* theirView = recView(theirs->getRootView(), "k", {{"is-focusable", "true"}});
    ASSERT_TRUE(myView && myOther && theirView);

    ASSERT_EQ(takeErrorText(shared->setKeyFocusView(myView, false)), "");
    EXPECT_EQ(CKeyTargetWindow::getTarget(), mine);
    ASSERT_EQ(takeErrorText(shared2->setKeyFocusView(theirView, false)), "");
    EXPECT_EQ(CKeyTargetWindow::getTarget(), theirs);
    // My focus leaves my view: the other editor keeps the target.
    ASSERT_EQ(takeErrorText(shared->setKeyFocusView(myOther, false)), "");
    EXPECT_EQ(CKeyTargetWindow::getTarget(), theirs);
    // shared2's own view held the target, so clearing its focus clears the target.
    ASSERT_EQ(takeErrorText(shared2->setKeyFocusView(nullptr, false)), "");
    EXPECT_EQ(CKeyTargetWindow::getTarget(), nullptr);
    // myOther is not focusable, so the first editor was left with no focus view.
    EXPECT_EQ(utf8(shared->getKeyFocusViewName()), "");

    // Destroying root2 tears down the second tree, theirs included.
    CObject::destroy(root2);
}

// ---- Hover ----

class HoverTest : public CWindowSharedDataTest {
protected:
    // Layout inside main: p covers 0,0..200,200 and holds a, b and the disabled d, while c sits
    // beside p directly under the root. Creation events are discarded.
    void SetUp() override {
        CWindowSharedDataTest::SetUp();
        main = window("main");
        ASSERT_NE(main, nullptr);
        CView* root = main->getRootView();
        p = placed(root, "p", 0, 0, 200, 200);
        ASSERT_NE(p, nullptr);
        a = placed(p, "a", 10, 10, 50, 50);
        b = placed(p, "b", 100, 10, 50, 50);
        c = placed(root, "c", 250, 10, 50, 50);
        d = placed(p, "d", 10, 100, 50, 50, {{"is-disabled", "true"}});
        ASSERT_TRUE(a && b && c && d);
        takeEvents();
    }
    // Hovers a view and fails the test if setMouseTopView returns an error.
    void hover(CView* v) { ASSERT_EQ(takeErrorText(shared->setMouseTopView(v)), ""); }

    TestWindow* main = nullptr;
    TestWindowView *p = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

// The order is: exits on the old chain, innermost first, up to the shared ancestor; then enters on
// the new chain; then "mouse-top-exit" on the new top's ancestors; then exit-top for the old top
// and enter-top for the new one. A disabled top such as d still becomes the top and heads the
// chain, but gets no "mouse-enter".
TEST_F(HoverTest, ExitAndEnterFollowTheChainsInOrder) {
    struct Step {
        const char* what;
        CView* view;
        Names events;
        Names chain;
    };
    const Step steps[] = {
        {"from nothing",
         a,
         {"a:mouse-enter", "p:mouse-enter", "main:mouse-enter", "p:mouse-top-exit", "main:mouse-top-exit",
          "a:mouse-enter-top"},
         {"ui.main.p.a", "ui.main.p", "ui.main"}},
        {"the same view", a, {}, {"ui.main.p.a", "ui.main.p", "ui.main"}},
        {"a sibling",
         b,
         {"a:mouse-exit", "b:mouse-enter", "p:mouse-top-exit", "main:mouse-top-exit", "a:mouse-exit-top",
          "b:mouse-enter-top"},
         {"ui.main.p.b", "ui.main.p", "ui.main"}},
        {"up and over",
         c,
         {"b:mouse-exit", "p:mouse-exit", "c:mouse-enter", "main:mouse-top-exit", "b:mouse-exit-top",
          "c:mouse-enter-top"},
         {"ui.main.c", "ui.main"}},
        {"a disabled view is not entered",
         d,
         {"c:mouse-exit", "p:mouse-enter", "p:mouse-top-exit", "main:mouse-top-exit", "c:mouse-exit-top",
          "d:mouse-enter-top"},
         {"ui.main.p.d", "ui.main.p", "ui.main"}},
        {"out of the window",
         nullptr,
         {"d:mouse-exit", "p:mouse-exit", "main:mouse-exit", "d:mouse-exit-top"},
         {}},
        {"nothing again", nullptr, {}, {}},
    };
    // The chain lists the top view first, then its ancestors up to the window's root view.
    for (const Step& s : steps) {
        hover(s.view);
        EXPECT_EQ(takeEvents(), s.events) << s.what;
        EXPECT_EQ(texts(shared->getHoverChain()), s.chain) << s.what;
    }
}

TEST_F(HoverTest, AChangeAskedForDuringARunFollowsItWithTheLastViewOnly) {
    bool asked = false;
    // Inside a's first "mouse-enter", two further changes are asked for; the asked flag keeps the
    // hook from asking again during the replay.
    a->hook = [&](TestWindowView*, const std::string& event, CAttrMap*) -> CError* {
        if (event != "mouse-enter" || asked) return nullptr;
        asked = true;
        EXPECT_EQ(takeErrorText(shared->setMouseTopView(b)), "");
        EXPECT_EQ(takeErrorText(shared->setMouseTopView(c)), "");
        return nullptr;
    };
    hover(a);
    // The running change finishes first, then a single replay goes straight to c; b, asked for in
    // between, never appears.
    EXPECT_EQ(takeEvents(), (Names{"a:mouse-enter", "p:mouse-enter", "main:mouse-enter", "p:mouse-top-exit",
                                   "main:mouse-top-exit", "a:mouse-enter-top",
                                   // the replay, straight to the last view asked for
                                   "a:mouse-exit", "p:mouse-exit", "c:mouse-enter", "main:mouse-top-exit",
                                   "a:mouse-exit-top", "c:mouse-enter-top"}));
    EXPECT_EQ(texts(shared->getHoverChain()), (Names{"ui.main.c", "ui.main"}));
}

TEST_F(HoverTest, AViewRenamedUnderTheMouseIsNeitherExitedNorEntered) {
    hover(a);
    takeEvents();
    // Overwriting p's "full-name" attribute makes the stored chain name no longer match it. The
    // expected events show p getting no exit, enter or top event, and the new chain lists it under
    // its new name.
    CAttrValue& fullName = p->attributes().getOrCreate("full-name")->value;
    fullName.setText(CString("ui.main.renamed"));
    hover(b);
    EXPECT_EQ(takeEvents(), (Names{"a:mouse-exit", "b:mouse-enter", "main:mouse-top-exit", "a:mouse-exit-top",
                                   "b:mouse-enter-top"}));
    EXPECT_EQ(texts(shared->getHoverChain()), (Names{"ui.main.p.b", "ui.main.renamed", "ui.main"}));
    // Restores p's name before the test ends.
    fullName.setText(CString("ui.main.p"));
}

TEST_F(HoverTest, AFailingHandlerEndsTheRunAndTheNextOneStarts) {
    a->hook = [](TestWindowView*, const std::string& event, CAttrMap*) -> CError* {
        return event == "mouse-enter" ? TRV_ERROR("@trvstr_Test_hover_Fail Enter failed.") : nullptr;
    };
    // The handler's error comes back from setMouseTopView, and only its first line, the message
    // text, is compared.
    EXPECT_EQ(firstLine(takeErrorText(shared->setMouseTopView(a))), "Enter failed.");
    a->hook = nullptr;
    takeEvents();
    hover(b);
    // The failed run still left a on top with p and main in the chain: the next hover exits a, and
    // p and main get "mouse-top-exit".
    EXPECT_EQ(takeEvents(), (Names{"a:mouse-exit", "b:mouse-enter", "p:mouse-top-exit", "main:mouse-top-exit",
                                   "a:mouse-exit-top", "b:mouse-enter-top"}));
}

// ---- Hint ----

TEST_F(CWindowSharedDataTest, TheHintIsTheFirstNonEmptyHintUpTheChain) {
    // The status title takes the first non-empty "hint" from the source view upwards. a has none,
    // so it shows p's "Panel tip"; c and the root have none, so the title is empty. The hint view
    // name is the source view itself, and the hint window name stays main's even after a null
    // source.
    TestWindow* main = window("main", {{"window-status-path", "status"}});
    ASSERT_NE(main, nullptr);
    CView* root = main->getRootView();
    CObject* status = plain(root, "status");
    TestWindowView* p = placed(root, "p", 0, 0, 200, 200, {{"hint", "Panel tip"}});
    ASSERT_TRUE(status && p);
    TestWindowView* a = placed(p, "a", 10, 10, 50, 50);
    TestWindowView* b = placed(p, "b", 100, 10, 50, 50, {{"hint", "B tip"}});
    TestWindowView* c = placed(root, "c", 250, 10, 50, 50);
    ASSERT_TRUE(a && b && c);

    struct Step {
        CView* view;
        const char* title;
    };
    const Step steps[] = {{a, "Panel tip"}, {b, "B tip"}, {c, ""}, {b, "B tip"}, {nullptr, ""}};
    for (const Step& s : steps) {
        ASSERT_EQ(takeErrorText(shared->setHintSource(s.view, nullptr)), "");
        EXPECT_EQ(utf8(status->getAttrStr("title")), s.title);
        EXPECT_EQ(utf8(shared->getHintViewName()), s.view ? utf8(s.view->getFullName()) : "");
        EXPECT_EQ(utf8(shared->getHintWindowName()), "ui.main.window");
    }

    // A window without a status line of its own shows its hints in the
    // main window's; its root view keeps its title.
    shared->setMainWindow(main);
    TestWindow* popup = window("popup", {{"title", "Popup"}});
    ASSERT_NE(popup, nullptr);
    TestWindowView* item = placed(popup->getRootView(), "item", 0, 0, 10, 10, {{"hint", "Item tip"}});
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(takeErrorText(shared->setHintSource(item, nullptr)), "");
    EXPECT_EQ(utf8(status->getAttrStr("title")), "Item tip");
    EXPECT_EQ(utf8(popup->getRootView()->getAttrStr("title")), "Popup");
    // A null view with the popup as the window clears the hint the popup had shown.
    ASSERT_EQ(takeErrorText(shared->setHintSource(nullptr, popup)), "");
    EXPECT_EQ(utf8(status->getAttrStr("title")), "");

    // A window without its status object.
    TestWindow* bare = window("bare", {{"window-status-path", "missing"}});
    ASSERT_NE(bare, nullptr);
    TestWindowView* v = placed(bare->getRootView(), "v", 0, 0, 10, 10, {{"hint", "Lost"}});
    ASSERT_NE(v, nullptr);
    // A status path that resolves to no object is an error, not a silent no-op.
    EXPECT_EQ(firstLine(takeErrorText(shared->setHintSource(v, nullptr))), "Unable to find window status object.");
}

// A window without a status line that lies over the main window's status
// line would hide its hints there: it shows none, wherever it overlaps.
TEST_F(CWindowSharedDataTest, AWindowOverTheMainStatusLineShowsNoHintThere) {
    // The line sits at x 0..400, y 280..300 of main. Any popup rectangle that shares area with it
    // shows no hint; edges that only touch do not count.
    TestWindow* main = window("main", {{"window-status-path", "line"}});
    ASSERT_NE(main, nullptr);
    TestWindowView* line = placed(main->getRootView(), "line", 0, 280, 400, 20);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(takeErrorText(main->getRootView()->updateLayout()), "");
    shared->setMainWindow(main);
    struct Case {
        double x, y;
        const char* title;
    };
    // The popup is 400 x 300 points; the line spans x 0..400, y 280..300.
    const Case cases[] = {{50, 250, ""},          {-390, 290, ""},        {0, 299, ""},
                          {0, 300, "Item tip"},   {400, 250, "Item tip"}, {0, -20, "Item tip"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        const std::string name = "popup" + std::to_string(n++);
        TestWindow* popup = window(name.c_str(), {}, c.x, c.y);
        ASSERT_NE(popup, nullptr);
        TestWindowView* item = placed(popup->getRootView(), "item", 0, 0, 10, 10, {{"hint", "Item tip"}});
        ASSERT_NE(item, nullptr);
        // Resetting the title to "old" first shows that an empty result comes from clearing, not
        // from nothing being written.
        ASSERT_EQ(takeErrorText(line->setAttribute(CString("title"), CString("old"), true)), "");
        ASSERT_EQ(takeErrorText(shared->setHintSource(item, nullptr)), "");
        EXPECT_EQ(utf8(line->getAttrStr("title")), c.title);
        // Clears the hint from this popup before the next case opens another.
        ASSERT_EQ(takeErrorText(shared->setHintSource(nullptr, popup)), "");
    }
}

// ---- Cursor ----

TEST_F(CWindowSharedDataTest, TheCursorCounterHidesAboveZeroAndReportsMismatches) {
    // setCursorVisible(false) raises the counter and true lowers it. The platform hides on the
    // step from 0 to 1 and shows on the step back to 0; a negative counter logs the mismatch. In
    // the recorded platform calls, 1 is a hide and 0 a show.
    LogCapture log;
    const std::string mismatch = "ERROR: Number of cursor hide/show calls mismatch // ui.window-shared-data";
    CHIDInfo& hid = shared->getHIDInfo();
    auto cursorCalls = [&] {
        std::vector<int> out;
        for (std::uint8_t c : platform.pointer.getCursorCalls()) out.push_back(c);
        return out;
    };

    shared->setCursorVisible(true);  // a show without a hide
    EXPECT_EQ(hid.cursorHideCounter, -1);
    EXPECT_EQ(log.lines, std::vector<std::string>{mismatch});
    // Returning from -1 to 0 makes no platform call.
    shared->setCursorVisible(false);
    EXPECT_EQ(hid.cursorHideCounter, 0);
    EXPECT_TRUE(cursorCalls().empty()) << "0 does not hide";

    shared->setCursorVisible(false);
    shared->setCursorVisible(false);
    EXPECT_EQ(hid.cursorHideCounter, 2);
    // Only the first of the two hides reaches the platform.
    EXPECT_EQ(cursorCalls(), (std::vector<int>{1}));
    EXPECT_TRUE(hid.cursorHidden);
    shared->setCursorVisible(true);
    // The counter is still 1 after one show, so the cursor stays hidden.
    EXPECT_EQ(cursorCalls(), (std::vector<int>{1}));
    shared->setCursorVisible(true);
    EXPECT_EQ(cursorCalls(), (std::vector<int>{1, 0}));
    EXPECT_FALSE(platform.pointer.isCursorHidden());
    EXPECT_EQ(log.lines.size(), 1u);

    // Forced: shows, logs and resets; with nothing hidden it does nothing.
    shared->setCursorVisible(false);
    // showCursorForced shows the cursor, logs a line and sets the counter to 0 no matter how many
    // hides were pending.
    shared->setCursorVisible(false);
    shared->showCursorForced();
    EXPECT_EQ(hid.cursorHideCounter, 0);
    EXPECT_FALSE(hid.cursorHidden);
    EXPECT_EQ(cursorCalls(), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(log.lines.back(), "Cursor is hidden in showCursorForced() // ui.window-shared-data");
    // With nothing hidden, a second forced show neither calls the platform nor logs.
    shared->showCursorForced();
    EXPECT_EQ(cursorCalls().size(), 4u);
    EXPECT_EQ(log.lines.size(), 2u);
}

// ---- Main window ----

int gExitRequests = 0;
void countExitRequest() { ++gExitRequests; }

TEST_F(CWindowSharedDataTest, AClosingMainWindowEndsTheProcessOnlyInAStandAloneBuild) {
    struct Case {
        const char* what;
        bool embedded;
        bool exitInstalled;
        int exits;
    };
    // An exit is requested only when an exit function is installed and the main window is not
    // embedded; in every case the closing main window stops being the main window.
    const Case cases[] = {
        {"own window, plug-in", false, false, 0},
        {"embedded, stand-alone", true, true, 0},
        {"own window, stand-alone", false, true, 1},
    };
    for (const Case& c : cases) {
        // The count is reset because the exit function is process-wide and outlives each case.
        gExitRequests = 0;
        CWindowSharedData::setExitRequest(c.exitInstalled ? &countExitRequest : nullptr);
        TestWindow* main = window("main");
        TestWindow* other = window("other");
        ASSERT_TRUE(main && other);
        main->setEmbedded(c.embedded);
        shared->setMainWindow(main);
        EXPECT_EQ(shared->getMainWindow(), main);
        ASSERT_EQ(takeErrorText(shared->onWindowClosed(other)), "");
        // Closing a window other than the main one leaves the main window unchanged.
        EXPECT_EQ(shared->getMainWindow(), main) << "another window";
        ASSERT_EQ(takeErrorText(shared->onWindowClosed(main)), "");
        EXPECT_EQ(shared->getMainWindow(), nullptr) << c.what;
        EXPECT_EQ(utf8(shared->getMainWindowName()), "") << c.what;
        EXPECT_EQ(gExitRequests, c.exits) << c.what;
        // Destroying both root views lets the next case create "main" and "other" again under the
        // same names.
        CObject::destroy(main->getRootView());
        CObject::destroy(other->getRootView());
    }
}

TEST_F(CWindowSharedDataTest, OpenWindowsAreFoundByUniqueName) {
    TestWindow* a = window("a");
    TestWindow* b = window("b");
    TestWindow* c = window("c");
    ASSERT_TRUE(a && b && c);
    // b and c share the name "editor"; b, created before c, is found first, and c only once b has
    // closed. An unknown name gives null.
    a->setUniqueName(CString("prefs"));
    b->setUniqueName(CString("editor"));
    c->setUniqueName(CString("editor"));
    EXPECT_EQ(shared->findWindowByUniqueName(CString("editor")), b);
    EXPECT_EQ(shared->findWindowByUniqueName(CString("prefs")), a);
    ASSERT_EQ(takeErrorText(shared->onWindowClosed(b)), "");
    EXPECT_EQ(shared->findWindowByUniqueName(CString("editor")), c);
    EXPECT_EQ(shared->findWindowByUniqueName(CString("none")), nullptr);
}

}  // namespace
