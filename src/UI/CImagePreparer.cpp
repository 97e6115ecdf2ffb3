/*
 * Keeps a store of drawing records as a free list built from page blocks, plus a handed-out list
 * threaded through the same next links: takeRecord moves one record across, and recycleHandedOut
 * splices the whole handed-out list back in constant time. prepareImageLayer fills a record at
 * once for encoded layers and cached scaled data; otherwise it queues the record under its layer
 * in the ScaleGroup for that display scale and adds to the group's work tallies. runPrepareJobs
 * drains each group, using the tallies to choose how many worker threads to start. The caller and
 * every worker pull layers through prepareNextImage until none is left.
 */
#include "UI/CImagePreparer.h"

#include <bit>
#include <cmath>
#include <new>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CMemPool.h"
#include "Core/CScopedLock.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/CPersistentThread.h"
#include "Other/CImageDrawInfo.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/GraphicsRound.h"
#include "Platform/UI/CUIPlatform.h"
#include "UI/CWindowRenderer.h"

namespace {

CImageLayerData* scaleLayer(CImageLayer& layer, double scale) { return layer.getScaledData(scale); }

// The record as a new one: it draws nothing. The store's link stays.
void emptyRecord(CImageDrawInfo& record) {
    // Kept because the assignment wipes every field, and losing next would cut the store's list at
    // this record.
    CImageDrawInfo* next = record.next;
    record = CImageDrawInfo{};
    record.next = next;
}

// Reads the values prepareImageLayer parked on the record when it queued it, since the fill
// happens later and maybe on a worker.
void fillRecord(CImageDrawInfo& record, const CImageLayerData& data) {
    CLinearBitmap::prepareImage(record, data, record.pendingRamp, record.pendingIgnoreRampOpacity != 0,
                                record.pendingOpacity);
}

// A scaled extent: ceil(trunc(128 k (size + offset - floor(k offset) / k)) / 128),
// the size of the layer's copy at k copy pixels per layer pixel.
std::uint64_t scaledExtent(double k, std::int32_t size, std::int32_t offset) {
    // Example k = 1.5, size 100, offset 1: floor(1.5) / 1.5 ≈ 0.667, 100.333 × 1.5 × 128 = 19264,
    // / 128 = 150.5, ceil gives 151.
    const double exact = std::ceil(std::trunc(128.0 * k * (size + offset - std::floor(k * offset) / k)) / 128.0);
    // Zero, negative, NaN or results of 2^32 and above give 0, so such an extent adds nothing to
    // the tallies.
    return exact > 0.0 && exact < 4294967296.0 ? std::uint64_t(exact) : 0;
}

}  // namespace

CImagePreparer::CImagePreparer() : mScale(&scaleLayer) {}

CImagePreparer::~CImagePreparer() {
    for (ScaleGroup* group : mGroups) ownedDestroy(group);
    // The records live inside the pages, so freeing each page releases kPageRecords of them at
    // once.
    for (CImageDrawInfo* page : mPages) memFree(page);
}

CImagePreparer::ScaleFunction CImagePreparer::setScaleFunction(ScaleFunction function) {
    ScaleFunction previous = mScale;
    mScale = function ? function : &scaleLayer;
    // Null means the default was in place, so passing the returned value back restores the earlier
    // state.
    return previous == &scaleLayer ? nullptr : previous;
}

// ---- Store ----

CImageDrawInfo* CImagePreparer::takeRecord() {
    CScopedLock<CMutex> lock(mLock);
    if (!mFree) {
        void* block = memAlloc(sizeof(CImageDrawInfo) * kPageRecords);
        if (!block) return nullptr;
        auto* page = static_cast<CImageDrawInfo*>(block);
        // Pushing from the last index down leaves the page in address order at the front, page[0]
        // first.
        for (std::int32_t i = kPageRecords - 1; i >= 0; --i) {
            ::new (page + i) CImageDrawInfo();
            page[i].next = mFree;
            mFree = page + i;
        }
        mPages.add(page);
    }
    CImageDrawInfo* record = mFree;
    mFree = record->next;
    // A record taken again draws nothing until this frame fills it.
    *record = CImageDrawInfo{};
    // New records go to the front; the tail is set only by the first one, so it stays the oldest
    // and recycleHandedOut can link it to the free list.
    record->next = mHandedOutHead;
    mHandedOutHead = record;
    if (!mHandedOutTail) mHandedOutTail = record;
    return record;
}

