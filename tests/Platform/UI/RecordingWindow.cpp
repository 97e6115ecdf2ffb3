/*
 * Turns each window event bound in the class table into an Event, with every argument written as
 * typed text by describeArg, appends it to events and then passes it to onEvent if one is set.
 * record returns null in every case, so no handler ever reports an error to the surface.
 * registerClass makes the class creatable under its tag.
 */
#include "Platform/UI/RecordingWindow.h"

#include <cstdio>

std::string describeArg(const CAttrValue& value) {
    char text[64];
    switch (value.kind()) {
        case CAttrValue::kInt:
            return "i:" + std::to_string(value.getInt());
        case CAttrValue::kReal:
            // %g drops trailing zeros, so 4.0 gives "r:4" and 120.5 gives "r:120.5". This is the
            // form the tests' expected maps use.
            std::snprintf(text, sizeof text, "r:%g", value.getReal());
            return text;
        case CAttrValue::kString:
            return "s:" + utf8(value.getText());
        default:
            return "?";
    }
}

CError* RecordingWindow::record(const char* name, CAttrMap* args) {
    Event event{name, {}};
    // Events bound without arguments pass null and are recorded with an empty map.
    if (args)
        for (const auto& arg : *args) event.args[utf8(arg.key)] = describeArg(arg.value);
    events.push_back(event);
    // The event is appended before the callback runs, so a callback that reads events already
    // finds it there.
    if (onEvent) onEvent(event);
    return nullptr;
}

std::vector<RecordingWindow::Event> RecordingWindow::named(const std::string& name) const {
    std::vector<Event> result;
    for (const Event& event : events)
        if (event.name == name) result.push_back(event);
    return result;
}

// Events whose handlers take an argument map are bound with TRV_BIND_EVENT_ARGS. The last three
// take no arguments.
TRV_CLASS_INFO_BEGIN(RecordingWindow)
    TRV_BIND_EVENT_ARGS("mouse-button", onMouseButton);
    TRV_BIND_EVENT_ARGS("mouse-xbutton", onMouseXbutton);
    TRV_BIND_EVENT_ARGS("mouse-move", onMouseMove);
    TRV_BIND_EVENT_ARGS("mouse-wheel", onMouseWheel);
    TRV_BIND_EVENT_ARGS("key-press", onKeyPress);
    TRV_BIND_EVENT_ARGS("paint", onPaint);
    TRV_BIND_EVENT_ARGS("drop-files", onDropFiles);
    TRV_BIND_EVENT("mouse-exit", onMouseExit);
    TRV_BIND_EVENT("update-pixel-size", onUpdatePixelSize);
    TRV_BIND_EVENT("close-window", onCloseWindow);
TRV_CLASS_INFO_END

namespace {
const CCreatorTableEntry kRecordingWindowCreators[] = {
    creatorRow<RecordingWindow>("test:recording-window"),
    TRV_CREATOR_END,
};
}  // namespace

void RecordingWindow::registerClass() { registerTestCreators(kRecordingWindowCreators); }
