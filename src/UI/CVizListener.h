#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

class CAudioVizData;
class CString;

// What an editor object implements to receive a visualisation stream through
// the visualisation exchange (CVizExchange::addListener): the level meters
// above all. Both calls run on the editor's thread while the exchange
// delivers; a listener may subscribe and unsubscribe (itself or others) from
// inside them.
class CVizListener : public CCheckedObject {
public:
    ~CVizListener() override = default;

    // The stream brought no frame for the exchange's inactive timeout, or the
    // audio side cleared the editor's data: the listener shows its rest state.
    virtual void onVizReset() = 0;
    // One frame of the stream. The exchange keeps the record and frees it
    // after every listener has seen it: copy what is needed.
    virtual void onVizFrame(const CString& streamName, const CAudioVizData& data) = 0;
    // The lowest meter level (linear) this listener shows differently from
    // silence: the audio side may send every level below it as silence, and
    // a level that moves only below it as no news. 0: every level shows (a
    // text of it, say).
    virtual double shownFloor() const { return 0.0; }
    // The lamps that alone show this listener's readings, from the top,
    // three values each: its threshold (dB) and its lower and upper steps.
    // The top lamp lights on a peak above its threshold; lamp k (k >= 1) in
    // proportion to the level between its threshold and the one above, and
    // a change of that proportion by less than its step (the lower one below
    // one half, the upper one above) moves none of its pixels by a whole
    // level. The audio side may then send only readings that change a lamp
    // (CVizSentReadings::setLamps). false: the readings show otherwise.
    virtual bool shownLamps(CArray<double>&) const { return false; }
};