void CImagePreparer::recycleHandedOut() {
    CScopedLock<CMutex> lock(mLock);
    if (!mHandedOutHead) return;
    mHandedOutTail->next = mFree;
    mFree = mHandedOutHead;
    mHandedOutHead = mHandedOutTail = nullptr;
}

std::int32_t CImagePreparer::getFreeCount() const {
    std::int32_t count = 0;
    // Walks without the lock, so the count is stable only while no frame is being prepared.
    for (const CImageDrawInfo* r = mFree; r; r = r->next) ++count;
    return count;
}

std::int32_t CImagePreparer::getHandedOutCount() const {
    std::int32_t count = 0;
    for (const CImageDrawInfo* r = mHandedOutHead; r; r = r->next) {
        ++count;
        if (r == mHandedOutTail) break;
    }
    return count;
}

// ---- Requests ----

CImagePreparer::ScaleGroup* CImagePreparer::groupFor(double scale) {
    // Groups match on the exact bit pattern: 1.5 and 1.5000001 make two groups, and so do 0.0 and
    // -0.0.
    const std::uint64_t key = std::bit_cast<std::uint64_t>(scale);
    for (ScaleGroup* group : mGroups)
        if (std::bit_cast<std::uint64_t>(group->scale) == key) return group;
    ScaleGroup* group = ownedCreate<ScaleGroup>();
    if (!group) return nullptr;
    group->scale = scale;
    mGroups.add(group);
    return group;
}

const CImagePreparer::ScaleGroup* CImagePreparer::findGroup(double scale) const {
    const std::uint64_t key = std::bit_cast<std::uint64_t>(scale);
    for (const ScaleGroup* group : mGroups)
        if (std::bit_cast<std::uint64_t>(group->scale) == key) return group;
    return nullptr;
}

void CImagePreparer::prepareImageLayer(CImageDrawInfo* record, CImageLayer* layer, const CColor* ramp,
                                       std::uint8_t flags, double opacity, double displayScale) {
    if (!record) return;
    if (!layer) {
        emptyRecord(*record);
        return;
    }
    const bool ignoreRampOpacity = (flags & 1) != 0;
    // Coded rows are used as they are at every scale.
    if (layer->encoded) {
        CLinearBitmap::prepareImage(*record, *layer, ramp, ignoreRampOpacity, opacity);
        return;
    }
    CImageLayerData* cached = nullptr;
    {
        CScopedLock<CMutex> lock(mLock);
        ScaleGroup* group = groupFor(displayScale);
        if (!group) return;
        // On a hit the record is filled after the lock is released.
        if (CImageLayerData* const* found = group->cache.findValue(layer)) {
            cached = *found;
        } else {
            record->pendingOpacity = opacity;
            record->pendingRamp = ramp;
            record->pendingIgnoreRampOpacity = ignoreRampOpacity ? 1 : 0;
            // A layer requested by several views queues all their records under one entry, so it
            // is scaled once per batch.
            group->requests[layer].add(record);
            // The work of the batch, counted per request.
            const std::uint64_t w = std::uint64_t(layer->width > 0 ? layer->width : 0);
            const std::uint64_t h = std::uint64_t(layer->height > 0 ? layer->height : 0);
            // Exact equality: nothing is resampled, so only the source size counts and nothing is
            // weighted.
            if (displayScale == layer->scale) {
                group->outputPixels += w * h;
            } else {
                // Example: display scale 2 over a layer of scale 1 gives k = 2; a 100 × 50 layer
                // with zero origin adds 20000 output pixels and max(5000, 20000) × 4 channels =
                // 80000 weighted.
                const double k = displayScale * layer->invScale;
                const std::uint64_t sw = scaledExtent(k, layer->width, layer->originX);
                const std::uint64_t sh = scaledExtent(k, layer->height, layer->originY);
                group->outputPixels += sw * sh;
                const std::uint64_t larger = w * h > sw * sh ? w * h : sw * sh;
                group->weightedPixels += larger * std::uint64_t(layer->channels > 0 ? layer->channels : 0);
            }
            return;
        }
    }
    CLinearBitmap::prepareImage(*record, *cached, ramp, ignoreRampOpacity, opacity);
}

// ---- Batch ----

