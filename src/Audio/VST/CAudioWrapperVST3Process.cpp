// CAudioWrapperVST3: sample sizes, processing set-up and activation, the
// host's process call, latency and tail.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioSpinLock.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CThreadScopeDepths.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Stands in for a bus whose buffer array the host left null: every channel
// reads as silence and nothing is written.
void* const kNullChannels[CAudioWrapper::kMaxChannels] = {};

// count clamped to [0, limit], for a limit in [0, kMaxChannels] (the
// negotiated counts are clamped to kMaxChannels when they are taken).
int32 clampChannels(int32 count, int32 limit) { return count < 0 ? 0 : (count < limit ? count : limit); }

// Zeros in the host's main output channels (at most `channels`) for a
// block that the instance does not run.
void silenceMainOutput(ProcessData& data, int32 channels) {
    if (data.numOutputs <= 0 || !data.outputs || data.numSamples <= 0) return;
    AudioBusBuffers& out = data.outputs[0];
    if (!out.channelBuffers32) return;
    const int32 count = clampChannels(out.numChannels, channels);
    const std::size_t bytes = std::size_t(data.numSamples) *
                              (data.symbolicSampleSize == kSample64 ? sizeof(double) : sizeof(float));
    for (int32 c = 0; c < count; ++c)
        if (void* channel = out.channelBuffers32[c]) std::memset(channel, 0, bytes);
    out.silenceFlags = 0;
}

// Mask of the silence flags of channels 0 .. count - 1.
uint64 channelMask(int32 count) {
    if (count <= 0) return 0;
    if (count >= 64) return ~uint64(0);
    return (uint64(1) << count) - 1;
}

}  // namespace

// ---- Set-up ----

tresult CAudioWrapperVST3::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

tresult CAudioWrapperVST3::setupProcessing(ProcessSetup& setup) {
    if (!mInitialised) {
        mProcessSetup = setup;
        return kResultOk;
    }
    // The instance changes under the block lock (a block running on another
    // thread ends first), in two steps: the main-thread work between them
    // may call the host, which may call back in.
    mBlockLock.lock();
    mBusShapeValid = false;
    stopProcessing();
    // A rate that is not a positive number would divide every duration by
    // zero; the previous rate stays.
    if (std::isfinite(setup.sampleRate) && setup.sampleRate > 0.) setSampleRate(setup.sampleRate);
    setOfflineMode(setup.processMode == kOffline);
    mProcessSetup = setup;
    reserveEventQueue();
    captureNegotiatedChannels();
    // The negotiated layout (main buses, no sidechain until a block brings
    // one) takes effect now, with the silent sample of startProcessing, so
    // that the graph is not rebuilt on the audio thread at the first block.
    {
        const int32 inputs = mNegotiatedInputs.load(std::memory_order_relaxed);
        const int32 outputs = mNegotiatedOutputs.load(std::memory_order_relaxed);
        CAudioSpinLockGuard guard(env->handoffLock);
        if (inputs != inputChannelCount || sidechainChannelCount != 0 || outputs != outputChannelCount) {
            inputChannelCount = inputs;
            sidechainChannelCount = 0;
            outputChannelCount = outputs;
            channelLayoutChanged = true;
        }
    }
    if (outputModule) outputModule->outputChannelCount = outputChannelCount;
    mBlockLock.unlock();
    mLatencyReporter.setTickHook(
        [](void* self) {
            CAudioWrapperVST3* instance = static_cast<CAudioWrapperVST3*>(self);
            instance->runPendingRoutingRefresh();
            instance->deliverDeferredNotifications();
            instance->prepareProcesses();
            instance->runPendingHostResize();
        },
        this);
    mLatencyReporter.attach(mLoopDriver.getLoop());
    runMainThreadWork();
    {
        CAudioSpinLockGuard block(mBlockLock);
        startProcessing();
    }
    // The silent sample may have wired composites anew: whatever can join
    // their graphs later is built now, not on a later timer tick, so that
    // the first blocks take every setting at once.
    prepareProcesses();
    return kResultOk;
}

tresult CAudioWrapperVST3::setActive(TBool state) {
    // The settings the host made since set-up find their processes built
    // (allocation is allowed here, and not once processing runs).
    if (state && mInitialised) prepareProcesses();
    if (!state) {
        // No block runs until the instance is active again.
        CAudioSpinLockGuard block(mBlockLock);
        mProcessThread.store(0, std::memory_order_relaxed);
    }
    return SingleComponentEffect::setActive(state);
}

