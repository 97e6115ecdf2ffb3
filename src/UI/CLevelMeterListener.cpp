/*
 * Collects meter readings for one named visual stream and hands them to the owner found at "^".
 * init registers with the visualisation exchange; with an inactive timeout it also creates an
 * interval timer child, whose "tick" arrives as "update-timer". processVizFrame stores each
 * reading per channel slot and band, recombines the slot across its active bands and the changed
 * bands across channels, and notifies the owner. onUpdateTimer expires slots and bands that were
 * not refreshed in time. Changes to the channel, label and group-per-channel lists reset or
 * reshape the stored state.
 */
#include "UI/CLevelMeterListener.h"

#include <cmath>

#include "Audio/CAudioVizData.h"
#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"
#include "UI/CVizExchange.h"

TRV_CLASS_INFO_BEGIN(CLevelMeterListener)
    TRV_BIND_EVENT("audio-channels-list-update", onAudioChannelsListUpdate);
    TRV_BIND_EVENT("group-per-channel-list-update", onGroupPerChannelListUpdate);
    TRV_BIND_EVENT("update-timer", onUpdateTimer);
TRV_CLASS_INFO_END

CLevelMeterListener::CLevelMeterListener() = default;
CLevelMeterListener::~CLevelMeterListener() = default;

// Example: a floor of -60 dB is 0.001 linear. When the owner sums bands, with no single band
// selected and 4 bands, it becomes 0.00025. A missing owner or a non-finite floor gives 0.
double CLevelMeterListener::shownFloor() const {
    if (!mOwner) return 0.0;
    const double floorDb = mOwner->shownFloorDb();
    if (!std::isfinite(floorDb)) return 0.0;
    const double level = std::pow(10.0, floorDb / 20.0);
    // A band not yet known comes with a first reading (news whatever its
    // level), which grows the count and so lowers the floor.
    const bool sums = mOwner->comboMode == CLevelMeterListenerOwner::kComboSum && mOwner->selectedBand < 0 &&
                      getBandCount() > 1;
    return sums ? level / double(getBandCount()) : level;
}

bool CLevelMeterListener::shownLamps(CArray<double>& lamps) const {
    if (!mOwner || mRawMode || mOwner->isRawData()) return false;
    // With several bands summed, no lamps are shown.
    if (mOwner->selectedBand < 0 && getBandCount() > 1) return false;
    return mOwner->shownLampThresholds(lamps);
}

double CLevelMeterListener::toDb(double value) { return CAudioVizDataMeter::toDb(value); }

double CLevelMeterListener::now() {
    // Seconds since application start, on the same raw clock that the interval timer uses.
    return double(CMonotonicClock::nowRaw() - CApplication::getStartTimeNs()) * 1e-9;
}

CError* CLevelMeterListener::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    // The owner is required; init fails without it.
    TRV_CHECK_CTX(findObjectChecked(&mOwner, CString("^")), getFullName());
    mGroupSelector.init(this, CString::emptyString, CString::emptyString, nullptr, CString("group-selector"));
    mBandCountFixed = 0;
    mSilenceLevel = 0.0;
    mIgnoreOtherGroups = getAttrBool("is-ignore-all-channel-meters") ? 1 : 0;
    mRawMode = getAttrBool("is-raw-mode") ? 1 : 0;
    mInitBandCount = getAttrInt("init-band-count");
    mStreamName = getAttrStr("viz-name");
    // A listener without "viz-name" fails init, since readings are matched by that name.
    if (mStreamName.isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CLevelMeterListener_init_NoVizName Visual object name is not defined.");
    mVizExchange.init(this, CString("ui.viz-exchange"), CString::emptyString, nullptr, CString::emptyString);
    if (CVizExchange* exchange = mVizExchange.resolve())
        exchange->addListener(this, mStreamName, -1, -1, -1);
    else
        logFormat(getFullName(), "No visualisation exchange at '%s': the meter receives nothing.",
                  mVizExchange.getTargetName().cText());
    mInactiveTimeout = getAttrDouble("inactive-timeout");
    // A missing, zero or NaN timeout creates no timer, so nothing ever expires.
    if (!(mInactiveTimeout > 0.01)) return nullptr;
    CAttrMap attrs;
    attrs.getOrCreate("interval")->value.setReal(mInactiveTimeout);
    CObject* timer = nullptr;
    CError* error = createChild(&timer, getAttrStr("interval-timer-tag"), CString("update-timer"), true, &attrs,
                                nullptr);
    // mTimer takes whatever createChild left, even when it failed.
    mTimer = timer;
    if (error) return TRV_FRAME_CTX(error, getFullName());
    listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

CError* CLevelMeterListener::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    mGroupPerChannelValues.init(this, CString(".group-per-channel-values"), CString("group-per-channel-list-update"),
                                nullptr, CString::emptyString);
    mGroupPerChannelValues.listen(CString("values-changed"), CString("group-per-channel-list-update"));
    return nullptr;
}

