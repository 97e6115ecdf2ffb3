// Surfaces of the headless back-end: the window events with their exact
// argument maps, the framebuffer with its invalidations and blits, and the
// scripted pointer, screens and focus.

#include "Platform/UI/Headless/CHeadlessSurface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "Platform/UI/RecordingWindow.h"

namespace {

using Args = RecordingWindow::Args;

// Each test gets a headless platform and a RecordingWindow made under its registered tag as a
// child of root. open() creates a surface from that platform, sends its events to the window and
// hands ownership to a unique_ptr.
class CHeadlessSurfaceTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        RecordingWindow::registerClass();
        window = static_cast<RecordingWindow*>(makeChild(root, "test:recording-window", "window"));
    }
    std::unique_ptr<CHeadlessSurface> open(CNativeSurface::Params params) {
        auto* surface = static_cast<CHeadlessSurface*>(platform.createSurface(params));
        surface->setEventTarget(window);
        return std::unique_ptr<CHeadlessSurface>(surface);
    }
    // A surface at the origin with a parent handle, which makes it embedded: its opener's
    // top-level frame is the host window's.
    static CNativeSurface::Params embedded(double width, double height) {
        CNativeSurface::Params params;
        params.frame = CPlatformRect{0.0, 0.0, width, height};
        params.parent = 0x4200001;
        return params;
    }

    CHeadlessPlatform platform;
    RecordingWindow* window = nullptr;
};

