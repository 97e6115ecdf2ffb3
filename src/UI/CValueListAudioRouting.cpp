// CValueListAudio: the routing labels of mode "audio-routing-labels" and the
// routing model they are computed from.

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "UI/CDynListColorSwatch.h"
#include "UI/CUIParam.h"
#include "UI/CValueListAudio.h"

// ---------------------------------------------------------------------------
// Routing model
// ---------------------------------------------------------------------------

void CValueListAudio::RoutingModel::build() {
    // build turns the role arrays that fillRoutingLabels fills into per-channel tables. The
    // channel count is taken from grouping alone, so routing, pair and sidechain values that point
    // past it are dropped. Every query below indexes these tables, so build must run before any of
    // them.
    const std::int32_t channels = grouping.count();

    mGroup.clear();
    mHasGroup.clear();
    mMuted.clear();
    for (std::int32_t c = 0; c < channels; ++c) {
        std::int32_t group = 0;
        // A grouping value that is not a whole number leaves the channel without a group: mGroup
        // stores 0 for it and mHasGroup stores 0. A mute value of 0.5 or more mutes the channel,
        // and missing mute entries count as unmuted.
        const bool hasGroup = wholeNumber(grouping[c], &group);
        mGroup.add(hasGroup ? group : 0);
        mHasGroup.add(hasGroup ? 1 : 0);
        mMuted.add(hasMute && c < mute.count() && mute[c] >= 0.5 ? 1 : 0);
    }

    // Inputs: an input feeds the channel its routing names, when that exists.
    mInputChannel.clear();
    for (std::int32_t i = 0; i < inputNames.count(); ++i) {
        std::int32_t routed = 0;
        std::int32_t channel = -1;
        // Routing values are 1-based channel numbers. With 4 channels, a value of 3 feeds channel
        // 2. A value of 0, a negative value, 5, a fraction or a missing entry gives -1, and that
        // input feeds no channel.
        if (i < inRouting.count() && wholeNumber(inRouting[i], &routed) && routed > 0 && routed <= channels)
            channel = routed - 1;
        mInputChannel.add(channel);
    }

    // Pairs: one per channel number; only pairs of exactly two channels make
    // a mid and a side channel.
    mPair.clear();
    for (std::int32_t c = 0; c < channels; ++c) {
        std::int32_t pair = 0;
        // Pair values are also 1-based, and a channel without an input never joins a pair.
        // hasInputs reads mInputChannel, so the input loop above has to finish before this one.
        const bool inPair = hasPairs && c < pairs.count() && wholeNumber(pairs[c], &pair) && pair > 0 &&
                            pair <= channels && hasInputs(c);
        mPair.add(inPair ? pair - 1 : -1);
    }
    mMidSide.clear();
    mPairFirst.clear();
    mPairSecond.clear();
    for (std::int32_t c = 0; c < channels; ++c) {
        std::int32_t members = 0, first = -1, second = -1;
        // Counts the channels that share this channel's pair number. With pair values [2,2],
        // channel 0 becomes mid (1) and channel 1 becomes side (2), and both record first 0 and
        // second 1. With [1,1,1] the pair has three members, so no channel gets mid or side.
        for (std::int32_t d = 0; mPair[c] >= 0 && d < channels; ++d) {
            if (mPair[d] != mPair[c]) continue;
            if (members == 0) first = d;
            if (members == 1) second = d;
            ++members;
        }
        const bool midSide = members == 2;
        mMidSide.add(midSide ? (c == first ? 1 : 2) : 0);
        mPairFirst.add(midSide ? first : -1);
        mPairSecond.add(midSide ? second : -1);
    }

    mSidechain.clear();
    for (std::int32_t c = 0; c < channels; ++c) {
        std::int32_t source = -1;
        // Unlike routing and pairs, sidechain values are 0-based. A channel naming itself is
        // ignored, and so is a channel that has no input.
        const bool has = hasSidechain && c < sidechain.count() && wholeNumber(sidechain[c], &source) && source >= 0 &&
                         source != c && source < channels && hasInputs(c);
        mSidechain.add(has ? source : -1);
    }
}

// Linear scan over all inputs; true when at least one input is routed to the channel.
bool CValueListAudio::RoutingModel::hasInputs(std::int32_t channel) const {
    for (std::int32_t fed : mInputChannel)
        if (fed == channel) return true;
    return false;
}

