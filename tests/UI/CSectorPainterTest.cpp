// Frame work on a window's sector map: the dirty rectangle snapped to whole
// points, the prepares (once per frame, after the inherited-disabled flag
// and the colour state are set; nothing for a transparent view), opaque
// covers that cut the views beneath into pieces, the background cache of a
// sector around its dynamic views (the views it restores are not
// prepared), views that moved or came since the last frame, a sector whose
// bitmap cannot be made,
// and a steady frame that allocates nothing and starts no thread.

#include "UI/CSectorPainter.h"

#include <string>
#include <vector>

#include "Audio/AudioAllocProbe.h"
#include "Core/CWorkerThreadPool.h"
#include "Other/CLinearBitmapDC.h"
#include "UI/CRenderWorkerPool.h"
#include "UI/CSector.h"
#include "UI/CViewColorTable.h"
#include "UI/FrameTestSupport.h"

namespace {

std::string rectOf(const CPlatformPixelRect& r) {
    return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
           std::to_string(r.height);
}

std::vector<std::string> clipsOf(const std::vector<FramePaint>& paints) {
    std::vector<std::string> out;
    for (const FramePaint& p : paints) out.push_back(rectOf(p.clip));
    return out;
}

class SectorPainterTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        for (const char* tone : {"T0", "T1", "T2", "T3", "T4"}) addRealTone(tone, toneOf(tone));
        addRealTone("T0_Hover", "123456");
    }
    static const char* toneOf(const char* name) {
        static const char* tones[] = {"c03020", "2040d0", "30b060", "e0c040", "803090"};
        return tones[name[1] - '0'];
    }
    // A new window in place of the last one.
    void freshWindow(int width, int height, double pixelRatio) {
        if (main) CObject::destroy(main);
        main = nullptr;
        makeWindow(width, height, pixelRatio);
        framePaints().clear();
    }
};

// ---- Snapping ----

