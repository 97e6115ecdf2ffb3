// The plug-in instance through the built bundle: interface lookup, the
// buses it declares and negotiates, and its life cycle, all called across
// the module boundary by vtable slot.

#include <cstring>
#include <vector>

#include "BundleTestSupport.h"
#include "Platform/VST3/VST3View.h"

using namespace bundletest;

namespace {

// Pairs an interface id with the name printed when a check on it fails.
struct Face {
    const char* name;
    const Uid& iid;
};

// Every interface the instance answers.
const Face kFaces[] = {
    {"FUnknown", FUnknown::iid},
    {"IPluginBase", IPluginBase::iid},
    {"IComponent", IComponent::iid},
    {"IAudioProcessor", IAudioProcessor::iid},
    {"IProcessContextRequirements", IProcessContextRequirements::iid},
    {"IEditController", IEditController::iid},
    {"IConnectionPoint", IConnectionPoint::iid},
    {"IUnitInfo", IUnitInfo::iid},
    {"IInfoListener", ChannelContext::IInfoListener::iid},
};

// Loads the bundle and creates one plug-in with a host component handler; TearDown checks that the
// fixture's reference is the plug-in's last and that the plug-in gave back every handler reference
// it took.
class BundleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        loaded.load();
        ASSERT_TRUE(loaded.module);
        plugin = loaded.create(handler);
        ASSERT_TRUE(plugin);
    }
    void TearDown() override {
        if (plugin) {
            // 0 proves no other reference to the plug-in is left after the test.
            EXPECT_EQ(plugin->release(), 0u);
        }
        plugin.reset();
        // Only the fixture's own reference remains, so the plug-in released all it took before the
        // handler is released here.
        EXPECT_EQ(handler->refCount(), 1u);
        handler->release();
    }

    struct BusRow {
        std::string name;
        int32 busType;
        int32 channels;
        uint64 arrangement;
        uint32 flags;
    };
    // Flattens each bus description into a row of name, type, channel count, arrangement and flags
    // for comparison.
    std::vector<BusRow> rows(MediaType type, BusDirection dir) const {
        std::vector<BusRow> out;
        for (const vst3host::BusDesc& bus : plugin->buses(type, dir))
            out.push_back({bus.name, bus.info.busType, bus.info.channelCount, bus.arrangement, bus.info.flags});
        return out;
    }

    LoadedModule loaded;
    vst3host::HostComponentHandler* handler = new vst3host::HostComponentHandler;
    std::unique_ptr<vst3host::VST3Plugin> plugin;
};

}  // namespace

TEST_F(BundleInstance, EveryInterfaceAnswersEveryOtherWithBalancedCounts) {
    FUnknown* component = plugin->component();
    // The count before all queries, to check at the end that every addRef was matched by a
    // release.
    const uint32 before = refCountOf(component);
    FUnknown* identity = nullptr;
    // The FUnknown pointer is the object's identity; it is released at once and used only for
    // address comparison.
    ASSERT_EQ(component->queryInterface(FUnknown::iid, reinterpret_cast<void**>(&identity)), kResultOk);
    identity->release();

    // Every interface must reach every other, 9 by 9 queries, each release balancing its query.
    for (const Face& from : kFaces) {
        void* fromFace = nullptr;
        ASSERT_EQ(component->queryInterface(from.iid, &fromFace), kResultOk) << from.name;
        ASSERT_NE(fromFace, nullptr);
        FUnknown* source = static_cast<FUnknown*>(fromFace);
        for (const Face& to : kFaces) {
            void* toFace = nullptr;
            EXPECT_EQ(source->queryInterface(to.iid, &toFace), kResultOk) << from.name << " -> " << to.name;
            ASSERT_NE(toFace, nullptr) << from.name << " -> " << to.name;
            // One object behind every table.
            FUnknown* same = nullptr;
            static_cast<FUnknown*>(toFace)->queryInterface(FUnknown::iid, reinterpret_cast<void**>(&same));
            // Querying FUnknown from any interface must give the same pointer as from the
            // component.
            EXPECT_EQ(same, identity) << from.name << " -> " << to.name;
            if (same) same->release();
            static_cast<FUnknown*>(toFace)->release();
        }
        // Interfaces it does not have.
        for (const Uid* missing : {&IPlugView::iid, &IEditController2::iid, &IMidiMapping::iid, &IBStream::iid}) {
            // Preset to a non-null value so a failed query is seen to clear the out pointer.
            void* none = reinterpret_cast<void*>(1);
            EXPECT_EQ(source->queryInterface(*missing, &none), kNoInterface) << from.name;
            EXPECT_EQ(none, nullptr);
        }
        // A null out pointer is refused as an invalid argument rather than a missing interface.
        EXPECT_EQ(source->queryInterface(IComponent::iid, nullptr), kInvalidArgument);
        source->release();
    }
    // All queries balanced, so the count is back where it started.
    EXPECT_EQ(refCountOf(component), before);
}