void CLevelMeterListener::detachFromParent() {
    if (CVizExchange* exchange = mVizExchange.resolve()) exchange->removeListener(this, mStreamName);
    mVizExchange.reset();
    mGroupSelector.reset();
    mGroupPerChannelValues.reset();
    CObject::detachFromParent();
}

void CLevelMeterListener::bindOwner(std::int32_t index, CValueList* channels, CValueList* labels) {
    mOwnerIndex = index;
    if (channels) {
        mChannelsList = channels;
        listenObject(channels->getFullName(), CString("values-changed"), CString("audio-channels-list-update"));
    }
    if (labels) {
        mLabelsList = labels;
        listenObject(labels->getFullName(), CString("values-changed"), CString("audio-channels-list-update"));
    }
    // With no lists and no initial band count there is nothing to size, so the reset waits for the
    // first reading.
    if (channels || labels || mInitBandCount >= 1) resetLevels();
}

bool CLevelMeterListener::getChannelLevel(std::int32_t slot, bool peak, double& value) const {
    // With no slot or no channels, the result is the silence level in decibels and false.
    if (slot < 0 || mChannelLevel.count() == 0) {
        value = toDb(mSilenceLevel);
        return false;
    }
    // Values are stored in decibels, or raw when the owner takes raw data; the result tells
    // whether the slot is active.
    value = peak ? mChannelPeak[slot] : mChannelLevel[slot];
    return isChannelActive(slot);
}

bool CLevelMeterListener::setChannelCount(std::int32_t n) {
    if (n < 0) n = 0;
    const std::int32_t old = mChannelLevel.count();
    // An unchanged count returns false without notifying the owner.
    if (n == old) return false;
    mChannelActive.setCount(n);
    mChannelTime.setCount(n);
    mChannelPeak.setCount(n);
    mChannelLevel.setCount(n);
    mChannelBandPeaks.setCount(n);
    mChannelBandLevels.setCount(n);
    const double silence = toDb(mSilenceLevel);
    // Only new slots are initialised; existing ones keep their values.
    for (std::int32_t c = old; c < n; ++c) {
        mChannelActive[c] = 0;
        mChannelTime[c] = 0.0;
        mChannelPeak[c] = silence;
        mChannelLevel[c] = silence;
        mChannelBandPeaks[c].clear();
        mChannelBandLevels[c].clear();
    }
    if (mOwner) mOwner->onListenerChannelCountChanged(mOwnerIndex);
    return true;
}

void CLevelMeterListener::setBandCount(std::int32_t n, bool fix) {
    if (n < 0) n = 0;
    const std::int32_t old = mBandActive.count();
    mBandActive.setCount(n);
    mBandTime.setCount(n);
    mBandLevel.setCount(n);
    mBandPeak.setCount(n);
    for (std::int32_t b = old; b < n; ++b) {
        mBandActive[b] = 0;
        mBandTime[b] = 0.0;
        mBandLevel[b] = mSilenceLevel;
        mBandPeak[b] = mSilenceLevel;
    }
    const std::int32_t oldChanged = mBandChanged.count();
    mBandChanged.setCount(n);
    // New bands start as changed, so the next updateBands combines them.
    for (std::int32_t b = oldChanged; b < n; ++b) mBandChanged[b] = 1;
    // A fixed count makes processVizFrame skip readings of higher bands, and resetLevels returns
    // to it as the initial count.
    if (fix) {
        mInitBandCount = n;
        mBandCountFixed = 1;
    }
}

void CLevelMeterListener::setFrozen(bool frozen) {
    if ((mFrozen != 0) == frozen) return;
    mFrozen = frozen ? 1 : 0;
    // Unfreezing starts from silence instead of the values held while frozen.
    if (!frozen) resetLevels();
}

void CLevelMeterListener::updateOwnerLevels() {
    if (mOwner && mOwnerIndex >= 0) CError::logAndDestroy(mOwner->updateLevels());
}

