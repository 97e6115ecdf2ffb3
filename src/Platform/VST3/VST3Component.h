/*
 * Declares the processing half of the VST 3 binary interface as scalar aliases, enumerations,
 * plain records and pure-virtual interfaces, so host and plug-in agree by layout and vtable slot
 * alone. A host reads bus descriptions as BusInfo through IComponent, agrees channel layouts as
 * SpeakerArrangement bit masks through IAudioProcessor, hands over a ProcessSetup, then calls
 * process with a ProcessData pointing at AudioBusBuffers, borrowed parameter queues, event lists
 * and a ProcessContext. IConnectionPoint passes IMessage objects whose IAttributeList holds the
 * payload. The closing static_asserts pin each record's size and offsets and check the channel
 * counter at compile time.
 */
#pragma once

// The processing side of the VST 3 binary interface (Linux x86-64): buses,
// speaker arrangements, the component and audio processor, the process
// records, parameter-change queues, events and the message interfaces.
// Binary rules: see VST3Base.h.

#include "Platform/VST3/VST3Base.h"

namespace Steinberg {
namespace Vst {

// ---- Scalar types ----
using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64;
using TQuarterNotes = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using AttrID = const char8*;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

// ---- Enumerations ----
enum MediaTypes : int32 { kAudio = 0, kEvent = 1, kNumMediaTypes = 2 };
// Used both as BusInfo::direction and as the dir argument of the bus methods below; the values
// cross the binary boundary, so kInput must stay 0 and kOutput 1.
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
// Selects which AudioBusBuffers union member is valid: kSample32 means channelBuffers32, kSample64
// means channelBuffers64; the same value goes to canProcessSampleSize, ProcessSetup and
// ProcessData.
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
// The two values are separate bits, so both can be set at once as 3.
enum ComponentFlags : uint32 { kDistributable = 1, kSimpleModeSupported = 2 };

// Tail lengths returned by getTailSamples; kInfiniteTail is the largest uint32.
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// ---- Speakers: channel k of a bus is the k-th set bit from bit 0 up ----
namespace Speakers {
// Each speaker is one distinct bit of a 64-bit mask, so an arrangement is the OR of its speakers
// and channel order follows bit order, not the order in which speakers are listed here.
inline constexpr Speaker kSpeakerL = Speaker(1) << 0;
inline constexpr Speaker kSpeakerR = Speaker(1) << 1;
inline constexpr Speaker kSpeakerC = Speaker(1) << 2;
inline constexpr Speaker kSpeakerLfe = Speaker(1) << 3;
inline constexpr Speaker kSpeakerLs = Speaker(1) << 4;
inline constexpr Speaker kSpeakerRs = Speaker(1) << 5;
inline constexpr Speaker kSpeakerLc = Speaker(1) << 6;
inline constexpr Speaker kSpeakerRc = Speaker(1) << 7;
inline constexpr Speaker kSpeakerS = Speaker(1) << 8;  // rear centre
inline constexpr Speaker kSpeakerSl = Speaker(1) << 9;
inline constexpr Speaker kSpeakerSr = Speaker(1) << 10;
inline constexpr Speaker kSpeakerTc = Speaker(1) << 11;
inline constexpr Speaker kSpeakerTfl = Speaker(1) << 12;
inline constexpr Speaker kSpeakerTfc = Speaker(1) << 13;
inline constexpr Speaker kSpeakerTfr = Speaker(1) << 14;
inline constexpr Speaker kSpeakerTrl = Speaker(1) << 15;
inline constexpr Speaker kSpeakerTrc = Speaker(1) << 16;
inline constexpr Speaker kSpeakerTrr = Speaker(1) << 17;
inline constexpr Speaker kSpeakerLfe2 = Speaker(1) << 18;
// Mono uses this bit 19 rather than bit 0, so channel 0 of a kMono bus is kSpeakerM.
inline constexpr Speaker kSpeakerM = Speaker(1) << 19;  // mono
// Bits 20 to 23 are the four first-order ambisonic channels; kAmbi1stOrderACN (0xF00000) is
// exactly these bits, giving 4 channels in ACN order.
inline constexpr Speaker kSpeakerACN0 = Speaker(1) << 20;
inline constexpr Speaker kSpeakerACN1 = Speaker(1) << 21;
inline constexpr Speaker kSpeakerACN2 = Speaker(1) << 22;
inline constexpr Speaker kSpeakerACN3 = Speaker(1) << 23;
inline constexpr Speaker kSpeakerTsl = Speaker(1) << 24;
inline constexpr Speaker kSpeakerTsr = Speaker(1) << 25;
inline constexpr Speaker kSpeakerLcs = Speaker(1) << 26;
inline constexpr Speaker kSpeakerRcs = Speaker(1) << 27;
// Bits 28 to 58 carry no speaker here; the wide pair sits at 59 and 60, which is why kStereoWide
// needs a 64-bit literal.
inline constexpr Speaker kSpeakerLw = Speaker(1) << 59;
inline constexpr Speaker kSpeakerRw = Speaker(1) << 60;
}  // namespace Speakers

namespace SpeakerArr {
// No set bits, so getChannelCount gives 0 channels.
inline constexpr SpeakerArrangement kEmpty = 0x0;
inline constexpr SpeakerArrangement kMono = 0x80000;  // bit 19, not C
// Bits 0 and 1: channel 0 is L, channel 1 is R.
inline constexpr SpeakerArrangement kStereo = 0x3;
inline constexpr SpeakerArrangement kStereoSurround = 0x30;
inline constexpr SpeakerArrangement kStereoCenter = 0xC0;
inline constexpr SpeakerArrangement kStereoSide = 0x600;
inline constexpr SpeakerArrangement kStereoCLfe = 0xC;
inline constexpr SpeakerArrangement kStereoWide = 0x1800000000000000ull;
inline constexpr SpeakerArrangement k30Cine = 0x7;
inline constexpr SpeakerArrangement k30Music = 0x103;
inline constexpr SpeakerArrangement k31Cine = 0xF;
inline constexpr SpeakerArrangement k40Cine = 0x107;
inline constexpr SpeakerArrangement k40Music = 0x33;
inline constexpr SpeakerArrangement k41Music = 0x3B;
inline constexpr SpeakerArrangement k50 = 0x37;
// 0x3F sets bits 0 to 5 (L, R, C, Lfe, Ls, Rs), so channel 3 of a 5.1 bus is the LFE.
inline constexpr SpeakerArrangement k51 = 0x3F;
inline constexpr SpeakerArrangement k60Cine = 0x137;
inline constexpr SpeakerArrangement k60Music = 0x633;
inline constexpr SpeakerArrangement k61Music = 0x63B;
inline constexpr SpeakerArrangement k70Cine = 0xF7;
// 0xFF adds Lc and Rc (bits 6, 7) to 5.1, whereas k71Music (0x63F) adds Sl and Sr (bits 9, 10);
// both have 8 channels, but channels 6 and 7 are different speakers.
inline constexpr SpeakerArrangement k71Cine = 0xFF;
inline constexpr SpeakerArrangement k70Music = 0x637;
inline constexpr SpeakerArrangement k71Music = 0x63F;
// 7.1 music plus Tsl and Tsr (bits 24, 25): 10 channels, the top pair last.
inline constexpr SpeakerArrangement k71_2 = 0x300063F;
// 7.1 music plus Tfl, Tfr, Trl, Trr (bits 12, 14, 15, 17): 12 channels, with the four top speakers
// after Sl and Sr because their bits are higher.
inline constexpr SpeakerArrangement k71_4 = 0x2D63F;
inline constexpr SpeakerArrangement kAmbi1stOrderACN = 0xF00000;

// Number of channels (set bits) of an arrangement.
constexpr int32 getChannelCount(SpeakerArrangement arr) {
    int32 count = 0;
    // arr &= arr - 1 clears the lowest set bit each round, so the loop runs once per channel: 0x3F
    // becomes 0x3E, 0x3C, 0x38, 0x30, 0x20, 0 and yields 6; kEmpty skips the loop and yields 0.
    for (; arr; arr &= arr - 1) ++count;
    return count;
}
}  // namespace SpeakerArr

// ---- Bus records ----
struct BusInfo {
    // Bit values that may be ORed; SingleComponentEffect's add methods make a new bus active when
    // its flags carry kDefaultActive.
    enum BusFlags : uint32 { kDefaultActive = 1, kIsControlVoltage = 2 };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;  // event buses: number of MIDI channels
    // Holds at most 127 UTF-16 units plus the terminator, which is why SingleComponentEffect cuts
    // copied names to 127 units.
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;  // -1: all
};

// ---- Process records ----
struct ProcessSetup {
    // SingleComponentEffect::setupProcessing stores this whole record, and getProcessSetup returns
    // it later.
    int32 processMode;         // ProcessModes
    int32 symbolicSampleSize;  // SymbolicSampleSizes
    int32 maxSamplesPerBlock;
    // Placed at offset 16 after 4 padding bytes, as the layout pins require.
    SampleRate sampleRate;
};

// One record per audio bus; ProcessData::numInputs and numOutputs count how many sit at its inputs
// and outputs arrays.
struct AudioBusBuffers {
    int32 numChannels;
    // A 64-bit mask, so only channels 0 to 63 can be marked silent.
    uint64 silenceFlags;  // bit n: channel n is all zeros
    // Both members share offset 16; the sample size in ProcessData decides which one may be read.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct FrameRate {
    // Bit flags that may be combined with each other.
    enum FrameRateFlags : uint32 { kPullDownRate = 1, kDropRate = 2 };
    uint32 framesPerSecond;
    uint32 flags;
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct ProcessContext {
    enum StatesAndFlags : uint32 {
        // Transport bits start at bit 1; bit 0 carries no flag here.
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18
    };

    // Holds both transport bits (kPlaying, kCycleActive, kRecording) and validity bits; a field
    // such as tempo is meaningful only when its valid bit, here kTempoValid, is set.
    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;  // nanoseconds
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;  // beats per minute
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;  // 1/80 frame
    FrameRate frameRate;
    int32 samplesToNextClock;  // MIDI clock, 24 per quarter
};

// ---- Events ----
struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;  // cents
    float velocity;
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

// size counts the bytes at bytes; type tells how to read them, kMidiSysEx being the only kind
// named here.
struct DataEvent {
    enum DataTypes : uint32 { kMidiSysEx = 0 };
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    NoteExpressionValue value;
};

struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    // Number of TChar units at text.
    uint32 textLen;
    const TChar* text;
};

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    // int8 is plain char on this ABI, so these fields have char's signedness.
    int8 channel;
    int8 value;
    int8 value2;
};

// type picks the union member to read: kNoteOnEvent means noteOn, kDataEvent means data, and so
// on; reading another member gives meaningless data.
struct Event {
    enum EventFlags : uint16 { kIsLive = 1, kUserReserved1 = 0x4000, kUserReserved2 = 0x8000 };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535
    };

