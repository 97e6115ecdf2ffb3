// The editor in real windows: the window renderer over the X11 back-end,
// embedded in a host's window like a plug-in editor. The frame on screen
// equals the headless back-end's frame of the same editor, input driven
// through XTest reaches the editor's views, an editor that cannot be seen
// draws nothing, and closing it, or the host taking its window away, leaves
// nothing behind.

#include "Platform/UI/X11/X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "Core/CResourceTable.h"
#include "Core/EventTestSupport.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "Platform/UI/X11/CX11Pointer.h"
#include "UI/CDragInfo.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/Controls/CColorFill.h"
#include "UI/WindowInputTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// "test:x11-window": the input world's window, counting "close-window".
class CountingWindow : public InputWindow {
    TRV_OBJECT_CLASS(CountingWindow, InputWindow)
public:
    CError* onCloseWindow() override {
        ++closes;
        return InputWindow::onCloseWindow();
    }
    int closes = 0;
};

TRV_CLASS_INFO_BEGIN(CountingWindow)
TRV_CLASS_INFO_END

// "test:x11-pad": the recording view that opens its popups and closes its
// window as any view does (the root view of the windows it opens too).
class PopupPad : public InputView {
    TRV_OBJECT_CLASS(PopupPad, InputView)
public:
    CError* onPopupToggle(CAttrMap& args) override { return CView::onPopupToggle(args); }
    CError* onPopupCreated(CAttrMap& args) override { return CView::onPopupCreated(args); }
    CError* onCloseWindow() override { return CView::onCloseWindow(); }
    CError* onPreCloseWindow(CAttrMap& args) override { return CView::onPreCloseWindow(args); }
};

TRV_CLASS_INFO_BEGIN(PopupPad)
TRV_CLASS_INFO_END

const CCreatorTableEntry kX11EditorTestCreators[] = {
    creatorRow<CountingWindow>("test:x11-window"),
    creatorRow<PopupPad>("test:x11-pad"),
    creatorRow<CColorFill, CView>("test:x11-fill"),
    TRV_CREATOR_END,
};

// The fills' colours: entry 255 of a linear ramp is the colour itself.
constexpr int kLeft[3] = {200, 40, 10};
constexpr int kRight[3] = {15, 90, 230};

}  // namespace

extern const CResourceTableEntry gUITestResources[];

// tests/data/Platform/UI/X11Editor.xml: root view "editor" (320 x 200)
// with its main window, fills "left" at (20, 30), 100 x 60, and "right" at
// (180, 100), 90 x 70, and the recording view "pad" at (40, 120),
// 100 x 50. Pixel ratio 1: a point is a pixel.
class CX11EditorTest : public WindowInputTest, protected X11Host {
protected:
    using X11Host::platform;

    void SetUp() override {
        WindowInputTest::SetUp();
        if (HasFatalFailure()) return;
        setUpHost();
        if (IsSkipped() || HasFatalFailure()) return;
        registerTestCreators(kX11EditorTestCreators);
        CResourceTable::registerAll(gUITestResources);
        CUIPlatform::setCurrent(platform.get());
    }

    void TearDown() override {
        closeEditor();
        WindowInputTest::TearDown();
        if (host) XDeleteProperty(host, DefaultRootWindow(host), XA_RESOURCE_MANAGER);
        tearDownHost();
        CUIPlatform::setCurrent(headlessPlatform());
    }

    // Loads the editor embedded in the host's container (or in a stand-in
    // id on the headless back-end) and opens it.
    void openEditor(std::uintptr_t parentWindow) {
        ASSERT_EQ(takeErrorText(root->setAttrPtr(CString("ParentWindow"), reinterpret_cast<void*>(parentWindow), true)),
                  "");
        ASSERT_EQ(takeErrorText(ui->loadXMLData(CString("X11Editor.xml"), false)), "");
        editor = dynamic_cast<InputView*>(ui->findObject(CString("ui.editor")));
        window = dynamic_cast<CountingWindow*>(ui->findObject(CString("ui.editor.window")));
        pad = dynamic_cast<InputView*>(ui->findObject(CString("ui.editor.pad")));
        auto* left = dynamic_cast<CColorFill*>(ui->findObject(CString("ui.editor.left")));
        auto* right = dynamic_cast<CColorFill*>(ui->findObject(CString("ui.editor.right")));
        ASSERT_TRUE(editor && window && pad && left && right);
        // Each editor its own sector contents: the fills' colours are set
        // before the first paint.
        left->getFillColor().setLinear(kLeft[0], kLeft[1], kLeft[2]);
        right->getFillColor().setLinear(kRight[0], kRight[1], kRight[2]);
        if (!window->isOpen()) {
            ASSERT_EQ(run(window, "content-ready"), "");
        }
        ASSERT_TRUE(window->isOpen());
        takeEvents();
    }

    void closeEditor() {
        if (editor) CObject::destroy(editor);
        editor = nullptr;
        window = nullptr;
        pad = nullptr;
    }

