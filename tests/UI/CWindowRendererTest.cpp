// The window renderer on the headless platform: its init passes and
// opening, its timers, its native surfaces and their kinds, closing and
// detaching, the rectangle difference, and an editor built from a data set
// that embeds into a host's window.

#include "UI/CWindowRenderer.h"

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Core/CResourceTable.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceClient.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "UI/CIntervalTimer.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/WindowTestSupport.h"

extern const CResourceTableEntry gUITestResources[];

namespace {

using Names = std::vector<std::string>;

// "test:wr-window": a renderer that records the handlers that events and
// timers reach; the renderer's own handlers still run where they have work.
class RecWindow : public CWindowRenderer {
    TRV_OBJECT_CLASS(RecWindow, CWindowRenderer)
public:
    // These five handlers only record their name and return no error; the base handler is not
    // called, so firing these timers or events does none of the renderer's own work in these
    // tests.
    CError* onAutoClickTimer() override { return note("auto-click-timer"); }
    CError* onDeactivateTimer() override { return note("deactivate-timer"); }
    CError* onRenderTimer() override { return note("render-timer"); }
    CError* onPopupPositionTimer() override { return note("popup-position-timer"); }
    CError* onCloseWindow() override { return note("close-window"); }
    // Records the call, then hands over to the base handler so the renderer's own handling of this
    // timer still runs.
    CError* onUpdateActualPosTimer() override {
        note("update-actual-pos-timer");
        return CWindowRenderer::onUpdateActualPosTimer();
    }
    // Records the call, then runs the base handler; the resize test depends on that work to see
    // the surface frame and the sector map extent follow the new root area.
    CError* onUpdateWindowBounds(CAttrMap& args) override {
        note("update-window-bounds");
        return CWindowRenderer::onUpdateWindowBounds(args);
    }
    // Keeps the "x" and "y" arguments as reals in arrival order; an absent argument is stored as
    // -1.0, so a test can tell it apart from a real position.
    CError* onMouseMove(CAttrMap& args) override {
        const CAttrValue* x = args.findAttr("x");
        const CAttrValue* y = args.findAttr("y");
        mouseMoves.emplace_back(x ? x->getReal() : -1.0, y ? y->getReal() : -1.0);
        return note("mouse-move");
    }
    // The calls so far; cleared.
    Names take() {
        // Swapping with an empty vector hands back every recorded name and leaves calls empty for
        // the next step of a test.
        Names out;
        out.swap(calls);
        return out;
    }

    // Handler names in call order since the last take(); some tests read it directly, without
    // clearing, to count calls made while opening.
    Names calls;
    std::vector<std::pair<double, double>> mouseMoves;

private:
    // Returns nullptr so each overriding handler reports success to whatever fired it.
    CError* note(const char* what) {
        calls.emplace_back(what);
        return nullptr;
    }
};

TRV_CLASS_INFO_BEGIN(RecWindow)
TRV_CLASS_INFO_END

// "test:wr-connector": an editor-side connector that counts the pulls of
// what the audio side queued.
class CountingConnector : public CParamInterfaceClientConnector {
    TRV_OBJECT_CLASS(CountingConnector, CParamInterfaceClientConnector)
public:
    // Accepts every send and does nothing with it.
    bool sendToBase(const CByteBuffer&) override { return true; }
    // Each pull only bumps the counter, so a test can tell how many times the renderer pulled
    // while opening.
    CError* pullBaseData() override {
        ++pulls;
        return nullptr;
    }
    int pulls = 0;
};

TRV_CLASS_INFO_BEGIN(CountingConnector)
TRV_CLASS_INFO_END

const CCreatorTableEntry kRendererCreators[] = {
    creatorRow<RecWindow>("test:wr-window"),
    creatorRow<CountingConnector>("test:wr-connector"),
    creatorRow<CParamInterfaceClient>("test:wr-interface-client"),
    creatorRow<CUpdateTimer>("test:wr-update-timer"),
    creatorRow<CIntervalTimer>("test:wr-interval-timer"),
    TRV_CREATOR_END,
};

// Counts exact matches of what in names; for example, {"mouse-move", "render-timer", "mouse-move"}
// gives 2 for "mouse-move".
int count(const Names& names, const char* what) {
    int n = 0;
    for (const std::string& name : names) n += name == what ? 1 : 0;
    return n;
}

// tests/data/UI/WindowRendererTest.xml: "test:wr-full-window" has the
// auto-click, deactivate, render and update-actual-pos timers,
// "test:wr-lean-window" only the last two; both name "test:window-timer"
// (a "core:timer") as their "timer-tag" and have "fps" 20.
class CWindowRendererTest : public WindowTest {
protected:
    // The creators and resources are registered before loadXMLData runs, and VisualScale is forced
    // afterwards, so that value is the one in force when windows are opened.
    void SetUp() override {
        WindowTest::SetUp();
        registerTestCreators(kRendererCreators);
        CView::installViewAccess();
        CResourceTable::registerAll(gUITestResources);
        // takeErrorText gives an empty string when there is no error, so comparing with "" both
        // checks success and shows the message on failure.
        ASSERT_EQ(takeErrorText(root->loadXMLData(CString("WindowRendererTest.xml"), false)), "");
        // The editor's own scale, whatever the application data say.
        ASSERT_EQ(takeErrorText(root->setAttrDouble(CString("VisualScale"), 1.0, true)), "");
    }

