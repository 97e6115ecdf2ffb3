// CValueListAudio: modes, bindings, readiness and the fill of every mode but
// the routing labels (CValueListAudioRouting.cpp).

#include "UI/CValueListAudio.h"

#include <cmath>
#include <cstdio>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamValue.h"

// Routes the two attributes and the "group-change" event, with its argument map, to the handlers
// below. Each handler rebuilds only when its value actually changes.
TRV_CLASS_INFO_BEGIN(CValueListAudio)
    TRV_BIND_ATTR("routing-label-show-all-groups", attrRoutingLabelShowAllGroups);
    TRV_BIND_ATTR("value-count", attrValueCount);
    TRV_BIND_EVENT_ARGS("group-change", onGroupChange);
TRV_CLASS_INFO_END

namespace {

// One keyword-to-enum entry. The "mode" and "routing-label-mode" tables below both use it, and
// both are searched by findKeyword.
struct ModeKeyword {
    const char* keyword;
    std::int32_t value;
};

// The accepted "mode" texts. A text that matches none of them makes init fail with the
// invalid-mode error.
const ModeKeyword kModes[] = {
    {"manual", CValueListAudio::kModeManual},
    {"audio-groups", CValueListAudio::kModeGroups},
    {"audio-curgroup", CValueListAudio::kModeCurrentGroup},
    {"audio-channels", CValueListAudio::kModeChannels},
    {"audio-ins", CValueListAudio::kModeInputs},
    {"audio-min-max", CValueListAudio::kModeMinMax},
    {"audio-outs", CValueListAudio::kModeOutputs},
    {"audio-routing-labels", CValueListAudio::kModeRoutingLabels},
    {"audio-enum-value", CValueListAudio::kModeEnumValue},
    {"audio-param-values", CValueListAudio::kModeParamValues},
};

// The accepted "routing-label-mode" texts. They are only read when the mode is
// "audio-routing-labels".
const ModeKeyword kRoutingModes[] = {
    {"full", CValueListAudio::kRoutingFull},
    {"active-channels", CValueListAudio::kRoutingActiveChannels},
    {"active-channel-names", CValueListAudio::kRoutingActiveChannelNames},
    {"active-in-channel-labels", CValueListAudio::kRoutingActiveInChannelLabels},
    {"active-groups", CValueListAudio::kRoutingActiveGroups},
    {"active-groups-with-channels", CValueListAudio::kRoutingActiveGroupsWithChannels},
    {"active-group-per-channel", CValueListAudio::kRoutingActiveGroupPerChannel},
};

// Ties a role to its child's name and to its bridge object. roleOfName recognises a registered
// child by that name.
struct RoleName {
    CValueListAudio::UIParamRole role;
    const char* name;
    const char* bridge;  // the bridge object the list binds it to (null: none)
};

// The two roles without a bridge object are handled elsewhere: init creates the value role's child
// with the "bridge" attribute instead, and no code in this file creates the group-colour child.
const RoleName kRoles[] = {
    {CValueListAudio::kRoleGrouping, "ui-param-grouping", "ui.grouping-bridge"},
    {CValueListAudio::kRoleGroupNames, "ui-param-group-names", "ui.group-names-bridge"},
    {CValueListAudio::kRoleInChannelNames, "ui-param-in-channel-names", "ui.in-channel-names-bridge"},
    {CValueListAudio::kRoleInRouting, "ui-param-in-routing", "ui.in-routing-bridge"},
    {CValueListAudio::kRoleMSPairs, "ui-param-ms-pairs", "ui.ms-pairs-bridge"},
    {CValueListAudio::kRoleSidechain, "ui-param-sidechain", "ui.sidechain-bridge"},
    {CValueListAudio::kRoleChannelMute, "ui-param-channel-mute", "ui.sidechain-mute-bridge"},
    {CValueListAudio::kRoleValue, "ui-param-value", nullptr},
    {CValueListAudio::kRoleGroupColor, "ui-param-group-color", nullptr},
};

// A linear search over kRoles. A role not in the table, such as kRoleNone, falls back to the first
// entry, the grouping role.
const RoleName& roleEntry(CValueListAudio::UIParamRole role) {
    for (const RoleName& entry : kRoles)
        if (entry.role == role) return entry;
    return kRoles[0];
}

// The comparison is exact, with no trimming or case folding. On a miss, *value keeps whatever the
// caller set.
template <std::size_t N>
bool findKeyword(const ModeKeyword (&table)[N], const CString& text, std::int32_t* value) {
    for (const ModeKeyword& entry : table) {
        if (text != entry.keyword) continue;
        *value = entry.value;
        return true;
    }
    return false;
}

// The printf pieces isValidFormat accepts. A length modifier such as "l" or "L" is not among them,
// so "%lf" is rejected.
bool isFormatFlag(char32_t c) { return c == U'-' || c == U'+' || c == U' ' || c == U'#' || c == U'0'; }
bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isFloatConversion(char32_t c) {
    return c == U'e' || c == U'E' || c == U'f' || c == U'F' || c == U'g' || c == U'G';
}

}  // namespace

