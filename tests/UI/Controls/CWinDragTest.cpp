// The draggable window frame in windows of their own on the headless
// platform (a screen of 1440 x 900 points whose visible part starts at
// y = 25): pointer moves and presses go through the window's surface, as a
// user's would; positions are in screen points. And the error window that a
// view opens with showErrorWindow, whose "copy-to-clipboard" puts its
// message on the clipboard.

#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Platform/CClipboardBackend.h"
#include "UI/ControlWindowTestSupport.h"
#include "UI/Controls/CWinDrag.h"

namespace {

using Records = std::vector<std::string>;

class CWinDragTest : public ControlWindowTest {
protected:
    // The window of a template, its root view's commands recording the
    // press, the moves and the release, placed at (300, 200).
    CountingWindow* open(const char* tmpl, const char* name) {
        CountingWindow* window = openOwn(tmpl, name);
        if (!window) return nullptr;
        for (const char* event : {"mouse-press", "mouse-move", "mouse-release", "mouse-cancel"})
            recordEvent(window->getRootView(), event);
        placeAt(window, 300.0, 200.0);
        recorder->take();
        window->constrains = 0;
        return window;
    }
    static void placeAt(CountingWindow* window, double x, double y) {
        EXPECT_EQ(takeErrorText(window->setAttrDouble(CString("x"), x, false)), "");
        EXPECT_EQ(takeErrorText(window->setAttrDouble(CString("y"), y, true)), "");
    }
    // Where the window's surface is.
    static std::vector<double> framePos(CountingWindow* window) {
        const CPlatformRect frame = window->headless()->getFrame();
        return {frame.x, frame.y};
    }
};

TEST_F(CWinDragTest, DragMovesTheWindowByThePointersOffsetFromThePress) {
    CountingWindow* w = open("test:cw-drag", "drag");
    ASSERT_NE(w, nullptr);
    auto* drag = static_cast<CWinDrag*>(w->getRootView());
    ASSERT_TRUE(drag->isDragEnabled());
    EXPECT_EQ(framePos(w), (std::vector<double>{300.0, 200.0}));

    moveTo(w, 320.0, 220.0);  // over the window: no drag yet
    pressButton(w, true);
    EXPECT_TRUE(drag->isDragging());
    moveTo(w, 350.0, 210.0);  // (+30, -10) from the press
    EXPECT_EQ(w->getAttrDouble("x"), 330.0);
    EXPECT_EQ(w->getAttrDouble("y"), 190.0);
    EXPECT_EQ(framePos(w), (std::vector<double>{330.0, 190.0}));
    moveTo(w, 355.0, 210.0);  // (+35, -10): measured from the press again
    EXPECT_EQ(framePos(w), (std::vector<double>{335.0, 190.0}));
    pressButton(w, false);
    EXPECT_FALSE(drag->isDragging());
    EXPECT_EQ(w->constrains, 1);
    EXPECT_EQ(framePos(w), (std::vector<double>{335.0, 190.0}));
    EXPECT_EQ(recorder->take(), (Records{"mouse-press", "mouse-move", "mouse-move", "mouse-release"}));

    // A second press right where the pointer rests starts from where the
    // first drag left the window.
    pressButton(w, true);
    moveTo(w, 365.0, 210.0);
    EXPECT_EQ(framePos(w), (std::vector<double>{345.0, 190.0}));
    pressButton(w, false);
    EXPECT_EQ(w->constrains, 2);

    // Partly above the screen's visible part: the release brings it back.
    // The press is near the window's bottom (it is 135 points high), so
    // that steps of 100 points up keep the pointer over it.
    moveTo(w, 350.0, 310.0);
    pressButton(w, true);
    for (double y : {210.0, 110.0}) moveTo(w, 350.0, y);
    EXPECT_EQ(framePos(w), (std::vector<double>{345.0, -10.0}));
    pressButton(w, false);
    EXPECT_EQ(w->constrains, 3);
    EXPECT_EQ(framePos(w), (std::vector<double>{345.0, 25.0}));
}

// The moves of a drag reach the title bar wherever the pointer is: over the
// caption that covers it, and off the window before the window follows.
TEST_F(CWinDragTest, TitleBarDragsTheWindowWhereverThePointerGoes) {
    CountingWindow* w = openOwn("test:cw-title", "titled");
    ASSERT_NE(w, nullptr);
    placeAt(w, 300.0, 200.0);
    moveTo(w, 320.0, 205.0);  // over the caption
    pressButton(w, true);
    moveTo(w, 350.0, 215.0);
    EXPECT_EQ(framePos(w), (std::vector<double>{330.0, 210.0}));
    moveTo(w, 620.0, 515.0);  // far off the window at (330, 210)
    EXPECT_EQ(framePos(w), (std::vector<double>{600.0, 510.0}));
    pressButton(w, false);
    EXPECT_EQ(w->constrains, 1);
}

TEST_F(CWinDragTest, WindowThatIsNotDraggableNeverMoves) {
    CountingWindow* w = open("test:cw-fixed", "fixed");
    ASSERT_NE(w, nullptr);
    auto* drag = static_cast<CWinDrag*>(w->getRootView());
    EXPECT_FALSE(drag->isDragEnabled());
    moveTo(w, 320.0, 220.0);
    pressButton(w, true);
    moveTo(w, 350.0, 210.0);
    pressButton(w, false);
    EXPECT_FALSE(drag->isDragging());
    EXPECT_EQ(framePos(w), (std::vector<double>{300.0, 200.0}));
    EXPECT_EQ(w->constrains, 0);
    EXPECT_EQ(recorder->take(), (Records{"mouse-press", "mouse-release"}));
}

// A press that the window cancels ends the drag as a release would; later
// moves leave the window alone.
TEST_F(CWinDragTest, CancelledPressEndsTheDrag) {
    CountingWindow* w = open("test:cw-drag", "drag");
    ASSERT_NE(w, nullptr);
    auto* drag = static_cast<CWinDrag*>(w->getRootView());
    moveTo(w, 320.0, 220.0);
    pressButton(w, true);
    moveTo(w, 350.0, 210.0);
    ASSERT_EQ(run(drag, "mouse-cancel"), "");
    EXPECT_FALSE(drag->isDragging());
    EXPECT_EQ(w->constrains, 1);
    moveTo(w, 380.0, 210.0);
    EXPECT_EQ(framePos(w), (std::vector<double>{330.0, 190.0}));
    EXPECT_EQ(recorder->take(), (Records{"mouse-press", "mouse-move", "mouse-cancel"}));
}

TEST_F(CWinDragTest, UnresolvedWindowStartsNoDrag) {
    CView* top = rootView("orphan", {{"window", "ui.no-such-window"}, {"is-window-draggable", "true"}});
    ASSERT_NE(top, nullptr);
    auto* drag = static_cast<CWinDrag*>(view(top, "bar", {}, "ui:window-drag"));
    ASSERT_NE(drag, nullptr);
    EXPECT_TRUE(drag->isDragEnabled());
    LogCapture log;
    ASSERT_EQ(run(drag, "mouse-press", {{"x", "5"}, {"y", "5"}}), "");
    EXPECT_FALSE(drag->isDragging());
    EXPECT_TRUE(log.contains("Target object not found: ui.no-such-window"));
    ASSERT_EQ(run(drag, "mouse-move", {{"x", "9"}, {"y", "5"}}), "");
    ASSERT_EQ(run(drag, "mouse-release", {{"x", "9"}, {"y", "5"}}), "");
}

// ---- Error window ----

class CWinErrorMessageTest : public ControlWindowTest {
protected:
    void SetUp() override {
        ControlWindowTest::SetUp();
        setClipboardBackend(&clipboard);
    }
    void TearDown() override {
        setClipboardBackend(nullptr);
        ControlWindowTest::TearDown();
    }
    // The clipboard's one text, as its UTF-8 bytes.
    std::string clipboardBytes() {
        EXPECT_EQ(clipboard.getItemCount(), 1);
        CString type;
        EXPECT_TRUE(clipboard.getFlavourType(0, 0, type));
        EXPECT_TRUE(type.equals(kClipboardUtf8Text));
        CByteBuffer data;
        EXPECT_TRUE(clipboard.copyFlavourData(0, 0, data));
        return std::string(reinterpret_cast<const char*>(data.data()), data.size());
    }

