/*
 * Implements the paint-test view, the pixel arithmetic, standalone sectors, layered frames and the
 * PaintTest fixture. TestPaintView counts its prepares and prepares its draw list when frameIndex
 * is set. It paints by filling its clip region and then drawing that list. Tests check the result
 * against blendPixel and alphaOf, which restate the bitmap's blend. TestSector ties a CSector to a
 * bitmap it owns and unhooks it on destruction. PaintTest creates the headless platform before
 * ViewTest's world and destroys it after; it then builds palette tones, views, image sets and
 * cross-fade states through the object tree.
 */
#include "UI/PaintTestSupport.h"

#include <cmath>

#include "Core/COwnedPtr.h"
#include "Other/CColor.h"
#include "Other/ImageTestSupport.h"
#include "UI/CDynamicColor.h"
#include "UI/CViewStateData.h"

TRV_CLASS_INFO_BEGIN(TestPaintView)
TRV_CLASS_INFO_END

namespace {

// SetUp registers this table so paint views and image sets can be created by these names.
const CCreatorTableEntry kPaintTestSupportCreators[] = {
    creatorRow<TestPaintView>("test:paint-view"),
    creatorRow<CImageSetObject>("test:paint-imageset"),
    TRV_CREATOR_END,
};

}  // namespace

bool TestPaintView::prepare() {
    // Counted on every call, even when frameIndex is negative and no image is prepared.
    ++prepares;
    // Fills the draw list frame, which paint later draws at the clip region's origin.
    if (frameIndex >= 0) prepareImage(frame, frameIndex, false, 0, nullptr, 1.0);
    return true;
}

void TestPaintView::paint(CSector* sector) {
    // The state text and colour row come from the sector, so they show which look the painter
    // asked for.
    if (record) calls.push_back(PaintCall{utf8(sector->stateText), sector->colorState});
    if (fill) fillRegion(sector, kClipRegion, getPaintSlotColor(sector, 0), 255);
    if (frameIndex >= 0) {
        // The frame is drawn at the current origin of the clip region.
        const CViewRegionRect& r = getRegion(kClipRegion)->currentRect;
        paintImage(sector, frame, r.x, r.y, kClipRegion, false, false);
    }
}

// ---- Pixels ----

PixelBytes bytesOf(std::uint32_t pixel) {
    // Reads the bytes in memory order, so the result follows the machine's byte order rather than
    // bit shifts.
    const auto* b = reinterpret_cast<const std::uint8_t*>(&pixel);
    return PixelBytes{b[0], b[1], b[2], b[3]};
}

std::uint32_t pixelOf(const PixelBytes& bytes) {
    std::uint32_t pixel = 0;
    auto* b = reinterpret_cast<std::uint8_t*>(&pixel);
    // Each value is cast to a byte, so values outside 0..255 wrap. blendPixel clamps before
    // calling this.
    for (int i = 0; i < 4; ++i) b[i] = std::uint8_t(bytes[i]);
    return pixel;
}

std::uint32_t blendPixel(std::uint32_t under, std::uint32_t over, std::int32_t alpha) {
    const PixelBytes d = bytesOf(under), s = bytesOf(over);
    PixelBytes out{};
    for (int i = 0; i < 4; ++i) {
        // Example: with d 0, s 255 and alpha 16384, the result is 0 + floor((255*16384 + 16384) /
        // 32768) = floor(128) = 128.
        const double v = d[i] + std::floor((double(s[i] - d[i]) * alpha + 16384.0) / 32768.0);
        // Clamped to 0..255 so an overshoot cannot wrap when cast in pixelOf.
        out[i] = v < 0 ? 0 : (v > 255 ? 255 : int(v));
    }
    return pixelOf(out);
}

// Rounds half up: opacity 0.5 gives 16384 and 1.0 gives 32768.
std::int32_t alphaOf(double opacity) { return std::int32_t(std::floor(opacity * 32768.0 + 0.5)); }

// ---- Sectors ----

TestSector::TestSector(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       std::uint32_t background) {
    // The cell keeps the window position. The valid and clip rectangles start at 0, 0 in the
    // sector's own pixels.
    sector.cellRect = CPlatformPixelRect{x, y, width, height};
    sector.validRect = CPlatformPixelRect{0, 0, width, height};
    sector.clipRect = sector.validRect;
    // Every pixel is then set to background, so pixels nothing paints read back as it.
    bitmap.resize(std::uint32_t(width), std::uint32_t(height), true);
    for (std::int32_t row = 0; row < height; ++row)
        for (std::int32_t col = 0; col < width; ++col) bitmap.row(row)[col] = background;
    sector.canvas = &bitmap;
}