    // The server's resource database (Xft.dpi); empty: none.
    void setResources(const char* text) {
        if (*text)
            XChangeProperty(host, DefaultRootWindow(host), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text), int(std::strlen(text)));
        else
            XDeleteProperty(host, DefaultRootWindow(host), XA_RESOURCE_MANAGER);
        XSync(host, False);
    }

    CUIPlatform* headlessPlatform() { return &this->WindowTest::platform; }
    CX11Surface* surface() const { return static_cast<CX11Surface*>(window->getSurface()); }

    // Root pixels of a point of the editor.
    static int rootX(int x) { return kTopX + kParentX + x; }
    static int rootY(int y) { return kTopY + kParentY + y; }

    // Waits for the recorded events (hover, focus and, unless asked, moves
    // left out) to reach count.
    Names waitForEvents(std::size_t count, bool withMoves = false) {
        Names seen;
        waitFor([&] {
            for (std::string& event : dispatched()) {
                const bool move = event.find(":mouse-move") != std::string::npos;
                if (event.find(":focus") == std::string::npos && (withMoves || !move))
                    seen.push_back(std::move(event));
            }
            return seen.size() >= count;
        });
        return seen;
    }

    // Runs the posts of the bridge of "ui" (closes come back through it)
    // along with the loop.
    bool waitForBridged(const std::function<bool()>& done) {
        return waitFor([&] {
            static_cast<TestBridgeOwner*>(ui)->bridge()->deliver();
            return done();
        });
    }

    using Args = std::vector<std::pair<const char*, const char*>>;

    // The view opens the window of a template with the request's extra
    // arguments and waits for it to show; its renderer, or null.
    CountingWindow* openFrom(CView* from, const char* tmpl, const Args& extra = {}) {
        CAttrMap args;
        args.getOrCreate("popup-tag")->value.setText(CString::fromUtf8(tmpl));
        for (const auto& [name, value] : extra) args.getOrCreate(name)->value.setText(CString::fromUtf8(value));
        EXPECT_EQ(takeErrorText(from->runEvent(CString("popup-toggle"), args)), "") << tmpl;
        CountingWindow* opened = nullptr;
        for (CObject* child : from->getChildren())
            if (auto* renderer = dynamic_cast<CountingWindow*>(child->findChild(CString("window")))) opened = renderer;
        EXPECT_NE(opened, nullptr) << tmpl;
        if (!opened) return nullptr;
        EXPECT_TRUE(waitFor([&] { return opened->isOpen() && isViewable(windowOf(opened)); })) << tmpl;
        return opened;
    }

    // The pad opens the window of a template below itself.
    CountingWindow* openFromPad(const char* tmpl) { return openFrom(pad, tmpl); }

    static Window windowOf(CWindowRenderer* renderer) {
        auto* own = renderer ? static_cast<CX11Surface*>(renderer->getSurface()) : nullptr;
        return own ? own->getWindow() : 0;
    }

    bool isViewable(Window w) const {
        XWindowAttributes attributes{};
        return w && XGetWindowAttributes(host, w, &attributes) && attributes.map_state == IsViewable;
    }

    bool hostCanGrabPointer() const {
        const int result = XGrabPointer(host, top, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                        CurrentTime);
        if (result == GrabSuccess) XUngrabPointer(host, CurrentTime);
        XSync(host, False);
        return result == GrabSuccess;
    }

    InputView* editor = nullptr;
    CountingWindow* window = nullptr;
    InputView* pad = nullptr;
};

