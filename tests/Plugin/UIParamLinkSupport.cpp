/*
 * Implements the UIParamLinkTest fixture. SetUp registers the test owner class and test resources
 * once per process, builds a bound test instance, loads the UIParamTest.xml definitions, fetches
 * the shipped parameters and lends the three test parameters their descriptions. It then links an
 * editor, ticks it once and clears its recorder. The helpers create bridges, owners and UI params
 * below the editor's "ui" through createChild, with attribute maps built from text pairs, and
 * report creation errors as test failures. TearDown releases the editor before the instance, then
 * destroys the definitions.
 */
#include "Plugin/UIParamLinkSupport.h"

#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Core/CApplication.h"
#include "Core/CResourceTable.h"
#include "UI/CDynamicPalette.h"

extern const CResourceTableEntry gPluginTestResources[];

TRV_CLASS_INFO_BEGIN(uiparamlink::TestParamOwner)
TRV_CLASS_INFO_END

namespace uiparamlink {

using wrappertest::errorLines;
using wrappertest::toStd;

namespace {

void registerOnce() {
    static const CCreatorTableEntry kTable[] = {
        creatorRow<TestParamOwner>("test:uiparam-link-owner"),
        TRV_CREATOR_END,
    };
    // The static's initialiser runs only on the first call, so later tests' SetUp skip the
    // registration and a registration error is reported once.
    static const bool done = [] {
        EXPECT_EQ(errorLines(CClassRegistry::registerCreators(kTable)), "");
        CResourceTable::registerAll(gPluginTestResources);
        return true;
    }();
    (void)done;
}

CAttrMap attrMap(const Attrs& attrs) {
    CAttrMap map;
    // Each text is parsed by setFromText; a repeated key reuses the same entry, so its last text
    // wins.
    for (const auto& [key, text] : attrs) map.getOrCreate(key)->value.setFromText(CString(text));
    return map;
}

}  // namespace

void UIParamLinkTest::SetUp() {
    registerOnce();
    w = wrappertest::makeBoundWrapper();
    ASSERT_TRUE(w);
    ASSERT_EQ(errorLines(CApplication::initRootObject(&definitions, CString("UIParamTest.xml"))), "");
    CAudioParamCollector* collector = w->collector();
    depth = collector->getParam(CString(kDepth));
    bypass = collector->getParam(CString(kBypass));
    groupNames = collector->getParam(CString(kGroupNames));
    pair = lend(kPair, "pair");
    blob = lend(kBlob, "blob");
    five = lend(kFive, "five");
    // The tick takes the link's start-up traffic, and clearing the recorder afterwards leaves
    // sent() counting only what a test causes.
    editor = std::make_unique<linktest::EditorLink>(*w);
    editor->tick();
    editor->recorder.clear();
}

void UIParamLinkTest::TearDown() {
    // The editor was made from *w, so it goes before the instance.
    editor.reset();
    w.reset();
    CObject::destroy(definitions);
}

CParamBridge* UIParamLinkTest::bridge(const char* name, const char* param, const char* client) {
    CAttrMap map = attrMap({{"interface-client", client}, {"param", param}});
    CParamBridge* made = nullptr;
    EXPECT_EQ(errorLines(editor->ui->createChild(&made, CString("ui:param-bridge"), CString(name), false, nullptr,
                                                    &map)),
              "");
    // The tick lets the bridge take the audio side's answers to its subscription before it is
    // returned.
    editor->tick();
    return made;
}

TestParamOwner* UIParamLinkTest::owner(const char* name) {
    TestParamOwner* made = nullptr;
    CAttrMap map;
    EXPECT_EQ(errorLines(editor->ui->createChild(&made, CString("test:uiparam-link-owner"), CString(name), false,
                                                    nullptr, &map)),
              "");
    return made;
}

CUIParam* UIParamLinkTest::uiParam(CObject* parent, const char* name, const Attrs& attrs, std::string* error) {
    CAttrMap map = attrMap(attrs);
    CUIParam* made = nullptr;
    const std::string text =
        errorLines(parent->createChild(&made, CString("ui:ui-param"), CString(name), false, nullptr, &map));
    // A caller that asks for the text gets it and judges it; otherwise any error fails the test.
    if (error)
        *error = text;
    else
        EXPECT_EQ(text, "") << name;
    return made;
}

CAudioParam* UIParamLinkTest::lend(const char* name, const char* definition) {
    auto* def = dynamic_cast<CAudioParamDef*>(definitions->findChild(CString(definition)));
    EXPECT_NE(def, nullptr) << definition;
    CAudioParam* param = w->collector()->getParam(CString(name));
    // Without the definition the parameter is returned with its own description; the expectation
    // above has already failed.
    if (!def) return param;
    CAudioParamWriteContext context;
    param->setInfo(&def->info, nullptr, context);
    return param;
}

void UIParamLinkTest::giveEmptyPaletteList() {
    CDynamicPaletteRecords none;
    CByteBuffer bytes;
    ASSERT_EQ(errorLines(CDynamicPalette::writeParamRecords(none, bytes)), "");
    CAudioParam* param = w->collector()->getParam(CString("plugin.modMain.uicolor-params.palette"));
    ASSERT_NE(param, nullptr);
    CAudioParamWriteContext context;
    param->setRawData(0, 0, static_cast<CByteBuffer&&>(bytes), nullptr, nullptr, context);
}

std::vector<std::string> UIParamLinkTest::entries() {
    std::vector<std::string> names = linktest::historyOf(w->interfaceBase).names;
    // The first entry, "Undo history start", is dropped; an empty history stays empty.
    if (!names.empty()) names.erase(names.begin());
    return names;
}

}  // namespace uiparamlink
