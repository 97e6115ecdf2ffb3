/*
 * Implements one plug-in instance's life cycle around an object tree. It builds the instance from
 * the tree's "plugin" child and its service objects, links a main process to an output process,
 * and maps each exported parameter element to its host index. The call order is the constructor,
 * then init (which may run again), then postInit, then prepareProcesses, which the host adaptor
 * repeats. The destructor unhooks the host bridge and then frees everything in reverse order of
 * creation. Data-provider answers that the audio thread can change are read under the
 * environment's hand-off lock, and the listeners reach the instance only through their owner
 * pointer.
 */
#include "Audio/CAudioWrapper.h"

#include <time.h>
#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
// Defined only where the SSE control-register intrinsics exist; without it the guard changes
// nothing and readControlWord answers 0.
#define TRV_HAVE_SSE_CSR 1
#endif

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/Processes/CModOutput.h"
#include "Core/CApplication.h"
#include "Core/CLog.h"
#include "Core/CObject.h"
#include "Core/CUpdateNotifier.h"

namespace {

// One pair for the whole process, shared by every instance: the constructor and destructor read
// whatever setInstanceHooks stored last.
CAudioWrapper::InitInstanceHook gInitInstanceHook = nullptr;
CAudioWrapper::FinishInstanceHook gFinishInstanceHook = nullptr;

// Nanoseconds from the monotonic clock, so wall-clock changes cannot distort the init timing; for
// example 2 s and 500 ns give 2000000500.
std::uint64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
}

// The key of an element of a group in the inner maps of extParamIndexMap.
std::int32_t elementGroupKey(std::int32_t element, std::int32_t group) { return element * 256 + group; }

// The exported parameter index of an element of a group of the parameter,
// or null when that element is not exported.
const std::int32_t* exportedIndex(const CMap<CAudioParam*, CMap<std::int32_t, std::int32_t>>& map,
                                  CAudioParam* param, std::int32_t group, std::int32_t element) {
    // Two-level lookup: a null at either level means the element is not exported. For example,
    // element 3 of group 2 looks up key 3 * 256 + 2 = 770.
    const CMap<std::int32_t, std::int32_t>* inner = map.findValue(param);
    return inner ? inner->findValue(elementGroupKey(element, group)) : nullptr;
}

}  // namespace

// ---- Floating-point mode guard ----

std::uint32_t CAudioWrapper::CFpModeGuard::readControlWord() {
#ifdef TRV_HAVE_SSE_CSR
    return _mm_getcsr();
#else
    return 0;
#endif
}

// The control word is written only when FTZ or DAZ is missing; a thread that already has both
// keeps mChanged false, so the destructor writes nothing.
CAudioWrapper::CFpModeGuard::CFpModeGuard() {
#ifdef TRV_HAVE_SSE_CSR
    mSaved = _mm_getcsr();
    if ((mSaved & kFtzDazMask) != kFtzDazMask) {
        _mm_setcsr(mSaved | kFtzDazMask);
        mChanged = true;
    }
#endif
}

CAudioWrapper::CFpModeGuard::~CFpModeGuard() {
#ifdef TRV_HAVE_SSE_CSR
    // Restores the whole saved word, not just the two bits, so other control-word settings return
    // as they were.
    if (mChanged) _mm_setcsr(mSaved);
#endif
}

// ---- Listeners ----

void CAudioWrapper::CProgramChangeListener::onUpdate(const CUpdateInfo* info) {
    // Skips updates this instance sent itself, so its own registry changes are not echoed back to
    // the host. A null info does not count as its own and goes on.
    if (info && info->sender == static_cast<void*>(owner)) return;
    // Until postInit sets bound, program-list changes are not forwarded.
    if (!owner->bound) return;
    owner->onProgramListChanged(info);
}