TEST_F(CX11EditorTest, TheEditorShowsTheHeadlessFrameAtItsLaidOutSize) {
    // At pixel ratio 2 (the server's Xft.dpi 192, the headless platform's
    // ratio) a point is two pixels each way.
    const struct {
        const char* what;
        const char* resources;
        int ratio;
    } cases[] = {
        {"ratio 1", "", 1},
        {"ratio 2 from Xft.dpi", "Xft.dpi:\t192\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int width = 320 * c.ratio, height = 200 * c.ratio;
        // The editor on the headless back-end first: its frame.
        CUIPlatform::setCurrent(headlessPlatform());
        this->WindowTest::platform.setPixelRatio(c.ratio);
        openEditor(0x4e01);
        auto* headless = static_cast<CHeadlessSurface*>(window->getSurface());
        ASSERT_NE(headless, nullptr);
        ASSERT_TRUE(headless->injectPaint(CPlatformRect{0.0, 0.0, 320.0, 200.0}));
        ASSERT_EQ(headless->getFrameWidth(), width);
        ASSERT_EQ(headless->getFrameHeight(), height);
        // The fills show their colours exactly (R | G << 8 | B << 16), to
        // their last pixel.
        auto rgb = [](const int colour[3]) { return std::uint32_t(colour[0] | colour[1] << 8 | colour[2] << 16); };
        const int k = c.ratio;
        EXPECT_EQ(headless->pixelAt(70 * k, 60 * k) & 0xFFFFFFu, rgb(kLeft));
        EXPECT_EQ(headless->pixelAt(120 * k - 1, 90 * k - 1) & 0xFFFFFFu, rgb(kLeft));
        EXPECT_EQ(headless->pixelAt(225 * k, 135 * k) & 0xFFFFFFu, rgb(kRight));
        EXPECT_EQ(headless->pixelAt(180 * k, 100 * k) & 0xFFFFFFu, rgb(kRight));
        const std::int32_t stride = headless->getFrameStride();
        const std::vector<std::uint8_t> frame(headless->getFramePixels(),
                                              headless->getFramePixels() + stride * height);
        closeEditor();

        // The same editor in the host's window.
        setResources(c.resources);
        CUIPlatform::setCurrent(platform.get());
        openEditor(parent);
        EXPECT_EQ(surface()->getPixelRatio(), double(c.ratio));
        const std::vector<Window> children = childrenOf(parent);
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(children[0], surface()->getWindow());
        int x = 0, y = 0, shownWidth = 0, shownHeight = 0;
        rootFrame(children[0], x, y, shownWidth, shownHeight);
        EXPECT_EQ(x, rootX(0));
        EXPECT_EQ(y, rootY(0));
        EXPECT_EQ(shownWidth, width);
        EXPECT_EQ(shownHeight, height);
        // The first frame is painted from the loop.
        ASSERT_TRUE(waitFor([&] { return window->getFrameCounter() > 0; }));
        auto expectedAt = [&](int px, int py) { return &frame[std::size_t(py * stride + px * 4)]; };
        waitFor([&] { return windowMismatches(host, children[0], width, height, expectedAt) == 0; });
        EXPECT_EQ(windowMismatches(host, children[0], width, height, expectedAt), 0);
        closeEditor();
        sync();
    }
}

TEST_F(CX11EditorTest, ClicksDragsWheelAndExtraButtonsReachTheViewUnderThePointer) {
    openEditor(parent);
    // Point (10, 7) of the pad, then its presses and releases.
    moveTo(rootX(50), rootY(127));
    struct Case {
        const char* what;
        std::vector<std::pair<unsigned int, bool>> buttons;  // X button, down
        Names events;
        // Of the last event: its "is-double-click" (press), "delta"
        // (wheel), "xbutton" (extra buttons); -999 where not asked.
        int doubleClick, delta, xbutton;
    };
    const Case cases[] = {
        {"single click", {{1, true}, {1, false}}, {"pad:mouse-press", "pad:mouse-release"}, -999, -999, -999},
        {"right press", {{3, true}}, {"pad:mouse-press-r"}, 0, -999, -999},
        {"right release", {{3, false}}, {"pad:mouse-release-r"}, -999, -999, -999},
        {"wheel up", {{4, true}, {4, false}}, {"pad:mouse-wheel"}, -999, 1, -999},
        {"wheel down", {{5, true}, {5, false}}, {"pad:mouse-wheel"}, -999, -1, -999},
        {"button 8", {{8, true}}, {"pad:mouse-xbutton-press"}, -999, -999, 2},
        {"button 8 up", {{8, false}}, {"pad:mouse-xbutton-release"}, -999, -999, 2},
        {"button 9", {{9, true}}, {"pad:mouse-xbutton-press"}, -999, -999, 1},
        {"button 9 up", {{9, false}}, {"pad:mouse-xbutton-release"}, -999, -999, 1},
    };
    for (const Case& c : cases) {
        for (const auto& [which, down] : c.buttons) button(which, down);
        EXPECT_EQ(waitForEvents(c.events.size()), c.events) << c.what;
        if (c.doubleClick != -999) {
            EXPECT_EQ(intOf(pad->lastArgs, "is-double-click"), c.doubleClick) << c.what;
        }
        if (c.delta != -999) {
            EXPECT_EQ(intOf(pad->lastArgs, "delta"), c.delta) << c.what;
        }
        if (c.xbutton != -999) {
            EXPECT_EQ(intOf(pad->lastArgs, "xbutton"), c.xbutton) << c.what;
        }
    }
    EXPECT_EQ(realOf(pad->lastArgs, "x"), 10.0);
    EXPECT_EQ(realOf(pad->lastArgs, "y"), 7.0);
}

TEST_F(CX11EditorTest, RepeatedClicksCountAndADragFollowsThePointer) {
    openEditor(parent);
    moveTo(rootX(60), rootY(130));
    // Single, double and triple: the count's parity.
    std::vector<int> doubles;
    pad->hook = [&doubles](TestWindowView*, const std::string& event, CAttrMap* args) -> CError* {
        if (event == "mouse-press") doubles.push_back(intOf(*args, "is-double-click"));
        return nullptr;
    };
    for (int i = 0; i < 3; ++i) click(1);
    EXPECT_EQ(waitForEvents(6).size(), 6u);
    EXPECT_EQ(doubles, (std::vector<int>{0, 1, 0}));

    // Far away and later: a new single click, then a drag out of the pad.
    moveTo(rootX(45), rootY(125));
    waitFor([] { return false; }, 300);  // past the double-click time
    takeEvents();
    doubles.clear();
    button(1, true);
    moveTo(rootX(130), rootY(160));
    button(1, false);
    const Names seen = waitForEvents(3, true);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "pad:mouse-press");
    EXPECT_EQ(seen.back(), "pad:mouse-release");
    EXPECT_EQ(seen[seen.size() - 2], "pad:mouse-move");
    EXPECT_EQ(doubles, (std::vector<int>{0}));
    // Pad-local points.
    EXPECT_EQ(realOf(pad->lastArgs, "x"), 90.0);
    EXPECT_EQ(realOf(pad->lastArgs, "y"), 40.0);
}

