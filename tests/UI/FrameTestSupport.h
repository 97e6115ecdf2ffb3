#pragma once

// Helpers of the frame tests: a paint view that records its prepares and
// paints and can cover what lies beneath it, a window's view tree laid out
// in code over its sector map, and frames painted the way the window's
// paint does, with the worker count chosen by the test.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/CPlatformPixelRect.h"
#include "UI/CSectorMap.h"
#include "UI/PaintTestSupport.h"

// "test:frame-view": a paint view (fill of slot 0, optional prepared frame)
// that answers coverOpacity as its cover opacity and notes, when its log
// flag is on, the state it was prepared in and every paint with the
// sector's column, row and clip. Logging must be off while several
// threads paint. Its event "count-render" counts the calls (a view listens
// to its window's "render" with it); the flags make it fail that event or
// its area reports, or skip painting (its prepare answers false).
class TestFrameView : public TestPaintView {
    TRV_OBJECT_CLASS(TestFrameView, TestPaintView)
public:
    double getCoverOpacity() override { return coverOpacity; }
    bool prepare() override;
    void paint(CSector* sector) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    virtual CError* onCountRender();

    double coverOpacity = 0.0;
    bool log = true;
    bool skip = false;
    bool failAreaUpdate = false;
    bool failRender = false;
    int renders = 0;
    // As seen by the last prepare: the inherited-disabled flag and the
    // name of the colour table's current state.
    bool preparedDisabled = false;
    std::string preparedState;
};

// One logged paint.
struct FramePaint {
    std::string view;  // the view's name
    std::int32_t column, row;
    CPlatformPixelRect clip;
};
// Every logged paint since the last clear.
std::vector<FramePaint>& framePaints();

using FrameAttrs = std::vector<std::pair<std::string, std::string>>;

// The paint world with a root view "main" of width x height pixels (layout
// scale 1) whose sector map is laid out at a pixel ratio.
class FrameTest : public PaintTest {
protected:
    void SetUp() override;

    // A colour of the palette whose ramp is made from the tone at once
    // (addTone leaves the placeholder grey until the palette is applied).
    void addRealTone(const char* name, const char* tone);
    // The root view, its layout run and its map rebuilt for its size.
    void makeWindow(int width, int height, double ratio);
    // A frame view over its parent at (x, y), width x height pixels, slot 0
    // named "/<tone>", logging as logViews says, the layout run.
    TestFrameView* frameView(CObject* parent, const char* name, double x, double y, double width, double height,
                             const char* tone, FrameAttrs more = {});
    // A frame as the window paints it: the redraw queue into dirty sectors,
    // the prepares, the image layers, the sectors on the painting thread
    // and workers workers (the work estimate's count when negative), and
    // the map's dirty rectangle reset. The error text ("" for none).
    std::string frame(int workers = 0);
    // Every sector's cache dropped and every sector dirty, as when the
    // window's grid is laid out anew.
    void dirtyWholeWindow();
    // The pixels of every sector's valid rectangle, sector by sector.
    std::vector<std::uint32_t> pixels() const;
    // The pixel at a window position.
    std::uint32_t pixelAt(int x, int y) const;
    // Logged paints of one view, in order.
    static std::vector<FramePaint> paintsOf(const std::string& view);

    CView* main = nullptr;
    CSectorMap* map = nullptr;
    double ratio = 1.0;
    // The log flag of the views frameView makes: off where frames may be
    // painted by several threads.
    bool logViews = true;
};
