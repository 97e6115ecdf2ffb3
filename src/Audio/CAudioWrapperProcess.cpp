// The audio cycle of the plug-in instance: host blocks cut into sub-blocks at
// timed events, input conversion into pool blocks, the graph run, and the
// copy of the output process's blocks into the host's buffers.

#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioChannelLayout.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioWrapper.h"
#include "Audio/CpuFeatures.h"
#include "Audio/Processes/CModOutput.h"

namespace {

// dst[i] = float(src[i]): the output conversion, with AVX2 (four samples an
// instruction) where the processor has it, chosen when the library loads.
[[gnu::always_inline]] inline void toFloatLoop(const double* src, float* dst, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) dst[i] = float(src[i]);
}
#if defined(__x86_64__) && defined(__GNUC__)
// The lanes of a last group of 1 to 3 samples (by n & 3).
alignas(32) constexpr std::int64_t kToFloatMasks[4][4] = {{0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};
alignas(16) constexpr std::int32_t kToFloatMasks32[4][4] = {{0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}};
// n a multiple of 8: two groups of four a pass.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void toFloatAvx2Eights(const double* src, float* dst,
                                                                                    std::int32_t n) {
    const double* const sEnd = src + n;
    float* const dEnd = dst + n;
    for (std::intptr_t i = -std::intptr_t(n); i != 0; i += 8) {
        _mm_storeu_ps(dEnd + i, _mm256_cvtpd_ps(_mm256_loadu_pd(sEnd + i)));
        _mm_storeu_ps(dEnd + i + 4, _mm256_cvtpd_ps(_mm256_loadu_pd(sEnd + i + 4)));
    }
}
// Groups of four samples, one when n has it, then two a pass, a last group
// of 1 to 3 through masked loads and stores (n >= 8 only).
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void toFloatAvx2Body(const double* src, float* dst,
                                                                                  std::int32_t n) {
    // Whole pairs of groups (the usual lengths): the loop alone.
    if ((n & 7) == 0) {
        toFloatAvx2Eights(src, dst, n);
        _mm256_zeroupper();
        return;
    }
    // Indexed up to 0 from the end of the whole groups.
    const std::intptr_t whole = n & ~3;
    const double* const sEnd = src + whole;
    float* const dEnd = dst + whole;
    std::intptr_t i = -whole;
    if (n & 4) {
        _mm_storeu_ps(dEnd + i, _mm256_cvtpd_ps(_mm256_loadu_pd(sEnd + i)));
        i += 4;
    }
    for (; i != 0; i += 8) {
        _mm_storeu_ps(dEnd + i, _mm256_cvtpd_ps(_mm256_loadu_pd(sEnd + i)));
        _mm_storeu_ps(dEnd + i + 4, _mm256_cvtpd_ps(_mm256_loadu_pd(sEnd + i + 4)));
    }
    if (const std::int32_t rest = n & 3) {
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kToFloatMasks[rest]));
        const __m128i mask32 = _mm_load_si128(reinterpret_cast<const __m128i*>(kToFloatMasks32[rest]));
        _mm_maskstore_ps(dEnd, mask32, _mm256_cvtpd_ps(_mm256_maskload_pd(sEnd, mask)));
    } else {
        // The conversions from memory are 256-bit instructions: they leave
        // the upper halves in use, which would slow the SSE code that follows.
        _mm256_zeroupper();
    }
}
// Kept out of line, so that the adaptor's block loop does not grow by it.
[[gnu::noinline]] __attribute__((target("avx2"))) void toFloatAvx2(const double* src, float* dst, std::int32_t n) {
    toFloatAvx2Body(src, dst, n);
}
const bool gToFloatAvx2 = cpuHasAvx2();
#endif
// Fewer than eight samples (small host blocks and sub-blocks) by the bits of
// n: no loop, whose vector set-up would cost more than the conversions.
[[gnu::always_inline]] inline void toFloatFew(const double* src, float* dst, std::int32_t n) {
    if (n & 1) *dst++ = float(*src++);
    if (n & 2) {
        dst[0] = float(src[0]);
        dst[1] = float(src[1]);
        dst += 2;
        src += 2;
    }
    if (n & 4) {
        dst[0] = float(src[0]);
        dst[1] = float(src[1]);
        dst[2] = float(src[2]);
        dst[3] = float(src[3]);
    }
}
[[gnu::always_inline]] inline void toFloat(const double* src, float* dst, std::int32_t n) {
    // One sample (host blocks of one) straight.
    if (n == 1) {
        dst[0] = float(src[0]);
        return;
    }
    if (n < 8) return toFloatFew(src, dst, n);
#if defined(__x86_64__) && defined(__GNUC__)
    if (gToFloatAvx2) return toFloatAvx2(src, dst, n);
#endif
    toFloatLoop(src, dst, n);
}