TEST_F(CX11EditorTest, KeysReachTheFocusedViewWithTheirCodes) {
    openEditor(parent);
    moveTo(rootX(60), rootY(130));
    click(1);
    ASSERT_EQ(waitForEvents(2).size(), 2u);
    ASSERT_EQ(CKeyTargetWindow::getTarget(), window);
    ASSERT_TRUE(surface()->hasKeyboardFocus());
    struct Case {
        std::vector<unsigned long> keysyms;
        const char* event;
    };
    const Case cases[] = {
        {{XK_Return}, "pad:key-press 57350 000"},    // 0xE006
        {{XK_KP_Enter}, "pad:key-press 57350 000"},  // 0xE006
        {{XK_Escape}, "pad:key-press 57345 000"},    // 0xE001
        {{XK_BackSpace}, "pad:key-press 57348 000"}, // 0xE004
        {{XK_Delete}, "pad:key-press 57347 000"},    // 0xE003
        {{XK_Home}, "pad:key-press 57351 000"},      // 0xE007
        {{XK_Next}, "pad:key-press 57354 000"},      // 0xE00A
        {{XK_Left}, "pad:key-press 57355 000"},      // 0xE00B
        {{XK_Down}, "pad:key-press 57358 000"},      // 0xE00E
        {{XK_q}, "pad:key-press 113 000"},
        {{XK_Alt_L, XK_q}, "pad:key-press 113 100"},
    };
    for (const Case& c : cases) {
        keys(c.keysyms);
        EXPECT_EQ(waitForEvents(1), Names{c.event}) << c.event;
    }

    // Without a key target the keys go back to the host's window.
    CKeyTargetWindow::clearTarget(window);
    EXPECT_FALSE(surface()->hasKeyboardFocus());
    sync();
    hostReceived(parent, KeyPress);
    keys({XK_q});
    EXPECT_TRUE(waitFor([&] { return hostReceived(parent, KeyPress); }));
    EXPECT_EQ(dispatched(), Names{});
}

TEST_F(CX11EditorTest, ClosingTheEditorLeavesNoWindowWatchOrTimer) {
    openEditor(parent);
    ASSERT_TRUE(waitFor([&] { return window->getFrameCounter() > 0; }));
    ASSERT_EQ(childrenOf(parent).size(), 1u);
    closeEditor();
    sync();
    EXPECT_EQ(childrenOf(parent), std::vector<Window>{});
    EXPECT_EQ(platform->getConnection(), nullptr);
    EXPECT_EQ(platform->getUILoop()->watchCount(), baselineWatches);
    EXPECT_EQ(platform->getUILoop()->timerCount(), baselineTimers);
}

TEST_F(CX11EditorTest, TheHostDestroyingItsWindowClosesTheEditorOnce) {
    openEditor(parent);
    ASSERT_TRUE(waitFor([&] { return window->getFrameCounter() > 0; }));
    XDestroyWindow(host, parent);
    parent = 0;
    EXPECT_TRUE(waitFor([&] { return window->closes > 0; }));
    sync();
    EXPECT_EQ(window->closes, 1);
    EXPECT_EQ(hostErrors, 0);
    // The process goes on: the editor is made again in another window.
    closeEditor();
    EXPECT_EQ(platform->getUILoop()->watchCount(), baselineWatches);
}

TEST_F(CX11EditorTest, AnEditorThatCannotBeSeenPutsNoImageAndIsPaintedOnceWhenSeenAgain) {
    // The ways a host or a window manager takes the editor out of sight.
    Window cover = 0;
    const Atom state = atom("_NET_WM_STATE");
    const long hidden = long(atom("_NET_WM_STATE_HIDDEN"));
    const struct {
        const char* what;
        std::function<void(bool)> hide;
    } cases[] = {
        {"the host unmaps its window",
         [&](bool on) { on ? XUnmapWindow(host, top) : XMapWindow(host, top); }},
        {"the host's window is minimised",
         [&](bool on) {
             if (on)
                 XChangeProperty(host, top, state, XA_ATOM, 32, PropModeReplace,
                                 reinterpret_cast<const unsigned char*>(&hidden), 1);
             else
                 XDeleteProperty(host, top, state);
         }},
        {"another window covers it wholly",
         [&](bool on) {
             if (on) {
                 cover = XCreateSimpleWindow(host, DefaultRootWindow(host), kTopX, kTopY, kTopWidth, kTopHeight, 0, 0,
                                             0);
                 XMapRaised(host, cover);
             } else {
                 XDestroyWindow(host, cover);
                 cover = 0;
             }
         }},
    };
    openEditor(parent);
    ASSERT_TRUE(waitFor([&] { return window->getFrameCounter() > 0 && surface()->getImagesPut() > 0; }));
    auto* left = dynamic_cast<CColorFill*>(ui->findObject(CString("ui.editor.left")));
    ASSERT_NE(left, nullptr);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.hide(true);
        sync();
        ASSERT_TRUE(waitFor([&] { return !window->isViewable(); }));
        EXPECT_FALSE(surface()->isViewable());
        const std::uint32_t frames = window->getFrameCounter();
        const std::uint32_t images = surface()->getImagesPut();
        // The fill changes meanwhile, and for 2 s the editor asks to draw.
        ++round;
        const int colour[3] = {30 * round, 200, 250 - 40 * round};
        left->getFillColor().setLinear(colour[0], colour[1], colour[2]);
        left->invalidate();
        waitFor(
            [&] {
                run(window, "render-timer");
                return false;
            },
            2000);
        EXPECT_EQ(window->getFrameCounter(), frames) << "no frame drawn";
        EXPECT_EQ(surface()->getImagesPut(), images) << "no image put";

        c.hide(false);
        sync();
        ASSERT_TRUE(waitFor([&] { return window->isViewable() && window->getFrameCounter() > frames; }));
        waitFor([] { return false; }, 200);
        EXPECT_EQ(window->getFrameCounter(), frames + 1) << "one repaint";
        EXPECT_GT(surface()->getImagesPut(), images);
        const std::vector<std::uint32_t> shown = hostWindow->grab(70, 60, 1, 1);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], std::uint32_t(colour[0] << 16 | colour[1] << 8 | colour[2])) << "what changed meanwhile";
    }
}