    // A root view of 400 x 300 design units below parent (ui by default),
    // laid out, without a window yet.
    TestWindowView* rootFor(const char* name, Attrs attrs = {}, CObject* parent = nullptr) {
        // The defaults go in first, and the caller's attrs are applied after them; for example,
        // {{"width", "0"}} replaces the default "400".
        CAttrMap map;
        map.getOrCreate("is-root-view")->value.setFromText(CString("true"));
        map.getOrCreate("width")->value.setFromText(CString("400"));
        map.getOrCreate("height")->value.setFromText(CString("300"));
        map.getOrCreate("window-alignment")->value.setFromText(CString("bottom"));
        for (const auto& [key, value] : attrs) map.getOrCreate(key)->value.setFromText(CString(value));
        TestWindowView* made = nullptr;
        EXPECT_EQ(takeErrorText((parent ? parent : ui)
                                    ->createChild(&made, CString("test:window-view"), CString(name), false, nullptr,
                                                  &map)),
                  "")
            << name;
        // The layout is run only for a view that was created; windows made under it later open at
        // this laid-out size.
        if (made) {
            EXPECT_EQ(takeErrorText(made->updateLayout()), "");
        }
        return made;
    }

    // The renderer "window" made from a template below parent with its
    // passes run; the first line of a failure goes to error (the object
    // stays in the tree then).
    static RecWindow* make(CObject* parent, const char* tmpl = "test:wr-lean-window", Attrs attrs = {},
                           std::string* error = nullptr) {
        // Caller attributes override those of the template for this one window.
        CAttrMap map;
        for (const auto& [key, value] : attrs) map.getOrCreate(key)->value.setFromText(CString(value));
        RecWindow* made = nullptr;
        // The object is always named "window" below its parent, which is why the editor data set's
        // window is found as "ui.editor.window" and why the root view's "window" attribute holds
        // that name.
        const std::string text =
            firstLine(takeErrorText(parent->createChild(&made, CString(tmpl), CString("window"), true, nullptr, &map)));
        // With an error out-parameter, failures are handed back rather than reported, so tests can
        // make windows that are expected to fail.
        if (error) {
            *error = text;
        } else {
            EXPECT_EQ(text, "");
        }
        return made;
    }

    // "content-ready" as the root view runs it; the error's first line.
    static std::string ready(CWindowRenderer* window) {
        // Sends the same event the root view sends when its content is ready; the window opens
        // only if its root view has a usable size.
        return firstLine(takeErrorText(window->runEvent(CString("content-ready"))));
    }

    // A window below a new root view, opened by "content-ready".
    RecWindow* opened(const char* name, Attrs rootAttrs = {}, Attrs windowAttrs = {},
                      const char* tmpl = "test:wr-lean-window", CObject* parent = nullptr) {
        // Either step may fail; in that case nullptr comes back and the EXPECTs in rootFor or make
        // have already reported the cause.
        TestWindowView* view = rootFor(name, rootAttrs, parent);
        RecWindow* window = view ? make(view, tmpl, windowAttrs) : nullptr;
        if (!window) return nullptr;
        EXPECT_EQ(ready(window), "") << name;
        EXPECT_TRUE(window->isOpen()) << name;
        return window;
    }

    static void tick(CObject* timer) {
        ASSERT_NE(timer, nullptr);
        // The tick is fired as a plain event, so whichever handler the timer is linked to runs at
        // once.
        EXPECT_EQ(takeErrorText(timer->fireEvent(CString("tick"), false)), "");
    }
    // Ticks every timer child the window may have, in binding order.
    static void tickAll(CWindowRenderer* window) {
        // The order matches the "ticked" lists in the timer test, so take() can be compared with
        // them as an exact sequence; absent timers are skipped.
        for (const char* name : {"auto-click-timer", "deactivate-timer", "render-timer", "update-actual-pos-timer"})
            if (CObject* timer = window->findChild(CString(name))) tick(timer);
    }

    static CHeadlessSurface* surfaceOf(CWindowRenderer* window) {
        // The tests run on the headless platform, so the surface is cast to its headless type to
        // reach calls such as getFrame, getParams and injectCloseWindow.
        return static_cast<CHeadlessSurface*>(window->getSurface());
    }

