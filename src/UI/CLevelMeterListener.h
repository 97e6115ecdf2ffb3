#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CVizListener.h"

class CLevelMeterListenerOwner;
class CParamGroupSelector;
class CValueList;
class CVizExchange;

// "ui:level-meter-listener": a non-visual child of a level meter view
// (its CLevelMeterListenerOwner). Subscribes to one meter stream ("viz-name")
// of the visualisation exchange ("ui.viz-exchange"), files each reading per
// channel slot and band, combines bands per channel (to dB unless the owner
// keeps raw data) and channels per band, expires slots and bands that get
// no reading for "inactive-timeout" seconds (an "ui:interval-timer" child),
// and tells the owner what changed.
//
// A channel slot is the reading's audio channel, or with a routing list the
// position of the item naming the channel by its code (channel + 49 as one
// character). Readings of other audio groups pass only when the owner shows
// all channels and "is-ignore-all-channel-meters" is off; readings whose
// level or peak is not finite are dropped, and so are readings that name a
// channel or band beyond what the meter takes (kMaxChannels, kMaxBands). Without a group selector every
// reading counts as the current group; without an exchange nothing is
// subscribed (each is logged once). Editor thread only.
class CLevelMeterListener : public CObject, public CVizListener {
    TRV_OBJECT_CLASS(CLevelMeterListener, CObject)
public:
    // dB of the silence level (0.0).
    static constexpr double kSilenceDb = -300.0;
    // The most channels and bands a reading may name: a process lays out at
    // most 32 channels, and a meter whose band count is not fixed grows to
    // at most 32 bands. A reading beyond them is refused (and logged once).
    static constexpr std::int64_t kMaxChannels = 32;
    static constexpr std::int64_t kMaxBands = 32;

    CLevelMeterListener();
    ~CLevelMeterListener() override;

    CError* init() override;
    CError* initChilds() override;
    void detachFromParent() override;

    // ---- Virtual operations, in slot order ----
    virtual void resetLevels();
    virtual void processVizFrame(const CString& streamName, const CAudioVizData* data);
    virtual CError* onAudioChannelsListUpdate();
    virtual CError* onGroupPerChannelListUpdate();
    virtual CError* onUpdateTimer();

    // CVizListener.
    void onVizReset() override { resetLevels(); }
    void onVizFrame(const CString& streamName, const CAudioVizData& data) override {
        processVizFrame(streamName, &data);
    }
    // The owner's floor as a linear level; where the owner sums a channel's
    // bands, the sum of the bands known may reach it though each is lower,
    // so it is divided by their count. 0 without an owner or with one that
    // shows every level.
    double shownFloor() const override;
    // The owner's lamps, for a meter that shows one band per channel (the
    // band selected, or a single band) in dB.
    bool shownLamps(CArray<double>& lamps) const override;

    // Called once by the owner's init: the owner index and the routing lists
    // (each may be null; a given one is listened to for "values-changed").
    void bindOwner(std::int32_t index, CValueList* channels, CValueList* labels);

    // Slot -1, or no channels: -300 and false. Else the slot's peak or
    // level and whether it is active.
    bool getChannelLevel(std::int32_t slot, bool peak, double& value) const;
    // Resizes the per-channel tables; false when n is the count already.
    bool setChannelCount(std::int32_t n);
    // Resizes the band tables; fix: readings of higher bands are dropped
    // from now on, and n becomes the band count after a reset.
    void setBandCount(std::int32_t n, bool fix);
    // No effect when unchanged; unfreezing resets. While frozen readings
    // and resets do nothing.
    void setFrozen(bool frozen);

    // One channel over its active bands, one band over its active channels,
    // with the owner's combination modes; false (both 0.0) without a value.
    bool combineChannelBands(std::int32_t slot, double& peak, double& level);
    bool combineBandChannels(std::int32_t band, double& peak, double& level);

    // dB of a linear value: 20 log10(|x| + 1e-15).
    static double toDb(double value);
    // Application time in seconds.
    static double now();

    // ---- Read access ----
    std::int32_t getChannelCount() const { return mChannelLevel.count(); }
    bool isChannelActive(std::int32_t slot) const {
        return slot >= 0 && slot < mChannelActive.count() && mChannelActive[slot] != 0;
    }
    std::int32_t getBandCount() const { return mBandActive.count(); }
    bool isBandActive(std::int32_t band) const { return mBandActive[band] != 0; }
    bool isBandCountFixed() const { return mBandCountFixed != 0; }
    bool isFrozen() const { return mFrozen != 0; }
    const CArray<std::int32_t>& getGroupPerChannel() const { return mGroupPerChannel; }
    const CArray<double>& getBandPeaks() const { return mBandPeak; }
    const CArray<double>& getBandLevels() const { return mBandLevel; }
    const CArray<double>& getChannelBandPeaks(std::int32_t slot) const { return mChannelBandPeaks[slot]; }
    const CArray<double>& getChannelBandLevels(std::int32_t slot) const { return mChannelBandLevels[slot]; }
    std::int32_t getOwnerIndex() const { return mOwnerIndex; }
    CObject* getTimer() const { return mTimer; }
    const CString& getStreamName() const { return mStreamName; }

private:
    // Combines the changed bands across the channels (all: only the
    // owner's notice of every band).
    void updateBands(bool all, double time);
    // The owner's updateLevels; an error is logged and dropped.
    void updateOwnerLevels();
    // The group selector's current group; without a selector the record's
    // own (logged once).
    std::int32_t currentGroup(std::int32_t recordGroup);
    // Logs the first reading refused for its channel or band.
    void refuseReading(std::int64_t channel, std::int64_t band);
    // Combines peaks then levels of the collected lists.
    bool combineCollected(double& peak, double& level);

    CValueList* mChannelsList = nullptr;
    CValueList* mLabelsList = nullptr;
    CArray<std::uint8_t> mBandActive;
    CArray<double> mBandTime;
    CArray<double> mBandPeak;
    CArray<double> mBandLevel;
    CArray<std::uint8_t> mChannelActive;
    CArray<double> mChannelTime;
    COwnedArray<CArray<double>> mChannelBandPeaks;
    COwnedArray<CArray<double>> mChannelBandLevels;
    double mSilenceLevel = 0.0;
    CArray<std::int32_t> mGroupPerChannel;
    CTarget<CValueList> mGroupPerChannelValues;
    double mInactiveTimeout = 0.0;
    std::int32_t mInitBandCount = 0;
    CArray<std::uint8_t> mBandChanged;
    std::uint8_t mFrozen = 0;
    std::uint8_t mIgnoreOtherGroups = 0;
    std::uint8_t mBandCountFixed = 0;
    std::uint8_t mRawMode = 0;
    std::int32_t mOwnerIndex = -1;
    CLevelMeterListenerOwner* mOwner = nullptr;
    CTarget<CParamGroupSelector> mGroupSelector;
    CArray<double> mChannelPeak;
    CObject* mTimer = nullptr;
    CArray<double> mChannelLevel;
    CTarget<CVizExchange> mVizExchange;
    CString mStreamName;
    // Scratch lists of the combinations (capacity kept).
    CArray<double> mPeakScratch;
    CArray<double> mLevelScratch;
    // The missing selector was logged.
    bool mLoggedNoSelector = false;
    // A refused reading was logged.
    bool mLoggedRefused = false;
};
