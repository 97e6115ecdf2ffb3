// A window's frames on the headless platform: nothing before the first
// paint, the first paint's scale, "render" and log line once per opening;
// the render tick's redraw request snapped to whole points and the paint
// that copies exactly that into the framebuffer; a paint of an empty
// rectangle; the worker count a frame's work and the processor count give;
// errors that reach the handler's caller; and a steady frame of one meter
// that allocates nothing and starts no thread.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Audio/AudioAllocProbe.h"
#include "Core/CResourceTable.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/UI/CWindowEventArgs.h"
#include "Platform/UI/Headless/CHeadlessSurface.h"
#include "UI/CIntervalTimer.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CRenderWorkerPool.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CViewColorTable.h"
#include "UI/CWindowRenderer.h"
#include "UI/FrameTestSupport.h"

extern const CResourceTableEntry gUITestResources[];

namespace {

const CCreatorTableEntry kWindowRendererFrameTestCreators[] = {
    creatorRow<CWindowRenderer>("test:wf-renderer"),
    creatorRow<CUpdateTimer>("test:wf-update-timer"),
    creatorRow<CIntervalTimer>("test:wf-interval-timer"),
    TRV_CREATOR_END,
};

std::string pointsOf(const CPlatformRect& r) {
    char text[96];
    std::snprintf(text, sizeof text, "%g %g %g %g", r.x, r.y, r.width, r.height);
    return text;
}

class WindowFrameTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // Frames here may be painted by workers.
        logViews = false;
        registerTestCreators(kWindowRendererFrameTestCreators);
        CKeyTargetWindow::initRecord();
        CKeyTargetWindow::get()->window = nullptr;
        CView::installViewAccess();
        CResourceTable::registerAll(gUITestResources);
        ASSERT_EQ(takeErrorText(root->loadXMLData(CString("WindowFrameTest.xml"), false)), "");
        ASSERT_EQ(takeErrorText(root->setAttrDouble(CString("VisualScale"), 1.0, true)), "");
        for (const char* tone : {"T0", "T1", "T2", "T3"}) addRealTone(tone, toneOf(tone));
    }
    void TearDown() override {
        CKeyTargetWindow::get()->window = nullptr;
        FrameTest::TearDown();
    }
    static const char* toneOf(const char* name) {
        static const char* tones[] = {"c03020", "2040d0", "30b060", "e0c040"};
        return tones[name[1] - '0'];
    }

    // The root view "main" of width x height design units; it paints
    // nothing itself.
    void makeRoot(int width, int height) {
        CAttrMap attrs;
        attrs.getOrCreate("is-root-view")->value.setFromText(CString("true"));
        attrs.getOrCreate("window-alignment")->value.setFromText(CString("bottom"));
        attrs.getOrCreate("width")->value.setFromText(CString(std::to_string(width).c_str()));
        attrs.getOrCreate("height")->value.setFromText(CString(std::to_string(height).c_str()));
        TestFrameView* made = nullptr;
        ASSERT_EQ(takeErrorText(ui->createChild(&made, CString("test:frame-view"), CString("main"), false, nullptr,
                                                &attrs)),
                  "");
        made->fill = false;
        made->log = false;
        made->record = false;
        main = made;
        ASSERT_EQ(takeErrorText(main->updateLayout()), "");
    }
    // The window of the root view on a surface of the pixel ratio, opened by
    // "content-ready"; its first paint has not happened.
    void openWindow(double pixelRatio) {
        platform->setPixelRatio(pixelRatio);
        CObject* made = nullptr;
        ASSERT_EQ(takeErrorText(main->createChild(&made, CString("test:wf-window"), CString("window"), true, nullptr,
                                                  nullptr)),
                  "");
        window = dynamic_cast<CWindowRenderer*>(made);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(takeErrorText(window->runEvent(CString("content-ready"))), "");
        ASSERT_TRUE(window->isOpen());
        map = window->getSectorMap();
        surface = static_cast<CHeadlessSurface*>(window->getSurface());
        ASSERT_NE(surface, nullptr);
    }
    // The surface's paint of its whole frame, as the system asks for it.
    void paintAll() {
        ASSERT_TRUE(surface->injectPaint(CPlatformRect{0, 0, surface->getFrame().width, surface->getFrame().height}));
    }
    std::string tick() { return takeErrorText(window->runEvent(CString("render-timer"))); }
    // "paint" of a rectangle straight to the window: its error text.
    std::string paint(const CPlatformRect& rect) {
        CAttrMap args;
        CWindowEventArgs::paint(args, rect);
        return takeErrorText(window->runEvent(CString("paint"), args));
    }
    std::vector<std::uint8_t> framebuffer() const {
        const std::uint8_t* p = surface->getFramePixels();
        return std::vector<std::uint8_t>(p, p + std::size_t(surface->getFrameStride()) * surface->getFrameHeight());
    }
    // The framebuffer pixels that differ from before, as their bounding
    // rectangle "x y width height" and their count.
    std::string changedSince(const std::vector<std::uint8_t>& before, int& count) const {
        const std::vector<std::uint8_t> now = framebuffer();
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        count = 0;
        for (int y = 0; y < surface->getFrameHeight(); ++y) {
            for (int x = 0; x < surface->getFrameWidth(); ++x) {
                const std::size_t i = (std::size_t(y) * std::size_t(surface->getFrameWidth()) + std::size_t(x)) * 4;
                if (std::equal(now.begin() + long(i), now.begin() + long(i) + 4, before.begin() + long(i))) continue;
                ++count;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
        }
        if (!count) return "none";
        return std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right - left) + " " +
               std::to_string(bottom - top);
    }
    // A pixel of the framebuffer as the sector bitmaps store it.
    std::uint32_t shown(int x, int y) const {
        const std::uint32_t p = surface->pixelAt(x, y);
        return pixelOf({int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF), int(p >> 24)});
    }

    CWindowRenderer* window = nullptr;
    CHeadlessSurface* surface = nullptr;
};