    void setParentWindow(std::uintptr_t id) {
        // The id is stored as a pointer; a non-zero id makes the main window embed in that host
        // window, and 0 gives a stand-alone main window, as the popup test shows.
        ASSERT_EQ(takeErrorText(root->setAttrPtr(CString("ParentWindow"), reinterpret_cast<void*>(id), true)), "");
    }
};

// ---- Init and opening ----

TEST_F(CWindowRendererTest, InitFailuresNameTheirCause) {
    // Each case is a parent on which the window's init stops at a different check, together with
    // how far the window got before it stopped.
    struct Case {
        const char* what;
        std::function<CObject*()> parent;
        const char* tmpl;
        const char* expected;  // start of the first line
        bool named;            // the window named itself to its parent first
        bool registers;        // the window reached the shared data first
    };
    // The checks come in this order: a root view, then a sector map, then, for a popup, a
    // deactivate timer; only the popup case gets far enough to register with the shared data.
    const Case cases[] = {
        {"parent is no view", [this] { return plain(ui, "holder"); }, "test:wr-lean-window",
         "Unable to find root view.", false, false},
        {"view never initialised", [this] { return addOnly(ui, "test:window-view", "bare"); }, "test:wr-lean-window",
         "Unable to find sector map.", true, false},
        {"popup without deactivate timer", [this] { return rootFor("popup", {{"is-popup-window", "true"}}); },
         "test:wr-lean-window", "Unable to find object '.deactivate-timer'", true, true},
    };
    for (const Case& c : cases) {
        CObject* parent = c.parent();
        ASSERT_NE(parent, nullptr) << c.what;
        std::string error;
        RecWindow* window = make(parent, c.tmpl, {}, &error);
        // rfind(expected, 0) returns 0 only when the error text starts with expected, so extra
        // detail after the cause is allowed.
        EXPECT_EQ(error.rfind(c.expected, 0), 0u) << c.what << ": " << error;
        // No failing case may leave a native surface behind.
        EXPECT_TRUE(platform.getSurfaces().isEmpty()) << c.what;
        EXPECT_EQ(shared->getOpenWindows().count(), c.registers ? 1 : 0) << c.what;
        // An empty "window" attribute on the parent means the window never named itself there.
        EXPECT_EQ(parent->getAttrStr("window").isEmpty(), !c.named) << c.what;
        // A window whose init failed stays in the tree; it must accept "content-ready" without an
        // error and still stay closed.
        if (window) {
            EXPECT_FALSE(window->isInitDone()) << c.what;
            EXPECT_EQ(ready(window), "") << c.what;
            EXPECT_FALSE(window->isOpen()) << c.what;
        }
        // Destroying the parent takes the window with it, and with it any registration in the
        // shared data, as the next check shows.
        CObject::destroy(parent);
        EXPECT_TRUE(shared->getOpenWindows().isEmpty()) << c.what;
    }
    // A window that is no popup needs no deactivate timer.
    RecWindow* plainWindow = opened("plain");
    ASSERT_NE(plainWindow, nullptr);
    EXPECT_EQ(plainWindow->getDeactivateTimer(), nullptr);
}

TEST_F(CWindowRendererTest, ATreeBuiltOffItsBridgeThreadHasNoEventBridge) {
    TestWindowView* view = rootFor("main");
    ASSERT_NE(view, nullptr);
    std::string error;
    RecWindow* window = nullptr;
    // The window is built on a second thread; init then finds no event bridge, but the object is
    // still made, only with init not done.
    std::thread builder([&] { window = make(view, "test:wr-lean-window", {}, &error); });
    // Joined before window and error are read, so both writes are complete when they are checked.
    builder.join();
    EXPECT_EQ(error, "Unable to locate a suitable event bridge.");
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isInitDone());
}

TEST_F(CWindowRendererTest, ContentReadyOpensOnlyALaidOutWindowAndTheNextGeometryEventOpens) {
    // A zero width means the layout has no area, so "content-ready" must not open a window.
    TestWindowView* view = rootFor("main", {{"width", "0"}});
    ASSERT_NE(view, nullptr);
    RecWindow* window = make(view);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ready(window), "");
    EXPECT_FALSE(window->isOpen());
    EXPECT_TRUE(platform.getSurfaces().isEmpty());
    // The hover step runs all the same.
    EXPECT_EQ(count(window->take(), "mouse-move"), 1);

    // No second "content-ready" is sent: the layout change that gives the root view an area opens
    // the window by itself.
    ASSERT_EQ(set(view, "width", "400"), "");
    ASSERT_EQ(takeErrorText(view->updateLayout()), "");
    ASSERT_TRUE(window->isOpen());
    ASSERT_EQ(platform.getSurfaces().count(), 1);
    CHeadlessSurface* surface = surfaceOf(window);
    ASSERT_NE(surface, nullptr);
    // With VisualScale forced to 1.0, 400 x 300 design units give a 400 x 300 frame, and the
    // sector map reports the same extent in pixels.
    EXPECT_EQ(surface->getFrame().width, 400.0);
    EXPECT_EQ(surface->getFrame().height, 300.0);
    EXPECT_TRUE(surface->isVisible());
    const CPlatformPixelRect extent = window->getSectorMap()->getWindowExtent();
    EXPECT_EQ(extent.width, 400);
    EXPECT_EQ(extent.height, 300);

    // Another "content-ready" makes nothing new.
    window->take();
    // A repeated "content-ready" reuses the open surface and only runs the mouse-move step again.
    EXPECT_EQ(ready(window), "");
    EXPECT_EQ(platform.getSurfaces().count(), 1);
    EXPECT_EQ(window->getSurface(), surface);
    EXPECT_EQ(window->take(), Names{"mouse-move"});
}

