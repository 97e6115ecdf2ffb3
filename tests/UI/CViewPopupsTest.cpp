// The window and popup events of views on the headless platform: popup
// toggles and the arguments of the popups they open, popup results passed
// on (and cycles of them stopped), the error window, the tree dump, and the
// mouse position and cursor moves of a view.

#include <string>
#include <vector>

#include "Core/CStringArray.h"
#include "UI/CHIDInfo.h"
#include "UI/CViewCommand.h"
#include "UI/PopupTestSupport.h"

namespace {

using Names = std::vector<std::string>;

const CCreatorTableEntry kViewPopupsTestCreators[] = {
    creatorRow<CViewCommand>("test:vp-command"),
    TRV_CREATOR_END,
};

// Used as the popup-tag of a toggle; each popup it opens carries it as its window-tag attribute,
// as the toggle and argument tests check.
const char* const kPopup = "test:pp-popup";    // a local popup
// The tests expect an open popup of this tag to be recorded on the main root view's popup-window
// table, so a later toggle with this tag from any view finds and closes it.
const char* const kWindow = "test:pp-window";  // a global popup

// The main window embedded in the host's window with the view "button" at
// (10, 20), 40 x 10 design units: its total rectangle in window pixels is
// (30, 60, 120, 30) at the layout scale 3.
class CViewPopupsTest : public PopupTest {
protected:
    // Every test starts from an empty event list, because takeEvents at the end drops what opening
    // the window and placing the button raised.
    void SetUp() override {
        PopupTest::SetUp();
        registerTestCreators(kViewPopupsTestCreators);
        ASSERT_NE(openMain(true), nullptr);
        // The cast relies on the main window's root view being a PopupTestView, as PopupTest is
        // expected to build it.
        mainRoot = static_cast<PopupTestView*>(main->getRootView());
        button = placedView(mainRoot, "button", 10, 20, 40, 10);
        ASSERT_NE(button, nullptr);
        takeEvents();
    }

    // Flags is taken by value, so appending popup-tag never changes the caller's list; the
    // returned text is the command's error, and "" means success.
    std::string toggle(CView* view, const char* tag, ArgList flags = {}) {
        flags.emplace_back("popup-tag", tag);
        return run(view, "popup-toggle", flags);
    }
    // The root view of a full name, or null.
    CView* rootNamed(const std::string& name) { return dynamic_cast<CView*>(ui->findObject(CString(name.c_str()))); }

