// The quick preset selector of an editor linked to the shipped instance,
// choosing the editor's colour schemes from the instance's colour registry:
// the entries of the factory and user lists (written here to a temporary
// global store), choosing and stepping as "activate-preset" messages, the
// title from the scheme-name parameter, reloading after another writer, and
// scheme files loaded and saved through a scripted file dialog. Schemes are
// captured from the colour registry and renamed, so the audio side accepts
// them and its scheme-name parameter takes the chosen name.

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/AudioParamTestSupport.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "Core/CScopedLock.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/MessageBytes.h"
#include "Core/FileTestSupport.h"
#include "Core/LargestAllocation.h"
#include "Platform/CRunLoop.h"
#include "Plugin/BindingLinkSupport.h"
#include "Plugin/OtherProcessSupport.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/CView.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/ScriptedLauncher.h"

namespace {

// A selector that records what its error window would show instead of
// opening one ("test:qps-selector").
class TestSelector : public CQuickPresetSelector {
    TRV_OBJECT_CLASS(TestSelector, CQuickPresetSelector)
public:
    CError* onPopupToggle(CAttrMap& args) override {
        const CAttrValue* message = args.findAttr("title-message");
        shown.push_back(message ? wrappertest::toStd(message->getText()) : std::string("(none)"));
        return nullptr;
    }
    std::vector<std::string> shown;
};

}  // namespace

TRV_CLASS_INFO_BEGIN(TestSelector)
TRV_CLASS_INFO_END