TEST_F(CWindowRendererTest, ALayoutLargerThanASurfaceCanBeOpensNothing) {
    LogCapture log;
    // 20000 pixels exceeds the 16384-pixel side limit, so no surface is made; the cause is only
    // logged and "content-ready" itself reports no error.
    TestWindowView* view = rootFor("main", {{"width", "20000"}});
    ASSERT_NE(view, nullptr);
    RecWindow* window = make(view);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ready(window), "");
    EXPECT_FALSE(window->isOpen());
    EXPECT_TRUE(platform.getSurfaces().isEmpty());
    EXPECT_TRUE(log.contains("20000 x 300 pixels exceeds 16384 pixels a side")) << (log.lines.empty() ? "" : log.lines.back());

    // Exactly 16384 is accepted, so the limit is inclusive; the layout change alone then opens the
    // window.
    ASSERT_EQ(set(view, "width", "16384"), "");
    ASSERT_EQ(takeErrorText(view->updateLayout()), "");
    EXPECT_TRUE(window->isOpen());
}

TEST_F(CWindowRendererTest, TimersAreBoundByTheThirdPassAndLinkedWhenTheWindowOpens) {
    struct Case {
        const char* what;
        const char* autoClickTimeout;
        const char* popup;
        Names ticked;
    };
    // An auto-click timer is bound only for a non-zero timeout, and a deactivate timer only for a
    // popup; the render and update-actual-pos timers are always there in the full template.
    const Case cases[] = {
        {"no auto-click, no popup", "0", "false", {"render-timer", "update-actual-pos-timer"}},
        {"auto-click popup", "0.5", "true",
         {"auto-click-timer", "deactivate-timer", "render-timer", "update-actual-pos-timer"}},
    };
    for (const Case& c : cases) {
        TestWindowView* view =
            rootFor("w", {{"auto-click-timeout", c.autoClickTimeout}, {"is-popup-window", c.popup}});
        ASSERT_NE(view, nullptr);
        RecWindow* window = make(view, "test:wr-full-window");
        ASSERT_NE(window, nullptr);
        // Each getter is non-null exactly when the case expects that timer to tick.
        EXPECT_EQ(window->getAutoClickTimer() != nullptr, count(c.ticked, "auto-click-timer") == 1) << c.what;
        EXPECT_EQ(window->getDeactivateTimer() != nullptr, count(c.ticked, "deactivate-timer") == 1) << c.what;
        EXPECT_NE(window->getRenderTimer(), nullptr) << c.what;
        EXPECT_NE(window->getUpdateActualPosTimer(), nullptr) << c.what;

        // Before opening, the timers exist but nothing is linked to them, so ticks reach no
        // handler.
        tickAll(window);
        EXPECT_EQ(window->take(), Names{}) << c.what << ": linked before opening";
        EXPECT_EQ(ready(window), "") << c.what;
        // Discards the calls made while opening (such as mouse-move), so only the ticks below are
        // compared.
        window->take();
        tickAll(window);
        EXPECT_EQ(window->take(), c.ticked) << c.what;
        // Destroying the root view removes this case's window and timers before the next case.
        CObject::destroy(view);
    }
}

TEST_F(CWindowRendererTest, WindowsTakeConsecutiveSerials) {
    RecWindow* a = opened("a");
    RecWindow* b = opened("b");
    ASSERT_TRUE(a && b);
    // Serials start above 0, and each newly made window gets the next value.
    EXPECT_GT(a->getSerial(), 0);
    EXPECT_EQ(b->getSerial(), a->getSerial() + 1);
}

TEST_F(CWindowRendererTest, ContentReadyRunsTheMouseMoveWithTheSharedMousePosition) {
    // The shared mouse position is set before opening; "content-ready" passes it unchanged to
    // onMouseMove as "x" and "y".
    shared->getHIDInfo().mouseX = 123.5;
    shared->getHIDInfo().mouseY = 45.25;
    RecWindow* window = opened("main");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->mouseMoves.size(), 1u);
    EXPECT_EQ(window->mouseMoves[0].first, 123.5);
    EXPECT_EQ(window->mouseMoves[0].second, 45.25);
}

TEST_F(CWindowRendererTest, OnlyTheMainWindowPullsWhatTheAudioSideQueued) {
    // The connector lives under ui, and the interface client below is pointed at it by its full
    // name "ui.connector".
    auto* connector = static_cast<CountingConnector*>(makeChild(ui, "test:wr-connector", "connector"));
    ASSERT_NE(connector, nullptr);
    ASSERT_NE(child(ui, "interface-client", "test:wr-interface-client", {{"client-connector", "ui.connector"}}),
              nullptr);
    // A window that is not the main window opens without pulling queued data.
    ASSERT_NE(opened("other"), nullptr);
    EXPECT_EQ(connector->pulls, 0);
    // Opening the main window pulls once.
    ASSERT_NE(opened("main", {}, {{"is-main-window", "true"}}), nullptr);
    EXPECT_EQ(connector->pulls, 1);
}

