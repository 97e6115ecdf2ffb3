// Closing windows, activation and the active popup on the headless
// platform: the negotiated close and what "perform-close-window" does (also
// while an event is being handed on), "close-app", deactivation, the
// opener's window moving, "popup-changed", "popup-close" and minimising.

#include <string>
#include <vector>

#include "UI/PopupTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// Full name of the root view of the first popup that `openPopup` opens from the button. The close
// tests check that it still exists after the window hides, and that it is gone once a posted event
// is delivered.
const char* const kPopupRoot = "ui.main.button.popup-1";

// The main window with the view "button"; popups open from the button.
class CWindowRendererCloseTest : public PopupTest {
protected:
    // Opens the main window, embedded in the host's window or in a window of its own. It keeps the
    // main window's root view and places "button" at 10,20, size 40 by 10. Every popup and helper
    // window in these tests opens from that button.
    void openWorld(bool embedded) {
        ASSERT_NE(openMain(embedded), nullptr);
        mainRoot = static_cast<PopupTestView*>(main->getRootView());
        button = placedView(mainRoot, "button", 10, 20, 40, 10);
        ASSERT_NE(button, nullptr);
    }
    // The button's popup, opened by a toggle: "popup-1" for the first.
    PopupTestWindow* openPopup() {
        // `run` returns an event's error text, so "" means the toggle succeeded; the "popup-tag"
        // attribute chooses the popup's window type.
        EXPECT_EQ(run(button, "popup-toggle", {{"popup-tag", "test:pp-popup"}}), "");
        // The name follows the shared popup counter after the toggle: after the first toggle the
        // counter is 1, giving "popup-1" and the window "ui.main.button.popup-1".
        popupName = "popup-" + std::to_string(shared->getPopupCounter());
        PopupTestWindow* popup = windowOf("ui.main.button." + popupName);
        EXPECT_TRUE(popup && popup->isOpen());
        return popup;
    }
    // Fires the timer's "tick" event directly, so a test decides exactly when a timer runs instead
    // of waiting for it.
    static void tick(CObject* timer) {
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(takeErrorText(timer->fireEvent(CString("tick"), false)), "");
    }
    // Looks the object up by its full name under `ui`; the tests use it to see when a root view
    // has been released.
    bool exists(const char* name) { return ui->findObject(CString(name)) != nullptr; }

    PopupTestView* mainRoot = nullptr;
    PopupTestView* button = nullptr;
    // Set by `openPopup`; the moving-window test builds its expected "pre-close-window" event name
    // from it.
    std::string popupName;
};

// ---- Closing ----

TEST_F(CWindowRendererCloseTest, CloseWindowOnAViewAsksEveryRootViewAndThenCloses) {
    openWorld(true);
    PopupTestWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    PopupTestView* item = placedView(popup->getRootView(), "item", 0, 0, 50, 10);
    // An inner window opened from a view inside the popup, so the popup's root view encloses two
    // windows; together with main that makes three surfaces.
    PopupTestWindow* inner = openWindow(item, "test:pp-window", "inner");
    ASSERT_TRUE(item && inner);
    CHeadlessSurface* surface = popup->headless();
    ASSERT_EQ(platform.getSurfaces().count(), 3);
    EXPECT_EQ(shared->getActivePopupWindow(), popup);
    // Drops the events that opening produced, so only the close's events are compared below.
    takeEvents();

    // The event runs on a view inside the popup, not on the window itself.
    ASSERT_EQ(run(item, "close-window"), "");
    // Every root view inside the closing one agreed (most recent first); the
    // opener was told once the window hid.
    EXPECT_EQ(takeEvents(), (Names{"inner:pre-close-window", "popup-1:pre-close-window", "button:popup-closed"}));
    // The window is hidden and its surface removed, but the close stays pending until the posted
    // release runs.
    EXPECT_TRUE(popup->isClosePending());
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(platform.getSurfaces().indexOf(surface), -1);
    EXPECT_TRUE(shared->getActivePopupName().isEmpty());
    EXPECT_TRUE(shared->getPopupOpenerName().isEmpty());
    // The root view goes later, with the window inside it.
    EXPECT_TRUE(exists(kPopupRoot));
    // Exactly one posted event, the release of the popup's root view; the inner window's surface
    // goes with it, leaving only main's.
    EXPECT_EQ(deliver(), 1);
    EXPECT_FALSE(exists(kPopupRoot));
    ASSERT_EQ(platform.getSurfaces().count(), 1);
    EXPECT_EQ(platform.getSurfaces()[0], main->getSurface());
    EXPECT_TRUE(main->isOpen());
    EXPECT_FALSE(main->isClosePending());
}