namespace {

using linktest::kToAudio;
using uiparamlink::Attrs;
using wrappertest::errorLines;
using wrappertest::toStd;
using Texts = std::vector<std::string>;
using paramtest::bankListItem;
using paramtest::compressedChunk;
using paramtest::savedRecord;

const char* const kQuickPresetSelectorLinkRegistry = "plugin.param-registry-uicolor";
const char* const kModeName = "plugin.modMain.uicolor-params.mode-name";
const char* const kQuickPresetSelectorLinkPaletteParam = "plugin.modMain.uicolor-params.palette";
const char* const kSeparator = "[IMG=is.button#HR:Action]";
const char* const kFactoryItem = "uicolor-presets";
const char* const kUserItem = "uicolor-presets-user";

Texts quickPresetSelectorLinkTexts(const CStringArray& array) {
    Texts out;
    for (const CString* s : array) out.push_back(toStd(*s));
    return out;
}

std::vector<std::uint8_t> vectorOf(const CByteBuffer& bytes) { return msgbytes::toVector(bytes); }

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The outside-input faults, each made from the good content of a chunk (the
// content of the last row holds a count far larger than its data).
struct QuickPresetSelectorLinkDamage {
    const char* what;
    std::vector<std::uint8_t> (*make)(const CByteBuffer& good, const CByteBuffer& overCount, std::uint32_t id);
};
const QuickPresetSelectorLinkDamage kDamages[] = {
    {"truncated",
     [](const CByteBuffer& good, const CByteBuffer&, std::uint32_t id) {
         std::vector<std::uint8_t> bytes = vectorOf(compressedChunk(good, id));
         bytes.resize(bytes.size() / 2);
         return bytes;
     }},
    {"wrong chunk id",
     [](const CByteBuffer& good, const CByteBuffer&, std::uint32_t) {
         return vectorOf(compressedChunk(good, CAudioPresetBank::kChunkId));
     }},
    {"bad check value",
     [](const CByteBuffer& good, const CByteBuffer&, std::uint32_t id) {
         std::vector<std::uint8_t> bytes = vectorOf(compressedChunk(good, id));
         bytes[8] ^= 0x5A;
         return bytes;
     }},
    {"content cut short",
     [](const CByteBuffer& good, const CByteBuffer&, std::uint32_t id) {
         return vectorOf(compressedChunk(CByteBuffer(good.data(), good.size() - 3), id));
     }},
    {"count larger than the data",
     [](const CByteBuffer&, const CByteBuffer& overCount, std::uint32_t id) {
         return vectorOf(compressedChunk(overCount, id));
     }},
    {"a declared size its data cannot hold",
     [](const CByteBuffer& good, const CByteBuffer&, std::uint32_t id) {
         std::vector<std::uint8_t> bytes = vectorOf(compressedChunk(good, id));
         const std::uint8_t size[4] = {0x00, 0x00, 0xC0, 0x03};  // 60 MiB, with a valid check value
         const std::uint32_t check = std::uint32_t(adler32(1, size, 4));
         for (int i = 0; i < 4; ++i) {
             bytes[4 + std::size_t(i)] = size[i];
             bytes[8 + std::size_t(i)] = std::uint8_t(check >> (8 * i));
         }
         return bytes;
     }},
};

class QuickPresetSelectorLinkTest : public bindinglink::BindingLinkTest {
protected:
    void SetUp() override {
        static const CCreatorTableEntry kTable[] = {
            creatorRow<TestSelector>("test:qps-selector"),
            TRV_CREATOR_END,
        };
        linktest::registerCreatorsOnce(kTable);
        ASSERT_TRUE(appData.ok());
        ASSERT_TRUE(temp.ok());
        BindingLinkTest::SetUp();
        if (HasFatalFailure()) return;
        loop = CRunLoop::acquireCurrent();
        CObject* ui = editor->ui;
        make<CObject>(ui, "ui:window-shared-data", "window-shared-data", {});
        make<CObject>(ui, "ui:global-settings", "global-settings", {});
        openPalette();
        mainView = make<CView>(editor->ui, "ui:view", "main",
                               {{"is-root-view", "true"}, {"width", "400"}, {"height", "300"}});
        ASSERT_NE(mainView, nullptr);
        ASSERT_NE(bridge("uicolor-modename-bridge", kModeName), nullptr);
        registry = dynamic_cast<CAudioParamRegistry*>(w->collector()->findRegistry(CString(kQuickPresetSelectorLinkRegistry)));
        ASSERT_NE(registry, nullptr);
    }
    void TearDown() override {
        if (loop) {
            loop->pump();
            loop->release();
        }
        BindingLinkTest::TearDown();
    }

    // The editor's palette "ui.palette", built as the data-set loader builds
    // it: its UI param on the palette parameter and an editable colour
    // "Panel" (tone 336699).
    void openPalette() {
        CObject* ui = editor->ui;
        make<CObject>(ui, "ui:value-list-manual", "color-list", {});
        ASSERT_NE(bridge("palette-bridge", kQuickPresetSelectorLinkPaletteParam), nullptr);
        CObject* object = nullptr;
        ASSERT_EQ(errorLines(ui->addChild(&object, CString("ui:dynamic-palette"), CString("palette"), false)), "");
        palette = dynamic_cast<CDynamicPalette*>(object);
        ASSERT_NE(palette, nullptr);
        errorLines(palette->setAttribute(CString("color-list"), CString("ui.color-list"), false));
        ASSERT_EQ(errorLines(palette->init()), "");
        ASSERT_EQ(errorLines(palette->initAttrs()), "");
        CAttrMap paramAttrs = attrMap({{"bridge", "ui.palette-bridge"}});
        CUIParam* param = nullptr;
        ASSERT_EQ(errorLines(palette->createChild(&param, CString("ui:ui-param"), CString("ui-param-palette"), false,
                                                     nullptr, &paramAttrs)),
                  "");
        CAttrMap colorAttrs = attrMap({{"palette", "ui.palette"},
                                       {"tone", "336699"},
                                       {"brightness", "2"},
                                       {"contrast", "0.5"},
                                       {"opacity", "1"},
                                       {"gradient-size", "2"},
                                       {"editable-features", "bt"}});
        ASSERT_EQ(errorLines(palette->createChild(&panel, CString("ui:dynamic-color"), CString("Panel"), false,
                                                     nullptr, &colorAttrs)),
                  "");
        ASSERT_EQ(errorLines(palette->initChilds()), "");
        palette->setState(CObject::kStateBuilt);
    }

    // The colour registry's current state as a scheme of that name.
    CAudioPreset scheme(const char* name) {
        CWriteSeqBuffer out;
        EXPECT_EQ(errorLines(registry->acquirePreset(false, -1, -1, out)), "");
        CByteBuffer bytes;
        out.getData(bytes);
        CMemoryReader reader(bytes);
        CAudioPreset preset;
        EXPECT_EQ(errorLines(preset.load(reader)), "");
        preset.name = name;
        return preset;
    }
    // A bank of schemes, each from the registry's state, named "Oncl:<n>".
    CAudioPresetBank bank(std::initializer_list<const char*> names) {
        CAudioPresetBank made;
        made.name = "Schemes";
        for (const char* name : names) made.presets.addCopy(scheme((std::string("Oncl:") + name).c_str()));
        return made;
    }
    void writeList(const char* item, const std::vector<CAudioPresetBank>& banks, void* sender = nullptr) {
        appData.global()->write(CString(item), bankListItem(banks), sender, CAppData::kChunkList);
    }
    // The product's selector "ui.main.<name>" on the colour registry, with a
    // title param on the scheme-name bridge unless withTitle is false.
    TestSelector* selector(const char* name = "selector", Attrs extra = {}, bool withTitle = true,
                           const char* titleBridge = "ui.uicolor-modename-bridge", const char* titleGroup = nullptr) {
        Attrs attrs = {{"interface-client", "ui.interface-client"},
                       {"param-registry", kQuickPresetSelectorLinkRegistry},
                       {"store-name", kFactoryItem},
                       {"store-name-user", kUserItem},
                       {"is-global-data", "true"},
                       {"preset-file-ext", "ccf"},
                       {"preset-file-descr", "Tarvelo compressed color file"},
                       {"preset-file-defpath", "/defpath-colors"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        auto* made = make<TestSelector>(mainView, "test:qps-selector", name, attrs);
        if (made && withTitle) {
            Attrs titleAttrs = {{"bridge", titleBridge}};
            if (titleGroup) titleAttrs.push_back({"group-selector", titleGroup});
            EXPECT_NE(uiParam(made, "ui-param-title", titleAttrs), nullptr);
        }
        editor->tick();
        return made;
    }
    static Texts entries(TestSelector* s) {
        CStringArray out;
        s->getItemTexts(0, out);
        return quickPresetSelectorLinkTexts(out);
    }
    static std::string attrsOf(TestSelector* s, std::int32_t item) {
        CStringMap attrs;
        EXPECT_EQ(errorLines(s->getItemAttrs(0, item, attrs)), "");
        const CString* list = attrs.findValue(CString("selected-list"));
        const CString* index = attrs.findValue(CString("selected-index"));
        return (list ? toStd(*list) : "-") + " " + (index ? toStd(*index) : "-");
    }
    // Chooses as the popup does: the entry's attributes with its index.
    std::string choose(TestSelector* s, std::int32_t item) {
        CStringMap attrs;
        errorLines(s->getItemAttrs(0, item, attrs));
        CAttrMap args;
        for (auto& node : attrs) args.getOrCreate(node.key)->value.setText(node.value);
        args.getOrCreate("index")->value.setInt(item);
        const std::string error = errorLines(s->runEvent(CString("popup-result"), args));
        editor->tick();
        return error;
    }
    std::string step(TestSelector* s, std::int32_t by) {
        const std::string error = errorLines(s->selectNextItem(by, true));
        editor->tick();
        return error;
    }
    // The scheme names and groups of the "activate-preset" messages since
    // the last call.
    struct Sent {
        std::vector<std::string> names;
        std::vector<std::uint32_t> groups;
    };
    Sent takeSent() {
        Sent out;
        for (const linktest::LinkMessage& m : editor->recorder.messages()) {
            if (m.direction != kToAudio || m.name != "activate-preset") continue;
            linktest::PayloadReader reader(m.payload);
            reader.u32();
            out.groups.push_back(reader.u32());
            out.names.push_back(reader.str());
        }
        editor->recorder.clear();
        return out;
    }
    std::vector<std::string> sentNames() { return takeSent().names; }
    // The scheme name as the audio side holds it.
    std::string modeName() {
        CAudioParam* param = w->collector()->getParam(CString(kModeName));
        return param ? toStd(param->getStringValue(0, 0)) : "(none)";
    }
    // Sets the scheme name from the editor, as another view would; the
    // audio side takes it at once, its answers wait for a tick.
    void setModeName(TestSelector* s, const char* name, bool tick = true) {
        auto* title = dynamic_cast<CUIParam*>(s->findChild(CString("ui-param-title")));
        ASSERT_NE(title, nullptr);
        title->setValueText(0, CString(name), 0);
        if (tick) editor->tick();
    }
    std::string title(TestSelector* s) { return toStd(s->getAttrStr("title")); }
    // Runs the UI loop until nothing is left: posted calls, readable pipes,
    // bridged events.
    void settle() {
        for (int i = 0; i < 50; ++i)
            if (loop->runReadyWatches() + loop->pump() == 0) return;
    }
    std::string path(const char* name) const { return temp.path() + "/" + name; }
    std::string runFileEvent(TestSelector* s, const char* event, const std::string& folder, const char* fileName) {
        CAttrMap args;
        args.getOrCreate("path")->value.setText(CString::fromUtf8(folder.c_str()));
        if (fileName) args.getOrCreate("filename")->value.setText(CString::fromUtf8(fileName));
        return errorLines(s->runEvent(CString(event), args));
    }
    static CByteBuffer rawOf(CAudioParam* param) {
        CScopedLock<CRecursiveMutex> lock(param->mutex);
        return param->values.getData().getRaw(CAudioParamValueBlock::idOf(param->values.getGroupValues(0)[0]));
    }

    apptest::CTempAppData appData;
    filetest::TempFolder temp;
    CRunLoop* loop = nullptr;
    CView* mainView = nullptr;
    CAudioParamRegistry* registry = nullptr;
    CDynamicPalette* palette = nullptr;
    CDynamicColor* panel = nullptr;
};

}  // namespace

TEST_F(QuickPresetSelectorLinkTest, EntriesOfBothListsAndTheirAttributes) {
    writeList(kFactoryItem, {bank({"A", "B"})});
    writeList(kUserItem, {bank({"C"})});
    TestSelector* s = selector();
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->getRegistryListenId(), CQuickPresetSelector::kNoListenId);
    EXPECT_EQ(entries(s), (Texts{"A", "B", kSeparator, "C"}));
    const Texts attrs = {attrsOf(s, 0), attrsOf(s, 1), attrsOf(s, 2), attrsOf(s, 3)};
    EXPECT_EQ(attrs, (Texts{"preset-list 0", "preset-list 1", "preset-list-user -1", "preset-list-user 0"}));
    EXPECT_EQ(attrsOf(s, -1), "- -");

    // Choosing the separator sends nothing; choosing C sends C to every
    // group (the title param is single-group).
    editor->recorder.clear();
    EXPECT_EQ(choose(s, 2), "");
    EXPECT_TRUE(sentNames().empty());
    EXPECT_EQ(choose(s, 3), "");
    const Sent sent = takeSent();
    EXPECT_EQ(sent.names, Texts{"Oncl:C"});
    EXPECT_EQ(sent.groups, std::vector<std::uint32_t>{0xFFFFFFFFu});

    // An empty user list: no separator. Names show without their prefix.
    writeList(kUserItem, {CAudioPresetBank()});
    CAudioPresetBank named;
    named.presets.addCopy(scheme("Warm:Sunset"));
    named.presets.addCopy(scheme("Night"));
    writeList(kFactoryItem, {named});
    TestSelector* other = selector("other");
    EXPECT_EQ(entries(other), (Texts{"Sunset", "Night"}));
}

TEST_F(QuickPresetSelectorLinkTest, AChosenSchemeReachesTheInstanceAndThePalette) {
    // The scheme "Warm": Panel in a0b0c0, captured from the instance, which
    // then goes back to an empty palette list.
    CAudioParam* paletteParam = w->collector()->getParam(CString(kQuickPresetSelectorLinkPaletteParam));
    ASSERT_NE(paletteParam, nullptr);
    auto givePalette = [&](const CDynamicPaletteRecords& records) {
        CByteBuffer bytes;
        ASSERT_EQ(errorLines(CDynamicPalette::writeParamRecords(records, bytes)), "");
        CAudioParamWriteContext context;
        paletteParam->setRawData(0, 0, static_cast<CByteBuffer&&>(bytes), nullptr, nullptr, context);
    };
    CDynamicPaletteRecords warm;
    CDynamicPaletteRecord* record = warm.addNew();
    record->name = "Panel";
    record->tone = 0xA0B0C0u;
    record->brightness = 2.0;
    record->contrast = 0.5;
    record->opacity = 1.0;
    givePalette(warm);
    const std::vector<std::uint8_t> warmBytes = vectorOf(rawOf(paletteParam));
    writeList(kFactoryItem, {bank({"Warm"})});
    givePalette(CDynamicPaletteRecords());
    editor->tick();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->data->tone, 0x336699u);

    TestSelector* s = selector();
    ASSERT_NE(s, nullptr);
    setModeName(s, "Default");
    ASSERT_EQ(modeName(), "Default");
    ASSERT_EQ(title(s), "Default");

    ASSERT_EQ(choose(s, 0), "");
    EXPECT_EQ(modeName(), "Warm");
    EXPECT_EQ(vectorOf(rawOf(paletteParam)), warmBytes);
    EXPECT_EQ(title(s), "Warm");
    EXPECT_EQ(panel->data->tone, 0xA0B0C0u);
}

TEST_F(QuickPresetSelectorLinkTest, SteppingWrapsAcrossBothListsAndRemembersTheEntry) {
    writeList(kFactoryItem, {bank({"A", "B"})});
    writeList(kUserItem, {bank({"C"})});
    TestSelector* s = selector();
    ASSERT_NE(s, nullptr);
    setModeName(s, "B");
    editor->recorder.clear();

    EXPECT_EQ(step(s, +1), "");
    EXPECT_EQ(modeName(), "C");
    EXPECT_EQ(step(s, +1), "");
    EXPECT_EQ(step(s, -1), "");
    EXPECT_EQ(sentNames(), (Texts{"Oncl:C", "Oncl:A", "Oncl:C"}));

    // A name in neither list: +1 takes entry 1, -1 the last.
    setModeName(s, "Zed");
    EXPECT_EQ(step(s, +1), "");
    setModeName(s, "Zed");
    EXPECT_EQ(step(s, -1), "");
    EXPECT_EQ(sentNames(), (Texts{"Oncl:B", "Oncl:C"}));

    // Equal names in both lists: stepping goes on from the entry chosen
    // last, not back to the first of the name.
    writeList(kFactoryItem, {bank({"A", "X"})});
    writeList(kUserItem, {bank({"X", "C"})});
    TestSelector* twin = selector("twin");
    setModeName(twin, "A");
    editor->recorder.clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(step(twin, +1), "");
    EXPECT_EQ(sentNames(), (Texts{"Oncl:X", "Oncl:X", "Oncl:C"}));
    EXPECT_EQ(twin->getCurrentPosition(), 3);
}

TEST_F(QuickPresetSelectorLinkTest, TitleFollowsTheSchemeNameUnlessTheForcedTitleFilterMatches) {
    writeList(kFactoryItem, {bank({"A"})});
    TestSelector* s = selector("selector", {{"forced-title", "Custom"}, {"forced-title-filter", "Off*"}});
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* modeName;
        const char* forced;
        const char* title;
    };
    const Case cases[] = {
        {"Off Blue", "Custom", "Custom"},
        {"Dark", "Custom", "Dark"},
        {"Off", "Custom", "Custom"},
        {"off Blue", "Custom", "off Blue"},
        {"Off Blue", "", "Off Blue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modeName) + " / " + c.forced);
        ASSERT_EQ(errorLines(s->setAttribute(CString("forced-title"), CString(c.forced), true)), "");
        setModeName(s, c.modeName);
        EXPECT_EQ(title(s), c.title);
    }

    // Without a title param the forced title shows, and neither choosing
    // nor stepping sends anything.
    TestSelector* bare = selector("bare", {{"forced-title", "Custom"}}, false);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(title(bare), "Custom");
    EXPECT_FALSE(bare->isDisabledInChain());
    editor->recorder.clear();
    EXPECT_NE(choose(bare, 0).find("No 'title' parameter."), std::string::npos);
    EXPECT_NE(step(bare, +1).find("No 'title' parameter."), std::string::npos);
    EXPECT_TRUE(sentNames().empty());
}

TEST_F(QuickPresetSelectorLinkTest, APerGroupTitleParamSendsToItsOwnGroup) {
    writeList(kFactoryItem, {bank({"A"})});
    struct Case {
        const char* what;
        const char* bridgeName;
        const char* param;
        const char* group;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"single group", "ui.uicolor-modename-bridge", kModeName, nullptr, 0xFFFFFFFFu},
        {"per group, group 2", "ui.depth", uiparamlink::kDepth, "2", 2u},
    };
    ASSERT_NE(bridge("depth", uiparamlink::kDepth), nullptr);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSelector* s = selector(("s" + std::to_string(n++)).c_str(), {}, true, c.bridgeName, c.group);
        ASSERT_NE(s, nullptr);
        editor->recorder.clear();
        EXPECT_EQ(choose(s, 0), "");
        EXPECT_EQ(takeSent().groups, std::vector<std::uint32_t>{c.expected});
    }
}