// ---------------------------------------------------------------------------
// Initialisation and bindings
// ---------------------------------------------------------------------------

CError* CValueListAudio::init() {
    // The base init runs first, so "add-empty-value", "is-add-manual-items" and "separator-char"
    // are read before any fill can happen.
    TRV_CHECK_CTX(CValueList::init(), getFullName());

    const CString modeText = getAttrStr("mode");
    std::int32_t mode = kModeManual;
    if (!findKeyword(kModes, modeText, &mode))
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1", modeText);
    mMode = ValueListMode(mode);
    mHideReserve = getAttrBool("is-hide-reserve");

    // The first switch binds the sources and records the required roles. The second switch creates
    // the child UI params whose registration setUIParamActive later checks against mRequiredRoles.
    switch (mMode) {
        case kModeGroups:
        case kModeChannels:
        case kModeInputs:
        case kModeOutputs:
        case kModeRoutingLabels: {
            // The interface client is found by its object name. A failed resolve aborts init,
            // because these modes read all their counts from it.
            mInterfaceClient.init(this, CString("ui.interface-client"), CString::emptyString, nullptr,
                                  CString::emptyString);
            mInterfaceClient.isRequired = true;
            if (!mInterfaceClient.resolve())
                return TRV_ERROR_CTX(getFullName(),
                                     "@trvstr_CValueListAudio_updateValues_NoInterfaceClient Unable to locate "
                                     "interface client.");
            // Each listen turns a count event of the client into "update-values" on this list.
            // That rebuild fires "values-changed" only when the items really differ.
            if (mMode == kModeGroups) {
                mRequiredRoles.add(kRoleGroupNames);
                mInterfaceClient.listen(CString("update-group-count"), CString("update-values"));
            } else if (mMode == kModeChannels) {
                mInterfaceClient.listen(CString("update-internal-channel-count"), CString("update-values"));
            } else if (mMode == kModeRoutingLabels) {
                // Until each of these four roles has a registered UI param, setUIParamActive keeps
                // the list unready, and an unready list holds no items.
                for (UIParamRole role : {kRoleInRouting, kRoleGroupNames, kRoleInChannelNames, kRoleGrouping})
                    mRequiredRoles.add(role);
                const CString routingText = getAttrStr("routing-label-mode");
                std::int32_t routing = kRoutingFull;
                if (!findKeyword(kRoutingModes, routingText, &routing))
                    return TRV_ERROR_CTX(getFullName(),
                                         "@trvstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing label "
                                         "mode specified: %1",
                                         routingText);
                mRoutingLabelMode = RoutingLabelMode(routing);
                // The two active-groups modes bind no selector. mCurrentGroup therefore stays -1
                // for them, and no "group-change" can rebuild them.
                if (mRoutingLabelMode != kRoutingActiveGroups && mRoutingLabelMode != kRoutingActiveGroupsWithChannels)
                    bindGroupSelector();
                mInterfaceClient.listen(CString("update-io-channel-counts"), CString("update-values"));
            } else {
                mInterfaceClient.listen(CString("update-io-channel-counts"), CString("update-values"));
            }
            break;
        }
        case kModeCurrentGroup:
            mRequiredRoles.add(kRoleGroupNames);
            bindGroupSelector();
            break;
        case kModeMinMax: {
            mFormat = getAttrStr("format");
            // The format is applied to a double: only a format that takes
            // exactly that is accepted.
            if (!mFormat.isEmpty() && !isValidFormat(mFormat))
                return TRV_ERROR_CTX(getFullName(),
                                     "@trvstr_CValueListAudio_init_InvalidFormat Invalid value format specified: '%1' "
                                     "(one conversion of e, E, f, F, g or G is required; '%%' for a percent sign).",
                                     mFormat);
            mMaxValue = getAttrDouble("max-value");
            mMinValue = getAttrDouble("min-value");
            const CString& formatId = getAttrStr("format-id");
            // "knob-circle" maps to 1, "automation-string" and "normal" map to 2. Any other text
            // gives -1, and with -1 fillMinMax takes the UI param's own element texts instead of
            // the bridge's normalised texts.
            if (formatId == "knob-circle")
                mFormatId = 1;
            else if (formatId == "automation-string" || formatId == "normal")
                mFormatId = 2;
            else
                mFormatId = -1;
            break;
        }
        case kModeEnumValue:
        case kModeParamValues:
            mRequiredRoles.add(kRoleValue);
            break;
        case kModeManual:
            break;
    }

    // The children are created after the bindings. Registering a child can report activity back to
    // this list, and that path reads mRequiredRoles.
    switch (mMode) {
        case kModeGroups:
        case kModeCurrentGroup:
            TRV_CHECK_CTX(createRoleParam(kRoleGroupNames, CString(roleEntry(kRoleGroupNames).bridge)), getFullName());
            break;
        case kModeInputs:
            TRV_CHECK_CTX(createRoleParam(kRoleInChannelNames, CString(roleEntry(kRoleInChannelNames).bridge)),
                          getFullName());
            break;
        case kModeRoutingLabels:
            // These four roles are created in every case, and a failure aborts init.
            for (UIParamRole role : {kRoleInChannelNames, kRoleGroupNames, kRoleGrouping, kRoleInRouting})
                TRV_CHECK_CTX(createRoleParam(role, CString(roleEntry(role).bridge)), getFullName());
            // The mid/side, sidechain and mute roles are optional. Each one is created only when
            // its bridge object exists, so their records may be missing.
            for (UIParamRole role : {kRoleMSPairs, kRoleSidechain, kRoleChannelMute}) {
                const CString bridge(roleEntry(role).bridge);
                if (findObject(bridge)) TRV_CHECK_CTX(createRoleParam(role, bridge), getFullName());
            }
            break;
        case kModeMinMax:
        case kModeEnumValue:
        case kModeParamValues:
            // The value child exists only with a "bridge" attribute. Without it, fillMinMax
            // formats numbers itself, and the enum and param-values modes add nothing.
            if (!getAttrStr("bridge").isEmpty())
                TRV_CHECK_CTX(createRoleParam(kRoleValue, getAttrStr("bridge")), getFullName());
            break;
        default:
            break;
    }
    return nullptr;
}