bool CValueListAudio::RoutingModel::groupOf(std::int32_t channel, std::int32_t* group) const {
    // channel must be a valid index below channelCount.
    if (!mHasGroup[channel]) return false;
    *group = mGroup[channel];
    return true;
}

// Joins the names of every input fed to the channel with "+", in input order. Inputs L and R on
// the channel give "L+R", and a channel with no inputs gives an empty string.
CString CValueListAudio::RoutingModel::inputNamesOf(std::int32_t channel) const {
    CString text;
    bool first = true;
    for (std::int32_t i = 0; i < mInputChannel.count(); ++i) {
        if (mInputChannel[i] != channel) continue;
        if (!first) text += "+";
        text += inputNames[i];
        first = false;
    }
    return text;
}

const CString& CValueListAudio::RoutingModel::firstInputName(std::int32_t channel) const {
    for (std::int32_t i = 0; i < mInputChannel.count(); ++i)
        if (mInputChannel[i] == channel) return inputNames[i];
    // Returns a reference to the shared empty string, so callers must not keep it as a name of
    // their own.
    return CString::emptyString;
}

CString CValueListAudio::RoutingModel::inputText(std::int32_t channel, bool* joined) const {
    *joined = false;
    // Both members of a mid/side pair get the names of both, for example "m(L & R)" on the first
    // and "s(L & R)" on the second; joined stays false for them. Any other channel is joined when
    // two or more inputs feed it.
    if (mMidSide[channel] != 0) {
        return CString(mMidSide[channel] == 1 ? "m(" : "s(") + inputNamesOf(mPairFirst[channel]) + " & " +
               inputNamesOf(mPairSecond[channel]) + ")";
    }
    std::int32_t count = 0;
    for (std::int32_t fed : mInputChannel) count += fed == channel;
    *joined = count >= 2;
    return inputNamesOf(channel);
}

bool CValueListAudio::RoutingModel::isShown(std::int32_t channel, std::int32_t currentGroup,
                                            bool showAllGroups) const {
    // Channels without a group are hidden unless all groups are shown.
    return showAllGroups || (mHasGroup[channel] && mGroup[channel] == currentGroup);
}

