// The VST 3 adaptor in this process: the bus negotiation under the project
// switches that the shipped product leaves off (sidechain, symmetric I/O,
// more internal channels), the channel labels it hands to the instance core,
// initialisation failures and re-initialisation, its class identity, and when
// it makes the memory pools' real-time reserves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Core/CMemPool.h"
#include "Platform/VST3/VST3Text.h"
#include "Plugin/VST3AdaptorTestSupport.h"
#include "Plugin/WrapperTestSupport.h"

using namespace vst3adaptortest;
using wrappertest::CProjectAttrOverride;
using wrappertest::toStd;

namespace {

// Tests the VST 3 adaptor directly through its component, processor, controller and unit
// interfaces, using the Adaptor helper and project attribute overrides that are set before an
// instance is made. The helpers at the top turn the adaptor's bus state into plain rows and label
// lists, so that whole results can be compared with EXPECT_EQ. Each negotiation test sends offers
// in order to one instance, so the arrangement that one row leaves behind is the starting point
// for the next row. Later tests cover terminate and initialize cycles, reference counts handed
// back to host objects, and when the memory pool reserves appear.
struct BusRow {
    std::string name;
    int32 busType;
    SpeakerArrangement arrangement;
    uint32 flags;
};

// For each audio bus in one direction, records what getBusInfo reports together with the
// arrangement the processor holds. It checks that the two views agree on the channel count, so a
// bus whose info and arrangement drift apart fails the calling test even when the test never looks
// at channel counts. The name is converted from UTF-16 with a limit of 128 units.
std::vector<BusRow> audioBuses(Adaptor& a, BusDirection dir) {
    std::vector<BusRow> rows;
    for (int32 i = 0; i < a.component->getBusCount(kAudio, dir); ++i) {
        BusInfo info;
        EXPECT_EQ(a.component->getBusInfo(kAudio, dir, i, info), kResultTrue);
        CString name;
        utf16ToString(name, info.name, 128);
        SpeakerArrangement arr = 0;
        EXPECT_EQ(a.processor->getBusArrangement(dir, i, arr), kResultTrue);
        EXPECT_EQ(info.channelCount, SpeakerArr::getChannelCount(arr));
        rows.push_back({toStd(name), info.busType, arr, info.flags});
    }
    return rows;
}

// Takes the vectors by value so callers can pass braced lists; an empty list passes a count of
// zero buses.
tresult negotiate(Adaptor& a, std::vector<SpeakerArrangement> in, std::vector<SpeakerArrangement> out) {
    return a.processor->setBusArrangements(in.data(), int32(in.size()), out.data(), int32(out.size()));
}

// Copies the labels into std::string values so that a whole list compares with EXPECT_EQ and
// prints on failure.
std::vector<std::string> labels(const CStringArray& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i) out.push_back(toStd(*list.at(i)));
    return out;
}

using Labels = std::vector<std::string>;

// One offer of a single main bus each way: the answer and the arrangements
// the buses hold afterwards.
struct Negotiation {
    const char* what;
    SpeakerArrangement in, out;
    tresult result;
    SpeakerArrangement gotIn, gotOut;
};

// The rows run in order on the same adaptor. After a refused offer, the arrangements checked are
// whatever the adaptor applied in its place. The size assertions stop the loop at the first row
// that changes the number of buses.
void expectNegotiations(Adaptor& a, const std::vector<Negotiation>& cases) {
    for (const Negotiation& c : cases) {
        EXPECT_EQ(negotiate(a, {c.in}, {c.out}), c.result) << c.what;
        const auto in = audioBuses(a, kInput);
        const auto out = audioBuses(a, kOutput);
        ASSERT_EQ(in.size(), 1u) << c.what;
        ASSERT_EQ(out.size(), 1u) << c.what;
        EXPECT_EQ(in[0].arrangement, c.gotIn) << c.what;
        EXPECT_EQ(out[0].arrangement, c.gotOut) << c.what;
    }
}

}  // namespace

