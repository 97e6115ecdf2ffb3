/*
 * Runs the control tests' world. SetUp registers the editor's tags and the embedded data sets.
 * openWindow makes the root view "main" and applies the scales, and load needs that root view
 * first. render asks each view to prepare, runs the window's prepare jobs, then paints every
 * sector on this thread or on a worker pool. SectorGrid finds a window pixel in the sector that
 * holds it. mouse, pump and advance drive input, the event bridge and the virtual clock.
 */
#include "UI/ControlTestSupport.h"

#include "Core/CResourceTable.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/CPersistentThread.h"
#include "Other/ImageTestSupport.h"
#include "Platform/UI/CWindowEventArgs.h"
#include "UI/EditorCreators.h"
#include "Other/CColor.h"
#include "UI/CDynamicColor.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"

// The data sets of tests/data/UI/Controls, compiled and embedded.
extern const CResourceTableEntry gControlTestResources[];

namespace {

// Declared early so SectorTask::run can call it.
void paintSector(TestSector& s, const std::vector<CView*>& views);

// One sector of a frame, painted by a worker of the pool.
class SectorTask : public CWorkerThread {
public:
    // The task keeps references, so the sector and the view list must outlive it. paintSectors
    // waits for the pool before returning, which keeps them alive.
    SectorTask(TestSector& sector, const std::vector<CView*>& views) : mSector(sector), mViews(views) {}
    CError* run() override {
        paintSector(mSector, mViews);
        return nullptr;
    }

private:
    TestSector& mSector;
    const std::vector<CView*>& mViews;
};

// One sector's paint list, as the renderer runs it: each view with the
// sector's clip set to the view's clip inside the sector.
void paintSector(TestSector& s, const std::vector<CView*>& views) {
    for (CView* v : views) {
        // Each view starts from the sector's whole valid rect, so one view's clip does not carry
        // over to the next. Views whose clip misses the sector are skipped.
        s.sector.clipRect = s.sector.validRect;
        CPlatformPixelRect clip;
        if (!CView::clipRegionToSector(*v->getRegion(CView::kClipRegion), s.sector, clip)) continue;
        s.sector.clipRect = clip;
        v->paintWithStates(&s.sector);
    }
    // Restored so later painting into this sector starts unclipped.
    s.sector.clipRect = s.sector.validRect;
}

}  // namespace

std::uint32_t rgbPixel(std::uint32_t rgb) {
    // Splits 0xRRGGBB into bytes. For example, 0x336699 gives R 0x33, G 0x66, B 0x99 and alpha
    // 255.
    return pixelOf(PixelBytes{int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF), 255});
}

// ---- Sectors ----

SectorGrid::SectorGrid(std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, std::int32_t cellWidth,
                       std::int32_t cellHeight, std::uint32_t background)
    : x(x0), y(y0), width(w), height(h) {
    // Cells go row by row, left to right, and edge cells are cut to what remains. A width of 40
    // with cells 30 wide gives cells 30 and 10 wide.
    for (std::int32_t top = 0; top < h; top += cellHeight)
        for (std::int32_t left = 0; left < w; left += cellWidth)
            sectors.push_back(std::make_unique<TestSector>(x0 + left, y0 + top, std::min(cellWidth, w - left),
                                                           std::min(cellHeight, h - top), background));
}

// Linear search over the cells, whose cellRect is in window pixels. A point outside every cell
// fails the test and yields 0.
std::uint32_t SectorGrid::pixel(std::int32_t px, std::int32_t py) const {
    for (const auto& s : sectors) {
        const CPlatformPixelRect& c = s->sector.cellRect;
        if (px >= c.x && px < c.x + c.width && py >= c.y && py < c.y + c.height) return s->at(px - c.x, py - c.y);
    }
    ADD_FAILURE() << "pixel (" << px << ", " << py << ") outside the sectors";
    return 0;
}

std::vector<std::uint32_t> SectorGrid::pixels() const {
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t(width) * std::size_t(height));
    for (std::int32_t py = y; py < y + height; ++py)
        for (std::int32_t px = x; px < x + width; ++px) out.push_back(pixel(px, py));
    return out;
}

// ---- World ----

