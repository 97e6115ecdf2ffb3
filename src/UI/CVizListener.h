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
    // The lamps that alone show this listener's readings, as thresholds
    // (dB) from the top: the top lamp lights on a peak above thresholds[0],
    // lamp k (k >= 1) in proportion to the level between thresholds[k] and
    // thresholds[k - 1]. The audio side may then send only levels that
    // change a lamp's drawn opacity. false: the readings show otherwise.
    virtual bool shownLamps(CArray<double>&) const { return false; }
};
