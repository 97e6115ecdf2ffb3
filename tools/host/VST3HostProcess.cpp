/*
 * Host-side pieces for driving a plug-in's process call and reading its parameters.
 * Parameter-change queues are filled by the host and handed to process. Channel buffers in 32- or
 * 64-bit form are wrapped as one input bus and one output bus. A host context takes event-handler
 * and timer registrations and runs the timers on demand. Helpers list, name and select parameters
 * and programs through an edit controller. HostParameterChanges owns its queues and releases them
 * on clear or destruction. The program helpers read the first program list of IUnitInfo and the
 * parameter flagged kIsProgramChange.
 */
#include "VST3HostProcess.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3host {

// Compares byte by byte with tolower on unsigned char, since a negative char is not a valid
// tolower argument; "Gain" matches "GAIN" but not "Gain " (the lengths differ).
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

namespace {

// Title and units are read at most 128 units, the size of their String128 fields.
ParamDesc describe(const ParameterInfo& info) {
    ParamDesc desc;
    desc.id = info.id;
    desc.title = utf8Of(info.title, 128);
    desc.units = utf8Of(info.units, 128);
    desc.stepCount = info.stepCount;
    desc.defaultNormalized = info.defaultNormalizedValue;
    desc.flags = info.flags;
    return desc;
}

// Drops one registration of handler from list and releases the reference taken on registering.
template <typename Handler>
tresult unregisterFrom(std::vector<Handler*>& list, Handler* handler) {
    // Only the first matching registration goes, so a handler registered twice stays listed once
    // with one reference; an unknown handler gets kInvalidArgument and no release.
    auto it = std::find(list.begin(), list.end(), handler);
    if (it == list.end()) return kInvalidArgument;
    list.erase(it);
    handler->release();
    return kResultOk;
}

}  // namespace

// ---- Queues ----

tresult HostParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    // An index outside 0..count-1 gives kResultFalse and leaves sampleOffset and value untouched.
    if (index < 0 || index >= int32(mPoints.size())) return kResultFalse;
    sampleOffset = mPoints[size_t(index)].offset;
    value = mPoints[size_t(index)].value;
    return kResultOk;
}

tresult HostParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Points are appended in call order, with no sorting or offset check; the third point added
    // gets index 2.
    mPoints.push_back({sampleOffset, value});
    index = int32(mPoints.size()) - 1;
    return kResultOk;
}

HostParameterChanges::~HostParameterChanges() {
    clear();
}

IParamValueQueue* HostParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= int32(mQueues.size())) return nullptr;
    return mQueues[size_t(index)];
}

IParamValueQueue* HostParameterChanges::addParameterData(const ParamID& id, int32& index) {
    // The linear search keeps one queue per parameter id: a second request for the same id returns
    // the existing queue and its index.
    for (size_t i = 0; i < mQueues.size(); ++i) {
        if (mQueues[i]->getParameterId() == id) {
            index = int32(i);
            return mQueues[i];
        }
    }
    // The new queue starts with the one reference this list holds, dropped in clear.
    mQueues.push_back(new HostParamValueQueue(id));
    index = int32(mQueues.size()) - 1;
    return mQueues.back();
}

void HostParameterChanges::addPoint(ParamID id, int32 sampleOffset, ParamValue value) {
    int32 index = 0;
    int32 pointIndex = 0;
    addParameterData(id, index)->addPoint(sampleOffset, value, pointIndex);
}

void HostParameterChanges::clear() {
    // clear releases and forgets the queues, while clearPoints keeps them and their ids and only
    // empties their points, so parameter indices stay stable from block to block.
    for (HostParamValueQueue* queue : mQueues) queue->release();
    mQueues.clear();
}

void HostParameterChanges::clearPoints() {
    for (HostParamValueQueue* queue : mQueues) queue->clear();
}

// ---- Buffers ----

