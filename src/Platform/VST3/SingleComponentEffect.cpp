/*
 * Implements the component and audio-processor side of an effect whose edit controller is the same
 * object. queryInterface answers IComponent, IPluginBase, IAudioProcessor and
 * IProcessContextRequirements, then hands every other id to EditController. getBusList picks one
 * of four bus lists (audio or event, input or output); the bus queries, activation and arrangement
 * calls go through it to a single Bus. The add helpers create buses and set their starting active
 * state from kDefaultActive, and terminate empties all lists before the controller terminates.
 * Only 32-bit samples are accepted, and process, state, routing, IO mode and controller class id
 * answer kNotImplemented.
 */
#include "Platform/VST3/SingleComponentEffect.h"

#include "Core/COwnedPtr.h"

namespace Steinberg {
namespace Vst {

// Starts as realtime and 32-bit, with zero block size and sample rate until setupProcessing copies
// the host's setup.
SingleComponentEffect::SingleComponentEffect() : mProcessSetup{kRealtime, kSample32, 0, 0.} {}

SingleComponentEffect::~SingleComponentEffect() = default;

tresult SingleComponentEffect::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    // IPluginBase is taken through IComponent so the path to it is unambiguous.
    if (queryInterfaceAs<IComponent>(this, iid, obj) || queryInterfaceAs<IPluginBase, IComponent>(this, iid, obj) ||
        queryInterfaceAs<IAudioProcessor>(this, iid, obj) ||
        queryInterfaceAs<IProcessContextRequirements>(this, iid, obj))
        return kResultOk;
    return EditController::queryInterface(iid, obj);
}

tresult SingleComponentEffect::initialize(FUnknown* context) {
    return EditController::initialize(context);
}

tresult SingleComponentEffect::terminate() {
    // Buses are emptied before EditController::terminate runs.
    removeAudioBusses();
    removeEventBusses();
    return EditController::terminate();
}

tresult SingleComponentEffect::getControllerClassId(TUID) {
    return kNotImplemented;
}

tresult SingleComponentEffect::setIoMode(IoMode) {
    return kNotImplemented;
}

// Any other type or direction gives null, so the callers answer 0 or kInvalidArgument.
BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir) {
    if (type == kAudio) {
        if (dir == kInput) return &mAudioInputs;
        if (dir == kOutput) return &mAudioOutputs;
    } else if (type == kEvent) {
        if (dir == kInput) return &mEventInputs;
        if (dir == kOutput) return &mEventOutputs;
    }
    return nullptr;
}

int32 SingleComponentEffect::getBusCount(MediaType type, BusDirection dir) {
    BusList* list = getBusList(type, dir);
    return list ? list->count() : 0;
}

tresult SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    BusList* list = getBusList(type, dir);
    Bus* found = list ? list->at(index) : nullptr;
    // No list, or no bus from at, gives kInvalidArgument.
    if (!found) return kInvalidArgument;
    found->getInfo(bus, dir);
    return kResultTrue;
}

tresult SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    return kNotImplemented;
}

tresult SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    BusList* list = getBusList(type, dir);
    Bus* found = list ? list->at(index) : nullptr;
    if (!found) return kInvalidArgument;
    // Any nonzero TBool counts as active.
    found->setActive(state != 0);
    return kResultTrue;
}

tresult SingleComponentEffect::setActive(TBool) {
    return kResultOk;
}

tresult SingleComponentEffect::setState(IBStream*) {
    return kNotImplemented;
}

tresult SingleComponentEffect::getState(IBStream*) {
    return kNotImplemented;
}

tresult SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts) {
    // A negative count, or a null array with a nonzero count, gives kInvalidArgument.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
    // Counts must match the existing audio buses exactly: a host offering 2 outputs to an effect
    // with 1 gets kResultFalse and no arrangement changes. Matching arrangements are taken as
    // given.
    if (numIns != mAudioInputs.count() || numOuts != mAudioOutputs.count()) return kResultFalse;
    for (int32 i = 0; i < numIns; ++i) mAudioInputs.at(i)->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i) mAudioOutputs.at(i)->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    // Only audio buses have arrangements, so event directions are never looked up here.
    BusList* list = getBusList(kAudio, dir);
    Bus* found = list ? list->at(index) : nullptr;
    if (!found) return kInvalidArgument;
    arr = found->getArrangement();
    return kResultTrue;
}

tresult SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    // kSample64 and any other size give kResultFalse.
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 SingleComponentEffect::getLatencySamples() {
    return 0;
}

tresult SingleComponentEffect::setupProcessing(ProcessSetup& setup) {
    mProcessSetup = setup;
    return kResultOk;
}

tresult SingleComponentEffect::setProcessing(TBool) {
    return kResultOk;
}

tresult SingleComponentEffect::process(ProcessData&) {
    return kNotImplemented;
}

uint32 SingleComponentEffect::getTailSamples() {
    return kNoTail;
}

uint32 SingleComponentEffect::getProcessContextRequirements() {
    return 0;
}

Bus* SingleComponentEffect::addBus(BusList& list, Bus* bus, int32 flags) {
    if (!bus) return nullptr;
    // With flags 0 the bus starts inactive until activateBus turns it on.
    bus->setActive((flags & BusInfo::kDefaultActive) != 0);
    return list.add(bus);
}

Bus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType type,
                                          int32 flags) {
    // A failed creation passes null on, and addBus then answers null.
    Bus* bus = ownedCreate<Bus>(name, kAudio, type, flags);
    if (bus) bus->setArrangement(arrangement);
    return addBus(mAudioInputs, bus, flags);
}

Bus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType type,
                                           int32 flags) {
    Bus* bus = ownedCreate<Bus>(name, kAudio, type, flags);
    if (bus) bus->setArrangement(arrangement);
    return addBus(mAudioOutputs, bus, flags);
}

Bus* SingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType type, int32 flags) {
    Bus* bus = ownedCreate<Bus>(name, kEvent, type, flags);
    if (bus) bus->setChannelCount(channels);
    return addBus(mEventInputs, bus, flags);
}

Bus* SingleComponentEffect::addEventOutput(const TChar* name, int32 channels, BusType type, int32 flags) {
    Bus* bus = ownedCreate<Bus>(name, kEvent, type, flags);
    if (bus) bus->setChannelCount(channels);
    return addBus(mEventOutputs, bus, flags);
}

void SingleComponentEffect::removeAudioBusses() {
    mAudioInputs.clear();
    mAudioOutputs.clear();
}

void SingleComponentEffect::removeEventBusses() {
    mEventInputs.clear();
    mEventOutputs.clear();
}

}  // namespace Vst
}  // namespace Steinberg
