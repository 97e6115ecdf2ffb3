#pragma once

// Helpers of the painting tests: a view that fills its clip region in the
// colour of its first slot and draws a prepared frame, sectors standing
// alone over bitmaps of the test, image sets made in the test, and the
// pixel arithmetic of the bitmap written out from its rules.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "UI/CImageDrawList.h"
#include "UI/CSector.h"
#include "UI/CView.h"
#include "UI/Resources/ResourceTestSupport.h"
#include "UI/ViewTestSupport.h"

// "test:paint-view": each paint fills region 1 with entry 255 of slot 0's
// colour (unless fill is off) and draws the frame that prepare made (frame
// index >= 0) at the origin of region 1. While record is on, each paint
// notes the sector's state text and colour row.
class TestPaintView : public CView {
    TRV_OBJECT_CLASS(TestPaintView, CView)
public:
    bool prepare() override;
    void paint(CSector* sector) override;

    struct PaintCall {
        std::string stateText;
        std::int32_t colorState;
    };
    std::vector<PaintCall> calls;
    bool record = true;
    bool fill = true;
    std::int32_t frameIndex = -1;
    CImageDrawList frame;
    int prepares = 0;
};

// Bytes R, G, B, X of a pixel.
using PixelBytes = std::array<int, 4>;
PixelBytes bytesOf(std::uint32_t pixel);
std::uint32_t pixelOf(const PixelBytes& bytes);
// The bitmap's blend of one pixel over another at alpha a (0..32768), byte
// by byte: d + floor(((s - d) a + 16384) / 2^15).
std::uint32_t blendPixel(std::uint32_t under, std::uint32_t over, std::int32_t alpha);
// round(opacity x 32768).
std::int32_t alphaOf(double opacity);

// A sector standing alone: its cell in window pixels, its clip the whole
// cell, drawing into a bitmap of the cell's size filled with one pixel.
struct TestSector {
    TestSector(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t background);
    ~TestSector();
    std::uint32_t at(std::int32_t x, std::int32_t y) const { return bitmap.row(y)[x]; }

    CSector sector;
    CLinearBitmap bitmap;
};

// A frame of one-channel layers, each a rectangle of coverage at scale 1.
struct TestLayer {
    std::int32_t slot;
    std::int32_t width, height, originX, originY;
    // Coverage of each pixel, row by row (width x height); empty: all 255.
    std::vector<std::uint8_t> coverage;
    double scale = 1.0;
};
CImage* makeFrame(const std::vector<TestLayer>& layers);

// The view world of ViewTest on the headless virtual clock, with a palette
// of toned colours, the window stand-in "ui.window" and image sets entered
// as resources.
class PaintTest : public ViewTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A colour of the palette with a tone "RRGGBB" at opacity 1.
    void addTone(const char* name, const char* tone);
    // Entry 255 of the palette's colour of a name, as a pixel.
    std::uint32_t tonePixel(const char* name);
    TestPaintView* paintView(CObject* parent, const char* name, Attrs attrs = {});
    // The root view "main" whose "window" is "ui.window".
    CView* mainView();
    // An image-set object "ui.<name>" over the set (taken over).
    CObject* imageSet(const char* name, CImageSet* set);
    // Puts the view in a cross-fade at fraction f from the look (colour
    // state, image range) shown to the target one.
    static void setCrossFade(CView* view, double f, const char* shownState, const char* shownRange,
                             const char* targetState, const char* targetRange);
    // Regions 0 and 1 from one rectangle (total = clip).
    static void place(CView* view, double x, double y, double width, double height);

    std::unique_ptr<CHeadlessPlatform> platform;
    CObject* window = nullptr;
    restest::TestResources resources;
};