TEST_F(QuickPresetSelectorLinkTest, ListsReloadAfterAnotherWriterAndNeverEmptyWithoutBytes) {
    writeList(kFactoryItem, {bank({"A", "B"})});
    TestSelector* s = selector();
    ASSERT_NE(s, nullptr);
    auto* log = eventLog("log", "ui.main.selector", {"dynamic-list-updated"});
    ASSERT_NE(log, nullptr);

    // Another object writes each list: after the bridge has run, the
    // selector shows the new names and its popup heard about it.
    int other = 0;
    writeList(kUserItem, {bank({"C"})}, &other);
    writeList(kFactoryItem, {bank({"D"})}, &other);
    EXPECT_EQ(entries(s), (Texts{"A", "B"}));
    settle();
    EXPECT_EQ(entries(s), (Texts{"D", kSeparator, "C"}));
    EXPECT_FALSE(log->take().empty());

    // An item that yields no bytes leaves the loaded list alone.
    appData.global()->write(CString(kUserItem), CByteBuffer(), &other, CAppData::kChunkData);
    settle();
    EXPECT_EQ(errorLines(s->loadPresetList(CQuickPresetSelector::kUserList, true)), "");
    EXPECT_EQ(entries(s), (Texts{"D", kSeparator, "C"}));

    // A stored list of no banks offers nothing any more, and says so.
    writeList(kUserItem, {}, &other);
    settle();
    EXPECT_EQ(entries(s), Texts{"D"});
    EXPECT_EQ(s->getBanks(CQuickPresetSelector::kUserList).count(), 0);
    log->take();
    EXPECT_EQ(errorLines(s->loadPresetList(CQuickPresetSelector::kUserList, true)), "");
    EXPECT_EQ(log->take(), Texts{"dynamic-list-updated"});
}