void CLevelMeterListener::resetLevels() {
    // While frozen nothing is cleared, so held values stay shown.
    if (mFrozen) return;
    // After a reset the band count is no longer fixed; it returns to the initial count.
    mBandCountFixed = 0;
    for (std::uint8_t& a : mBandActive) a = 0;
    for (std::uint8_t& a : mChannelActive) a = 0;
    if (mChannelsList) setChannelCount(mChannelsList->getItems().count());
    setBandCount(mInitBandCount, false);
    for (int b = 0; b < mBandActive.count(); ++b) {
        mBandPeak[b] = mSilenceLevel;
        mBandLevel[b] = mSilenceLevel;
        mBandChanged[b] = 0;
    }
    for (int c = 0; c < mChannelBandPeaks.count(); ++c) {
        mChannelBandPeaks[c].clear();
        mChannelBandLevels[c].clear();
    }
    if (!mOwner || mOwnerIndex < 0) return;
    if (mRawMode) {
        // Slot -1 tells the owner that the whole listener was reset.
        mOwner->onRawLevels(mOwnerIndex, -1, 0.0, 0.0, 0.0);
        return;
    }
    // Channel -1 and band -1 address every slot and band; the owner's summary is rebuilt
    // afterwards.
    mOwner->onChannelLevelsChanged(mOwnerIndex, -1, 0.0);
    mOwner->onBandLevelsChanged(mOwnerIndex, -1, -1.0);
    updateOwnerLevels();
}

std::int32_t CLevelMeterListener::currentGroup(std::int32_t recordGroup) {
    if (CParamGroupSelector* selector = mGroupSelector.resolve()) return selector->getCurrentGroup();
    if (!mLoggedNoSelector) {
        mLoggedNoSelector = true;
        logFormat(getFullName(), "No group selector at '%s': every reading counts as the current group.",
                  mGroupSelector.getTargetName().cText());
    }
    // Returning the record's own group makes the group test in processVizFrame always pass.
    return recordGroup;
}

void CLevelMeterListener::refuseReading(std::int64_t channel, std::int64_t band) {
    // Logged once per listener, so a stream of refused readings does not flood the log.
    if (mLoggedRefused) return;
    mLoggedRefused = true;
    logFormat(getFullName(), "Refused a reading of channel %lld, band %lld: the meter takes at most %lld channels "
              "and %lld bands.", (long long)channel, (long long)band, (long long)kMaxChannels, (long long)kMaxBands);
}