TEST_F(BundleInstance, DeclaresItsBusesAtInitialize) {
    // The shipped product has no sidechain: one bus of each kind, all main
    // and active by default.
    struct Expected {
        MediaType type;
        BusDirection dir;
        const char* name;
        int32 channels;
        uint64 arrangement;  // 0 for the event bus
    };
    const Expected buses[] = {
        {kAudio, kInput, "Audio In", 2, SpeakerArr::kStereo},
        {kAudio, kOutput, "Audio Out", 2, SpeakerArr::kStereo},
        {kEvent, kInput, "MIDI In", 1, 0},
    };
    // Each kind must appear exactly once with its name, main type, channels, arrangement and
    // default-active flag.
    for (const Expected& e : buses) {
        const auto found = rows(e.type, e.dir);
        ASSERT_EQ(found.size(), 1u) << e.name;
        EXPECT_EQ(found[0].name, e.name);
        EXPECT_EQ(found[0].busType, kMain) << e.name;
        EXPECT_EQ(found[0].channels, e.channels) << e.name;
        EXPECT_EQ(found[0].arrangement, e.arrangement) << e.name;
        EXPECT_EQ(found[0].flags, uint32(BusInfo::kDefaultActive)) << e.name;
    }
    // No event output bus is declared.
    EXPECT_TRUE(rows(kEvent, kOutput).empty());

    // One host parameter per exported parameter, and the program parameter
    // last.
    IEditController* controller = plugin->controller();
    const int32 count = controller->getParameterCount();
    ASSERT_GE(count, 1);
    ParameterInfo info;
    ASSERT_EQ(controller->getParameterInfo(count - 1, info), kResultOk);
    // The program parameter has id 999, while every other id equals its index from 0 to count - 2.
    EXPECT_EQ(info.id, 999u);
    for (int32 i = 0; i + 1 < count; ++i) {
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, uint32(i));
    }
}

TEST_F(BundleInstance, NegotiatesArrangementsWithTwoInternalChannels) {
    // The cases below depend on these shipped attributes: two internal channels and asymmetric
    // I/O.
    ASSERT_EQ(projectAttr("plugin-intchannel-count"), "2");
    ASSERT_EQ(projectAttr("is-symmetric-io"), "false");
    struct Case {
        const char* what;
        std::vector<uint64> in, out;
        tresult result;
        uint64 gotIn, gotOut;
    };
    // The cases run in order on one instance; each refused request leaves stereo on both sides,
    // even right after "mono / mono" was accepted, so a refusal does not keep the previous
    // arrangement.
    const Case cases[] = {
        {"6 in / 6 out", {SpeakerArr::k51}, {SpeakerArr::k51}, kResultFalse, SpeakerArr::kStereo, SpeakerArr::kStereo},
        {"mono / stereo", {SpeakerArr::kMono}, {SpeakerArr::kStereo}, kResultTrue, SpeakerArr::kMono,
         SpeakerArr::kStereo},
        {"stereo / stereo", {SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultTrue, SpeakerArr::kStereo,
         SpeakerArr::kStereo},
        {"mono / mono", {SpeakerArr::kMono}, {SpeakerArr::kMono}, kResultTrue, SpeakerArr::kMono, SpeakerArr::kMono},
        {"2 in / 6 out", {SpeakerArr::kStereo}, {SpeakerArr::k51}, kResultFalse, SpeakerArr::kStereo,
         SpeakerArr::kStereo},
        {"no input channels", {SpeakerArr::kEmpty}, {SpeakerArr::kStereo}, kResultFalse, SpeakerArr::kStereo,
         SpeakerArr::kStereo},
        // Without "use-sidechain" a second input is not taken as a sidechain.
        {"stereo + sidechain", {SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo}, kResultTrue,
         SpeakerArr::kStereo, SpeakerArr::kStereo},
    };
    for (const Case& c : cases) {
        // Whatever the result, exactly one audio bus stays on each side with its name unchanged.
        EXPECT_EQ(plugin->setBusArrangements(c.in, c.out), c.result) << c.what;
        const auto in = rows(kAudio, kInput);
        const auto out = rows(kAudio, kOutput);
        ASSERT_EQ(in.size(), 1u) << c.what;
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(in[0].arrangement, c.gotIn) << c.what;
        EXPECT_EQ(out[0].arrangement, c.gotOut) << c.what;
        EXPECT_EQ(in[0].name, "Audio In");
        EXPECT_EQ(out[0].name, "Audio Out");
        EXPECT_EQ(rows(kEvent, kInput).size(), 1u) << c.what;  // the event bus stays
    }
}

TEST_F(BundleInstance, RefusesMissingBusListsWithoutTouchingThem) {
    IAudioProcessor* processor = plugin->processor();
    SpeakerArrangement mono = SpeakerArr::kMono;
    // An accepted mono / stereo arrangement is the state the refusals below must not change.
    ASSERT_EQ(plugin->setBusArrangements({mono}, {SpeakerArr::kStereo}), kResultTrue);
    // Counts without arrays: refused, never read.
    EXPECT_EQ(processor->setBusArrangements(nullptr, 1, &mono, 1), kInvalidArgument);
    EXPECT_EQ(processor->setBusArrangements(&mono, 1, nullptr, 1), kInvalidArgument);
    // No bus on one side: false, nothing changes.
    EXPECT_EQ(processor->setBusArrangements(&mono, 0, &mono, 1), kResultFalse);
    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, nullptr, 0), kResultFalse);
    // A negative count is treated like an empty side: false, not an invalid argument.
    EXPECT_EQ(processor->setBusArrangements(&mono, -1, &mono, 1), kResultFalse);
    // Still mono in and stereo out after every refusal.
    EXPECT_EQ(rows(kAudio, kInput)[0].arrangement, SpeakerArr::kMono);
    EXPECT_EQ(rows(kAudio, kOutput)[0].arrangement, SpeakerArr::kStereo);
}

