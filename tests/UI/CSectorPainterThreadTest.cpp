// A window of about fifty views (solid fills, image layers, translucent
// panels, opaque covers, dynamic meters, a cross-fade running) painted frame
// after frame with 0, 2 and 8 workers: every frame has the same pixels
// whatever the worker count, and every incremental frame the pixels of a
// full repaint of the same state. Runs in the AddressSanitizer program and
// in the ThreadSanitizer one, where it also shows that painting only reads
// the views.

#include <string>
#include <vector>

#include "UI/CSector.h"
#include "UI/CViewColorTable.h"
#include "UI/FrameTestSupport.h"

namespace {

class SectorPainterThreadTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        for (int i = 0; i < 6; ++i) {
            const std::string name = "T" + std::to_string(i);
            addRealTone(name.c_str(), kTones[i]);
            addRealTone((name + "_Hover").c_str(), kTones[(i + 3) % 6]);
        }
        // Two frames of a soft-edged layer over a solid one, stored at
        // scale 2 like the product's artwork.
        std::vector<std::uint8_t> soft(std::size_t(24) * 24), ring(std::size_t(24) * 24);
        for (std::size_t i = 0; i < soft.size(); ++i) {
            soft[i] = std::uint8_t((i * 37) % 256);
            ring[i] = std::uint8_t(255 - (i * 11) % 256);
        }
        auto* set = new CImageSet;
        set->setImage(0, makeFrame({{0, 24, 24, 0, 0, {}, 2.0}, {1, 24, 24, 0, 0, soft, 2.0}}));
        set->setImage(1, makeFrame({{1, 24, 24, 0, 0, ring, 2.0}}));
        ASSERT_NE(imageSet("knobs", set), nullptr);
    }

    // The fixture window; 960 x 420 pixels at ratio 2 are twelve sectors.
    void buildWindow() {
        makeWindow(960, 420, 2.0);
        views.clear();
        meters.clear();
        add(frameView(main, "bg", 0, 0, 960, 420, "T0"));
        for (int i = 0; i < 6; ++i) {
            const std::string name = "panel" + std::to_string(i);
            add(frameView(main, name.c_str(), 20 + 155 * i, 30 + 20 * (i % 3), 170, 300, kSlots[i % 6],
                          {{"opacity", i % 2 ? "0.6" : "0.85"}}));
        }
        for (int i = 0; i < 36; ++i) {
            const std::string name = "knob" + std::to_string(i);
            const bool dynamic = i % 9 == 4;
            FrameAttrs attrs = {{"image-set", "ui.knobs"}};
            // Meters are translucent, so that what they are painted over
            // shows through.
            if (dynamic) attrs.insert(attrs.end(), {{"is-dynamic", "true"}, {"opacity", "0.75"}});
            if (i % 7 == 3) attrs.push_back({"draw-opacity", "0.7"});
            TestFrameView* v = frameView(main, name.c_str(), 30 + 101 * (i % 9), 40 + 90 * (i / 9), 48 + i % 5,
                                         44, kSlots[(i + 1) % 6], attrs);
            add(v);
            if (!v) continue;
            v->getColorTable()->setSlotName(1, CString(kSlots[(i + 2) % 6]));
            v->frameIndex = i % 2;
            if (!dynamic) continue;
            v->fill = i % 2 == 0;  // some only their soft-edged image
            meters.push_back(v);
        }
        for (int i = 0; i < 4; ++i) {
            const std::string name = "cover" + std::to_string(i);
            TestFrameView* v = frameView(main, name.c_str(), 110 + 230 * i, 120, 60, 90, kSlots[(i + 4) % 6],
                                         {{"opaque-border", "2"}});
            add(v);
            if (v) v->coverOpacity = 1.0;
        }
        fade = frameView(main, "fade", 400, 200, 300, 150, "T5", {{"has-view-states", "true"}, {"opacity", "0.9"}});
        add(fade);
        if (fade) setCrossFade(fade, 0.35, "", "", "Hover", "");
        add(frameView(fade, "fade-inner", 20, 20, 120, 60, "T2", {{"image-set", "ui.knobs"}}));
        if (views.back()) static_cast<TestFrameView*>(views.back())->frameIndex = 0;
    }
    void add(TestFrameView* v) {
        ASSERT_NE(v, nullptr);
        v->log = false;  // several threads paint them
        views.push_back(v);
    }

    // One frame of the script's step, then the pixels; after it, a full
    // repaint of the same state must give the same pixels.
    std::vector<std::uint32_t> step(int index, int workers) {
        switch (index) {
            case 0:
                break;  // the first frame paints everything
            case 1:
                // The meters change above their cached backgrounds.
                for (TestFrameView* m : meters) {
                    m->frameIndex = 1 - m->frameIndex;
                    m->invalidate();
                }
                break;
            case 2:
                // The cross-fade moves on; a static panel changes colour.
                setCrossFade(fade, 0.7, "", "", "Hover", "");
                fade->invalidate();
                fade->invalidateSubtree();
                views[3]->getColorTable()->setSlotName(0, CString("/T4"));
                views[3]->invalidate();
                break;
            default: {
                // Part of a static view, and a meter once more.
                const CViewRect part{3.25, 2.5, 20.3, 9.7};
                views[20]->invalidateRect(part);
                meters[1]->frameIndex = 1 - meters[1]->frameIndex;
                meters[1]->invalidate();
                break;
            }
        }
        EXPECT_EQ(frame(workers), "");
        return pixels();
    }

    static constexpr const char* kTones[6] = {"c03020", "2040d0", "30b060", "e0c040", "803090", "40c0c0"};
    static constexpr const char* kSlots[6] = {"T0", "T1", "T2", "T3", "T4", "T5"};
    std::vector<TestFrameView*> views;
    std::vector<TestFrameView*> meters;
    TestFrameView* fade = nullptr;
};

TEST_F(SectorPainterThreadTest, WorkerCountsAndIncrementalFramesGiveTheSamePixels) {
    constexpr int kSteps = 4;
    std::vector<std::vector<std::uint32_t>> reference;
    for (int workers : {0, 2, 8}) {
        SCOPED_TRACE(workers);
        buildWindow();
        ASSERT_EQ(views.size(), 49u);
        for (int i = 0; i < kSteps; ++i) {
            SCOPED_TRACE(i);
            const std::vector<std::uint32_t> incremental = step(i, workers);
            dirtyWholeWindow();
            EXPECT_EQ(frame(workers), "");
            ASSERT_TRUE(pixels() == incremental) << "incremental frame differs from the full repaint";
            if (workers == 0) {
                reference.push_back(incremental);
            } else {
                ASSERT_TRUE(incremental == reference[std::size_t(i)]) << "pixels differ from one thread's";
            }
        }
        CObject::destroy(main);
        main = nullptr;
    }
    // The script changed the picture from frame to frame.
    for (int i = 1; i < kSteps; ++i) EXPECT_FALSE(reference[std::size_t(i)] == reference[std::size_t(i - 1)]) << i;
}

}  // namespace