tresult CAudioWrapperVST3::setProcessing(TBool state) {
    if (!mInitialised) return kResultOk;
    // A block running on another thread ends first.
    CAudioSpinLockGuard block(mBlockLock);
    mBusShapeValid = false;
    // Possibly the audio thread: the deferred notifications of the silent
    // sample's writes go out on the main thread (runMainThreadWork).
    CAudioParamCollector::CNoDeliveryScope noDelivery;
    if (state) {
        // Hosts may call this on the audio thread: reading the bus lists
        // is fine there (they change only while the host does not process),
        // allocating is not, so the queue reserve stays with setupProcessing.
        captureNegotiatedChannels();
        startProcessing();
    } else {
        stopProcessing();
        // No block runs until processing is switched on again.
        mProcessThread.store(0, std::memory_order_relaxed);
    }
    return kResultOk;
}

void CAudioWrapperVST3::reserveEventQueue() {
    const int32 exported = extParamList ? extParamList->params.count() : 0;
    // A block queues at most kMaxPointsPerQueue events per parameter, and a
    // call that runs no block leaves at most one per parameter behind.
    reserveEvents(exported * (kMaxPointsPerQueue + 1) + 16);
}

void CAudioWrapperVST3::captureNegotiatedChannels() {
    const Bus* input = mAudioInputs.at(0);
    const Bus* sidechain = mAudioInputs.at(1);
    const Bus* output = mAudioOutputs.at(0);
    // Clamped once here, so that every block's clamp of the host's counts
    // takes them as they are.
    mNegotiatedInputs.store(clampChannels(input ? input->getChannelCount() : 0, kMaxChannels),
                            std::memory_order_relaxed);
    mNegotiatedSidechain.store(clampChannels(sidechain ? sidechain->getChannelCount() : 0, kMaxChannels),
                               std::memory_order_relaxed);
    mNegotiatedOutputs.store(clampChannels(output ? output->getChannelCount() : 0, kMaxChannels),
                             std::memory_order_relaxed);
}

// ---- Latency and tail ----

uint32 CAudioWrapperVST3::getLatencySamples() {
    if (!mInitialised || !env) return 0;
    // The host reads the current latency now: a change marked before this
    // read needs no restart request any more.
    mLatencyReporter.clearPending();
    acknowledgeLatency();
    return __atomic_load_n(&env->latency, __ATOMIC_RELAXED);
}

uint32 CAudioWrapperVST3::getTailSamples() {
    if (!mInitialised || !hasTail || !(tail > 0.)) return kNoTail;
    const double samples = std::round(tail * getSampleRate());
    if (!std::isfinite(samples) || samples <= 0.) return kNoTail;
    // The largest count short of "infinite tail".
    if (samples >= double(kInfiniteTail)) return kInfiniteTail - 1;
    return uint32(samples);
}

uint32 CAudioWrapperVST3::getProcessContextRequirements() {
    return mInitialised && useHostTempo ? uint32(IProcessContextRequirements::kNeedTempo) : 0u;
}

void CAudioWrapperVST3::onLatencyChanged() {
    CAudioWrapper::onLatencyChanged();
    mLatencyReporter.markPending();
}

void CAudioWrapperVST3::deliverDeferredNotifications() {
    if (processContext.paramCollector) processContext.paramCollector->deliverDeferred();
}

void CAudioWrapperVST3::runMainThreadWork() {
    runPendingRoutingRefresh();
    deliverDeferredNotifications();
    prepareProcesses();
    runPendingHostResize();
    mLatencyReporter.deliver();
}

// ---- Processing ----

namespace {

// Point index of a thinned queue of n points (m kept): k x n / m for the
// first m - 1, stepped without a division (whole part and rest), then the
// last point.
struct CThinning {
    int32 n, m, step, stepRest;
    int32 spread = 0;
    int32 rest = 0;
    explicit CThinning(int32 points, int32 kept) : n(points), m(kept), step(points / kept), stepRest(points % kept) {}
    // The index of point k, k counting up from 0 in calls.
    int32 next(int32 k) {
        const int32 index = k < m - 1 ? spread : n - 1;
        spread += step;
        rest += stepRest;
        if (rest >= m) {
            rest -= m;
            ++spread;
        }
        return index;
    }
};

// A host point with a finite value, its offset clamped into a block of
// numSamples (when positive).
bool readPoint(IParamValueQueue* queue, int32 index, int32 numSamples, int32& offset, ParamValue& value) {
    offset = 0;
    value = 0.;
    if (queue->getPoint(index, offset, value) != kResultOk) return false;
    if (!std::isfinite(value)) return false;
    if (offset < 0) offset = 0;
    if (numSamples > 0 && offset >= numSamples) offset = numSamples - 1;
    return true;
}

}  // namespace