// ---- Rectangle difference ----

TEST(CWindowRendererRectTest, SubtractRectGivesTheUncoveredStripsInOrder) {
    using R = CPlatformPixelRect;
    // a spans x 10 to 110 and y 10 to 60; b's right and bottom edges are exclusive, so a b
    // starting at x 110 only touches a.
    const R a{10, 10, 100, 50};
    struct Case {
        const char* what;
        R b;
        std::vector<R> pieces;
    };
    // Pieces come left, right, top, bottom; for the middle cover b spans x 40 to 60 and y 20 to
    // 30, which leaves left {10,10,30,50}, right {60,10,50,50}, and between them top {40,10,20,10}
    // and bottom {40,30,20,30}.
    const Case cases[] = {
        {"apart", {200, 0, 10, 10}, {a}},
        {"touching the right edge", {110, 10, 10, 10}, {a}},
        {"left strip", {50, 0, 100, 100}, {{10, 10, 40, 50}}},
        {"right strip", {0, 0, 60, 100}, {{60, 10, 50, 50}}},
        {"top strip", {0, 30, 200, 100}, {{10, 10, 100, 20}}},
        {"bottom strip", {0, 0, 200, 40}, {{10, 40, 100, 20}}},
        {"cover in the middle", {40, 20, 20, 10}, {{10, 10, 30, 50}, {60, 10, 50, 50}, {40, 10, 20, 10}, {40, 30, 20, 30}}},
        {"cover of all", {0, 0, 200, 200}, {}},
    };
    for (const Case& c : cases) {
        CArray<R> out;
        // subtractRect appends to out; the entry already present must stay untouched at index 0.
        const R kept{1, 2, 3, 4};
        out.add(kept);
        CWindowRenderer::subtractRect(a, c.b, out);
        ASSERT_EQ(out.count(), int(c.pieces.size()) + 1) << c.what;
        EXPECT_EQ(out[0], kept) << c.what;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const R& got = out[int(i) + 1];
            EXPECT_EQ(got, c.pieces[i]) << c.what << " piece " << i << ": " << got.x << "," << got.y << ","
                                        << got.width << "," << got.height;
        }
    }
}

// ---- Native side ----

TEST_F(CWindowRendererTest, TheMainWindowWithAParentWindowEmbedsInIt) {
    // With a host window set, the main window's surface is created embedded in it rather than as a
    // window of its own.
    setParentWindow(0x5a01);
    RecWindow* window = opened("main", {}, {{"is-main-window", "true"}});
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(platform.getSurfaces().count(), 1);
    CHeadlessSurface* surface = surfaceOf(window);
    ASSERT_NE(surface, nullptr);
    const CNativeSurface::Params& params = surface->getParams();
    EXPECT_EQ(params.kind, CNativeSurface::Kind::kEmbedded);
    EXPECT_EQ(params.parent, std::uintptr_t(0x5a01));
    EXPECT_TRUE(params.isMainWindow);
    // An embedded surface sits at the host's origin at the root view's 400 x 300 size, and the
    // window's content frame matches in pixels.
    EXPECT_EQ(surface->getFrame(), (CPlatformRect{0.0, 0.0, 400.0, 300.0}));
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(surface->getEventTarget(), window);
    EXPECT_TRUE(window->isEmbedded());
    EXPECT_EQ(window->getHostParent(), std::uintptr_t(0x5a01));
    EXPECT_EQ(window->getContentFrame(), (CPlatformPixelRect{0, 0, 400, 300}));
    // The main window gets no popup-position timer.
    EXPECT_EQ(window->findChild(CString("popup-position-timer")), nullptr);
}

