#pragma once

#include <cstdint>

#include "Audio/CAudioVizData.h"
#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"


// What one editor was last sent of every reading: per stream, kind,
// channel, group, element and slot, the record's saved bytes without its
// time stamp (a meter's levels below the floor as 0). A meter's level that
// shows alike with the one sent counts as equal to it: with the editor's
// lamps (setLamps), when every lamp and the overload lamp draw the same;
// without, within CAudioVizDataMeter::kShownStepDb. An answer whose
// readings all equal these carries nothing new (a meter that reads silence,
// a held level, a steady tone): the audio side need not send it, and the
// editor's link and timers can rest.
class CVizSentReadings {
public:
    // Notes a record as sent on the stream (payload: its saved bytes, as
    // CAudioVizData::save writes them); true when it differs from the last
    // one of its kind, or is the first.
    bool note(const CString& stream, const CAudioVizData& record, const std::uint8_t* payload, std::uint32_t size);
    // Forgets everything: the next readings are all news.
    void clear() { mLast.clear(); }
    // The lowest meter level (linear) the editor shows differently from
    // silence: levels below it are sent as silence, and count as alike with
    // it (CAudioVizDataMeter::kSilentBelow at least; 0, a negative or a value
    // that is not finite: that). A new floor makes the next readings news.
    void setFloor(double level);
    double getFloor() const { return mFloor; }
    // The lamps that alone show the editor's meters, as thresholds in dB
    // from the top: the top lamp lights on a peak above thresholds[0], lamp k
    // (k >= 1) on the level between thresholds[k] and thresholds[k - 1] in
    // proportion, its opacity drawn to 1/255 (what its 8-bit pixels
    // resolve). Levels that give every lamp the same opacity, and peaks on
    // the same side of the top threshold, show alike. count 0: no lamps
    // (the step then). Beyond CAudioVizDataMeter::kMaxLamps or not finite:
    // none. Other lamps make the next readings news.
    void setLamps(const double* thresholds, std::int32_t count);
    std::int32_t getLampCount() const { return mLampCount; }

private:
    // Whether two meter levels (peak: two peaks) show alike.
    bool shownAlike(double a, double b, bool peak) const;

    CMap<CString, CByteBuffer> mLast;
    CString mKey;
    CByteBuffer mScratch;
    double mFloor = CAudioVizDataMeter::kSilentBelow;
    double mLamps[CAudioVizDataMeter::kMaxLamps] = {};
    std::int32_t mLampCount = 0;
};
