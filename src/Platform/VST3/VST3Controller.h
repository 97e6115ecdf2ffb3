/*
 * Declares the controller half of the plug-in binary interface: abstract classes whose only data
 * is a vtable pointer, the plain records they fill, and the ids, flags and keys passed through
 * them. The host gives the edit controller an IComponentHandler through setComponentHandler, and
 * the controller sends edits and restart requests back through it. Optional abilities such as
 * IEditController2, IMidiMapping and IUnitInfo are separate classes, each with its own iid. The
 * asserts at the end pin every size and offset, so a layout change fails to compile instead of
 * breaking at the boundary.
 */
#pragma once

// The controller side of the VST 3 binary interface (Linux x86-64):
// parameters, the edit controller and its host handler, units and program
// lists, the host application and the channel context.
// Binary rules: see VST3Base.h.

#include "Platform/VST3/VST3Component.h"

namespace Steinberg {

// Only pointers to it are used here, as createView's return type; the full class is declared in
// the view header.
class IPlugView;

namespace Vst {

using KnobMode = int32;
using CtrlNumber = int16;

// ---- Parameter ids and units ----
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
// Plug-in ids run 0..0x7FFFFFFF; kNoParamId, with all 32 bits set, lies above that range and so
// never equals a plug-in's id.
inline constexpr ParamID kMinParamId = 0;
inline constexpr ParamID kMaxParamId = 0x7FFFFFFF;  // plug-in range; above it the host's

// The -1 markers below lie outside the 0-based range that starts at kRootUnitId, so none of them
// can be mistaken for a real id.
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr int32 kAllProgramInvalid = -1;

// Based on int32 so a value passes unchanged to setKnobMode, whose KnobMode is also int32.
enum KnobModes : int32 { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

// One bit per reason, so several can be ORed into the single int32 of restartComponent; for
// example kIoChanged | kLatencyChanged is 2 | 8 = 10.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11
};

// MIDI controller numbers of IMidiMapping: 0..127 are controllers.
enum ControllerNumbers : CtrlNumber {
    // Controllers fill 0..127, aftertouch and pitch bend take 128 and 129 just past them, and
    // kCountCtrlNumber (130) is one past the last, a bound for looping over every number given to
    // getMidiControllerAssignment.
    kCtrlModWheel = 1,
    kCtrlVolume = 7,
    kCtrlPan = 10,
    kCtrlExpression = 11,
    kCtrlSustainOnOff = 64,
    kAfterTouch = 128,
    kPitchBend = 129,
    kCountCtrlNumber = 130
};

// ---- Records ----
struct ParameterInfo {
    // Bits ORed into ParameterInfo::flags, so one parameter can carry several; for example an
    // automatable list is 1 | 8 = 9.
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16
    };

    ParamID id;
    // Each String128 takes 256 bytes: title spans 4..260, shortTitle 260..516 and units 516..772,
    // as the asserts below pin.
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;  // 0 continuous, 1 on/off, n > 1: n + 1 values
    // Placed at 776, an 8-byte boundary right after stepCount's four bytes, with no padding
    // between; the asserts also require the whole record to align to 8.
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

// ---- Host handler of the edit controller (call on the UI thread) ----
class IComponentHandler : public FUnknown {
public:
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;

    // Each interface's id is a compile-time constant built by makeUid from four 32-bit words;
    // changing any word makes it a different interface to the other side of the boundary.
    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

// Derives from FUnknown, not from IComponentHandler, so its vtable holds FUnknown's slots followed
// only by these four; it is a separate interface with its own iid.
class IComponentHandler2 : public FUnknown {
public:
    virtual tresult setDirty(TBool state) = 0;
    virtual tresult requestOpenEditor(FIDString name) = 0;
    virtual tresult startGroupEdit() = 0;
    virtual tresult finishGroupEdit() = 0;