ProcessBuffers::ProcessBuffers(int32 inputChannels, int32 outputChannels, int32 maxBlock, bool use64)
    : mInputs(std::max<int32>(inputChannels, 0)),
      mOutputs(std::max<int32>(outputChannels, 0)),
      mMaxBlock(std::max<int32>(maxBlock, 1)),
      mUse64(use64) {
    // Only the vectors of the chosen width are filled. The pointer arrays are built after the
    // channel vectors reach their final size, so the data() pointers they hold stay valid.
    if (mUse64) {
        mIn64.assign(size_t(mInputs), std::vector<double>(size_t(mMaxBlock), 0.));
        mOut64.assign(size_t(mOutputs), std::vector<double>(size_t(mMaxBlock), 0.));
        for (auto& c : mIn64) mInPtrs.push_back(c.data());
        for (auto& c : mOut64) mOutPtrs.push_back(c.data());
    } else {
        mIn32.assign(size_t(mInputs), std::vector<float>(size_t(mMaxBlock), 0.f));
        mOut32.assign(size_t(mOutputs), std::vector<float>(size_t(mMaxBlock), 0.f));
        for (auto& c : mIn32) mInPtrs.push_back(c.data());
        for (auto& c : mOut32) mOutPtrs.push_back(c.data());
    }
    mInBus.numChannels = mInputs;
    // AudioBusBuffers keeps its 32- and 64-bit channel pointers in one union field, so the 32-bit
    // member is set in both modes and a double pointer array is reinterpreted.
    mInBus.channelBuffers32 = reinterpret_cast<Sample32**>(mInPtrs.data());
    mOutBus.numChannels = mOutputs;
    mOutBus.channelBuffers32 = reinterpret_cast<Sample32**>(mOutPtrs.data());
}

void ProcessBuffers::setInput(int32 channel, const double* samples, int32 count) {
    // A channel out of range is ignored silently; samples must hold count values after clamping.
    if (channel < 0 || channel >= mInputs) return;
    count = std::clamp<int32>(count, 0, mMaxBlock);
    if (mUse64) {
        std::copy(samples, samples + count, mIn64[size_t(channel)].begin());
        // The tail is zeroed: with maxBlock 512 and count 100, samples 100..511 become 0.
        std::fill(mIn64[size_t(channel)].begin() + count, mIn64[size_t(channel)].end(), 0.);
    } else {
        // In 32-bit mode each double is narrowed to float.
        for (int32 i = 0; i < count; ++i) mIn32[size_t(channel)][size_t(i)] = float(samples[i]);
        std::fill(mIn32[size_t(channel)].begin() + count, mIn32[size_t(channel)].end(), 0.f);
    }
}

double ProcessBuffers::output(int32 channel, int32 index) const {
    // An out-of-range channel or index reads as 0 rather than failing.
    if (channel < 0 || channel >= mOutputs || index < 0 || index >= mMaxBlock) return 0.;
    return mUse64 ? mOut64[size_t(channel)][size_t(index)] : double(mOut32[size_t(channel)][size_t(index)]);
}

void ProcessBuffers::copyOutput(int32 channel, double* dest, int32 count) const {
    // dest must have room for the clamped count; a bad channel fills it with zeros through output.
    count = std::clamp<int32>(count, 0, mMaxBlock);
    for (int32 i = 0; i < count; ++i) dest[i] = output(channel, i);
}

tresult ProcessBuffers::process(IAudioProcessor* processor, int32 n, HostParameterChanges* changes,
                                ProcessContext* context, int32 mode) {
    if (!processor) return kInvalidArgument;
    // A block longer than maxBlock is cut: n = 1000 with maxBlock 512 processes 512 samples.
    n = std::clamp<int32>(n, 0, mMaxBlock);
    ProcessData data{};
    data.processMode = mode;
    data.symbolicSampleSize = mUse64 ? kSample64 : kSample32;
    data.numSamples = n;
    // Reset on every call so flags from the previous block do not carry into this one.
    mInBus.silenceFlags = 0;
    mOutBus.silenceFlags = 0;
    // A side with zero channels gets no bus and a null pointer; otherwise it gets exactly one bus.
    data.numInputs = mInputs > 0 ? 1 : 0;
    data.inputs = mInputs > 0 ? &mInBus : nullptr;
    data.numOutputs = mOutputs > 0 ? 1 : 0;
    data.outputs = mOutputs > 0 ? &mOutBus : nullptr;
    data.inputParameterChanges = changes;
    data.processContext = context;
    return processor->process(data);
}