// Two small changes far apart, as two meters at the window's edges: the
// frame converts and sends just those two rectangles, not what lies between
// them. A frame with nothing changed converts no pixel and puts no image.
TEST_F(CX11EditorTest, AFrameConvertsAndSendsOnlyTheRectanglesThatChanged) {
    openEditor(parent);
    ASSERT_TRUE(waitFor([&] { return window->getFrameCounter() > 0 && surface()->getImagesPut() > 0; }));
    auto* left = dynamic_cast<CColorFill*>(ui->findObject(CString("ui.editor.left")));
    auto* right = dynamic_cast<CColorFill*>(ui->findObject(CString("ui.editor.right")));
    ASSERT_TRUE(left && right);
    auto ticks = [&](int ms) {
        waitFor(
            [&] {
                run(window, "render-timer");
                return false;
            },
            ms);
    };
    ticks(300);  // the first frames and the exposures settle
    std::uint64_t converted = surface()->getPixelsConverted();
    std::uint32_t images = surface()->getImagesPut();
    const std::uint32_t frames = window->getFrameCounter();
    ticks(300);
    EXPECT_EQ(surface()->getPixelsConverted(), converted) << "nothing changed, nothing converted";
    EXPECT_EQ(surface()->getImagesPut(), images);
    EXPECT_EQ(window->getFrameCounter(), frames);

    // The fills' new colours, but only these parts of them marked: the
    // window's pixels are (20, 30) + (2, 3), 10 x 6 and (180, 100) +
    // (70, 60), 12 x 8 (pixel ratio 1).
    left->getFillColor().setLinear(250, 250, 0);
    right->getFillColor().setLinear(0, 250, 250);
    left->invalidateRect(CViewRect{2.0, 3.0, 10.0, 6.0});
    right->invalidateRect(CViewRect{70.0, 60.0, 12.0, 8.0});
    ASSERT_TRUE(waitFor([&] {
        run(window, "render-timer");
        return window->getFrameCounter() > frames && surface()->getImagesPut() >= images + 2;
    }));
    sync();
    EXPECT_EQ(surface()->getPixelsConverted() - converted, std::uint64_t(10 * 6 + 12 * 8));
    EXPECT_EQ(surface()->getImagesPut() - images, 2u);
    const std::vector<std::uint32_t> inLeft = hostWindow->grab(22, 33, 10, 6);
    const std::vector<std::uint32_t> inRight = hostWindow->grab(250, 160, 12, 8);
    EXPECT_EQ(std::count(inLeft.begin(), inLeft.end(), 0xFAFA00u), 10 * 6);
    EXPECT_EQ(std::count(inRight.begin(), inRight.end(), 0x00FAFAu), 12 * 8);

    converted = surface()->getPixelsConverted();
    images = surface()->getImagesPut();
    ticks(300);
    EXPECT_EQ(surface()->getPixelsConverted(), converted);
    EXPECT_EQ(surface()->getImagesPut(), images);
}

TEST_F(CX11EditorTest, APopupOpensOverrideRedirectBelowItsViewAndAPressOutsideClosesIt) {
    openEditor(parent);
    ASSERT_TRUE(waitFor([&] { return window->getFrameCounter() > 0; }));
    CountingWindow* popup = openFromPad("test:x11-popup");
    ASSERT_NE(popup, nullptr);
    const Window popupX = windowOf(popup);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(host, popupX, &attributes));
    EXPECT_TRUE(attributes.override_redirect);
    // The pad (40, 120, 100 x 50) is in the lower half of the editor: the
    // popup stands above it, at its left edge, its bottom on the pad's top.
    int x = 0, y = 0, width = 0, height = 0;
    rootFrame(popupX, x, y, width, height);
    EXPECT_EQ((std::vector<int>{x, y, width, height}), (std::vector<int>{rootX(40), rootY(120) - 40, 80, 40}));
    EXPECT_FALSE(hostCanGrabPointer()) << "the popup holds the pointer";

    // A press on the host's window, away from the editor and the popup.
    const std::string popupRoot = utf8(popup->getRootView()->getFullName());
    moveTo(rootX(450), rootY(350));
    click(1);
    EXPECT_TRUE(waitForBridged([&] { return ui->findObject(CString(popupRoot.c_str())) == nullptr; }));
    sync();
    const std::vector<Window> tops = childrenOf(DefaultRootWindow(host));
    EXPECT_EQ(std::find(tops.begin(), tops.end(), popupX), tops.end()) << "its window is gone";
    EXPECT_TRUE(hostCanGrabPointer());
    EXPECT_EQ(dispatched(), Names{}) << "the press closes the popup and reaches no view";
    EXPECT_EQ(window->closes, 0);
    EXPECT_EQ(hostErrors, 0);
}