void CAudioWrapper::CWinSizeParamListener::attach(CAudioParamCollector* paramCollector, CAudioParam* param) {
    // Detaching first keeps the listener on at most one parameter; with a null collector or
    // parameter it ends up detached.
    detach();
    if (!paramCollector || !param) return;
    collector = paramCollector;
    parameter = param;
    collector->attachListener(this, parameter);
}

void CAudioWrapper::CWinSizeParamListener::detach() {
    // Both fields are cleared afterwards, so a second detach, such as the one in the destructor,
    // does nothing.
    if (collector && parameter) collector->detachListener(this, parameter);
    collector = nullptr;
    parameter = nullptr;
}

void CAudioWrapper::CWinSizeParamListener::onParamUpdate(const CAudioParamUpdateInfo&) {
    // Every write of the parameter applies the stored size again.
    owner->applyWindowSizeParam();
}

// ---- Construction and destruction ----

void CAudioWrapper::setInstanceHooks(InitInstanceHook initHook, FinishInstanceHook finishHook) {
    // Only instances constructed or destroyed after this call see the new hooks.
    gInitInstanceHook = initHook;
    gFinishInstanceHook = finishHook;
}

CAudioWrapper::CAudioWrapper() {
    // The noise state is seeded before the hook runs, so the instance is complete even when the
    // hook fails.
    seedDenormNoise(noiseState);
    if (gInitInstanceHook) {
        // A failing init hook does not stop construction: its error is logged and destroyed here.
        if (CError* error = gInitInstanceHook()) {
            CError::log(error);
            CError::destroy(error);
        }
    }
}

CAudioWrapper::~CAudioWrapper() {
    // By the time this base destructor runs, the derived class that implements
    // onProgramListChanged is gone, so registry updates must stop reaching it first.
    programChangeListener.detach();
    // The teardown below ends parameter write batches, which deliver what is
    // pending: host updates for this instance must not be among it.
    detachHostBridge();
    // The finish hook runs only after the processes, tree and pool set have been released.
    releaseInstance();
    if (gFinishInstanceHook) gFinishInstanceHook();
    // The process-wide pool of idle worker threads stays: it is torn down
    // at library unload, when no instance can use it any more.
}

void CAudioWrapper::detachHostBridge() {
    // Only parameters whose bridge is this instance are unhooked; a parameter bridged to another
    // instance keeps its bridge.
    if (extParamList)
        for (std::int32_t i = 0; i < extParamList->params.count(); ++i)
            if (CAudioExtParam* ext = extParamList->params[i]; ext && ext->hostBridge == this) ext->hostBridge = nullptr;
    if (processContext.paramCollector) processContext.paramCollector->dropNotifications(this);
}

void CAudioWrapper::releaseInstance() {
    // Reverse order of creation: the processes release their blocks into
    // the pool set and their watches into the collector of the tree, so
    // they go first and the pool set last.
    if (winSizeListener) {
        // The member is cleared before the delete, so the instance no longer points at the
        // listener during or after its destruction.
        CWinSizeParamListener* listener = winSizeListener;
        winSizeListener = nullptr;
        delete listener;
    }
    if (mainProcess) {
        CAudioProcessBase* process = mainProcess;
        mainProcess = nullptr;
        // The process is unlinked from the graph before it is deleted.
        process->unlink();
        delete process;
    }
    // The input link is cleared, not freed, because it went with the main process deleted above.
    inputLink = nullptr;  // belonged to the main process's port
    if (outputProcess) {
        CAudioProcessBase* process = outputProcess;
        outputProcess = nullptr;
        outputModule = nullptr;
        process->unlink();
        delete process;
    }
    // Processes built ahead and not used: their watches go into the
    // collector of the tree too.
    if (env) env->preparer.clear();
    // The root object goes after the processes. The pointers cleared below pointed into this tree,
    // so they are only set to null, never freed.
    if (rootObject) {
        CObject* root = rootObject;
        rootObject = nullptr;
        CObject::destroy(root);
    }
    project = nullptr;
    pluginObject = nullptr;
    extParamList = nullptr;
    paramRegistry = nullptr;
    env = nullptr;
    interfaceBase = nullptr;
    ccTable = nullptr;
    processContext = CAudioProcessContext{nullptr, nullptr, nullptr, nullptr};
    // blockPool is pool 0 of poolSet, so it is cleared before the set is deleted.
    blockPool = nullptr;
    if (poolSet) {
        CAudioBlockPoolSet* set = poolSet;
        poolSet = nullptr;
        delete set;
    }
    // Each inner map is emptied before the outer map is cleared.
    for (auto it = extParamIndexMap.begin(); it != extParamIndexMap.end(); ++it) it->value.clear();
    extParamIndexMap.clear();
    // All parameter pointers are nulled because init looks some up only when a switch is on, such
    // as hostBpmParam with use-host-bpm. A re-run would otherwise keep pointers into the destroyed
    // tree.
    hostOversamplingModeParam = hostOfflineParam = hostLatencyChangeParam = nullptr;
    hostTrackNameParam = bypassEnableParam = hostBpmParam = hostRecParam = windowSizeParam = nullptr;
    sidechainParam = sidechainMuteParam = inChannelNamesParam = groupNamesParam = nullptr;
    inRoutingParam = groupingParam = outRoutingParam = msPairsParam = nullptr;
}

