// The text view in a window on the headless platform, read from the
// framebuffer: its rows and glyphs after the first paint at pixel ratios 1
// and 2, a render tick that finds nothing changed asks for no redraw, and a
// new hover reaches the framebuffer at the next frame.
//
// At UI scale s (the visual scale 1 times the pixel ratio) the view at
// (10, 20) design units starts at (10 s, 20 s); its rows are ceil(8 s x
// 0.9998 + 2 s) high; a glyph's block spans 8 s rows above its baseline,
// ceil(line) - 2 s below the row's top; 'a'..'z' advance 7.6 s cut to whole
// pixels.

#include <cmath>
#include <string>
#include <vector>

#include "Platform/UI/CWindowEventArgs.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "UI/CIntervalTimer.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CUpdateTimer.h"
#include "UI/CWindowRenderer.h"
#include "UI/TextViewTestSupport.h"

namespace {

const CCreatorTableEntry kTextViewFrameTestCreators[] = {
    creatorRow<CWindowRenderer>("test:tvf-renderer"),
    creatorRow<CUpdateTimer>("test:tvf-update-timer"),
    creatorRow<CIntervalTimer>("test:tvf-interval-timer"),
    TRV_CREATOR_END,
};

class CTextViewFrameTest : public TextViewTest {
protected:
    void SetUp() override {
        TextViewTest::SetUp();
        registerTestCreators(kTextViewFrameTestCreators);
        CKeyTargetWindow::initRecord();
        CKeyTargetWindow::get()->window = nullptr;
        CView::installViewAccess();
        ASSERT_EQ(takeErrorText(root->loadXMLData(CString("TextViewFrame.xml"), false)), "");
        ASSERT_EQ(takeErrorText(root->setAttrDouble(CString("VisualScale"), 1.0, true)), "");
        const std::pair<const char*, const char*> tones[] = {{"Text", "c03020"},  {"Text1", "2040d0"},
                                                             {"Hover", "303030"}, {"Select", "505050"}};
        for (const auto& [name, tone] : tones) addRealTone(name, tone);
        background = pixelOf({0, 0, 0, 0});
    }
    void TearDown() override {
        CKeyTargetWindow::get()->window = nullptr;
        TextViewTest::TearDown();
    }

    // The root view and a list view in it; then the window at the pixel
    // ratio, opened and painted whole.
    void open(double pixelRatio) {
        CObject* made = make(ui, "main", "test:view-view",
                             {{"is-root-view", "true"}, {"window-alignment", "bottom"}, {"width", "400"}, {"height", "300"}});
        main = dynamic_cast<CView*>(made);
        ASSERT_NE(main, nullptr);
        layOut();
        ASSERT_NE(valueList("items", {"ab", "a[C1]b", "cd"}), nullptr);
        list = textView("list", {{"text-source", "ui.items"},
                                 {"text-source-single-value", "-1"},
                                 {"text-color", "/Text"},
                                 {"text-color1", "/Text1"},
                                 {"paragraph-hover-color", "/Hover"},
                                 {"paragraph-select-color", "/Select"},
                                 {"is-paragraph-selectable", "true"},
                                 {"is-paragraph-hoverable", "true"}});
        ASSERT_NE(list, nullptr);

        platform->setPixelRatio(pixelRatio);
        scale = pixelRatio;
        CObject* windowObject = nullptr;
        ASSERT_EQ(takeErrorText(main->createChild(&windowObject, CString("test:tvf-window"), CString("window"), true,
                                                  nullptr, nullptr)),
                  "");
        window = dynamic_cast<CWindowRenderer*>(windowObject);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(takeErrorText(window->runEvent(CString("content-ready"))), "");
        surface = static_cast<CHeadlessSurface*>(window->getSurface());
        ASSERT_NE(surface, nullptr);
        ASSERT_TRUE(surface->injectPaint(CPlatformRect{0, 0, surface->getFrame().width, surface->getFrame().height}));
    }
    // A render tick and, when it asked for one, the paint of its rectangle.
    void frame() {
        ASSERT_EQ(takeErrorText(window->runEvent(CString("render-timer"))), "");
        surface->paintInvalidated();
    }
    std::uint32_t shown(int x, int y) const {
        const std::uint32_t p = surface->pixelAt(x, y);
        return pixelOf({int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF), int(p >> 24)});
    }
    int rowMid(int k) const {
        return int(20.0 * scale + k * std::ceil(8.0 * scale * 0.9998 + 2.0 * scale) +
                   std::ceil(8.0 * scale * 0.9998 + 2.0 * scale) / 2.0);
    }
    int glyphMidY(int k) const {
        const double line = std::ceil(8.0 * scale * 0.9998 + 2.0 * scale);
        const double baseline = 20.0 * scale + k * line + line - std::ceil(2.0 * scale);
        return int(baseline - 4.0 * scale);
    }
    int glyphMidX(int j) const {
        const int advance = int(std::floor(7.6 * scale));
        return int(10.0 * scale) + j * advance + advance / 2;
    }
    void checkFirstPaint() {
        // The selected row 0 is filled right of its glyphs; row 1 shows 'a'
        // in the text colour and 'b' in colour 1.
        EXPECT_EQ(shown(int(100.0 * scale), rowMid(0)), tonePixel("Select"));
        EXPECT_EQ(shown(glyphMidX(0), glyphMidY(1)), tonePixel("Text"));
        EXPECT_EQ(shown(glyphMidX(1), glyphMidY(1)), tonePixel("Text1"));
        EXPECT_EQ(shown(int(100.0 * scale), rowMid(2)), background);
        EXPECT_EQ(shown(int(5.0 * scale), rowMid(1)), background);  // left of the view
    }

    CTextView* list = nullptr;
    CWindowRenderer* window = nullptr;
    CHeadlessSurface* surface = nullptr;
    std::uint32_t background = 0;
};

}  // namespace

TEST_F(CTextViewFrameTest, FirstPaintAtRatio1) {
    open(1.0);
    checkFirstPaint();
}

TEST_F(CTextViewFrameTest, FirstPaintAtRatio2) {
    open(2.0);
    checkFirstPaint();
}

// Nothing changed: the tick asks for no redraw. A new hover: the next frame
// shows it, the selected row unchanged.
TEST_F(CTextViewFrameTest, UnchangedFrameAndNewHover) {
    open(2.0);
    frame();
    surface->clearRecords();
    frame();
    EXPECT_TRUE(surface->getInvalidations().isEmpty());

    list->getTextWrapper()->mouseMove(false, 5.0, rowMid(2) - 20.0 * scale);
    ASSERT_EQ(list->getTextWrapper()->hoveredParagraph, 2);
    frame();
    EXPECT_FALSE(surface->getInvalidations().isEmpty());
    EXPECT_EQ(shown(int(100.0 * scale), rowMid(2)), tonePixel("Hover"));
    EXPECT_EQ(shown(int(100.0 * scale), rowMid(0)), tonePixel("Select"));
}