    int32 busIndex;
    int32 sampleOffset;  // from the block start
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // The union starts at offset 24, past 4 padding bytes after type; its largest member,
    // NoteExpressionTextEvent at 24 bytes, sets the 48-byte total.
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

// ---- Host queues (borrowed from ProcessData for one process call) ----
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    // index runs from 0 to getPointCount() minus 1; each point pairs a sample offset in the block
    // with a value.
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // The position the point took is written back through index.
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // Returns the queue for id and writes its position to index, matching the index used by
    // getParameterData.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;

    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

class IEventList : public FUnknown {
public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;

    static constexpr Uid iid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

// Passed to IAudioProcessor::process; SingleComponentEffect's version returns kNotImplemented, so
// a plug-in overrides it to read and write these fields.
struct ProcessData {
    int32 processMode;         // ProcessModes
    int32 symbolicSampleSize;  // SymbolicSampleSizes
    // Sample frames in this block, the length of each channel buffer for this call.
    int32 numSamples;
    int32 numInputs;   // audio input buses
    int32 numOutputs;  // audio output buses
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// ---- Component ----
class IComponent : public IPluginBase {
public:
    // SingleComponentEffect answers kNotImplemented and leaves classId as it was.
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    // state is a TBool, so 0 deactivates and 1 activates.
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

// Derives straight from FUnknown, not from IComponent, so one object implementing both holds two
// vtable pointers and queryInterface must hand back the pointer adjusted to this base.
class IAudioProcessor : public FUnknown {
public:
    // inputs holds numIns entries and outputs numOuts, one arrangement per audio bus in bus order.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;

    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

class IProcessContextRequirements : public FUnknown {
public:
    // Each bit asks the host to fill one group of ProcessContext fields; SingleComponentEffect
    // returns none of them.
    enum Flags : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10
    };