TEST_F(CX11EditorTest, AHelperWindowLeavesThePointerFreeAndStaysOpenOnAPressOutside) {
    openEditor(parent);
    ASSERT_TRUE(waitFor([&] { return window->getFrameCounter() > 0; }));
    CountingWindow* helper = openFromPad("test:x11-helper");
    ASSERT_NE(helper, nullptr);
    const Window helperX = windowOf(helper);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(host, helperX, &attributes));
    EXPECT_TRUE(attributes.override_redirect);
    EXPECT_TRUE(hostCanGrabPointer());

    // The host's window gets its own presses; the helper stays.
    sync();
    hostReceived(parent, ButtonPress);
    moveTo(rootX(450), rootY(350));
    click(1);
    EXPECT_TRUE(waitFor([&] { return hostReceived(parent, ButtonPress); }));
    sync();
    EXPECT_TRUE(helper->isOpen());
    EXPECT_TRUE(isViewable(helperX));
}

TEST_F(CX11EditorTest, AModalWindowIsTransientForTheHostsTopLevelWindow) {
    openEditor(parent);
    ASSERT_TRUE(waitFor([&] { return window->getFrameCounter() > 0; }));
    CountingWindow* modal = openFromPad("test:x11-modal");
    ASSERT_NE(modal, nullptr);
    const Window modalX = windowOf(modal);
    Window transientFor = 0;
    EXPECT_TRUE(XGetTransientForHint(host, modalX, &transientFor));
    EXPECT_EQ(transientFor, top);
    EXPECT_EQ(property32(modalX, "_NET_WM_STATE"), std::vector<long>{long(atom("_NET_WM_STATE_MODAL"))});
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(host, modalX, &attributes));
    EXPECT_FALSE(attributes.override_redirect);
}

TEST_F(CX11EditorTest, ADragHidesTheCursorAndReturnsItAndAWarpLandsWhereAsked) {
    openEditor(parent);
    ASSERT_TRUE(waitFor([&] { return window->getFrameCounter() > 0; }));
    auto* pointer = dynamic_cast<CX11Pointer*>(platform->getPointer());
    ASSERT_NE(pointer, nullptr);
    auto pointerAt = [&] {
        Window rootReturn = 0, child = 0;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        unsigned int mask = 0;
        XQueryPointer(host, DefaultRootWindow(host), &rootReturn, &child, &x, &y, &windowX, &windowY, &mask);
        return std::vector<int>{x, y};
    };

    // The pad drags vertically with a hidden cursor that comes back to
    // where the press was.
    CDragInfo drag;
    std::vector<bool> hiddenAtMoves;
    bool hiddenAtRelease = false;
    pad->hook = [&](TestWindowView*, const std::string& event, CAttrMap*) -> CError* {
        if (event == "mouse-press") return drag.startDrag(pad, nullptr, true, true, true);
        if (event == "mouse-move" && drag.isActive()) {
            drag.update(false, false);
            hiddenAtMoves.push_back(pointer->isCursorHidden());
        }
        if (event == "mouse-release") {
            hiddenAtRelease = pointer->isCursorHidden();
            drag.endDrag();
        }
        return nullptr;
    };
    moveTo(rootX(60), rootY(130));
    sync();
    EXPECT_FALSE(pointer->isCursorHidden());
    button(1, true);
    moveTo(rootX(60), rootY(150));
    ASSERT_TRUE(waitFor([&] { return !hiddenAtMoves.empty(); }));
    EXPECT_TRUE(pointer->isCursorHidden());
    EXPECT_EQ(hiddenAtMoves.front(), true);
    button(1, false);
    ASSERT_TRUE(waitFor([&] { return !drag.isActive(); }));
    EXPECT_TRUE(hiddenAtRelease);
    EXPECT_FALSE(pointer->isCursorHidden()) << "shown again at the end";
    sync();
    EXPECT_EQ(pointerAt(), (std::vector<int>{rootX(60), rootY(130)})) << "back where the press was";
    pad->hook = nullptr;

    // Warps through the views: a point of the pad, the centre of a
    // rectangle of it, in editor points.
    pad->moveMouseCursorToLocalPos(15.0, 8.0);
    sync();
    EXPECT_EQ(pointerAt(), (std::vector<int>{rootX(55), rootY(128)}));
    CDragInfo centred;
    ASSERT_EQ(centred.startDrag(pad, nullptr, true, false, false), nullptr);
    centred.moveCursorToRectCenter(0.0, 0.0, 100.0, 50.0);
    centred.endDrag();
    sync();
    EXPECT_EQ(pointerAt(), (std::vector<int>{rootX(90), rootY(145)}));
    EXPECT_FALSE(pointer->isCursorHidden());
}

// ---- Popups nested in popups, Escape, the owner's screen, own windows ----

class CX11PopupTest : public CX11EditorTest {
protected:
    // A list opened beside a row of a popup's list, as list views open
    // their sub-lists: a local window that the request calls no popup.
    CountingWindow* openNestedList(CView* from) {
        return openFrom(from, "test:x11-sublist", {{"is-local-popup", "1"}, {"is-popup-window", "0"}});
    }