void ControlTest::SetUp() {
    // The base world comes first, because the registrations below rely on it.
    PaintTest::SetUp();
    // The editor's own tags: views, controls, resource objects.
    registerTestCreators(editor::kViewCreators);
    registerTestCreators(editor::kControlCreators);
    registerTestCreators(editor::kResourceCreators);
    CResourceTable::registerAll(gControlTestResources);
    log = std::make_unique<LogCapture>();
}

void ControlTest::TearDown() {
    // main is cleared after the base teardown so the pointer does not outlive the tree it belonged
    // to.
    PaintTest::TearDown();
    main = nullptr;
    log.reset();
}

CView* ControlTest::openWindow(double scale, double ratio, const char* width, const char* height) {
    // The scales are applied only when the root view was made. A null main is returned for the
    // test to check.
    main = rootView("main", {{"window", "ui.window"}, {"width", width}, {"height", height}});
    if (main) setScale(scale, ratio);
    return main;
}

void ControlTest::setScale(double scale, double ratio) {
    // The values are stored even without a window, so mouse() already uses the new pixel ratio.
    uiScale = scale;
    pixelRatio = ratio;
    if (!main) return;
    setTreeScales(main, scale, ratio);
    layout();
}

void ControlTest::layout() {
    if (main) {
        EXPECT_EQ(takeErrorText(main->updateLayout()), "");
    }
}

void ControlTest::load(const char* dataSet) {
    ASSERT_NE(main, nullptr) << "openWindow first";
    ASSERT_EQ(takeErrorText(main->loadXMLData(CString(dataSet), false)), "") << dataSet;
    layout();
}

CObject* ControlTest::solidSet(const char* name, const std::vector<SolidFrame>& frames,
                               const std::vector<FrameRange>& ranges, double scale) {
    auto* set = new CImageSet;
    for (std::size_t id = 0; id < frames.size(); ++id) {
        const SolidFrame& f = frames[id];
        // A frame with zero or negative size is skipped, leaving its id unset in the set.
        if (f.width <= 0 || f.height <= 0) continue;
        imagetest::LayerFields fields;
        // A negative slot gives a four-channel BGRA layer in its own colours with colour index 0.
        // Otherwise the layer is one channel at full coverage, drawn in the slot's colour.
        fields.colorIndex = f.slot < 0 ? 0 : f.slot;
        fields.scale = scale;
        fields.width = f.width;
        fields.height = f.height;
        fields.fillValue = 255;
        const std::size_t count = std::size_t(f.width) * std::size_t(f.height);
        imagetest::Bytes pixels;
        if (f.slot < 0) {
            // Blue, green, red, alpha.
            fields.channels = 4;
            for (std::size_t i = 0; i < count; ++i) {
                // Only pixel 0 takes the mark. With mark 0x0000FF, the first pixel's bytes are FF,
                // 00, 00, FF in blue, green, red, alpha order.
                const std::uint32_t rgb = i == 0 && f.mark >= 0 ? std::uint32_t(f.mark) : f.rgb;
                pixels.insert(pixels.end(),
                              {std::uint8_t(rgb), std::uint8_t(rgb >> 8), std::uint8_t(rgb >> 16), std::uint8_t(255)});
            }
        } else {
            fields.channels = 1;
            pixels.assign(count, 255);
        }
        auto* image = new CImage;
        image->layers.addOwned(imagetest::makeLayer(fields, pixels));
        set->setImage(std::int32_t(id), image);
    }
    for (const FrameRange& r : ranges) set->ranges[CString(r.name)] = CImageRange{r.first, r.last};
    return imageSet(name, set);
}

// ---- Colours ----

void ControlTest::addTone(const char* name, const char* tone) {
    PaintTest::addTone(name, tone);
    // The palette entry must be a CDynamicColor. It is enabled and recomputed here so that ramp()
    // finds a built table.
    auto* color = dynamic_cast<CDynamicColor*>(palette->findChild(CString(name)));
    ASSERT_NE(color, nullptr) << name;
    color->enabled = true;
    EXPECT_EQ(takeErrorText(color->recompute()), "") << name;
    const CColor* built = ramp(name);
    ASSERT_TRUE(built && built->table) << name;
}

// ---- Painting ----