// The child is made from the template that "ui-param-tag" names, and it is given the role's name,
// so onRegisterUIParam can map it back to the role. The created pointer is not kept here: the
// record is made when the child registers.
CError* CValueListAudio::createRoleParam(UIParamRole role, const CString& bridge) {
    CAttrMap attrs;
    attrs.getOrCreate("bridge")->value.setText(bridge);
    // Only the value role follows the list's own "group-selector" attribute.
    if (role == kRoleValue) attrs.getOrCreate("group-selector")->value.setText(getAttrStr("group-selector"));
    CUIParam* uiParam = nullptr;
    TRV_CHECK_CTX(createChild(&uiParam, getAttrStr("ui-param-tag"), CString(roleEntry(role).name), true, nullptr,
                              &attrs),
                  getFullName());
    return nullptr;
}

// The links are dropped first, so no selector or client event reaches this list while the records
// are being cleared.
void CValueListAudio::releaseLinks() {
    mGroupSelector.reset();
    mInterfaceClient.reset();
    // The children go after this object's links.
    mUIParams.clear();
    CValueList::releaseLinks();
}

void CValueListAudio::removeChild(CObject* child) {
    // The next node is saved before erasing, because eraseNode invalidates the current one. Every
    // record that holds the child goes.
    for (auto* node = mUIParams.first(); node;) {
        auto* next = node->next();
        if (node->value.uiParam == child) mUIParams.eraseNode(node);
        node = next;
    }
    CValueList::removeChild(child);
}

