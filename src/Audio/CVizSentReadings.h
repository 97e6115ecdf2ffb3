#pragma once

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"

class CAudioVizData;

// What one editor was last sent of every reading: per stream, kind,
// channel, group, element and slot, the record's saved bytes without its
// time stamp (a meter's levels below CAudioVizDataMeter::kSilentBelow as
// 0). A meter's level that shows alike with the one sent (within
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

private:
    CMap<CString, CByteBuffer> mLast;
    CString mKey;
    CByteBuffer mScratch;
};