TEST_F(CWindowRendererCloseTest, AnErrorOfPopupClosedStopsTheCloseBeforeTheNativeSideGoes) {
    openWorld(true);
    PopupTestWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    // Makes the button's handler of "popup-closed" fail, so the opener refuses while the window is
    // already hidden.
    button->failPopupClosed = true;
    LogCapture log;
    // The closer logs what the close returned and keeps the window.
    ASSERT_EQ(run(popup, "close-window"), "");
    EXPECT_TRUE(log.contains("The popup's owner refuses."));
    EXPECT_TRUE(popup->isOpen());
    ASSERT_NE(popup->headless(), nullptr);
    EXPECT_FALSE(popup->headless()->isVisible());
    EXPECT_FALSE(popup->isClosePending());
    EXPECT_EQ(shared->getActivePopupWindow(), popup);
    // Nothing was posted, so the root view and the active popup record both stay.
    EXPECT_EQ(deliver(), 0);
    EXPECT_TRUE(exists(kPopupRoot));
}

TEST_F(CWindowRendererCloseTest, ACloseWhileAnEventIsHandedOnWaitsForThePostedEvent) {
    openWorld(true);
    PopupTestWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    takeEvents();

    // Simulates an event being handed on: while this flag is set, the close is posted instead of
    // done at once, and only the hiding happens immediately.
    shared->setPumpingEvents(true);
    ASSERT_EQ(run(popup, "perform-close-window"), "");
    shared->setPumpingEvents(false);
    EXPECT_FALSE(popup->headless()->isVisible()) << "hidden at once";
    EXPECT_TRUE(popup->isOpen());
    EXPECT_TRUE(popup->isClosePending());
    EXPECT_EQ(shared->getActivePopupWindow(), popup);
    // No "popup-closed" yet, because the opener is only told when the posted close runs.
    EXPECT_EQ(takeEvents(), Names{});

    EXPECT_EQ(deliver(), 1);  // the posted close
    EXPECT_FALSE(popup->isOpen());
    EXPECT_EQ(takeEvents(), Names{"button:popup-closed"});
    EXPECT_EQ(shared->getActivePopupWindow(), nullptr);
    // A second posted event releases the root view, one step after the close itself.
    EXPECT_EQ(deliver(), 1);  // the root view's release
    EXPECT_FALSE(exists(kPopupRoot));
}

TEST_F(CWindowRendererCloseTest, CloseAppClosesOnlyAMainWindowOfItsOwn) {
    for (const bool embedded : {true, false}) {
        SCOPED_TRACE(embedded ? "embedded editor" : "stand-alone");
        openWorld(embedded);
        takeEvents();
        ASSERT_EQ(run(button->getWindow(), "close-app"), "");
        // Embedded in the host's window, the main window is not its own to close, so "close-app"
        // leaves it open and emits nothing; stand-alone, it negotiates the close.
        EXPECT_EQ(main->isOpen(), embedded);
        EXPECT_EQ(takeEvents(), embedded ? Names{} : Names{"main:pre-close-window"});
        deliver();
        EXPECT_EQ(exists("ui.main"), embedded);
        // The embedded root view survives the loop, so it is destroyed by hand before the
        // stand-alone round opens a new one.
        if (embedded) CObject::destroy(mainRoot);
    }
    // Without a main window nothing happens.
    PopupTestWindow* other = openWindow(ui, "test:pp-window", "other", {{"is-root-view", "true"}});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(shared->getMainWindow(), nullptr);
    ASSERT_EQ(run(other, "close-app"), "");
    EXPECT_TRUE(other->isOpen());
}

