#pragma once

#include <cstdint>

#include "Audio/CAudioVizData.h"
#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"


// What one editor shows of every reading: per stream, kind, channel, group,
// element and slot, the saved bytes of the record it was last sent, without
// the time stamp. An answer (beginAnswer, note for each record it carries,
// finishAnswer) is news when the last record of some kind in it would show
// otherwise than the one the editor shows: the editor draws only the last
// of each kind, so records before it that would show otherwise draw nothing.
// A meter's level shows alike with another: with the editor's lamps
// (setLamps), when every lamp and the overload lamp draw the same; without,
// when both are below the floor, or within CAudioVizDataMeter::kShownStepDb.
// An answer that is no news (a meter that reads silence, a held level, a
// steady tone, faint noise that lit a lamp and left it dark again between
// two answers) need not be sent, and the editor's link and timers can rest.
class CVizSentReadings {
public:
    // Starts an answer: nothing noted yet.
    void beginAnswer();
    // Notes a record of the answer (payload: its saved bytes, as
    // CAudioVizData::save writes them); a later one of the same kind takes
    // its place.
    void note(const CString& stream, const CAudioVizData& record, const std::uint8_t* payload, std::uint32_t size);
    // Whether the answer is news: the last record of some kind in it differs
    // from the one the editor shows, or is the first of its kind. When it is,
    // the editor will show the answer's last records: they become the ones
    // compared with from now on.
    bool finishAnswer();
    // Forgets everything: the next readings are all news.
    void clear();
    // The lowest meter level (linear) the editor shows differently from
    // silence: levels below it all show alike, as silence
    // (CAudioVizDataMeter::kSilentBelow at least; 0, a negative or a value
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
    // A record's saved bytes without the time stamp, and whether it is a
    // meter reading (level and peak compared as they show); of the answer's
    // readings (whose entries stay from answer to answer), whether the
    // answer has one of that kind.
    struct CReading {
        CByteBuffer bytes;
        bool meter = false;
        bool noted = false;
    };
    // Whether two meter levels (peak: two peaks) show alike.
    bool shownAlike(double a, double b, bool peak) const;
    // Whether two readings of one kind show alike.
    bool readingsAlike(const CReading& shown, const CReading& next) const;

    CMap<CString, CReading> mLast;
    CMap<CString, CReading> mPending;
    CString mKey;
    double mFloor = CAudioVizDataMeter::kSilentBelow;
    double mLamps[3 * CAudioVizDataMeter::kMaxLamps] = {};
    std::int32_t mLampCount = 0;
};