CAudioWrapperVST3::CValueInForce CAudioWrapperVST3::valueInForce(int32 id, int32 queued) const {
    // Events left from a call that ran no block, or values that waited for
    // a lock, are not in the parameter yet: only the queue's own points say
    // what is in force.
    if (queued > 0 || deferredParamEventCount() > 0) return CValueInForce{};
    return CValueInForce{true, extParamList->params[id]->getNormalized()};
}

void CAudioWrapperVST3::queueParamChanges(IParameterChanges* changes, int32 numSamples) {
    if (!changes) return;
    orderedEventCount = 0;
    const int32 exported = extParamList ? extParamList->params.count() : 0;
    const int32 queues = changes->getParameterCount();
    // The queue was reserved for a full block of every parameter; it never
    // grows here: the events go straight into its storage, counted once.
    const int32 capacity = int32(events.capacity());
    CAudioTimedEvent* const data = events.data();
    const int32 start = events.count();
    int32 count = start;

    // The queues with points. Ids at or above the exported count (the
    // program parameter among them), and ids that are negative as signed
    // numbers, are skipped.
    IParamValueQueue* listed[kAlikeQueues];
    int32 listedIds[kAlikeQueues];
    int32 listedPoints[kAlikeQueues];
    int32 listedCount = 0;
    int32 points = -1;
    const bool fromList = queues <= kAlikeQueues;
    bool alike = fromList;
    for (int32 q = 0; q < queues && fromList; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (!queue) continue;
        const ParamID id = queue->getParameterId();
        if (id >= ParamID(exported)) continue;
        const int32 n = queue->getPointCount();
        if (n <= 0) continue;
        if (points >= 0 && n != points) alike = false;
        points = n;
        listed[listedCount] = queue;
        listedPoints[listedCount] = n;
        listedIds[listedCount++] = int32(id);
    }

    // Queues of as many points each (every parameter automated over the
    // block) whose kept points share rising offsets are queued position by
    // position, queue by queue: the order that sorting them would give, so
    // that the block takes them as they are. Any other shape falls back to
    // the queue-by-queue form below.
    if (alike && listedCount > 1) {
        const int32 m = points < kMaxPointsPerQueue ? points : kMaxPointsPerQueue;
        if (capacity - count >= m * listedCount) {
            CThinning thinning(points, m);
            CValueInForce inForce[kAlikeQueues];
            for (int32 j = 0; j < listedCount && j < kAlikeQueues; ++j) inForce[j] = valueInForce(listedIds[j], start);
            int32 previous = -1;
            for (int32 k = 0; k < m && alike; ++k) {
                const int32 index = thinning.next(k);
                for (int32 j = 0; j < listedCount; ++j) {
                    int32 offset;
                    ParamValue value;
                    if (!readPoint(listed[j], index, numSamples, offset, value) ||
                        (j == 0 ? offset <= previous : offset != previous)) {
                        alike = false;
                        break;
                    }
                    previous = offset;
                    if (inForce[j].holds(value)) continue;
                    data[count++] = CAudioTimedEvent{offset, CAudioTimedEvent::kParamChange, listedIds[j], value};
                }
            }
            if (alike) {
                events.setCountRaw(count);
                if (start == 0) orderedEventCount = count;
                return;
            }
            count = start;
        }
    }

    // Queue by queue (the listed ones, else all of them again), m - 1
    // points spread evenly from the first on, then the last; in order when
    // no offset falls below the one before.
    bool ordered = start == 0;
    int32 last = 0;
    const int32 walked = fromList ? listedCount : queues;
    for (int32 q = 0; q < walked; ++q) {
        IParamValueQueue* queue;
        int32 id;
        int32 n;
        if (fromList) {
            queue = listed[q];
            id = listedIds[q];
            n = listedPoints[q];
        } else {
            queue = changes->getParameterData(q);
            if (!queue) continue;
            const ParamID hostId = queue->getParameterId();
            if (hostId >= ParamID(exported)) continue;
            id = int32(hostId);
            n = queue->getPointCount();
            if (n <= 0) continue;
        }
        const int32 m = n < kMaxPointsPerQueue ? n : kMaxPointsPerQueue;
        CThinning thinning(n, m);
        CValueInForce inForce = valueInForce(id, start);
        for (int32 k = 0; k < m; ++k) {
            const int32 index = thinning.next(k);
            int32 offset;
            ParamValue value;
            if (!readPoint(queue, index, numSamples, offset, value)) continue;
            if (inForce.holds(value)) continue;
            if (count >= capacity) continue;
            if (offset < last) ordered = false;
            last = offset;
            data[count++] = CAudioTimedEvent{offset, CAudioTimedEvent::kParamChange, id, value};
        }
    }
    events.setCountRaw(count);
    if (ordered) orderedEventCount = count;
}