// Cleared in the body, before members are destroyed. bitmap is declared after sector, so it is
// destroyed first, and sector must no longer point at it then.
TestSector::~TestSector() { sector.canvas = nullptr; }

// ---- Frames ----

CImage* makeFrame(const std::vector<TestLayer>& layers) {
    // The caller takes the returned image. Each layer is handed to it with addOwned.
    auto* image = new CImage;
    for (const TestLayer& l : layers) {
        imagetest::LayerFields f;
        f.colorIndex = l.slot;
        f.scale = l.scale;
        f.width = l.width;
        f.height = l.height;
        f.originX = l.originX;
        f.originY = l.originY;
        f.fillValue = 255;
        imagetest::Bytes pixels = l.coverage;
        // Empty coverage means full coverage: width times height bytes of 255, for example 6 bytes
        // for a 3 by 2 layer.
        if (pixels.empty()) pixels.assign(std::size_t(l.width) * std::size_t(l.height), 255);
        image->layers.addOwned(imagetest::makeLayer(f, pixels));
    }
    return image;
}

// ---- World ----

void PaintTest::SetUp() {
    // The platform exists before ViewTest builds its world, and TearDown resets it only after that
    // world is torn down.
    platform = std::make_unique<CHeadlessPlatform>();
    ViewTest::SetUp();
    registerTestCreators(kPaintTestSupportCreators);
    window = plain(ui, "window");
}

void PaintTest::TearDown() {
    ViewTest::TearDown();
    platform.reset();
}

void PaintTest::addTone(const char* name, const char* tone) {
    CAttrMap map;
    // The colour's attributes: its palette by full name, a gradient size of 1, the tone, opacity
    // 1.0 and contrast 0.5.
    map.getOrCreate("palette")->value.setText(palette->getFullName());
    map.getOrCreate("gradient-size")->value.setFromText(CString("1"));
    map.getOrCreate("tone")->value.setText(CString(tone));
    map.getOrCreate("opacity")->value.setFromText(CString("1.0"));
    map.getOrCreate("contrast")->value.setFromText(CString("0.5"));
    CDynamicColor* made = nullptr;
    EXPECT_EQ(takeErrorText(palette->createChild(&made, CString("test:view-color"), CString(name), false, nullptr, &map)),
              "")
        << name;
}

std::uint32_t PaintTest::tonePixel(const char* name) {
    const CColor* color = ramp(name);
    EXPECT_TRUE(color && color->table) << name;
    if (!color || !color->table) return 0;
    // Takes entry 255 of the ramp and sets its fourth byte to 255.
    const std::uint8_t* e = color->entry(255);
    return pixelOf(PixelBytes{e[0], e[1], e[2], 255});
}

TestPaintView* PaintTest::paintView(CObject* parent, const char* name, Attrs attrs) {
    return dynamic_cast<TestPaintView*>(view(parent, name, attrs, "test:paint-view"));
}

CView* PaintTest::mainView() { return rootView("main", {{"window", "ui.window"}}); }

CObject* PaintTest::imageSet(const char* name, CImageSet* set) {
    // COwnedPtr takes the set and frees it when this returns, after it has been added under
    // "paint-test/<name>.is".
    COwnedPtr<CImageSet> owned(set);
    const std::string resource = std::string("paint-test/") + name + ".is";
    resources.add(resource, *owned);
    return child(ui, name, "test:paint-imageset", {{"file", resource.c_str()}});
}

void PaintTest::setCrossFade(CView* view, double f, const char* shownState, const char* shownRange,
                             const char* targetState, const char* targetRange) {
    // What the state animation leaves while it runs, set here at a chosen
    // fraction (its own steps end a cross-fade above 0.95).
    auto* data = const_cast<CViewStateData*>(view->getStateData());
    ASSERT_NE(data, nullptr) << "the view needs \"has-view-states\"";
    data->shown.colorState = CString(shownState);
    data->shown.imageSetRange = CString(shownRange);
    data->shown.stateText = CString("shown");
    data->target.colorState = CString(targetState);
    data->target.imageSetRange = CString(targetRange);
    data->target.stateText = CString("target");
    // Any fraction above zero marks the morph as running; 0 stops it.
    data->appearanceMorphRunning = f > 0.0 ? 1 : 0;
    data->morphFraction = f;
}

void PaintTest::place(CView* view, double x, double y, double width, double height) {
    // Total and clip are the same rectangle.
    const CViewRect rect{x, y, width, height};
    EXPECT_EQ(takeErrorText(view->handleViewAreaUpdate(rect, rect)), "");
}
