/*
 * Fixture for the preset-control tests. SetUp registers the control-test resources, checks the
 * temporary application data and runs the binding-link setup. It then makes the root view
 * "ui.main" and loads PresetControls.xml, so its templates exist before a test makes controls. The
 * helpers run events, pump the run loop, take factory presets and their bytes, and write the
 * default-preset item.
 */
#include "Plugin/PresetControlsLinkSupport.h"

#include "Audio/AudioParamTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceTable.h"
#include "Other/MessageBytes.h"
#include "Platform/CRunLoop.h"

extern const CResourceTableEntry gControlTestResources[];

namespace presetlink {

using wrappertest::errorLines;

void PresetControlsLinkTest::SetUp() {
    // A function-local static is initialised once per process, so the table is registered only
    // once although SetUp runs for every test.
    static const bool registered = [] {
        CResourceTable::registerAll(gControlTestResources);
        return true;
    }();
    (void)registered;
    ASSERT_TRUE(appData.ok());
    BindingLinkTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that call, so this stops before w and
    // editor are used.
    if (HasFatalFailure()) return;
    master = w->paramRegistry;
    ASSERT_NE(master, nullptr);
    viewWorld("0");
    mainView = make<CView>(editor->ui, "ui:view", "main", {{"is-root-view", "true"}, {"width", "400"}, {"height", "300"}});
    ASSERT_NE(mainView, nullptr);
    ASSERT_EQ(errorLines(editor->ui->loadXMLData(CString("PresetControls.xml"), false)), "");
    // Clears what setup recorded, so a test sees only what its own steps cause.
    editor->recorder.clear();
}

CPluginControl* PresetControlsLinkTest::pluginControl(const Attrs& attrs, std::string* error) {
    // Every plug-in control gets the editor's interface client; the caller's attributes are
    // appended after it.
    Attrs all = {{"interface-client", "ui.interface-client"}};
    all.insert(all.end(), attrs.begin(), attrs.end());
    return make<CPluginControl>(editor->ui, "ui:plugin-control", "plugin-control", all, error);
}

void PresetControlsLinkTest::pump() {
    CRunLoop* loop = CRunLoop::acquireCurrent();
    // The loop is acquired for the pump and released after it.
    loop->pump();
    loop->release();
}

std::string PresetControlsLinkTest::run(CObject* object, const char* event, const Attrs& args) {
    CAttrMap map = attrMap(args);
    return errorLines(object->runEvent(CString(event), map));
}

CAudioPreset PresetControlsLinkTest::factory(std::int32_t i) { return wrappertest::acquiredPresetOf(master, true, i); }

std::vector<std::uint8_t> PresetControlsLinkTest::bytesOf(const CAudioPreset& preset) {
    return msgbytes::toVector(paramtest::savedRecord(preset));
}

void PresetControlsLinkTest::writeDefaultPreset(CAppData* store, const std::vector<std::uint8_t>& bytes) {
    CByteBuffer buffer;
    buffer.append(bytes.data(), std::uint32_t(bytes.size()));
    store->write(CString("default-preset"), buffer, nullptr, CAppData::kChunkPreset);
}

linktest::History PresetControlsLinkTest::history() { return linktest::historyOf(w->interfaceBase); }

}  // namespace presetlink