TEST(SectorPainterSnap, DirtyRectangleSnapsOutwardToWholePointsInsideTheExtent) {
    struct Case {
        CViewRect rect;
        double scale;
        const char* expected;
    };
    const CPlatformPixelRect extent{0, 0, 400, 300};
    const Case cases[] = {
        // 10.3 pixels wide at ratio 2: edges on even pixels (2.6 -> 2 points,
        // 7.75 -> 8 points).
        {{5.2, 3.0, 10.3, 4.0}, 2.0, "4 2 12 6"},
        {{0.5, 0.5, 1.0, 1.0}, 1.0, "0 0 2 2"},
        // Ratio 1.5: 10 / 1.5 = 6.67 -> 6 points = 9 pixels; 11 / 1.5 -> 8 points = 12.
        {{10.0, 10.0, 1.0, 1.0}, 1.5, "9 9 3 3"},
        // Clamped to the extent.
        {{395.0, -3.0, 20.0, 10.0}, 2.0, "394 0 6 8"},
        // Nothing of it inside.
        {{410.0, 20.0, 5.0, 5.0}, 2.0, "0 0 0 0"},
        {{0.0, 0.0, 0.0, 0.0}, 2.0, "0 0 0 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rectOf(CSectorPainter::snapRect(c.rect, c.scale, extent)), c.expected)
            << c.rect.x << " " << c.rect.y << " " << c.rect.width << " " << c.rect.height << " @ " << c.scale;
    }
}

// ---- Prepare ----

TEST_F(SectorPainterTest, ViewsArePreparedOncePerFrameInTheirStateAndTransparentOnesNever) {
    makeWindow(400, 300, 1.0);
    // Over the four sectors of columns 0-1, rows 0-1 (cells of 240 x 144).
    TestFrameView* span = frameView(main, "span", 200, 100, 100, 100, "T1");
    TestFrameView* faint = frameView(main, "faint", 10, 10, 50, 50, "T1", {{"opacity", "0.004"}});
    TestFrameView* off = frameView(main, "off", 10, 200, 80, 60, "T2", {{"is-disabled", "true"}});
    TestFrameView* inner = frameView(off, "inner", 5, 5, 20, 20, "T3");
    TestFrameView* hover = frameView(main, "hover", 300, 20, 40, 40, "T0", {{"has-view-states", "true"}});
    TestFrameView* low = frameView(main, "low", 10, 290, 30, 8, "T0");
    ASSERT_TRUE(span && faint && off && inner && hover && low);
    setCrossFade(hover, 0.0, "Hover", "", "", "");

    ASSERT_EQ(frame(), "");
    EXPECT_EQ(span->prepares, 1);
    EXPECT_EQ(paintsOf("span").size(), 4u);
    EXPECT_EQ(faint->prepares, 0);
    EXPECT_TRUE(paintsOf("faint").empty());
    EXPECT_TRUE(inner->preparedDisabled);
    EXPECT_FALSE(span->preparedDisabled);
    EXPECT_EQ(hover->preparedState, "Hover");
    EXPECT_EQ(span->preparedState, "");

    // A static view that changes repaints its sectors whole: their views
    // are prepared again, once each; a sector it does not touch is left.
    span->invalidate();
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(span->prepares, 2);
    EXPECT_EQ(hover->prepares, 2);  // sector (1, 0)
    EXPECT_EQ(inner->prepares, 2);  // sector (0, 1)
    EXPECT_EQ(low->prepares, 1);    // sector (0, 2)
    EXPECT_EQ(faint->prepares, 0);
}

// ---- Covers ----

TEST_F(SectorPainterTest, OpaqueViewCutsTheStaticViewBeneathIntoPieces) {
    struct Case {
        const char* what;
        FrameAttrs coverAttrs;
        double coverOpacity;
        std::vector<std::string> underClips;
    };
    const std::vector<std::string> whole = {"0 0 200 120"};
    // Left and right full-height strips, then above and below between them.
    const std::vector<std::string> pieces = {"0 0 60 120", "100 0 100 120", "60 0 40 40", "60 60 40 60"};
    const Case cases[] = {
        {"opaque", {{"opacity", "0.995"}, {"opaque-border", "0"}}, 1.0, pieces},
        {"translucent", {{"opacity", "0.98"}, {"opaque-border", "0"}}, 1.0, whole},
        {"drawn translucent", {{"draw-opacity", "0.98"}, {"opaque-border", "0"}}, 1.0, whole},
        {"no opaque rectangle", {}, 1.0, whole},
        {"cover opacity below 0.99", {{"opaque-border", "0"}}, 0.5, whole},
        {"dynamic", {{"opaque-border", "0"}, {"is-dynamic", "true"}}, 1.0, whole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshWindow(400, 300, 1.0);
        TestFrameView* under = frameView(main, "under", 0, 0, 200, 120, "T0");
        TestFrameView* top = frameView(main, "top", 60, 40, 40, 20, "T1", c.coverAttrs);
        ASSERT_TRUE(under && top);
        top->coverOpacity = c.coverOpacity;
        ASSERT_EQ(frame(), "");
        EXPECT_EQ(clipsOf(paintsOf("under")), c.underClips);
        EXPECT_EQ(clipsOf(paintsOf("top")), std::vector<std::string>{"60 40 40 20"});
        if (c.underClips == pieces) {
            EXPECT_EQ(pixelAt(70, 45), tonePixel("T1"));
            for (auto [x, y] : {std::pair{10, 10}, {150, 100}, {70, 20}, {70, 100}})
                EXPECT_EQ(pixelAt(x, y), tonePixel("T0")) << x << " " << y;
        }
    }
}

// ---- Background cache ----

TEST_F(SectorPainterTest, BackgroundCacheSparesStaticViewsUntilOneOfThemChanges) {
    makeWindow(400, 300, 1.0);
    // All in sector (0, 0).
    TestFrameView* bg = frameView(main, "bg", 0, 0, 240, 144, "T0");
    TestFrameView* panel = frameView(main, "panel", 20, 20, 100, 60, "T1", {{"opacity", "0.6"}});
    TestFrameView* meter =
        frameView(main, "meter", 40, 30, 30, 40, "T2", {{"is-dynamic", "true"}, {"opacity", "0.6"}});
    TestFrameView* label = frameView(main, "label", 50, 35, 10, 10, "T3");
    ASSERT_TRUE(bg && panel && meter && label);
    ASSERT_EQ(frame(), "");
    const CSector* sector = map->getSector(0, 0);
    ASSERT_EQ(sector->cachedViews.count(), 3);  // the static views before the meter
    EXPECT_EQ(sector->cachedViews[0], main);
    EXPECT_EQ(sector->cachedViews[1], bg);
    EXPECT_EQ(sector->cachedViews[2], panel);

    // The meter changes: the static views beneath come from the cache, the
    // meter and what lies above it are painted inside its rectangle.
    framePaints().clear();
    meter->getColorTable()->setSlotName(0, CString("/T4"));
    meter->invalidate();
    ASSERT_EQ(frame(), "");
    EXPECT_TRUE(paintsOf("bg").empty());
    EXPECT_TRUE(paintsOf("panel").empty());
    EXPECT_EQ(clipsOf(paintsOf("meter")), std::vector<std::string>{"40 30 30 40"});
    EXPECT_EQ(clipsOf(paintsOf("label")), std::vector<std::string>{"50 35 10 10"});
    // The translucent meter over the panel over the background, each
    // blended at 0.6.
    const std::int32_t alpha = alphaOf(0.6);
    const std::uint32_t beneath = blendPixel(tonePixel("T0"), tonePixel("T1"), alpha);
    EXPECT_EQ(pixelAt(45, 65), blendPixel(beneath, tonePixel("T4"), alpha));
    const std::vector<std::uint32_t> incremental = pixels();
    dirtyWholeWindow();
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(pixels(), incremental);

    // A cached view that changes empties the cache: the whole sector again.
    framePaints().clear();
    panel->invalidate();
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(clipsOf(paintsOf("bg")), std::vector<std::string>{"0 0 240 144"});
    EXPECT_EQ(paintsOf("panel").size(), 1u);
    EXPECT_EQ(paintsOf("meter").size(), 1u);
    EXPECT_EQ(sector->cachedViews.count(), 3);
}

TEST_F(SectorPainterTest, AFrameFromTheCachePreparesOnlyTheViewsItPaints) {
    makeWindow(400, 300, 1.0);
    // All in sector (0, 0): a lamp over a panel over a background, a label
    // above the lamp, a static view beside it.
    TestFrameView* bg = frameView(main, "bg", 0, 0, 240, 144, "T0");
    TestFrameView* panel = frameView(main, "panel", 20, 20, 100, 60, "T1");
    TestFrameView* lamp = frameView(main, "lamp", 40, 30, 30, 40, "T2", {{"is-dynamic", "true"}});
    TestFrameView* label = frameView(main, "label", 50, 35, 10, 10, "T3");
    TestFrameView* beside = frameView(main, "beside", 150, 30, 40, 40, "T3");
    ASSERT_TRUE(bg && panel && lamp && label && beside);
    ASSERT_EQ(frame(), "");
    const std::vector<std::uint32_t> before = pixels();

    // Only the lamp changes: the views it lies on come from the cache and
    // are not prepared; the lamp and the label above it are, once.
    for (int i = 1; i <= 3; ++i) {
        lamp->invalidate();
        ASSERT_EQ(frame(), "");
        EXPECT_EQ(bg->prepares, 1);
        EXPECT_EQ(panel->prepares, 1);
        EXPECT_EQ(beside->prepares, 1);
        EXPECT_EQ(lamp->prepares, 1 + i);
        EXPECT_EQ(label->prepares, 1 + i);
    }
    EXPECT_EQ(pixels(), before);

    // A static view beneath that changes is prepared and painted again.
    panel->getColorTable()->setSlotName(0, CString("/T4"));
    panel->invalidate();
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(panel->prepares, 2);
    EXPECT_EQ(pixelAt(25, 25), tonePixel("T4"));
    EXPECT_EQ(pixelAt(45, 65), tonePixel("T2"));
}

// A small change is tested against the views' rectangles as they are now:
// a dynamic view that moved within its sector, and one made after the
// first frames, are prepared and painted where they are (the background
// cache keeps the frames small).
TEST_F(SectorPainterTest, AFrameFindsViewsThatMovedOrCameSinceTheLastOne) {
    makeWindow(400, 300, 1.0);
    TestFrameView* bg = frameView(main, "bg", 0, 0, 240, 144, "T0");
    TestFrameView* lamp = frameView(main, "lamp", 40, 30, 30, 40, "T2", {{"is-dynamic", "true"}});
    ASSERT_TRUE(bg && lamp);
    ASSERT_EQ(frame(), "");
    lamp->invalidate();
    ASSERT_EQ(frame(), "");

    ASSERT_EQ(takeErrorText(lamp->setAttribute(CString("outer-border"), CString("l100 t30"), true)), "");
    ASSERT_EQ(takeErrorText(main->updateLayout()), "");
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(pixelAt(105, 40), tonePixel("T2"));
    EXPECT_EQ(pixelAt(45, 40), tonePixel("T0"));
    const int prepares = lamp->prepares;
    lamp->getColorTable()->setSlotName(0, CString("/T4"));
    lamp->invalidate();
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(lamp->prepares, prepares + 1);
    EXPECT_EQ(pixelAt(105, 40), tonePixel("T4"));

    TestFrameView* late = frameView(main, "late", 150, 60, 10, 10, "T1", {{"is-dynamic", "true"}});
    ASSERT_TRUE(late);
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(pixelAt(155, 65), tonePixel("T1"));
    late->getColorTable()->setSlotName(0, CString("/T3"));
    late->invalidate();
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(pixelAt(155, 65), tonePixel("T3"));
}

// ---- Sector bitmaps ----

// A sector bitmap whose pixels cannot be had while refuse is set.
class RefusingBitmap : public CLinearBitmapDC {
public:
    CError* resize(std::uint32_t newWidth, std::uint32_t newHeight, bool clear) override {
        if (refuse) return nullptr;
        return CLinearBitmapDC::resize(newWidth, newHeight, clear);
    }
    bool refuse = true;
};

TEST_F(SectorPainterTest, SectorWithoutPixelsIsSkippedAndTriedAgainNextFrame) {
    makeWindow(400, 300, 1.0);
    TestFrameView* wide = frameView(main, "wide", 100, 50, 250, 50, "T1");  // sectors (0, 0) and (1, 0)
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(frame(), "");
    CSector* sector = map->getSector(1, 0);
    auto* refusing = new RefusingBitmap;
    refusing->scale = sector->bitmap->scale;
    refusing->step = sector->bitmap->step;
    for (int i = 0; i < 4; ++i) refusing->area[i] = sector->bitmap->area[i];
    delete sector->bitmap;
    sector->bitmap = refusing;

    framePaints().clear();
    wide->invalidate();
    {
        LogCapture log;
        ASSERT_EQ(frame(), "");
        EXPECT_TRUE(log.contains("Unable to allocate a sector bitmap of 240 x 144 pixels")) << log.lines.size();
    }
    // The frame went on without it; it stays dirty and asks for a redraw.
    const std::vector<FramePaint> painted = paintsOf("wide");
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].column, 0);
    ASSERT_EQ(map->dirtySet().count(), 1);
    EXPECT_EQ(map->dirtySet().first()->key, CSectorMap::sectorKey(1, 0));
    const CViewRect& dirty = map->dirtyRect();
    EXPECT_EQ(rectText(dirty), rectText(CViewRect{240, 0, 160, 144}));

    framePaints().clear();
    refusing->refuse = false;
    ASSERT_EQ(frame(), "");
    EXPECT_EQ(clipsOf(paintsOf("wide")), std::vector<std::string>{"0 50 110 50"});
    EXPECT_EQ(map->dirtySet().count(), 0);
    EXPECT_TRUE(CSectorMap::isEmptyRect(map->dirtyRect()));
    EXPECT_EQ(pixelAt(300, 60), tonePixel("T1"));
}

