// Painting a view that spans four sectors on four threads at once, as the
// frame renderer does, against painting the same sectors one after the
// other on one thread: the pixels are the same. The views are in a
// cross-fade, one of them through its opacity layer, with image layers and
// a colour table that a second view shares; everything a paint needs was
// resolved by the frame's prepare, so painting only reads the views. Runs in
// the AddressSanitizer program and in the ThreadSanitizer one.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "UI/CViewColorTable.h"
#include "UI/CWindowSharedData.h"
#include "UI/PaintTestSupport.h"

namespace {

constexpr int kCellWidth = 20;
constexpr int kCellHeight = 15;

class CViewPaintThreadTest : public PaintTest {
protected:
    void SetUp() override {
        PaintTest::SetUp();
        for (const char* name : {"Panel", "Panel_Hover", "Panel_Pressed", "PanelFill", "PanelFill_Hover",
                                 "PanelFill_Pressed", "PanelRim", "PanelRim_Hover", "PanelRim_Pressed", "Disabled",
                                 "DisabledText"})
            addTone(name, toneOf(name));
        main = mainView();
        ASSERT_NE(main, nullptr);
        // A frame of two layers with a soft edge, so that both the opaque
        // and the blending spans of the drawing run.
        std::vector<std::uint8_t> soft(std::size_t(12) * 9);
        for (std::size_t i = 0; i < soft.size(); ++i) soft[i] = std::uint8_t((i * 37) % 256);
        auto* set = new CImageSet;
        set->setImage(0, makeFrame({{0, 12, 9, 0, 0, {}}, {1, 12, 9, 0, 0, soft}}));
        ASSERT_NE(imageSet("icons", set), nullptr);

        owner = paintView(main, "owner", {{"has-view-states", "true"}, {"image-set", "ui.icons"}, {"opacity", "0.7"}});
        sharer = paintView(main, "sharer",
                           {{"has-view-states", "true"}, {"shared-color", "ui.main.owner"}, {"image-set", "ui.icons"}});
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(sharer, nullptr);
        ASSERT_EQ(sharer->getColorTable(), owner->getColorTable());
        owner->getColorTable()->setSlotName(0, CString("Fill"));
        owner->getColorTable()->setSlotName(1, CString("Rim"));
        for (TestPaintView* v : {owner, sharer}) {
            v->record = false;  // painting threads must not write the view
            v->frameIndex = 0;
        }
        // Both span the four cells of (0, 0, 40, 30).
        place(owner, 2, 3, 36, 25);
        place(sharer, 11, 8, 20, 14);
        setCrossFade(owner, 0.35, "", "", "Hover", "");
        setCrossFade(sharer, 0.6, "Pressed", "", "Hover", "");
    }
    static const char* toneOf(const char* name) {
        static const char* tones[] = {"c03020", "2040d0", "30b060", "e0c040", "803090", "40c0c0"};
        std::size_t h = 0;
        for (const char* c = name; *c; ++c) h = h * 31 + std::size_t(*c);
        return tones[h % 6];
    }

    struct Frame {
        std::vector<std::unique_ptr<TestSector>> sectors;
    };
    // A fresh frame: four sectors over a background, the views prepared on
    // this thread and the layers scaled.
    Frame prepareFrame() {
        Frame frame;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 2; ++col)
                frame.sectors.push_back(std::make_unique<TestSector>(col * kCellWidth, row * kCellHeight, kCellWidth,
                                                                     kCellHeight, pixelOf({16, 24, 32, 255})));
        EXPECT_TRUE(owner->prepareForFrame());
        EXPECT_TRUE(sharer->prepareForFrame());
        main->getWindowSharedData()->runPrepareJobs(0);
        return frame;
    }
    // One sector's paint list, as the renderer runs it: each view with the
    // sector's clip set to the view's clip inside the sector.
    void paintSector(TestSector& s) {
        for (CView* v : {static_cast<CView*>(owner), static_cast<CView*>(sharer)}) {
            s.sector.clipRect = s.sector.validRect;
            CPlatformPixelRect clip;
            if (!CView::clipRegionToSector(*v->getRegion(CView::kClipRegion), s.sector, clip)) continue;
            s.sector.clipRect = clip;
            v->paintWithStates(&s.sector);
        }
    }
    static std::vector<std::uint32_t> pixels(const Frame& frame) {
        std::vector<std::uint32_t> out;
        for (const auto& s : frame.sectors)
            for (int y = 0; y < kCellHeight; ++y)
                for (int x = 0; x < kCellWidth; ++x) out.push_back(s->at(x, y));
        return out;
    }

    CView* main = nullptr;
    TestPaintView* owner = nullptr;
    TestPaintView* sharer = nullptr;
};

TEST_F(CViewPaintThreadTest, FourThreadsPaintTheSamePixelsAsOne) {
    Frame one = prepareFrame();
    for (auto& s : one.sectors) paintSector(*s);
    const std::vector<std::uint32_t> expected = pixels(one);
    // The cross-fades and the layers changed the picture.
    int painted = 0;
    for (std::uint32_t p : expected) painted += p != pixelOf({16, 24, 32, 255});
    EXPECT_GT(painted, 600);

    for (int round = 0; round < 20; ++round) {
        Frame frame = prepareFrame();
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (auto& s : frame.sectors)
            threads.emplace_back([&, sector = s.get()] {
                ready.fetch_add(1);
                while (ready.load() < 4) {
                }
                paintSector(*sector);
            });
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(pixels(frame), expected) << "round " << round;
    }
}

}  // namespace
