#pragma once

#include <cstdint>
#include <limits>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

class CError;
class CLevelMeterListener;
class CObject;
class CString;

// What a level meter view is to its listeners (CLevelMeterListener
// children): the owner data they consult (selected band, show-all flag, the
// listener list, the two combination modes) and the calls through which they
// report new data. The listeners' position in the list is their owner index.
// Also the combination arithmetic that turns several band or channel values
// into one. Editor thread only.
class CLevelMeterListenerOwner : public CCheckedObject {
public:
    // Combination modes, as the attribute texts "sum", "max", "min", "avg",
    // "rms" give them.
    static constexpr std::uint32_t kComboSum = 0;
    static constexpr std::uint32_t kComboMax = 1;
    static constexpr std::uint32_t kComboMin = 2;
    static constexpr std::uint32_t kComboAvg = 3;
    static constexpr std::uint32_t kComboRms = 4;

    CLevelMeterListenerOwner() = default;
    ~CLevelMeterListenerOwner() override = default;

    // ---- Virtual operations (own behaviour: nothing, false) ----
    // Recomputes the owner's summaries after new data.
    virtual CError* updateLevels() { return nullptr; }
    // band or channel -1: all of them. time: the reading's time in seconds
    // (resets, expiries and group updates pass 0.0 or -1.0).
    virtual void onBandLevelsChanged(std::int32_t, std::int32_t, double) {}
    virtual void onChannelLevelsChanged(std::int32_t, std::int32_t, double) {}
    // A reading in raw mode (listener index, slot or -1, time, level, peak).
    virtual void onRawLevels(std::int32_t, std::int32_t, double, double, double) {}
    virtual bool isInverted() const { return false; }
    virtual bool isMultibandDisplay() const { return false; }
    // True keeps the listeners' channel values linear instead of dB.
    virtual bool isRawData() const { return false; }
    virtual bool isShowAllChannels() const { return showAllChannels; }
    virtual bool isZeroBase() const { return false; }
    virtual void onListenerChannelCountChanged(std::int32_t) {}
    virtual void onGroupPerChannelChanged() {}
    // The lowest level (dB) of a channel or band that the owner shows
    // differently from silence; -infinity (own behaviour): every level shows.
    virtual double shownFloorDb() const { return -std::numeric_limits<double>::infinity(); }
    // The lamps that alone show a channel's level and peak, from the top,
    // threshold (dB) and two steps each (CVizListener::shownLamps); false (own
    // behaviour): the levels show otherwise.
    virtual bool shownLampThresholds(CArray<double>&) const { return false; }

    // Reads "combo-mode" and "combo-mode-peak" of owner, finds the routing
    // lists ("use-channel-routing": "audio-channels-list",
    // "audio-in-channel-labels") and binds every listener child, in child
    // order. Fails on an unknown mode (nothing is bound then) or a routing
    // list that does not resolve.
    CError* initOwner(CObject* owner);

    // The mode of an attribute text (exact, case-sensitive); false for any
    // other text.
    static bool parseComboMode(const CString& text, std::uint32_t& mode);
    // Combines the values by mode; false (result 0.0) without values. A mode
    // above kComboRms gives 0.0.
    static bool combineValues(const CArray<double>& values, double& result, std::uint32_t mode);

    // ---- Owner data ----
    // >= 0: listeners accept only readings of this band and file them as
    // band 0.
    std::int32_t selectedBand = -1;
    // Listeners also accept readings of other audio groups.
    bool showAllChannels = false;
    CArray<CLevelMeterListener*> listeners;
    std::uint32_t comboMode = kComboSum;
    std::uint32_t peakComboMode = kComboMax;
};
