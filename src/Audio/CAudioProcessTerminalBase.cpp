#include "Audio/CAudioProcessTerminalBase.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CpuFeatures.h"
#include "Core/CLog.h"
#include "Core/MathConstants.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

void clearDesc(CAudioChannelDesc& d) { std::memset(static_cast<void*>(&d), 0, sizeof d); }

// count samples of the raised-cosine crossfade, out = (c + 0.5) old +
// (0.5 - c) new, with the gain term c advancing as c' = coef c - prevC; c and
// prevC are updated in place.
void fadeLoop(const double* oldBlock, const double* newBlock, double* out, std::int32_t count, double& cRef,
              double& prevCRef, double coef) {
    double c = cRef, prevC = prevCRef;
    for (std::int32_t j = 0; j < count; ++j) {
        out[j] = (c + 0.5) * oldBlock[j] + (0.5 - c) * newBlock[j];
        const double next = coef * c - prevC;
        prevC = c;
        c = next;
    }
    cRef = c;
    prevCRef = prevC;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The gain terms of the next four samples, c and its three successors, from
// the scalar recursion; c and prevC move on by four samples.
__attribute__((target("avx2"), always_inline)) inline __m256d nextFourGains(double& c, double& prevC, double coef) {
    const double c1 = coef * c - prevC;
    const double c2 = coef * c1 - c;
    const double c3 = coef * c2 - c1;
    const __m256d gains = _mm256_set_pd(c3, c2, c1, c);
    c = coef * c3 - c2;
    prevC = c3;
    return gains;
}

// The same with AVX2 where the processor has it (chosen when the library
// loads): the gain terms of four samples come from the same scalar
// recursion, and the four mixes run as one vector operation each, with the
// operations of the scalar form on every sample.
__attribute__((target("avx2"))) void fadeAvx2(const double* oldBlock, const double* newBlock, double* out,
                                              std::int32_t count, double& cRef, double& prevCRef, double coef) {
    const __m256d half = _mm256_set1_pd(0.5);
    double c = cRef, prevC = prevCRef;
    std::int32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m256d cv = nextFourGains(c, prevC, coef);
        const __m256d a = _mm256_mul_pd(_mm256_add_pd(cv, half), _mm256_loadu_pd(oldBlock + j));
        const __m256d b = _mm256_mul_pd(_mm256_sub_pd(half, cv), _mm256_loadu_pd(newBlock + j));
        _mm256_storeu_pd(out + j, _mm256_add_pd(a, b));
    }
    cRef = c;
    prevCRef = prevC;
    fadeLoop(oldBlock + j, newBlock + j, out + j, count - j, cRef, prevCRef, coef);
}

const bool gFadeAvx2 = cpuHasAvx2();
#endif

void runFade(const double* oldBlock, const double* newBlock, double* out, std::int32_t count, double& c, double& prevC,
             double coef) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (gFadeAvx2) return fadeAvx2(oldBlock, newBlock, out, count, c, prevC, coef);
#endif
    fadeLoop(oldBlock, newBlock, out, count, c, prevC, coef);
}

// count samples of the crossfade with the gain terms read from gains (out
// may be newBlock: each sample is read before it is written).
void tableFadeLoop(const double* oldBlock, const double* newBlock, double* out, std::int32_t count,
                   const double* gains) {
    for (std::int32_t j = 0; j < count; ++j) {
        const double c = gains[j];
        out[j] = (c + 0.5) * oldBlock[j] + (0.5 - c) * newBlock[j];
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four samples of it.
__attribute__((target("avx2"), always_inline)) inline void tableFadeFour(const double* oldBlock, const double* newBlock,
                                                                       double* out, const double* gains) {
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d cv = _mm256_loadu_pd(gains);
    const __m256d a = _mm256_mul_pd(_mm256_add_pd(cv, half), _mm256_loadu_pd(oldBlock));
    const __m256d b = _mm256_mul_pd(_mm256_sub_pd(half, cv), _mm256_loadu_pd(newBlock));
    _mm256_storeu_pd(out, _mm256_add_pd(a, b));
}

__attribute__((target("avx2"))) void tableFadeAvx2(const double* oldBlock, const double* newBlock, double* out,
                                                   std::int32_t count, const double* gains) {
    std::int32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        tableFadeFour(oldBlock + j, newBlock + j, out + j, gains + j);
        tableFadeFour(oldBlock + j + 4, newBlock + j + 4, out + j + 4, gains + j + 4);
    }
    if (j + 4 <= count) {
        tableFadeFour(oldBlock + j, newBlock + j, out + j, gains + j);
        j += 4;
    }
    tableFadeLoop(oldBlock + j, newBlock + j, out + j, count - j, gains + j);
}
#endif

void runTableFade(const double* oldBlock, const double* newBlock, double* out, std::int32_t count,
                  const double* gains) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (gFadeAvx2) return tableFadeAvx2(oldBlock, newBlock, out, count, gains);
#endif
    tableFadeLoop(oldBlock, newBlock, out, count, gains);
}