std::int32_t CImagePreparer::workerCount(std::int32_t pendingLayers, std::uint64_t outputPixels,
                                         std::uint64_t weightedPixels, std::int32_t maxWorkers) {
    // Example: 20000 output and 80000 weighted pixels give 1820000 × 1.25e-6 = 2.275, rounded to
    // 2; with 5 pending layers and a maximum of 3, that yields 2 workers.
    const double work = 35.0 * double(outputPixels) + 14.0 * double(weightedPixels);
    const double byWork = roundHalfAway(work * 1.25e-6);
    // One less than the pending layers because the calling thread also takes one; a single pending
    // layer never gets a worker.
    std::int64_t workers = std::int64_t(pendingLayers) - 1;
    if (byWork < double(workers)) workers = std::int64_t(byWork);
    if (maxWorkers < workers) workers = maxWorkers;
    return workers > 0 ? std::int32_t(workers) : 0;
}

std::int32_t CImagePreparer::maxFrameWorkers(std::int32_t processorCount) {
    // Example: 8 processors give ceil(2.96) = 3, so 2 extra threads; 32 processors cap at 9, so 8;
    // 1 or 2 processors give 0.
    std::int32_t n = std::int32_t(std::ceil(double(processorCount) * 0.37));
    if (n > 9) n = 9;
    return n > 1 ? n - 1 : 0;
}

std::int32_t CImagePreparer::maxFrameWorkers() {
    CUIPlatform* platform = CUIPlatform::getCurrent();
    return maxFrameWorkers(platform ? platform->getProcessorCount() : CWindowRenderer::getProcessorCount());
}

CError* CImagePreparer::CPrepareThread::run() {
    while (mPreparer.prepareNextImage(mGroup)) {
    }
    return nullptr;
}

bool CImagePreparer::prepareNextImage(ScaleGroup& group) {
    CImageLayer* layer = nullptr;
    CArray<CImageDrawInfo*> records;
    bool more = false;
    {
        CScopedLock<CMutex> lock(mLock);
        auto* node = group.requests.first();
        if (!node) return false;
        layer = node->key;
        // Swapping moves the waiting records out, so the node can be erased under the lock and the
        // filling can run without it.
        records.swap(node->value);
        // Counted before the erase: two or more means another layer remained after this one.
        more = group.requests.count() >= 2;
        group.requests.eraseNode(node);
    }
    // Scaling runs outside the lock, so threads scale different layers at the same time.
    CImageLayerData* scaled = mScale(*layer, group.scale);
    if (scaled) {
        CScopedLock<CMutex> lock(mLock);
        // Cached so later requests at this scale fill at once; a failed scaling is not cached and
        // is tried again at its next request.
        group.cache[layer] = scaled;
    }
    for (CImageDrawInfo* record : records) {
        if (scaled)
            fillRecord(*record, *scaled);
        else
            emptyRecord(*record);
    }
    return more;
}

void CImagePreparer::runPrepareJobs(std::int32_t maxWorkers) {
    for (int i = 0; i < mGroups.count(); ++i) {
        ScaleGroup& group = *mGroups[i];
        std::int32_t pending = 0;
        std::uint64_t output = 0, weighted = 0;
        {
            CScopedLock<CMutex> lock(mLock);
            pending = group.requests.count();
            output = group.outputPixels;
            weighted = group.weightedPixels;
            // The tallies are reset each batch, so they only ever describe the requests queued
            // since the last one.
            group.outputPixels = group.weightedPixels = 0;
        }
        if (pending == 0) continue;
        const std::int32_t workers = workerCount(pending, output, weighted, maxWorkers);
        // A small batch runs entirely on the calling thread.
        if (workers < 1) {
            while (prepareNextImage(group)) {
            }
            continue;
        }
        CWorkerThreadPool pool;
        for (std::int32_t w = 0; w < workers; ++w) {
            auto* task = new CPrepareThread(*this, group);
            // A worker that cannot be added is logged and dropped; the caller's own draining still
            // finishes every layer.
            if (CError* error = pool.addTask(task)) {
                CError::log(error);
                CError::destroy(error);
                delete task;
            }
        }
        for (CPersistentThread* worker : pool.workers) worker->startTask();
        // The calling thread works through the same queue alongside the workers.
        while (prepareNextImage(group)) {
        }
        if (CError* error = pool.wait(true)) {
            CError::log(error);
            CError::destroy(error);
        }
        pool.finish();
    }
    // Runs only after every group is filled, so no record still waiting for a fill is handed back.
    recycleHandedOut();
}