void CLevelMeterListener::processVizFrame(const CString& streamName, const CAudioVizData* data) {
    // Frozen meters, other data types and other streams are dropped before any state changes.
    if (mFrozen || !mOwner || !data || data->type != CAudioVizData::kTypeMeter) return;
    if (streamName.length() != mStreamName.length() || !(streamName == mStreamName)) return;
    const auto* record = static_cast<const CAudioVizDataMeter*>(data);
    // A level or peak that is not a number would give "nan" texts and lamps
    // that never compare.
    if (!std::isfinite(record->level) || !std::isfinite(record->peak)) return;

    const std::int32_t group = std::int32_t(record->group);
    // Readings from another group are dropped when this listener ignores other groups or the owner
    // hides them.
    if (group != currentGroup(group) && (mIgnoreOtherGroups || !mOwner->isShowAllChannels())) return;

    std::int64_t band = record->element;
    const std::int64_t channel = record->channel;
    if (channel >= kMaxChannels || band >= kMaxBands) {
        refuseReading(channel, band);
        return;
    }
    const std::int32_t selected = mOwner->selectedBand;
    // With one band selected, only its readings pass and are stored as band 0. Example: with band
    // 3 selected, band 3 goes to index 0 and band 2 is dropped.
    if (selected >= 0) {
        if (band != selected) return;
        band = 0;
    }

    CString code;
    std::int64_t slotCount;
    // With a channel list, slots are matched by a one-character code made from the channel number,
    // and the slot count is the list's length. Without one, slots are indexed by channel and grow
    // to channel + 1.
    if (mChannelsList) {
        slotCount = mChannelsList->getItems().count();
        const char32_t c = char32_t(channel + 49);
        if (c > 255) {
            const char32_t wide[2] = {c, 0};
            code = CString(wide);
        } else {
            const char narrow[2] = {char(c), 0};
            code = CString(narrow, 1);
        }
    } else {
        slotCount = std::max<std::int64_t>(channel + 1, mChannelLevel.count());
    }
    // Sizes the slot arrays before any slot is indexed; a change notifies the owner.
    setChannelCount(std::int32_t(slotCount));
    const double time = now();

    // Only the first matching slot takes the reading, since each path that handles it returns.
    for (std::int32_t slot = 0; slot < std::int32_t(slotCount); ++slot) {
        if (mChannelsList) {
            const CStringArray& items = mChannelsList->getItems();
            if (slot >= items.count() || !(items[slot] == code)) continue;
        } else if (slot != channel) {
            continue;
        }
        // Raw mode hands the reading to the owner as it came, with no storage and no combination.
        if (mRawMode) {
            mOwner->onRawLevels(mOwnerIndex, slot, record->timeStamp, record->level, record->peak);
            return;
        }
        const std::int32_t b = std::int32_t(band);
        CArray<double>& peaks = mChannelBandPeaks[slot];
        CArray<double>& levels = mChannelBandLevels[slot];
        const bool filed = b < peaks.count() && b < levels.count();
        // The slot's band arrays grow with zeros up to this band.
        for (std::int32_t i = peaks.count(); i <= b; ++i) *peaks.add() = 0.0;
        for (std::int32_t i = levels.count(); i <= b; ++i) *levels.add() = 0.0;
        if (b >= mBandActive.count()) {
            // With a fixed band count, this slot is skipped when the band lies beyond it.
            if (mBandCountFixed) continue;
            setBandCount(b + 1, false);
        }
        // The same reading again (silence, a held level) only keeps the
        // channel and the band alive: nothing is recombined and the owner
        // hears nothing, so an unchanged meter repaints nothing.
        const bool same = filed && mChannelActive[slot] && mBandActive[b] && peaks[b] == record->peak &&
                          levels[b] == record->level;
        mChannelActive[slot] = 1;
        mChannelTime[slot] = time;
        mBandActive[b] = 1;
        mBandTime[b] = time;
        // Times are refreshed even for a repeated reading, which keeps the timeout from expiring
        // the channel and band.
        if (same) return;
        peaks[b] = record->peak;
        levels[b] = record->level;
        mBandChanged[b] = 1;

        double peak = 0.0, level = 0.0;
        // The combined slot value becomes decibels unless the owner takes raw data. A failed
        // combination keeps the old value and tells the owner nothing.
        if (combineChannelBands(slot, peak, level)) {
            const bool raw = mOwner->isRawData();
            mChannelPeak[slot] = raw ? peak : toDb(peak);
            mChannelLevel[slot] = raw ? level : toDb(level);
            if (mOwnerIndex >= 0) mOwner->onChannelLevelsChanged(mOwnerIndex, slot, record->timeStamp);
        }
        // Owner notices need a bound index; an unbound listener only stores.
        if (mOwnerIndex >= 0) {
            updateBands(false, record->timeStamp);
            updateOwnerLevels();
        }
        return;
    }
}

// With all set, the owner hears of every band at once and nothing is recombined. Otherwise each
// changed band is recombined across channels and stored linear, unlike the slot values. A band
// whose combination fails stays marked for the next call.
void CLevelMeterListener::updateBands(bool all, double time) {
    if (!mOwner) return;
    if (all) {
        if (mOwnerIndex >= 0) mOwner->onBandLevelsChanged(mOwnerIndex, -1, time);
        return;
    }
    for (std::int32_t b = 0; b < mBandActive.count(); ++b) {
        if (!mBandChanged[b]) continue;
        double peak = 0.0, level = 0.0;
        if (!combineBandChannels(b, peak, level)) continue;
        mBandPeak[b] = peak;
        mBandLevel[b] = level;
        mBandChanged[b] = 0;
        if (mOwnerIndex >= 0) mOwner->onBandLevelsChanged(mOwnerIndex, b, time);
    }
}

bool CLevelMeterListener::combineCollected(double& peak, double& level) {
    // With no owner, peaks take the maximum and levels the sum.
    const std::uint32_t peakMode = mOwner ? mOwner->peakComboMode : CLevelMeterListenerOwner::kComboMax;
    const std::uint32_t levelMode = mOwner ? mOwner->comboMode : CLevelMeterListenerOwner::kComboSum;
    // If the peaks cannot be combined, both results are silence and false. A failed level
    // combination alone gives a silent level and false but keeps the peak.
    if (!CLevelMeterListenerOwner::combineValues(mPeakScratch, peak, peakMode)) {
        peak = level = mSilenceLevel;
        return false;
    }
    const bool ok = CLevelMeterListenerOwner::combineValues(mLevelScratch, level, levelMode);
    if (!ok) level = mSilenceLevel;
    return ok;
}