TEST_F(WindowFrameTest, FirstPaintScalesRendersAndLogsOncePerOpening) {
    ASSERT_NO_FATAL_FAILURE(makeRoot(200, 150));
    TestFrameView* v = frameView(main, "v", 20, 10, 60, 40, "T1");
    ASSERT_NE(v, nullptr);
    ASSERT_NO_FATAL_FAILURE(openWindow(2.0));
    v->listenObject(window->getFullName(), CString("render"), CString("count-render"));

    // Before the first paint a tick does nothing: no redraw request, no
    // "render", the redraw queue kept for the paint.
    v->invalidate();
    EXPECT_EQ(tick(), "");
    EXPECT_TRUE(surface->getInvalidations().isEmpty());
    EXPECT_EQ(v->renders, 0);
    const CViewAreaQueue* queue = main->getArea()->solver()->redrawQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_FALSE(queue->isEmpty());

    const std::string firstLine = "First render time: ";
    const std::string suffix = " // " + utf8(window->getFullName());
    auto logged = [&](const LogCapture& log) {
        int n = 0;
        for (const std::string& line : log.lines) {
            if (line.rfind(firstLine, 0) != 0) continue;
            ++n;
            EXPECT_NE(line.find(" s @ "), std::string::npos) << line;
            EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
        }
        return n;
    };
    {
        LogCapture log;
        paintAll();
        EXPECT_EQ(logged(log), 1);
    }
    EXPECT_EQ(window->getPixelRatio(), 2.0);
    EXPECT_EQ(v->renders, 1);
    ASSERT_FALSE(surface->getInvalidations().isEmpty());
    EXPECT_EQ(pointsOf(surface->getInvalidations().last()), "0 0 200 150");
    // The view at twice its design size.
    EXPECT_EQ(shown(41, 21), tonePixel("T1"));
    EXPECT_EQ(shown(159, 99), tonePixel("T1"));
    EXPECT_EQ(shown(161, 101), 0u);
    {
        LogCapture log;
        paintAll();
        EXPECT_EQ(logged(log), 0);
    }

    // Closed and opened again: a first paint once more.
    window->closeNativeWindow(false);
    EXPECT_EQ(window->getFrameCounter(), 0u);
    ASSERT_EQ(takeErrorText(window->runEvent(CString("content-ready"))), "");
    surface = static_cast<CHeadlessSurface*>(window->getSurface());
    ASSERT_NE(surface, nullptr);
    {
        LogCapture log;
        paintAll();
        EXPECT_EQ(logged(log), 1);
    }
    EXPECT_EQ(shown(41, 21), tonePixel("T1"));
}