TEST_F(CHeadlessSurfaceTest, InjectorsSendTheWindowEventsWithTheirExactArguments) {
    CNativeSurface::Params params = embedded(300, 200);
    params.acceptsDroppedFiles = true;
    auto surface = open(params);
    platform.pointer.setPosition(120.5, 64.25);
    platform.pointer.setButtons(CPlatformPointer::kButtonLeft);
    platform.pointer.setModifiers(CPlatformPointer::kModifierShift | CPlatformPointer::kModifierControl);
    const CString files[] = {CString("/tmp/a.aprs"), CString("/tmp/b c.abnk")};

    // Pointer arguments shared by the mouse events at (120.5, 64.25).
    const Args at{{"is-button-l", "i:1"}, {"is-button-r", "i:0"}, {"is-alt", "i:0"}, {"is-ctrl", "i:1"},
                  {"is-shift", "i:1"},    {"x", "r:120.5"},        {"y", "r:64.25"}};
    // Returns a copy of base in which each entry of more is added or replaced. The move case uses
    // this to swap in its own x and y.
    auto with = [](Args base, const Args& more) {
        for (const auto& [name, value] : more) base[name] = value;
        return base;
    };
    struct Case {
        const char* what;
        std::function<bool()> inject;
        const char* event;  // null: nothing is sent
        Args args;
    };
    // Button codes pass through as given: 'L' and 'R' arrive as 76 and 82. Only a click count of
    // exactly 2 sets is-double-click, so a triple click reports 0. Buttons 3 and 4 go out as
    // mouse-xbutton with xbutton 2 and 1. The wheel keeps only the sign of its delta, and 0.005
    // sends nothing at all. A key press carries the modifiers but no position. A second
    // close-window sends nothing.
    const std::vector<Case> cases = {
        {"left press, first click", [&] { return surface->injectMouseButton('L', true, 1); }, "mouse-button",
         with(at, {{"button", "i:76"}, {"is-button-down", "i:1"}, {"is-double-click", "i:0"}})},
        {"right release of a double click", [&] { return surface->injectMouseButton('R', false, 2); },
         "mouse-button", with(at, {{"button", "i:82"}, {"is-button-down", "i:0"}, {"is-double-click", "i:1"}})},
        {"triple click", [&] { return surface->injectMouseButton('L', true, 3); }, "mouse-button",
         with(at, {{"button", "i:76"}, {"is-button-down", "i:1"}, {"is-double-click", "i:0"}})},
        {"middle button", [&] { return surface->injectMouseButton(2, true, 1); }, "mouse-button",
         with(at, {{"button", "i:2"}, {"is-button-down", "i:1"}, {"is-double-click", "i:0"}})},
        {"fourth button", [&] { return surface->injectMouseButton(3, true, 1); }, "mouse-xbutton",
         with(at, {{"button", "i:3"}, {"xbutton", "i:2"}, {"is-button-down", "i:1"}, {"is-double-click", "i:0"}})},
        {"fifth button", [&] { return surface->injectMouseButton(4, false, 1); }, "mouse-xbutton",
         with(at, {{"button", "i:4"}, {"xbutton", "i:1"}, {"is-button-down", "i:0"}, {"is-double-click", "i:0"}})},
        {"wheel down", [&] { return surface->injectMouseWheel(-0.5); }, "mouse-wheel", with(at, {{"delta", "i:-1"}})},
        {"wheel up", [&] { return surface->injectMouseWheel(3.0); }, "mouse-wheel", with(at, {{"delta", "i:1"}})},
        {"tiny wheel", [&] { return surface->injectMouseWheel(0.005); }, nullptr, {}},
        {"key", [&] { return surface->injectKeyPress(0xE005); }, "key-press",
         {{"is-alt", "i:0"}, {"is-ctrl", "i:1"}, {"is-shift", "i:1"}, {"keycode", "i:57349"}}},
        {"paint", [&] { return surface->injectPaint(CPlatformRect{4, 8, 15.5, 16}); }, "paint",
         {{"x", "r:4"}, {"y", "r:8"}, {"width", "r:15.5"}, {"height", "r:16"}}},
        {"drop", [&] { return surface->injectDropFiles(files, 2); }, "drop-files",
         {{"count", "i:2"}, {"0", "s:/tmp/a.aprs"}, {"1", "s:/tmp/b c.abnk"}, {"x", "r:120.5"}, {"y", "r:64.25"}}},
        {"exit", [&] { return surface->injectMouseExit(); }, "mouse-exit", {}},
        {"pixel ratio", [&] { return surface->injectPixelRatio(2.0); }, "update-pixel-size", {}},
        {"move", [&] { return surface->injectMouseMove(10, 20.75); }, "mouse-move",
         with(at, {{"x", "r:10"}, {"y", "r:20.75"}})},
        {"destroyed by the host", [&] { return surface->injectCloseWindow(); }, "close-window", {}},
        {"destroyed again", [&] { return surface->injectCloseWindow(); }, nullptr, {}},
    };
    // Each case starts from an empty record. An injector returns true exactly when it sent an
    // event, and then exactly one event with exactly the expected arguments is recorded.
    for (const Case& c : cases) {
        window->events.clear();
        EXPECT_EQ(c.inject(), c.event != nullptr) << c.what;
        if (!c.event) {
            EXPECT_TRUE(window->events.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(window->events.size(), 1u) << c.what;
        EXPECT_EQ(window->events[0].name, c.event) << c.what;
        EXPECT_EQ(window->events[0].args, c.args) << c.what;
    }
    // Injecting a move also moves the platform's pointer, so the last case leaves it at (10,
    // 20.75).
    double x = 0, y = 0;
    platform.pointer.getPosition(x, y);
    EXPECT_EQ(x, 10.0);
    EXPECT_EQ(y, 20.75);
}

TEST_F(CHeadlessSurfaceTest, NothingIsSentWithoutATargetOrToADropRefusingSurface) {
    auto surface = open(embedded(100, 100));
    const CString file("/x");
    // The surface was opened without acceptsDroppedFiles, so the drop is refused even though a
    // target is set.
    EXPECT_FALSE(surface->injectDropFiles(&file, 1));
    surface->setEventTarget(nullptr);
    EXPECT_FALSE(surface->injectMouseExit());
    EXPECT_TRUE(window->events.empty());
}

TEST_F(CHeadlessSurfaceTest, BlitsDuringPaintLandInTheFramebufferAtThePixelRatio) {
    // The ratio in force when the surface is created scales its framebuffer: 10 x 5 points becomes
    // 20 x 10 pixels.
    platform.setPixelRatio(2.0);
    auto surface = open(embedded(10, 5));
    EXPECT_EQ(surface->getFrameWidth(), 20);
    EXPECT_EQ(surface->getFrameHeight(), 10);

    // A 4 x 4 bitmap (stride of 5 pixels): pixel (x, y) = R x, G y, B 7.
    const std::int32_t stride = 5 * 4;
    // Four rows of 20 bytes. Each 4-byte pixel holds x, y and 7 in its first three bytes and 0 in
    // the fourth.
    std::vector<std::uint8_t> bitmap(std::size_t(stride) * 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = &bitmap[std::size_t(y * stride + x * 4)];
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 7;
        }
    // Packs the bytes as pixelAt reports them: the first byte lowest, the fourth (0) highest.
    auto pixel = [](int x, int y) { return std::uint32_t(x) | std::uint32_t(y) << 8 | 7u << 16; };

    // A blit outside a paint is refused and not recorded.
    EXPECT_FALSE(surface->blit(bitmap.data(), stride, {0, 0, 2, 2}, {0, 0, 1, 1})) << "outside paint";
    // onEvent runs inside record, so these blits happen while the paint event is being delivered.
    window->onEvent = [&](const RecordingWindow::Event& event) {
        if (event.name != "paint") return;
        // One to one: 2 x 2 pixels at point (3, 2) = pixel (6, 4).
        EXPECT_TRUE(surface->blit(bitmap.data(), stride, {1, 1, 2, 2}, {3, 2, 1, 1}));
        // Stretched: one pixel over 2 x 1 points.
        EXPECT_TRUE(surface->blit(bitmap.data(), stride, {3, 0, 1, 1}, {0, 0, 2, 1}));
        // A null bitmap is refused and not recorded, which is why only two blits are listed.
        EXPECT_FALSE(surface->blit(nullptr, stride, {0, 0, 1, 1}, {0, 0, 1, 1}));
    };
    surface->injectPaint(CPlatformRect{0, 0, 10, 5});

    ASSERT_EQ(surface->getBlits().count(), 2);
    EXPECT_EQ(surface->getBlits()[0].source, (CPlatformPixelRect{1, 1, 2, 2}));
    EXPECT_EQ(surface->getBlits()[0].destination, (CPlatformRect{3, 2, 1, 1}));
    // Destination (3, 2, 1, 1) in points is pixels (6, 4) to (7, 5) at ratio 2. The 2 x 2 source
    // from (1, 1) therefore maps one to one: pixel (6, 4) holds source (1, 1).
    EXPECT_EQ(surface->pixelAt(6, 4), pixel(1, 1));
    EXPECT_EQ(surface->pixelAt(7, 4), pixel(2, 1));
    EXPECT_EQ(surface->pixelAt(6, 5), pixel(1, 2));
    EXPECT_EQ(surface->pixelAt(7, 5), pixel(2, 2));
    EXPECT_EQ(surface->pixelAt(8, 4), 0u) << "nothing beyond the destination";
    // Destination (0, 0, 2, 1) in points is 4 x 2 pixels, all filled with source pixel (3, 0).
    // Column 4 stays 0.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y) EXPECT_EQ(surface->pixelAt(x, y), pixel(3, 0)) << x << "," << y;
    EXPECT_EQ(surface->pixelAt(4, 0), 0u);
}

TEST_F(CHeadlessSurfaceTest, InvalidationsAreRecordedAndPaintedAsOneRectangle) {
    auto surface = open(embedded(200, 100));
    // The two rectangles span x 10 to 30 and 50 to 60, and y 10 to 30 and 5 to 15. Their bounding
    // rectangle is (10, 5, 50, 25).
    surface->invalidate(CPlatformRect{10, 10, 20, 20});
    surface->invalidate(CPlatformRect{50, 5, 10, 10});
    surface->invalidate(CPlatformRect{0, 0, 0, 5});  // empty: ignored
    ASSERT_EQ(surface->getInvalidations().count(), 2);
    // One paint of the bounding rectangle is sent and the list is cleared, so a second call has
    // nothing to paint and returns false.
    EXPECT_TRUE(surface->paintInvalidated());
    ASSERT_EQ(window->events.size(), 1u);
    EXPECT_EQ(window->events[0].args,
              (Args{{"x", "r:10"}, {"y", "r:5"}, {"width", "r:50"}, {"height", "r:25"}}));
    EXPECT_FALSE(surface->paintInvalidated()) << "painted already";
}

TEST_F(CHeadlessSurfaceTest, PointerWarpsAndCursorCallsAreRecorded) {
    platform.pointer.setPosition(5, 5);
    // Warps are recorded in order and move the pointer. The earlier setPosition is not counted as
    // a warp.
    platform.pointer.warp(300, 200.5);
    platform.pointer.setCursorHidden(true);
    platform.pointer.warp(310, 200.5);
    platform.pointer.setCursorHidden(false);
    const auto& warps = platform.pointer.getWarps();
    ASSERT_EQ(warps.count(), 2);
    EXPECT_EQ(warps[0].x, 300.0);
    EXPECT_EQ(warps[1].x, 310.0);
    EXPECT_EQ(warps[1].y, 200.5);
    double x = 0, y = 0;
    platform.pointer.getPosition(x, y);
    EXPECT_EQ(x, 310.0) << "a warp moves the pointer";
    // Cursor calls are recorded as 1 for hide and 0 for show.
    ASSERT_EQ(platform.pointer.getCursorCalls().count(), 2);
    EXPECT_EQ(platform.pointer.getCursorCalls()[0], 1);
    EXPECT_EQ(platform.pointer.getCursorCalls()[1], 0);
    EXPECT_FALSE(platform.pointer.isCursorHidden());
}

TEST_F(CHeadlessSurfaceTest, ScreensFocusOpenersAndTheProcessorCountAreScripted) {
    // The scripted screen list is emptied first, so only the two screens added here are reported.
    platform.screens.clearScreens();
    platform.screens.addScreen({0, 0, 2560, 1440}, {0, 30, 2560, 1410});
    platform.screens.addScreen({2560, 0, 1920, 1080}, {2560, 0, 1920, 1080});
    EXPECT_EQ(platform.getScreens()->getCount(), 2);
    EXPECT_EQ(platform.getScreens()->getVisibleFrame(0), (CPlatformRect{0, 30, 2560, 1410}));
    EXPECT_EQ(platform.getScreens()->getFrame(1).x, 2560.0);
    platform.setProcessorCount(12);
    EXPECT_EQ(platform.getProcessorCount(), 12);

    // The frame the embedded editor and its popups report as their opener's top-level frame.
    platform.setHostWindowFrame({100, 50, 800, 600});
    auto editor = open(embedded(400, 300));
    CNativeSurface::Params popupParams;
    popupParams.kind = CNativeSurface::Kind::kWindow;
    popupParams.isPopup = true;
    popupParams.opener = editor.get();
    popupParams.frame = {150, 120, 80, 40};
    auto popup = open(popupParams);
    CNativeSurface::Params ownParams;
    ownParams.kind = CNativeSurface::Kind::kWindow;
    ownParams.frame = {10, 20, 300, 200};
    auto own = open(ownParams);
    // The same popup parameters, now opened by the own window, whose frame is its own top-level
    // frame.
    popupParams.opener = own.get();
    auto ownPopup = open(popupParams);
    // The top-level window of the opener: the host's for the embedded
    // editor and its popups, the window itself for an own window.
    EXPECT_EQ(editor->getOpenerTopLevelFrame(), (CPlatformRect{100, 50, 800, 600}));
    EXPECT_EQ(popup->getOpenerTopLevelFrame(), (CPlatformRect{100, 50, 800, 600}));
    EXPECT_EQ(ownPopup->getOpenerTopLevelFrame(), (CPlatformRect{10, 20, 300, 200}));
    // getLastSurface gives the most recently created surface.
    EXPECT_EQ(platform.getLastSurface(), ownPopup.get());

    editor->setKeyboardFocus();
    popup->setKeyboardFocus();
    EXPECT_TRUE(editor->hasKeyboardFocus()) << "a popup never takes the focus";
    EXPECT_FALSE(popup->hasKeyboardFocus());
    // Only one surface holds the focus: the own window takes it from the editor.
    own->setKeyboardFocus();
    EXPECT_FALSE(editor->hasKeyboardFocus());
    EXPECT_TRUE(own->hasKeyboardFocus());

    own->raise();
    own->iconify();
    own->close();
    // raise, iconify and close are recorded on the surface itself.
    EXPECT_EQ(own->getRaiseCount(), 1);
    EXPECT_TRUE(own->isIconified());
    EXPECT_TRUE(own->isClosed());
    EXPECT_TRUE(window->events.empty()) << "closing from our side sends nothing";
    ownPopup.reset();
    // Four surfaces were opened. Destroying one leaves three in the platform's list.
    EXPECT_EQ(platform.getSurfaces().count(), 3);
}

}  // namespace
