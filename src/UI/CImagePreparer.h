#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CMutex.h"
#include "Core/CWorkerThread.h"

class CColor;
class CImageLayer;
class CImageLayerData;
struct CImageDrawInfo;

// The image layers of one window tree at its display scales: the store of
// drawing records that views prepare their frames into, the layers scaled
// so far for each display scale, and the requests of the current frame,
// which are resized in one batch, on worker threads when the work is large,
// before the frame is painted. Held by the window shared data.
//
// Frame: views take records (takeRecord) and ask for layers
// (prepareImageLayer) on the painting thread while they prepare; a layer
// already scaled for the scale fills its record at once, any other waits;
// runPrepareJobs scales every waiting layer once, fills every waiting
// record, and hands the frame's records back to the free list (they stay
// valid until the next frame's prepares reuse them).
//
// A layer whose scaled data cannot be made leaves its records empty: they
// draw nothing, whatever they held before.
//
// The lock guards the requests, the caches and the store; scaling and the
// filling of records run outside it, and each waiting record belongs to one
// pending layer, so no two threads fill the same record.
class CImagePreparer {
public:
    // Records per page of the store.
    static constexpr std::int32_t kPageRecords = 2048;

    // Makes a layer's data at a display scale; null when it cannot.
    using ScaleFunction = CImageLayerData* (*)(CImageLayer& layer, double scale);

    // The layers of one display scale.
    struct ScaleGroup {
        double scale = 0.0;
        // Layer -> its data at this scale.
        CMap<const CImageLayer*, CImageLayerData*> cache;
        // Layer -> the records waiting for it, in the order of request.
        CMap<CImageLayer*, CArray<CImageDrawInfo*>> requests;
        // Since the last batch: pixels of the scaled layers asked for, and
        // max(source, scaled pixels) x channels.
        std::uint64_t outputPixels = 0;
        std::uint64_t weightedPixels = 0;
    };

    // A worker of the batch: scales the group's pending layers until none is
    // left.
    class CPrepareThread : public CWorkerThread {
    public:
        CPrepareThread(CImagePreparer& preparer, ScaleGroup& group) : mPreparer(preparer), mGroup(group) {}
        CError* run() override;

    private:
        CImagePreparer& mPreparer;
        ScaleGroup& mGroup;
    };

    CImagePreparer();
    ~CImagePreparer();
    CImagePreparer(const CImagePreparer&) = delete;
    CImagePreparer& operator=(const CImagePreparer&) = delete;

    // A record for this frame, empty (draws nothing until filled): from the
    // free list, which grows by one page when it is empty. Null only when
    // the memory for a page cannot be had.
    CImageDrawInfo* takeRecord();
    // Fills the record from the layer at the display scale now (a layer
    // used unscaled, or one already scaled for it) or queues it for the
    // frame's batch. The ramp, flags and opacity are those of
    // CLinearBitmap::prepareImage (flag bit 0: ignore the ramp's opacity).
    void prepareImageLayer(CImageDrawInfo* record, CImageLayer* layer, const CColor* ramp, std::uint8_t flags,
                           double opacity, double displayScale);
    // Scales every pending layer and fills its records, with at most
    // maxWorkers threads besides the calling one per scale; then the
    // frame's records go back to the free list.
    void runPrepareJobs(std::int32_t maxWorkers);
    // Scales one pending layer of the group (the one of lowest address) and
    // fills its records; true while more were pending when it took it.
    bool prepareNextImage(ScaleGroup& group);

    // Workers for a batch: min(pending - 1, round(work x 1.25e-6), max),
    // work = 35 x output pixels + 14 x weighted pixels.
    static std::int32_t workerCount(std::int32_t pendingLayers, std::uint64_t outputPixels,
                                    std::uint64_t weightedPixels, std::int32_t maxWorkers);
    // The extra threads a frame may use on a machine: min(ceil(processors x
    // 0.37), 9) - 1, from the processor count of the platform in use.
    static std::int32_t maxFrameWorkers();
    static std::int32_t maxFrameWorkers(std::int32_t processorCount);

    // ---- Readers and the test seam ----
    std::int32_t getGroupCount() const { return mGroups.count(); }
    // The group of a scale, or null.
    const ScaleGroup* findGroup(double scale) const;
    std::int32_t getPageCount() const { return mPages.count(); }
    std::int32_t getFreeCount() const;
    std::int32_t getHandedOutCount() const;
    // Replaces the scaling (CImageLayer::getScaledData by default); null
    // restores it. Returns the previous function.
    ScaleFunction setScaleFunction(ScaleFunction function);

private:
    ScaleGroup* groupFor(double scale);
    // The frame's records join the front of the free list.
    void recycleHandedOut();

    CMutex mLock;
    CArray<ScaleGroup*> mGroups;  // owned, in the order of first use
    CArray<CImageDrawInfo*> mPages;  // owned blocks of kPageRecords records
    CImageDrawInfo* mFree = nullptr;
    CImageDrawInfo* mHandedOutHead = nullptr;  // the newest first
    CImageDrawInfo* mHandedOutTail = nullptr;
    ScaleFunction mScale;
};
