/*
 * Pins the numeric side of the VST 3 declarations. Interface ids are turned into hex text and
 * compared against a table, and uidEqual is checked on a one-byte difference. The absolute vtable
 * slot of each method is taken through vst3test::slotOf and compared against a second table. Enum
 * and flag values are fixed by static_assert so that a change breaks the build, while string
 * constants are compared by content at run time. Each table row is checked on its own and names
 * itself in the failure message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Platform/VST3/VST3Controller.h"
#include "Platform/VST3/VST3View.h"
#include "VST3TestHost.h"

// Ids, slot order and constants of our VST 3 declarations against the values
// of the binary interface. Struct sizes and offsets are pinned by the
// static_asserts in the headers.

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Formats exactly 16 bytes as 32 uppercase hex digits, two per byte in memory order. The unsigned
// char cast keeps a byte such as 0xE8 printing as E8 instead of a sign-extended value, and digits
// has room for two digits plus the terminator.
std::string hexOf(const char* bytes) {
    std::string text;
    char digits[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes[i]));
        text += digits;
    }
    return text;
}

// One row of the id table: the name labels failures, iid refers to the declared id object itself,
// and text is what hexOf must produce for it.
struct IdCase {
    const char* name;
    const Uid& iid;
    const char* text;  // the four words as 32 hex digits
};

// On Linux the byte sequence of an id is its four words, each most
// significant byte first.
const IdCase kIds[] = {
    {"FUnknown", Steinberg::FUnknown::iid, "0000000000000000C000000000000046"},
    {"IPluginBase", Steinberg::IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
    {"IPluginFactory", Steinberg::IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
    {"IPluginFactory2", Steinberg::IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
    {"IPluginFactory3", Steinberg::IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
    {"IPluginCompatibility", Steinberg::IPluginCompatibility::iid, "4AFD4B6A35D7C240A5C31414FB7D15E6"},
    {"IComponent", Steinberg::Vst::IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
    {"IAudioProcessor", Steinberg::Vst::IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
    {"IProcessContextRequirements", Steinberg::Vst::IProcessContextRequirements::iid, "2A654303EF764E3D95B5FE83730EF6D0"},
    {"IEditController", Steinberg::Vst::IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
    {"IEditController2", Steinberg::Vst::IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038"},
    {"IMidiMapping", Steinberg::Vst::IMidiMapping::iid, "DF0FF9F749B74669B63AB7327ADBF5E5"},
    {"IComponentHandler", Steinberg::Vst::IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
    {"IComponentHandler2", Steinberg::Vst::IComponentHandler2::iid, "F040B4B3A36045ECABCDC045B4D5A2CC"},
    {"IUnitHandler", Steinberg::Vst::IUnitHandler::iid, "4B5147F84654486B8DAB30BA163A3C56"},
    {"IUnitInfo", Steinberg::Vst::IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
    {"IProgramListData", Steinberg::Vst::IProgramListData::iid, "8683B01F7B354F70A2651DEC353AF4FF"},
    {"IConnectionPoint", Steinberg::Vst::IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
    {"IMessage", Steinberg::Vst::IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
    {"IAttributeList", Steinberg::Vst::IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
    {"IBStream", Steinberg::IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
    {"ISizeableStream", Steinberg::ISizeableStream::iid, "04F9549EE02F4E6E87E86A8747F4E17F"},
    {"IParameterChanges", Steinberg::Vst::IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
    {"IParamValueQueue", Steinberg::Vst::IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
    {"IEventList", Steinberg::Vst::IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
    {"IHostApplication", Steinberg::Vst::IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
    {"IPlugInterfaceSupport", Steinberg::Vst::IPlugInterfaceSupport::iid, "4FB58B9E9EAA4E0FAB361C1CCCB56FEA"},
    {"IPlugView", Steinberg::IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
    {"IPlugFrame", Steinberg::IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
    {"IPlugViewContentScaleSupport", Steinberg::IPlugViewContentScaleSupport::iid, "65ED96908AC445258AADEF7A72EA703F"},
    {"IInfoListener", Steinberg::Vst::ChannelContext::IInfoListener::iid, "0F1947818D984ADABBA0C1EFC011D8D0"},
    {"IRunLoop", Steinberg::Linux::IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
    {"IEventHandler", Steinberg::Linux::IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
    {"ITimerHandler", Steinberg::Linux::ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
};

// The raw array repeats the IComponent row byte by byte, so an error in hexOf itself could not
// make both checks pass.
TEST(VST3Abi, InterfaceIdBytes) {
    for (const IdCase& c : kIds) EXPECT_EQ(hexOf(c.iid), c.text) << c.name;
    const unsigned char component[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                         0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_EQ(0, std::memcmp(IComponent::iid.bytes, component, 16));
}

// Flipping the lowest bit of the last byte makes the ids differ only at the end, which shows the
// comparison reaches all sixteen bytes; a null id compares unequal.
TEST(VST3Abi, UidEqualComparesAllSixteenBytes) {
    Uid a = IComponent::iid;
    EXPECT_TRUE(uidEqual(a, IComponent::iid));
    a.bytes[15] ^= 1;
    EXPECT_FALSE(uidEqual(a, IComponent::iid));
    EXPECT_FALSE(uidEqual(nullptr, IComponent::iid));
}

// slot is what slotOf reports for a member function, and expected is the index a host uses when it
// calls through the vtable.
struct SlotCase {
    const char* name;
    long slot;
    long expected;
};

// #Interface and #method build the row's label text, and slotOf turns the member pointer into its
// slot index.
#define SLOT(Interface, method, n) {#Interface "::" #method, vst3test::slotOf(&Interface::method), n}

// Absolute vtable slots of every method, as hosts call them.
const SlotCase kSlots[] = {
    SLOT(Steinberg::FUnknown, queryInterface, 0),
    SLOT(Steinberg::FUnknown, addRef, 1),
    SLOT(Steinberg::FUnknown, release, 2),
    SLOT(Steinberg::IPluginBase, initialize, 3),
    SLOT(Steinberg::IPluginBase, terminate, 4),
    SLOT(Steinberg::IPluginFactory, getFactoryInfo, 3),
    SLOT(Steinberg::IPluginFactory, countClasses, 4),
    SLOT(Steinberg::IPluginFactory, getClassInfo, 5),
    SLOT(Steinberg::IPluginFactory, createInstance, 6),
    SLOT(Steinberg::IPluginFactory2, getClassInfo2, 7),
    SLOT(Steinberg::IPluginFactory3, getClassInfoUnicode, 8),
    SLOT(Steinberg::IPluginFactory3, setHostContext, 9),
    SLOT(Steinberg::IPluginCompatibility, getCompatibilityJSON, 3),
    SLOT(Steinberg::Vst::IComponent, getControllerClassId, 5),
    SLOT(Steinberg::Vst::IComponent, setIoMode, 6),
    SLOT(Steinberg::Vst::IComponent, getBusCount, 7),
    SLOT(Steinberg::Vst::IComponent, getBusInfo, 8),
    SLOT(Steinberg::Vst::IComponent, getRoutingInfo, 9),
    SLOT(Steinberg::Vst::IComponent, activateBus, 10),
    SLOT(Steinberg::Vst::IComponent, setActive, 11),
    SLOT(Steinberg::Vst::IComponent, setState, 12),
    SLOT(Steinberg::Vst::IComponent, getState, 13),
    SLOT(Steinberg::Vst::IAudioProcessor, setBusArrangements, 3),
    SLOT(Steinberg::Vst::IAudioProcessor, getBusArrangement, 4),
    SLOT(Steinberg::Vst::IAudioProcessor, canProcessSampleSize, 5),
    SLOT(Steinberg::Vst::IAudioProcessor, getLatencySamples, 6),
    SLOT(Steinberg::Vst::IAudioProcessor, setupProcessing, 7),
    SLOT(Steinberg::Vst::IAudioProcessor, setProcessing, 8),
    SLOT(Steinberg::Vst::IAudioProcessor, process, 9),
    SLOT(Steinberg::Vst::IAudioProcessor, getTailSamples, 10),
    SLOT(Steinberg::Vst::IProcessContextRequirements, getProcessContextRequirements, 3),
    SLOT(Steinberg::Vst::IEditController, setComponentState, 5),
    SLOT(Steinberg::Vst::IEditController, setState, 6),
    SLOT(Steinberg::Vst::IEditController, getState, 7),
    SLOT(Steinberg::Vst::IEditController, getParameterCount, 8),
    SLOT(Steinberg::Vst::IEditController, getParameterInfo, 9),
    SLOT(Steinberg::Vst::IEditController, getParamStringByValue, 10),
    SLOT(Steinberg::Vst::IEditController, getParamValueByString, 11),
    SLOT(Steinberg::Vst::IEditController, normalizedParamToPlain, 12),
    SLOT(Steinberg::Vst::IEditController, plainParamToNormalized, 13),
    SLOT(Steinberg::Vst::IEditController, getParamNormalized, 14),
    SLOT(Steinberg::Vst::IEditController, setParamNormalized, 15),
    SLOT(Steinberg::Vst::IEditController, setComponentHandler, 16),
    SLOT(Steinberg::Vst::IEditController, createView, 17),
    SLOT(Steinberg::Vst::IEditController2, setKnobMode, 3),
    SLOT(Steinberg::Vst::IEditController2, openHelp, 4),
    SLOT(Steinberg::Vst::IEditController2, openAboutBox, 5),
    SLOT(Steinberg::Vst::IMidiMapping, getMidiControllerAssignment, 3),
    SLOT(Steinberg::Vst::IComponentHandler, beginEdit, 3),
    SLOT(Steinberg::Vst::IComponentHandler, performEdit, 4),
    SLOT(Steinberg::Vst::IComponentHandler, endEdit, 5),
    SLOT(Steinberg::Vst::IComponentHandler, restartComponent, 6),
    SLOT(Steinberg::Vst::IComponentHandler2, setDirty, 3),
    SLOT(Steinberg::Vst::IComponentHandler2, requestOpenEditor, 4),
    SLOT(Steinberg::Vst::IComponentHandler2, startGroupEdit, 5),
    SLOT(Steinberg::Vst::IComponentHandler2, finishGroupEdit, 6),
    SLOT(Steinberg::Vst::IUnitHandler, notifyUnitSelection, 3),
    SLOT(Steinberg::Vst::IUnitHandler, notifyProgramListChange, 4),
    SLOT(Steinberg::Vst::IUnitInfo, getUnitCount, 3),
    SLOT(Steinberg::Vst::IUnitInfo, getUnitInfo, 4),
    SLOT(Steinberg::Vst::IUnitInfo, getProgramListCount, 5),
    SLOT(Steinberg::Vst::IUnitInfo, getProgramListInfo, 6),
    SLOT(Steinberg::Vst::IUnitInfo, getProgramName, 7),
    SLOT(Steinberg::Vst::IUnitInfo, getProgramInfo, 8),
    SLOT(Steinberg::Vst::IUnitInfo, hasProgramPitchNames, 9),
    SLOT(Steinberg::Vst::IUnitInfo, getProgramPitchName, 10),
    SLOT(Steinberg::Vst::IUnitInfo, getSelectedUnit, 11),
    SLOT(Steinberg::Vst::IUnitInfo, selectUnit, 12),
    SLOT(Steinberg::Vst::IUnitInfo, getUnitByBus, 13),
    SLOT(Steinberg::Vst::IUnitInfo, setUnitProgramData, 14),
    SLOT(Steinberg::Vst::IProgramListData, programDataSupported, 3),
    SLOT(Steinberg::Vst::IProgramListData, getProgramData, 4),
    SLOT(Steinberg::Vst::IProgramListData, setProgramData, 5),
    SLOT(Steinberg::Vst::IConnectionPoint, connect, 3),
    SLOT(Steinberg::Vst::IConnectionPoint, disconnect, 4),
    SLOT(Steinberg::Vst::IConnectionPoint, notify, 5),
    SLOT(Steinberg::Vst::IMessage, getMessageID, 3),
    SLOT(Steinberg::Vst::IMessage, setMessageID, 4),
    SLOT(Steinberg::Vst::IMessage, getAttributes, 5),
    SLOT(Steinberg::Vst::IAttributeList, setInt, 3),
    SLOT(Steinberg::Vst::IAttributeList, getInt, 4),
    SLOT(Steinberg::Vst::IAttributeList, setFloat, 5),
    SLOT(Steinberg::Vst::IAttributeList, getFloat, 6),
    SLOT(Steinberg::Vst::IAttributeList, setString, 7),
    SLOT(Steinberg::Vst::IAttributeList, getString, 8),
    SLOT(Steinberg::Vst::IAttributeList, setBinary, 9),
    SLOT(Steinberg::Vst::IAttributeList, getBinary, 10),
    SLOT(Steinberg::IBStream, read, 3),
    SLOT(Steinberg::IBStream, write, 4),
    SLOT(Steinberg::IBStream, seek, 5),
    SLOT(Steinberg::IBStream, tell, 6),
    SLOT(Steinberg::ISizeableStream, getStreamSize, 3),
    SLOT(Steinberg::ISizeableStream, setStreamSize, 4),
    SLOT(Steinberg::Vst::IParameterChanges, getParameterCount, 3),
    SLOT(Steinberg::Vst::IParameterChanges, getParameterData, 4),
    SLOT(Steinberg::Vst::IParameterChanges, addParameterData, 5),
    SLOT(Steinberg::Vst::IParamValueQueue, getParameterId, 3),
    SLOT(Steinberg::Vst::IParamValueQueue, getPointCount, 4),
    SLOT(Steinberg::Vst::IParamValueQueue, getPoint, 5),
    SLOT(Steinberg::Vst::IParamValueQueue, addPoint, 6),
    SLOT(Steinberg::Vst::IEventList, getEventCount, 3),
    SLOT(Steinberg::Vst::IEventList, getEvent, 4),
    SLOT(Steinberg::Vst::IEventList, addEvent, 5),
    SLOT(Steinberg::Vst::IHostApplication, getName, 3),
    SLOT(Steinberg::Vst::IHostApplication, createInstance, 4),
    SLOT(Steinberg::Vst::IPlugInterfaceSupport, isPlugInterfaceSupported, 3),
    SLOT(Steinberg::IPlugView, isPlatformTypeSupported, 3),
    SLOT(Steinberg::IPlugView, attached, 4),
    SLOT(Steinberg::IPlugView, removed, 5),
    SLOT(Steinberg::IPlugView, onWheel, 6),
    SLOT(Steinberg::IPlugView, onKeyDown, 7),
    SLOT(Steinberg::IPlugView, onKeyUp, 8),
    SLOT(Steinberg::IPlugView, getSize, 9),
    SLOT(Steinberg::IPlugView, onSize, 10),
    SLOT(Steinberg::IPlugView, onFocus, 11),
    SLOT(Steinberg::IPlugView, setFrame, 12),
    SLOT(Steinberg::IPlugView, canResize, 13),
    SLOT(Steinberg::IPlugView, checkSizeConstraint, 14),
    SLOT(Steinberg::IPlugFrame, resizeView, 3),
    SLOT(Steinberg::IPlugViewContentScaleSupport, setContentScaleFactor, 3),
    SLOT(Steinberg::Vst::ChannelContext::IInfoListener, setChannelContextInfos, 3),
    SLOT(Steinberg::Linux::IRunLoop, registerEventHandler, 3),
    SLOT(Steinberg::Linux::IRunLoop, unregisterEventHandler, 4),
    SLOT(Steinberg::Linux::IRunLoop, registerTimer, 5),
    SLOT(Steinberg::Linux::IRunLoop, unregisterTimer, 6),
    SLOT(Steinberg::Linux::IEventHandler, onFDIsSet, 3),
    SLOT(Steinberg::Linux::ITimerHandler, onTimer, 3),
};

#undef SLOT

// The count check makes a dropped or added row fail the test until the expected total is changed
// with it.
TEST(VST3Abi, VtableSlots) {
    for (const SlotCase& c : kSlots) EXPECT_EQ(c.slot, c.expected) << c.name;
    EXPECT_EQ(sizeof kSlots / sizeof kSlots[0], 127u);
}

// Values hosts and plug-ins exchange as numbers.
static_assert(kNoInterface == -1 && kResultOk == 0 && kResultTrue == 0 && kResultFalse == 1);
// With the line above: kResultOk and kResultTrue share 0, so a success check can't tell them
// apart, and kNoInterface is the only negative code listed.
static_assert(kInvalidArgument == 2 && kNotImplemented == 3 && kInternalError == 4);
static_assert(kNotInitialized == 5 && kOutOfMemory == 6);
// These go through the slots as plain int32 values, as the bus tests do when they pass 2 or 7 as
// out-of-range arguments.
static_assert(kAudio == 0 && kEvent == 1 && kInput == 0 && kOutput == 1 && kMain == 0 && kAux == 1);
// Bus flags are bits; a main bus reports kDefaultActive as flags 1.
static_assert(BusInfo::kDefaultActive == 1 && BusInfo::kIsControlVoltage == 2);
static_assert(kSimple == 0 && kAdvanced == 1 && kOfflineProcessing == 2);
// Process modes and sample sizes travel as plain numbers, inside ProcessSetup and through
// canProcessSampleSize.
static_assert(kRealtime == 0 && kPrefetch == 1 && kOffline == 2 && kSample32 == 0 && kSample64 == 1);
// kNoTail is 0 and kInfiniteTail has every bit of a uint32 set.
static_assert(kNoTail == 0 && kInfiniteTail == 0xFFFFFFFFu);
// Parameter flags are single bits ORed into ParameterInfo::flags; kCanAutomate | kIsBypass gives
// 0x10001.
static_assert(ParameterInfo::kCanAutomate == 1 && ParameterInfo::kIsReadOnly == 2 && ParameterInfo::kIsList == 8);
static_assert(ParameterInfo::kIsHidden == 0x10 && ParameterInfo::kIsProgramChange == 0x8000);
static_assert(ParameterInfo::kIsBypass == 0x10000 && ParameterInfo::kIsWrapAround == 4);
// restartComponent flags are also single bits that can be ORed.
static_assert(kReloadComponent == 1 && kIoChanged == 2 && kParamValuesChanged == 4 && kLatencyChanged == 8);
static_assert(kParamTitlesChanged == 0x10 && kMidiCCAssignmentChanged == 0x20 && kIoTitlesChanged == 0x80);
static_assert(kRoutingInfoChanged == 0x200 && kParamIDMappingChanged == 0x800);
// The "no" values sit at -1 for signed ids and at the largest uint32 for parameter ids, while the
// root unit is 0.
static_assert(kRootUnitId == 0 && kNoParentUnitId == -1 && kNoProgramListId == -1 && kNoParamId == 0xFFFFFFFFu);
// kUnicode is 16, the flags value the factory test reads back.
static_assert(PFactoryInfo::kUnicode == 16 && PFactoryInfo::kComponentNonDiscardable == 8);
// kManyInstances is the largest int32, the cardinality the factory test reads back; kDistributable
// and kSimpleModeSupported are class flag bits.
static_assert(PClassInfo::kManyInstances == 0x7FFFFFFF && kDistributable == 1 && kSimpleModeSupported == 2);
// ProcessContext state bits, followed by the requirement bits a plug-in returns from
// getProcessContextRequirements.
static_assert(ProcessContext::kPlaying == 0x2 && ProcessContext::kTempoValid == 0x400);
// These bits lie above 16, so the state field must hold more than 16 bits.
static_assert(ProcessContext::kContTimeValid == 0x20000 && ProcessContext::kChordValid == 0x40000);
static_assert(IProcessContextRequirements::kNeedTempo == 0x40 && IProcessContextRequirements::kNeedTransportState == 0x400);
static_assert(Event::kLegacyMIDICCOutEvent == 65535 && Event::kScaleEvent == 7);
// Pseudo controller numbers follow the 128 MIDI CCs: aftertouch 128, pitch bend 129, and 130 as
// the count.
static_assert(kAfterTouch == 128 && kPitchBend == 129 && kCountCtrlNumber == 130);
// Speaker arrangements are bitmasks of speakers: mono is the single M speaker bit and stereo the
// two lowest bits.
static_assert(SpeakerArr::kMono == Speakers::kSpeakerM && SpeakerArr::kStereo == 0x3);
// The widest arrangement uses bits at the top of a 64-bit word, so SpeakerArrangement must be 64
// bits wide.
static_assert(SpeakerArr::k51 == 0x3F && SpeakerArr::k71Music == 0x63F && SpeakerArr::kStereoWide == 0x1800000000000000ull);

// Pairs a declared string constant with its required text.
struct TextCase {
    const char* actual;
    const char* expected;
};

TEST(VST3Abi, StringConstants) {
    // A spelling change in any of these fails here.
    const TextCase cases[] = {
        {kVstAudioEffectClass, "Audio Module Class"},
        {kVstComponentControllerClass, "Component Controller Class"},
        {kPlatformTypeX11EmbedWindowID, "X11EmbedWindowID"},
        {ViewType::kEditor, "editor"},
        {ChannelContext::kChannelNameKey, "channel name"},
        {ChannelContext::kChannelColorKey, "channel color"},
        {ChannelContext::kChannelIndexNamespaceLengthKey, "channel index namespace length"},
    };
    // STREQ compares contents, so the constants may live anywhere as long as their characters
    // match.
    for (const TextCase& c : cases) EXPECT_STREQ(c.actual, c.expected);
}

}  // namespace
