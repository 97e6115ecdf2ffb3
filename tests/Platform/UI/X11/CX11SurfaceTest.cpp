// Windows of the X11 back-end in a real X server: the embedded child of the
// host's window, own windows with their window-manager attributes, closing,
// and the host destroying the window under an open editor.

#include "Platform/UI/X11/X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <vector>

#include "Platform/CClipboardBackend.h"
#include "Platform/CRunLoop.h"

namespace {

using Args = RecordingWindow::Args;

// Uses the shared fixture unchanged: host windows, the back-end and a recording window.
class CX11SurfaceTest : public X11Test {};

// The attributes start zeroed, so a failed query reads as 0, which is IsUnmapped.
int mapState(Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return attributes.map_state;
}

TEST_F(CX11SurfaceTest, EmbeddedSurfaceIsAnXEmbedChildOfTheHostWindowAtItsFrame) {
    // The surface is embedded in the host's container at frame {10, 20, 300, 200}.
    auto surface = open(embedded({10, 20, 300, 200}));
    ASSERT_TRUE(surface);
    const Window child = surface->getWindow();
    EXPECT_EQ(childrenOf(parent), std::vector<Window>{child});
    int x = 0, y = 0, width = 0, height = 0;
    rootFrame(child, x, y, width, height);
    // Root x is the top-level's x 40 plus the container's 20 plus the frame's 10, which is 70.
    EXPECT_EQ(x, kTopX + kParentX + 10);
    EXPECT_EQ(y, kTopY + kParentY + 20);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    EXPECT_EQ(mapState(host, child), IsUnmapped);
    // _XEMBED_INFO holds {version, flags}; flag bit 0 marks the client as mapped, so it is 0 until
    // show.
    EXPECT_EQ(property32(child, "_XEMBED_INFO"), (std::vector<long>{0, 0}));

    surface->show();
    sync();
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(mapState(host, child), IsViewable);
    EXPECT_EQ(property32(child, "_XEMBED_INFO"), (std::vector<long>{0, 1})) << "version 0, mapped";
    // Mapping exposes the window, and exactly one paint of its whole area follows.
    ASSERT_EQ(window->events.size(), 1u);
    EXPECT_EQ(window->events[0].name, "paint") << "the exposed window";
    EXPECT_EQ(window->events[0].args, (Args{{"x", "r:0"}, {"y", "r:0"}, {"width", "r:300"}, {"height", "r:200"}}));
    // Cleared so later checks see only new events.
    window->events.clear();

    surface->setFrame({5, 6, 320, 210});
    sync();
    rootFrame(child, x, y, width, height);
    EXPECT_EQ(x, kTopX + kParentX + 5);
    EXPECT_EQ(y, kTopY + kParentY + 6);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 210);
    EXPECT_EQ(surface->getFrame(), (CPlatformRect{5, 6, 320, 210}));
    // The host's top-level window, found up the tree from the container.
    EXPECT_EQ(surface->getOpenerTopLevelFrame(), (CPlatformRect{kTopX, kTopY, kTopWidth, kTopHeight}));

    surface->hide();
    sync();
    EXPECT_EQ(mapState(host, child), IsUnmapped);
    EXPECT_EQ(property32(child, "_XEMBED_INFO"), (std::vector<long>{0, 0}));
    // Hiding an embedded surface does not send close-window.
    EXPECT_TRUE(window->named("close-window").empty());

    CNativeSurface::Params missing = embedded({0, 0, 10, 10});
    missing.parent = 0x3FFFFFF;  // no such window
    const std::uint32_t errors = connection()->errorCount();
    // No window has that id. createSurface returns null, and the BadWindow is counted on the
    // back-end's own connection.
    EXPECT_EQ(platform->createSurface(missing), nullptr);
    EXPECT_EQ(connection()->errorCount(), errors + 1) << "its BadWindow, handled";
}