// ---- Initialisation ----

CAudioParam* CAudioWrapper::lookupParam(const char* fullName) {
    // Null until initSteps has found the parameter collector.
    return processContext.paramCollector ? processContext.paramCollector->getParam(CString(fullName)) : nullptr;
}

CError* CAudioWrapper::init() {
    const std::uint64_t startNs = monotonicNs();
    TRV_CHECK(initSteps());
    logFormat(CString::emptyString, "CAudioWrapper init time: %.4f s @ %.4f s",
              double(monotonicNs() - startNs) * 1e-9, CApplication::getSecondsSinceStart());
    return nullptr;
}

CError* CAudioWrapper::initSteps() {
    // Nothing can be built without the application object, which supplies the root object.
    if (!CApplication::getApplication())
        return TRV_ERROR("@trvstr_CAudioWrapper_init_NoApp No application object created.");

    // A run after a failed one starts from nothing.
    programChangeListener.detach();
    // A rerun after a failure starts unbound and without anything the failed run built.
    releaseInstance();
    bound = false;

    TRV_CHECK(CApplication::initRootObject(&rootObject, CString()));

    CObject* audio = nullptr;
    TRV_CHECK(rootObject->findObjectChecked(&audio, CString("shared::audio")));
    CObject* created = nullptr;
    // The "plugin" child is created from the template named by the audio object's "plugin-tag"
    // attribute, then found again by name below.
    TRV_CHECK(rootObject->createChild(&created, audio->getAttrStr("plugin-tag"), CString("plugin"), true, nullptr,
                                      nullptr));
    TRV_CHECK(rootObject->findObjectChecked(&pluginObject, CString("plugin")));
    TRV_CHECK(rootObject->findObjectChecked(&project, CString("shared::project")));

    appName = project->getAttrStr("app-name");
    vendorName = project->getAttrStr("app-vendor");
    if (appName.isEmpty()) return TRV_ERROR("@trvstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.");
    if (vendorName.isEmpty()) return TRV_ERROR("@trvstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.");

    internalChannelCount = project->getAttrInt("plugin-intchannel-count");
    // Accepted ranges are 1 to 16 internal channels and 1 to 8 groups, the limits the
    // static_assert ties to the data provider's.
    if (internalChannelCount < 1 || internalChannelCount > kMaxChannels)
        return TRV_ERROR(
            "@trvstr_CAudioWrapper_init_InvalidIntChannelCount Invalid 'plugin-intchannel-count' attribute value.");
    groupCount = project->getAttrInt("plugin-group-count");
    if (groupCount < 1 || groupCount > kMaxGroups)
        return TRV_ERROR("@trvstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute value.");

    TRV_CHECK(acquirePluginCode());
    TRV_CHECK(parseVersion());

    const CString& tailText = project->getAttrStr("plugin-tail");
    // An empty attribute means no tail. Text that does not parse still gives a tail, of 0.4 s:
    // "1.5" gives 1.5 and "abc" gives 0.4.
    if (!tailText.isEmpty()) {
        bool ok = false;
        const double seconds = parseDouble(tailText, &ok);
        hasTail = true;
        tail = ok ? seconds : 0.4;
    } else {
        hasTail = false;
        tail = 0.0;
    }

    CAudioParamCollector* paramCollector = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    TRV_CHECK(rootObject->findObjectChecked(&env, CString("plugin.audio-env")));
    TRV_CHECK(rootObject->findObjectChecked(&paramCollector, CString("plugin.param-collector")));
    TRV_CHECK(rootObject->findObjectChecked(&vizCollector, CString("plugin.viz-collector")));
    processContext.paramCollector = paramCollector;
    processContext.vizCollector = vizCollector;
    TRV_CHECK(rootObject->findObjectChecked(&interfaceBase, CString("plugin.interface-base")));
    TRV_CHECK(rootObject->findObjectChecked(&extParamList, CString("plugin.ext-param-list")));
    TRV_CHECK(rootObject->findObjectChecked(&ccTable, CString("plugin.cctable")));
    TRV_CHECK(rootObject->findObjectChecked(&paramRegistry, CString("plugin.param-registry")));

    processContext.env = env;
    // The instance owns this pool set; every process built below takes its blocks from pool 0.
    poolSet = new CAudioBlockPoolSet();
    processContext.poolSet = poolSet;
    blockPool = poolSet->getPool(0);

    hostOversamplingModeParam = lookupParam("plugin.modMain.host-oversampling-mode");
    hostOfflineParam = lookupParam("plugin.modMain.host-offline");
    hostLatencyChangeParam = lookupParam("plugin.modMain.host-latency-change");
    hostTrackNameParam = lookupParam("plugin.modMain.host-track-name");
    bypassEnableParam = lookupParam("plugin.modMain.bypass-enable");

    autoOversamplingRtMode = project->getAttrInt("auto-oversampling-rtmode");
    vizAlwaysActive = project->getAttrBool("is-viz-always-active");
    symmetricIo = project->getAttrBool("is-symmetric-io");
    useHostTempo = project->getAttrBool("use-host-bpm");
    if (useHostTempo) {
        lastHostTempo = -1.0;
        hostBpmParam = lookupParam("plugin.modMain.host-bpm");
    }
    useHostRecording = project->getAttrBool("use-host-recording");
    if (useHostRecording) {
        lastHostRecording = false;
        hostRecParam = lookupParam("plugin.modMain.host-rec");
    }

    CAudioProcessDefBase* mainDef = nullptr;
    TRV_CHECK(rootObject->findObjectChecked(&mainDef, CString("shared::audio.modMain")));
    mainProcessName = CString("plugin.modMain");
    TRV_CHECK(CAudioProcessDefBase::buildProcess(*mainDef, &mainProcess, &mainProcessName, &processContext, 0, 0,
                                                 blockPool, false, false));
    CAudioProcessDefBase* outputDef = nullptr;
    TRV_CHECK(rootObject->findObjectChecked(&outputDef, CString("shared::audio.modOutput")));
    outputProcessName = CString("plugin.modOutput");
    TRV_CHECK(CAudioProcessDefBase::buildProcess(*outputDef, &outputProcess, &outputProcessName, &processContext, 0,
                                                 0, blockPool, false, false));
    // When the cast fails, outputProcess stays set and owned, so the next init or the destructor
    // frees it.
    outputModule = dynamic_cast<CModOutput*>(outputProcess);
    if (!outputModule)
        return TRV_ERROR(
            "@trvstr_CAudioWrapper_init_InvalidOutProcessType Output process object 'shared::audio.modOutput' is not "
            "of required 'CModOutput' type.");

    windowSizeParam = lookupParam("plugin.modMain.main-window-size");
    // The UI scale and the stored size are read before the first apply. The listener attaches only
    // after that apply, so later writes reapply the size.
    prepareWindowSize();
    useWindowResizing = project->getAttrBool("use-window-resizing");
    if (useWindowResizing) {
        applyWindowSizeParam();
        winSizeListener = new CWinSizeParamListener(this);
        winSizeListener->attach(paramCollector, windowSizeParam);
    }

    useSidechain = project->getAttrBool("use-sidechain");
    if (useSidechain) {
        sidechainParam = lookupParam("plugin.modMain.io-params.sidechain");
        sidechainMuteParam = lookupParam("plugin.modMain.io-params.sidechain-mute");
    }
    useRouting = project->getAttrBool("use-routing");
    // Mid/side is only ever on when routing is on.
    useMidSide = useRouting && project->getAttrBool("use-mid-side");
    if (useRouting) {
        inChannelNamesParam = lookupParam("plugin.modMain.io-params.in-channel-names");
        groupNamesParam = lookupParam("plugin.modMain.io-params.group-names");
        inRoutingParam = lookupParam("plugin.modMain.io-params.in-routing");
        groupingParam = lookupParam("plugin.modMain.io-params.grouping");
        outRoutingParam = lookupParam("plugin.modMain.io-params.out-routing");
        if (useMidSide) msPairsParam = lookupParam("plugin.modMain.io-params.ms-pairs");
    }

    useDenormNoise = project->getAttrBool("use-denorm");
    paramRegistry->routingProvider = this;

    // Wires host input into the main process, and the main process's output into the output
    // process, both on port 0.
    inputLink = mainProcess->createInputLink(0, 0);
    mainProcess->addOutputLink(outputProcess, 0, 0);
    // Each exported parameter gets this instance as its bridge and its list position as host
    // index. Null slots are skipped but keep their position. A repeated parameter, element and
    // group keeps the last index.
    for (std::int32_t i = 0; i < extParamList->params.count(); ++i) {
        CAudioExtParam* ext = extParamList->params[i];
        if (!ext) continue;
        ext->hostBridge = this;
        ext->hostIndex = std::uint32_t(i);
        extParamIndexMap[ext->param][elementGroupKey(ext->elementIndex, ext->group)] = i;
    }
    mDeferred.clear();
    // One slot per exported parameter, so deferring a value never allocates.
    mDeferred.setCount(extParamList->params.count());
    mDeferredCount = 0;

    {
        // The counts are written under the hand-off lock the data-provider getters take. The
        // layout starts mono with channelLayoutChanged set, so the first block reassigns it.
        CAudioSpinLockGuard guard(env->handoffLock);
        inputChannelCount = 1;
        outputChannelCount = 1;
        sidechainChannelCount = 0;
        channelLayoutChanged = true;
    }
    updateOversampling(false);
    return nullptr;
}

