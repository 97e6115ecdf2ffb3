/*
 * Implements the frame-test view and fixture. TestFrameView wraps TestPaintView's prepare, paint
 * and area reports: it logs its prepared state and each sector it paints into one shared list, and
 * it can fail or skip when its flags say so. FrameTest builds a root view whose sector map is
 * rebuilt for the window's clip size at a chosen pixel ratio, and it places frame views over a
 * parent through overlay attributes. It paints a frame with the CSectorPainter steps in a fixed
 * order: mark, queue, render, finish. makeWindow must run before frame, pixels or pixelAt, because
 * they all read the map through it.
 */
#include "UI/FrameTestSupport.h"

#include <cstdio>

#include "Core/CStringArray.h"
#include "UI/CDynamicColor.h"
#include "UI/CSector.h"
#include "UI/CSectorPainter.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorTable.h"

// The "count-render" event is bound to onCountRender, so a view that listens with it increments
// renders.
TRV_CLASS_INFO_BEGIN(TestFrameView)
    TRV_BIND_EVENT("count-render", onCountRender);
TRV_CLASS_INFO_END

namespace {

// SetUp registers this table so createChild can make "test:frame-view" objects.
const CCreatorTableEntry kFrameTestSupportCreators[] = {
    creatorRow<TestFrameView>("test:frame-view"),
    TRV_CREATOR_END,
};

// Formats with %g, so 10 gives "10" and 2.5 gives "2.5": short text for attribute values. 32 bytes
// hold any %g form of a double.
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

// A function-local static, made on first use and shared by every view and test. SetUp clears it.
// push_back here takes no lock, which is why logging must be off while several threads paint.
std::vector<FramePaint>& framePaints() {
    static std::vector<FramePaint> paints;
    return paints;
}

bool TestFrameView::prepare() {
    // Captured before the base prepare runs, so the values are the ones the view had when the
    // frame started preparing it.
    if (log) {
        preparedDisabled = isInheritedDisabled();
        const CViewColorTable* table = getColorTable();
        // The table's current state index picks the state name. Without a colour table the state
        // is empty.
        preparedState = table ? utf8(table->getColorStates()[table->getColorStateIndex()]) : "";
    }
    // The base prepare always runs, so prepares is counted and the frame image is prepared even
    // when skip makes this answer false.
    const bool prepared = TestPaintView::prepare();
    return prepared && !skip;
}

CError* TestFrameView::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    // When failing, the base handler is never called, so the view keeps its earlier rectangles.
    if (failAreaUpdate) return TRV_ERROR_CTX(getFullName(), "area update failed");
    return TestPaintView::handleViewAreaUpdate(total, clip);
}

CError* TestFrameView::onCountRender() {
    ++renders;
    // renders is counted even when the event fails, so it shows how many times the event arrived.
    return failRender ? TRV_ERROR_CTX(getFullName(), "render failed") : nullptr;
}

void TestFrameView::paint(CSector* sector) {
    // Logs the sector's column, row and clip before painting. The base paint still records and
    // fills as its own flags say.
    if (log) framePaints().push_back(FramePaint{utf8(getName()), sector->column, sector->row, sector->clipRect});
    TestPaintView::paint(sector);
}

void FrameTest::SetUp() {
    // The base SetUp runs first so the paint world exists before the creators are registered. The
    // log is cleared so paints from an earlier test do not show up in paintsOf.
    PaintTest::SetUp();
    registerTestCreators(kFrameTestSupportCreators);
    framePaints().clear();
}

void FrameTest::addRealTone(const char* name, const char* tone) {
    addTone(name, tone);
    // The colour is found as ".<name>" under the palette. Enabling it and recomputing builds its
    // ramp now instead of when the palette is applied.
    auto* color = dynamic_cast<CDynamicColor*>(palette->findObject(CString(".") + name));
    ASSERT_NE(color, nullptr) << name;
    color->enabled = true;
    ASSERT_EQ(takeErrorText(color->recompute()), "") << name;
}

