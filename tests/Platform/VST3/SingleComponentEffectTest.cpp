/*
 * Creates one TestEffect through a PluginFactory as an IComponent, initialises it with a
 * TestHostApplication as context, and queries its IAudioProcessor and IEditController views. Every
 * test then works through these three raw pointers and their vtable slots. TearDown releases the
 * two extra views first and requires the component's release to reach zero. It then checks,
 * through gLive and host.refs, that the effect was destroyed and gave back its reference to the
 * host context. The tests cover interface identity and reference balance, initialise and terminate
 * cycles, bus info, activation and arrangement negotiation, state separation, processor defaults,
 * self-connection and class identity.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Platform/VST3/PluginFactory.h"
#include "Platform/VST3/SingleComponentEffect.h"
#include "VST3TestHost.h"

// A fake host drives a tiny effect built on SingleComponentEffect through the
// factory and raw vtable slots, the way a host built elsewhere calls it.

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3test::callSlot;
using vst3test::hostQuery;
using vst3test::hostRelease;

namespace {

// Raised and lowered by TestEffect's constructor and destructor; TearDown expects it back at 0.
int gLive = 0;

// What a plug-in adds on top of the base: its buses and parameters, the
// component state and one more interface.
class TestEffect : public SingleComponentEffect, public IUnitInfo {
public:
    TestEffect() { ++gLive; }
    ~TestEffect() override { --gLive; }

    // isA() reports TestEffect, and isTypeOf walks on through SingleComponentEffect, as
    // ClassIdentityNamesTheBaseChain checks.
    VST3_CLASS_IDENTITY(TestEffect, SingleComponentEffect)
    tresult queryInterface(const TUID iid, void** obj) override {
        // A null output is refused before any lookup, which the identity test checks on every
        // interface.
        if (!obj) return kInvalidArgument;
        // IUnitInfo is answered here first; every other id falls through to the base class.
        if (queryInterfaceAs<IUnitInfo>(this, iid, obj)) return kResultOk;
        return SingleComponentEffect::queryInterface(iid, obj);
    }
    VST3_FORWARD_REFCOUNT(SingleComponentEffect)

    tresult initialize(FUnknown* context) override {
        // The base result decides first. On a second initialize the base's kResultFalse comes back
        // before any bus or parameter is added, so the counts don't double.
        const tresult result = SingleComponentEffect::initialize(context);
        if (result != kResultOk) return result;
        addAudioInput(u"Audio In", SpeakerArr::kStereo);
        addAudioOutput(u"Audio Out", SpeakerArr::kStereo);
        // The second audio input is an aux bus with flags 0, so unlike the main buses it starts
        // inactive.
        addAudioInput(u"Sidechain", SpeakerArr::kStereo, kAux, 0);
        addEventInput(u"MIDI In", 1);
        // Parameter ids 0 and 1 give the controller's parameter count of 2.
        mParameters.addParameter(new Parameter(u"Mix", 0, u"%", 0.5));
        mParameters.addParameter(new Parameter(u"Bypass", 1, nullptr, 0., 1,
                                               ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass));
        return kResultOk;
    }

    tresult setState(IBStream* state) override {
        int32 read = 0;
        // Exactly four bytes must arrive; a null stream, a failed read and a short read all give
        // kResultFalse.
        if (!state || state->read(&stateValue, 4, &read) != kResultOk || read != 4) return kResultFalse;
        return kResultOk;
    }
    tresult getState(IBStream* state) override {
        // Writes the four raw bytes of stateValue in memory order, so setState followed by
        // getState gives the same bytes back.
        return state ? state->write(&stateValue, 4, nullptr) : kInvalidArgument;
    }

    // Only getUnitCount gives a real answer; the rest return kResultFalse or 0, which is enough
    // for the interface to be queried and called.
    int32 getUnitCount() override { return 1; }
    tresult getUnitInfo(int32, UnitInfo&) override { return kResultFalse; }
    int32 getProgramListCount() override { return 0; }
    tresult getProgramListInfo(int32, ProgramListInfo&) override { return kResultFalse; }
    tresult getProgramName(ProgramListID, int32, String128) override { return kResultFalse; }
    tresult getProgramInfo(ProgramListID, int32, const char8*, String128) override { return kResultFalse; }
    tresult hasProgramPitchNames(ProgramListID, int32) override { return kResultFalse; }
    tresult getProgramPitchName(ProgramListID, int32, int16, String128) override { return kResultFalse; }
    UnitID getSelectedUnit() override { return 0; }
    tresult selectUnit(UnitID) override { return kResultFalse; }
    tresult getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) override { return kResultFalse; }
    tresult setUnitProgramData(int32, int32, IBStream*) override { return kResultFalse; }

    int32 stateValue = 0;
};

// The factory receives the effect as its IAudioProcessor base; SetUp then asks createInstance for
// IComponent.
FUnknown* createTestEffect(void*) {
    return static_cast<IAudioProcessor*>(new TestEffect);
}

const Uid kEffectId = makeUid(0x0DA11500, 0x12345678, 0x9ABCDEF0, 0x0F1E2D3C);

// Slots used below.
enum {
    kPluginBaseInitialize = 3, kPluginBaseTerminate = 4,
    // IComponent
    kGetControllerClassId = 5, kGetBusCount = 7, kGetBusInfo = 8, kActivateBus = 10, kSetActive = 11,
    kComponentSetState = 12, kComponentGetState = 13,
    // IAudioProcessor
    kSetBusArrangements = 3, kGetBusArrangement = 4, kCanProcessSampleSize = 5, kGetLatencySamples = 6,
    kSetupProcessing = 7, kSetProcessing = 8, kGetTailSamples = 10,
    // IEditController
    kSetComponentState = 5, kControllerSetState = 6, kControllerGetState = 7, kControllerGetParameterCount = 8,
};

class VST3SingleComponentEffect : public ::testing::Test {
protected:
    void SetUp() override {
        gLive = 0;
        PFactoryInfo info{};
        factory = new PluginFactory(info);
        PClassInfo2 c{};
        std::memcpy(c.cid, kEffectId.bytes, 16);
        // Only the class id is set, and no creator context is passed.
        ASSERT_TRUE(factory->registerClass(c, createTestEffect));
        ASSERT_EQ(factory->createInstance(kEffectId, IComponent::iid, &component), kResultOk);
        // The effect keeps the host context, so host.refs stays 2 until terminate or destruction.
        ASSERT_EQ(callSlot<tresult>(component, kPluginBaseInitialize, static_cast<FUnknown*>(&host)), kResultOk);
        ASSERT_EQ(hostQuery(component, IAudioProcessor::iid, &processor), kResultOk);
        ASSERT_EQ(hostQuery(component, IEditController::iid, &controller), kResultOk);
    }
    void TearDown() override {
        if (component) {
            // The views go first so the component's own release is the last one and must return 0.
            hostRelease(processor);
            hostRelease(controller);
            EXPECT_EQ(hostRelease(component), 0u);
        }
        EXPECT_EQ(gLive, 0);
        // Back to 1: the destroyed effect released the host context even when nothing called
        // terminate.
        EXPECT_EQ(host.refs, 1u);
        factory->release();
    }

    int32 busCount(MediaType type, BusDirection dir) {
        return callSlot<int32>(component, kGetBusCount, type, dir);
    }
    BusInfo busInfo(MediaType type, BusDirection dir, int32 index) {
        BusInfo info{};
        EXPECT_EQ(callSlot<tresult>(component, kGetBusInfo, type, dir, index, &info), kResultTrue);
        return info;
    }
    SpeakerArrangement arrangement(BusDirection dir, int32 index) {
        // Preset so a call that reports success without writing fails the comparison.
        SpeakerArrangement arr = 0xDEAD;
        EXPECT_EQ(callSlot<tresult>(processor, kGetBusArrangement, dir, index, &arr), kResultTrue);
        return arr;
    }

    vst3test::TestHostApplication host;
    PluginFactory* factory = nullptr;
    void* component = nullptr;
    void* processor = nullptr;
    void* controller = nullptr;
};

TEST_F(VST3SingleComponentEffect, EveryInterfaceAnswersEveryOtherWithBalancedCounts) {
    // Every listed id must be reachable from each listed interface, and each must lead back to the
    // same FUnknown pointer.
    const Uid* ids[] = {&FUnknown::iid,   &IPluginBase::iid,      &IComponent::iid,
                        &IAudioProcessor::iid, &IProcessContextRequirements::iid, &IEditController::iid,
                        &IConnectionPoint::iid, &IUnitInfo::iid};
    // None of these is offered; each refused query must null the output.
    const Uid* absent[] = {&IEditController2::iid, &IMidiMapping::iid, &ChannelContext::IInfoListener::iid,
                           &IProgramListData::iid, &IPlugView::iid};
    void* identity = nullptr;
    ASSERT_EQ(hostQuery(component, FUnknown::iid, &identity), kResultOk);
    // Every query below is released again, so the count must end where it starts.
    const uint32 before = vst3test::refCountOf(component);

    for (const Uid* from : ids) {
        void* source = nullptr;
        ASSERT_EQ(hostQuery(component, *from, &source), kResultOk);
        for (const Uid* to : ids) {
            void* face = nullptr;
            ASSERT_EQ(hostQuery(source, *to, &face), kResultOk);
            ASSERT_NE(face, nullptr);
            void* unknown = nullptr;
            ASSERT_EQ(hostQuery(face, FUnknown::iid, &unknown), kResultOk);
            EXPECT_EQ(unknown, identity);  // one object behind every interface
            hostRelease(unknown);
            hostRelease(face);
        }
        for (const Uid* to : absent) {
            void* face = reinterpret_cast<void*>(1);
            EXPECT_EQ(hostQuery(source, *to, &face), kNoInterface);
            EXPECT_EQ(face, nullptr);
        }
        // A null output pointer is refused on every interface.
        EXPECT_EQ(hostQuery(source, FUnknown::iid, nullptr), kInvalidArgument);
        hostRelease(source);
    }
    EXPECT_EQ(vst3test::refCountOf(component), before);
    hostRelease(identity);

    // The controller table really is the controller: its slots reach the effect.
    EXPECT_EQ(callSlot<int32>(controller, kControllerGetParameterCount), 2);
    void* units = nullptr;
    ASSERT_EQ(hostQuery(controller, IUnitInfo::iid, &units), kResultOk);
    // Slot 3 of IUnitInfo is getUnitCount, which TestEffect answers with 1.
    EXPECT_EQ(callSlot<int32>(units, 3), 1);
    hostRelease(units);
}

TEST_F(VST3SingleComponentEffect, InitializeTwiceAndAgainAfterTerminate) {
    // A host initialising the controller side of the same object is tolerated.
    EXPECT_EQ(callSlot<tresult>(controller, kPluginBaseInitialize, static_cast<FUnknown*>(&host)), kResultFalse);
    // The second initialize gives kResultFalse, and the host context is held once, not twice.
    EXPECT_EQ(host.refs, 2u);
    EXPECT_EQ(busCount(kAudio, kInput), 2);

    // Terminate through either view tears down the shared state: buses, parameters and the held
    // context.
    EXPECT_EQ(callSlot<tresult>(controller, kPluginBaseTerminate), kResultOk);
    EXPECT_EQ(busCount(kAudio, kInput), 0);
    EXPECT_EQ(busCount(kEvent, kInput), 0);
    EXPECT_EQ(callSlot<int32>(controller, kControllerGetParameterCount), 0);
    EXPECT_EQ(host.refs, 1u);
    EXPECT_EQ(callSlot<tresult>(component, kPluginBaseTerminate), kResultOk);  // terminate per interface

    // Initialising again rebuilds the same buses and parameters rather than adding duplicates.
    EXPECT_EQ(callSlot<tresult>(component, kPluginBaseInitialize, static_cast<FUnknown*>(&host)), kResultOk);
    EXPECT_EQ(busCount(kAudio, kInput), 2);
    EXPECT_EQ(busCount(kAudio, kOutput), 1);
    EXPECT_EQ(busCount(kEvent, kInput), 1);
    EXPECT_EQ(callSlot<int32>(controller, kControllerGetParameterCount), 2);
}

TEST_F(VST3SingleComponentEffect, BusInfoAndActivation) {
    struct Case {
        MediaType type;
        BusDirection dir;
        int32 index;
        const char16_t* name;
        int32 channels;
        BusType busType;
        uint32 flags;
    };
    // Sidechain is the only bus without kDefaultActive; channel counts come from kStereo (2) and
    // the event bus's single channel.
    const Case cases[] = {
        {kAudio, kInput, 0, u"Audio In", 2, kMain, BusInfo::kDefaultActive},
        {kAudio, kInput, 1, u"Sidechain", 2, kAux, 0},
        {kAudio, kOutput, 0, u"Audio Out", 2, kMain, BusInfo::kDefaultActive},
        {kEvent, kInput, 0, u"MIDI In", 1, kMain, BusInfo::kDefaultActive},
    };
    for (const Case& c : cases) {
        const BusInfo info = busInfo(c.type, c.dir, c.index);
        EXPECT_EQ(info.mediaType, c.type);
        EXPECT_EQ(info.direction, c.dir);
        EXPECT_EQ(std::u16string(info.name), c.name);
        EXPECT_EQ(info.channelCount, c.channels);
        EXPECT_EQ(info.busType, c.busType);
        EXPECT_EQ(info.flags, c.flags);
    }
    // No event outputs exist, and an out-of-range media type or direction gives 0 rather than an
    // error.
    EXPECT_EQ(busCount(kEvent, kOutput), 0);
    EXPECT_EQ(busCount(kNumMediaTypes, kInput), 0);
    EXPECT_EQ(busCount(kAudio, 2), 0);

    BusInfo info;
    // getBusInfo refuses an index past the end, an empty list and an unknown media type alike.
    EXPECT_EQ(callSlot<tresult>(component, kGetBusInfo, kAudio, kInput, int32(2), &info), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(component, kGetBusInfo, kEvent, kOutput, int32(0), &info), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(component, kGetBusInfo, int32(7), kInput, int32(0), &info), kInvalidArgument);

    // The pointer was obtained as IComponent, so it must be cast back to IComponent* before the
    // downcast. A direct cast from void* to TestEffect* would miss the base-class offset.
    auto* effect = static_cast<TestEffect*>(static_cast<IComponent*>(component));
    EXPECT_FALSE(effect->getBusList(kAudio, kInput)->at(1)->isActive());
    // Activating the sidechain flips only its isActive flag.
    EXPECT_EQ(callSlot<tresult>(component, kActivateBus, kAudio, kInput, int32(1), TBool(1)), kResultTrue);
    EXPECT_TRUE(effect->getBusList(kAudio, kInput)->at(1)->isActive());
    // Output index 3 doesn't exist, since the output list holds one bus.
    EXPECT_EQ(callSlot<tresult>(component, kActivateBus, kAudio, kOutput, int32(3), TBool(1)), kInvalidArgument);
}

TEST_F(VST3SingleComponentEffect, BusArrangementNegotiation) {
    SpeakerArrangement ins[2] = {SpeakerArr::kMono, SpeakerArr::k40Music};
    SpeakerArrangement outs[1] = {SpeakerArr::kMono};
    // One arrangement per bus: accepted and applied.
    EXPECT_EQ(callSlot<tresult>(processor, kSetBusArrangements, ins, int32(2), outs, int32(1)), kResultTrue);
    EXPECT_EQ(arrangement(kInput, 0), SpeakerArr::kMono);
    EXPECT_EQ(arrangement(kInput, 1), SpeakerArr::k40Music);
    EXPECT_EQ(arrangement(kOutput, 0), SpeakerArr::kMono);
    // k40Music has four speakers, so the sidechain now reports 4 channels.
    EXPECT_EQ(busInfo(kAudio, kInput, 1).channelCount, 4);

    // Other counts change nothing.
    SpeakerArrangement stereo[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    // Counts must equal the bus counts, 2 inputs and 1 output; 1/1, 2/2 and 0/0 are each turned
    // down with kResultFalse.
    EXPECT_EQ(callSlot<tresult>(processor, kSetBusArrangements, stereo, int32(1), stereo, int32(1)), kResultFalse);
    EXPECT_EQ(callSlot<tresult>(processor, kSetBusArrangements, stereo, int32(2), stereo, int32(2)), kResultFalse);
    SpeakerArrangement* none = nullptr;
    EXPECT_EQ(callSlot<tresult>(processor, kSetBusArrangements, none, int32(0), none, int32(0)), kResultFalse);
    // The first accepted arrangement is still in place.
    EXPECT_EQ(arrangement(kInput, 0), SpeakerArr::kMono);

    // Null arrays with a count and negative counts are refused unread.
    EXPECT_EQ(callSlot<tresult>(processor, kSetBusArrangements, none, int32(2), stereo, int32(1)), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(processor, kSetBusArrangements, stereo, int32(2), none, int32(1)), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(processor, kSetBusArrangements, stereo, int32(-1), stereo, int32(1)),
              kInvalidArgument);
    EXPECT_EQ(arrangement(kOutput, 0), SpeakerArr::kMono);

    SpeakerArrangement arr;
    // Output index 1 is past the single output, and 5 is no direction.
    EXPECT_EQ(callSlot<tresult>(processor, kGetBusArrangement, kOutput, int32(1), &arr), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(processor, kGetBusArrangement, int32(5), int32(0), &arr), kInvalidArgument);
}

TEST_F(VST3SingleComponentEffect, ComponentAndControllerStateSlotsStayApart) {
    vst3test::TestStream stream;
    const int32 value = 0x11223344;
    stream.bytes.assign(reinterpret_cast<const char*>(&value), reinterpret_cast<const char*>(&value) + 4);

    IBStream* s = &stream;
    // The controller side of this object keeps no state of its own. Both slots return
    // kNotImplemented without reading, leaving the stream position at 0.
    EXPECT_EQ(callSlot<tresult>(controller, kControllerSetState, s), kNotImplemented);
    EXPECT_EQ(callSlot<tresult>(controller, kSetComponentState, s), kNotImplemented);
    EXPECT_EQ(stream.position, 0);
    // Only the component slot hands the stream to TestEffect::setState.
    EXPECT_EQ(callSlot<tresult>(component, kComponentSetState, s), kResultOk);
    EXPECT_EQ(static_cast<TestEffect*>(static_cast<IComponent*>(component))->stateValue, value);

    vst3test::TestStream out;
    IBStream* o = &out;
    EXPECT_EQ(callSlot<tresult>(controller, kControllerGetState, o), kNotImplemented);
    EXPECT_TRUE(out.bytes.empty());
    EXPECT_EQ(callSlot<tresult>(component, kComponentGetState, o), kResultOk);
    // getState writes back the same four bytes that setState read.
    EXPECT_EQ(out.bytes, stream.bytes);
    // The effect kept no reference to either stream.
    EXPECT_EQ(stream.refs, 1u);
    EXPECT_EQ(out.refs, 1u);
}

TEST_F(VST3SingleComponentEffect, ProcessorAndComponentDefaults) {
    // Only 32-bit samples are supported, latency is 0 and the tail is kNoTail.
    EXPECT_EQ(callSlot<tresult>(processor, kCanProcessSampleSize, int32(kSample32)), kResultTrue);
    EXPECT_EQ(callSlot<tresult>(processor, kCanProcessSampleSize, int32(kSample64)), kResultFalse);
    EXPECT_EQ(callSlot<uint32>(processor, kGetLatencySamples), 0u);
    EXPECT_EQ(callSlot<uint32>(processor, kGetTailSamples), kNoTail);

    ProcessSetup setup{kOffline, kSample32, 512, 48000.};
    EXPECT_EQ(callSlot<tresult>(processor, kSetupProcessing, &setup), kResultOk);
    // getProcessSetup returns what setupProcessing stored.
    const ProcessSetup& stored = static_cast<TestEffect*>(static_cast<IComponent*>(component))->getProcessSetup();
    EXPECT_EQ(stored.processMode, kOffline);
    EXPECT_EQ(stored.maxSamplesPerBlock, 512);
    EXPECT_EQ(stored.sampleRate, 48000.);

    EXPECT_EQ(callSlot<tresult>(component, kSetActive, TBool(1)), kResultOk);
    EXPECT_EQ(callSlot<tresult>(processor, kSetProcessing, TBool(1)), kResultOk);

    // A single component names no controller class and leaves the buffer alone.
    char classId[16] = {};
    EXPECT_EQ(callSlot<tresult>(component, kGetControllerClassId, classId), kNotImplemented);
    EXPECT_EQ(std::memcmp(classId, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);

    void* requirements = nullptr;
    ASSERT_EQ(hostQuery(component, IProcessContextRequirements::iid, &requirements), kResultOk);
    // Slot 3 is getProcessContextRequirements; 0 means no context fields are requested.
    EXPECT_EQ(callSlot<uint32>(requirements, 3), 0u);
    hostRelease(requirements);
}

TEST_F(VST3SingleComponentEffect, HostLinkingTheObjectToItselfLeaksNothing) {
    void* point = nullptr;
    ASSERT_EQ(hostQuery(component, IConnectionPoint::iid, &point), kResultOk);
    EXPECT_EQ(callSlot<tresult>(point, 3, point), kResultOk);  // connect to itself
    hostRelease(point);
    // TearDown releases the last reference and checks that the object is gone.
}

TEST_F(VST3SingleComponentEffect, ClassIdentityNamesTheBaseChain) {
    auto* effect = static_cast<TestEffect*>(static_cast<IComponent*>(component));
    EXPECT_STREQ(effect->isA(), "TestEffect");
    for (const char* name : {"TestEffect", "SingleComponentEffect", "EditController", "ComponentBase", "FObject"})
        EXPECT_TRUE(effect->isTypeOf(name, true)) << name;
    // With the second argument false only the class itself is matched, so a base name fails.
    EXPECT_FALSE(effect->isTypeOf("EditController", false));
    // A null name matches nothing.
    EXPECT_FALSE(effect->isA(nullptr));
}

TEST_F(VST3SingleComponentEffect, InstanceDiesWithItsLastReferenceEvenWithoutTerminate) {
    // Releasing the views alone leaves the object alive on the component's reference.
    hostRelease(processor);
    hostRelease(controller);
    EXPECT_EQ(gLive, 1);
    EXPECT_EQ(hostRelease(component), 0u);
    // Cleared so TearDown skips its releases but still checks gLive and host.refs.
    component = nullptr;
    EXPECT_EQ(gLive, 0);
    EXPECT_EQ(host.refs, 1u);
}

}  // namespace