// A module takes every parameter value at once, as on its first update, and
// starts with nothing pending.
void runInitialUpdate(CAudioModule* module) {
    module->markAllChanged();
    module->initialUpdate = 1;
    module->updateParams();
    module->initialUpdate = 0;
    module->paramsChanged = 0;
    module->clearChangedFlags();
}

}  // namespace

CAudioProcessTerminalBase::Slot::Slot() { fadeStates.reserve(2); }

CAudioProcessTerminalBase::Slot::~Slot() {
    fadeStates.release();
    delete previous;
    delete module;
}

CAudioProcessTerminalBase::CAudioProcessTerminalBase() {
    std::memset(static_cast<void*>(mOutputRefs), 0, sizeof mOutputRefs);
    mRunList.add(nullptr);
}

void CAudioProcessTerminalBase::offerPassHandOns() { setLeafRunList(); }

CAudioProcessTerminalBase::~CAudioProcessTerminalBase() {
    if (mFadeGains) memFree(mFadeGains);
    mParams.release();
    mFading.release();
    for (int i = mRetired.count() - 1; i >= 0; --i) delete mRetired[i];
    mRetired.release();
    mRunList.release();
    for (int i = mSlots.count() - 1; i >= 0; --i) delete mSlots[i];
    mSlots.release();
}

// ---- Parameter table ----

CAudioProcessTerminalBase::ParamEntry* CAudioProcessTerminalBase::addParam(std::int32_t index, bool smoothUpdate,
                                                                           bool useAllGroups) {
    int at = 0;
    while (at < mParams.count() && mParams[at].index < index) ++at;
    if (at == mParams.count() || mParams[at].index != index) {
        ParamEntry blank{};
        mParams.insert(at, blank);
    }
    ParamEntry& entry = mParams[at];
    entry.index = index;
    entry.changeMask = 0;
    entry.smoothUpdate = smoothUpdate ? 1 : 0;
    entry.useAllGroups = useAllGroups ? 1 : 0;
    entry.storage = nullptr;
    return &entry;
}

CAudioProcessTerminalBase::ParamEntry* CAudioProcessTerminalBase::findParam(std::int32_t index) {
    for (ParamEntry& entry : mParams)
        if (entry.index == index) return &entry;
    return nullptr;
}

void CAudioProcessTerminalBase::bindDefinition() {
    const CAudioProcessDefBase* def = definition();
    mSmoothUpdate = def->isSmoothUpdate ? 1 : 0;
    mWhole = def->isTerminalWhole ? 1 : 0;
    mCrossfadeSeconds = def->getAttrDouble("xfade-length");
    // The table is sized first: the watches keep the addresses of the masks.
    mParams.clear();
    mParams.reserve(def->paramAllocs.count());
    for (const auto& node : def->paramAllocs) {
        const CAudioParamAllocDef* alloc = node.value;
        if (!alloc) continue;
        ParamEntry* entry = mParams.add();
        entry->index = node.key;
        entry->changeMask = 0;
        entry->smoothUpdate = alloc->isSmoothUpdate ? 1 : 0;
        entry->useAllGroups = alloc->useAllGroups ? 1 : 0;
        entry->storage = nullptr;
        bindParam(*alloc, &entry->storage, &entry->changeMask);
    }
}

void CAudioProcessTerminalBase::regModuleParam(std::int32_t index, const CAudioParamStorage** storage) {
    if (ParamEntry* entry = findParam(index)) {
        *storage = entry->storage;
        return;
    }
    logFormat(path(), "regModuleParam error %i", int(index));
}

// ---- Virtual operations ----

