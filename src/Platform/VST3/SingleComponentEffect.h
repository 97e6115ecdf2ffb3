#pragma once

#include "Platform/VST3/BusList.h"
#include "Platform/VST3/EditController.h"

namespace Steinberg {
namespace Vst {

// One object that is at once the component, the audio processor and the edit
// controller of a plug-in: the bus lists, the stored processing set-up and
// defaults for every component and processor slot. A plug-in derives from it,
// declares its buses and parameters in initialize and overrides what it
// handles.
//
// IComponent's setState/getState are the virtual setState/getState here; the
// controller's state slots are EditController's own (see there).
class SingleComponentEffect : public EditController,
                              public IComponent,
                              public IAudioProcessor,
                              public IProcessContextRequirements {
public:
    SingleComponentEffect();
    ~SingleComponentEffect() override;

    VST3_CLASS_IDENTITY(SingleComponentEffect, EditController)
    // FUnknown, IPluginBase, IComponent, IAudioProcessor,
    // IProcessContextRequirements, IEditController, IConnectionPoint.
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_FORWARD_REFCOUNT(EditController)

    // ---- IPluginBase (shared by the component and the controller) ----
    tresult initialize(FUnknown* context) override;
    // Removes every bus, then the controller's terminate.
    tresult terminate() override;

    // ---- IComponent ----
    // A single component names no separate controller: kNotImplemented, the
    // buffer is left untouched.
    tresult getControllerClassId(TUID classId) override;
    tresult setIoMode(IoMode mode) override;
    int32 getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;
    tresult setState(IBStream* state) override;  // kNotImplemented
    tresult getState(IBStream* state) override;  // kNotImplemented

    // ---- IAudioProcessor ----
    // Accepts exactly one arrangement per audio bus and applies them
    // (kResultTrue); other counts change nothing (kResultFalse). Null arrays
    // with a count, or negative counts, are kInvalidArgument.
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    // 32-bit samples only.
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override;
    // Stores the set-up.
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(ProcessData& data) override;  // kNotImplemented
    uint32 getTailSamples() override;

    // ---- IProcessContextRequirements ----
    uint32 getProcessContextRequirements() override;  // nothing asked

    // ---- Buses ----
    // Names are copied (cut to 127 units). New buses are active when their
    // flags carry BusInfo::kDefaultActive.
    Bus* addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType type = kMain,
                       int32 flags = BusInfo::kDefaultActive);
    Bus* addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType type = kMain,
                        int32 flags = BusInfo::kDefaultActive);
    Bus* addEventInput(const TChar* name, int32 channels = 16, BusType type = kMain,
                       int32 flags = BusInfo::kDefaultActive);
    Bus* addEventOutput(const TChar* name, int32 channels = 16, BusType type = kMain,
                        int32 flags = BusInfo::kDefaultActive);
    void removeAudioBusses();
    void removeEventBusses();
    // The list of that type and direction, or null.
    BusList* getBusList(MediaType type, BusDirection dir);

    const ProcessSetup& getProcessSetup() const { return mProcessSetup; }

protected:
    BusList mAudioInputs{kAudio, kInput};
    BusList mAudioOutputs{kAudio, kOutput};
    BusList mEventInputs{kEvent, kInput};
    BusList mEventOutputs{kEvent, kOutput};
    ProcessSetup mProcessSetup;

private:
    static Bus* addBus(BusList& list, Bus* bus, int32 flags);
};

}  // namespace Vst
}  // namespace Steinberg