    CMemoryClipboard clipboard;
};

TEST_F(CWinErrorMessageTest, CopyPutsTheMessageOnTheClipboardAsItIs) {
    ASSERT_NE(openMain(true), nullptr);
    PopupTestView* owner =
        placedView(main->getRootView(), "owner", 10, 20, 40, 10, {{"win-error-message-tag", "test:cw-error"}});
    ASSERT_NE(owner, nullptr);
    const struct {
        const char* what;
        const char* message;  // UTF-8
    } cases[] = {
        {"an empty message", ""},
        {"characters beyond Latin-1", "Gr\xC3\xB6\xC3\x9F" "e \xE2\x80\x93 5 \xE2\x82\xAC \xF0\x9D\x84\x9E"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clipboard.clear();
        EXPECT_TRUE(owner->showErrorWindow(TRV_ERROR("@trvstr_Test_copy %1", CString::fromUtf8(c.message)),
                                           CString("Title"), true));
        // A second error window replaces the first once that has gone.
        if (number > 0) {
            deliver();
            platform.advance(1000);
            deliver();
        }
        ++number;
        CObject* window = ui->findObject(CString(("ui.main.owner.popup-" + std::to_string(number)).c_str()));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(utf8(window->getAttrStr("title-message")), c.message);
        ASSERT_EQ(run(window, "copy-to-clipboard"), "");
        EXPECT_EQ(clipboardBytes(), c.message);
    }
}

}  // namespace