TEST_F(BundleInstance, InitializesAgainAfterTerminate) {
    IComponent* component = plugin->component();
    IEditController* controller = plugin->controller();
    const int32 parameters = controller->getParameterCount();
    ASSERT_EQ(plugin->setBusArrangements({SpeakerArr::kMono}, {SpeakerArr::kStereo}), kResultTrue);

    // A second initialize (as hosts do through the controller) changes
    // nothing.
    vst3host::HostApplication* context = new vst3host::HostApplication;
    // The component is already initialised, so this initialize returns false and keeps no
    // reference to the context.
    EXPECT_EQ(controller->initialize(context), kResultFalse);
    EXPECT_EQ(context->refCount(), 1u);

    ASSERT_EQ(component->terminate(), kResultOk);
    // Terminate empties the buses and the parameter list.
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(controller->getParameterCount(), 0);
    EXPECT_EQ(component->terminate(), kResultOk);  // harmless when repeated

    ASSERT_EQ(component->initialize(context), kResultOk);
    // The second count is the plug-in's reference, held while it stays initialised.
    EXPECT_EQ(context->refCount(), 2u);  // kept while initialised
    EXPECT_EQ(controller->getParameterCount(), parameters);
    const auto in = rows(kAudio, kInput);
    ASSERT_EQ(in.size(), 1u);
    // Stereo again, not the mono set before terminate, so the buses are rebuilt rather than kept.
    EXPECT_EQ(in[0].arrangement, SpeakerArr::kStereo);  // declared anew
    EXPECT_EQ(rows(kEvent, kInput).size(), 1u);
    ParameterInfo info;
    ASSERT_EQ(controller->getParameterInfo(parameters - 1, info), kResultOk);
    EXPECT_EQ(info.id, 999u);

    ASSERT_EQ(component->terminate(), kResultOk);
    // Terminate gives back the context reference.
    EXPECT_EQ(context->refCount(), 1u);
    // Initialize also succeeds with no host context.
    ASSERT_EQ(component->initialize(nullptr), kResultOk);  // the plug-in's own context stays out
    // The test's own reference; the plug-in is released in TearDown.
    context->release();
}

TEST_F(BundleInstance, GivesAnEditorViewAndNamesNoControllerClass) {
    // The view only for the name "editor" (tests/BundleEditor opens it).
    IPlugView* view = plugin->controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->release(), 0u);
    // The name is matched exactly: "Editor" gets no view.
    EXPECT_EQ(plugin->controller()->createView("Editor"), nullptr);
    TUID id;
    // Filled with 0x5A so any write to the id shows up below.
    std::memset(id, 0x5A, sizeof id);
    // No separate controller class is named.
    EXPECT_NE(plugin->component()->getControllerClassId(id), kResultOk);
    for (char c : id) EXPECT_EQ(c, 0x5A);  // nothing written
}