    bool isGone(Window w) {
        const std::vector<Window> tops = childrenOf(DefaultRootWindow(host));
        return std::find(tops.begin(), tops.end(), w) == tops.end();
    }
    // Runs the loop (and the closes that come back through the bridge)
    // until the window is no longer on the screen.
    bool waitUntilGone(Window w) {
        return waitForBridged([&] { return isGone(w); });
    }

    bool hostCanGrabKeyboard() const {
        const int result = XGrabKeyboard(host, top, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (result == GrabSuccess) XUngrabKeyboard(host, CurrentTime);
        XSync(host, False);
        return result == GrabSuccess;
    }

    // A press on the host's window, away from the editor and its popups.
    void pressOnTheHost() {
        moveTo(rootX(450), rootY(350));
        click(1);
    }

    // The menu, a submenu opened from it and a nested list opened from
    // that; false when one does not show.
    bool openMenuChain(CountingWindow* (&windows)[3]) {
        windows[0] = openFrom(pad, "test:x11-menu");
        windows[1] = windows[0] ? openFrom(windows[0]->getRootView(), "test:x11-submenu") : nullptr;
        windows[2] = windows[1] ? openNestedList(windows[1]->getRootView()) : nullptr;
        return windows[2] != nullptr;
    }

    void SetUp() override {
        CX11EditorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        openEditor(parent);
        ASSERT_TRUE(waitFor([&] { return window->getFrameCounter() > 0; }));
    }
};

TEST_F(CX11PopupTest, ANestedListIsAGrabbingPopupAndItsPopupHoldsThePointerAgainWhenItCloses) {
    CountingWindow* menu = openFrom(pad, "test:x11-menu");
    ASSERT_NE(menu, nullptr);
    CountingWindow* list = openNestedList(menu->getRootView());
    ASSERT_NE(list, nullptr);
    const Window listX = windowOf(list);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(host, listX, &attributes));
    EXPECT_TRUE(attributes.override_redirect) << "no window manager decorates it";
    EXPECT_EQ(property32(listX, "_NET_WM_WINDOW_TYPE"),
              std::vector<long>{long(atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"))});
    EXPECT_FALSE(hostCanGrabPointer()) << "the list holds the pointer";
    EXPECT_FALSE(hostCanGrabKeyboard()) << "and the keyboard";

    // The list closes (its opener toggles it): the menu under it holds the
    // pointer again, and a press outside closes it.
    EXPECT_EQ(takeErrorText(menu->getRootView()->runEvent(CString("popup-toggle"))), "");
    EXPECT_TRUE(waitUntilGone(listX));
    EXPECT_TRUE(isViewable(windowOf(menu)));
    EXPECT_FALSE(hostCanGrabPointer()) << "the menu holds the pointer again";
    const Window menuX = windowOf(menu);
    pressOnTheHost();
    EXPECT_TRUE(waitUntilGone(menuX));
    EXPECT_TRUE(hostCanGrabPointer());
    EXPECT_TRUE(hostCanGrabKeyboard());
    EXPECT_EQ(window->closes, 0);
    EXPECT_EQ(hostErrors, 0);
}

TEST_F(CX11PopupTest, APopupStillClosesOnAPressOutsideAfterAPopupOpenedFromItWasUsed) {
    // A popup opened from a popup, then used: its choice closes it as the
    // active popup (what a list does when a row is chosen).
    CountingWindow* menu = openFrom(pad, "test:x11-menu");
    ASSERT_NE(menu, nullptr);
    const Window menuX = windowOf(menu);
    CountingWindow* inner = openFrom(menu->getRootView(), "test:x11-submenu");
    ASSERT_NE(inner, nullptr);
    const Window innerX = windowOf(inner);
    EXPECT_EQ(takeErrorText(inner->runEvent(CString("popup-close"))), "");
    EXPECT_TRUE(waitUntilGone(innerX));
    ASSERT_TRUE(isViewable(menuX)) << "the choice closes the inner popup alone";
    EXPECT_FALSE(hostCanGrabPointer()) << "the menu holds the pointer again";
    pressOnTheHost();
    EXPECT_TRUE(waitUntilGone(menuX)) << "the press outside closes the menu";
    EXPECT_TRUE(hostCanGrabPointer());
    EXPECT_EQ(dispatched(), Names{}) << "the press reaches no view";
}

TEST_F(CX11PopupTest, APressOutsideEveryPopupClosesThemAll) {
    CountingWindow* chain[3] = {};
    ASSERT_TRUE(openMenuChain(chain));
    const Window windows[] = {windowOf(chain[0]), windowOf(chain[1]), windowOf(chain[2])};
    pressOnTheHost();
    for (const Window w : windows) EXPECT_TRUE(waitUntilGone(w));
    EXPECT_TRUE(hostCanGrabPointer());
    EXPECT_TRUE(hostCanGrabKeyboard());
    EXPECT_EQ(hostErrors, 0);
}

TEST_F(CX11PopupTest, EscapeClosesTheInnermostPopupFirst) {
    CountingWindow* chain[3] = {};
    ASSERT_TRUE(openMenuChain(chain));
    const Window windows[] = {windowOf(chain[2]), windowOf(chain[1]), windowOf(chain[0])};
    for (std::size_t i = 0; i < 3; ++i) {
        keys({XK_Escape});
        EXPECT_TRUE(waitUntilGone(windows[i])) << "Escape " << i + 1;
        for (std::size_t j = i + 1; j < 3; ++j) EXPECT_TRUE(isViewable(windows[j])) << "Escape " << i + 1;
    }
    EXPECT_TRUE(hostCanGrabKeyboard());
    EXPECT_EQ(dispatched(), Names{}) << "no view gets the keys";
    EXPECT_EQ(window->closes, 0);
}

TEST_F(CX11PopupTest, APopupClosesWhenTheHostHidesOrDestroysItsWindow) {
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the host unmaps its window", [&] { XUnmapWindow(host, top); }},
        {"the host destroys its window",
         [&] {
             XDestroyWindow(host, top);
             hostWindow->forget();
             top = parent = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingWindow* menu = openFrom(pad, "test:x11-menu");
        ASSERT_NE(menu, nullptr);
        CountingWindow* list = openNestedList(menu->getRootView());
        ASSERT_NE(list, nullptr);
        const Window windows[] = {windowOf(menu), windowOf(list)};
        c.act();
        XSync(host, False);
        // The menu watches its opener's window at each tick of its
        // position timer.
        CObject* timer = menu->findChild(CString("popup-position-timer"));
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(takeErrorText(timer->fireEvent(CString("tick"), false)), "");
        for (const Window w : windows) EXPECT_TRUE(waitUntilGone(w));
        if (!top) break;
        XMapWindow(host, top);
        XSync(host, False);
        ASSERT_TRUE(waitFor([&] { return isViewable(surface()->getWindow()); }));
        EXPECT_TRUE(hostCanGrabPointer()) << "the popups let go of the pointer";
    }
}

TEST_F(CX11PopupTest, APopupStaysOnTheScreenOfItsOpenersWindow) {
    // The host's window near the right edge of the screen: the pad's left
    // edge 50 pixels from it, so a popup below it at its left edge would
    // stand 30 pixels beyond it.
    const int screenWidth = DisplayWidth(host, DefaultScreen(host));
    const int padLeft = screenWidth - 50;
    XMoveWindow(host, top, padLeft - kParentX - 40, kTopY);
    XSync(host, False);
    sync();
    CountingWindow* menu = openFrom(pad, "test:x11-menu");
    ASSERT_NE(menu, nullptr);
    int x = 0, y = 0, width = 0, height = 0;
    rootFrame(windowOf(menu), x, y, width, height);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(x, screenWidth - 80) << "its right edge on the screen's";
    EXPECT_EQ(y, rootY(120) - 40) << "still above the pad";

    // A list beside the menu's right edge goes to the left of it instead
    // of beyond the screen.
    CountingWindow* list = openNestedList(menu->getRootView());
    ASSERT_NE(list, nullptr);
    rootFrame(windowOf(list), x, y, width, height);
    EXPECT_EQ(width, 60);
    EXPECT_GE(x, 0);
    EXPECT_LE(x + width, screenWidth);
}

TEST_F(CX11PopupTest, OwnWindowsAreTitledDialogsInFrontOfTheHostsWindow) {
    struct Case {
        const char* what;
        const char* tmpl;
        Args extra;
        const char* title;      // UTF-8
        const char* wmName;     // its bytes
        const char* wmNameType;
    };
    const Case cases[] = {
        {"the window's title", "test:x11-dialog", {}, "R\xC3\xA9glages \xE2\x9C\x93", "R\xC3\xA9glages \xE2\x9C\x93",
         "UTF8_STRING"},
        {"a message's title", "test:win-notice", {{"message-title", "\xC3\x9C" "bersicht"}}, "\xC3\x9C" "bersicht",
         "\xDC" "bersicht", "STRING"},
        {"no title: what the window is for", "test:win-notice", {}, "Notice", "Notice", "STRING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingWindow* opened = openFrom(pad, c.tmpl, c.extra);
        ASSERT_NE(opened, nullptr);
        const Window w = windowOf(opened);
        std::string type;
        EXPECT_EQ(vst3host::windowPropertyText(host, w, "_NET_WM_NAME", &type), c.title);
        EXPECT_EQ(type, "UTF8_STRING");
        EXPECT_EQ(vst3host::windowPropertyText(host, w, "WM_NAME", &type), c.wmName);
        EXPECT_EQ(type, c.wmNameType);
        EXPECT_EQ(property32(w, "_NET_WM_WINDOW_TYPE"), std::vector<long>{long(atom("_NET_WM_WINDOW_TYPE_DIALOG"))});
        Window transientFor = 0;
        EXPECT_TRUE(XGetTransientForHint(host, w, &transientFor));
        EXPECT_EQ(transientFor, top) << "the host's top-level window";
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(host, w, &attributes));
        EXPECT_FALSE(attributes.override_redirect);
        EXPECT_EQ(property32(w, "_NET_WM_STATE"), std::vector<long>{}) << "not modal";
        EXPECT_EQ(takeErrorText(opened->getRootView()->runEvent(CString("close-window"))), "");
        EXPECT_TRUE(waitUntilGone(w));
    }
}