    PopupTestView* mainRoot = nullptr;
    PopupTestView* button = nullptr;
};

// ---- Toggles ----

TEST_F(CViewPopupsTest, TogglesOpenCloseAndReplacePopups) {
    // Other sits right of the button, at design x 60 against the button's 10 to 50, so the two
    // never overlap.
    PopupTestView* other = placedView(mainRoot, "other", 60, 20, 40, 10);
    ASSERT_NE(other, nullptr);
    // Create makes a toggle close an open popup and open a new one; with the close flag added as
    // well, the toggle only closes.
    const ArgList create{{"is-popup-toggle-always-create", "1"}};
    const ArgList createAndClose{{"is-popup-toggle-always-create", "1"}, {"is-popup-toggle-always-close", "1"}};
    struct Step {
        const char* what;
        PopupTestView* view;
        const char* tag;
        ArgList flags;
        const char* opened;  // root view opened by the step ("" none)
        const char* closed;  // root view whose window the step closes ("" none)
        bool waits;          // the new one opens only once the closed one has gone
        bool popupOpen;      // the toggling view's popup-open flag afterwards
    };
    // Popup numbers come from one shared counter that only grows: steps open 1, 2, 3, 4, 5 and 6,
    // so the counter ends at 6. A global popup leaves popupOpen false on the view that opened it.
    const Step steps[] = {
        {"a plain toggle opens", button, kPopup, {}, "ui.main.button.popup-1", "", false, true},
        {"the next plain toggle closes", button, kPopup, {}, "", "ui.main.button.popup-1", false, false},
        {"the third opens with the next number", button, kPopup, {}, "ui.main.button.popup-2", "", false, true},
        {"always-create closes and opens anew", button, kPopup, create, "ui.main.button.popup-3",
         "ui.main.button.popup-2", true, true},
        {"always-close as well only closes", button, kPopup, createAndClose, "", "ui.main.button.popup-3", false,
         false},
        {"a global popup opens", button, kWindow, {}, "ui.main.button.popup-4", "", false, false},
        {"another view's always-create replaces the global one", other, kWindow, create, "ui.main.other.popup-5",
         "ui.main.button.popup-4", true, false},
        {"the top root view's entry serves every view", button, kWindow, {}, "", "ui.main.other.popup-5", false,
         false},
        {"the spectrum editor belongs to the top root view", button, "ui:spectrum-editor", {}, "ui.main.popup-6",
         "", false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // The closing window is looked up before the toggle, because once deliver runs its root
        // view no longer exists by name.
        PopupTestWindow* closing = *s.closed ? windowOf(s.closed) : nullptr;
        if (*s.closed) {
            ASSERT_NE(closing, nullptr);
            ASSERT_TRUE(closing->isOpen());
        }
        ASSERT_EQ(toggle(s.view, s.tag, s.flags), "");
        EXPECT_EQ(s.view->isPopupOpen(), s.popupOpen);
        if (closing) {
            EXPECT_FALSE(closing->isOpen());
            // Closing is deferred: after the toggle the window reports closed and pending, and the
            // root view goes only on the next deliver.
            EXPECT_TRUE(closing->isClosePending());
        }
        // A replacing popup is queued on the opener as a single request that is blocked on the old
        // root's name plus ".window" until that window has gone.
        if (s.waits) {
            EXPECT_EQ(rootNamed(s.opened), nullptr) << "opened before the old one went";
            ASSERT_EQ(opener->getRequestCount(), 1);
            EXPECT_EQ(utf8(opener->getRequest(0)->blockingName), std::string(s.closed) + ".window");
        }
        deliver();  // the closed window's root view goes
        if (*s.closed) {
            EXPECT_EQ(rootNamed(s.closed), nullptr);
        }
        if (s.waits) {
            // Advancing the platform clock by 1000 and delivering lets the opener's tick open the
            // queued popup.
            platform.advance(1000);
            deliver();  // the opener's tick
        }
        // After every step the opener holds no request, so nothing is left waiting for the next
        // step.
        EXPECT_EQ(opener->getRequestCount(), 0);
        if (*s.opened) {
            PopupTestWindow* opened = windowOf(s.opened);
            ASSERT_NE(opened, nullptr);
            EXPECT_TRUE(opened->isOpen());
            EXPECT_EQ(utf8(opened->getRootView()->getAttrStr("window-tag")), s.tag);
        }
    }
    EXPECT_EQ(shared->getPopupCounter(), 6u);
    // The global entries name their windows until the windows go.
    const CString* spectrum = mainRoot->getPopupWindows().findValue(CString("ui:spectrum-editor"));
    // The spectrum editor is still open, so its entry remains; the kWindow entry went when step
    // eight closed popup-5.
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(utf8(*spectrum), "ui.main.popup-6.window");
    EXPECT_EQ(mainRoot->getPopupWindows().findValue(CString(kWindow)), nullptr);
}

// The popup is closed through its own window rather than a toggle, so the button keeps a stale
// popup-open flag; the next toggle must notice that the window has gone.
TEST_F(CViewPopupsTest, ALocalPopupThatWentByItselfIsForgotten) {
    struct Case {
        const char* what;
        ArgList flags;
        bool opens;
    };
    const Case cases[] = {
        {"always-close ends the toggle", {{"is-popup-toggle-always-close", "1"}}, false},
        {"a plain toggle opens a new popup", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(toggle(button, kPopup), "");
        ASSERT_TRUE(button->isPopupOpen());
        // The counter holds the number of the popup just opened, which gives its root view name.
        const std::string name = "ui.main.button.popup-" + std::to_string(shared->getPopupCounter());
        ASSERT_EQ(run(windowOf(name), "close-window"), "");
        deliver();
        ASSERT_EQ(rootNamed(name), nullptr);
        EXPECT_TRUE(button->isPopupOpen()) << "the view still names the popup";

        // With the close flag the toggle only clears the stale flag and the counter stays; a plain
        // toggle opens a fresh popup and the counter rises by one.
        const std::uint32_t before = shared->getPopupCounter();
        ASSERT_EQ(toggle(button, kPopup, c.flags), "");
        EXPECT_EQ(shared->getPopupCounter(), before + (c.opens ? 1u : 0u));
        EXPECT_EQ(button->isPopupOpen(), c.opens);
        if (c.opens) {
            // Closed again for the next case.
            ASSERT_EQ(toggle(button, kPopup), "");
            deliver();
        }
    }
}

TEST_F(CViewPopupsTest, PopupArgumentsPlaceThePopupFromTheViewAndTheWindow) {
    // s = 3, pixel ratio 2, the window's actual position (200, 150); the
    // button's total rectangle (30, 60, 120, 30).
    struct Case {
        const char* what;
        ArgList args;
        double windowX, windowY;
        const char* width;  // "compact" or the real as text
        bool manual;
    };
    // Window pixels are design units times 3, and screen points are pixels over 2 plus the window
    // origin. Below the view: x = 30/2+200 = 215, y = (60+30)/2+150 = 195. Shifted by (5, -4): x =
    // (30+15)/2+200 = 222.5, y = (90-12)/2+150 = 189. Manual (50, 40): x = 150/2+200 = 275, y =
    // 120/2+150 = 210. The width 48 matches the view's 40 design units plus width-modif 8.
    const Case cases[] = {
        {"below the view", {}, 30.0 / 2 + 200, (60.0 + 30) / 2 + 150, "compact", false},
        {"shifted", {{"shift-x", "5"}, {"shift-y", "-4"}}, (30.0 + 5 * 3) / 2 + 200, (90.0 - 4 * 3) / 2 + 150,
         "compact", false},
        {"manual coordinates", {{"is-manual-coords", "1"}, {"shift-x", "50"}, {"shift-y", "40"}},
         50.0 * 3 / 2 + 200, 40.0 * 3 / 2 + 150, "compact", true},
        {"the view's width", {{"is-same-width", "1"}, {"width-modif", "8"}}, 30.0 / 2 + 200, 90.0 / 2 + 150,
         "48.0000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Do-showerror, tag and title are added to every case; the checks below expect title to
        // reach the popup while the other two are removed.
        ArgList args = c.args;
        args.emplace_back("do-showerror", "0");
        args.emplace_back("tag", "dropped");
        args.emplace_back("title", "Menu");
        ASSERT_EQ(toggle(button, kWindow, args), "");
        const std::string name = "ui.main.button.popup-" + std::to_string(shared->getPopupCounter());
        CView* popup = rootNamed(name);
        ASSERT_NE(popup, nullptr);
        EXPECT_DOUBLE_EQ(popup->getAttrDouble("window-x"), c.windowX);
        EXPECT_DOUBLE_EQ(popup->getAttrDouble("window-y"), c.windowY);
        EXPECT_EQ(utf8(popup->getAttrStr("popup-width")), c.width);
        EXPECT_EQ(utf8(popup->getAttrStr("opener")), "ui.main.button");
        EXPECT_EQ(utf8(popup->getAttrStr("window-tag")), kWindow);
        EXPECT_EQ(utf8(popup->getAttrStr("title")), "Menu");
        // Is-manual-coords stays on the popup only in the case that set it, unlike the placement
        // arguments checked as removed.
        EXPECT_EQ(popup->attributes().findAttr("is-manual-coords") != nullptr, c.manual);
        for (const char* removed : {"do-showerror", "is-same-width", "shift-x", "shift-y", "tag", "width-modif"})
            EXPECT_EQ(popup->attributes().findAttr(removed), nullptr) << removed;
        // A second kWindow toggle finds the open global popup and closes it; deliver removes it so
        // the next case starts clean.
        ASSERT_EQ(toggle(button, kWindow), "");  // closed again
        deliver();
    }
}

// ---- Popup results ----

TEST_F(CViewPopupsTest, APopupResultRunsCommandsReachesItsTargetAndClosesThePopup) {
    // The counter starts at 0, as the error test shows, so this first toggle opens popup-1.
    ASSERT_EQ(toggle(button, kPopup), "");
    PopupTestWindow* popup = windowOf("ui.main.button.popup-1");
    ASSERT_NE(popup, nullptr);
    PopupTestView* item = placedView(popup->getRootView(), "item", 0, 0, 50, 10,
                                     {{"popup-result-target", "ui.main.button"}});
    ASSERT_NE(item, nullptr);
    // The command child reacts to popup-result by setting probe to chosen on the item, which shows
    // that commands run before the result is passed on.
    CObject* command = child(item, "command", "test:vp-command",
                             {{"on-event", "popup-result"}, {"set-attr", "probe"}, {"set-attr-value", "chosen"}});
    ASSERT_NE(command, nullptr);
    takeEvents();

    ASSERT_EQ(run(item, "popup-result", {{"selected-index", "3"}}), "");
    EXPECT_EQ(utf8(item->getAttrStr("probe")), "chosen");
    // The order is the item, then its target button, then the popup's pre-close, then the button's
    // popup-closed.
    EXPECT_EQ(takeEvents(), (Names{"item:popup-result", "button:popup-result", "popup-1:pre-close-window",
                                   "button:popup-closed"}));
    // The button's last result holds the passed arguments plus source, the full name of the item
    // that sent it.
    const CAttrValue* source = button->lastResult.findAttr("source");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(utf8(source->getText()), "ui.main.button.popup-1.item");
    ASSERT_NE(button->lastResult.findAttr("selected-index"), nullptr);
    EXPECT_EQ(button->lastResult.findAttr("selected-index")->getInt(), 3);
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(shared->getActivePopupWindow(), nullptr);
}

TEST_F(CViewPopupsTest, APopupResultGoingRoundACycleIsLoggedOnceAndStops) {
    struct Case {
        const char* what;
        ArgList targets;  // view name -> "popup-result-target"
        int arrivals;   // popup results received in all
        const char* logged;
    };
    // Round trips: a,a gives 2 arrivals; a,b,a gives 3; a,b,c,a gives 4. Each cycle that returns
    // to the first view stops on that arrival.
    const Case cases[] = {
        {"a view that targets itself", {{"a", "."}}, 2, "ui.main.a"},
        {"two views", {{"a", "ui.main.b"}, {"b", "ui.main.a"}}, 3, "ui.main.a"},
        {"three views", {{"a", "ui.main.b"}, {"b", "ui.main.c"}, {"c", "ui.main.a"}}, 4, "ui.main.a"},
        // The result never comes back to a: 16 times passed on, then the
        // 17th arrival stops it, at c.
        {"a cycle after the first view", {{"a", "ui.main.b"}, {"b", "ui.main.c"}, {"c", "ui.main.b"}}, 17,
         "ui.main.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PopupTestView*> views;
        // The pairs are read as view name and target, so each case builds its own chain; views[0]
        // is always a.
        for (const auto& [name, target] : c.targets)
            views.push_back(placedView(mainRoot, name, 0, 0, 10, 10, {{"popup-result-target", target}}));
        takeEvents();
        LogCapture log;
        ASSERT_EQ(run(views[0], "popup-result", {{"value", "1"}}), "");
        int arrivals = 0;
        // Every view's popup-result event counts, whichever view received it.
        for (const std::string& event : takeEvents()) arrivals += event.find(":popup-result") != std::string::npos;
        EXPECT_EQ(arrivals, c.arrivals);
        int loops = 0;
        for (const std::string& line : log.lines) loops += line.find("Infinite loop") != std::string::npos;
        EXPECT_EQ(loops, 1);
        EXPECT_TRUE(log.contains(std::string("Infinite loop caused by popup-result-target // ") + c.logged));
        // The views are destroyed so the next case can reuse the names a, b and c.
        for (PopupTestView* view : views) CObject::destroy(view);
    }
}

// ---- Error window ----

TEST_F(CViewPopupsTest, ShowErrorWindowOpensTheErrorPopupWithTheTrimmedTexts) {
    ASSERT_EQ(set(button, "win-error-message-tag", "test:pp-error"), "");
    // Without an error, showErrorWindow returns false, opens no popup and queues nothing on the
    // opener.
    EXPECT_FALSE(button->showErrorWindow(nullptr, CString("Title"), true));
    EXPECT_EQ(shared->getPopupCounter(), 0u);
    EXPECT_EQ(opener->getRequestCount(), 0);

    struct Case {
        const char* what;
        const char* title;
        bool copy;
        const char* shownTitle;  // "<none>" when absent
        int copyHidden;
    };
    const Case cases[] = {
        {"title and no copying", "  Preset  ", false, "Preset", 1},
        {"no title, copying allowed", "", true, "<none>", 0},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The expected title-message is this text without its leading @-word and without the
        // surrounding spaces.
        CError* error = TRV_ERROR("@trvstr_Test_load  The preset cannot be read.  ");
        error = TRV_FRAME(error);
        EXPECT_TRUE(button->showErrorWindow(error, CString(c.title), c.copy));
        // A second error window replaces the first once it has gone.
        if (number > 0) {
            deliver();
            platform.advance(1000);
            deliver();
        }
        ++number;
        CView* window = rootNamed("ui.main.button.popup-" + std::to_string(number));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(utf8(window->getAttrStr("title-message")), "The preset cannot be read.");
        const CAttrValue* title = window->attributes().findAttr("title");
        EXPECT_EQ(title ? utf8(title->getText()) : "<none>", c.shownTitle);
        // Forbidding copying sets the hidden flag to 1; allowing it gives 0.
        EXPECT_EQ(window->getAttrInt("is-copy-to-clipboard-hidden"), c.copyHidden);
        EXPECT_EQ(utf8(window->getAttrStr("owner-window")), "ui.main");
        EXPECT_EQ(utf8(window->getAttrStr("window-tag")), "test:pp-error");
        EXPECT_EQ(window->attributes().findAttr("do-showerror"), nullptr);
    }
    EXPECT_EQ(rootNamed("ui.main.button.popup-1"), nullptr);

    // Failing to show an error is logged, never passed on.
    ASSERT_EQ(set(button, "win-error-message-tag", "test:pp-missing"), "");
    LogCapture log;
    // The missing template still returns true; the failure appears only as a log line.
    EXPECT_TRUE(button->showErrorWindow(TRV_ERROR("@trvstr_Test_load Broken."), CString(), true));
    EXPECT_TRUE(log.contains("Run-time template 'test:pp-missing' does not exist."));
}

// ---- Tree dump ----

TEST_F(CViewPopupsTest, DumpTreeWritesTheTreeWithItsAttributesAndAreas) {
    CView* top = rootView("d");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(view(top, "v", {{"hint", "Hi"}}), nullptr);
    ASSERT_NE(child(top, "p", "test:view-object", {{"a", "1"}}), nullptr);
    CStringArray extra;
    extra.addCopy(CString("extra one"));
    LogCapture log;
    // The dump goes to the log; takeErrorText returns "" when dumpTree reported no error.
    ASSERT_EQ(takeErrorText(top->dumpTree(nullptr, 0, &extra)), "");
    const Names expected = {"<test:view-view> // ui.d",
                            "    extra one",
                            "    width=\"400\"",
                            "    <test:view-view>    ",
                            "        hint=\"Hi\"",
                            "    </test:view-view>    ",
                            "    <test:view-object>    ",
                            "        a=\"1\"",
                            "    </test:view-object>    ",
                            "</test:view-view>"};
    // The expected lines must appear in this order, though other lines such as the area lines may
    // fall between them.
    size_t next = 0;
    for (const std::string& line : log.lines)
        if (next < expected.size() && line == expected[next]) ++next;
    EXPECT_EQ(next, expected.size()) << "missing from the dump: " << (next < expected.size() ? expected[next] : "");
    // The first and last lines must be exactly the opening and closing tags of the top view.
    EXPECT_EQ(log.lines.front(), expected.front());
    EXPECT_EQ(log.lines.back(), expected.back());
    // Views write their areas, other objects do not.
    int areas = 0, childAreas = 0;
    // The area lines indented by four belong to the top view and those indented by eight to v; the
    // plain object p writes none, so each count is 1.
    for (const std::string& line : log.lines) {
        areas += line.rfind("    * COMPACT-SIZE:", 0) == 0;
        childAreas += line.rfind("        * COMPACT-SIZE:", 0) == 0;
    }
    EXPECT_EQ(areas, 1);
    EXPECT_EQ(childAreas, 1);
}

// ---- Mouse and cursor ----

TEST_F(CViewPopupsTest, MousePositionsAreRootViewPixelsOfTheWindow) {
    struct Case {
        const char* what;
        double mouseX, mouseY;  // screen points
        bool check;
        double x, y;
        bool result;
    };
    // The window's content starts at (200, 150) with 2 pixels a point; the
    // button's total rectangle is (30, 60, 120, 30).
    const Case cases[] = {
        {"unchecked: root-view pixels", 230.0, 180.0, false, 60.0, 60.0, false},
        {"inside the button", 230.0, 180.0, true, 30.0, 0.0, true},
        {"right of the button", 276.0, 185.0, true, 122.0, 10.0, false},
        {"above the button", 230.0, 179.0, true, 30.0, -2.0, false},
    };
    // The mouse position is set directly on the button's HID info, so no platform events are
    // needed.
    CHIDInfo* hid = button->getHIDInfo();
    ASSERT_NE(hid, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hid->mouseX = c.mouseX;
        hid->mouseY = c.mouseY;
        double x = 0.0, y = 0.0;
        EXPECT_EQ(button->getMousePos(x, y, false, c.check), c.result);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
    }
    // A view without a window has no position.
    CView* loose = rootView("loose");
    ASSERT_NE(loose, nullptr);
    double x = 0.0, y = 0.0;
    // Without a window, both outputs are set to -1 and the result is false, even with checking on.
    EXPECT_FALSE(loose->getMousePos(x, y, false, true));
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(y, -1.0);
}

TEST_F(CViewPopupsTest, CursorMovesGoToTheWindowInScreenPoints) {
    // Root pixels go to screen points as pixel over 2 plus the origin: (60/2+200, 40/2+150) =
    // (230, 170).
    button->moveMouseCursorToRootPos(60.0, 40.0);
    // A local position is offset from the button's total rectangle in pixels, (30+6, 60+3) = (36,
    // 63), so the screen point is (36/2+200, 63/2+150) = (218, 181.5).
    button->moveMouseCursorToLocalPos(6.0, 3.0);  // root (36, 63)
    EXPECT_EQ(takeEvents(), (Names{"ui.main.window:move-mouse-cursor 230,170",
                                   "ui.main.window:move-mouse-cursor 218,181.5"}));
    // The main window's actual position is the (200, 150) origin used in both conversions.
    EXPECT_DOUBLE_EQ(main->getAttrDouble("actual-x"), 200.0);
    EXPECT_DOUBLE_EQ(main->getAttrDouble("actual-y"), 150.0);
}

}  // namespace