CError* CAudioWrapper::acquirePluginCode() {
    const CString& code = project->getAttrStr("plugin-code");
    // Exactly four characters are required; they are packed first character highest, so "ABCD"
    // gives 0x41424344.
    if (code.length() != 4)
        return TRV_ERROR("@trvstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in string '%1'.",
                         code);
    pluginCode = 0;
    for (int i = 0; i < 4; ++i) pluginCode = (pluginCode << 8) | (std::uint32_t(code.charAt(i)) & 0xffu);
    return nullptr;
}

CError* CAudioWrapper::parseVersion() {
    const CString& text = project->getAttrStr("app-version");
    CStringArray pieces;
    CString::split(text, pieces, U'.', true, true);
    if (pieces.count() == 2 || pieces.count() == 3) {
        versionMajor = pieces.at(0)->toInt(-1);
        versionMinor = pieces.at(1)->toInt(-1);
        versionPatch = pieces.count() == 3 ? pieces.at(2)->toInt(-1) : 0;
        if (versionMajor >= 0 && versionMinor >= 0 && versionPatch >= 0) return nullptr;
    }
    return TRV_ERROR("@trvstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification in string '%1'.",
                     text);
}

void CAudioWrapper::postInit(bool makeReserves) {
    interfaceBase->setDataProvider(this);
    programChangeListener.attach(paramRegistry, 0);
    processContext.paramCollector->bindRegistries();
    // From the first block on, children that join the graph later are built
    // ahead (the silent samples below find out which).
    env->preparer.enable();
    // One start and stop pushes silent samples through the graph while the preparer is enabled, so
    // prepareProcesses below builds what those samples found.
    startProcessing();
    stopProcessing();
    prepareProcesses(makeReserves);
    // bound is set last, so edit gestures and program-list changes reach the host only once setup
    // is complete.
    bound = true;
}

