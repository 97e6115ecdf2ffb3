#pragma once

// The world of the control tests: a headless platform, a root view whose
// window is a stand-in object, set to a chosen UI scale and pixel ratio
// before its content is built; controls created by their class tags from
// the small data sets of tests/data/UI/Controls (compiled at build time);
// image sets of solid-colour frames made here with the image-set writer;
// painting into one sector or a grid of sectors, on this thread or on the
// framework's worker pool; mouse events as the headless back-end builds
// them; the event bridge, the virtual clock and the frame time; and the log.
//
//   TEST_F(MyControlTest, Something) {
//       openWindow(2.0);                              // UI scale 2
//       solidSet("is-a", {{2, 2, 0xFF0000}});          // "ui.is-a"
//       load("Pictures.xml");                          // into "ui.main"
//       auto* pic = at<CPicture>("plain");             // "ui.main.plain"
//       SectorGrid grid(0, 0, 40, 30, 20, 15, kBackground);
//       render(grid, {pic});
//       EXPECT_EQ(grid.pixel(3, 4), ...);
//   }

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/ObjectTestSupport.h"
#include "UI/PaintTestSupport.h"

// A frame of one layer covering width x height pixels at layer scale
// `scale` (pixels per layout unit): opaque 0xRRGGBB in its own colours (a
// four-channel layer whose colour index is 0; the view's colours play no
// part), its top-left pixel in the colour mark when that is not negative,
// so that tiling shows where copies start. With slot >= 0 instead a
// coverage layer drawn in the view's colour of that slot. An empty frame
// (width 0) leaves the id unset.
struct SolidFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t rgb = 0;
    std::int64_t mark = -1;
    std::int32_t slot = -1;
};

// A named range of frame ids, both ends included.
struct FrameRange {
    const char* name;
    std::int32_t first;
    std::int32_t last;
};

// A pixel 0xRRGGBB as the bitmap stores it (bytes R, G, B, 255).
std::uint32_t rgbPixel(std::uint32_t rgb);

// Sectors over a window rectangle: a grid of cells of one size (the last
// column and row as large as the rectangle leaves), each standing alone
// over a bitmap filled with the background. Window pixels throughout.
class SectorGrid {
public:
    SectorGrid(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t cellWidth,
               std::int32_t cellHeight, std::uint32_t background);
    // One sector over the whole rectangle.
    SectorGrid(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t background)
        : SectorGrid(x, y, width, height, width, height, background) {}

    // The pixel at a window position inside the rectangle.
    std::uint32_t pixel(std::int32_t x, std::int32_t y) const;
    // Every pixel of the rectangle, row by row.
    std::vector<std::uint32_t> pixels() const;

    std::int32_t x, y, width, height;
    std::vector<std::unique_ptr<TestSector>> sectors;
};

class ControlTest : public PaintTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // ---- The window ----
    // The root view "ui.main" (window "ui.window") of a design size, its
    // tree at UI scale uiScale (window pixels per layout unit) and pixel
    // ratio pixelRatio. Its content comes from load.
    CView* openWindow(double uiScale = 1.0, double pixelRatio = 1.0, const char* width = "400",
                      const char* height = "300");
    // A new UI scale and pixel ratio for the tree, then the layout.
    void setScale(double uiScale, double pixelRatio = 1.0);
    // Loads a data set of tests/data/UI/Controls into the root view (its
    // objects get their passes) and runs the layout.
    void load(const char* dataSet);
    // Runs the pending layout of the tree.
    void layout();
    // The object at a path below the root view ("frames.a"), as T; fails
    // the test (null) when missing or of another class.
    template <typename T>
    T* at(const char* path) {
        CObject* found = main ? main->findObject(CString(".") + path) : nullptr;
        T* typed = dynamic_cast<T*>(found);
        EXPECT_NE(typed, nullptr) << path;
        return typed;
    }

    // ---- Colours ----
    // A palette colour of a tone "RRGGBB" at opacity 1 whose ramp is built
    // now (the palette itself turns its colours on only when it applies
    // its stored colour list).
    void addTone(const char* name, const char* tone);

    // ---- Image sets ----
    // "ui.<name>" over an image set of the frames (frame i under id i) and
    // ranges, stored with the writer and read back as a resource.
    CObject* solidSet(const char* name, const std::vector<SolidFrame>& frames,
                      const std::vector<FrameRange>& ranges = {}, double scale = 1.0);

    // ---- Painting ----
    // One frame of the renderer: each view's prepare (painting thread),
    // the image layers scaled, then in every sector each view that prepared
    // true, in the order given, clipped to the view's clip in the sector.
    // threaded: each sector is painted by a worker of the framework's pool.
    void render(SectorGrid& grid, const std::vector<CView*>& views, bool threaded = false);
    // The sector painting of render alone (prepare done by the caller).
    void paintSectors(SectorGrid& grid, const std::vector<CView*>& views, bool threaded);

    // ---- Input ----
    // A view event of the mouse as the window passes it on: the arguments
    // that the headless surface's injectors send for the pointer at a
    // window position (wx, wy) (the button, flag and modifier arguments),
    // with "x", "y" in the view's own pixels. event: "mouse-press",
    // "mouse-release", "mouse-press-r", "mouse-release-r", "mouse-move",
    // "mouse-wheel" (delta), "mouse-enter", "mouse-exit". Then the pending
    // layout, as the window runs it after an event. Returns the first
    // error's text ("" for none).
    std::string mouse(CView* view, const char* event, double wx, double wy, std::uint32_t modifiers = 0,
                      double delta = 0.0);
    // Delivers what was posted through the event bridge and runs what is
    // due on the UI loop; the number of calls run.
    int pump();
    // Moves the virtual clock (timers fire), takes the new frame time and
    // fires "render" on the window.
    void advance(int ms);

    // The log lines of the test.
    std::unique_ptr<LogCapture> log;
    CView* main = nullptr;
    double uiScale = 1.0;
    double pixelRatio = 1.0;
};