TEST_F(CX11SurfaceTest, OwnWindowsCarryTheirKindForTheWindowManager) {
    // An embedded editor is opened as well, so that a modal can be given it as opener below.
    auto editor = open(embedded({0, 0, 300, 200}));
    editor->show();
    CNativeSurface::Params mainParams = ownWindow({100, 80, 400, 300});
    mainParams.isMainWindow = true;
    auto main = open(mainParams);
    main->show();
    sync();
    const Window mainWindow = main->getWindow();
    int x = 0, y = 0, width = 0, height = 0;
    rootFrame(mainWindow, x, y, width, height);
    EXPECT_EQ((std::vector<int>{x, y, width, height}), (std::vector<int>{100, 80, 400, 300}));
    EXPECT_EQ(main->getFrame(), (CPlatformRect{100, 80, 400, 300}));
    // The window type tells an EWMH window manager this is a normal window. WM_DELETE_WINDOW makes
    // close requests arrive as messages instead of killing the client.
    EXPECT_EQ(property32(mainWindow, "_NET_WM_WINDOW_TYPE"),
              std::vector<long>{long(atom("_NET_WM_WINDOW_TYPE_NORMAL"))});
    EXPECT_EQ(property32(mainWindow, "WM_PROTOCOLS"), std::vector<long>{long(atom("WM_DELETE_WINDOW"))});

    // Raising puts an own window on top of its siblings.
    auto other = open(ownWindow({120, 90, 100, 100}));
    other->show();
    sync();
    // XQueryTree lists children bottom to top, so the last one is the topmost.
    EXPECT_EQ(childrenOf(DefaultRootWindow(host)).back(), other->getWindow());
    main->raise();
    sync();
    EXPECT_EQ(childrenOf(DefaultRootWindow(host)).back(), mainWindow);

    struct Case {
        const char* what;
        CNativeSurface* opener;
        Window transientFor;
    };
    // A modal's transient-for is its opener's window. When the opener is the embedded editor it is
    // the host's top-level instead, because the child itself is not managed by the window manager.
    const Case cases[] = {
        {"modal over an own window", main.get(), mainWindow},
        {"modal over the embedded editor: the host's top-level window", editor.get(), top},
    };
    for (const Case& c : cases) {
        CNativeSurface::Params params = ownWindow({150, 120, 200, 100});
        params.isModal = true;
        params.opener = c.opener;
        auto modal = open(params);
        modal->show();
        sync();
        const Window modalWindow = modal->getWindow();
        Window transientFor = 0;
        EXPECT_TRUE(XGetTransientForHint(host, modalWindow, &transientFor)) << c.what;
        EXPECT_EQ(transientFor, c.transientFor) << c.what;
        EXPECT_EQ(property32(modalWindow, "_NET_WM_STATE"), std::vector<long>{long(atom("_NET_WM_STATE_MODAL"))})
            << c.what;
        EXPECT_EQ(property32(modalWindow, "_NET_WM_WINDOW_TYPE"),
                  std::vector<long>{long(atom("_NET_WM_WINDOW_TYPE_DIALOG"))})
            << c.what;
        XWindowAttributes attributes{};
        XGetWindowAttributes(host, modalWindow, &attributes);
        // The dialog is not override-redirect, so the window manager still manages it.
        EXPECT_FALSE(attributes.override_redirect) << c.what;
    }
}

TEST_F(CX11SurfaceTest, PopupOpensOverrideRedirectWhereItIsPlacedAndGetsAPressOutside) {
    auto editor = open(embedded({0, 0, 300, 200}));
    editor->show();
    // A separate recording window keeps the popup's events apart from the editor's.
    auto* popupWindow = static_cast<RecordingWindow*>(makeChild(root, "test:recording-window", "popup"));
    CNativeSurface::Params params = ownWindow({200, 150, 80, 40});
    params.isPopup = true;
    params.opener = editor.get();
    auto popup = open(params, popupWindow);
    popup->show();
    sync();
    const Window popupX = popup->getWindow();
    XWindowAttributes attributes{};
    XGetWindowAttributes(host, popupX, &attributes);
    // Override-redirect: no window manager places the popup, so its root frame is exactly the
    // frame asked for.
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_EQ(attributes.map_state, IsViewable);
    int x = 0, y = 0, width = 0, height = 0;
    rootFrame(popupX, x, y, width, height);
    EXPECT_EQ((std::vector<int>{x, y, width, height}), (std::vector<int>{200, 150, 80, 40}));
    popup->setKeyboardFocus();
    EXPECT_FALSE(popup->hasKeyboardFocus()) << "a popup never takes the keys";

    // A press on the host's window, outside the popup and the editor, goes
    // to the popup, in root points outside its frame.
    const int outsideX = kTopX + kParentX + 400, outsideY = kTopY + kParentY + 300;
    moveTo(outsideX, outsideY);
    click(1);
    // Two events: the press and the release of the click.
    ASSERT_TRUE(waitFor([&] { return popupWindow->named("mouse-button").size() == 2; }));
    const auto presses = popupWindow->named("mouse-button");
    EXPECT_EQ(presses[0].args.at("is-button-down"), "i:1");
    EXPECT_EQ(presses[0].args.at("x"), "r:" + std::to_string(outsideX));
    EXPECT_EQ(presses[0].args.at("y"), "r:" + std::to_string(outsideY));
    EXPECT_TRUE(window->named("mouse-button").empty()) << "not the editor's";
    // hostReceived drains the host's queue; nothing there means the popup holds the pointer.
    EXPECT_FALSE(hostReceived(parent, ButtonPress)) << "not the host's while the popup is open";

    // Hidden, it lets go of the pointer: the host gets its presses again.
    popup->hide();
    sync();
    click(1);
    sync();
    EXPECT_TRUE(hostReceived(parent, ButtonPress));
    // The hidden popup gets no more presses: still the two from before.
    EXPECT_EQ(popupWindow->named("mouse-button").size(), 2u);
}

