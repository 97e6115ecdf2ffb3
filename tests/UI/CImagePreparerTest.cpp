// Image layers prepared at the display scale: one resize per layer and
// scale, the cache across frames and scales, the work sums and the worker
// count of a batch, the paged record store, and records whose scaled data
// cannot be made.

#include <pthread.h>

#include <atomic>
#include <string>
#include <vector>

#include "Core/COwnedPtr.h"
#include "Core/CWorkerThreadPool.h"
#include "Other/CImageDrawInfo.h"
#include "UI/CImagePreparer.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/PaintTestSupport.h"

namespace {

// Counts the resizes and notes whether one ran off the test's thread; a
// layer whose colour index is 99 cannot be scaled.
std::atomic<int> gResizes{0};
std::atomic<bool> gOffThread{false};
pthread_t gTestThread;

CImageLayerData* countingScale(CImageLayer& layer, double scale) {
    ++gResizes;
    if (!pthread_equal(pthread_self(), gTestThread)) gOffThread = true;
    if (layer.colorIndex == 99) return nullptr;
    return layer.getScaledData(scale);
}

class CImagePreparerTest : public PaintTest {
protected:
    void SetUp() override {
        PaintTest::SetUp();
        gResizes = 0;
        gOffThread = false;
        gTestThread = pthread_self();
        addTone("PanelFill", "c03020");
        main = mainView();
        ASSERT_NE(main, nullptr);
    }