TEST_F(CWindowRendererTest, OtherWindowsGetOwnSurfacesOfTheirKind) {
    struct Case {
        const char* what;
        Attrs rootAttrs;
        Attrs windowAttrs;
        bool popup, modal, main, dropsFiles;
    };
    // A helper window is given the popup flag on its surface just like a popup; with no host
    // window set, a main window is also a window of its own.
    const Case cases[] = {
        {"popup", {{"is-popup-window", "true"}}, {}, true, false, false, false},
        {"helper", {{"is-helper-window", "true"}}, {}, true, false, false, false},
        {"modal", {{"is-modal-window", "true"}}, {}, false, true, false, false},
        {"stand-alone main", {}, {{"is-main-window", "true"}, {"is-drop-files-enabled", "true"}}, false, false, true,
         true},
        {"plain", {}, {}, false, false, false, false},
    };
    for (const Case& c : cases) {
        RecWindow* window = opened("w", c.rootAttrs, c.windowAttrs, "test:wr-full-window");
        ASSERT_NE(window, nullptr) << c.what;
        CHeadlessSurface* surface = surfaceOf(window);
        ASSERT_NE(surface, nullptr) << c.what;
        const CNativeSurface::Params& params = surface->getParams();
        EXPECT_EQ(params.kind, CNativeSurface::Kind::kWindow) << c.what;
        EXPECT_EQ(params.isPopup, c.popup) << c.what;
        EXPECT_EQ(params.isModal, c.modal) << c.what;
        EXPECT_EQ(params.isMainWindow, c.main) << c.what;
        EXPECT_EQ(params.acceptsDroppedFiles, c.dropsFiles) << c.what;
        // None of these root views names an opener, so no surface has one.
        EXPECT_EQ(params.opener, nullptr) << c.what;
        EXPECT_EQ(surface->getFrame().width, 400.0) << c.what;
        EXPECT_EQ(surface->getFrame().height, 300.0) << c.what;
        EXPECT_TRUE(surface->isVisible()) << c.what;
        // Each newly opened window is raised exactly once.
        EXPECT_EQ(surface->getRaiseCount(), 1) << c.what;
        EXPECT_FALSE(window->isEmbedded()) << c.what;

        // Popups and helper windows watch their opener's window.
        CObject* timer = window->findChild(CString("popup-position-timer"));
        EXPECT_EQ(timer != nullptr, c.popup) << c.what;
        if (timer) {
            EXPECT_EQ(utf8(timer->getTag()), "test:window-timer") << c.what;
            EXPECT_EQ(utf8(timer->getAttrStr("fps")), "20") << c.what;
            // The handler runs once when the window opens, and each tick adds one more call.
            EXPECT_EQ(count(window->calls, "popup-position-timer"), 1) << c.what << ": runs once at once";
            tick(timer);
            EXPECT_EQ(count(window->calls, "popup-position-timer"), 2) << c.what;
        } else {
            EXPECT_EQ(count(window->calls, "popup-position-timer"), 0) << c.what;
        }
        // Detaching closes the native side.
        CObject::destroy(window->getRootView());
        EXPECT_TRUE(platform.getSurfaces().isEmpty()) << c.what;
    }
}

TEST_F(CWindowRendererTest, PopupsFollowAStandAloneWindowButNotAnEmbeddedEditor) {
    for (const bool embedded : {false, true}) {
        // The first pass has no host window (0), the second an embedded main window.
        setParentWindow(embedded ? 0x77 : 0);
        RecWindow* main = opened("main", {}, {{"is-main-window", "true"}});
        ASSERT_NE(main, nullptr);
        ASSERT_EQ(main->isEmbedded(), embedded);
        TestWindowView* openerView = recView(main->getRootView(), "opener");
        ASSERT_NE(openerView, nullptr);
        // The popup's root view is made below the opener view, and its "opener" attribute names
        // that view.
        RecWindow* popup = opened(
            "popup", {{"is-popup-window", "true"}, {"opener", utf8(openerView->getFullName()).c_str()}}, {},
            "test:wr-full-window", openerView);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(popup->getOpenerWindow(), main);
        EXPECT_EQ(CWindowRenderer::getTopWindow(popup), main);
        // A popup's surface is tied to its opener's surface only when the main window stands
        // alone; an embedded editor gives it none.
        EXPECT_EQ(surfaceOf(popup)->getParams().opener, embedded ? nullptr : main->getSurface())
            << (embedded ? "embedded" : "stand-alone");
        // The popup lives under the main root view, so this one destroy closes both surfaces.
        CObject::destroy(main->getRootView());
        EXPECT_TRUE(platform.getSurfaces().isEmpty());
    }
}

TEST_F(CWindowRendererTest, ClosingTheNativeSideUnbindsUnlinksAndLetsGoOfTheKeys) {
    struct Case {
        const char* what;
        const char* kindAttr;
        bool keepsKeyTarget;
    };
    const Case cases[] = {
        {"popup", "is-popup-window", false},
        {"helper", "is-helper-window", true},
    };
    for (const Case& c : cases) {
        // A non-zero auto-click timeout adds an auto-click timer, so closing is checked with every
        // timer present.
        RecWindow* window = opened("w", {{c.kindAttr, "true"}, {"auto-click-timeout", "1"}}, {}, "test:wr-full-window");
        ASSERT_NE(window, nullptr) << c.what;
        // The cursor is hidden through the shared data, so the close can be shown to undo the
        // hiding and reset the counter.
        shared->setCursorVisible(false);
        ASSERT_TRUE(platform.pointer.isCursorHidden());
        CKeyTargetWindow::setTarget(window);
        window->take();

        window->closeNativeWindow(true);
        EXPECT_FALSE(window->isOpen()) << c.what;
        EXPECT_EQ(window->getSurface(), nullptr) << c.what;
        EXPECT_TRUE(platform.getSurfaces().isEmpty()) << c.what;
        EXPECT_FALSE(platform.pointer.isCursorHidden()) << c.what;
        EXPECT_EQ(shared->getHIDInfo().cursorHideCounter, 0) << c.what;
        // Closing a popup clears the key target, while a helper window keeps it.
        EXPECT_EQ(CKeyTargetWindow::getTarget(), c.keepsKeyTarget ? window : nullptr) << c.what;
        // Closing also resets the frame counter and drops the render timer.
        EXPECT_EQ(window->getFrameCounter(), 0u) << c.what;
        EXPECT_EQ(window->getRenderTimer(), nullptr) << c.what;
        // Only the update-actual-pos timer stays linked.
        tickAll(window);
        EXPECT_EQ(window->take(), Names{"update-actual-pos-timer"}) << c.what;
        // A second close finds nothing to do.
        window->closeNativeWindow(true);
        EXPECT_EQ(window->take(), Names{}) << c.what;
        // Clears the key target the helper window kept before the window goes away.
        CKeyTargetWindow::clearTarget(window);
        CObject::destroy(window->getRootView());
    }
}