// The usual block's output (CModOutput::beginDirectBlock): the block of each
// channel c < out, in direct[c], goes to outputs[c] from offset on, len
// samples, through convert (silence for a channel without a block), and is
// released, in channel order. The writeDirect forms run it out of line, so
// that the adaptor's block loop keeps its registers.
template <bool kIs64, class Convert>
[[gnu::always_inline]] inline void writeDirectEach(CAudioChannelDesc* const* direct, void* const* outputs,
                                                   std::int32_t offset, std::int32_t len, std::int32_t out,
                                                   Convert&& convert) {
    using Sample = std::conditional_t<kIs64, double, float>;
    for (std::int32_t c = 0; c < out; ++c) {
        CAudioChannelDesc* const desc = direct[c];
        double* const block = desc->block;
        Sample* const dst = static_cast<Sample*>(outputs[c]);
        if (block) {
            if (dst) convert(block, dst + offset, len);
            CAudioBlockPool::release(block);
            desc->block = nullptr;
        } else if (dst) {
            std::memset(dst + offset, 0, std::size_t(len) * sizeof(Sample));
        }
    }
}
[[gnu::noinline]] void writeDirect64(CAudioChannelDesc* const* direct, void* const* outputs, std::int32_t offset,
                                     std::int32_t len, std::int32_t out) {
    writeDirectEach<true>(direct, outputs, offset, len, out, [](const double* src, double* dst, std::int32_t n) {
        std::memcpy(dst, src, std::size_t(n) * sizeof(double));
    });
}
[[gnu::noinline]] void writeDirectFloat(CAudioChannelDesc* const* direct, void* const* outputs, std::int32_t offset,
                                        std::int32_t len, std::int32_t out) {
    writeDirectEach<false>(direct, outputs, offset, len, out, toFloat);
}
#if defined(__x86_64__) && defined(__GNUC__)
// The same with the AVX2 conversion in place.
[[gnu::noinline]] __attribute__((target("avx2"))) void writeDirectFloatAvx2(CAudioChannelDesc* const* direct,
                                                                            void* const* outputs, std::int32_t offset,
                                                                            std::int32_t len, std::int32_t out) {
    // Whole pairs of groups (the usual lengths): the loop alone, with
    // nothing else for the compiler to prepare ahead of the channels.
    if ((len & 7) != 0) return writeDirectEach<false>(direct, outputs, offset, len, out, toFloat);
    // Stereo with both blocks and buffers (the usual case): both channels in
    // one loop, then the releases in channel order.
    if (out == 2) {
        CAudioChannelDesc* const desc0 = direct[0];
        CAudioChannelDesc* const desc1 = direct[1];
        double* const block0 = desc0->block;
        double* const block1 = desc1->block;
        float* const dst0 = static_cast<float*>(outputs[0]);
        float* const dst1 = static_cast<float*>(outputs[1]);
        if (block0 && block1 && dst0 && dst1) {
            const std::intptr_t n = len;
            const double* const s0 = block0 + n;
            const double* const s1 = block1 + n;
            float* const d0 = dst0 + offset + n;
            float* const d1 = dst1 + offset + n;
            for (std::intptr_t i = -n; i != 0; i += 8) {
                _mm_storeu_ps(d0 + i, _mm256_cvtpd_ps(_mm256_loadu_pd(s0 + i)));
                _mm_storeu_ps(d0 + i + 4, _mm256_cvtpd_ps(_mm256_loadu_pd(s0 + i + 4)));
                _mm_storeu_ps(d1 + i, _mm256_cvtpd_ps(_mm256_loadu_pd(s1 + i)));
                _mm_storeu_ps(d1 + i + 4, _mm256_cvtpd_ps(_mm256_loadu_pd(s1 + i + 4)));
            }
            _mm256_zeroupper();
            CAudioBlockPool::release(block0);
            desc0->block = nullptr;
            CAudioBlockPool::release(block1);
            desc1->block = nullptr;
            return;
        }
    }
    writeDirectEach<false>(direct, outputs, offset, len, out,
                           [](const double* src, float* dst, std::int32_t n)
                               __attribute__((target("avx2"))) { toFloatAvx2Eights(src, dst, n); });
    _mm256_zeroupper();
}
#endif

// Channel ids the input link's layout can hold.
constexpr std::int32_t kMaxInputIds = std::int32_t(CAudioChannelLayout::kMaxChannels);

// The descriptor of channel id in the layout, or null. The layout's table
// keeps entries of ids that a smaller later layout dropped; those point past
// the layout's channels, whose blocks nobody would release.
CAudioChannelDesc* layoutChannel(CAudioChannelLayout& layout, std::int32_t id) {
    CAudioChannelDesc* desc = layout.table[id];
    return desc && desc < layout.descs + layout.count ? desc : nullptr;
}

// One planar input channel without the noise floor: len samples from
// offset, or silence for a channel without a buffer.
[[gnu::noinline]] void copyInput(const void* src, bool is64, std::int32_t offset, double* block, std::int32_t len) {
    if (!src) {
        std::memset(block, 0, std::size_t(len) * sizeof(double));
    } else if (is64) {
        std::memcpy(block, static_cast<const double*>(src) + offset, std::size_t(len) * sizeof(double));
    } else {
        const float* s = static_cast<const float*>(src) + offset;
        for (std::int32_t i = 0; i < len; ++i) block[i] = double(s[i]);
    }
}

