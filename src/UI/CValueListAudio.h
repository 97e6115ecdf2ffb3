#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"

class CAudioInterfaceClient;
class CParamGroupSelector;
class CUIParam;

// "ui:value-list": a value list whose items are computed from the audio side.
// "mode" picks what it lists:
//
//   "manual"               the manual items (as "ui:value-list-manual")
//   "audio-groups"         one name per audio group
//   "audio-curgroup"       the name of the current group
//   "audio-channels"       one character per internal channel ("1".."9", ":", ...)
//   "audio-ins"            one name per input, sidechain inputs in parentheses
//   "audio-min-max"        "value-count" evenly spaced values, through "format"
//                          or, with a "bridge", the parameter's texts
//   "audio-outs"           "OUT1", "OUT2", ...
//   "audio-routing-labels" the routing labels of "routing-label-mode"
//   "audio-enum-value"     the state texts of an enumerated parameter
//   "audio-param-values"   the compact text of each element of a parameter
//
// Its sources: the interface client "ui.interface-client" (counts and their
// events), a group selector ("group-selector") and child UI params made from
// the run-time template that "ui-param-tag" names, one per role (recognised
// by the child's name, bound to the role's bridge object). It is their update
// handler: the list is ready while every required role has a UI param and
// every registered one is active; an unready list holds no items at all.
// Count events, a change of group, a change of "value-count" or
// "routing-label-show-all-groups", any value change of a UI param and a flip
// of readiness rebuild it; "values-changed" follows only a real change.
//
// Values read from parameters are checked before use: a value that is not
// finite counts as none, others are rounded half away from zero and limited
// to the 32-bit range, and an index outside its table adds nothing. A missing
// role reads as empty texts and a missing group selector as no current group.
// Editor thread only.
class CValueListAudio : public CValueList, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CValueListAudio, CValueList)