void CAudioWrapper::prepareProcesses(bool topUpReserves) {
    if (env) env->preparer.prepare(topUpReserves);
    // Once set, this stays set for the instance's life, because releaseInstance does not clear it.
    if (topUpReserves) keepsSpareBlocks.store(true, std::memory_order_relaxed);
    if (!blockPool || !keepsSpareBlocks.load(std::memory_order_relaxed)) return;
    // Counts not yet set fall back to 1. For example, 2 channels and 1 group keep 4 * 2 * 1 = 8
    // spare blocks of 512 * 8 = 4096 bytes.
    const std::int32_t channels = internalChannelCount > 0 ? internalChannelCount : 1;
    const std::int32_t groups = groupCount > 0 ? groupCount : 1;
    blockPool->reserveSpares(std::uint32_t(kMaxSubBlock) * sizeof(double), kSpareBlocksPerChannel * channels * groups);
}

CObject* CAudioWrapper::getInterfaceConnector() const {
    // Null before init has found the plugin object.
    return pluginObject ? pluginObject->findChild(CString("interface-base-connector")) : nullptr;
}

// ---- Data provider ----

static_assert(CAudioWrapper::kMaxChannels == std::int32_t(CAudioInterfaceDataProvider::kMaxBusChannels) &&
              CAudioWrapper::kMaxGroups == std::int32_t(CAudioInterfaceDataProvider::kMaxGroups));