CError* CAudioProcessTerminalBase::init() {
    if (definition()) bindDefinition();
    mHighestParamIndex = -1;
    for (const ParamEntry& entry : mParams)
        if (entry.index > mHighestParamIndex) mHighestParamIndex = entry.index;
    mRunListCount = 0;
    mRunListDirty = 0;
    noteBlockPaths();
    mCrossfadeSeconds = mCrossfadeSeconds > kMinCrossfadeSeconds ? mCrossfadeSeconds : kMinCrossfadeSeconds;
    // Room for the gain table, made here rather than at a layout change,
    // which may come on the audio thread.
    if (mFadeGains) memFree(mFadeGains);
    mFadeGains = nullptr;
    mFadeGainCapacity = 0;
    mFadeTable = 0;
    bool canFade = mSmoothUpdate != 0;
    for (const ParamEntry& entry : mParams)
        if (entry.smoothUpdate) canFade = true;
    if (canFade) {
        const double terms = std::floor(kFadeTableRate * mCrossfadeSeconds + 0.5);
        mFadeGainCapacity = terms < double(kMaxFadeTable) ? std::int32_t(terms) + 1 : kMaxFadeTable;
        mFadeGains = static_cast<double*>(memAlloc(std::size_t(mFadeGainCapacity) * sizeof(double)));
    }
    return nullptr;
}

void CAudioProcessTerminalBase::reset() {
    CAudioProcessBase::reset();
    clearTimers();
    *paramChangedFlag() = 0;
    for (Slot* s : mSlots) s->module->reset();
    for (Slot* s : mFading) stopFade(s);
    mFading.clear();
    rebuildRunList();
    noteFadeWork();
    noteBlockPaths();
}

// ---- Modules ----

void CAudioProcessTerminalBase::retire(CAudioModule* module) {
    if (module) mRetired.add(module);
}

void CAudioProcessTerminalBase::acquireModule(Slot* slot) {
    if (!mRetired.isEmpty()) {
        CAudioModule* module = mRetired.last();
        mRetired.removeLast();
        delete slot->module;
        slot->module = module;
        return;
    }
    CAudioModule* module = makeModule();
    delete slot->module;
    slot->module = module;
}

CAudioModule* CAudioProcessTerminalBase::makeModule() {
    CAudioModule* module = createModule();
    module->owner = this;
    module->poolSet = poolSet();
    module->pool = pool();
    module->element = element();
    module->setChangedFlagCount(std::uint32_t(mHighestParamIndex + 1));
    module->registerParams();
    return module;
}

void CAudioProcessTerminalBase::prepareAhead(std::int32_t channels) {
    std::int32_t count = mWhole ? 1 : channels;
    if (count < 1) count = 1;
    if (count > std::int32_t(CAudioProcessPort::kMaxChannels)) count = std::int32_t(CAudioProcessPort::kMaxChannels);
    for (std::int32_t i = 0; i < count; ++i) retire(makeModule());
}

void CAudioProcessTerminalBase::wireOutputs(CAudioModule* module) {
    module->outputCount = module->inputCount;
    for (std::int32_t k = 0; k < module->outputCount; ++k) {
        CAudioChannelDesc& out = module->outputs[k];
        const CAudioChannelDesc* in = module->inputs[k] ? *module->inputs[k] : nullptr;
        clearDesc(out);
        out.id = in ? in->id : -1;
        out.group = in ? in->group : module->group;
        out.latency = module->latency;
    }
}

void CAudioProcessTerminalBase::rebuildModules() {
    CAudioProcessPort* port = mainPort();
    CAudioModule* made[CAudioProcessPort::kMaxChannels + 1];
    int madeCount = 0;
    // A new slot whose module serves channel key (-1: every channel) of
    // group slotGroup.
    auto addSlot = [&](std::uint32_t slotGroup, std::int32_t key) {
        Slot* slot = new Slot();
        mSlots.add(slot);
        acquireModule(slot);
        slot->module->group = slotGroup;
        slot->module->channelKey = key;
        mRunListDirty = 1;
        made[madeCount++] = slot->module;
    };

    if (!mWhole) {
        std::int64_t groupOfKey[CAudioProcessPort::kMaxChannels];
        std::uint32_t channelOfKey[CAudioProcessPort::kMaxChannels] = {};
        for (std::int64_t& g : groupOfKey) g = -1;
        for (std::uint32_t i = 0; i < port->channelCount; ++i) {
            const std::int32_t key = port->records[i].id;
            if (key < 0 || key >= std::int32_t(CAudioProcessPort::kMaxChannels)) continue;
            groupOfKey[key] = port->records[i].group;
            channelOfKey[key] = i;
        }
        for (int s = 0; s < mSlots.count();) {
            Slot* slot = mSlots[s];
            const std::int32_t key = slot->module->channelKey;
            if (key >= 0 && key < std::int32_t(CAudioProcessPort::kMaxChannels) && groupOfKey[key] != -1) {
                slot->module->group = std::uint32_t(groupOfKey[key]);
                groupOfKey[key] = -1;
                ++s;
                continue;
            }
            retire(slot->module);
            slot->module = nullptr;
            delete slot;
            mSlots.remove(s);
            mRunListDirty = 1;
        }
        for (std::int32_t key = 0; key < std::int32_t(CAudioProcessPort::kMaxChannels); ++key)
            if (groupOfKey[key] != -1) addSlot(std::uint32_t(groupOfKey[key]), key);
        for (Slot* slot : mSlots) {
            CAudioModule* module = slot->module;
            module->inputCount = 1;
            module->inputs[0] = &port->channels[channelOfKey[module->channelKey]];
        }
    } else {
        if (mSlots.isEmpty()) addSlot(group(), -1);
        CAudioModule* module = mSlots[0]->module;
        module->inputCount = std::int32_t(port->channelCount);
        for (std::uint32_t k = 0; k < port->channelCount; ++k) module->inputs[k] = &port->channels[k];
        // Input 0 always has a descriptor: without a channel, the empty one.
        if (port->channelCount == 0) module->inputs[0] = &mNoInputHolder;
    }

    for (Slot* slot : mSlots) {
        CAudioModule* module = slot->module;
        module->sampleRate = inputSampleRate();
        module->latency = processLatency();
        wireOutputs(module);
    }
    for (int i = 0; i < madeCount; ++i) made[i]->init();
    // The inputs may have moved: the run list's reader marks follow.
    mRunListDirty = 1;
}

