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
    // The lamps that alone show the editor's meters, from the top, as count
    // triples in lamps: threshold (dB), lower step, upper step. The top lamp
    // lights on a peak above its threshold; lamp k (k >= 1) in proportion i
    // to the level between its threshold and the one above, and a change of
    // i moves one of its pixels by a whole level when the part of it below
    // one half over the lower step and the part above over the upper step
    // add up to 1. Levels that move no lamp so, and peaks on the same side
    // of the top threshold, show alike. count 0: no lamps (the tenth of a dB
    // then). Beyond CAudioVizDataMeter::kMaxLamps, a value that is not
    // finite or a step not above 0: none. Other lamps make the next
    // readings news.
    void setLamps(const double* lamps, std::int32_t count);
    std::int32_t getLampCount() const { return mLampCount; }

private:
    // Whether two meter levels (peak: two peaks) show alike.
    bool shownAlike(double a, double b, bool peak) const;

    CMap<CString, CByteBuffer> mLast;
    CString mKey;
    CByteBuffer mScratch;
    double mFloor = CAudioVizDataMeter::kSilentBelow;
    double mLamps[3 * CAudioVizDataMeter::kMaxLamps] = {};
    std::int32_t mLampCount = 0;
};