std::int32_t clampCount(std::int32_t count, std::int32_t limit) {
    return count < 0 ? 0 : (count > limit ? limit : count);
}

// The output module's block cycle around its main port's blocks: each
// channel block for an output channel below out is handed to write with the
// channel, the samples it already received and the samples still to write
// from the block (at most its length); written[c] counts what each channel
// received. Returns the samples written in all, which is out x len exactly
// when every channel below out received all len samples (no channel
// receives more).
template <class Write>
[[gnu::always_inline]] inline std::int32_t walkOutputBlocks(CModOutput* output, std::int32_t out, std::int32_t len,
                                                            std::int32_t* written, Write&& write) {
    std::int32_t total = 0;
    output->beginBlock();
    const std::int32_t available = std::int32_t(output->blockLength());
    // Port 0 is the main port, which a process keeps for its whole life.
    if (CAudioProcessPort* port = output->mainPort()) {
        for (std::uint32_t j = 0; j < port->channelCount; ++j) {
            const CAudioChannelDesc* desc = port->channels[j];
            if (!desc || !desc->block) continue;
            const std::int32_t c = desc->id;
            // c < 0 or c >= out (out is not negative).
            if (std::uint32_t(c) >= std::uint32_t(out)) continue;
            std::int32_t m = len - written[c];
            if (available < m) m = available;
            if (m <= 0) continue;
            // Counted ahead of the write, so that the count is not kept
            // across the conversion call.
            const std::int32_t done = written[c];
            written[c] = done + m;
            total += m;
            write(static_cast<const double*>(desc->block), c, done, m);
        }
    }
    output->endBlock();
    return total;
}

}  // namespace

// ---- Events ----

void CAudioWrapper::onEvent(const CAudioTimedEvent&) {}

void CAudioWrapper::onParamEvent(const CAudioTimedEvent& event) {
    if (!extParamList || event.paramIndex < 0 || event.paramIndex >= extParamList->params.count()) return;
    CAudioExtParam* ext = extParamList->params[event.paramIndex];
    if (ext && !ext->trySetNormalized(event.value)) deferParamEvent(event);
}

void CAudioWrapper::dispatchParamEvent(const CAudioTimedEvent& event) {
    // A newer value of the parameter replaces one still deferred.
    if (mDeferredCount != 0 && event.paramIndex >= 0 && event.paramIndex < mDeferred.count() &&
        mDeferred[event.paramIndex].pending) {
        mDeferred[event.paramIndex].pending = false;
        --mDeferredCount;
    }
    onParamEvent(event);
}

void CAudioWrapper::dispatchEvent(const CAudioTimedEvent& event) {
    if (event.kind == CAudioTimedEvent::kGeneric) onEvent(event);
    else if (event.kind == CAudioTimedEvent::kParamChange) dispatchParamEvent(event);
}

void CAudioWrapper::deferParamEvent(const CAudioTimedEvent& event) {
    if (event.paramIndex < 0 || event.paramIndex >= mDeferred.count()) return;
    CDeferredValue& slot = mDeferred[event.paramIndex];
    if (!slot.pending) ++mDeferredCount;
    slot.pending = true;
    slot.value = event.value;
}

void CAudioWrapper::applyDeferredParamEvents() {
    if (mDeferredCount == 0) return;
    for (std::int32_t i = 0; i < mDeferred.count(); ++i) {
        if (!mDeferred[i].pending) continue;
        mDeferred[i].pending = false;
        --mDeferredCount;
        onParamEvent(CAudioTimedEvent{blockPosition, CAudioTimedEvent::kParamChange, i, mDeferred[i].value});
    }
}

void CAudioWrapper::sortEvents() {
    // Stable: events of one offset keep the order in which they were
    // queued, so the last point a host gave for a parameter wins. Offsets
    // below 0 count as 0.
    const std::int32_t count = events.count();
    CAudioTimedEvent* data = events.data();
    bool ordered = true;
    for (std::int32_t i = 0; i < count; ++i) {
        if (data[i].offset < 0) data[i].offset = 0;
        if (i > 0 && data[i - 1].offset > data[i].offset) ordered = false;
    }
    if (!ordered) mergeSortEvents();
    eventIndex = 0;
    blockPosition = 0;
}

void CAudioWrapper::mergeSortEvents() {
    // The runs already in order (a host queue each, as the adaptor queues
    // them); past kMaxRuns only their number counts.
    const std::int32_t count = events.count();
    const CAudioTimedEvent* data = events.data();
    if (count < 2) return;
    std::int32_t heads[kMaxEventRuns];
    std::int32_t ends[kMaxEventRuns];
    std::int32_t runs = 0;
    for (std::int32_t i = 0; i < count && runs <= kMaxEventRuns;) {
        const std::int32_t start = i++;
        while (i < count && data[i - 1].offset <= data[i].offset) ++i;
        if (runs < kMaxEventRuns) {
            heads[runs] = start;
            ends[runs] = i;
        }
        ++runs;
    }
    mergeRuns(heads, ends, runs);
}

