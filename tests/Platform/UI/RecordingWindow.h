#pragma once

// A window as far as its native surface sees it: every window event it
// receives is recorded with its arguments. Shared by the tests of the
// platform layer's back-ends.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/ObjectTestSupport.h"

class RecordingWindow : public CObject {
    TRV_OBJECT_CLASS(RecordingWindow, CObject)
public:
    // Arguments by name, each as "i:<int>", "r:<real>" or "s:<text>".
    using Args = std::map<std::string, std::string>;
    struct Event {
        std::string name;
        Args args;
        bool operator==(const Event& other) const = default;
    };

    // Registers the class (tag "test:recording-window") with the test
    // program's creators.
    static void registerClass();

    CError* record(const char* name, CAttrMap* args);
    virtual CError* onMouseButton(CAttrMap& args) { return record("mouse-button", &args); }
    virtual CError* onMouseXbutton(CAttrMap& args) { return record("mouse-xbutton", &args); }
    virtual CError* onMouseMove(CAttrMap& args) { return record("mouse-move", &args); }
    virtual CError* onMouseWheel(CAttrMap& args) { return record("mouse-wheel", &args); }
    virtual CError* onKeyPress(CAttrMap& args) { return record("key-press", &args); }
    virtual CError* onPaint(CAttrMap& args) { return record("paint", &args); }
    virtual CError* onDropFiles(CAttrMap& args) { return record("drop-files", &args); }
    virtual CError* onMouseExit() { return record("mouse-exit", nullptr); }
    virtual CError* onUpdatePixelSize() { return record("update-pixel-size", nullptr); }
    virtual CError* onCloseWindow() { return record("close-window", nullptr); }

    // The events named name, in order.
    std::vector<Event> named(const std::string& name) const;

    std::vector<Event> events;
    std::function<void(const Event&)> onEvent;
};

// An argument as "i:<int>", "r:<real>" or "s:<text>".
std::string describeArg(const CAttrValue& value);