bool CAudioProcessTerminalBase::recreateModule(Slot* slot) {
    if (slot->previous) {
        retire(slot->previous);
        slot->previous = nullptr;
    }
    CAudioModule* old = slot->module;
    slot->previous = old;
    slot->module = nullptr;
    acquireModule(slot);
    mOutputRefsDirty = 1;
    mRunListDirty = 1;

    CAudioModule* module = slot->module;
    module->group = old->group;
    module->channelKey = old->channelKey;
    module->sampleRate = old->sampleRate;
    module->latency = old->latency;
    module->inputCount = old->inputCount;
    for (std::int32_t k = 0; k < old->inputCount; ++k) module->inputs[k] = old->inputs[k];
    wireOutputs(module);
    module->init();
    runInitialUpdate(module);
    old->paramsChanged = 0;

    bool same = module->outputCount == old->outputCount;
    for (std::int32_t k = 0; same && k < module->outputCount; ++k) {
        const CAudioChannelDesc& a = module->outputs[k];
        const CAudioChannelDesc& b = old->outputs[k];
        if (a.id != b.id || a.group != b.group) same = false;
        else if (a.latency != b.latency) mOutputsDirty = 1;
    }
    if (!same) {
        // The new module's channels differ: switch at once, and publish its
        // layout.
        retire(old);
        slot->previous = nullptr;
        slot->fading = 0;
        slot->recreatePending = 0;
        slot->fadeStates.clear();
        mOutputsDirty = 1;
        return false;
    }

    slot->fading = 1;
    slot->fadeFinished = 0;
    slot->recreatePending = 0;
    if (!mFadeTable) fillFadeTable();
    slot->fadeStates.clear();
    const FadeState start = fadeStart();
    for (std::int32_t k = 0; k < module->outputCount; ++k) slot->fadeStates.add(start);

    std::int64_t maxLatency = 0;
    for (std::int32_t k = 0; k < module->outputCount; ++k)
        if (module->outputs[k].latency > maxLatency) maxLatency = module->outputs[k].latency;
    const std::int64_t hold = maxLatency - std::int64_t(processLatency());
    slot->holdSamples = hold > 0 ? std::int32_t(hold) : 0;
    slot->fadeSamples = mCrossfadeSamples;
    startTimer(slot, double(slot->holdSamples + slot->fadeSamples) / inputSampleRate());
    return true;
}

void CAudioProcessTerminalBase::stopFade(Slot* slot) {
    slot->fading = 0;
    slot->fadeStates.clear();
    retire(slot->previous);
    slot->previous = nullptr;
    if (slot->timerArmed) {
        slot->timerArmed = 0;
        --mPendingTimers;
    }
    mRunListDirty = 1;
}

// ---- Timers ----
// A crossfade ends through a timer of audio time, counted like the process
// base's timers: an update step that finds time left takes one block's time
// off, the first one that finds it used up fires it. While it runs, the
// update step runs at the start of every block.