void CAudioWrapper::mergeRuns(std::int32_t* heads, const std::int32_t* ends, std::int32_t runs) {
    // Runs are merged through a kept scratch array: a few runs in one pass
    // that takes, offset by offset, each run's events at the smallest offset
    // left, runs in queue order; many runs by pairs, pass after pass.
    constexpr std::int32_t kMaxRuns = kMaxEventRuns;
    const std::int32_t count = events.count();
    CAudioTimedEvent* data = events.data();
    if (runs <= 1) return;
    if (runs <= kMaxRuns && mergeAlikeRuns(heads, ends, runs)) return;
    if (runs <= kMaxRuns) {
        mEventScratch.setCount(count);
        CAudioTimedEvent* to = mEventScratch.data();
        // Each round takes every run's events at the least offset left, and
        // finds the next least offset from the runs' new heads on the way.
        std::int32_t least = data[heads[0]].offset;
        for (std::int32_t r = 1; r < runs; ++r)
            if (data[heads[r]].offset < least) least = data[heads[r]].offset;
        std::int32_t k = 0;
        while (k < count) {
            std::int32_t next = std::numeric_limits<std::int32_t>::max();
            for (std::int32_t r = 0; r < runs; ++r) {
                std::int32_t h = heads[r];
                const std::int32_t end = ends[r];
                while (h < end && data[h].offset == least) to[k++] = data[h++];
                heads[r] = h;
                if (h < end && data[h].offset < next) next = data[h].offset;
            }
            least = next;
        }
        std::memcpy(static_cast<void*>(data), to, std::size_t(count) * sizeof(CAudioTimedEvent));
        return;
    }
    // The end of the run of non-decreasing offsets that starts at lo.
    auto runEnd = [count](const CAudioTimedEvent* a, std::int32_t lo) {
        std::int32_t i = lo + 1;
        while (i < count && a[i - 1].offset <= a[i].offset) ++i;
        return i;
    };
    if (count > 1 && runEnd(data, 0) < count) {
        mEventScratch.setCount(count);
        CAudioTimedEvent* from = data;
        CAudioTimedEvent* to = mEventScratch.data();
        // Each pass merges neighbouring runs in pairs, until one run is left.
        while (runEnd(from, 0) < count) {
            for (std::int32_t lo = 0; lo < count;) {
                const std::int32_t mid = runEnd(from, lo);
                const std::int32_t hi = mid < count ? runEnd(from, mid) : count;
                std::int32_t a = lo, b = mid, k = lo;
                while (a < mid && b < hi) to[k++] = from[b].offset < from[a].offset ? from[b++] : from[a++];
                while (a < mid) to[k++] = from[a++];
                while (b < hi) to[k++] = from[b++];
                lo = hi;
            }
            CAudioTimedEvent* swap = from;
            from = to;
            to = swap;
        }
        if (from != data) std::memcpy(static_cast<void*>(data), from, std::size_t(count) * sizeof(CAudioTimedEvent));
    }
}

bool CAudioWrapper::mergeAlikeRuns(const std::int32_t* heads, const std::int32_t* ends, std::int32_t runs) {
    // Host queues thinned alike (every parameter automated over the block)
    // have the same offsets, one event per offset: the merge then takes the
    // runs' events position by position, in run order. The shape is checked
    // while the events go to the scratch array; any other shape is left to
    // the general merge, which reads only the queue.
    const CAudioTimedEvent* data = events.data();
    const std::int32_t length = ends[0] - heads[0];
    for (std::int32_t r = 1; r < runs; ++r)
        if (ends[r] - heads[r] != length) return false;
    const std::int32_t count = events.count();
    mEventScratch.setCount(count);
    CAudioTimedEvent* to = mEventScratch.data();
    const CAudioTimedEvent* from[kMaxEventRuns];
    for (std::int32_t r = 0; r < runs; ++r) from[r] = data + heads[r];
    for (std::int32_t i = 0; i < length; ++i) {
        const std::int32_t offset = from[0][i].offset;
        if (i > 0 && offset <= from[0][i - 1].offset) return false;
        *to++ = from[0][i];
        for (std::int32_t r = 1; r < runs; ++r) {
            if (from[r][i].offset != offset) return false;
            *to++ = from[r][i];
        }
    }
    std::memcpy(static_cast<void*>(events.data()), mEventScratch.data(), std::size_t(count) * sizeof(CAudioTimedEvent));
    return true;
}

void CAudioWrapper::prepareEvents(std::int32_t n) {
    // One pass clamps every offset into the block (a host offset past its
    // end takes effect at its last sample) and notes where each run of
    // rising offsets starts: a single run, whenever the host sent one queue,
    // is in order already; else the runs are merged.
    const std::int32_t last = n - 1;
    const std::int32_t count = events.count();
    CAudioTimedEvent* data = events.data();
    std::int32_t heads[kMaxEventRuns];
    std::int32_t ends[kMaxEventRuns];
    std::int32_t runs = 1;
    heads[0] = 0;
    std::int32_t previous = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t offset = data[i].offset;
        if (offset > last) offset = last;
        if (offset < 0) offset = 0;
        data[i].offset = offset;
        if (offset < previous) {
            if (runs < kMaxEventRuns) {
                ends[runs - 1] = i;
                heads[runs] = i;
            }
            ++runs;
        }
        previous = offset;
    }
    if (runs > 1) {
        if (runs <= kMaxEventRuns) ends[runs - 1] = count;
        mergeRuns(heads, ends, runs);
    }
    eventIndex = 0;
    blockPosition = 0;
}