TEST_F(WindowFrameTest, TickAsksForTheSnappedRectangleAndThePaintCopiesExactlyIt) {
    ASSERT_NO_FATAL_FAILURE(makeRoot(200, 150));
    TestFrameView* v = frameView(main, "v", 20, 10, 100, 60, "T1");
    TestFrameView* edge = frameView(main, "edge", 180, 130, 20, 20, "T1");
    ASSERT_TRUE(v && edge);
    ASSERT_NO_FATAL_FAILURE(openWindow(2.0));
    paintAll();
    ASSERT_EQ(surface->paintInvalidated(), true);  // the first paint's whole-surface request

    struct Case {
        TestFrameView* view;
        CViewRect rect;      // window pixels, relative to the view
        const char* points;  // the redraw request
        const char* pixels;  // what changes in the framebuffer: all of it
        int count;
    };
    const Case cases[] = {
        // At (40, 20): 41.1 .. 51.4 wide, 20.7 .. 23.9 high -> points 20 .. 26, 10 .. 12.
        {v, {1.1, 0.7, 10.3, 3.2}, "20 10 6 2", "40 20 12 4", 12 * 4},
        // At (360, 260): 395.5 .. 405.5 snaps to 394 .. 406, clamped to 400.
        {edge, {35.5, 35.5, 10.0, 10.0}, "197 147 3 3", "394 294 6 6", 6 * 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        surface->clearRecords();
        const std::vector<std::uint8_t> before = framebuffer();
        c.view->getColorTable()->setSlotName(0, CString("/T2"));
        c.view->invalidateRect(c.rect);
        EXPECT_EQ(tick(), "");
        ASSERT_EQ(surface->getInvalidations().count(), 1);
        EXPECT_EQ(pointsOf(surface->getInvalidations()[0]), c.points);
        ASSERT_TRUE(surface->paintInvalidated());
        int count = 0;
        EXPECT_EQ(changedSince(before, count), c.pixels);
        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(CSectorMap::isEmptyRect(map->dirtyRect()));
    }
}

// A change queued after the render tick asked for its rectangle (a new
// palette arriving while the editor idles) is painted by the paint of that
// rectangle and copied with it: the paint copies what it painted. A paint
// the system asked for (an exposure) copies the rectangle asked for; the
// surface is asked for the rest of a change painted with it, and its next
// paint shows it.
TEST_F(WindowFrameTest, AChangeQueuedAfterTheTickIsShownByThePaintOrAskedOfTheSurface) {
    ASSERT_NO_FATAL_FAILURE(makeRoot(200, 150));
    TestFrameView* first = frameView(main, "first", 10, 10, 40, 40, "T1");
    TestFrameView* later = frameView(main, "later", 120, 80, 60, 50, "T1");
    ASSERT_TRUE(first && later);
    ASSERT_NO_FATAL_FAILURE(openWindow(1.0));
    paintAll();
    surface->clearRecords();
    first->getColorTable()->setSlotName(0, CString("/T2"));
    first->invalidate();
    EXPECT_EQ(tick(), "");
    ASSERT_EQ(surface->getInvalidations().count(), 1);
    const CPlatformRect asked = surface->getInvalidations()[0];
    surface->clearRecords();
    // Before the paint comes.
    later->getColorTable()->setSlotName(0, CString("/T3"));
    later->invalidate();
    ASSERT_TRUE(surface->injectPaint(asked));
    EXPECT_EQ(shown(20, 20), tonePixel("T2"));
    EXPECT_EQ(shown(150, 100), tonePixel("T3")) << "the later change copied with the paint";
    EXPECT_EQ(surface->getInvalidations().count(), 0) << "nothing left to ask for";

    // The same while the system asks for the first view's place.
    first->getColorTable()->setSlotName(0, CString("/T1"));
    first->invalidate();
    later->getColorTable()->setSlotName(0, CString("/T1"));
    later->invalidate();
    surface->clearRecords();
    ASSERT_TRUE(surface->injectPaint(CPlatformRect{10.0, 10.0, 40.0, 40.0}));
    EXPECT_EQ(shown(20, 20), tonePixel("T1"));
    ASSERT_EQ(surface->getInvalidations().count(), 1) << "the rest of the change was not asked for";
    const CPlatformRect rest = surface->getInvalidations()[0];
    EXPECT_TRUE(rest.x <= 120 && rest.y <= 80 && rest.x + rest.width >= 180 && rest.y + rest.height >= 130)
        << pointsOf(rest);
    ASSERT_TRUE(surface->paintInvalidated());
    EXPECT_EQ(shown(150, 100), tonePixel("T1"));
    // Nothing more to ask for.
    EXPECT_EQ(surface->getInvalidations().count(), 1);
}

TEST_F(WindowFrameTest, PaintOfAnEmptyRectangleCopiesNothingButConsumesTheChanges) {
    ASSERT_NO_FATAL_FAILURE(makeRoot(200, 150));
    TestFrameView* v = frameView(main, "v", 20, 10, 100, 60, "T1");
    ASSERT_NE(v, nullptr);
    ASSERT_NO_FATAL_FAILURE(openWindow(1.0));
    paintAll();
    surface->clearRecords();
    const std::vector<std::uint8_t> before = framebuffer();
    v->getColorTable()->setSlotName(0, CString("/T3"));
    v->invalidate();
    EXPECT_EQ(tick(), "");
    ASSERT_FALSE(CSectorMap::isEmptyRect(map->dirtyRect()));
    ASSERT_TRUE(surface->injectPaint(CPlatformRect{0, 0, 0, 0}));
    EXPECT_TRUE(surface->getBlits().isEmpty());
    int count = 0;
    EXPECT_EQ(changedSince(before, count), "none");
    EXPECT_TRUE(CSectorMap::isEmptyRect(map->dirtyRect()));
    EXPECT_EQ(map->dirtySet().count(), 0);
    // The sectors were painted all the same: a later copy shows the change.
    paintAll();
    EXPECT_EQ(shown(30, 20), tonePixel("T3"));
}

TEST_F(WindowFrameTest, FrameWorkersFollowItsWorkAndTheProcessorCount) {
    struct Case {
        int views, size, columns, processors;
        std::uint64_t pixels;
        int workers;
    };
    const Case cases[] = {
        {10, 100, 5, 16, 100000, 0},
        // 2400000 pixels and one paint per view and sector they span: 4 workers.
        {60, 200, 10, 16, 2400000, 4},
        {60, 200, 10, 8, 2400000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.views) + " on " + std::to_string(c.processors));
        if (main) CObject::destroy(main);
        platform->setProcessorCount(c.processors);
        ASSERT_NO_FATAL_FAILURE(makeRoot(c.size * c.columns, c.size * ((c.views + c.columns - 1) / c.columns)));
        static_cast<TestFrameView*>(main)->skip = true;  // only the views' pixels count
        for (int i = 0; i < c.views; ++i) {
            const std::string name = "v" + std::to_string(i);
            TestFrameView* v = frameView(main, name.c_str(), c.size * (i % c.columns), c.size * (i / c.columns), c.size,
                                         c.size, "T0");
            ASSERT_NE(v, nullptr);
        }
        ASSERT_NO_FATAL_FAILURE(openWindow(1.0));
        paintAll();
        EXPECT_EQ(map->framePixels(), c.pixels);
        EXPECT_GE(map->framePaints(), c.views);
        EXPECT_EQ(CRenderWorkerPool::getStats().lastWorkers, c.workers);
        EXPECT_EQ(shown(c.size / 2, c.size / 2), tonePixel("T0"));
    }
}