TEST_F(CWindowRendererTest, ASurfaceDestroyedByTheHostAsksOnceToCloseTheWindow) {
    setParentWindow(0x5a02);
    RecWindow* window = opened("main", {}, {{"is-main-window", "true"}});
    ASSERT_NE(window, nullptr);
    CHeadlessSurface* surface = surfaceOf(window);
    ASSERT_NE(surface, nullptr);
    window->take();
    // The first host-side destroy is reported as delivered and the second is not, so onCloseWindow
    // runs exactly once.
    EXPECT_TRUE(surface->injectCloseWindow());
    EXPECT_FALSE(surface->injectCloseWindow());
    EXPECT_EQ(window->take(), Names{"close-window"});
}

TEST_F(CWindowRendererTest, DetachingLeavesThePopupMapAndTheSharedDataAndClosesTheSurface) {
    RecWindow* main = opened("main", {}, {{"is-main-window", "true"}});
    ASSERT_NE(main, nullptr);
    TestWindowView* openerView = recView(main->getRootView(), "opener");
    ASSERT_NE(openerView, nullptr);
    RecWindow* popup = opened("popup",
                              {{"is-popup-window", "true"},
                               {"opener", utf8(openerView->getFullName()).c_str()},
                               {"window-tag", "menu"}},
                              {}, "test:wr-full-window", openerView);
    ASSERT_NE(popup, nullptr);
    CView* mainRoot = main->getRootView();
    CView* popupRoot = popup->getRootView();
    EXPECT_EQ(popupRoot->getTopRootView(), mainRoot);
    // The popup map is filled by hand: "menu" points at the popup, and "other" names an unrelated
    // window that must survive.
    mainRoot->getPopupWindows().findOrInsert(CString("menu"))->value = popup->getFullName();
    mainRoot->getPopupWindows().findOrInsert(CString("other"))->value = CString("ui.elsewhere");
    const CString popupName = popup->getFullName();
    ASSERT_TRUE(shared->isWindowOpen(popupName));
    ASSERT_EQ(platform.getSurfaces().count(), 2);

    // Detaching the popup removes only the map entry that names it, takes it off the shared data's
    // open windows and closes its surface, while the main window stays.
    CObject::destroy(popupRoot);
    EXPECT_EQ(mainRoot->getPopupWindows().count(), 1);
    EXPECT_EQ(mainRoot->getPopupWindows().findValue(CString("menu")), nullptr);
    EXPECT_FALSE(shared->isWindowOpen(popupName));
    EXPECT_TRUE(shared->isWindowOpen(main->getFullName()));
    ASSERT_EQ(platform.getSurfaces().count(), 1);
    EXPECT_EQ(platform.getSurfaces()[0], main->getSurface());
}

// ---- The editor path ----

// tests/data/UI/WindowRendererEditor.xml: root view "editor" (640 x 360)
// with its main window and a focusable view "knob" at (100, 50), 80 x 60.
class CWindowRendererEditorTest : public CWindowRendererTest {
protected:
    void SetUp() override {
        CWindowRendererTest::SetUp();
        // The host window is set before the data set is loaded, so the editor's main window opens
        // embedded during loading.
        setParentWindow(kHostWindow);
        ASSERT_EQ(takeErrorText(ui->loadXMLData(CString("WindowRendererEditor.xml"), false)), "");
        editor = dynamic_cast<TestWindowView*>(ui->findObject(CString("ui.editor")));
        window = dynamic_cast<RecWindow*>(ui->findObject(CString("ui.editor.window")));
        knob = dynamic_cast<TestWindowView*>(ui->findObject(CString("ui.editor.knob")));
        ASSERT_TRUE(editor && window && knob);
        // Discards the events recorded while the editor was loading, so each test sees only its
        // own.
        takeEvents();
    }

    static constexpr std::uintptr_t kHostWindow = 0x4e01;
    TestWindowView* editor = nullptr;
    RecWindow* window = nullptr;
    TestWindowView* knob = nullptr;
};