    virtual uint32 getProcessContextRequirements() = 0;

    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

// ---- Messages between component and controller ----
class IAttributeList : public FUnknown {
public:
    // Each value is keyed by an AttrID C string.
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, const TChar* string) = 0;
    // sizeInBytes is the buffer size in bytes, not in code units.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    // sizeInBytes counts bytes read from data.
    virtual tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
    // The data stays owned by the list.
    virtual tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;

    static constexpr Uid iid = makeUid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
};

class IMessage : public FUnknown {
public:
    virtual FIDString getMessageID() = 0;
    virtual void setMessageID(FIDString id) = 0;
    virtual IAttributeList* getAttributes() = 0;  // borrowed

    static constexpr Uid iid = makeUid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
};

class IConnectionPoint : public FUnknown {
public:
    // Links this point with a peer; notify then delivers IMessage objects between them.
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;

    static constexpr Uid iid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

// ---- Layout pins ----
static_assert(sizeof(IParamValueQueue) == 8 && sizeof(IParameterChanges) == 8 && sizeof(IEventList) == 8);
// Each interface is a single vtable pointer with no data, hence 8 bytes.
static_assert(sizeof(IComponent) == 8 && sizeof(IAudioProcessor) == 8);
static_assert(sizeof(IProcessContextRequirements) == 8 && sizeof(IConnectionPoint) == 8);
static_assert(sizeof(IMessage) == 8 && sizeof(IAttributeList) == 8);

// 12 bytes of int32 fields, the 256-byte name, then two 4-byte fields: 276.
static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4);
static_assert(offsetof(BusInfo, mediaType) == 0 && offsetof(BusInfo, direction) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);

static_assert(sizeof(RoutingInfo) == 12 && alignof(RoutingInfo) == 4);
static_assert(offsetof(RoutingInfo, busIndex) == 4 && offsetof(RoutingInfo, channel) == 8);

// Three int32 fields fill 12 bytes, 4 padding bytes align the double at 16, total 24.
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, processMode) == 0 && offsetof(ProcessSetup, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8 && offsetof(ProcessSetup, sampleRate) == 16);

// numChannels is followed by 4 padding bytes so silenceFlags sits at 8.
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, numChannels) == 0 && offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16 && offsetof(AudioBusBuffers, channelBuffers64) == 16);

// Five int32 fields take 20 bytes, padded to 24 for the first pointer, then seven 8-byte pointers:
// 24 + 56 = 80.
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, processMode) == 0 && offsetof(ProcessData, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessData, numSamples) == 8 && offsetof(ProcessData, numInputs) == 12);
static_assert(offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32 && offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48 && offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64 && offsetof(ProcessData, processContext) == 72);