void FrameTest::makeWindow(int width, int height, double pixelRatio) {
    // These strings must outlive the rootView call, because only their c_str pointers are passed.
    const std::string w = std::to_string(width), h = std::to_string(height);
    main = rootView("main", {{"window", "ui.window"}, {"width", w.c_str()}, {"height", h.c_str()}});
    ASSERT_NE(main, nullptr);
    // Layout must run first so the area's clip holds the window size that the map is rebuilt for.
    ASSERT_EQ(takeErrorText(main->updateLayout()), "");
    map = main->getSectorMap();
    ASSERT_NE(map, nullptr);
    ratio = pixelRatio;
    const CViewRect& clip = main->getArea()->clipRect();
    // For example, a 200 by 100 window at ratio 2 rebuilds the map over a 200 by 100 clip with
    // pixel ratio 2.
    map->rebuild(main, clip.width, clip.height, ratio);
}

TestFrameView* FrameTest::frameView(CObject* parent, const char* name, double x, double y, double width,
                                    double height, const char* tone, FrameAttrs more) {
    // Overlay placement with outer border "l<x> t<y>" puts the view at (x, y) in its parent. For x
    // 10 and y 20 the text is "l10 t20".
    FrameAttrs all = {{"placement", "overlay"},
                      {"outer-border", "l" + number(x) + " t" + number(y)},
                      {"width", number(width)},
                      {"height", number(height)}};
    // The extra attributes come after the defaults and are set later. A key given again is looked
    // up with getOrCreate and set a second time.
    all.insert(all.end(), more.begin(), more.end());
    CAttrMap attrs;
    for (const auto& [key, value] : all) attrs.getOrCreate(key.c_str())->value.setFromText(CString(value.c_str()));
    TestFrameView* made = nullptr;
    const std::string error =
        takeErrorText(parent->createChild(&made, CString("test:frame-view"), CString(name), false, nullptr, &attrs));
    EXPECT_EQ(error, "") << name;
    if (!made) return nullptr;
    // Paint-call recording is off and logging follows logViews. Slot 0 is named "/" plus the tone.
    made->record = false;
    made->log = logViews;
    made->getColorTable()->setSlotName(0, CString((std::string("/") + tone).c_str()));
    // Layout runs again so the new view has its area before any frame is painted.
    EXPECT_EQ(takeErrorText(main->updateLayout()), "") << name;
    return made;
}

std::string FrameTest::frame(int workers) {
    // If marking fails, the frame stops before anything is queued and returns the error text.
    if (CError* error = CSectorPainter::markDirtySectors(main, *map)) return takeErrorText(error);
    // Each frame queues its dirty sectors under a new stamp from nextFrameStamp.
    CSectorPainter::queueDirtySectors(*map, CSectorPainter::nextFrameStamp(), main->getFullName());
    const std::string error = takeErrorText(CSectorPainter::renderQueue(*map, main->getWindowSharedData(), workers));
    // finishFrame runs even after a render error, so the map is reset for the next frame.
    CSectorPainter::finishFrame(*map);
    return error;
}

void FrameTest::dirtyWholeWindow() {
    for (int row = 0; row < map->getRows(); ++row) {
        for (int column = 0; column < map->getColumns(); ++column) {
            CSector* sector = map->getSector(column, row);
            // Dropping the cached views before marking dirty makes every view paint again instead
            // of reusing a sector's cache.
            sector->cachedViews.clear();
            map->markDirty(sector);
        }
    }
}

// Sectors are read in row-major order, each row by row within its valid rectangle, so edge sectors
// add only their valid part.
std::vector<std::uint32_t> FrameTest::pixels() const {
    std::vector<std::uint32_t> out;
    for (int row = 0; row < map->getRows(); ++row) {
        for (int column = 0; column < map->getColumns(); ++column) {
            const CSector* sector = map->getSector(column, row);
            for (int y = 0; y < sector->validRect.height; ++y)
                for (int x = 0; x < sector->validRect.width; ++x) out.push_back(sector->bitmap->row(y)[x]);
        }
    }
    return out;
}

std::uint32_t FrameTest::pixelAt(int x, int y) const {
    // The point's cell is found by dividing by the cell size. With 64-pixel cells, x 130 falls in
    // column 2; if that cell starts at 128, the bitmap column read is 2.
    const CSector* sector = map->getSector(x / map->getCellWidth(), y / map->getCellHeight());
    return sector->bitmap->row(y - sector->cellRect.y)[x - sector->cellRect.x];
}

// Filters the shared log by view name and keeps the log's order.
std::vector<FramePaint> FrameTest::paintsOf(const std::string& view) {
    std::vector<FramePaint> out;
    for (const FramePaint& p : framePaints())
        if (p.view == view) out.push_back(p);
    return out;
}
