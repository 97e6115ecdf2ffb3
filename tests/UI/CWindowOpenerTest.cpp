// The window opener on the headless virtual clock: requests that wait for
// their blocking object, their timeout, the timer child that exists while
// requests wait, what the opener view and window are told, and errors.

#include "UI/CWindowOpener.h"

#include <string>
#include <vector>

#include "Core/CResourceTable.h"
#include "Core/EventTestSupport.h"
#include "UI/WindowTestSupport.h"

extern const CResourceTableEntry gUITestResources[];

namespace {

using Names = std::vector<std::string>;

// tests/data/UI/WindowOpenerTest.xml holds the templates of the opener's
// timer ("core:timer" class, "interval" in seconds) and of the windows.
class CWindowOpenerTest : public WindowTest {
protected:
    // Resources are registered before loadXMLData, which finds WindowOpenerTest.xml by that name;
    // the wait timeout of 2 s and the update interval of 1 s set next are what the timing tests
    // below count against.
    void SetUp() override {
        WindowTest::SetUp();
        CResourceTable::registerAll(gUITestResources);
        ASSERT_EQ(takeErrorText(root->loadXMLData(CString("WindowOpenerTest.xml"), false)), "");
        ASSERT_EQ(set(opener, "wait-timeout", "2"), "");
        ASSERT_EQ(set(opener, "update-interval", "1"), "");
        ASSERT_EQ(set(opener, "interval-timer-tag", "test:window-opener-timer"), "");
        main = window("main");
        ASSERT_NE(main, nullptr);
        // The opener view's error tag is what the error-window test expects back as "popup-tag"
        // when a failure is shown instead of returned.
        openerView = recView(main->getRootView(), "opener", {{"win-error-message-tag", "test:error-window"}});
        ASSERT_NE(openerView, nullptr);
        // The blocker is kept so tests can destroy it and free waiting requests; "other-blocker"
        // only has to exist so the replacing request in the second test waits on a live object
        // too.
        blocker = plain(ui, "blocker");
        plain(ui, "other-blocker");
        // Drains the events made during setup, so each test's takeEvents sees only its own.
        takeEvents();
    }

    // Opens from the opener view; the error's first line ("" for none).
    std::string open(const char* tag, const char* name, const char* blocking = "", bool showErrors = false,
                     Attrs attrs = {}) {
        // Values are set from text, so "2" later reads back through getInt in the replace test.
        CAttrMap map;
        for (const auto& [key, value] : attrs) map.getOrCreate(key)->value.setFromText(CString(value));
        // firstLine keeps the tests' error comparisons down to the main message.
        return firstLine(takeErrorText(shared->openWindow(openerView->getFullName(), CString(tag), CString(name),
                                                          &map, CString(blocking), showErrors)));
    }
    // The queue checked by "update-timer", as a tick would run it.
    std::string check() { return firstLine(takeErrorText(opener->runEvent(CString("update-timer")))); }
    bool hasTimerChild() const { return opener->findChild(CString("update-timer")) != nullptr; }
    // Runs the ticks that the bridge of "ui" holds.
    int deliverTicks() { return static_cast<TestBridgeOwner*>(ui)->bridge()->deliver(); }
    static std::string arg(const CAttrMap& map, const char* name) {
        const CAttrValue* value = map.findAttr(name);
        return value ? utf8(value->getText()) : "<none>";
    }