void CValueListAudio::bindGroupSelector() {
    // The target is resolved through this object's "group-selector" attribute, not through a fixed
    // name. Its "group-change" arrives at onGroupChange.
    mGroupSelector.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-selector"));
    mGroupSelector.isRequired = true;
    mGroupSelector.listen(CString("group-change"), CString("group-change"));
    mGroupSelectorBound = true;
    CParamGroupSelector* selector = mGroupSelector.resolve();
    // With no selector found, the current group is -1, and "audio-curgroup" then lists "?".
    mCurrentGroup = selector ? selector->getCurrentGroup() : -1;
}

CAudioInterfaceClient* CValueListAudio::client() {
    // The client target is only bound by init in the group, channel, input, output and routing
    // modes. In the other modes this returns null, and the fills count 0.
    if (mInterfaceClient.getOwner() == nullptr) return nullptr;
    return mInterfaceClient.resolve();
}

// ---------------------------------------------------------------------------
// Attributes and events
// ---------------------------------------------------------------------------

CError* CValueListAudio::attrRoutingLabelShowAllGroups(const CAttrValue& value) {
    // An unchanged value returns without a rebuild.
    const bool show = value.getBool();
    if (show == mShowAllGroups) return nullptr;
    mShowAllGroups = show;
    TRV_CHECK_CTX(rebuild(), getFullName());
    return nullptr;
}

CError* CValueListAudio::attrValueCount(const CAttrValue& value) {
    const std::int32_t count = value.getInt();
    if (count == mValueCount) return nullptr;
    mValueCount = count;
    TRV_CHECK_CTX(rebuild(), getFullName());
    return nullptr;
}

