#pragma once

#include <cstdint>

#include "Audio/CAudioVizData.h"
#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"


// What one editor was last sent of every reading: per stream, kind,
// channel, group, element and slot, the record's saved bytes without its
// time stamp (a meter's levels below the floor as 0). A meter's level that shows alike with the one sent (within
// CAudioVizDataMeter::kShownStepDb) counts as equal to it. An answer whose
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

private:
    CMap<CString, CByteBuffer> mLast;
    CString mKey;
    CByteBuffer mScratch;
    double mFloor = CAudioVizDataMeter::kSilentBelow;
};