// Another process's write of a list reaches no listener here: the selector
// takes it before a step and when its popup opens.
TEST_F(QuickPresetSelectorLinkTest, ListsAnotherProcessWroteAreTakenBeforeAStepAndWhenThePopupOpens) {
    writeList(kFactoryItem, {bank({"A", "B"})});
    writeList(kUserItem, {bank({"C"})});
    TestSelector* s = selector();
    ASSERT_NE(s, nullptr);
    std::string output;
    ASSERT_TRUE(otherprocess::writeItem(appData.global(), kUserItem, bankListItem({bank({"C", "Theirs"})}),
                                        CAppData::kChunkList, &output))
        << output;
    settle();
    EXPECT_EQ(entries(s), (Texts{"A", "B", kSeparator, "C"}));
    EXPECT_EQ(step(s, 1), "");
    EXPECT_EQ(entries(s), (Texts{"A", "B", kSeparator, "C", "Theirs"}));

    auto* plain = make<CQuickPresetSelector>(mainView, "ui:quick-preset-selector", "plain",
                                             {{"interface-client", "ui.interface-client"},
                                              {"param-registry", kQuickPresetSelectorLinkRegistry},
                                              {"store-name", kFactoryItem},
                                              {"store-name-user", kUserItem},
                                              {"is-global-data", "true"}});
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(otherprocess::writeItem(appData.global(), kFactoryItem, bankListItem({bank({"Z"})}),
                                        CAppData::kChunkList, &output))
        << output;
    // Whatever the popup itself makes of a view without a window.
    CAttrMap args;
    errorLines(plain->runEvent(CString("popup-toggle"), args));
    CStringArray shown;
    plain->getItemTexts(0, shown);
    EXPECT_EQ(quickPresetSelectorLinkTexts(shown), (Texts{"Z", kSeparator, "C", "Theirs"}));
}