// Channel counts 0 to 9 map to fixed arrangements: counts 0 and 1 give the same value, as do
// counts 8 and 9. The speaker name table returns an empty string for every index checked from 28
// up to 63.
TEST(CAudioWrapperVST3, StandardArrangementsAndSpeakerNames) {
    const SpeakerArrangement expected[] = {0x80000, 0x80000, 0x3,   0x103, 0x10b,
                                           0x3b,    0x3f,    0x63b, 0x63f, 0x63f};
    for (int32 channels = 0; channels <= 9; ++channels)
        EXPECT_EQ(CAudioWrapperVST3::standardArrangement(channels), expected[channels]) << channels;
    EXPECT_STREQ(CAudioWrapperVST3::kSpeakerNames[0], "L");
    EXPECT_STREQ(CAudioWrapperVST3::kSpeakerNames[19], "M");
    EXPECT_STREQ(CAudioWrapperVST3::kSpeakerNames[27], "Rcs");
    EXPECT_STREQ(CAudioWrapperVST3::kSpeakerNames[28], "");
    EXPECT_STREQ(CAudioWrapperVST3::kSpeakerNames[63], "");
}

// With no argument, isA returns the class's own name. With a name, it matches only that class, not
// a base. isTypeOf with true also matches every listed base, while false matches only the exact
// class. A null or unrelated name gives false.
TEST(CAudioWrapperVST3, ClassIdentity) {
    Adaptor a;
    CAudioWrapperVST3* p = a.plugin;
    EXPECT_STREQ(p->isA(), "CAudioWrapperVST3");
    EXPECT_TRUE(p->isA("CAudioWrapperVST3"));
    EXPECT_FALSE(p->isA("SingleComponentEffect"));
    for (const char* name : {"CAudioWrapperVST3", "SingleComponentEffect", "EditController", "ComponentBase", "FObject"})
        EXPECT_TRUE(p->isTypeOf(name, true)) << name;
    EXPECT_FALSE(p->isTypeOf("EditController", false));
    EXPECT_FALSE(p->isTypeOf(nullptr, true));
    EXPECT_FALSE(p->isTypeOf("Parameter", true));
}

TEST(CAudioWrapperVST3, SpeakerNamesBecomeTheChannelLabels) {
    Adaptor a;
    ASSERT_TRUE(a.initialized);
    // Each accepted offer relabels the core's input channels from the speaker names of the input
    // arrangement. A stereo main bus with no sidechain leaves the sidechain list empty.
    ASSERT_EQ(negotiate(a, {SpeakerArr::kStereo}, {SpeakerArr::kStereo}), kResultTrue);
    EXPECT_EQ(labels(a.plugin->inputChannelLabels), (Labels{"L", "R"}));
    EXPECT_TRUE(a.plugin->sidechainChannelLabels.count() == 0);
    EXPECT_TRUE(a.plugin->hostLabelsPresent);
    ASSERT_EQ(negotiate(a, {SpeakerArr::kMono}, {SpeakerArr::kStereo}), kResultTrue);
    EXPECT_EQ(labels(a.plugin->inputChannelLabels), (Labels{"M"}));
    // A refused offer labels what was applied instead.
    ASSERT_EQ(negotiate(a, {SpeakerArr::k51}, {SpeakerArr::k51}), kResultFalse);
    EXPECT_EQ(labels(a.plugin->inputChannelLabels), (Labels{"L", "R"}));
}

