#pragma once

// The objects of the parameter-binding layer (group selectors, group
// controllers, min/max pairs, drag controllers) on an editor linked to the
// shipped instance (uiparamlink::UIParamLinkTest), with a recorder of the
// events they fire.
//
//   TestEventLog* log = eventLog("log", "ui.selector", {"group-change"});
//   CParamGroupSelector* s = make<CParamGroupSelector>(editor->ui, "ui:param-group-selector", "selector", {...});
//   log->take();   // {"group-change 0"}

#include <initializer_list>
#include <string>
#include <vector>

#include "Plugin/UIParamLinkSupport.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"
#include "UI/CWindowSharedData.h"

namespace bindinglink {

using uiparamlink::Attrs;

// "test:binding-link-log": its handler "hit" records each event it is
// subscribed to as "<event-name>", followed by " <index>" when the event
// carries "index", " [<message-title>]" and " <message-text>" when it
// carries those.
class TestEventLog : public CObject {
    TRV_OBJECT_CLASS(TestEventLog, CObject)
public:
    virtual CError* onHit(CAttrMap& args);
    // The records so far; empty afterwards.
    std::vector<std::string> take();
    std::vector<std::string> records;
};

// Shipped parameters used beside those of uiparamlink: the group the
// editor shows, the chorus rate and the wet low-pass slope (per group,
// discrete 0..2, "Off;LP-6dB;LP-12dB").
inline const char* const kGroupSel = "plugin.modMain.groupsel";
inline const char* const kFreq = "plugin.modMain.modChorus.freq";
inline const char* const kSlope = "plugin.modMain.modChorus.modLP.index";

class BindingLinkTest : public uiparamlink::UIParamLinkTest {
public:
    void SetUp() override;

    // An object of the tag below parent with its passes run; the error text
    // goes to error (a failure of the test when error is null).
    template <typename T>
    T* make(CObject* parent, const char* tag, const char* name, const Attrs& attrs, std::string* error = nullptr) {
        T* made = nullptr;
        CAttrMap map = attrMap(attrs);
        const std::string text =
            wrappertest::errorLines(parent->createChild(&made, CString(tag), CString(name), false, nullptr, &map));
        if (error)
            *error = text;
        else
            EXPECT_EQ(text, "") << name;
        return made;
    }
    // A log "ui.<name>" subscribed to these events of the object at target
    // (a full name; the object may come later).
    TestEventLog* eventLog(const char* name, const char* target, std::initializer_list<const char*> events);
    // A value list "ui.<name>" holding these items.
    CValueList* valueList(const char* name, std::initializer_list<const char*> items);
    // A group selector "ui.<name>" on the editor's client, its group held by
    // the group parameter when withParam (the bridge "ui.groupsel" is made
    // when missing), its choice restricted by the list at listPath when given.
    CParamGroupSelector* groupSelector(const char* name, bool withParam, const char* listPath = "");

    // The view world of an editor below "ui" (the test's editor's, or the
    // one given): the window shared data "ui.window-shared-data", the
    // palette "ui.palette" over "ui.color-list" and the global settings
    // "ui.global-settings" with the three precisions at these settings
    // (0..1).
    CWindowSharedData* viewWorld(const char* dragPrecision, const char* wheelPrecision = "0",
                                 const char* shiftPrecision = "0", CObject* ui = nullptr);

    static CAttrMap attrMap(const Attrs& attrs);

    CAudioParam* groupSel = nullptr;
    CAudioParam* freq = nullptr;
    CAudioParam* slope = nullptr;
};

}  // namespace bindinglink