CError* CValueListAudio::onGroupChange(CAttrMap& args) {
    bool ok = false;
    // For example, an "index" of "3" gives group 3, while "abc" fails the parse and gives -1. A
    // group equal to the current one does nothing.
    std::int32_t group = args.getOrCreate("index")->value.getText().toInt(-1, &ok);
    if (!ok) group = -1;
    if (group == mCurrentGroup) return nullptr;
    mCurrentGroup = group;
    TRV_CHECK_CTX(rebuild(), getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Update handler and readiness
// ---------------------------------------------------------------------------

CValueListAudio::UIParamRole CValueListAudio::roleOfName(const CString& name) {
    // Names are matched exactly. Any child whose name is not in kRoles gets no record.
    for (const RoleName& entry : kRoles)
        if (name == entry.name) return entry.role;
    return kRoleNone;
}

// The record is created before isActive is called, so a callback that arrives during that call
// finds it. It is then written through a fresh lookup, so the stored state is the value isActive
// returned.
void CValueListAudio::onRegisterUIParam(CUIParam* uiParam) {
    const UIParamRole role = roleOfName(uiParam->getName());
    if (role == kRoleNone) return;
    UIParamRecord& record = mUIParams[role];
    record.uiParam = uiParam;
    record.active = false;
    // May report an activity change back to this list.
    const bool active = uiParam->isActive();
    mUIParams[role].active = active;
}

// The handler returns void, so an error from the rebuild is logged and destroyed rather than
// passed up.
void CValueListAudio::onUIParamActivated(CUIParam* uiParam) { CError::logAndDestroy(setUIParamActive(uiParam, true)); }

void CValueListAudio::onUIParamDeactivated(CUIParam* uiParam) {
    CError::logAndDestroy(setUIParamActive(uiParam, false));
}

CError* CValueListAudio::onUIParamUpdate(CUIParam*, std::int32_t, std::int32_t) {
    TRV_CHECK_CTX(rebuild(), getFullName());
    return nullptr;
}

// Any required role still without a registered UI param keeps the list unready, and the function
// returns at once without rebuilding.
CError* CValueListAudio::setUIParamActive(CUIParam* uiParam, bool active) {
    for (std::int32_t role : mRequiredRoles) {
        const UIParamRecord* record = mUIParams.findValue(role);
        if (record && record->uiParam) continue;
        mReady = false;
        return nullptr;
    }
    // Readiness is the AND over all registered records; an empty map counts as ready. For example,
    // with records {true, false}, activating the second one makes before false and now true, so
    // the list rebuilds.
    bool before = true;
    for (auto& node : mUIParams) before = before && node.value.active;
    bool now = true;
    for (auto& node : mUIParams) {
        if (node.value.uiParam == uiParam) node.value.active = active;
        now = now && node.value.active;
    }
    mReady = now;
    if (now != before) TRV_CHECK_CTX(rebuild(), getFullName());
    return nullptr;
}

// Returns null both for an unregistered role and for a record whose pointer is unset.
CUIParam* CValueListAudio::getRoleParam(UIParamRole role) const {
    const UIParamRecord* record = mUIParams.findValue(role);
    return record ? record->uiParam : nullptr;
}

// Text mode 0 is used here, whereas "audio-param-values" uses mode 1.
CString CValueListAudio::roleText(UIParamRole role, std::int32_t element) {
    CString text;
    CUIParam* uiParam = getRoleParam(role);
    // A negative element would read the parameter's first default.
    if (uiParam && element >= 0) uiParam->getValueText(element, text, 0, -1, 0);
    return text;
}

CString CValueListAudio::roleName(UIParamRole role, std::int32_t element) {
    CString text = roleText(role, element);
    if (text.isEmpty()) text = "?";
    return text;
}

// Only the first component of each element is taken. When needActive is set, a registered but
// inactive role gives false with the values left empty.
bool CValueListAudio::roleValues(UIParamRole role, CArray<double>& values, bool needActive) {
    values.clear();
    const UIParamRecord* record = mUIParams.findValue(role);
    if (!record || !record->uiParam || (needActive && !record->active)) return false;
    const std::int32_t count = record->uiParam->getElementCount(-1);
    for (std::int32_t e = 0; e < count; ++e) values.add(record->uiParam->getValue(e, -1)[0]);
    return true;
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

bool CValueListAudio::isValidFormat(const CString& format) {
    int conversions = 0;
    const int n = format.length();
    for (int i = 0; i < n; ++i) {
        if (format.charAt(i) != U'%') continue;
        ++i;
        if (i < n && format.charAt(i) == U'%') continue;
        while (i < n && isFormatFlag(format.charAt(i))) ++i;
        while (i < n && isDigit(format.charAt(i))) ++i;
        if (i < n && format.charAt(i) == U'.') {
            ++i;
            while (i < n && isDigit(format.charAt(i))) ++i;
        }
        if (i >= n || !isFloatConversion(format.charAt(i))) return false;
        ++conversions;
    }
    return conversions == 1;
}

CString CValueListAudio::formatValue(const CString& format, double value) {
    // The format is checked again here because this function is public and static, so a caller may
    // pass an unchecked format; a rejected format gives an empty text.
    if (!isValidFormat(format)) return CString();
    CByteBuffer pattern;
    format.toUtf8(pattern);
    char buffer[1024];
    // snprintf never writes past the 1024-byte buffer and terminates the text, so a longer output
    // is silently cut before the 127-character limit is applied.
    const int written =
        std::snprintf(buffer, sizeof buffer, reinterpret_cast<const char*>(pattern.data()), value);
    if (written < 0) return CString();
    const CString text = CString::fromUtf8(buffer);
    return text.length() > kMaxFormattedLength ? text.substring(0, kMaxFormattedLength) : text;
}

bool CValueListAudio::wholeNumber(double value, std::int32_t* out) {
    // A NaN or an infinite value is rejected before any rounding takes place.
    if (!std::isfinite(value)) return false;
    *out = CUIParamValue::toWholeNumber(value);
    return true;
}

CString CValueListAudio::channelCharacter(std::int32_t channel) {
    // Channel 0 gives code 49, "1"; channel 8 gives "9"; channel 9 gives code 58, ":". A code
    // above 255 is built as a one-character wide string.
    const std::uint32_t code = 49u + std::uint32_t(channel);
    if (code <= 255u) {
        CString text;
        text.appendChar(char(code));
        return text;
    }
    const char32_t wide[2] = {char32_t(code), 0};
    return CString(wide);
}

// ---------------------------------------------------------------------------
// Fill
// ---------------------------------------------------------------------------

CError* CValueListAudio::fillValues(CStringArray& list) {
    // Clearing also removes anything the base put into the list before this call.
    if (!mReady) {
        // Not even the empty item or the manual items.
        list.clear();
        return nullptr;
    }
    CAudioInterfaceClient* audio = nullptr;
    switch (mMode) {
        case kModeManual:
            // With "is-add-manual-items" set, this mode appends nothing here.
            if (!isAddManualItems()) TRV_CHECK_CTX(CValueList::fillValues(list), getFullName());
            break;
        case kModeGroups: {
            audio = client();
            const std::int64_t count = audio ? audio->getGroupCount() : 0;
            for (std::int64_t g = 0; g < count; ++g) list.addCopy(roleName(kRoleGroupNames, std::int32_t(g)));
            break;
        }
        case kModeCurrentGroup:
            // A group index the names parameter lacks reads as an empty text, which roleName turns
            // into "?".
            list.addCopy(mCurrentGroup >= 0 ? roleName(kRoleGroupNames, mCurrentGroup) : CString("?"));
            break;
        case kModeChannels: {
            audio = client();
            const std::int64_t count = audio ? audio->getInternalChannelCount() : 0;
            for (std::int64_t c = 0; c < count; ++c) list.addCopy(channelCharacter(std::int32_t(c)));
            break;
        }
        case kModeInputs: {
            audio = client();
            const std::int64_t inputs = audio ? audio->getInputChannelCount() : 0;
            const std::int64_t sidechain = audio ? audio->getSidechainChannelCount() : 0;
            for (std::int64_t i = 0; i < inputs; ++i) {
                CString name = roleName(kRoleInChannelNames, std::int32_t(i));
                // The sidechain inputs are the last ones. For example, with 6 inputs and 2 of them
                // sidechain, inputs 4 and 5 appear in parentheses.
                if (i >= inputs - sidechain) name = CString("(") + name + ")";
                list.addCopy(name);
            }
            break;
        }
        case kModeMinMax:
            fillMinMax(list);
            break;
        case kModeOutputs: {
            audio = client();
            const std::int64_t outputs = audio ? audio->getOutputChannelCount() : 0;
            // Numbering starts at 1: 3 outputs give "OUT1", "OUT2" and "OUT3".
            for (std::int64_t n = 1; n <= outputs; ++n) list.addCopy(CString("OUT") + CString::fromInt64(n));
            break;
        }
        case kModeRoutingLabels:
            TRV_CHECK_CTX(fillRoutingLabels(list), getFullName());
            break;
        case kModeEnumValue:
            fillEnumValues(list);
            break;
        case kModeParamValues:
            // Text mode 1 is the compact text of each element.
            if (CUIParam* uiParam = getRoleParam(kRoleValue)) {
                const std::int32_t count = uiParam->getElementCount(-1);
                for (std::int32_t e = 0; e < count; ++e) {
                    CString text;
                    uiParam->getValueText(e, text, 1, -1, 0);
                    list.addCopy(text);
                }
            }
            break;
    }
    return nullptr;
}

// Zero or fewer values list nothing.
void CValueListAudio::fillMinMax(CStringArray& list) {
    const std::int32_t count = mValueCount;
    if (count <= 0) return;
    CUIParam* uiParam = getRoleParam(kRoleValue);
    for (std::int32_t i = 0; i < count; ++i) {
        // The positions are spread evenly from 0 to 1. For example, count 3 gives t = 0, 0.5 and
        // 1, so min 0 and max 10 produce 0, 5 and 10. A count of 1 gives the midpoint, 0.5.
        const double t = count == 1 ? 0.5 : double(i) / double(count - 1);
        if (!uiParam) {
            list.addCopy(formatValue(mFormat, mMinValue + (mMaxValue - mMinValue) * t));
        } else if (mFormatId == -1) {
            CString text;
            uiParam->getValueText(i, text, 0, -1, 0);
            list.addCopy(text);
        } else {
            // Only the bridge turns the normalised position t into text. Without a bridge, the
            // item is an empty text.
            const CParamBridge* bridge = uiParam->getBridge();
            list.addCopy(bridge ? bridge->normalizedToText(0, mFormatId, t) : CString());
        }
    }
}

void CValueListAudio::fillEnumValues(CStringArray& list) {
    CUIParam* uiParam = getRoleParam(kRoleValue);
    if (!uiParam) return;
    // Index mode walks the attributes' index range. Otherwise the parameter's own minimum and
    // maximum, rounded, are used, and a non-finite bound lists nothing.
    const bool indexMode = getAttrBool("is-enum-index-mode");
    std::int32_t low = 0;
    std::int32_t high = 0;
    if (indexMode) {
        low = getAttrInt("enum-min-index");
        high = getAttrInt("enum-max-index");
    } else if (!wholeNumber(uiParam->getMinValue(0), &low) || !wholeNumber(uiParam->getMaxValue(0), &high)) {
        return;
    }
    // A range of a single value, or an inverted range, lists nothing.
    if (high == kEnumNoMaximum || high <= low) return;

    // A wide range would make millions of items.
    const std::int32_t limit = getMaxCapacity() > 0 ? getMaxCapacity() : kMaxEnumItems;
    std::int32_t appended = 0;
    // The cut is logged only once for the list's lifetime, however many rebuilds hit the limit
    // afterwards.
    auto atLimit = [&]() {
        if (appended < limit) return false;
        if (!mEnumLimitLogged) {
            mEnumLimitLogged = true;
            logFormat(getFullName(), "Value list: enumeration %i..%i cut after %i items", int(low), int(high),
                      int(limit));
        }
        return true;
    };

    if (indexMode) {
        // The index is 64-bit so that a maximum of INT32_MAX still ends the loop instead of
        // wrapping around.
        for (std::int64_t i = low; i <= high && !atLimit(); ++i, ++appended) {
            CString text;
            uiParam->getValueText(std::int32_t(i), text, 0, -1, 0);
            list.addCopy(text);
        }
        return;
    }

    const bool addEmpty = isAddEmptyValue();
    const CString& separator = getSeparator();
    const CParamBridge* bridge = uiParam->getBridge();
    bool numeric = false;
    // For example, with low 0, high 3, "add-empty-value" and separator "|", where the first state
    // reads "Reserve", the walk restarts as numbers, skips 0, and lists "1|1", "2|2" and "3|3".
    for (std::int64_t i = low; i <= high; ++i) {
        // The empty item stands for 0.
        if (numeric && i == 0 && addEmpty) continue;
        CString text;
        if (numeric) {
            text = CString::fromInt64(i);
            if (!separator.isEmpty() && addEmpty) text += separator + CString::fromInt64(i);
        } else if (bridge) {
            text = bridge->valueToText(0, 0, double(i));
        }
        if (!numeric && i == low && text == "Reserve") {
            // The first value has no name: the values are listed as numbers.
            numeric = true;
            // Setting i to low - 1 means the loop's ++i restarts the walk at low in numeric mode.
            i = std::int64_t(low) - 1;
            continue;
        }
        // Numeric texts are never "Reserve". A named walk stops at the first later "Reserve",
        // which drops every state after it as well.
        if (mHideReserve && text == "Reserve") break;
        // The limit is checked before each append, so at most that many items are added.
        if (atLimit()) break;
        list.addCopy(text);
        ++appended;
    }
}