bool CAudioWrapper::applyEventsAtPosition(std::int32_t* length) {
    // Dispatching neither queues events nor reads or moves the queue's index
    // and position: they are read once and the index stored at the end,
    // rather than reloaded after every (virtual) dispatch.
    const CAudioTimedEvent* const data = events.data();
    const std::int32_t count = events.count();
    const std::int32_t position = blockPosition;
    std::int32_t index = eventIndex;
    bool applied = false;
    // Parameter changes due here one after another (every host queue's
    // point at one offset).
    auto paramChangeDue = [data, count, position](std::int32_t i) {
        return i < count && data[i].offset <= position && data[i].kind == CAudioTimedEvent::kParamChange;
    };
    while (index < count) {
        const CAudioTimedEvent& event = data[index];
        // An offset behind the position (only from a caller that did not
        // sort) is applied now rather than cutting a non-positive length.
        if (event.offset > position) {
            const std::int32_t distance = event.offset - position;
            if (distance < *length) *length = distance;
            break;
        }
        applied = true;
        if (paramChangeDue(index) && paramChangeDue(index + 1)) {
            // Several parameter writes share one hold of the collector's
            // change queue and one write batch.
            CAudioParamCollector::CNoWaitRun run(processContext.paramCollector);
            do {
                dispatchParamEvent(data[index]);
                ++index;
            } while (paramChangeDue(index));
            continue;
        }
        dispatchEvent(event);
        ++index;
    }
    eventIndex = index;
    return applied;
}

// ---- Hand-over from other threads ----

void CAudioWrapper::applyQueuedChanges() {
    CAudioParamCollector* collector = processContext.paramCollector;
    if (!collector) return;
    CAudioParamChangeList* changes = collector->takeChanges();
    if (changes) collector->applyChanges(changes);
}

inline void CAudioWrapper::beginHostBlock(std::int32_t len) {
    // The usual block: nothing was left under the lock since the last one
    // took it, and no slot table whose flags the lock guards; the block end
    // time is an atomic store.
    const CAudioVizCollector* viz = processContext.vizCollector;
    if (!env->handoffPending.load(std::memory_order_relaxed) && (!viz || !viz->getSlotTable()))
        env->publishBlockEndTime(std::uint32_t(len));
    else
        beginHostBlockHandoff(len);
}

void CAudioWrapper::applyPendingChanges(bool first, std::int32_t len) {
    if (first) beginHostBlock(len);
    applyQueuedChanges();
}

namespace {
// The visualisation side's listen changes of a host block, out of line: the
// usual block brings none, and the work's registers stay out of the block
// loop's path.
[[gnu::noinline]] void processVizChanges(CAudioVizCollector* viz, CAudioVizListenChangeList* listenChanges,
                                         bool slotsDirty) {
    viz->processListenChanges(listenChanges, slotsDirty);
    delete listenChanges;
}
}  // namespace

void CAudioWrapper::beginHostBlockHandoff(std::int32_t len) {
    // What passes under the hand-off lock is taken at a host block's first
    // sub-block only; the collector's change list passes by atomic exchange,
    // without the lock (applyQueuedChanges).
    CAudioVizCollector* viz = processContext.vizCollector;
    CAudioVizListenChangeList* listenChanges = nullptr;
    bool slotsDirty = false;
    {
        CAudioSpinLockGuard guard(env->handoffLock);
        env->handoffPending.store(false, std::memory_order_relaxed);
        env->beginHostBlockLocked(std::uint32_t(len));
        if (viz) {
            listenChanges = viz->takePendingChangesLocked();
            slotsDirty = viz->takeSlotsDirtyLocked();
        }
    }
    // Without a slot table and without changes there is nothing to do.
    if (viz && (listenChanges || viz->getSlotTable())) processVizChanges(viz, listenChanges, slotsDirty);
}

// ---- Inputs and outputs ----