TEST_F(WindowFrameTest, ErrorsReachTheHandlersCallerWithAFrame) {
    enum class Step { kFirstPaint, kTick, kPaint };
    struct Case {
        const char* what;
        bool failRender, failLayout;
        Step step;
        const char* message;
    };
    const Case cases[] = {
        // The first paint's scale update lays the window out at ratio 2.
        {"scale update", false, true, Step::kFirstPaint, "area update failed"},
        {"render of the first paint", true, false, Step::kFirstPaint, "render failed"},
        {"render of a tick", true, false, Step::kTick, "render failed"},
        {"layout of a tick", false, true, Step::kTick, "area update failed"},
        {"layout of a paint", false, true, Step::kPaint, "area update failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (main) CObject::destroy(main);
        ASSERT_NO_FATAL_FAILURE(makeRoot(200, 150));
        TestFrameView* v = frameView(main, "v", 20, 10, 60, 40, "T1");
        ASSERT_NE(v, nullptr);
        ASSERT_NO_FATAL_FAILURE(openWindow(2.0));
        v->listenObject(window->getFullName(), CString("render"), CString("count-render"));
        const CPlatformRect all{0, 0, 200, 150};
        if (c.step != Step::kFirstPaint) {
            ASSERT_EQ(paint(all), "");
        }
        v->failRender = c.failRender;
        v->failAreaUpdate = c.failLayout;
        // A new size waits in the layout.
        if (c.failLayout && c.step != Step::kFirstPaint) {
            ASSERT_EQ(set(v, "width", "70"), "");
        }
        const std::string error = c.step == Step::kTick ? tick() : paint(all);
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        EXPECT_NE(error.find("CWindowRendererFrame.cpp"), std::string::npos) << error;
        EXPECT_NE(error.find(utf8(window->getFullName())), std::string::npos) << error;
        v->failRender = v->failAreaUpdate = false;
    }
}

TEST_F(WindowFrameTest, SteadyFrameOfAMeterAllocatesNothingAndStartsNoThread) {
    ASSERT_NO_FATAL_FAILURE(makeRoot(750, 200));
    ASSERT_NE(frameView(main, "bg", 0, 0, 750, 200, "T0"), nullptr);
    TestFrameView* meter = frameView(main, "meter", 300, 20, 8, 120, "T1", {{"is-dynamic", "true"}});
    ASSERT_NE(meter, nullptr);
    ASSERT_NO_FATAL_FAILURE(openWindow(2.0));
    paintAll();
    const char* tones[2] = {"/T1", "/T2"};
    auto frame = [&](int i) {
        meter->getColorTable()->setSlotName(0, CString(tones[i % 2]));
        meter->getColorTable()->refresh();
        meter->invalidate();
        surface->clearRecords();
    };
    for (int i = 0; i < 6; ++i) {
        frame(i);
        ASSERT_EQ(tick(), "");
        surface->paintInvalidated();
    }
    frame(0);
    const int idle = CWorkerThreadPool::freeThreadCount();
    const std::uint64_t starts = CRenderWorkerPool::getStats().workerStarts;
    std::string error;
    bool painted = false;
    std::size_t mallocs = 0, chunks = 0;
    {
        AudioAllocProbe probe;
        error = tick();
        painted = surface->paintInvalidated();
        mallocs = probe.mallocCount();
        chunks = probe.chunkGrowth();
    }
    EXPECT_EQ(error, "");
    EXPECT_TRUE(painted);
    EXPECT_EQ(mallocs, 0u);
    EXPECT_EQ(chunks, 0u);
    EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), idle);
    EXPECT_EQ(CRenderWorkerPool::getStats().workerStarts, starts);
    EXPECT_EQ(shown(601, 100), tonePixel("T1"));
}

}  // namespace