void CAudioProcessTerminalBase::startTimer(Slot* slot, double seconds) {
    if (!slot->timerArmed) ++mPendingTimers;
    slot->timerArmed = 1;
    slot->timerRemaining = seconds;
}

void CAudioProcessTerminalBase::runTimers() {
    if (mPendingTimers == 0) return;
    const double step = double(blockLength()) / inputSampleRate();
    for (Slot* slot : mFading) {
        if (!slot->timerArmed) continue;
        if (slot->timerRemaining <= 0.0) {
            slot->fadeFinished = 1;
            slot->timerArmed = 0;
            --mPendingTimers;
        } else {
            slot->timerRemaining -= step;
        }
    }
}

void CAudioProcessTerminalBase::clearTimers() {
    for (Slot* slot : mSlots) slot->timerArmed = 0;
    mPendingTimers = 0;
}

// ---- Reconfiguration ----

std::int32_t CAudioProcessTerminalBase::roundedCrossfadeSamples() const {
    const double v = std::floor(inputSampleRate() * mCrossfadeSeconds + 0.5);
    if (!(v >= 1.0)) return 1;
    return v > 2147483647.0 ? 2147483647 : std::int32_t(v);
}

CAudioProcessTerminalBase::FadeState CAudioProcessTerminalBase::fadeStart() const {
    const double x = kPi / double(mCrossfadeSamples > 0 ? mCrossfadeSamples : 1);
    return FadeState{0.5, 0.5 * std::sin(kHalfPi - x), 2.0 * std::cos(x)};
}

void CAudioProcessTerminalBase::fillFadeTable() {
    if (!mFadeGains || mCrossfadeSamples > mFadeGainCapacity) return;
    const FadeState start = fadeStart();
    double c = start.c, prevC = start.prevC;
    for (std::int32_t m = 0; m < mCrossfadeSamples; ++m) {
        mFadeGains[m] = c;
        const double next = start.coef * c - prevC;
        prevC = c;
        c = next;
    }
    mFadeTable = 1;
}

bool CAudioProcessTerminalBase::recreateSettling(Slot* slot, bool settle) {
    if (!recreateModule(slot)) return false;
    if (!settle) return true;
    // In force at once: the new module alone from the first sample.
    stopFade(slot);
    return false;
}

void CAudioProcessTerminalBase::reconfigure() {
    runTimers();
    // At the start of processing the values taken stand at once: new
    // modules replace the old ones without a crossfade, running fades end,
    // and the modules end the glides that their update started.
    const CAudioProcessContext* ctx = context();
    const bool settle = ctx && ctx->env && ctx->env->settleChanges;

    if (!inputsChanged()) {
        // The indexes of the changed entries: the modules' flags are set
        // only through markChanged, so a marked module has flags set at these
        // indexes only (past kListed of them, its whole table is cleared).
        constexpr std::int32_t kListed = 8;
        std::int32_t changedIndexes[kListed];
        std::int32_t changedCount = 0;
        bool smooth = mSmoothUpdate != 0;
        // In a process whose every change is smooth, a fading slot only
        // notes that it recreates once its fade ends: its module stays
        // unmarked.
        const bool smoothProcess = smooth;
        bool marked = false;  // a module was marked
        const auto mark = [smoothProcess, &marked](Slot* slot, std::int32_t index) {
            if (smoothProcess && slot->fading) {
                slot->recreatePending = 1;
                return;
            }
            slot->module->markChanged(index);
            marked = true;
        };
        for (ParamEntry& entry : mParams) {
            if (entry.changeMask == 0) continue;
            if (changedCount < kListed) changedIndexes[changedCount] = entry.index;
            ++changedCount;
            if (entry.smoothUpdate) smooth = true;
            // A module is marked by its group's bit; by bit 0 when the storage
            // has no values or one group for all; always with use-all-groups.
            const std::uint32_t mask = entry.changeMask;
            const std::int32_t index = entry.index;
            entry.changeMask = 0;
            const bool values = CAudioModule::hasValues(entry.storage);
            if (!entry.useAllGroups && values && !entry.storage->getFormat().isSingleGroup) {
                for (Slot* slot : mSlots)
                    if ((mask >> (slot->module->group % 32)) & 1u) mark(slot, index);
            } else if (entry.useAllGroups || (mask & 1u)) {
                for (Slot* slot : mSlots) mark(slot, index);
            }
        }
        // Only the marked modules have flags set (every update step leaves
        // all flags clear, and fading modules are never marked): each is
        // cleared once it has taken its change.
        const auto clearFlags = [&](CAudioModule* module) {
            if (changedCount <= kListed) module->clearChangedFlags(changedIndexes, changedCount);
            else module->clearChangedFlags();
        };
        if (marked) {
            if (smooth) {
                for (Slot* slot : mSlots) {
                    CAudioModule* module = slot->module;
                    if (!module->paramsChanged) continue;
                    clearFlags(module);
                    if (slot->fading) {
                        slot->recreatePending = 1;
                        module->paramsChanged = 0;
                    } else if (recreateSettling(slot, settle)) {
                        mFading.add(slot);
                    }
                }
            } else {
                for (Slot* slot : mSlots) {
                    CAudioModule* module = slot->module;
                    if (!module->paramsChanged) continue;
                    module->updateParams();
                    if (settle) module->endGlides();
                    module->initialUpdate = 0;
                    module->paramsChanged = 0;
                    clearFlags(module);
                }
            }
        }
    } else {
        for (Slot* slot : mFading) stopFade(slot);
        mFading.clear();
        rebuildModules();
        mOutputsDirty = 1;
        clearTimers();
        *paramChangedFlag() = 0;
        mCrossfadeSamples = roundedCrossfadeSamples();
        // The first fade at this length fills the table.
        mFadeTable = 0;
        for (Slot* slot : mSlots) runInitialUpdate(slot->module);
        for (ParamEntry& entry : mParams) entry.changeMask = 0;
    }

    for (int i = 0; i < mFading.count();) {
        Slot* slot = mFading[i];
        if (!slot->fadeFinished && !settle) {
            ++i;
            continue;
        }
        slot->fadeFinished = 0;
        bool keep = false;
        if (!slot->recreatePending) {
            stopFade(slot);
        } else {
            slot->recreatePending = 0;
            keep = recreateSettling(slot, settle);
        }
        if (keep)
            ++i;
        else
            mFading.remove(i);
    }

    if (mOutputsDirty) {
        mOutputsDirty = 0;
        mOutputRefsDirty = 0;
        rebuildOutputs();
    }
    if (mOutputRefsDirty) {
        mOutputRefsDirty = 0;
        collectOutputRefs();
    }
    if (mRunListDirty) {
        mRunListDirty = 0;
        rebuildRunList();
    }
    noteFadeWork();
    refreshBlockPaths();
}