template <bool kNoise, bool kIs64>
[[gnu::always_inline]] inline void CAudioWrapper::readPlanarInputs(CAudioChannelDesc* const* table,
                                                                   const CAudioChannelDesc* end, void* const* buffers,
                                                                   std::int32_t len, std::int32_t offset,
                                                                   std::int32_t count) {
    const std::int32_t bytes = len * std::int32_t(sizeof(double));
    CAudioBlockPool* const pool = blockPool;
    if constexpr (kNoise && !kIs64) {
        // Two channels with buffers (the usual stereo input): the noise of
        // both in one call, in channel order.
        if (count == 2 && buffers) {
            CAudioChannelDesc* const desc0 = table[0];
            CAudioChannelDesc* const desc1 = table[1];
            const float* const src0 = static_cast<const float*>(buffers[0]);
            const float* const src1 = static_cast<const float*>(buffers[1]);
            if (desc0 && desc0 < end && desc1 && desc1 < end && src0 && src1) {
                double* const block0 = pool->alloc(bytes);
                if (desc0->block) CAudioBlockPool::release(desc0->block);
                desc0->block = block0;
                double* const block1 = pool->alloc(bytes);
                if (desc1->block) CAudioBlockPool::release(desc1->block);
                desc1->block = block1;
                convertAddDenormNoise2Inline(noiseState, src0 + offset, block0, src1 + offset, block1, len);
                return;
            }
        }
    }
    for (std::int32_t k = 0; k < count; ++k) {
        // A channel id the layout does not carry yet gets no block (see
        // layoutChannel).
        CAudioChannelDesc* const desc = table[k];
        if (!desc || desc >= end) continue;
        double* block = pool->alloc(bytes);
        const void* src = buffers ? buffers[k] : nullptr;
        // Longer conversions run out of line (copyInput, the noise loops),
        // so that the set-up of their loops is not paid by every call;
        // one to three samples of noise take one generator step in place.
        if constexpr (!kNoise)
            copyInput(src, kIs64, offset, block, len);
        else if (!src)
            // A channel without a buffer reads as silence (with the noise floor).
            fillDenormNoise(noiseState, block, len);
        else if constexpr (kIs64)
            addDenormNoise(noiseState, static_cast<const double*>(src) + offset, block, len);
        else
            convertAddDenormNoiseInline(noiseState, static_cast<const float*>(src) + offset, block, len);
        // A block the graph did not release (its process did not run) is
        // given back rather than overwritten.
        if (desc->block) CAudioBlockPool::release(desc->block);
        desc->block = block;
    }
}

void CAudioWrapper::readInputs(void* const* buffers, std::int32_t len, std::int32_t offset, bool interleaved,
                               bool is64, std::int32_t firstId, std::int32_t count) {
    if (!inputLink || !blockPool) return;
    if (firstId < 0) return;
    count = clampCount(count, kMaxInputIds - firstId);
    // Interleaved frames of several channels take a path of their own, out
    // of line, so that the usual planar buffers pay nothing for its set-up.
    if (interleaved && count > 1) {
        readInterleavedInputs(buffers ? buffers[0] : nullptr, len, offset, is64, firstId, count);
        return;
    }
    CAudioChannelLayout& layout = inputLink->layout;
    // Read once: the releases below write reference counts, which the
    // compiler cannot tell apart from the layout's count. One interleaved
    // channel is planar.
    CAudioChannelDesc* const* const table = layout.table + firstId;
    const CAudioChannelDesc* const end = layout.descs + layout.count;
    if (!useDenormNoise && is64)
        readPlanarInputs<false, true>(table, end, buffers, len, offset, count);
    else if (!useDenormNoise)
        readPlanarInputs<false, false>(table, end, buffers, len, offset, count);
    else if (is64)
        readPlanarInputs<true, true>(table, end, buffers, len, offset, count);
    else
        readPlanarInputs<true, false>(table, end, buffers, len, offset, count);
    inputLink->blockLength = std::uint32_t(len);
}

void CAudioWrapper::readInterleavedInputs(const void* source, std::int32_t len, std::int32_t offset, bool is64,
                                          std::int32_t firstId, std::int32_t count) {
    CAudioChannelLayout& layout = inputLink->layout;
    for (std::int32_t k = 0; k < count; ++k) {
        CAudioChannelDesc* desc = layoutChannel(layout, firstId + k);
        if (!desc) continue;
        double* block = blockPool->alloc(len * std::int32_t(sizeof(double)));
        if (!source) {
            if (useDenormNoise)
                fillDenormNoise(noiseState, block, len);
            else
                std::memset(block, 0, std::size_t(len) * sizeof(double));
        } else {
            const std::size_t start = std::size_t(offset) * std::size_t(count) + std::size_t(k);
            if (is64) {
                const double* s = static_cast<const double*>(source) + start;
                for (std::int32_t i = 0; i < len; ++i) block[i] = s[std::size_t(i) * std::size_t(count)];
            } else {
                const float* s = static_cast<const float*>(source) + start;
                for (std::int32_t i = 0; i < len; ++i) block[i] = double(s[std::size_t(i) * std::size_t(count)]);
            }
            if (useDenormNoise) addDenormNoise(noiseState, block, block, len);
        }
        if (desc->block) CAudioBlockPool::release(desc->block);
        desc->block = block;
    }
    inputLink->blockLength = std::uint32_t(len);
}