// ---- Run loop ----

HostRunLoopApplication::HostRunLoopApplication(std::u16string name)
    : mApplication(new HostApplication(std::move(name))) {}

HostRunLoopApplication::~HostRunLoopApplication() {
    // Drops the references taken at registration; no unregister calls are made to the handlers.
    for (Linux::ITimerHandler* timer : mTimers) timer->release();
    for (Linux::IEventHandler* handler : mHandlers) handler->release();
    // Balances the single reference the constructor's new gave the wrapped application.
    mApplication->release();
}

tresult HostRunLoopApplication::getName(String128 name) {
    return mApplication->getName(name);
}

tresult HostRunLoopApplication::createInstance(TUID cid, TUID iid, void** obj) {
    return mApplication->createInstance(cid, iid, obj);
}

tresult HostRunLoopApplication::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    // A negative descriptor is rejected; each registration, duplicates included, holds one
    // reference until unregistered.
    if (!handler || fd < 0) return kInvalidArgument;
    handler->addRef();
    mHandlers.push_back(handler);
    return kResultOk;
}

tresult HostRunLoopApplication::unregisterEventHandler(Linux::IEventHandler* handler) {
    return unregisterFrom(mHandlers, handler);
}

tresult HostRunLoopApplication::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    // The interval is not kept: runTimers calls every registered timer on each call, whatever its
    // interval.
    if (!handler || milliseconds == 0) return kInvalidArgument;
    handler->addRef();
    mTimers.push_back(handler);
    return kResultOk;
}

tresult HostRunLoopApplication::unregisterTimer(Linux::ITimerHandler* handler) {
    return unregisterFrom(mTimers, handler);
}

int HostRunLoopApplication::runTimers() {
    // A handler may unregister itself (or another) while it runs, so the
    // timers run from a copy; the copy's storage is reused from call to call
    // (a host that runs them after every block allocates nothing for it).
    std::vector<Linux::ITimerHandler*> due;
    // Borrows the storage kept in mDue and fills it with a snapshot of the timers; a timer
    // registered during the pass waits for the next call.
    due.swap(mDue);
    due.assign(mTimers.begin(), mTimers.end());
    // The extra references keep a timer alive through the pass even if an earlier timer
    // unregisters it, and such a timer still runs in this pass.
    for (Linux::ITimerHandler* timer : due) timer->addRef();
    for (Linux::ITimerHandler* timer : due) timer->onTimer();
    for (Linux::ITimerHandler* timer : due) timer->release();
    const int count = int(due.size());
    due.clear();
    // Returns the buffer to mDue for the next call unless mDue already holds at least as much
    // capacity; the count is the number of timers run, so two registered timers give 2.
    if (due.capacity() >= mDue.capacity()) due.swap(mDue);
    return count;
}

// ---- Parameters and programs ----

std::vector<ParamDesc> listParameters(IEditController* controller) {
    std::vector<ParamDesc> result;
    if (!controller) return result;
    // Entries whose getParameterInfo fails are skipped, so result positions need not match
    // parameter indices.
    const int32 count = controller->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk) result.push_back(describe(info));
    }
    return result;
}

// Returns the first case-insensitive title match and fetches the whole list again on every call.
bool findParameter(IEditController* controller, const std::string& name, ParamDesc& found) {
    for (const ParamDesc& desc : listParameters(controller)) {
        if (equalsIgnoringCase(desc.title, name)) {
            found = desc;
            return true;
        }
    }
    return false;
}

std::string paramText(IEditController* controller, ParamID id, double normalized) {
    String128 text{};
    // A null controller or a failed call gives an empty string, the same as an empty display text.
    if (!controller || controller->getParamStringByValue(id, normalized, text) != kResultOk) return {};
    // Forces termination in case the plug-in filled all 128 units.
    text[127] = 0;
    return utf8Of(text, 128);
}