static_assert(sizeof(FrameRate) == 8 && alignof(FrameRate) == 4 && offsetof(FrameRate, flags) == 4);
static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2);
static_assert(offsetof(Chord, rootNote) == 1 && offsetof(Chord, chordMask) == 2);
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, state) == 0 && offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16 && offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40 && offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56 && offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84 && offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

// Header fields end at 20, padding brings the union to 24, and its 24-byte largest member gives
// 48.
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, busIndex) == 0 && offsetof(Event, sampleOffset) == 4);
static_assert(offsetof(Event, ppqPosition) == 8 && offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);
static_assert(sizeof(NoteOnEvent) == 20 && offsetof(NoteOnEvent, pitch) == 2);
static_assert(offsetof(NoteOnEvent, tuning) == 4 && offsetof(NoteOnEvent, velocity) == 8);
static_assert(offsetof(NoteOnEvent, length) == 12 && offsetof(NoteOnEvent, noteId) == 16);
static_assert(sizeof(NoteOffEvent) == 16 && offsetof(NoteOffEvent, velocity) == 4);
static_assert(offsetof(NoteOffEvent, noteId) == 8 && offsetof(NoteOffEvent, tuning) == 12);
static_assert(sizeof(DataEvent) == 16 && offsetof(DataEvent, type) == 4 && offsetof(DataEvent, bytes) == 8);
static_assert(sizeof(PolyPressureEvent) == 12 && offsetof(PolyPressureEvent, pressure) == 4);
static_assert(offsetof(PolyPressureEvent, noteId) == 8);
static_assert(sizeof(NoteExpressionValueEvent) == 16 && offsetof(NoteExpressionValueEvent, noteId) == 4);
static_assert(offsetof(NoteExpressionValueEvent, value) == 8);
static_assert(sizeof(NoteExpressionTextEvent) == 24 && offsetof(NoteExpressionTextEvent, textLen) == 8);
static_assert(offsetof(NoteExpressionTextEvent, text) == 16);
static_assert(sizeof(ChordEvent) == 16 && offsetof(ChordEvent, bassNote) == 2 && offsetof(ChordEvent, mask) == 4);
static_assert(offsetof(ChordEvent, textLen) == 6 && offsetof(ChordEvent, text) == 8);
static_assert(sizeof(ScaleEvent) == 16 && offsetof(ScaleEvent, mask) == 2);
static_assert(offsetof(ScaleEvent, textLen) == 4 && offsetof(ScaleEvent, text) == 8);
static_assert(sizeof(LegacyMIDICCOutEvent) == 4 && offsetof(LegacyMIDICCOutEvent, channel) == 1);
static_assert(offsetof(LegacyMIDICCOutEvent, value) == 2 && offsetof(LegacyMIDICCOutEvent, value2) == 3);

// Checks the set-bit counter at compile time against two known arrangements.
static_assert(SpeakerArr::getChannelCount(SpeakerArr::k71_4) == 12);
static_assert(SpeakerArr::getChannelCount(SpeakerArr::kMono) == 1);

}  // namespace Vst
}  // namespace Steinberg