template <bool kIs64>
[[gnu::always_inline]] inline void CAudioWrapper::writePlanarOutputs(CModOutput* output, void* const* outputs,
                                                                     std::int32_t len, std::int32_t offset,
                                                                     std::int32_t out) {
    // The usual block: each channel's block written and released in one
    // walk, in the release list's order.
    if (outputs) {
        if (CAudioChannelDesc* const* direct = output->beginDirectBlock(out, std::uint32_t(len))) {
            if constexpr (kIs64)
                writeDirect64(direct, outputs, offset, len, out);
#if defined(__x86_64__) && defined(__GNUC__)
            else if (gToFloatAvx2)
                writeDirectFloatAvx2(direct, outputs, offset, len, out);
#endif
            else
                writeDirectFloat(direct, outputs, offset, len, out);
            return;
        }
    }
    std::int32_t written[kMaxChannels] = {};

    const std::int32_t total = walkOutputBlocks(output, out, len, written,
                                               [&](const double* src, std::int32_t c, std::int32_t done, std::int32_t m) {
        const std::size_t start = std::size_t(offset + done);
        if (void* dst = outputs ? outputs[c] : nullptr) {
            if constexpr (kIs64)
                std::memcpy(static_cast<double*>(dst) + start, src, std::size_t(m) * sizeof(double));
            else
                toFloat(src, static_cast<float*>(dst) + start, m);
        }
    });
    // Every channel complete (the usual case): no rest to silence.
    if (total == out * len) return;

    for (std::int32_t c = 0; c < out; ++c) {
        if (written[c] >= len) continue;
        void* dst = outputs ? outputs[c] : nullptr;
        if (!dst) continue;
        const std::size_t start = std::size_t(offset + written[c]);
        const std::size_t rest = std::size_t(len - written[c]);
        if constexpr (kIs64)
            std::memset(static_cast<double*>(dst) + start, 0, rest * sizeof(double));
        else
            std::memset(static_cast<float*>(dst) + start, 0, rest * sizeof(float));
    }
}

void CAudioWrapper::writeOutputs(CModOutput* output, void* const* outputs, std::int32_t len, std::int32_t offset) {
    const std::int32_t out = clampCount(output->outputChannelCount, kMaxChannels);
    if (!output->outputInterleaved) {
        if (output->output64)
            writePlanarOutputs<true>(output, outputs, len, offset, out);
        else
            writePlanarOutputs<false>(output, outputs, len, offset, out);
        return;
    }
    // Interleaved frames: channel c of frame i at i x out + c.
    const bool is64 = output->output64;
    const std::size_t stride = std::size_t(out);
    std::int32_t written[kMaxChannels] = {};

    walkOutputBlocks(output, out, len, written,
                     [&](const double* src, std::int32_t c, std::int32_t done, std::int32_t m) {
        if (void* dst = outputs ? outputs[0] : nullptr) {
            const std::size_t base = std::size_t(offset + done) * stride + std::size_t(c);
            if (is64)
                for (std::int32_t i = 0; i < m; ++i)
                    static_cast<double*>(dst)[base + std::size_t(i) * stride] = src[i];
            else
                for (std::int32_t i = 0; i < m; ++i)
                    static_cast<float*>(dst)[base + std::size_t(i) * stride] = float(src[i]);
        }
    });

    void* const dst = outputs ? outputs[0] : nullptr;
    if (!dst) return;
    for (std::int32_t c = 0; c < out; ++c) {
        if (written[c] >= len) continue;
        const std::size_t base = std::size_t(offset + written[c]) * stride + std::size_t(c);
        const std::size_t rest = std::size_t(len - written[c]);
        for (std::size_t i = 0; i < rest; ++i) {
            if (is64)
                static_cast<double*>(dst)[base + i * stride] = 0.0;
            else
                static_cast<float*>(dst)[base + i * stride] = 0.0f;
        }
    }
}

// ---- Block processing ----

void CAudioWrapper::processBlock(void* const* inputs, void* const* outputs, std::int32_t n) {
    // Parameter writes of the block (events, listen changes) leave deferred
    // notifications to the main thread.
    CThreadScopeDepths& depths = threadScopeDepths();
    CAudioParamCollector::CNoDeliveryScope noDelivery(depths);
    processBlockNoDelivery(inputs, outputs, n, depths, blockForm());
}

CAudioWrapper::CBlockForm CAudioWrapper::blockForm() const {
    CBlockForm form;
    const std::int32_t inputCount = clampCount(inputChannelCount, kMaxInputIds);
    form.sideCount = clampCount(sidechainChannelCount, inputCount);
    form.mainCount = inputCount - form.sideCount;
    form.mainInPlace = inputLink && blockPool && useDenormNoise && !mainInput64 &&
                       (!mainInputInterleaved || form.mainCount <= 1);
    if (outputModule) {
        form.outputCount = clampCount(outputModule->outputChannelCount, kMaxChannels);
        form.outputInPlace = !outputModule->output64 && !outputModule->outputInterleaved;
    }
    return form;
}

