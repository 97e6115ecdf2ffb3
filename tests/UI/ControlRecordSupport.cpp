/*
 * Gives tests a record of what a view's commands did. ControlRecorder turns its "record" and
 * "heard" events into text lines that take() hands over. makeRecorder registers the recorder's tag
 * and creates it under a parent. recordEvent and failEvent give a view a "ui:view-command" for one
 * event. Because recordEvent's command targets the absolute path "ui.recorder", it only reaches a
 * recorder that makeRecorder created under the object named "ui".
 */
#include "UI/ControlRecordSupport.h"

#include <gtest/gtest.h>

#include "Core/ObjectTestSupport.h"

// Binds the event names "record" and "heard" to the handlers below, which receive the event's
// argument map.
TRV_CLASS_INFO_BEGIN(ControlRecorder)
    TRV_BIND_EVENT_ARGS("record", onRecord);
    TRV_BIND_EVENT_ARGS("heard", onHeard);
TRV_CLASS_INFO_END

namespace {

const CCreatorTableEntry kControlRecordSupportCreators[] = {
    creatorRow<ControlRecorder>("test:control-recorder"),
    TRV_CREATOR_END,
};

// Builds an attribute map from text pairs and creates the child through the parent. A non-empty
// error fails the test, labelled with the child's name, and the returned pointer can then be null.
CObject* makeObject(CObject* parent, const char* tag, const std::string& name,
                    std::initializer_list<std::pair<const char*, const char*>> attrs) {
    CAttrMap map;
    for (const auto& [key, text] : attrs) map.getOrCreate(key)->value.setFromText(CString(text));
    CObject* made = nullptr;
    EXPECT_EQ(takeErrorText(parent->createChild(&made, CString(tag), CString(name.c_str()), false, nullptr, &map)),
              "")
        << name;
    return made;
}

}  // namespace

CError* ControlRecorder::onRecord(CAttrMap& args) {
    const CAttrValue* what = args.findAttr("what");
    std::string line = what ? utf8(what->getText()) : "?";
    // "what" is skipped because it already leads the line, so it appears once. With
    // what=popup-result, index=2 and text=C, the line is "popup-result index=2 text=C".
    for (const auto& node : args) {
        if (node.key.equals("what")) continue;
        line += " " + utf8(node.key) + "=" + utf8(node.value.getText());
    }
    records.push_back(line);
    return nullptr;
}

CError* ControlRecorder::onHeard(CAttrMap& args) {
    const CAttrValue* name = args.findAttr("event-name");
    records.push_back(name ? utf8(name->getText()) : "?");
    return nullptr;
}

// Swapping hands over the recorded lines and leaves records empty, so the next take only sees
// later events.
std::vector<std::string> ControlRecorder::take() {
    std::vector<std::string> out;
    out.swap(records);
    return out;
}

// The listener's handler is "heard", so onHeard receives the event and stores its "event-name".
void ControlRecorder::listenTo(CObject* object, const char* event) {
    listenObject(object->getFullName(), CString(event), CString("heard"));
}

ControlRecorder* makeRecorder(CObject* parent) {
    registerTestCreators(kControlRecordSupportCreators);
    return static_cast<ControlRecorder*>(makeObject(parent, "test:control-recorder", "recorder", {}));
}

void recordEvent(CObject* view, const char* event, const char* forwarded) {
    // The command is named "record-<event>", so each event gets its own command on the view. The
    // listed forwarded arguments go on to "record" alongside "what".
    CObject* command = makeObject(view, "ui:view-command", std::string("record-") + event,
                                  {{"on-event", event},
                                   {"run-event", "record"},
                                   {"run-event-target", "ui.recorder"},
                                   {"run-event-params", "."},
                                   {"run-event-forward-params", forwarded}});
    // The "what" parameter is only added when the command was made. Its value is the event name,
    // which becomes the start of the recorded line.
    if (command) makeObject(command, "ui:param-data", "what", {{"attr", "what"}, {"value", event}});
}

// The command runs "no-such-event" on the view itself ("."), which gives a command whose run
// fails.
void failEvent(CObject* view, const char* event) {
    makeObject(view, "ui:view-command", std::string("fail-") + event,
               {{"on-event", event}, {"run-event", "no-such-event"}, {"run-event-target", "."}});
}