    TestWindow* main = nullptr;
    TestWindowView* openerView = nullptr;
    CObject* blocker = nullptr;
};

// Each case names "ui.nothing" as its blocking object, which no setup object is, so the window is
// made inside open and nothing is queued.
TEST_F(CWindowOpenerTest, WithoutABlockingObjectTheWindowOpensAtOnce) {
    struct Case {
        const char* tag;
        const char* name;
        const char* local;
        const char* window;
        bool popupChanged;
    };
    // A popup is local whatever its own attribute says.
    const Case cases[] = {
        {"test:popup", "pop", "1", "popup-window", true},
        {"test:helper", "helper", "1", "helper-window", false},
        {"test:plain-window", "plain", "0", "", false},
    };
    for (const Case& c : cases) {
        // Cleared so a popup-changed left by an earlier case cannot satisfy this case's checks.
        main->lastPopupChange.clear();
        EXPECT_EQ(open(c.tag, c.name, "ui.nothing", false, {{"title", "Asked"}}), "") << c.tag;
        CObject* made = openerView->findChild(CString(c.name));
        ASSERT_NE(made, nullptr) << c.tag;
        EXPECT_EQ(utf8(made->getAttrStr("title")), "Asked") << "the request's attributes win over the template's";

        const std::string createdBy = "opener:popup-created";
        // Only a popup makes the main window report popup-changed, and it arrives before the
        // opener's popup-created.
        const Names expected =
            c.popupChanged ? Names{"ui.main.window:popup-changed", createdBy} : Names{createdBy};
        EXPECT_EQ(takeEvents(), expected) << c.tag;
        EXPECT_EQ(arg(openerView->lastArgs, "is-local-popup"), c.local) << c.tag;
        EXPECT_EQ(arg(openerView->lastArgs, "window"), c.window) << c.tag;
        EXPECT_EQ(arg(openerView->lastArgs, "window-tag"), c.tag);
        if (c.popupChanged) {
            EXPECT_EQ(arg(main->lastPopupChange, "opener"), "ui.main.opener");
            EXPECT_EQ(arg(main->lastPopupChange, "popup"), std::string("ui.main.opener.") + c.name);
        }
        // Nothing waits, so no request is left and no timer child was made.
        EXPECT_EQ(opener->getRequestCount(), 0);
        EXPECT_FALSE(hasTimerChild());
    }
}

TEST_F(CWindowOpenerTest, ASecondOpenOfTheSameTagWhileWaitingReplacesTheRequest) {
    EXPECT_EQ(open("test:plain-window", "first", "ui.blocker", false, {{"a", "1"}}), "");
    // queuedTime is in seconds: the 500 ms skipped below shows up as 0.5.
    const double firstQueued = opener->getRequest(0)->queuedTime;
    platform.clock.skip(500);
    // Same tag while waiting: name, blocking object, attributes (so "a" is gone), showErrors and
    // queued time all come from this call, while waitTimeout comes from the current setting of 2.
    EXPECT_EQ(open("test:plain-window", "second", "ui.other-blocker", true, {{"b", "2"}}), "");
    ASSERT_EQ(opener->getRequestCount(), 1);
    const CWindowOpenRequest* request = opener->getRequest(0);
    EXPECT_EQ(utf8(request->windowName), "second");
    EXPECT_EQ(utf8(request->blockingName), "ui.other-blocker");
    EXPECT_EQ(request->initialAttrs.findAttr("a"), nullptr);
    EXPECT_EQ(request->initialAttrs.findAttr("b")->getInt(), 2);
    EXPECT_EQ(request->showErrors, 1);
    EXPECT_NEAR(request->queuedTime - firstQueued, 0.5, 1e-9);
    EXPECT_EQ(request->waitTimeout, 2.0);

    // Another tag is another request.
    EXPECT_EQ(open("test:popup", "pop", "ui.blocker"), "");
    // Both requests still wait on live blockers, so no window was made.
    EXPECT_EQ(opener->getRequestCount(), 2);
    EXPECT_TRUE(takeEvents().empty()) << "nothing opened";
}

// Queued at 0 and again at 1.5 s: the check at 3.499 s keeps the request, though its first
// queueing is older than 2 s, and the check at 3.501 s, 2.001 s after the requeue, drops it.
TEST_F(CWindowOpenerTest, AWaitEndsWaitTimeoutAfterTheLastQueueing) {
    EXPECT_EQ(open("test:plain-window", "w", "ui.blocker"), "");
    EXPECT_TRUE(hasTimerChild());
    platform.clock.skip(1500);
    EXPECT_EQ(check(), "");
    EXPECT_EQ(opener->getRequestCount(), 1);
    EXPECT_EQ(open("test:plain-window", "w", "ui.blocker"), "");  // queued again
    platform.clock.skip(1999);
    EXPECT_EQ(check(), "");
    EXPECT_EQ(opener->getRequestCount(), 1) << "1.999 s after the last queueing";
    platform.clock.skip(2);
    EXPECT_EQ(check(), "");
    EXPECT_EQ(opener->getRequestCount(), 0);
    // With the last request gone, both the timer child and the opener's timer pointer are cleared.
    EXPECT_FALSE(hasTimerChild());
    EXPECT_EQ(opener->getUpdateTimer(), nullptr);
    EXPECT_TRUE(takeEvents().empty()) << "dropped without opening";
}

TEST_F(CWindowOpenerTest, TheTimerTicksTheQueueWhileRequestsWait) {
    // A timeout of 0: kept by the check inside open, dropped by the first
    // tick that finds the blocking object.
    ASSERT_EQ(set(opener, "wait-timeout", "0"), "");
    EXPECT_EQ(open("test:plain-window", "gone", "ui.blocker"), "");
    EXPECT_EQ(opener->getRequestCount(), 1);
    ASSERT_TRUE(hasTimerChild());
    // Advancing one update interval of 1 s leaves one tick in the bridge; deliverTicks returns how
    // many ran.
    platform.advance(1000);
    EXPECT_EQ(deliverTicks(), 1);
    EXPECT_EQ(opener->getRequestCount(), 0);
    EXPECT_FALSE(hasTimerChild());

    // A blocking object that goes: the next tick opens the window.
    ASSERT_EQ(set(opener, "wait-timeout", "10"), "");
    // With a 10 s timeout, ticks while the blocker lives only keep the request.
    EXPECT_EQ(open("test:plain-window", "later", "ui.blocker"), "");
    platform.advance(1000);
    deliverTicks();
    EXPECT_EQ(opener->getRequestCount(), 1);
    CObject::destroy(blocker);
    platform.advance(1000);
    EXPECT_EQ(deliverTicks(), 1);
    EXPECT_NE(openerView->findChild(CString("later")), nullptr);
    EXPECT_EQ(takeEvents(), Names{"opener:popup-created"});
    EXPECT_EQ(opener->getRequestCount(), 0);
    EXPECT_FALSE(hasTimerChild());
    // Three intervals pass with no tick, since no timer remains to produce one.
    platform.advance(3000);
    EXPECT_EQ(deliverTicks(), 0) << "the timer went with the last request";
}

// Without showErrors the creation error is returned; with it, open returns "" and the message goes
// to the opener view as a popup-toggle for the error window.
TEST_F(CWindowOpenerTest, CreationErrorsAreReturnedOrShownInTheErrorWindow) {
    const std::string missing = "Run-time template 'test:missing' does not exist.";
    EXPECT_EQ(open("test:missing", "x"), missing);
    EXPECT_EQ(openerView->findChild(CString("x")), nullptr);
    EXPECT_EQ(opener->getRequestCount(), 0);
    EXPECT_TRUE(takeEvents().empty());

    EXPECT_EQ(open("test:missing", "x", "", true), "");
    EXPECT_EQ(takeEvents(), Names{"opener:popup-toggle"});
    const CAttrMap& args = openerView->lastArgs;
    // The error's text becomes the error window's title message, while the request's own "title"
    // is not passed on.
    EXPECT_EQ(arg(args, "title-message"), missing);
    EXPECT_EQ(arg(args, "popup-tag"), "test:error-window");
    EXPECT_EQ(arg(args, "do-showerror"), "0");
    EXPECT_EQ(arg(args, "is-popup-toggle-always-create"), "1");
    EXPECT_EQ(arg(args, "is-copy-to-clipboard-hidden"), "0");
    // The owner is the window holding the opener view.
    EXPECT_EQ(arg(args, "owner-window"), "ui.main");
    EXPECT_EQ(arg(args, "title"), "<none>");
    EXPECT_EQ(opener->getRequestCount(), 0);
}

TEST_F(CWindowOpenerTest, AFailingRequestDoesNotHoldUpTheOnesBehindIt) {
    // Both requests wait on the same blocker; the one with the missing template is first in the
    // queue.
    EXPECT_EQ(open("test:missing", "x", "ui.blocker"), "");
    EXPECT_EQ(open("test:plain-window", "w", "ui.blocker"), "");
    CObject::destroy(blocker);
    // The check reports the first request's failure even without showErrors, removes it, and
    // leaves the request behind it for the next check, which opens "w".
    EXPECT_EQ(check(), "Run-time template 'test:missing' does not exist.");
    ASSERT_EQ(opener->getRequestCount(), 1);
    EXPECT_EQ(utf8(opener->getRequest(0)->windowName), "w");
    EXPECT_TRUE(hasTimerChild());
    EXPECT_EQ(check(), "");
    EXPECT_NE(openerView->findChild(CString("w")), nullptr);
    EXPECT_FALSE(hasTimerChild());
}

// The opener view is destroyed before the blocker, so when the blocker goes the check drops the
// request quietly: no error, no events.
TEST_F(CWindowOpenerTest, AnOpenerViewThatIsGoneOpensNothing) {
    EXPECT_EQ(open("test:plain-window", "w", "ui.blocker"), "");
    CObject::destroy(openerView);
    CObject::destroy(blocker);
    EXPECT_EQ(check(), "");
    EXPECT_EQ(opener->getRequestCount(), 0);
    EXPECT_TRUE(takeEvents().empty());
}

}  // namespace