void CAudioWrapper::processBlockNoDelivery(void* const* inputs, void* const* outputs, std::int32_t n,
                                           CThreadScopeDepths& depths, CBlockForm form) {
    CFpModeGuard fpMode;
    if (!env || !mainProcess || !outputModule) {
        events.clear();
        orderedEventCount = 0;
        return;
    }
    const std::uint32_t latencyBefore = env->latency;
    // Children that join the graph in this block must have been built
    // ahead, unless the host renders offline.
    CAudioProcessPreparer::CRealtimeScope realtime(!offline, depths);

    if (n > 0) {
        // The usual block brings no events: nothing to order; nor do
        // events that the adaptor queued in order.
        if (const std::int32_t queued = events.count(); queued > 0) {
            if (queued != orderedEventCount) {
                prepareEvents(n);
            } else {
                eventIndex = 0;
                blockPosition = 0;
            }
            orderedEventCount = 0;
        } else {
            eventIndex = 0;
            blockPosition = 0;
        }
        const std::int32_t mainCount = form.mainCount;
        const std::int32_t sideCount = form.sideCount;
        const std::int32_t outputCount = form.outputCount;
        // The main bus's usual form, planar 32-bit samples with the noise
        // floor, is read here in place, without a call's set-up; likewise
        // the usual output, planar 32-bit samples.
        const bool mainInPlace = form.mainInPlace;
        const bool outputInPlace = form.outputInPlace;
        bool first = true;
        std::int32_t done = 0;
        while (done < n) {
            std::int32_t len = n - done;
            if (len > kMaxSubBlock) len = kMaxSubBlock;
            // Host automation goes into the audio copies at once (the writes
            // are immediate, CAudioExtParam::trySetNormalized): what other
            // threads queued before it is applied first, so that the audio
            // side sees every parameter's writes in their order.
            if (first || (eventIndex < events.count() && events[eventIndex].offset <= blockPosition))
                applyQueuedChanges();
            // Values that had to wait for another thread's lock come first,
            // before this block's own events.
            if (first) applyDeferredParamEvents();
            const bool applied = eventIndex < events.count() && applyEventsAtPosition(&len);
            // applyPendingChanges, with its change list part in place.
            if (first) {
                beginHostBlock(len);
                applyQueuedChanges();
                first = false;
            } else if (applied) {
                applyQueuedChanges();
            }
            if (mainInPlace) {
                CAudioChannelLayout& layout = inputLink->layout;
                readPlanarInputs<true, false>(layout.table, layout.descs + layout.count, inputs, len, done, mainCount);
                inputLink->blockLength = std::uint32_t(len);
            } else {
                readInputs(inputs, len, done, mainInputInterleaved, mainInput64, 0, mainCount);
            }
            if (sideCount > 0)
                readInputs(sidechainBuffers, len, done, sidechainInterleaved, sidechain64, mainCount, sideCount);
            mainProcess->process();
            if (outputInPlace)
                writePlanarOutputs<false>(outputModule, outputs, len, done, outputCount);
            else
                writeOutputs(outputModule, outputs, len, done);
            blockPosition += len;
            // The first sub-block ends at the block end time, which
            // beginHostBlock computed as advanceStreamTime would.
            if (done == 0) {
                env->streamTime = env->blockEndTime.load(std::memory_order_relaxed);
                // Changes from here on glide as they come.
                env->settleChanges = false;
            } else {
                env->advanceStreamTime(std::uint32_t(len));
            }
            done += len;
        }
    } else {
        orderedEventCount = 0;
    }

    if (env->latency != latencyBefore) onLatencyChanged();
    events.clear();
}

void CAudioWrapper::updateInputLayout() {
    if (!env || !inputLink) return;
    std::int32_t count;
    double rate;
    {
        CAudioSpinLockGuard guard(env->handoffLock);
        if (!channelLayoutChanged) return;
        channelLayoutChanged = false;
        count = clampCount(inputChannelCount, kMaxInputIds);
        rate = env->sampleRate;
    }
    if (interfaceBase) interfaceBase->updateIoChannelCounts(CAudioInterfaceBase::kAllClients);
    CAudioChannelDesc descs[kMaxInputIds];
    std::memset(static_cast<void*>(descs), 0, sizeof(descs));
    for (std::int32_t i = 0; i < count; ++i) descs[i].id = i;
    CAudioChannelLayout::assign(&inputLink->layout, descs, std::uint32_t(count), rate);
}

void CAudioWrapper::processSilentSample() {
    if (!env || !mainProcess || !outputModule) {
        events.clear();
        orderedEventCount = 0;
        return;
    }
    updateInputLayout();
    // Every queued event takes effect at the one sample (the last value of
    // a parameter wins), after what other threads queued before.
    prepareEvents(1);
    applyQueuedChanges();
    std::int32_t len = 1;
    applyEventsAtPosition(&len);
    applyPendingChanges(true, 1);

    const std::int32_t count = clampCount(inputChannelCount, kMaxInputIds);
    if (inputLink && blockPool) {
        for (std::int32_t id = 0; id < count; ++id) {
            CAudioChannelDesc* desc = layoutChannel(inputLink->layout, id);
            if (!desc) continue;
            double* block = blockPool->alloc(std::int32_t(sizeof(double)));
            block[0] = 0.0;
            if (desc->block) CAudioBlockPool::release(desc->block);
            desc->block = block;
        }
        inputLink->blockLength = 1;
    }
    const std::uint32_t latencyBefore = env->latency;
    mainProcess->process();
    outputModule->beginBlock();
    outputModule->endBlock();
    env->advanceStreamTime(1);
    if (env->latency != latencyBefore) onLatencyChanged();
    events.clear();
    orderedEventCount = 0;
}