void CAudioWrapperVST3::collapseQueuedEvents() {
    // The events wait for a later block, whose length may differ.
    orderedEventCount = 0;
    const int32 count = events.count();
    if (count <= 1) return;
    // Walk from the end: the first event met of a parameter is its latest.
    // Exported ids stay below the program list id, so a bit set of that size
    // on the stack marks them.
    constexpr int32 kIds = kProgramListId + 1;
    uint64 seen[(kIds + 63) / 64] = {};
    CAudioTimedEvent* data = events.data();
    int32 kept = count;
    for (int32 i = count - 1; i >= 0; --i) {
        const CAudioTimedEvent event = data[i];
        bool keep = true;
        if (event.kind == CAudioTimedEvent::kParamChange && event.paramIndex >= 0 && event.paramIndex < kIds) {
            uint64& word = seen[event.paramIndex / 64];
            const uint64 bit = uint64(1) << (event.paramIndex % 64);
            keep = (word & bit) == 0;
            word |= bit;
        }
        if (keep) data[--kept] = event;
    }
    // The kept events sit at the end in their original order.
    for (int32 i = kept; i < count; ++i) data[i - kept] = data[i];
    events.setCountRaw(count - kept);
}

CAudioWrapper::CBlockForm CAudioWrapperVST3::publishBusLayout(ProcessData& data) {
    const bool is64 = data.symbolicSampleSize == kSample64;
    AudioBusBuffers& mainIn = data.inputs[0];
    AudioBusBuffers& mainOut = data.outputs[0];
    const int32 negotiatedInputs = mNegotiatedInputs.load(std::memory_order_relaxed);
    const int32 negotiatedOutputs = mNegotiatedOutputs.load(std::memory_order_relaxed);
    const bool noSidechainBus = data.numInputs < 2 || data.inputs[1].numChannels <= 0;

    // The shape of the block before (the usual steady block): everything
    // below would store what is stored already.
    if (mBusShapeValid && noSidechainBus && data.symbolicSampleSize == mBusShape.sampleSize &&
        mainIn.numChannels == mBusShape.mainChannels && mainOut.numChannels == mBusShape.outChannels &&
        negotiatedInputs == mBusShape.negotiatedInputs && negotiatedOutputs == mBusShape.negotiatedOutputs) {
        mainOut.silenceFlags = 0;
        CBlockForm form = mBusShapeForm;
        form.mainInPlace = mainInputInPlace(is64);
        return form;
    }

    // ---- Inputs ----
    mainInput64 = is64;
    mainInputInterleaved = false;
    int32 mainChannels = clampChannels(mainIn.numChannels, negotiatedInputs);
    int32 sideChannels = 0;
    bool sideActive = false;
    if (data.numInputs >= 2 && data.inputs[1].numChannels > 0) {
        AudioBusBuffers& side = data.inputs[1];
        // Main and sidechain channels together fit the instance's input ids.
        sideChannels = clampChannels(side.numChannels, mNegotiatedSidechain.load(std::memory_order_relaxed));
        if (sideChannels > kMaxChannels - mainChannels) sideChannels = kMaxChannels - mainChannels;
        sidechainBuffers = reinterpret_cast<void* const*>(side.channelBuffers32);
        const uint64 mask = channelMask(sideChannels);
        sideActive = sideChannels > 0 && side.channelBuffers32 && (side.silenceFlags & mask) != mask;
    }
    if (!sideActive) {
        sideChannels = 0;
        if (noSidechainBus) sidechainBuffers = nullptr;
    }
    sidechain64 = sideActive && is64;
    sidechainInterleaved = false;

    // The audio thread is the only writer of the counts; readers elsewhere
    // take the hand-off lock.
    const int32 newInputs = mainChannels + sideChannels;
    if (newInputs != inputChannelCount || sideChannels != sidechainChannelCount) {
        CAudioSpinLockGuard guard(env->handoffLock);
        inputChannelCount = newInputs;
        sidechainChannelCount = sideChannels;
        channelLayoutChanged = true;
    }

    // ---- Output ----
    output64 = is64;
    outputInterleaved = false;
    const int32 outChannels = clampChannels(mainOut.numChannels, negotiatedOutputs);
    if (outChannels != outputChannelCount) {
        CAudioSpinLockGuard guard(env->handoffLock);
        outputChannelCount = outChannels;
        channelLayoutChanged = true;
    }
    outputModule->output64 = is64;
    outputModule->outputInterleaved = false;
    outputModule->outputChannelCount = outChannels;
    mainOut.silenceFlags = 0;

    // The counts are clamped above into the ranges blockForm() clamps to
    // (main and sidechain together at most kMaxChannels); the buses are
    // planar.
    CBlockForm form;
    form.mainCount = mainChannels;
    form.sideCount = sideChannels;
    form.outputCount = outChannels;
    form.mainInPlace = mainInputInPlace(is64);
    form.outputInPlace = !is64;
    mBusShapeValid = noSidechainBus;
    if (noSidechainBus) {
        mBusShape.sampleSize = data.symbolicSampleSize;
        mBusShape.mainChannels = mainIn.numChannels;
        mBusShape.outChannels = mainOut.numChannels;
        mBusShape.negotiatedInputs = negotiatedInputs;
        mBusShape.negotiatedOutputs = negotiatedOutputs;
        mBusShapeForm = form;
    }
    return form;
}

