#pragma once

// A record of what the data set's commands of a control did: a recorder
// object whose event "record" the commands run, and a helper that gives a
// view such a command for an event.
//
//   recorder = makeRecorder(ui);                      // "ui.recorder"
//   recordEvent(button, "mouse-press");               // the button's command
//   recordEvent(button, "popup-result", "index text");
//   ... button->runEvent("mouse-press", args) ...
//   recorder->take();   // {"mouse-press", "popup-result index=2 text=C"}

#include <string>
#include <vector>

#include "Core/CObject.h"

// "test:control-recorder". "record" keeps "<what>" followed by " name=value"
// for each other argument, in name order; "heard" keeps the "event-name" of
// an event it listens to.
class ControlRecorder : public CObject {
    TRV_OBJECT_CLASS(ControlRecorder, CObject)
public:
    virtual CError* onRecord(CAttrMap& args);
    virtual CError* onHeard(CAttrMap& args);
    // The records so far; empty afterwards.
    std::vector<std::string> take();
    // Subscribes "heard" to an event of the object.
    void listenTo(CObject* object, const char* event);

    std::vector<std::string> records;
};

// Registers the recorder's tag (once) and makes "<parent>.recorder".
ControlRecorder* makeRecorder(CObject* parent);

// Adds to the view a command that, on the event, runs "record" on the object
// "ui.recorder" with "what" = the event and the event's arguments named in
// forwarded (blank-separated).
void recordEvent(CObject* view, const char* event, const char* forwarded = "");
// The same for a command that fails: it runs an event the view's class does
// not know.
void failEvent(CObject* view, const char* event);