// With eight internal channels, the core accepts inputs up to 5.1 and any output up to 5.1 over a
// mono input. A stereo input with a 5.1 output is refused, and the adaptor applies mono in and
// stereo out. The 7.1.4 offer falls back to the value standardArrangement gives for 8 channels on
// both sides.
TEST(CAudioWrapperVST3, EightInternalChannels) {
    CProjectAttrOverride project;
    project.set("plugin-intchannel-count", "8");
    Adaptor a;
    ASSERT_TRUE(a.initialized);
    ASSERT_EQ(a.plugin->internalChannelCount, 8);
    expectNegotiations(a, {
        {"6 in / 2 out", SpeakerArr::k51, SpeakerArr::kStereo, kResultTrue, SpeakerArr::k51, SpeakerArr::kStereo},
        {"2 in / 6 out", SpeakerArr::kStereo, SpeakerArr::k51, kResultFalse, SpeakerArr::kMono, SpeakerArr::kStereo},
        {"6 in / 6 out", SpeakerArr::k51, SpeakerArr::k51, kResultTrue, SpeakerArr::k51, SpeakerArr::k51},
        {"7.1.4 in / out", SpeakerArr::k71_4, SpeakerArr::k71_4, kResultFalse, 0x63f, 0x63f},
        {"mono / 6 out", SpeakerArr::kMono, SpeakerArr::k51, kResultTrue, SpeakerArr::kMono, SpeakerArr::k51},
    });
    // Six 5.1 input channels take their labels in the order of the speaker name table.
    ASSERT_EQ(negotiate(a, {SpeakerArr::k51}, {SpeakerArr::kStereo}), kResultTrue);
    EXPECT_EQ(labels(a.plugin->inputChannelLabels), (Labels{"L", "R", "C", "Lfe", "Ls", "Rs"}));
}

// With symmetric I/O, unequal sides are refused and both buses end up stereo; equal mono sides are
// accepted as offered.
TEST(CAudioWrapperVST3, SymmetricIoMakesBothSidesAlike) {
    CProjectAttrOverride project;
    project.set("is-symmetric-io", "true");
    Adaptor a;
    ASSERT_TRUE(a.initialized);
    ASSERT_TRUE(a.plugin->symmetricIo);
    expectNegotiations(a, {
        {"mono in / stereo out", SpeakerArr::kMono, SpeakerArr::kStereo, kResultFalse, SpeakerArr::kStereo,
         SpeakerArr::kStereo},
        {"mono in / mono out", SpeakerArr::kMono, SpeakerArr::kMono, kResultTrue, SpeakerArr::kMono, SpeakerArr::kMono},
    });
}

TEST(CAudioWrapperVST3, SidechainBus) {
    CProjectAttrOverride project;
    project.set("use-sidechain", "true");
    Adaptor a;
    ASSERT_TRUE(a.initialized);
    ASSERT_TRUE(a.plugin->useSidechain);

    // Declared at initialize: auxiliary, stereo, not active by default.
    auto in = audioBuses(a, kInput);
    // Bus 0 is the main input and bus 1 is the sidechain; their order and names come from
    // initialize.
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].name, "Audio In");
    EXPECT_EQ(in[1].name, "Sidechain");
    EXPECT_EQ(in[1].busType, kAux);
    EXPECT_EQ(in[1].arrangement, SpeakerArr::kStereo);
    EXPECT_EQ(in[1].flags, 0u);
    // A sidechain build also declares one event input bus.
    EXPECT_EQ(a.component->getBusCount(kEvent, kInput), 1);

    // A mono sidechain stands, and labels the sidechain channel.
    EXPECT_EQ(negotiate(a, {SpeakerArr::kStereo, SpeakerArr::kMono}, {SpeakerArr::kStereo}), kResultTrue);
    in = audioBuses(a, kInput);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[1].arrangement, SpeakerArr::kMono);
    EXPECT_EQ(labels(a.plugin->sidechainChannelLabels), (Labels{"M"}));

    // Four sidechain channels become two, and the offer is refused.
    EXPECT_EQ(negotiate(a, {SpeakerArr::kStereo, SpeakerArr::k40Music}, {SpeakerArr::kStereo}), kResultFalse);
    in = audioBuses(a, kInput);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[1].name, "Sidechain");
    EXPECT_EQ(in[1].arrangement, SpeakerArr::kStereo);
    EXPECT_EQ(labels(a.plugin->sidechainChannelLabels), (Labels{"L", "R"}));

    // One input bus: the sidechain is gone until an offer brings it back.
    EXPECT_EQ(negotiate(a, {SpeakerArr::kStereo}, {SpeakerArr::kStereo}), kResultTrue);
    in = audioBuses(a, kInput);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].name, "Audio In");
    EXPECT_EQ(a.plugin->sidechainChannelLabels.count(), 0);
    // An empty sidechain offer brings no bus either.
    EXPECT_EQ(negotiate(a, {SpeakerArr::kStereo, SpeakerArr::kEmpty}, {SpeakerArr::kStereo}), kResultTrue);
    EXPECT_EQ(audioBuses(a, kInput).size(), 1u);
    EXPECT_EQ(negotiate(a, {SpeakerArr::kStereo, SpeakerArr::kStereo}, {SpeakerArr::kStereo}), kResultTrue);
    EXPECT_EQ(audioBuses(a, kInput).size(), 2u);
}