void ControlTest::render(SectorGrid& grid, const std::vector<CView*>& views, bool threaded) {
    std::vector<CView*> painting;
    // Only views whose prepare returns true are painted, in the order given.
    for (CView* v : views)
        if (v->prepareForFrame()) painting.push_back(v);
    // Prepare jobs run on this thread before any sector is painted, including threaded painting.
    if (main) main->getWindowSharedData()->runPrepareJobs(0);
    paintSectors(grid, painting, threaded);
}

void ControlTest::paintSectors(SectorGrid& grid, const std::vector<CView*>& views, bool threaded) {
    if (!threaded) {
        for (auto& s : grid.sectors) paintSector(*s, views);
        return;
    }
    CWorkerThreadPool pool;
    for (std::size_t i = 0; i < grid.sectors.size(); ++i) {
        auto* task = new SectorTask(*grid.sectors[i], views);
        // If the pool refuses a task, the error fails the test and the task is deleted here.
        if (CError* error = pool.addTask(task)) {
            ADD_FAILURE() << takeErrorText(error);
            delete task;
        }
    }
    // Workers start only after every task is queued. wait then collects their errors before
    // finish.
    for (CPersistentThread* worker : pool.workers) worker->startTask();
    EXPECT_EQ(takeErrorText(pool.wait(true)), "");
    pool.finish();
}

// ---- Input ----

std::string ControlTest::mouse(CView* view, const char* event, double wx, double wy, std::uint32_t modifiers,
                               double delta) {
    const std::string name = event;
    CWindowEventArgs::Pointer pointer;
    // The window lies at the screen's origin: screen points are window
    // pixels over the pixel ratio.
    pointer.x = wx / pixelRatio;
    pointer.y = wy / pixelRatio;
    pointer.modifiers = modifiers;
    platform->pointer.setPosition(pointer.x, pointer.y);
    CAttrMap args;
    const bool right = name == "mouse-press-r" || name == "mouse-release-r";
    const bool down = name == "mouse-press" || name == "mouse-press-r";
    if (name == "mouse-enter" || name == "mouse-exit") {
        // Enter and exit run without arguments and skip the x and y set-up below.
        std::string error = takeErrorText(view->runEvent(CString(event)));
        return error.empty() ? takeErrorText(view->updateLayout()) : error;
    } else if (name == "mouse-move") {
        CWindowEventArgs::mouseMove(args, pointer);
    } else if (name == "mouse-wheel") {
        // A wheel turn that builds no arguments is reported as an error text, and no event runs.
        if (!CWindowEventArgs::mouseWheel(args, delta, pointer)) return "wheel turn too small";
    } else {
        // Presses set the pressed button in the pointer state, and releases clear it.
        pointer.buttons = down ? std::uint32_t(right ? CPlatformPointer::kButtonRight : CPlatformPointer::kButtonLeft) : 0u;
        CWindowEventArgs::mouseButton(args, right ? CWindowEventArgs::kButtonRight : CWindowEventArgs::kButtonLeft,
                                      down, 1, pointer);
    }
    const CViewRect& total = view->getLastTotalRect();
    // Coordinates are made relative to the view's last total rect. Window x 25 with total.x 20
    // gives 5.
    args.getOrCreate("x")->value.setReal(wx - total.x);
    args.getOrCreate("y")->value.setReal(wy - total.y);
    // The window runs the view's pending layout after each event.
    std::string error = takeErrorText(view->runEvent(CString(event), args));
    // Layout runs only when the event succeeded, so the first error is the one returned.
    return error.empty() ? takeErrorText(view->updateLayout()) : error;
}

int ControlTest::pump() {
    int ran = 0;
    // The bridge is only delivered when ui owns a test bridge. Both counts add to the number of
    // calls run.
    if (auto* owner = dynamic_cast<TestBridgeOwner*>(ui)) ran += owner->bridge()->deliver();
    ran += platform->pump();
    return ran;
}

void ControlTest::advance(int ms) {
    platform->advance(std::uint64_t(ms));
    // The frame time is taken after the clock moves and before "render", so render handlers see
    // the new time.
    static_cast<CWindowSharedData*>(sharedData)->updateFrameTime();
    EXPECT_EQ(takeErrorText(window->fireEvent(CString("render"), false)), "");
}