// ---- Steady state ----

TEST_F(SectorPainterTest, SteadyFrameOfOneDynamicViewAllocatesNothingAndStartsNoThread) {
    logViews = false;  // some frames have workers
    makeWindow(400, 300, 1.0);
    ASSERT_NE(frameView(main, "bg", 0, 0, 400, 300, "T0"), nullptr);
    TestFrameView* meter = frameView(main, "meter", 200, 40, 12, 120, "T2", {{"is-dynamic", "true"}});
    ASSERT_NE(meter, nullptr);
    const char* tones[2] = {"/T2", "/T3"};
    // Warm-up: the first frames make caches, records and worker threads.
    for (int i = 0; i < 4; ++i) {
        meter->getColorTable()->setSlotName(0, CString(tones[i % 2]));
        meter->invalidate();
        ASSERT_EQ(frame(i % 2 ? 2 : -1), "");
    }
    for (int workers : {-1, 2}) {
        SCOPED_TRACE(workers);
        meter->getColorTable()->setSlotName(0, CString(tones[0]));
        meter->getColorTable()->refresh();
        meter->invalidate();
        const int idleThreads = CWorkerThreadPool::freeThreadCount();
        std::string error;
        std::size_t mallocs = 0, chunks = 0;
        {
            AudioAllocProbe probe;
            error = frame(workers);
            mallocs = probe.mallocCount();
            chunks = probe.chunkGrowth();
        }
        EXPECT_EQ(error, "");
        EXPECT_EQ(mallocs, 0u);
        EXPECT_EQ(chunks, 0u);
        EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), idleThreads);
        EXPECT_EQ(CRenderWorkerPool::getStats().lastWorkers, workers < 0 ? 0 : workers);
        EXPECT_EQ(pixelAt(205, 100), tonePixel("T2"));
        meter->getColorTable()->setSlotName(0, CString(tones[1]));
    }
}

}  // namespace