void CAudioProcessTerminalBase::refreshBlockPaths() {
    if (mPathSerial != mPathSerialSeen || mFadeWork != mPathFadeWork) {
        noteBlockPaths();
        return;
    }
    // Same modules, outputs and fades: only whether every module passes its
    // input on can have changed (with its parameters).
    if (!mPathEligible) return;
    const std::int32_t count = mSlots.count();
    bool pass = true;
    bool moved = false;
    for (std::int32_t i = 0; i < count && pass; ++i) {
        const CAudioModule* module = mSlots[i]->module;
        if (module->inputCount >= 1 && module->soleReader && module->passesInput0()) {
            moved = moved || mPassHolders[i] != module->inputs[0];
            mPassHolders[i] = module->inputs[0];
        } else {
            pass = false;
        }
    }
    if (pass != (mPassOnly != 0))
        noteBlockPaths();
    else if (moved && mPassOnly)
        touchBlockLists();
}

void CAudioProcessTerminalBase::noteBlockPaths() {
    const bool passed = mPassOnly != 0;
    notePaths();
    // The hand-ons a merging parent took from steadyHandOns may have gone.
    if (passed || mPassOnly) touchBlockLists();
}

bool CAudioProcessTerminalBase::steadyHandOns(SteadyHandOns* out) {
    if (!mPassOnly || outputLinkCount() != 1) return false;
    CAudioProcessLink* const link = outputLink(0);
    HandOn* hop = mSteadyHops;
    *hop++ = HandOn{nullptr, nullptr};
    const HandOn* const take = hop;
    for (std::int32_t i = 0; i < mPassCount; ++i) {
        CAudioChannelDesc* const input = *mPassHolders[i];
        if (!input) return false;
        *hop++ = HandOn{input, &link->layout.descs[i]};
    }
    *hop = HandOn{nullptr, nullptr};
    mSteadyLinks[0] = link;
    mSteadyLinks[1] = nullptr;
    *out = SteadyHandOns{mSteadyHops, take, mSteadyLinks};
    return true;
}