tresult CAudioWrapperVST3::process(ProcessData& data) {
    // The thread's scope record is looked up once for this call: it also
    // names the thread that runs the blocks (for a host that exits while
    // that thread still runs them).
    CThreadScopeDepths& depths = threadScopeDepths();
    const std::int32_t thread = threadId(depths);
    if (mProcessThread.load(std::memory_order_relaxed) != thread) mProcessThread.store(thread, std::memory_order_relaxed);
    if (mBlockThread.load(std::memory_order_relaxed) != thread) mBlockThread.store(thread, std::memory_order_relaxed);
    if (!mInitialised || !env || !outputModule) return kResultOk;
    // setupProcessing or setProcessing is changing the instance on another
    // thread: this block is silent (its parameter changes are dropped).
    CScopedTryLock<CAudioSpinLock> block(mBlockLock);
    if (!block.held()) {
        silenceMainOutput(data, mNegotiatedOutputs.load(std::memory_order_relaxed));
        return kResultOk;
    }
    // Deferred notifications (host parameter reports, program list
    // changes) are the main thread's to deliver, never the audio thread's.
    CAudioParamCollector::CNoDeliveryScope noDelivery(depths);
    const int32 numSamples = data.numSamples > 0 ? data.numSamples : 0;

    // Host facts. Both write a parameter only when the value changed (rare:
    // a switch of the host's mode or tempo); the write takes the parameter's
    // own short lock and pool memory, never the system allocator.
    setOfflineMode(data.processMode == kOffline);
    if (useHostTempo && data.processContext &&
        (data.processContext->state & ProcessContext::kTempoValid) != 0 &&
        std::isfinite(data.processContext->tempo) && data.processContext->tempo > 0.)
        setHostTempo(data.processContext->tempo);

    if (data.inputParameterChanges) queueParamChanges(data.inputParameterChanges, numSamples);

    const bool haveInput = data.numInputs > 0 && data.inputs;
    const bool haveOutput = data.numOutputs > 0 && data.outputs;
    if (!haveInput || !haveOutput) {
        // The events wait for the next block, one per parameter.
        collapseQueuedEvents();
        return kResultOk;
    }

    const CBlockForm form = publishBusLayout(data);
    // The flag is set under the hand-off lock by this thread (above) and by
    // setupProcessing, which holds the block lock that this call holds: it
    // cannot change under this read, which therefore needs no lock.
    if (channelLayoutChanged) {
        updateInputLayout();
        // The routing update allocates and takes the instance mutex: the
        // main thread runs it (runMainThreadWork).
        requestRoutingRefresh();
    }

    if (numSamples == 0) {
        collapseQueuedEvents();
        return kResultOk;
    }

    void* const* inputs = data.inputs[0].channelBuffers32 ? reinterpret_cast<void* const*>(data.inputs[0].channelBuffers32)
                                                          : kNullChannels;
    void* const* outputs = data.outputs[0].channelBuffers32
                               ? reinterpret_cast<void* const*>(data.outputs[0].channelBuffers32)
                               : kNullChannels;
    processBlockNoDelivery(inputs, outputs, numSamples, depths, form);
    return kResultOk;
}