// The answer of a save goes only to an absolute path, as every preset file
// the editor writes: a relative one is refused, shown, and nothing is made.
TEST_F(QuickPresetSelectorLinkTest, ASaveToARelativePathIsRefused) {
    writeList(kFactoryItem, {bank({"A"})});
    TestSelector* s = selector();
    ASSERT_NE(s, nullptr);
    const char* const name = "ondalis-quick-preset-relative.ccf";
    std::remove(name);
    EXPECT_EQ(runFileEvent(s, "perform-save-preset", "", name), "");
    {
        uiparamlink::LogLines lines;
        editor->tick();
    }
    const bool made = filetest::fileExists(name);
    std::remove(name);
    EXPECT_FALSE(made);
    EXPECT_EQ(s->getPendingSaveCount(), 0);
    ASSERT_EQ(s->shown.size(), 1u);
    EXPECT_NE(s->shown[0].find("is not absolute"), std::string::npos) << s->shown[0];
}

TEST_F(QuickPresetSelectorLinkTest, SchemeFilesLoadAndSaveThroughTheAudioSide) {
    writeList(kFactoryItem, {bank({"A"})});
    TestSelector* s = selector();
    ASSERT_NE(s, nullptr);
    setModeName(s, "Default");

    // Loading: the file's scheme goes to every group.
    const CAudioPreset warm = scheme("Oncl:Warm Pad");
    writeFile(path("warm.ccf"), vectorOf(compressedChunk(savedRecord(warm), CAudioPreset::kChunkId)));
    editor->recorder.clear();
    EXPECT_EQ(runFileEvent(s, "perform-load-preset", temp.path() + "/", "warm.ccf"), "");
    editor->tick();
    Sent sent = takeSent();
    EXPECT_EQ(sent.names, Texts{"Oncl:Warm Pad"});
    EXPECT_EQ(sent.groups, std::vector<std::uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(modeName(), "Warm Pad");
    EXPECT_TRUE(s->shown.empty());

    // No file name: nothing happens.
    EXPECT_EQ(runFileEvent(s, "perform-load-preset", temp.path() + "/", nullptr), "");
    EXPECT_EQ(runFileEvent(s, "perform-save-preset", temp.path() + "/", nullptr), "");
    EXPECT_EQ(editor->recorder.messages().size(), 0u);

    // A scheme of another registry is refused: logged and shown.
    writeFile(path("other.ccf"), vectorOf(compressedChunk(savedRecord(scheme("Onds:Other")), CAudioPreset::kChunkId)));
    {
        uiparamlink::LogLines lines;
        EXPECT_EQ(runFileEvent(s, "perform-load-preset", temp.path() + "/", "other.ccf"), "");
        EXPECT_EQ(lines.count("Error loading preset // ui.main.selector"), 1);
    }
    ASSERT_EQ(s->shown.size(), 1u);
    EXPECT_NE(s->shown[0].find("Onds:Other"), std::string::npos);
    EXPECT_EQ(modeName(), "Warm Pad");

    // Two saves: tags 1 and 2, each answer writing its own file (the
    // scheme name changed in between, as the files show).
    editor->recorder.clear();
    EXPECT_EQ(runFileEvent(s, "perform-save-preset", temp.path() + "/", "one.ccf"), "");
    setModeName(s, "Second", false);
    ASSERT_EQ(modeName(), "Second");
    EXPECT_EQ(runFileEvent(s, "perform-save-preset", temp.path() + "/", "two.ccf"), "");
    std::vector<std::uint32_t> tags;
    for (const linktest::LinkMessage& m : editor->recorder.messages()) {
        if (m.direction != kToAudio || m.name != "request-preset") continue;
        linktest::PayloadReader reader(m.payload);
        reader.u32();
        tags.push_back(reader.u32());
    }
    EXPECT_EQ(tags, (std::vector<std::uint32_t>{1u, 2u}));
    editor->tick();
    EXPECT_EQ(s->getPendingSaveCount(), 0);

    // Each file loads back as the state it was asked for.
    struct Saved {
        const char* file;
        const char* name;
    };
    for (const Saved& saved : {Saved{"one.ccf", "Oncl:Warm Pad"}, Saved{"two.ccf", "Oncl:Second"}}) {
        SCOPED_TRACE(saved.file);
        CAudioPreset back;
        ASSERT_EQ(errorLines(back.loadFile(CString::fromUtf8(path(saved.file).c_str()))), "");
        EXPECT_EQ(toStd(back.name), saved.name);
        CAudioPreset expected = scheme(saved.name);
        expected.entries[CString("mode-name")] = back.entries[CString("mode-name")];
        EXPECT_EQ(vectorOf(savedRecord(back)), vectorOf(savedRecord(expected)));
    }
    // Loading one back sends exactly the saved preset.
    editor->recorder.clear();
    EXPECT_EQ(runFileEvent(s, "perform-load-preset", temp.path() + "/", "one.ccf"), "");
    const linktest::LinkMessage load = editor->recorder.last(kToAudio, "activate-preset");
    const std::vector<std::uint8_t> saved = vectorOf(savedRecord([&] {
        CAudioPreset p;
        EXPECT_EQ(errorLines(p.loadFile(CString::fromUtf8(path("one.ccf").c_str()))), "");
        return p;
    }()));
    ASSERT_GE(load.payload.size(), 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(load.payload.begin() + 8, load.payload.end()), saved);
    EXPECT_EQ(modeName(), "Warm Pad");

    // A chosen name is used as given, a backslash too.
    EXPECT_EQ(runFileEvent(s, "perform-save-preset", temp.path() + "/", "back\\slash.ccf"), "");
    editor->tick();
    EXPECT_FALSE(readFile(path("back\\slash.ccf")).empty());

    // An answer whose tag has no pending save writes nothing.
    const std::vector<std::uint8_t> before = readFile(path("one.ccf"));
    EXPECT_EQ(errorLines(s->onPresetData(1, scheme("Oncl:Late"))), "");
    EXPECT_EQ(errorLines(s->onPresetData(99, scheme("Oncl:Late"))), "");
    EXPECT_EQ(readFile(path("one.ccf")), before);

    // A file that cannot be written: shown, and the pending save goes.
    s->shown.clear();
    EXPECT_EQ(runFileEvent(s, "perform-save-preset", temp.path() + "/missing-folder/", "x.ccf"), "");
    {
        uiparamlink::LogLines lines;
        editor->tick();
    }
    EXPECT_EQ(s->getPendingSaveCount(), 0);
    ASSERT_EQ(s->shown.size(), 1u);
    EXPECT_NE(s->shown[0].find("missing-folder/x.ccf"), std::string::npos);
}

TEST_F(QuickPresetSelectorLinkTest, TheSaveDialogOffersTheSchemeNameAndItsAnswerIsWritten) {
    writeList(kFactoryItem, {bank({"A"})});
    TestSelector* s = selector();
    ASSERT_NE(s, nullptr);
    setModeName(s, "Warm Pad");
    ScriptedLauncher launcher;
    launcher.programs = {"zenity"};
    launcher.answers.push_back({path("chosen.ccf") + "\n", 0, ""});
    ASSERT_EQ(errorLines(s->runEvent(CString("save-preset"))), "");
    settle();
    ASSERT_EQ(launcher.started.size(), 1u);
    const std::vector<std::string>& argv = launcher.started[0];
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--save"), argv.end());
    EXPECT_NE(std::find(argv.begin(), argv.end(), "--file-filter=Tarvelo compressed color file | *.ccf"), argv.end());
    EXPECT_EQ(argv.back(), "--filename=Warm Pad");

    // The choice came back as "on-save-preset": the state was asked for and
    // is written once it arrives (the connector's own timer may already
    // have fetched the answer while the loop was pumped).
    EXPECT_EQ(editor->recorder.count(kToAudio, "request-preset"), 1);
    editor->tick();
    EXPECT_EQ(s->getPendingSaveCount(), 0);
    CAudioPreset back;
    ASSERT_EQ(errorLines(back.loadFile(CString::fromUtf8(path("chosen.ccf").c_str()))), "");
    EXPECT_EQ(toStd(back.name), "Oncl:Warm Pad");

    // The open dialog's choice loads the file.
    launcher.answers.push_back({path("chosen.ccf") + "\n", 0, ""});
    editor->recorder.clear();
    ASSERT_EQ(errorLines(s->runEvent(CString("load-preset"))), "");
    settle();
    EXPECT_EQ(sentNames(), Texts{"Oncl:Warm Pad"});
}

TEST_F(QuickPresetSelectorLinkTest, DamagedSchemeFilesAndListItemsAreRefusedAndChangeNothing) {
    writeList(kFactoryItem, {bank({"A", "B"})});
    TestSelector* s = selector();
    ASSERT_NE(s, nullptr);
    setModeName(s, "Default");

    const CByteBuffer goodPreset = savedRecord(scheme("Oncl:Broken"));
    CWriteSeqBuffer overPreset;
    ASSERT_EQ(errorLines(overPreset.writeString(CString("Oncl:Broken"))), "");
    ASSERT_EQ(errorLines(CAudioStreamIO::writeU32(overPreset, 0x7FFFFFFFu)), "");
    CByteBuffer overPresetBytes;
    overPreset.getData(overPresetBytes);

    // Two banks, so that content cut short fails in the second.
    const CByteBuffer goodList = bankListItem({bank({"X"}), bank({"Y"})});
    CWriteSeqBuffer overList;
    ASSERT_EQ(errorLines(CAudioStreamIO::writeU32(overList, 1000000u)), "");
    CByteBuffer overListBytes;
    overList.getData(overListBytes);
    const std::string listFile = toStd(appData.global()->getFirstFolder()) + kFactoryItem;

    for (const QuickPresetSelectorLinkDamage& damage : kDamages) {
        SCOPED_TRACE(damage.what);
        s->shown.clear();
        editor->recorder.clear();
        writeFile(path("damaged.ccf"), damage.make(goodPreset, overPresetBytes, CAudioPreset::kChunkId));
        {
            // Nothing is sized from what the damaged file declares.
            LargestAllocation probe;
            EXPECT_NE(runFileEvent(s, "perform-load-preset", temp.path() + "/", "damaged.ccf"), "");
            EXPECT_LT(probe.size(), std::size_t(1) << 20);
        }
        EXPECT_EQ(s->shown.size(), 1u);
        EXPECT_TRUE(sentNames().empty());
        EXPECT_EQ(modeName(), "Default");

        writeFile(listFile, damage.make(goodList, overListBytes, CAppData::kChunkList));
        uiparamlink::LogLines lines;
        CError::logAndDestroy(s->loadPresetList(CQuickPresetSelector::kFactoryList, true));
        EXPECT_FALSE(lines.lines.empty());
        EXPECT_EQ(entries(s), (Texts{"A", "B"}));
        EXPECT_EQ(s->getBanks(CQuickPresetSelector::kFactoryList).count(), 1);
        EXPECT_EQ(s->getBanks(CQuickPresetSelector::kFactoryList)[0].presets.count(), 2);
    }
}