void CAudioProcessTerminalBase::notePaths() {
    mPathSerialSeen = mPathSerial;
    mPathFadeWork = mFadeWork;
    mPathEligible = 0;
    mPassOnly = 0;
    mDirectOut = 0;
    for (CAudioModule* const* module = mRunList.data(); *module; ++module)
        (*module)->output0 = &(*module)->outputs[0].block;
    const std::int32_t count = mSlots.count();
    if (mFadeWork || count == 0 || count != mOutputRefCount || count != mRunListCount) return;
    bool pass = true;
    for (std::int32_t i = 0; i < count; ++i) {
        const CAudioModule* module = mSlots[i]->module;
        if (module->outputCount != 1 || mOutputRefs[i] != &module->outputs[0]) return;
    }
    mPathEligible = 1;
    for (std::int32_t i = 0; i < count; ++i) {
        const CAudioModule* module = mSlots[i]->module;
        if (pass && module->inputCount >= 1 && module->soleReader && module->passesInput0())
            mPassHolders[i] = module->inputs[0];
        else
            pass = false;
    }
    if (pass) {
        mPassCount = count;
        mPassOnly = 1;
        return;
    }
    if (outputLinkCount() != 1 || !writesOutput0Through()) return;
    CAudioChannelDesc* const out = outputLink(0)->layout.descs;
    for (std::int32_t i = 0; i < count; ++i) mSlots[i]->module->output0 = &out[i].block;
    mDirectOut = 1;
}

void CAudioProcessTerminalBase::outputLinksChanged() { noteBlockPaths(); }

void CAudioProcessTerminalBase::collectOutputRefs() {
    ++mPathSerial;
    mOutputRefCount = 0;
    for (Slot* slot : mSlots) {
        CAudioModule* module = slot->module;
        for (std::int32_t k = 0; k < module->outputCount && mOutputRefCount < kMaxOutputRefs; ++k)
            mOutputRefs[mOutputRefCount++] = &module->outputs[k];
    }
}

void CAudioProcessTerminalBase::rebuildOutputs() {
    ++mPathSerial;
    OutputLayout& layout = editOutputLayout();
    layout.sampleRate = inputSampleRate();
    layout.count = 0;
    for (Slot* slot : mSlots) {
        const CAudioModule* module = slot->module;
        for (std::int32_t k = 0; k < module->outputCount && layout.count < kMaxLayoutChannels; ++k) {
            CAudioChannelDesc& chanDesc = layout.chanDescs[layout.count++];
            clearDesc(chanDesc);
            chanDesc.id = module->outputs[k].id;
            chanDesc.group = module->outputs[k].group;
            chanDesc.latency = module->outputs[k].latency;
        }
    }
    collectOutputRefs();
    assignOutputLayout();
}

void CAudioProcessTerminalBase::rebuildRunList() {
    ++mPathSerial;
    mRunList.clear();
    for (Slot* slot : mSlots) {
        mRunList.add(slot->module);
        if (slot->fading && slot->previous) mRunList.add(slot->previous);
    }
    mRunListCount = mRunList.count();
    // A module whose input 0 no other module of the list reads (a fading
    // module's predecessor reads the same inputs) may take that input's
    // block over when it passes it on.
    for (int i = 0; i < mRunListCount; ++i) {
        CAudioModule* module = mRunList[i];
        CAudioChannelDesc** const slot = module->inputCount > 0 ? module->inputs[0] : nullptr;
        bool sole = slot != nullptr;
        for (int j = 0; j < mRunListCount && sole; ++j) {
            const CAudioModule* other = mRunList[j];
            if (other == module) continue;
            for (std::int32_t k = 0; k < other->inputCount; ++k)
                if (other->inputs[k] == slot) sole = false;
        }
        module->soleReader = sole ? 1 : 0;
    }
    mRunList.add(nullptr);

    // The inputs that their only reader always empties are left out of the
    // end of block's release list (set again only when they change).
    CAudioChannelDesc* const* taken[kMaxTakenInputs];
    std::int32_t takenCount = 0;
    for (int i = 0; i < mRunListCount && takenCount < kMaxTakenInputs; ++i) {
        const CAudioModule* module = mRunList[i];
        if (module->soleReader && module->emptiesInput0 && module->inputs[0] != &mNoInputHolder)
            taken[takenCount++] = module->inputs[0];
    }
    bool same = takenCount == mTakenCount;
    for (std::int32_t i = 0; same && i < takenCount; ++i) same = taken[i] == mTaken[i];
    if (same) return;
    for (std::int32_t i = 0; i < takenCount; ++i) mTaken[i] = taken[i];
    mTakenCount = takenCount;
    setTakenInputs(taken, takenCount);
}

// ---- Block ----