    static constexpr Uid iid = makeUid(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

class IUnitHandler : public FUnknown {
public:
    virtual tresult notifyUnitSelection(UnitID unitId) = 0;
    virtual tresult notifyProgramListChange(ProgramListID listId, int32 programIndex) = 0;

    static constexpr Uid iid = makeUid(0x4B5147F8, 0x4654486B, 0x8DAB30BA, 0x163A3C56);
};

// ---- Edit controller ----
class IEditController : public IPluginBase {
public:
    // These slots follow IPluginBase's virtual functions in the vtable in declaration order, so
    // reordering, inserting or removing one here changes the binary interface.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // string is a fixed 128-unit output field; utf16Copy or utf16FromString with a capacity of 128
    // fill it, cut between whole characters and terminated.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;

    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

class IEditController2 : public FUnknown {
public:
    virtual tresult setKnobMode(KnobMode mode) = 0;
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;

    static constexpr Uid iid = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
};

class IMidiMapping : public FUnknown {
public:
    // The answer comes back through id; midiControllerNumber is one of ControllerNumbers, below
    // kCountCtrlNumber.
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID& id) = 0;

    static constexpr Uid iid = makeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
};

// ---- Units and program lists ----
class IUnitInfo : public FUnknown {
public:
    // Each count pairs with the index getter after it: getUnitInfo takes indices 0 to
    // getUnitCount() - 1, and likewise for program lists.
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, const char8* attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

    static constexpr Uid iid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
};

class IProgramListData : public FUnknown {
public:
    virtual tresult programDataSupported(ProgramListID listId) = 0;
    virtual tresult getProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;
    virtual tresult setProgramData(ProgramListID listId, int32 programIndex, IBStream* data) = 0;

    static constexpr Uid iid = makeUid(0x8683B01F, 0x7B354F70, 0xA2651DEC, 0x353AF4FF);
};

// ---- Host application (the context passed to initialize) ----
class IHostApplication : public FUnknown {
public:
    virtual tresult getName(String128 name) = 0;
    // cid = iid = IMessage::iid or IAttributeList::iid create host objects.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;

    static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

class IPlugInterfaceSupport : public FUnknown {
public:
    virtual tresult isPlugInterfaceSupported(const TUID iid) = 0;

    static constexpr Uid iid = makeUid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
};

// ---- Channel context of the host track ----
namespace ChannelContext {

// The host passes an IAttributeList whose entries are looked up by the key strings below.
class IInfoListener : public FUnknown {
public:
    virtual tresult setChannelContextInfos(IAttributeList* list) = 0;

    static constexpr Uid iid = makeUid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
};

// Keys are matched as exact strings, so spelling and spaces must stay exactly as written.
inline constexpr const char* kChannelUIDKey = "channel uid";
inline constexpr const char* kChannelUIDLengthKey = "channel uid length";
inline constexpr const char* kChannelRuntimeIDKey = "channel runtime id";
inline constexpr const char* kChannelNameKey = "channel name";
inline constexpr const char* kChannelNameLengthKey = "channel name length";
inline constexpr const char* kChannelColorKey = "channel color";
inline constexpr const char* kChannelIndexKey = "channel index";
inline constexpr const char* kChannelIndexNamespaceOrderKey = "channel index namespace order";
inline constexpr const char* kChannelIndexNamespaceKey = "channel index namespace";
inline constexpr const char* kChannelIndexNamespaceLengthKey = "channel index namespace length";
inline constexpr const char* kChannelImageKey = "channel image";
inline constexpr const char* kChannelPluginLocationKey = "channel plugin location";

}  // namespace ChannelContext

// ---- Layout pins ----
static_assert(sizeof(IComponentHandler) == 8 && sizeof(IComponentHandler2) == 8 && sizeof(IUnitHandler) == 8);
// Every interface is exactly one vtable pointer (8 bytes on x86-64); a data member or a second
// base would grow it and break the layout the other side expects.
static_assert(sizeof(IEditController) == 8 && sizeof(IEditController2) == 8 && sizeof(IMidiMapping) == 8);
static_assert(sizeof(IUnitInfo) == 8 && sizeof(IProgramListData) == 8 && sizeof(IHostApplication) == 8);
static_assert(sizeof(IPlugInterfaceSupport) == 8 && sizeof(ChannelContext::IInfoListener) == 8);

// 792 = 4 (id) + 3 × 256 (texts) + 4 (stepCount) + 8 (default) + 4 (unitId) + 4 (flags), with no
// padding anywhere.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, id) == 0 && offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);

// 268 = 4 + 4 + 256 + 4; only 4-byte members, so the record aligns to 4 and has no tail padding.
static_assert(sizeof(UnitInfo) == 268 && alignof(UnitInfo) == 4);
static_assert(offsetof(UnitInfo, parentUnitId) == 4 && offsetof(UnitInfo, name) == 8);
static_assert(offsetof(UnitInfo, programListId) == 264);

// 264 = 4 (id) + 256 (name) + 4 (programCount).
static_assert(sizeof(ProgramListInfo) == 264 && alignof(ProgramListInfo) == 4);
static_assert(offsetof(ProgramListInfo, name) == 4 && offsetof(ProgramListInfo, programCount) == 260);

}  // namespace Vst
}  // namespace Steinberg
