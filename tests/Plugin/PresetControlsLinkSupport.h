#pragma once

// The editor's preset controls (plug-in control, A/B button, instance
// preset selector, undo history view) on an editor linked to the shipped
// instance: the view world below "ui" with the root view "ui.main", the
// run-time templates of tests/data/UI/Controls/PresetControls.xml, and
// application data in a temporary folder.
//
//   CPluginControl* c = pluginControl({{"param-registry", "plugin.param-registry"}});
//   auto* ab = fromTemplate<CButtonAB>("test:ab-button", "ab");
//   ab->runEvent(CString("mouse-release"));

#include <string>
#include <vector>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Plugin/BindingLinkSupport.h"
#include "Plugin/WrapperParamSupport.h"
#include "UI/CPluginControl.h"
#include "UI/CView.h"

namespace presetlink {

using uiparamlink::Attrs;

inline const char* const kRegistry = "plugin.param-registry";
inline const char* const kABState = "plugin.modMain.ab-state";

class PresetControlsLinkTest : public bindinglink::BindingLinkTest {
public:
    void SetUp() override;

    // The plug-in control "ui.plugin-control" on the editor's client, with
    // these attributes.
    CPluginControl* pluginControl(const Attrs& attrs, std::string* error = nullptr);
    // A child of "ui.main" made from a template of the preset controls.
    template <typename T>
    T* fromTemplate(const char* tmpl, const char* name, const Attrs& attrs = {}, std::string* error = nullptr) {
        T* made = nullptr;
        CAttrMap map = attrMap(attrs);
        const std::string text = wrappertest::errorLines(
            mainView->createChild(&made, CString(tmpl), CString(name), true, nullptr, &map));
        if (error)
            *error = text;
        else
            EXPECT_EQ(text, "") << name;
        return made;
    }
    // Runs what other threads posted to the editor's thread.
    static void pump();
    // An event of an object with these arguments; its error text.
    static std::string run(CObject* object, const char* event, const Attrs& args = {});

    // Factory preset i as the instance's registry gives it.
    CAudioPreset factory(std::int32_t i);
    static std::vector<std::uint8_t> bytesOf(const CAudioPreset& preset);
    // Writes the item "default-preset" (chunk "aprs") of a store.
    static void writeDefaultPreset(CAppData* store, const std::vector<std::uint8_t>& bytes);
    // The chorus depth of group 0 on the audio side.
    double depthNow() { return wrappertest::numbersOf(depth).at(0); }
    // The instance's undo history: position and names.
    linktest::History history();

    wrappertest::CTempAppData appData;
    CAudioParamRegistry* master = nullptr;
    CView* mainView = nullptr;
};

}  // namespace presetlink
