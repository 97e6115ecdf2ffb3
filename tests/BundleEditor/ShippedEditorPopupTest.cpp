// The shipped editor's popups and windows as a host's desktop sees them:
// the lists of the list button and the settings popup are override-redirect
// popups that hold the pointer, a press outside or Escape closes them (after
// a nested list was used, too), the host hiding its window closes them, and
// the preset manager is a titled dialog in front of the host's window.

#include <set>
#include <string>
#include <vector>

#include "BundleEditor/EditorBundleTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace editorbundletest;

namespace {

// Places at scale 1 (container pixels): the preset manager's button in the
// shipped header (by the list and settings buttons); in the settings popup,
// the UI scale button.
constexpr int kPresetsX = 448;
constexpr int kScaleButtonX = 116, kScaleButtonY = 12;

class ShippedEditorPopupTest : public EditorBundleTest {
protected:
    void SetUp() override {
        EditorBundleTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        host = openEditor();
        ASSERT_TRUE(waitForPanel(*host, 748, 192));
        window = host->window();
        before = topLevels(display);
    }

    void TearDown() override {
        if (host) host->close();
        host.reset();
        EditorBundleTest::TearDown();
    }

    // Clicks the left button at a point of the container.
    void clickAt(int x, int y) {
        window->moveTo(x, y);
        window->sync();
        settle(50);
        window->click(1);
        window->sync();
    }
    // The container's point of a root point.
    void toContainer(int rootX, int rootY, int& x, int& y) const {
        Window child = 0;
        XTranslateCoordinates(display, DefaultRootWindow(display), window->container(), rootX, rootY, &x, &y,
                              &child);
    }

    // Clicks at a point of the container and waits for a new top-level
    // window of ours to show; 0 when none does.
    Window clickForWindow(int x, int y) {
        const std::set<Window> known = topLevels(display);
        clickAt(x, y);
        Window found = 0;
        loop->runUntil(
            [&] {
                for (Window w : topLevels(display))
                    if (!known.count(w) && isViewable(w)) found = w;
                return found != 0;
            },
            3000);
        settle(50);
        return found;
    }

    bool isViewable(Window w) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable;
    }
    bool isOverrideRedirect(Window w) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, w, &attributes) && attributes.override_redirect;
    }
    bool isGone(Window w) const { return topLevels(display).count(w) == 0; }
    bool waitGone(Window w) {
        return loop->runUntil([&] { return isGone(w); }, 3000);
    }
    // A point of window w, (dx, dy) from its top-left corner (dx < 0: its
    // horizontal centre), in the container's coordinates.
    void pointIn(Window w, int dx, int dy, int& cx, int& cy) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, w, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        toContainer(x + (dx < 0 ? attributes.width / 2 : dx), y + dy, cx, cy);
    }
    bool hostCanGrabPointer() const {
        const int result = XGrabPointer(display, window->topLevel(), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, 0, 0, CurrentTime);
        if (result == GrabSuccess) XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return result == GrabSuccess;
    }
    Atom atom(const char* name) const { return XInternAtom(display, name, False); }
    std::vector<long> property32(Window w, const char* name) const {
        return vst3host::windowProperty32(display, w, name);
    }
    std::string text8(Window w, const char* name) const { return vst3host::windowPropertyText(display, w, name); }
    bool isPopupMenu(Window w) const {
        return isOverrideRedirect(w) &&
               property32(w, "_NET_WM_WINDOW_TYPE") == std::vector<long>{long(atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"))};
    }

    // A press on the host's window below the editor, away from it and its
    // popups.
    void pressOnTheHost() { clickAt(20, 192 + 5); }

    std::unique_ptr<vst3host::EditorHost> host;
    vst3host::HostParentWindow* window = nullptr;
    std::set<Window> before;
};

TEST_F(ShippedEditorPopupTest, TheListButtonsSubListsArePopupsThatHoldThePointer) {
    const Window list = clickForWindow(kPresetListX, kHeaderY);
    ASSERT_NE(list, 0u) << "no list";
    EXPECT_TRUE(isPopupMenu(list));
    // The rows of the banks: the first one whose press opens a sub-list.
    Window subList = 0;
    for (int row = 0; row < 4 && !subList; ++row) {
        int cx = 0, cy = 0;
        pointIn(list, -1, 10 + row * 16, cx, cy);
        subList = clickForWindow(cx, cy);
    }
    ASSERT_NE(subList, 0u) << "no sub-list";
    EXPECT_TRUE(isPopupMenu(subList)) << "a sub-list is no managed window";
    EXPECT_FALSE(hostCanGrabPointer()) << "the sub-list holds the pointer";
    pressOnTheHost();
    EXPECT_TRUE(waitGone(subList));
    EXPECT_TRUE(waitGone(list));
    EXPECT_TRUE(hostCanGrabPointer());
}

TEST_F(ShippedEditorPopupTest, TheSettingsPopupClosesOnAPressOutsideAfterItsScaleListWasUsed) {
    const Window settings = clickForWindow(kSettingsX, kHeaderY);
    ASSERT_NE(settings, 0u) << "no settings popup";
    EXPECT_TRUE(isPopupMenu(settings));
    int cx = 0, cy = 0;
    pointIn(settings, kScaleButtonX, kScaleButtonY, cx, cy);
    const Window scales = clickForWindow(cx, cy);
    ASSERT_NE(scales, 0u) << "no scale list";
    EXPECT_TRUE(isPopupMenu(scales));
    // Its third row, 100 %, the scale the editor has: the list closes.
    pointIn(scales, -1, 2 + 16 * 2 + 8, cx, cy);
    clickAt(cx, cy);
    ASSERT_TRUE(waitGone(scales));
    ASSERT_TRUE(isViewable(settings));
    EXPECT_FALSE(hostCanGrabPointer()) << "the settings popup holds the pointer again";
    pressOnTheHost();
    EXPECT_TRUE(waitGone(settings)) << "orphaned";
}

TEST_F(ShippedEditorPopupTest, EscapeAndTheHostHidingItsWindowCloseTheSettingsPopup) {
    const Window settings = clickForWindow(kSettingsX, kHeaderY);
    ASSERT_NE(settings, 0u);
    window->keys({XK_Escape});
    window->sync();
    EXPECT_TRUE(waitGone(settings)) << "Escape";

    const Window again = clickForWindow(kSettingsX, kHeaderY);
    ASSERT_NE(again, 0u);
    XUnmapWindow(display, window->topLevel());
    XSync(display, False);
    EXPECT_TRUE(waitGone(again)) << "the host hid its window";
    XMapWindow(display, window->topLevel());
    XSync(display, False);
    settle(100);
}

TEST_F(ShippedEditorPopupTest, ThePresetManagerIsATitledDialogInFrontOfTheHostsWindow) {
    const Window manager = clickForWindow(kPresetsX, kHeaderY);
    ASSERT_NE(manager, 0u) << "no preset manager";
    EXPECT_EQ(text8(manager, "_NET_WM_NAME"), "Preset Manager");
    EXPECT_EQ(text8(manager, "WM_NAME"), "Preset Manager");
    EXPECT_EQ(property32(manager, "_NET_WM_WINDOW_TYPE"),
              std::vector<long>{long(atom("_NET_WM_WINDOW_TYPE_DIALOG"))});
    Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(display, manager, &transientFor));
    EXPECT_EQ(transientFor, window->topLevel());
    EXPECT_FALSE(isOverrideRedirect(manager));
}

}  // namespace
