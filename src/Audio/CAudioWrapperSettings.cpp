// The instance's settings: what the host tells the plug-in (sample rate,
// offline rendering, tempo, recording, track name), the oversampling mode
// that follows from it, the latency acknowledgement, the editor window's
// size and scale, and the start and stop of processing. Most of it ends in a
// "plugin.modMain.host-..." parameter that the graph and the editor read.

#include <cmath>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioWrapper.h"
#include "Core/CAppData.h"
#include "Core/CObject.h"
#include "Core/CScopedLock.h"
#include "Core/CUIScaleSetting.h"

namespace {

// "ui-scale" and the window size come from data the user can edit (the
// application data file, presets and host state), so they are bounded:
// the editor offers scales of 0.8 to 1.75, and a scale outside
// CUIScaleSetting::kMin .. kMax (0.5 .. 4) or
// a side outside 32 .. 8192 units is no window anybody could use. The
// bounds also keep every product of the two well inside 32 bits.
constexpr double kMinWindowSide = 32.0;
constexpr double kMaxWindowSide = 8192.0;
// The unscaled window when "main-window-size" holds no values.
constexpr double kDefaultWindowWidth = 400.0;
constexpr double kDefaultWindowHeight = 300.0;
// "oversampling-level" is clamped to 0 .. 3 in the end; a level far outside
// is cut first so that the rate correction cannot overflow.
constexpr std::int32_t kOversamplingLevelLimit = 1000;

double clampSide(double v) { return v < kMinWindowSide ? kMinWindowSide : v > kMaxWindowSide ? kMaxWindowSide : v; }

// Rounded to the nearest integer, halves away from zero (the arguments are
// bounded, so the result fits).
std::int32_t roundToInt(double v) { return std::int32_t(std::round(v)); }

void writeHostValue(CAudioParam* param, void* source, double value) {
    if (param) param->setValue(0, source, nullptr, value);
}

CString readAppText(CAppData* store, const char* name, const char* defaultText) {
    if (!store) return CString(defaultText);
    return store->readString(CString(name), CString(defaultText));
}

// Element e (one value per element) of group 0 of a float storage, else its
// e-th default element, else its first default; false when there is none.
bool storedOrDefault(const CAudioParamStorage& values, std::int32_t e, double* out) {
    const std::int32_t esize = values.getFormat().elementSize;
    if (esize < 1) return false;
    if (e < values.getElementCount(0)) {
        const double* group = values.getGroupValues(0);
        if (group) {
            *out = group[std::size_t(e) * std::size_t(esize)];
            return true;
        }
    }
    const std::int32_t defElements = values.getDefValueCount() / esize;
    if (defElements <= 0) return false;
    *out = values.getDefValues()[std::size_t(e < defElements ? e : 0) * std::size_t(esize)];
    return true;
}

// The unscaled window size that "main-window-size" holds (caller holds its
// lock); false when its storage holds no numbers, or a value that is not a
// finite number (refused, not clamped: it says nothing about a size).
bool readWindowSizeParam(const CAudioParam* param, double* width, double* height) {
    if (!param) return false;
    const CAudioParamStorage& values = param->values;
    if (!values.isFormatted() || values.getFormat().dataType != CAudioParamFormat::kTypeFloat) return false;
    double w = 0.0, h = 0.0;
    if (!storedOrDefault(values, 0, &w) || !storedOrDefault(values, 1, &h)) return false;
    if (!std::isfinite(w) || !std::isfinite(h)) return false;
    *width = clampSide(w);
    *height = clampSide(h);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Host facts
// ---------------------------------------------------------------------------

void CAudioWrapper::setSampleRate(double rate) {
    if (!env) return;
    {
        CAudioSpinLockGuard guard(env->handoffLock);
        if (rate == env->sampleRate) return;
        env->sampleRate = rate;
        channelLayoutChanged = true;
    }
    if (interfaceBase) interfaceBase->updateSampleRate(CAudioInterfaceBase::kAllClients);
}

void CAudioWrapper::setOfflineMode(bool isOffline) {
    if (isOffline == offline) return;
    offline = isOffline;
    writeHostValue(hostOfflineParam, static_cast<CAudioWrapper*>(this), isOffline ? 1.0 : 0.0);
    updateOversampling(isOffline);
}

void CAudioWrapper::setHostTempo(double tempo) {
    if (!useHostTempo || tempo == lastHostTempo) return;
    lastHostTempo = tempo;
    writeHostValue(hostBpmParam, static_cast<CAudioWrapper*>(this), tempo);
}

void CAudioWrapper::setHostRecording(bool recording) {
    if (!useHostRecording || recording == lastHostRecording) return;
    lastHostRecording = recording;
    writeHostValue(hostRecParam, static_cast<CAudioWrapper*>(this), recording ? 1.0 : 0.0);
}

void CAudioWrapper::setHostTrackName(const CString& name) {
    if (!hostTrackNameParam) return;
    CAudioParamLock lock(hostTrackNameParam, nullptr);
    if (CString::compare(hostTrackNameParam->getStringValue(0, 0), name) == 0) return;
    CAudioParamWriteContext context;
    hostTrackNameParam->setString(0, 0, name, static_cast<CAudioWrapper*>(this), &lock, context);
}

void CAudioWrapper::updateOversampling(bool isOffline) {
    std::int32_t mode;
    if (isOffline) {
        bool ok = false;
        std::int32_t level = readAppText(CAppData::groupStore(), "oversampling-level", "1").toInt(1, &ok);
        if (!ok) level = 1;
        if (level > kOversamplingLevelLimit) level = kOversamplingLevelLimit;
        if (level < -kOversamplingLevelLimit) level = -kOversamplingLevelLimit;
        double rate = 44100.0;
        if (env) {
            CAudioSpinLockGuard guard(env->handoffLock);
            rate = env->sampleRate;
        }
        if (rate < 72000.0) ++level;
        else if (rate >= 144000.0) --level;
        if (level < 0) level = 0;
        if (level > 3) level = 3;
        const bool force = readAppText(CAppData::localStore(), "force-auto-oversampling", "0").toBool(false);
        mode = force ? -level : level;
    } else {
        mode = autoOversamplingRtMode - 1;
    }
    if (mode == oversamplingMode) return;
    oversamplingMode = mode;
    writeHostValue(hostOversamplingModeParam, static_cast<CAudioWrapper*>(this), double(mode));
}

// ---------------------------------------------------------------------------
// Latency
// ---------------------------------------------------------------------------

void CAudioWrapper::onLatencyChanged() {
    // Audio thread. The flag clears after the write, so that a host read
    // in between leaves the flag and the parameter saying "not read yet".
    // Notifications that the write's batch end finds pending (other
    // threads' edits) stay for the main thread: none goes to the host from
    // here, also when a caller marks the change outside a processing call.
    CAudioParamCollector::CNoDeliveryScope noDelivery;
    writeHostValue(hostLatencyChangeParam, static_cast<CAudioWrapper*>(this), 1.0);
    latencyAcknowledged.store(false, std::memory_order_release);
}

void CAudioWrapper::acknowledgeLatency() {
    // Main thread, while the audio thread may mark a change.
    if (latencyAcknowledged.exchange(true, std::memory_order_acq_rel)) return;
    writeHostValue(hostLatencyChangeParam, static_cast<CAudioWrapper*>(this), 0.0);
}

// ---------------------------------------------------------------------------
// Start and stop of processing
// ---------------------------------------------------------------------------

void CAudioWrapper::startProcessing() {
    CFpModeGuard fpMode;
    if (!env) return;
    {
        CAudioSpinLockGuard guard(env->handoffLock);
        if (env->processingActive.load(std::memory_order_relaxed)) return;
        env->processingActive.store(true, std::memory_order_release);
    }
    if (interfaceBase) {
        interfaceBase->startViz(CAudioInterfaceBase::kAllClients);
        if (!vizAlwaysActive) interfaceBase->clearClient();
    }
    // What the host or the user sets from now until the first block's first
    // sample is in force from that sample on (no glide from the values
    // before); the first block ends this.
    env->settleChanges = true;
    processSilentSample();
}

void CAudioWrapper::stopProcessing() {
    CFpModeGuard fpMode;
    if (!env) return;
    {
        CAudioSpinLockGuard guard(env->handoffLock);
        if (!env->processingActive.load(std::memory_order_relaxed)) return;
        env->processingActive.store(false, std::memory_order_release);
    }
    processSilentSample();
    if (mainProcess) mainProcess->reset();
    if (outputProcess) outputProcess->reset();
    if (interfaceBase && !vizAlwaysActive) interfaceBase->stopViz(CAudioInterfaceBase::kAllClients);
    if (processContext.vizCollector) processContext.vizCollector->clearData();
    if (interfaceBase && vizAlwaysActive) interfaceBase->clearClient();
}

// ---------------------------------------------------------------------------
// Window size and UI scale
// ---------------------------------------------------------------------------

namespace {

// The project's minimum window size at scale; false when it names none.
bool scaledMinWindowSize(CObject* project, double scale, std::int32_t* width, std::int32_t* height) {
    if (!project) return false;
    const std::int32_t minWidth = project->getAttrInt("min-window-width");
    const std::int32_t minHeight = project->getAttrInt("min-window-height");
    if (minWidth <= 0 || minHeight <= 0) return false;
    *width = roundToInt(double(minWidth) * scale);
    *height = roundToInt(double(minHeight) * scale);
    return true;
}

// The pixel size of an unscaled size at scale, and the unscaled size
// rounded to whole units, both raised to the project's minimum when it
// names one.
CAudioWrapper::CWindowSize scaleWindowSize(CObject* project, double scale, double width0, double height0) {
    CAudioWrapper::CWindowSize size;
    size.width = roundToInt(width0 * scale);
    size.height = roundToInt(height0 * scale);
    size.unitWidth = roundToInt(width0);
    size.unitHeight = roundToInt(height0);
    std::int32_t w = 0, h = 0;
    if (!scaledMinWindowSize(project, scale, &w, &h)) return size;
    if (size.width < w) size.width = w;
    if (size.height < h) size.height = h;
    if (!scaledMinWindowSize(project, 1.0, &w, &h)) return size;
    if (size.unitWidth < w) size.unitWidth = w;
    if (size.unitHeight < h) size.unitHeight = h;
    return size;
}

}  // namespace

CAudioWrapper::CWindowSize CAudioWrapper::getWindowSize() const {
    CScopedLock<CMutex> guard(mWindowSizeMutex);
    return mWindowSize;
}

bool CAudioWrapper::storeWindowSize(const CWindowSize& size) {
    CScopedLock<CMutex> guard(mWindowSizeMutex);
    if (size == mWindowSize) return false;
    mWindowSize = size;
    return true;
}

void CAudioWrapper::prepareWindowSize() {
    const double scale = CUIScaleSetting::read();
    // A writer of the size on another thread reads the scale and stores its
    // size under the parameter's lock: neither goes stale here.
    CAudioParamLock lock(windowSizeParam, nullptr);
    uiScale = scale;
    double width0 = kDefaultWindowWidth;
    double height0 = kDefaultWindowHeight;
    double w = 0.0, h = 0.0;
    if (windowSizeParam && readWindowSizeParam(windowSizeParam, &w, &h)) {
        width0 = w;
        height0 = h;
    }
    storeWindowSize(scaleWindowSize(project, uiScale, width0, height0));
}

bool CAudioWrapper::applyWindowSizeParam() {
    if (!useWindowResizing || !windowSizeParam) return false;
    {
        // Stored under the parameter's lock: of two writers, the size of
        // the later write is the one that stays.
        CAudioParamLock lock(windowSizeParam, nullptr);
        double w = 0.0, h = 0.0;
        if (!readWindowSizeParam(windowSizeParam, &w, &h)) return false;
        // The unscaled size counts too: the editor's layout follows it.
        if (!storeWindowSize(scaleWindowSize(project, uiScale, w, h))) return true;
    }
    return bound ? resizeHostWindow() : true;
}

void CAudioWrapper::setWindowSize(std::int32_t width, std::int32_t height) {
    if (!useWindowResizing || !windowSizeParam) return;
    CAudioParamLock lock(windowSizeParam, nullptr);
    const CAudioParamStorage& values = windowSizeParam->values;
    if (!values.isFormatted() || values.getFormat().dataType != CAudioParamFormat::kTypeFloat ||
        values.getFormat().elementSize != 1)
        return;
    // uiScale is bounded away from 0 (CUIScaleSetting::read).
    const double size[2] = {double(roundToInt(clampSide(double(width) / uiScale))),
                            double(roundToInt(clampSide(double(height) / uiScale)))};
    CAudioParamValueBlock block;
    block.group = 0;
    block.first = 0;
    block.count = 2;
    block.resize = false;
    block.source = static_cast<CAudioWrapper*>(this);
    block.format = values.getFormat();
    block.values = size;
    block.data = &values.getData();
    CAudioParamWriteContext context;
    windowSizeParam->setValues(block, &lock, context);
}

bool CAudioWrapper::getMaxWindowSize(std::int32_t* width, std::int32_t* height) {
    double maxSide = kMaxWindowSide;
    if (windowSizeParam) {
        CAudioParamLock lock(windowSizeParam, nullptr);
        const CAudioParamInfo* info = windowSizeParam->info;
        // One component: both elements share its range.
        if (info && info->maxValues.count() > 0 && std::isfinite(info->maxValues[0]))
            maxSide = clampSide(info->maxValues[0]);
    }
    if (width) *width = roundToInt(maxSide * uiScale);
    if (height) *height = roundToInt(maxSide * uiScale);
    return true;
}

bool CAudioWrapper::getMinWindowSize(std::int32_t* width, std::int32_t* height) {
    std::int32_t w = 0, h = 0;
    if (!scaledMinWindowSize(project, uiScale, &w, &h)) return false;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}