    CView* main = nullptr;
};

// A layer's geometry for the sums (no pixels are needed to count).
COwnedPtr<CImageLayer> layerOf(std::int32_t w, std::int32_t h, std::int32_t ox, std::int32_t oy, double scale,
                               std::int32_t channels) {
    COwnedPtr<CImageLayer> layer(ownedCreate<CImageLayer>());
    layer->width = w;
    layer->height = h;
    layer->originX = ox;
    layer->originY = oy;
    layer->scale = scale;
    layer->invScale = 1.0 / scale;
    layer->channels = channels;
    return layer;
}

// Two views showing the same frame at one scale: one resize fills both
// records; the next frame fills from the cache; a second display scale
// makes a second group and keeps the first one's cache.
TEST_F(CImagePreparerTest, OneResizePerLayerAndScale) {
    auto* set = new CImageSet;
    set->setImage(0, makeFrame({{0, 16, 16, 0, 0, {}}}));
    ASSERT_NE(imageSet("icons", set), nullptr);
    TestPaintView* a = paintView(main, "a", {{"image-set", "ui.icons"}});
    TestPaintView* b = paintView(main, "b", {{"image-set", "ui.icons"}});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->frameIndex = b->frameIndex = 0;
    CWindowSharedData* shared = main->getWindowSharedData();
    CImagePreparer& preparer = shared->getImagePreparer();
    preparer.setScaleFunction(&countingScale);

    ASSERT_TRUE(a->prepareForFrame());
    ASSERT_TRUE(b->prepareForFrame());
    EXPECT_EQ(a->frame.layers[0]->alpha, 0) << "waits for the batch";
    shared->runPrepareJobs(0);
    EXPECT_EQ(gResizes, 1);
    ASSERT_NE(a->frame.layers[0], b->frame.layers[0]);
    EXPECT_GT(a->frame.layers[0]->alpha, 0);
    EXPECT_NE(a->frame.layers[0]->layer, nullptr);
    EXPECT_EQ(a->frame.layers[0]->layer, b->frame.layers[0]->layer);
    const CImageLayerData* atOne = a->frame.layers[0]->layer;

    // The next frame: filled during the prepare, no resize.
    ASSERT_TRUE(a->prepareForFrame());
    EXPECT_EQ(a->frame.layers[0]->layer, atOne);
    shared->runPrepareJobs(0);
    EXPECT_EQ(gResizes, 1);

    // Another display scale: a second group; the first keeps its cache.
    main->getArea()->scaleRecord()->layoutScale = 2.0;
    ASSERT_TRUE(a->prepareForFrame());
    shared->runPrepareJobs(0);
    EXPECT_EQ(gResizes, 2);
    EXPECT_EQ(preparer.getGroupCount(), 2);
    EXPECT_EQ(a->frame.width, 32u);
    EXPECT_EQ(a->frame.layers[0]->width, 32);
    const CImagePreparer::ScaleGroup* first = preparer.findGroup(1.0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->cache.count(), 1);
    main->getArea()->scaleRecord()->layoutScale = 1.0;
    ASSERT_TRUE(b->prepareForFrame());
    EXPECT_EQ(b->frame.layers[0]->layer, atOne);
    shared->runPrepareJobs(0);
    EXPECT_EQ(gResizes, 2);
}

// The sums of a request, worked from the scaled size
// ceil(trunc(128 k (size + offset - floor(k offset) / k)) / 128),
// k = display scale / layer scale.
TEST_F(CImagePreparerTest, WorkSumsFollowTheScaledSizes) {
    struct Case {
        const char* what;
        std::int32_t w, h, ox, oy;
        double layerScale, displayScale;
        std::int32_t channels;
        std::uint64_t output, weighted;
    };
    const Case cases[] = {
        // The layer's own scale: its pixels, no weighted sum.
        {"own scale", 64, 48, 0, 0, 1.0, 1.0, 2, 64 * 48, 0},
        {"own scale 2", 30, 20, 3, 1, 2.0, 2.0, 1, 30 * 20, 0},
        // k = 2: 128 x 96, weighted max(3072, 12288) x 2.
        {"doubled", 64, 48, 0, 0, 1.0, 2.0, 2, 128 * 96, 12288 * 2},
        // k = 1.5, x offset -3: floor(-4.5) = -5, 10 - 3 + 5 / 1.5 = 10 1/3,
        // x 192 = 1984, / 128 = 15.5 -> 16; height 7 x 192 = 1344 -> 10.5
        // -> 11; weighted max(70, 176) x 1.
        {"offset at 1.5", 10, 7, -3, 0, 1.0, 1.5, 1, 16 * 11, 176},
        // k = 0.5: 32 x 24; weighted max(3072, 768) x 4.
        {"halved", 64, 48, 0, 0, 2.0, 1.0, 4, 32 * 24, 3072 * 4},
        // k = 2, y offset 1: floor(2) = 2, 5 + 1 - 1 = 5 -> 10; x: 3 -> 6.
        {"offset at 2", 3, 5, 0, 1, 1.0, 2.0, 1, 6 * 10, 60},
    };
    for (const Case& c : cases) {
        CImagePreparer preparer;
        COwnedPtr<CImageLayer> layer = layerOf(c.w, c.h, c.ox, c.oy, c.layerScale, c.channels);
        // Two requests of the same layer count twice.
        for (int i = 0; i < 2; ++i)
            preparer.prepareImageLayer(preparer.takeRecord(), layer.get(), nullptr, 0, 1.0, c.displayScale);
        const CImagePreparer::ScaleGroup* group = preparer.findGroup(c.displayScale);
        ASSERT_NE(group, nullptr) << c.what;
        EXPECT_EQ(group->requests.count(), 1) << c.what;
        EXPECT_EQ(group->outputPixels, 2 * c.output) << c.what;
        EXPECT_EQ(group->weightedPixels, 2 * c.weighted) << c.what;
    }
}

// workers = min(pending - 1, round(work x 1.25e-6), max), work = 35 x
// output + 14 x weighted, halves rounded up.
TEST_F(CImagePreparerTest, WorkerCount) {
    struct Case {
        std::int32_t pending;
        std::uint64_t output, weighted;
        std::int32_t max, workers;
    };
    const Case cases[] = {
        {1, 1000000000, 0, 8, 0},     // a single pending layer: none
        {5, 8000, 8000, 8, 0},        // work 392000: 0.49
        {10, 80000, 0, 8, 4},         // work 2800000: 3.5 -> 4
        {10, 79999, 0, 8, 3},         // 3.49995
        {10, 0, 200000, 8, 4},        // work 2800000 from the weighted sum
        {3, 80000, 0, 8, 2},          // pending - 1
        {10, 80000, 0, 2, 2},         // the frame's maximum
        {10, 80000, 0, 0, 0},
        {10, 0, 0, 8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImagePreparer::workerCount(c.pending, c.output, c.weighted, c.max), c.workers)
            << c.pending << " " << c.output << " " << c.weighted << " " << c.max;
}

// Worker threads scale only when there is more than one layer pending.
TEST_F(CImagePreparerTest, SinglePendingLayerStartsNoWorker) {
    CImagePreparer preparer;
    preparer.setScaleFunction(&countingScale);
    auto* frame = makeFrame({{0, 100, 100, 0, 0, {}}, {0, 100, 100, 0, 0, {}}, {0, 100, 100, 0, 0, {}}});
    COwnedPtr<CImage> owner(frame);
    const CColor* color = ramp("PanelFill");

    const int freeThreads = CWorkerThreadPool::freeThreadCount();
    CImageDrawInfo* one = preparer.takeRecord();
    preparer.prepareImageLayer(one, frame->layers.at(0), color, 0, 1.0, 3.0);
    preparer.runPrepareJobs(8);
    EXPECT_EQ(gResizes, 1);
    EXPECT_FALSE(gOffThread);
    EXPECT_EQ(CWorkerThreadPool::freeThreadCount(), freeThreads);
    EXPECT_GT(one->alpha, 0);
    EXPECT_EQ(one->width, 300);

    // Two pending layers of this size make one worker (work about 1.8e7):
    // both are scaled and every record filled.
    CImageDrawInfo* records[4];
    for (int i = 0; i < 4; ++i) {
        records[i] = preparer.takeRecord();
        preparer.prepareImageLayer(records[i], frame->layers.at(1 + i % 2), color, 0, 1.0, 3.0);
    }
    preparer.runPrepareJobs(8);
    EXPECT_EQ(gResizes, 3);
    for (CImageDrawInfo* r : records) EXPECT_GT(r->alpha, 0);
    EXPECT_EQ(records[0]->layer, records[2]->layer);
    EXPECT_NE(records[0]->layer, records[1]->layer);
}

// Records come from pages of 2048, handed out for a frame and back on the
// free list after its batch; the store grows only when the list is empty.
TEST_F(CImagePreparerTest, PagedRecordStore) {
    CImagePreparer preparer;
    EXPECT_EQ(preparer.getPageCount(), 0);
    CImageDrawInfo* first = preparer.takeRecord();
    EXPECT_EQ(preparer.getPageCount(), 1);
    EXPECT_EQ(preparer.getFreeCount(), CImagePreparer::kPageRecords - 1);
    for (int i = 1; i < CImagePreparer::kPageRecords + 1; ++i) preparer.takeRecord();
    EXPECT_EQ(preparer.getPageCount(), 2);
    EXPECT_EQ(preparer.getHandedOutCount(), CImagePreparer::kPageRecords + 1);
    EXPECT_EQ(preparer.getFreeCount(), CImagePreparer::kPageRecords - 1);

    preparer.runPrepareJobs(0);
    EXPECT_EQ(preparer.getHandedOutCount(), 0);
    EXPECT_EQ(preparer.getFreeCount(), 2 * CImagePreparer::kPageRecords);
    CImageDrawInfo* newest = nullptr;
    for (int i = 0; i < CImagePreparer::kPageRecords + 1; ++i) newest = preparer.takeRecord();
    EXPECT_EQ(preparer.getPageCount(), 2) << "no growth while records are free";
    preparer.runPrepareJobs(0);
    // The frame's records lead the free list, the newest first.
    EXPECT_EQ(preparer.takeRecord(), newest);
    EXPECT_NE(first, nullptr);
}

// A layer whose scaled data cannot be made leaves its records empty, also
// a record that held another layer in the frame before; it is not cached,
// so a later frame tries again.
TEST_F(CImagePreparerTest, RecordOfAFailedLayerStaysEmpty) {
    CImagePreparer preparer;
    preparer.setScaleFunction(&countingScale);
    auto* frame = makeFrame({{0, 8, 8, 0, 0, {}}, {99, 8, 8, 0, 0, {}}});
    COwnedPtr<CImage> owner(frame);
    const CColor* color = ramp("PanelFill");

    CImageDrawInfo* record = preparer.takeRecord();
    preparer.prepareImageLayer(record, frame->layers.at(0), color, 0, 1.0, 2.0);
    preparer.runPrepareJobs(0);
    ASSERT_GT(record->alpha, 0);
    ASSERT_NE(record->layer, nullptr);

    CImageDrawInfo* again = preparer.takeRecord();
    ASSERT_EQ(again, record) << "the store reuses the last frame's record";
    preparer.prepareImageLayer(again, frame->layers.at(1), color, 0, 1.0, 2.0);
    preparer.runPrepareJobs(0);
    EXPECT_EQ(again->alpha, 0);
    EXPECT_EQ(again->layer, nullptr);
    CLinearBitmap bitmap;
    bitmap.resize(16, 16, true);
    const std::int32_t clip[4] = {0, 0, 16, 16};
    bitmap.drawImage(*again, 0, 0, clip);
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) drawn += bitmap.row(y)[x] != 0u;
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(preparer.findGroup(2.0)->cache.count(), 1);

    preparer.prepareImageLayer(preparer.takeRecord(), frame->layers.at(1), color, 0, 1.0, 2.0);
    preparer.runPrepareJobs(0);
    EXPECT_EQ(gResizes, 3);
}

}  // namespace