TEST_F(CX11SurfaceTest, ClosingLeavesNoWindowWatchOrTimerAndDropsTheClosedWindowsEvents) {
    auto first = open(embedded({0, 0, 200, 100}));
    auto second = open(embedded({0, 150, 200, 100}));
    first->show();
    second->show();
    sync();
    window->events.clear();
    // Both surfaces share one connection, so only one descriptor watch is added.
    EXPECT_EQ(platform->getUILoop()->watchCount(), baselineWatches + 1) << "the connection's descriptor";

    // Pointer events for the first window reach our connection, and a paint
    // is pending; the window closes before either is handled.
    moveTo(kTopX + kParentX + 50, kTopY + kParentY + 50);
    // Syncing both connections puts the motion events into our Xlib queue without handling them;
    // only sync() below hands them on.
    XSync(host, False);
    XSync(connection()->display(), False);
    // A paint is queued and the window closed before sync() handles either, so neither the motion
    // nor the paint may reach the recording window.
    first->invalidate({0, 0, 200, 100});
    first->close();
    sync();
    EXPECT_TRUE(window->events.empty()) << "events of a window no longer ours are ignored";
    EXPECT_EQ(childrenOf(parent), std::vector<Window>{second->getWindow()});
    first.reset();

    second->close();
    second.reset();
    sync();
    EXPECT_TRUE(childrenOf(parent).empty());
    // Closing the last surface closes the connection, removing its watch and leaving no timer
    // behind.
    EXPECT_EQ(platform->getConnection(), nullptr);
    EXPECT_EQ(platform->getUILoop()->watchCount(), baselineWatches);
    EXPECT_EQ(platform->getUILoop()->timerCount(), baselineTimers);
    EXPECT_TRUE(window->events.empty()) << "closing sends nothing";
}

TEST_F(CX11SurfaceTest, HostDestroyingTheParentSendsOneCloseWindowAndTheProcessGoesOn) {
    auto surface = open(embedded({0, 0, 40, 30}));
    surface->show();
    // 40 x 30 pixels of 4 bytes each; the stride is 40 * 4 = 160 bytes.
    const std::vector<std::uint8_t> bitmap(40 * 30 * 4, 0x5A);
    // Every paint blits, so a paint after the destruction also sends requests on the dead window.
    window->onEvent = [&](const RecordingWindow::Event& event) {
        if (event.name == "paint") surface->blit(bitmap.data(), 40 * 4, {0, 0, 40, 30}, {0, 0, 40, 30});
    };
    sync();
    const std::uint32_t errorsBefore = connection()->errorCount();
    window->events.clear();

    // Destroying the top-level also destroys the container and the embedded child.
    XDestroyWindow(host, top);
    XSync(host, False);
    // Requests on the window before the back-end hears that it is gone: a
    // move, a map and a paint with its blit.
    surface->setFrame({0, 0, 50, 40});
    surface->show();
    surface->invalidate({0, 0, 50, 40});
    platform->getUILoop()->pump();
    ASSERT_TRUE(waitFor([&] { return !window->named("close-window").empty(); }));
    EXPECT_GT(connection()->errorCount(), errorsBefore) << "BadWindow on our connection";
    // setUpHost's handler was installed before the back-end connected; none of the back-end's
    // BadWindow errors reached it.
    EXPECT_EQ(hostErrors, 0) << "none of ours reached the host's handler";
    EXPECT_EQ(otherErrors, 0);

    // Requests after close-window send no second close-window and leave the surface hidden.
    surface->show();
    surface->invalidate({0, 0, 50, 40});
    sync();
    EXPECT_EQ(window->named("close-window").size(), 1u);
    EXPECT_FALSE(surface->isVisible());

    // The host's own errors still reach its handler.
    XMapWindow(host, top);
    XSync(host, False);
    EXPECT_EQ(hostErrors, 1);
    // Zeroing top tells tearDownHost that the windows are already gone.
    top = parent = 0;
    surface->close();
    surface.reset();
    EXPECT_EQ(platform->getConnection(), nullptr);
}

TEST_F(CX11SurfaceTest, TheBackEndIsInstalledOnlyWithADisplayAndNoneCurrent) {
    const char* name = std::getenv("ONDALIS_TEST_DISPLAY");
    ASSERT_EQ(CUIPlatform::getCurrent(), nullptr);
    // Nothing listens on display :32000, so nothing is installed and nothing becomes current.
    EXPECT_EQ(CX11Platform::installIfDisplayAvailable(":32000"), nullptr) << "no server there";
    EXPECT_EQ(CUIPlatform::getCurrent(), nullptr);

    CX11Platform* installed = CX11Platform::installIfDisplayAvailable(name);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(CUIPlatform::getCurrent(), installed);
    EXPECT_EQ(getClipboardBackend(), installed->getClipboard());
    EXPECT_EQ(installed->getConnection(), nullptr) << "nothing opened before it is needed";
    // While one back-end is current a second install returns null.
    EXPECT_EQ(CX11Platform::installIfDisplayAvailable(name), nullptr) << "one is current already";
    CClipboardBackend* clipboard = installed->getClipboard();
    // Deleting the installed back-end uninstalls it: no platform is current and the clipboard
    // backend changes back.
    delete installed;
    EXPECT_EQ(CUIPlatform::getCurrent(), nullptr);
    EXPECT_NE(getClipboardBackend(), clipboard) << "back to the in-process clipboard";
}

}  // namespace