bool CLevelMeterListener::combineChannelBands(std::int32_t slot, double& peak, double& level) {
    peak = level = mSilenceLevel;
    // An inactive or out-of-range slot gives silence and false.
    if (slot < 0 || slot >= mChannelActive.count() || !mChannelActive[slot]) return false;
    mPeakScratch.clear();
    mLevelScratch.clear();
    const CArray<double>& peaks = mChannelBandPeaks[slot];
    const CArray<double>& levels = mChannelBandLevels[slot];
    for (std::int32_t b = 0; b < peaks.count(); ++b) {
        // Only active bands count; the two scratch arrays are reused between calls.
        if (b >= mBandActive.count() || !mBandActive[b]) continue;
        mPeakScratch.add(peaks[b]);
        if (b < levels.count()) mLevelScratch.add(levels[b]);
    }
    return combineCollected(peak, level);
}

bool CLevelMeterListener::combineBandChannels(std::int32_t band, double& peak, double& level) {
    peak = level = mSilenceLevel;
    if (band < 0 || band >= mBandActive.count() || !mBandActive[band]) return false;
    mPeakScratch.clear();
    mLevelScratch.clear();
    for (std::int32_t c = 0; c < mChannelActive.count(); ++c) {
        // Only active channels that hold a value for this band contribute.
        if (!mChannelActive[c] || mChannelBandPeaks[c].count() <= band || mChannelBandLevels[c].count() <= band)
            continue;
        mPeakScratch.add(mChannelBandPeaks[c][band]);
        mLevelScratch.add(mChannelBandLevels[c][band]);
    }
    return combineCollected(peak, level);
}

CError* CLevelMeterListener::onAudioChannelsListUpdate() {
    resetLevels();
    return nullptr;
}

CError* CLevelMeterListener::onGroupPerChannelListUpdate() {
    CValueList* list = mGroupPerChannelValues.resolve();
    if (!list) return nullptr;
    mGroupPerChannel.clear();
    for (const CString* item : list->getItems()) {
        // Entries that are not a group of 0 or more are left out.
        const std::int32_t g = item->toInt(-1);
        if (g >= 0) mGroupPerChannel.add(g);
    }
    if (!mOwner) return nullptr;
    mOwner->onGroupPerChannelChanged();
    // When other groups are hidden, channels whose group is not current are made inactive at once,
    // and the owner redraws every band.
    if (mIgnoreOtherGroups || !mOwner->isShowAllChannels()) {
        bool differed = false;
        for (std::int32_t c = 0; c < mGroupPerChannel.count(); ++c) {
            if (mGroupPerChannel[c] == currentGroup(mGroupPerChannel[c])) continue;
            differed = true;
            if (c < mChannelActive.count()) mChannelActive[c] = 0;
        }
        if (differed && mOwnerIndex >= 0) mOwner->onBandLevelsChanged(mOwnerIndex, -1, 0.0);
    }
    return nullptr;
}

CError* CLevelMeterListener::onUpdateTimer() {
    // Without a timeout there is nothing to expire.
    if (mInactiveTimeout < 0.01) return nullptr;
    CVizExchange* exchange = mVizExchange.resolve();
    // Readings held back because they did not change still stand.
    if (!exchange || !exchange->isActive() || exchange->areReadingsHeld()) return nullptr;
    const double t = now();
    bool bandLive = false, bandExpired = false;
    for (std::int32_t b = 0; b < mBandActive.count(); ++b) {
        if (!mBandActive[b]) continue;
        // Example: timeout 0.5 s, band last fed at 10.0 s. A tick at 10.6 s expires it; one at
        // 10.4 s keeps it.
        if (t - mBandTime[b] >= mInactiveTimeout) {
            mBandActive[b] = 0;
            bandExpired = true;
        } else {
            bandLive = true;
        }
    }
    // The owner hears only when the last active band expires, not at each one.
    if (!bandLive && bandExpired && mOwner && mOwnerIndex >= 0) {
        mOwner->onBandLevelsChanged(mOwnerIndex, -1, -1.0);
        TRV_CHECK_CTX(mOwner->updateLevels(), getFullName());
    }
    bool channelLive = false, channelExpired = false;
    for (std::int32_t c = 0; c < mChannelActive.count(); ++c) {
        if (!mChannelActive[c]) continue;
        if (t - mChannelTime[c] >= mInactiveTimeout) {
            mChannelActive[c] = 0;
            channelExpired = true;
        } else {
            channelLive = true;
        }
    }
    // When every active channel has expired, the whole listener returns to silence.
    if (!channelLive && channelExpired) resetLevels();
    return nullptr;
}