std::int32_t CAudioWrapper::getInternalChannelCount() { return internalChannelCount; }

std::int32_t CAudioWrapper::getGroupCount() { return groupCount; }

std::int32_t CAudioWrapper::getInputChannelCount() {
    // Before init has found the environment, there is no lock to take and no audio thread writes
    // the count.
    if (!env) return inputChannelCount;
    CAudioSpinLockGuard guard(env->handoffLock);
    return inputChannelCount;
}

std::int32_t CAudioWrapper::getOutputChannelCount() {
    if (!env) return outputChannelCount;
    CAudioSpinLockGuard guard(env->handoffLock);
    return outputChannelCount;
}

std::int32_t CAudioWrapper::getSidechainChannelCount() {
    if (!env) return sidechainChannelCount;
    CAudioSpinLockGuard guard(env->handoffLock);
    return sidechainChannelCount;
}

double CAudioWrapper::getSampleRate() {
    // Answers 0 until init has found the environment.
    if (!env) return 0.0;
    CAudioSpinLockGuard guard(env->handoffLock);
    return env->sampleRate;
}

void CAudioWrapper::beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) {
    // Gestures on elements that are not exported, or before bound, are dropped.
    const std::int32_t* index = exportedIndex(extParamIndexMap, param, group, element);
    if (index && bound) beginHostEdit(*index);
}

void CAudioWrapper::endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) {
    const std::int32_t* index = exportedIndex(extParamIndexMap, param, group, element);
    if (index && bound) endHostEdit(*index);
}

// The base class never resizes; an adaptor overrides this to ask its host.
bool CAudioWrapper::resizeHostWindow() { return false; }