// ---- Activation and popups ----

TEST_F(CWindowRendererCloseTest, APopupClosesWhenItStaysDeactivatedUntilItsTimerTicks) {
    openWorld(true);
    PopupTestWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    PopupTestView* item = placedView(popup->getRootView(), "item", 0, 0, 50, 10);
    PopupTestWindow* helper = openWindow(item, "test:pp-window", "helper", {{"is-helper-window", "true"}});
    ASSERT_TRUE(item && helper);
    struct Step {
        const char* what;
        CWindowRenderer* window;
        const char* event;  // "tick": the popup's deactivate timer
        int deactivated;    // the popup's "popup-deactivated" afterwards
        bool open;          // the popup afterwards
    };
    const Step steps[] = {
        {"a window that is not the popup loses activation", main, "deactivate-window", 0, true},
        {"the popup loses activation", popup, "deactivate-window", 1, true},
        {"a window outside the popup is activated", main, "activate-window", 1, true},
        {"a window inside the popup is activated", helper, "activate-window", 0, true},
        {"the timer finds it active", popup, "tick", 0, true},
        {"the popup loses activation again", popup, "deactivate-window", 1, true},
        {"the timer closes it", popup, "tick", 1, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // "tick" steps fire the popup's deactivate timer instead of running an event on
        // `s.window`.
        if (std::string(s.event) == "tick")
            tick(popup->getDeactivateTimer());
        else
            ASSERT_EQ(run(s.window, s.event), "");
        // Trace: deactivating main leaves 0; deactivating the popup sets 1; activating main keeps
        // 1; activating the helper, opened inside the popup, resets it to 0, so the next tick
        // keeps the popup open. Only a tick that finds 1 closes it.
        EXPECT_EQ(popup->getAttrInt("popup-deactivated"), s.deactivated);
        EXPECT_EQ(popup->isOpen(), s.open);
    }
    EXPECT_EQ(shared->getActivePopupWindow(), nullptr);
}

TEST_F(CWindowRendererCloseTest, TheOpenersWindowMovingClosesAPopupAndAlertsAHelperWindowsOpener) {
    struct Case {
        const char* what;
        bool embedded;  // the main window is in the host's window (which moves), else its own window moves
        bool helper;    // a helper window below the button, else the button's popup
    };
    const Case cases[] = {
        {"popup over the host's window", true, false},
        {"popup over a window of its own", false, false},
        {"helper window", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the host's frame at the start of each case, so the move below is a change from
        // where opening recorded it.
        platform.setHostWindowFrame(kHostFrame);
        openWorld(c.embedded);
        PopupTestWindow* window =
            c.helper ? openWindow(button, "test:pp-window", "helper", {{"is-helper-window", "true"}}) : openPopup();
        ASSERT_NE(window, nullptr);
        // The opened window's position timer compares the opener window's current frame with the
        // one recorded at opening.
        CObject* timer = window->findChild(CString("popup-position-timer"));
        ASSERT_NE(timer, nullptr);
        takeEvents();
        // Opening recorded where the opener's window stands: no change yet.
        tick(timer);
        EXPECT_TRUE(window->isOpen());
        EXPECT_EQ(takeEvents(), Names{});

        if (c.embedded) {
            // Moves the host's window, which carries the embedded main window.
            platform.setHostWindowFrame(CPlatformRect{260.0, 150.0, 800.0, 600.0});
        } else {
            CPlatformRect frame = main->getSurface()->getFrame();
            // Moves the main window's own surface down by 40.
            frame.y += 40.0;
            main->getSurface()->setFrame(frame);
        }
        tick(timer);
        if (c.helper) {
            // Told at every tick while it stays open.
            tick(timer);
            EXPECT_TRUE(window->isOpen());
            EXPECT_EQ(takeEvents(), (Names{"ui.main.window:focus-lost", "ui.main.window:focus-lost"}));
        } else {
            EXPECT_FALSE(window->isOpen());
            // A popup instead closes on the first tick after the move, through the usual
            // negotiated close.
            EXPECT_EQ(takeEvents(), (Names{popupName + ":pre-close-window", "button:popup-closed"}));
        }
        // Tears down the main root view and delivers the posted releases; the next case starts
        // with no surfaces.
        CObject::destroy(mainRoot);
        deliver();
        EXPECT_TRUE(platform.getSurfaces().isEmpty());
    }
}

TEST_F(CWindowRendererCloseTest, PopupChangedRecordsTheOpenerAndThePopupsWindow) {
    openWorld(true);
    PopupTestWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    struct Case {
        const char* what;
        const char* opener;
        const char* popup;
        const char* recordedOpener;
        const char* recordedPopup;
    };
    const Case cases[] = {
        {"no popup", "ui.main.button", "", "ui.main.button", ""},
        {"a popup with its window", "ui.main.button", kPopupRoot, "ui.main.button", "ui.main.button.popup-1.window"},
        {"a popup that is not there", "ui.main.button", "ui.main.none", "ui.main.button", ""},
        {"an object without a window", "ui.main.button", "ui.main.button", "ui.main.button", ""},
        {"no opener", "", kPopupRoot, "", "ui.main.button.popup-1.window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case records the opener as given. The popup is recorded as its window's full name
        // only when the named object exists and has a window; otherwise it is recorded as empty.
        ASSERT_EQ(run(main, "popup-changed", {{"opener", c.opener}, {"popup", c.popup}}), "");
        EXPECT_EQ(utf8(shared->getPopupOpenerName()), c.recordedOpener);
        EXPECT_EQ(utf8(shared->getActivePopupName()), c.recordedPopup);
    }
}

TEST_F(CWindowRendererCloseTest, PopupCloseClosesTheActivePopupOnly) {
    openWorld(true);
    takeEvents();
    // With no active popup, "popup-close" on the main window closes nothing and emits no event.
    ASSERT_EQ(run(main, "popup-close"), "");
    EXPECT_TRUE(main->isOpen());
    EXPECT_EQ(takeEvents(), Names{});

    PopupTestWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    takeEvents();
    // Once a popup is active, the same event closes just that popup, and main stays open.
    ASSERT_EQ(run(main, "popup-close"), "");
    EXPECT_FALSE(popup->isOpen());
    EXPECT_TRUE(main->isOpen());
    EXPECT_EQ(takeEvents(), (Names{"popup-1:pre-close-window", "button:popup-closed"}));
}

TEST_F(CWindowRendererCloseTest, MinimizeWindowIconifiesOnlyAWindowOfItsOwn) {
    openWorld(true);
    PopupTestWindow* popup = openPopup();
    ASSERT_NE(popup, nullptr);
    PopupTestView* item = placedView(popup->getRootView(), "item", 0, 0, 50, 10);
    ASSERT_NE(item, nullptr);
    struct Case {
        const char* what;
        CView* view;
        PopupTestWindow* window;
        bool iconified;
    };
    const Case cases[] = {
        {"a view in the editor in the host's window", button, main, false},
        {"a view in a popup", item, popup, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "minimize-window" runs on a view and acts on that view's window. The embedded main
        // window lives in the host's window and is not iconified; the popup's window is its own,
        // so it is.
        ASSERT_EQ(run(c.view, "minimize-window"), "");
        EXPECT_EQ(c.window->headless()->isIconified(), c.iconified);
    }
}

}  // namespace