public:
    enum ValueListMode : std::int32_t {
        kModeManual = 0,
        kModeGroups = 1,
        kModeCurrentGroup = 2,
        kModeChannels = 3,
        kModeInputs = 4,
        kModeMinMax = 5,
        kModeOutputs = 6,
        kModeRoutingLabels = 7,
        kModeEnumValue = 8,
        kModeParamValues = 9,
    };

    enum RoutingLabelMode : std::int32_t {
        kRoutingFull = 0,
        kRoutingActiveChannels = 1,
        kRoutingActiveChannelNames = 2,
        kRoutingActiveInChannelLabels = 3,
        kRoutingActiveGroups = 4,
        kRoutingActiveGroupsWithChannels = 5,
        kRoutingActiveGroupPerChannel = 6,
    };

    enum UIParamRole : std::int32_t {
        kRoleGrouping = 0,
        kRoleGroupNames = 1,
        kRoleInChannelNames = 2,
        kRoleInRouting = 3,
        kRoleMSPairs = 6,
        kRoleSidechain = 7,
        kRoleChannelMute = 8,
        kRoleValue = 9,
        kRoleGroupColor = 10,
        kRoleNone = -1,
    };

    // The most items an enumeration walk appends without "max-capacity".
    static constexpr std::int32_t kMaxEnumItems = 65536;
    // A maximum of this value lists no enumeration states.
    static constexpr std::int32_t kEnumNoMaximum = 8388608;
    // The most characters of one "audio-min-max" text.
    static constexpr int kMaxFormattedLength = 127;

    // A registered child UI param (not owned: the tree owns it).
    struct UIParamRecord {
        CUIParam* uiParam = nullptr;
        bool active = false;
    };

    // The routing of the effect as one fill sees it. The fill sets the
    // values as the parameters hold them; build derives the tables, checking
    // every value (not finite: none; an index outside its table: nothing).
    class RoutingModel {
    public:
        // One per input channel; "?" for an empty name.
        CStringArray inputNames;
        // Per input: the internal channel it feeds, counted from 1 (0 none).
        CArray<double> inRouting;
        // Per internal channel (their count is the channel count): its group.
        CArray<double> grouping;
        // Per internal channel, each only when its parameter is present:
        // mid/side pair (counted from 1, 0 none), the channel whose inputs are
        // its sidechain, muted at 0.5 or more.
        CArray<double> pairs;
        CArray<double> sidechain;
        CArray<double> mute;
        bool hasPairs = false;
        bool hasSidechain = false;
        bool hasMute = false;

        void build();

        std::int32_t channelCount() const { return mGroup.count(); }
        bool isMuted(std::int32_t channel) const { return mMuted[channel] != 0; }
        bool hasInputs(std::int32_t channel) const;
        // False for a channel without a group.
        bool groupOf(std::int32_t channel, std::int32_t* group) const;
        // -1 for none.
        std::int32_t sidechainOf(std::int32_t channel) const { return mSidechain[channel]; }
        // The input text of a channel: "m(...)"/"s(...)" for a mid/side
        // channel, else its input names joined by "+" (joined set when two or
        // more were joined); empty without inputs.
        CString inputText(std::int32_t channel, bool* joined) const;
        CString inputNamesOf(std::int32_t channel) const;
        const CString& firstInputName(std::int32_t channel) const;

        // The channel walk of every mode but the group modes' group items:
        // appends the channel items of mode to items and, in the two group
        // modes, counts into tally (group -> unmuted channels with inputs; a
        // group of unmuted channels is present with 0).
        void walkChannels(RoutingLabelMode mode, std::int32_t currentGroup, bool showAllGroups,
                          CStringArray& items, CMap<std::int32_t, std::int32_t>& tally) const;

    private:
        bool isShown(std::int32_t channel, std::int32_t currentGroup, bool showAllGroups) const;

        CArray<std::int32_t> mInputChannel;  // per input; -1 none
        CArray<std::int32_t> mGroup;         // per channel
        CArray<std::uint8_t> mHasGroup;
        CArray<std::uint8_t> mMuted;
        CArray<std::int32_t> mPair;          // per channel: pair index, -1 none
        CArray<std::int32_t> mMidSide;       // per channel: 0 none, 1 mid, 2 side
        CArray<std::int32_t> mPairFirst;     // per channel in a mid/side pair
        CArray<std::int32_t> mPairSecond;
        CArray<std::int32_t> mSidechain;     // per channel; -1 none
    };

    CValueListAudio() = default;
    ~CValueListAudio() override = default;

    // CValueList::init, the mode and its attributes, the bindings and the
    // child UI params.
    CError* init() override;
    void releaseLinks() override;
    // A child UI param that goes takes its record with it.
    void removeChild(CObject* child) override;

    // The items of the current mode (nothing while not ready).
    CError* fillValues(CStringArray& list) override;
    // The items of "audio-routing-labels".
    CError* fillRoutingLabels(CStringArray& list);

    // ---- Update handler ----
    void onRegisterUIParam(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    // Any value change rebuilds.
    CError* onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count) override;
    // Records the activity and rebuilds when readiness flipped.
    CError* setUIParamActive(CUIParam* uiParam, bool active);
    // Binds "group-selector", follows its "group-change" and reads the
    // current group (-1 without a selector).
    void bindGroupSelector();

    virtual CError* attrRoutingLabelShowAllGroups(const CAttrValue& value);
    virtual CError* attrValueCount(const CAttrValue& value);
    // "index": the new current group (-1 when it is no number).
    virtual CError* onGroupChange(CAttrMap& args);

    // ---- Helpers ----
    // The role a child UI param's name stands for, or kRoleNone.
    static UIParamRole roleOfName(const CString& name);
    // A format that takes exactly one double: one conversion of flags,
    // width, precision and one of e E f F g G; any other "%" only as "%%".
    static bool isValidFormat(const CString& format);
    // The value through a checked format, at most kMaxFormattedLength
    // characters.
    static CString formatValue(const CString& format, double value);
    // A parameter value as a whole number: false when it is not finite;
    // else rounded half away from zero and limited to the 32-bit range.
    static bool wholeNumber(double value, std::int32_t* out);
    // The single character of internal channel c: code 49 + c.
    static CString channelCharacter(std::int32_t channel);

    // ---- Read access ----
    ValueListMode getMode() const { return mMode; }
    RoutingLabelMode getRoutingLabelMode() const { return mRoutingLabelMode; }
    bool isReady() const { return mReady; }
    std::int32_t getCurrentGroup() const { return mCurrentGroup; }
    std::int32_t getFormatId() const { return mFormatId; }
    std::int32_t getValueCount() const { return mValueCount; }
    // The registered UI param of a role, or null.
    CUIParam* getRoleParam(UIParamRole role) const;

private:
    CError* createRoleParam(UIParamRole role, const CString& bridge);
    // Text of an element of a role's UI param (text mode 0); empty without
    // the role or for a negative element.
    CString roleText(UIParamRole role, std::int32_t element);
    // The same, "?" when empty.
    CString roleName(UIParamRole role, std::int32_t element);
    // The values (first component) of a role's elements; false when the role
    // is not registered and active (values left empty).
    bool roleValues(UIParamRole role, CArray<double>& values, bool needActive);
    CAudioInterfaceClient* client();
    void fillMinMax(CStringArray& list);
    void fillEnumValues(CStringArray& list);
    CError* appendGroupItems(const CMap<std::int32_t, std::int32_t>& tally, bool withChannelsOnly,
                             CStringArray& list);

    ValueListMode mMode = kModeManual;
    RoutingLabelMode mRoutingLabelMode = kRoutingFull;
    bool mHideReserve = false;
    bool mShowAllGroups = false;
    std::int32_t mValueCount = 0;
    double mMinValue = 0.0;
    double mMaxValue = 0.0;
    CString mFormat;
    std::int32_t mFormatId = -1;
    std::int32_t mCurrentGroup = -1;
    bool mReady = true;
    bool mGroupSelectorBound = false;
    bool mEnumLimitLogged = false;
    CMap<std::int32_t, UIParamRecord> mUIParams;
    CArray<std::int32_t> mRequiredRoles;
    CTarget<CParamGroupSelector> mGroupSelector;
    CTarget<CAudioInterfaceClient> mInterfaceClient;
};
