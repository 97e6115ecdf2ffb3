/*
 * Provides the event-recording object and the helpers of BindingLinkTest, which build
 * binding-layer objects below the editor's "ui" object. The class-info block routes the "hit"
 * handler to onHit, and registerOnce makes the "test:binding-link-log" tag creatable before the
 * base SetUp runs. Every helper creates through make, so creation errors show up as test failures
 * unless the caller asks for the text.
 */
#include "Plugin/BindingLinkSupport.h"

#include "Core/CStringArray.h"

TRV_CLASS_INFO_BEGIN(bindinglink::TestEventLog)
    TRV_BIND_EVENT_ARGS("hit", onHit);
TRV_CLASS_INFO_END

namespace bindinglink {

using wrappertest::errorLines;
using wrappertest::toStd;

namespace {

// The table is a static local, so its entries stay alive for the whole run while every SetUp calls
// this.
void registerOnce() {
    static const CCreatorTableEntry kTable[] = {
        creatorRow<TestEventLog>("test:binding-link-log"),
        TRV_CREATOR_END,
    };
    linktest::registerCreatorsOnce(kTable);
}

}  // namespace

// The event "group-change" carrying index 0 records "group-change 0"; with a title "T" and a text
// "x" added it records "group-change 0 [T] x".
CError* TestEventLog::onHit(CAttrMap& args) {
    std::string record = toStd(args.getOrCreate("event-name")->value.getText());
    if (const auto* index = args.findAttr("index")) record += " " + toStd(index->getText());
    if (const auto* title = args.findAttr("message-title")) record += " [" + toStd(title->getText()) + "]";
    if (const auto* text = args.findAttr("message-text")) record += " " + toStd(text->getText());
    records.push_back(record);
    return nullptr;
}

// Swapping hands the records out without copying them and leaves the log empty for the next take.
std::vector<std::string> TestEventLog::take() {
    std::vector<std::string> out;
    out.swap(records);
    return out;
}

void BindingLinkTest::SetUp() {
    // The log's creator is registered before the base SetUp builds the editor.
    registerOnce();
    UIParamLinkTest::SetUp();
    CAudioParamCollector* collector = w->collector();
    groupSel = collector->getParam(CString(kGroupSel));
    freq = collector->getParam(CString(kFreq));
    slope = collector->getParam(CString(kSlope));
    ASSERT_TRUE(groupSel && freq && slope);
}

CAttrMap BindingLinkTest::attrMap(const Attrs& attrs) {
    CAttrMap map;
    for (const auto& [key, text] : attrs) map.getOrCreate(key)->value.setFromText(CString(text));
    return map;
}

CWindowSharedData* BindingLinkTest::viewWorld(const char* dragPrecision, const char* wheelPrecision,
                                             const char* shiftPrecision, CObject* ui) {
    // A null ui falls back to the test editor's own "ui" object.
    if (!ui) ui = editor->ui;
    auto* shared = make<CWindowSharedData>(ui, "ui:window-shared-data", "window-shared-data", {});
    make<CObject>(ui, "ui:value-list-manual", "color-list", {});
    // The color list is made first because the palette names it by its full path.
    make<CObject>(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.color-list"}});
    make<CObject>(ui, "ui:global-settings", "global-settings",
                  {{"drag-precision", dragPrecision},
                   {"mouse-wheel-precision", wheelPrecision},
                   {"shift-key-precision", shiftPrecision}});
    return shared;
}

TestEventLog* BindingLinkTest::eventLog(const char* name, const char* target,
                                        std::initializer_list<const char*> events) {
    auto* log = make<TestEventLog>(editor->ui, "test:binding-link-log", name, {});
    if (!log) return nullptr;
    for (const char* event : events) log->listenObject(CString(target), CString(event), CString("hit"));
    return log;
}

CValueList* BindingLinkTest::valueList(const char* name, std::initializer_list<const char*> items) {
    auto* list = make<CValueList>(editor->ui, "ui:value-list-manual", name, {});
    if (!list) return nullptr;
    CStringArray texts;
    for (const char* item : items) texts.addCopy(CString(item));
    // errorLines turns the result of setItems into text, so any rejected item fails the test.
    EXPECT_EQ(errorLines(list->setItems(texts)), "");
    return list;
}

CParamGroupSelector* BindingLinkTest::groupSelector(const char* name, bool withParam, const char* listPath) {
    Attrs attrs = {{"interface-client", "ui.interface-client"}};
    // An empty listPath adds no "active-groups-list" attribute.
    if (*listPath) attrs.push_back({"active-groups-list", listPath});
    auto* selector = make<CParamGroupSelector>(editor->ui, "ui:param-group-selector", name, attrs);
    if (!selector || !withParam) return selector;
    // The bridge is made only when no "groupsel" child exists yet, so a second selector with a
    // parameter reuses the first one's bridge.
    if (!editor->ui->findChild(CString("groupsel"))) bridge("groupsel", kGroupSel);
    uiParam(selector, "ui-param-group", {{"bridge", "ui.groupsel"}});
    return selector;
}

}  // namespace bindinglink