bool paramValueOf(IEditController* controller, ParamID id, const std::string& text, double& normalized) {
    if (!controller) return false;
    std::u16string wide = utf16Of(text);
    // The call takes a non-const TChar*, so the text goes into a writable, terminated buffer.
    std::vector<TChar> buffer(wide.begin(), wide.end());
    buffer.push_back(0);
    ParamValue value = 0.;
    // normalized keeps its old value when the controller rejects the text.
    if (controller->getParamValueByString(id, buffer.data(), value) != kResultOk) return false;
    normalized = value;
    return true;
}

std::vector<std::string> listPrograms(IEditController* controller, int32* listId) {
    std::vector<std::string> names;
    if (!controller) return names;
    void* face = nullptr;
    // A successful query hands out a counted pointer; it is released below on every path that
    // follows.
    if (controller->queryInterface(IUnitInfo::iid, &face) != kResultOk || !face) return names;
    IUnitInfo* units = static_cast<IUnitInfo*>(face);
    ProgramListInfo list{};
    // Only the first program list is read; listId is written only when that list's info is
    // obtained.
    if (units->getProgramListCount() > 0 && units->getProgramListInfo(0, list) == kResultOk) {
        if (listId) *listId = list.id;
        for (int32 i = 0; i < list.programCount; ++i) {
            String128 name{};
            // The result is ignored, so a name that fails to load stays empty.
            units->getProgramName(list.id, i, name);
            name[127] = 0;
            names.push_back(utf8Of(name, 128));
        }
    }
    units->release();
    return names;
}

bool findProgramParameter(IEditController* controller, ParamDesc& found) {
    for (const ParamDesc& desc : listParameters(controller)) {
        if (desc.flags & ParameterInfo::kIsProgramChange) {
            found = desc;
            return true;
        }
    }
    return false;
}

bool selectProgram(IEditController* controller, int32 index) {
    ParamDesc program;
    if (!findProgramParameter(controller, program)) return false;
    // A parameter with stepCount 3 gives 4 programs, and index 2 maps to 2/3, about 0.667;
    // stepCount 0 allows only index 0, at value 0.
    const int32 count = program.stepCount + 1;
    if (index < 0 || index >= count) return false;
    const double normalized = count > 1 ? double(index) / double(count - 1) : 0.;
    // The value goes to the controller only; nothing here queues it for process.
    return controller->setParamNormalized(program.id, normalized) == kResultOk;
}

std::string programDisplayName(const std::string& name) {
    // "Onds:Slow Lush" becomes "Slow Lush", cut at the first colon; a name without a colon comes
    // back unchanged.
    const size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

int32 findProgram(IEditController* controller, const std::string& numberOrName) {
    const std::vector<std::string> names = listPrograms(controller);
    // An all-digit string is always taken as an index, never as a name: "2" with 5 programs gives
    // 2, and "7" gives -1.
    if (!numberOrName.empty() &&
        std::all_of(numberOrName.begin(), numberOrName.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const long index = std::strtol(numberOrName.c_str(), nullptr, 10);
        return index >= 0 && index < long(names.size()) ? int32(index) : -1;
    }
    // The whole name first: it is unique where the shown one may not be.
    for (size_t i = 0; i < names.size(); ++i)
        if (equalsIgnoringCase(names[i], numberOrName)) return int32(i);
    for (size_t i = 0; i < names.size(); ++i)
        if (equalsIgnoringCase(programDisplayName(names[i]), numberOrName)) return int32(i);
    // The plug-in's stored form ("Onds:Slow Lush") of a name the host lists
    // as shown.
    const std::string shown = programDisplayName(numberOrName);
    // Skipped when the text has no colon, since the lookup would then repeat the previous loop.
    if (!shown.empty() && shown != numberOrName)
        for (size_t i = 0; i < names.size(); ++i)
            if (equalsIgnoringCase(programDisplayName(names[i]), shown)) return int32(i);
    // -1 also covers a controller with no program list.
    return -1;
}

}  // namespace vst3host