// Terminate drops the program parameter (id 999), and the next initialize makes a new one. The
// core objects keep their pointers, and the parameter count stays the same. Unit 0 remains the
// root unit and names 999 as its program list, tying the unit to the program parameter's id.
TEST(CAudioWrapperVST3, ReinitializeAfterTerminateKeepsTheCore) {
    Adaptor a;
    ASSERT_TRUE(a.initialized);
    CObject* root = a.plugin->rootObject;
    CAudioProcessBase* main = a.plugin->mainProcess;
    const int32 parameters = a.controller->getParameterCount();
    Parameter* programBefore = a.plugin->getParameters().getParameter(999);
    ASSERT_NE(programBefore, nullptr);
    EXPECT_EQ(static_cast<Parameter*>(a.plugin->getProgramParameter()), programBefore);

    ASSERT_EQ(a.component->terminate(), kResultOk);
    EXPECT_EQ(a.plugin->getProgramParameter(), nullptr);
    ASSERT_EQ(a.component->initialize(&a.application), kResultOk);
    EXPECT_EQ(a.plugin->rootObject, root);  // the core was not built again
    EXPECT_EQ(a.plugin->mainProcess, main);
    EXPECT_EQ(a.controller->getParameterCount(), parameters);
    EXPECT_NE(a.plugin->getProgramParameter(), nullptr);
    EXPECT_EQ(audioBuses(a, kInput).size(), 1u);
    EXPECT_EQ(audioBuses(a, kOutput).size(), 1u);

    UnitInfo unit;
    ASSERT_EQ(a.units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(unit.programListId, 999);
    EXPECT_TRUE(utf16Equal(unit.name, u"Root"));
}

// An internal channel count of 0 makes initialize fail.
TEST(CAudioWrapperVST3, AFailedInitialisationDeclaresNothingAndCanBeRetried) {
    CProjectAttrOverride project;
    project.set("plugin-intchannel-count", "0");
    FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
    IAudioProcessor* processor = static_cast<IAudioProcessor*>(made);
    CAudioWrapperVST3* plugin = static_cast<CAudioWrapperVST3*>(processor);
    vst3test::TestHostApplication application;

    EXPECT_EQ(plugin->initialize(&application), kResultFalse);
    // A failed initialize leaves nothing declared: there are no buses or parameters, arrangements
    // answer kNotInitialized, and getState fails without writing a byte.
    EXPECT_FALSE(plugin->isInitialised());
    EXPECT_EQ(plugin->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(plugin->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(plugin->getParameterCount(), 0);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kNotInitialized);
    vst3test::TestStream stream;
    EXPECT_EQ(plugin->getState(&stream), kResultFalse);
    EXPECT_TRUE(stream.bytes.empty());

    // The attribute is read again on the next initialize, so fixing it and cycling terminate and
    // initialize brings the instance up on the same object.
    project.set("plugin-intchannel-count", "2");
    EXPECT_EQ(plugin->terminate(), kResultOk);
    EXPECT_EQ(plugin->initialize(&application), kResultOk);
    EXPECT_TRUE(plugin->isInitialised());
    EXPECT_EQ(plugin->getBusCount(kAudio, kInput), 1);
    EXPECT_GT(plugin->getParameterCount(), 1);
    EXPECT_EQ(plugin->terminate(), kResultOk);
    // Zero means this was the last reference. A count of 1 on the application means the adaptor
    // gave back every reference it had taken on the host application.
    EXPECT_EQ(processor->release(), 0u);
    EXPECT_EQ(application.refs, 1u);
}

TEST(CAudioWrapperVST3, InstancesAHostNeverReleasedAreTornDown) {
    // No other instance is alive here: releaseLiveInstances takes them all.
    ASSERT_EQ(CAudioWrapperVST3::liveInstanceCount(), 0);
    vst3test::TestHostApplication application;
    RecordingHandler handler;
    // Each instance is initialized, given a handler and set processing, then holds one extra
    // reference, so a host release alone could not free it.
    for (int i = 0; i < 2; ++i) {
        FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
        auto* processor = static_cast<IAudioProcessor*>(made);
        auto* plugin = static_cast<CAudioWrapperVST3*>(processor);
        ASSERT_EQ(plugin->initialize(&application), kResultOk);
        plugin->setComponentHandler(&handler);
        ProcessSetup setup{kRealtime, kSample32, 256, 48000.};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
        EXPECT_EQ(processor->setProcessing(1), kResultOk);
        plugin->addRef();  // a second reference the host never gives back either
    }
    EXPECT_EQ(CAudioWrapperVST3::liveInstanceCount(), 2);
    EXPECT_GT(application.refs, 1u);
    // releaseLiveInstances tears down every live instance, whatever its reference count.
    // Afterwards the application and the handler are back to the single reference the test holds.
    CAudioWrapperVST3::releaseLiveInstances();
    EXPECT_EQ(CAudioWrapperVST3::liveInstanceCount(), 0);
    // Torn down, not abandoned: the host's objects got their references back.
    EXPECT_EQ(application.refs, 1u);
    EXPECT_EQ(handler.refs, 1u);
}

// A host that only scans or lists the plug-in initialises it without ever
// processing: the memory pools' real-time reserves are made by
// setupProcessing, which comes before any block, not by initialize.
TEST(CAudioWrapperVST3, RealTimeReservesAreMadeAtSetUpNotAtInitialize) {
    // A size class nothing in this program has used: brought into use here,
    // it has no reserve until a top-up walks the classes.
    int unused = CMemPool::kClassCount - 1;
    while (unused >= 0 && memPools[unused].chunkList) --unused;
    ASSERT_GE(unused, 0);
    void* block = memAlloc(memPools[unused].blockSize());
    ASSERT_EQ(memPools[unused].reserveChunk.load(), nullptr);

    vst3test::TestHostApplication application;
    FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
    auto* processor = static_cast<IAudioProcessor*>(made);
    auto* plugin = static_cast<CAudioWrapperVST3*>(processor);
    ASSERT_EQ(plugin->initialize(&application), kResultOk);
    // initialize alone must not walk the classes, so the reserve stays null. setupProcessing is
    // what tops the reserve up.
    EXPECT_EQ(memPools[unused].reserveChunk.load(), nullptr);
    ProcessSetup setup{kRealtime, kSample32, 256, 48000.};
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_NE(memPools[unused].reserveChunk.load(), nullptr);
    EXPECT_EQ(plugin->terminate(), kResultOk);
    EXPECT_EQ(processor->release(), 0u);
    // The block is freed only after the instance is released.
    memFree(block);
}