TEST_F(CWindowRendererEditorTest, TheEditorOpensInTheHostsWindowAtItsLaidOutSize) {
    ASSERT_TRUE(window->isOpen());
    ASSERT_EQ(platform.getSurfaces().count(), 1);
    CHeadlessSurface* surface = surfaceOf(window);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getParams().kind, CNativeSurface::Kind::kEmbedded);
    EXPECT_EQ(surface->getParams().parent, kHostWindow);
    EXPECT_EQ(surface->getFrame(), (CPlatformRect{0.0, 0.0, 640.0, 360.0}));
    EXPECT_EQ(utf8(editor->getAttrStr("window")), "ui.editor.window");
    EXPECT_EQ(shared->getMainWindow(), window);
    EXPECT_TRUE(shared->isWindowOpen(window->getFullName()));
    // Opening from the data set ran the mouse-move step once, as "content-ready" does.
    EXPECT_EQ(count(window->calls, "mouse-move"), 1);
    window->take();
    // The render timer is already linked once the editor is open.
    tick(window->getRenderTimer());
    EXPECT_EQ(window->take(), Names{"render-timer"});
}

TEST_F(CWindowRendererEditorTest, KeyFocusMovesTheKeyTargetToTheOpenedWindowsSurface) {
    // Giving the knob key focus sends it a focus event with tab=0, moves the key target to the
    // editor's window and gives its surface keyboard focus.
    ASSERT_EQ(takeErrorText(shared->setKeyFocusView(knob, false)), "");
    EXPECT_EQ(takeEvents(), Names{"knob:focus tab=0"});
    EXPECT_EQ(CKeyTargetWindow::getTarget(), window);
    EXPECT_TRUE(surfaceOf(window)->hasKeyboardFocus());
}

TEST_F(CWindowRendererEditorTest, AViewShownUnderTheMouseTakesTheHover) {
    // Views reach the input state of their shared data.
    CHIDInfo* input = knob->getHIDInfo();
    ASSERT_EQ(input, &shared->getHIDInfo());
    // (140, 80) falls inside the knob, which spans x 100 to 180 and y 50 to 110.
    input->mouseX = 140.0;
    input->mouseY = 80.0;
    EXPECT_EQ(shared->findViewUnderMouse(window, 0, false), knob);
    // Hiding the knob produces no hover events.
    ASSERT_EQ(set(knob, "is-hidden", "true"), "");
    EXPECT_EQ(takeEvents(), Names{});
    // Showing the knob under the mouse makes it take the hover: enter events go to the knob and
    // the editor, and the top hover moves from the editor to the knob.
    ASSERT_EQ(set(knob, "is-hidden", "false"), "");
    EXPECT_EQ(takeEvents(),
              (Names{"knob:mouse-enter", "editor:mouse-enter", "editor:mouse-top-exit", "knob:mouse-enter-top"}));
    // The hover chain then holds two entries, with the knob first.
    ASSERT_EQ(shared->getHoverChain().count(), 2);
    EXPECT_EQ(utf8(shared->getHoverChain()[0]), "ui.editor.knob");
}

TEST_F(CWindowRendererEditorTest, RootAreaChangesReachTheWindowAndItsSurfaceFollows) {
    window->take();
    // A new root width goes to the window as one bounds update; the surface and the sector map
    // take 500 while the height stays 360.
    ASSERT_EQ(set(editor, "width", "500"), "");
    ASSERT_EQ(takeErrorText(editor->updateLayout()), "");
    EXPECT_EQ(count(window->take(), "update-window-bounds"), 1);
    EXPECT_EQ(surfaceOf(window)->getFrame(), (CPlatformRect{0.0, 0.0, 500.0, 360.0}));
    EXPECT_EQ(window->getSectorMap()->getWindowExtent().width, 500);
}

TEST_F(CWindowRendererEditorTest, ALayoutLargerThanASurfaceCanBeKeepsTheWindowsSize) {
    LogCapture log;
    // 17000 exceeds the 16384-pixel limit, so the update is logged and dropped; frame, extent and
    // content frame keep the 640 x 360 size.
    ASSERT_EQ(set(editor, "height", "17000"), "");
    ASSERT_EQ(takeErrorText(editor->updateLayout()), "");
    EXPECT_TRUE(log.contains("640 x 17000 pixels exceeds 16384 pixels a side"));
    EXPECT_EQ(surfaceOf(window)->getFrame(), (CPlatformRect{0.0, 0.0, 640.0, 360.0}));
    EXPECT_EQ(window->getSectorMap()->getWindowExtent().height, 360);
    EXPECT_EQ(window->getContentFrame(), (CPlatformPixelRect{0, 0, 640, 360}));
}

TEST_F(CWindowRendererEditorTest, AModalWindowBlocksTheEditorUntilItGoes) {
    // Opening a modal window blocks the editor's window but not the modal one itself.
    RecWindow* modal = opened("modal", {{"is-modal-window", "true"}});
    ASSERT_NE(modal, nullptr);
    EXPECT_TRUE(window->isBlocked());
    EXPECT_FALSE(modal->isBlocked());
    // Destroying the modal's root view lifts the block and closes its surface, leaving only the
    // editor's.
    CObject::destroy(modal->getRootView());
    EXPECT_FALSE(window->isBlocked());
    EXPECT_EQ(platform.getSurfaces().count(), 1);
}

}  // namespace