double* CAudioProcessTerminalBase::mixOutput(FadeState& state, double* oldBlock, double* newBlock, std::int32_t n,
                                             std::int32_t hold, std::int32_t fade, const double* gains) {
    const bool inPlace = CAudioBlockPool::refCount(newBlock) == 1;
    double* out = inPlace ? newBlock : pool()->allocSamples(n);
    if (hold > 0) std::memcpy(out, oldBlock, std::size_t(hold) * sizeof(double));
    if (gains)
        runTableFade(oldBlock + hold, newBlock + hold, out + hold, fade, gains);
    else
        runFade(oldBlock + hold, newBlock + hold, out + hold, fade, state.c, state.prevC, state.coef);
    CAudioBlockPool::release(oldBlock);
    if (inPlace) return out;
    const std::int32_t j = hold + fade;
    if (j < n) std::memcpy(out + j, newBlock + j, std::size_t(n - j) * sizeof(double));
    CAudioBlockPool::release(newBlock);
    return out;
}

void CAudioProcessTerminalBase::crossfadeSlot(Slot* slot, std::uint32_t length) {
    CAudioModule* module = slot->module;
    CAudioModule* old = slot->previous;
    const std::int32_t n = std::int32_t(length);
    const std::int32_t hold = slot->holdSamples < n ? slot->holdSamples : n;
    const std::int32_t fade = slot->fadeSamples < n - hold ? slot->fadeSamples : n - hold;
    // Every fade runs the same gain terms: from the table, from the sample
    // the slot has reached.
    const double* const gains = mFadeTable ? mFadeGains + (mCrossfadeSamples - slot->fadeSamples) : nullptr;
    for (std::int32_t k = 0; k < module->outputCount; ++k) {
        double* newBlock = module->outputs[k].block;
        double* oldBlock = k < old->outputCount ? old->outputs[k].block : nullptr;
        if (k < old->outputCount) old->outputs[k].block = nullptr;
        if (!newBlock || !oldBlock || (hold == 0 && fade == 0)) {
            // Nothing to mix (the fade has run out, or a side has no block):
            // the new output stands.
            if (oldBlock) CAudioBlockPool::release(oldBlock);
            continue;
        }
        // A new block that only this output holds takes the mix in place
        // (each sample is read before it is written, and the samples after
        // the fade are its own); a shared one is left to its other holders.
        if (gains && CAudioBlockPool::refCount(newBlock) == 1) {
            if (hold > 0) std::memcpy(newBlock, oldBlock, std::size_t(hold) * sizeof(double));
            runTableFade(oldBlock + hold, newBlock + hold, newBlock + hold, fade, gains);
            CAudioBlockPool::release(oldBlock);
            continue;
        }
        module->outputs[k].block = mixOutput(slot->fadeStates[k], oldBlock, newBlock, n, hold, fade, gains);
    }
    if (module->outputCount == 0) return;
    slot->holdSamples -= hold;
    slot->fadeSamples -= fade;
}

void CAudioProcessTerminalBase::crossfadeSlots(std::uint32_t length) {
    for (Slot* slot : mFading) crossfadeSlot(slot, length);
}

void CAudioProcessTerminalBase::process() {
    runBlock([](CAudioModule* module) { module->process(); });
}

// ---- Second input port ----

void CAudioProcessTerminalBase::findInputChannels(CAudioChannelDesc*** results, CAudioChannelDesc** const* inputs,
                                                  std::int32_t count, std::uint32_t portId) {
    for (std::int32_t k = 0; k < count; ++k) results[k] = nullptr;
    CAudioProcessPort* port = findPort(portId);
    if (!port) return;
    if (count > 1) {
        for (std::int32_t k = 0; k < count; ++k) {
            const CAudioChannelDesc* in = inputs[k] ? *inputs[k] : nullptr;
            if (!in) continue;
            for (std::uint32_t j = 0; j < port->channelCount; ++j) {
                if (port->records[j].id == in->id && port->records[j].group == in->group) {
                    results[k] = &port->channels[j];
                    break;
                }
            }
        }
        return;
    }
    if (count < 1 || !inputs[0] || !*inputs[0]) return;
    const CAudioChannelDesc* in = *inputs[0];
    CAudioChannelDesc** lastOfGroup = nullptr;
    for (std::uint32_t j = 0; j < port->channelCount; ++j) {
        if (port->records[j].group != in->group) continue;
        if (port->records[j].id == in->id) {
            results[0] = &port->channels[j];
            return;
        }
        lastOfGroup = &port->channels[j];
    }
    results[0] = lastOfGroup;
}