void CValueListAudio::RoutingModel::walkChannels(RoutingLabelMode mode, std::int32_t currentGroup,
                                                 bool showAllGroups, CStringArray& items,
                                                 CMap<std::int32_t, std::int32_t>& tally) const {
    const std::int32_t channels = channelCount();
    // This mode adds exactly one item per channel, so the item index equals the channel. The item
    // is -1 when the channel is muted, hidden, has no input or has no group.
    if (mode == kRoutingActiveGroupPerChannel) {
        for (std::int32_t c = 0; c < channels; ++c) {
            std::int32_t value = -1;
            std::int32_t group = 0;
            if (!isMuted(c) && isShown(c, currentGroup, showAllGroups) && hasInputs(c) && groupOf(c, &group))
                value = group;
            items.addCopy(CString::fromInt(value));
        }
        return;
    }

    const bool groupModes = mode == kRoutingActiveGroups || mode == kRoutingActiveGroupsWithChannels;
    for (std::int32_t c = 0; c < channels; ++c) {
        if (isMuted(c)) continue;
        std::int32_t group = 0;
        const bool hasGroup = groupOf(c, &group);
        // The group modes skip the shown filter and add every unmuted grouped channel's group to
        // tally, even a channel with no input.
        if (groupModes) {
            if (hasGroup) tally.findOrInsert(group);
        } else if (!isShown(c, currentGroup, showAllGroups)) {
            continue;
        }

        bool joined = false;
        const CString text = inputText(c, &joined);
        if (mode == kRoutingActiveChannelNames || mode == kRoutingActiveInChannelLabels) {
            // The name modes use only the first input's name, and the labels mode adds ";" and the
            // channel character to it.
            if (!hasInputs(c)) continue;
            CString item = firstInputName(c);
            if (mode == kRoutingActiveInChannelLabels) item += CString(";") + channelCharacter(c);
            items.addCopy(item);
            continue;
        }
        // The text is empty only when no input feeds a channel outside a mid/side pair, so such
        // channels produce nothing.
        if (text.isEmpty()) continue;
        switch (mode) {
            case kRoutingActiveGroupsWithChannels:
                // Counts the channels of each group that have inputs, so appendGroupItems can
                // leave out groups that have none.
                if (hasGroup) tally.findOrInsert(group)->value += 1;
                break;
            case kRoutingActiveChannels:
                items.addCopy(channelCharacter(c));
                break;
            case kRoutingFull: {
                // A channel fed by L and R whose sidechain source is fed by Key gives
                // "(L+R):sc(Key)", followed by its channel character in [SUP] markup.
                CString item = joined ? CString("(") + text + ")" : text;
                const std::int32_t source = mSidechain[c];
                if (source >= 0 && hasInputs(source)) item += CString(":sc(") + inputNamesOf(source) + ")";
                item += CString("[SUP]") + channelCharacter(c) + "[/SUP]";
                items.addCopy(item);
                break;
            }
            default:
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Fill
// ---------------------------------------------------------------------------

CError* CValueListAudio::fillRoutingLabels(CStringArray& list) {
    RoutingModel model;
    CAudioInterfaceClient* audio = client();
    // Without an audio client there are no input names, so no input feeds any channel.
    const std::int64_t inputs = audio ? audio->getInputChannelCount() : 0;
    for (std::int64_t i = 0; i < inputs; ++i) model.inputNames.addCopy(roleName(kRoleInChannelNames, std::int32_t(i)));
    roleValues(kRoleInRouting, model.inRouting, false);
    roleValues(kRoleGrouping, model.grouping, false);
    // The three optional roles report whether they are present. Their has flags decide whether
    // build reads pairs, sidechain and mute at all.
    model.hasPairs = roleValues(kRoleMSPairs, model.pairs, true);
    model.hasSidechain = roleValues(kRoleSidechain, model.sidechain, true);
    model.hasMute = roleValues(kRoleChannelMute, model.mute, true);
    model.build();

    CMap<std::int32_t, std::int32_t> tally;
    model.walkChannels(mRoutingLabelMode, mCurrentGroup, mShowAllGroups, list, tally);
    // Only the two group modes add group items. In every other mode, walkChannels has already
    // written the whole list.
    if (mRoutingLabelMode != kRoutingActiveGroups && mRoutingLabelMode != kRoutingActiveGroupsWithChannels)
        return nullptr;
    TRV_CHECK_CTX(appendGroupItems(tally, mRoutingLabelMode == kRoutingActiveGroupsWithChannels, list),
                  getFullName());
    return nullptr;
}

CError* CValueListAudio::appendGroupItems(const CMap<std::int32_t, std::int32_t>& tally, bool withChannelsOnly,
                                          CStringArray& list) {
    // The group selector is bound only once, and only when "routing-label-disable-current" is set.
    if (getAttrBool("routing-label-disable-current") && !mGroupSelectorBound) bindGroupSelector();

    const UIParamRecord* color = mUIParams.findValue(kRoleGroupColor);
    // Colours are used only when the group colour record exists, has a param and is active.
    CUIParam* colorParam = color && color->uiParam && color->active ? color->uiParam : nullptr;
    CStringArray swatches;
    if (colorParam) {
        CDynListColorSwatch* swatch = nullptr;
        // When the swatch list is missing, the error returns at once and no group items are added.
        // The swatch texts come from item list 0.
        TRV_CHECK_CTX(findObjectByAttr(&swatch, CString("group-color-swatch"), true), getFullName());
        swatch->getItemTexts(0, swatches);
    }

    for (const auto& node : tally) {
        const std::int32_t group = node.key;
        // In the with-channels mode, a group whose channel count stayed at or below zero is left
        // out.
        if (withChannelsOnly && node.value <= 0) continue;
        CString text = roleName(kRoleGroupNames, group);
        std::int32_t swatchIndex = -1;
        // The colour param's value for the group is an index into the swatch texts. Only an
        // in-range index prefixes the swatch text to the name.
        if (colorParam && group >= 0 && wholeNumber(colorParam->getValue(0, group)[0], &swatchIndex) && swatchIndex >= 0 &&
            swatchIndex < swatches.count())
            text = swatches[swatchIndex] + " " + text;
        // Group 2 named "Bus" gives "Bus;3", since the number after ";" is 1-based. The current
        // group's item is then disabled.
        text += CString(";") + CString::fromInt64(std::int64_t(group) + 1);
        if (group == mCurrentGroup) text = setItemEnabled(text, false);
        list.addCopy(text);
    }
    return nullptr;
}
