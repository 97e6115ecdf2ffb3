/*
 * Tests the preset registry against a world that resembles a plug-in instance. That world has
 * application-data stores in a temporary folder, an undo endpoint, parameters under
 * "plugin.modMain" and a factory bank registered as an embedded resource. start() creates the
 * master, io and uicolor registries and then has the collector bind them. The tests cover
 * membership by hierarchy prefix, programs with their own edits and undo histories, and which
 * members a preset captures and applies. They also cover host bank state, factory, default and A/B
 * presets, refusal of damaged presets and banks with nothing changed, concurrent name edits and
 * program changes, stored default presets, preset name splitting, routing applicability and
 * enumerated preset lists.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Core/CAppData.h"
#include "Core/CClassInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceMap.h"
#include "Core/CScopedLock.h"
#include "Core/CStringArray.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/FileTestSupport.h"
#include "ParamHistoryTestSupport.h"

namespace {

using prm3::groupOf;
using prm3::InfoSetup;
using prm3::narrow;
using prm3::textsOf;
using prmtest::takeMessage;

// Creator table that lets make() build the registry class under the test id; the end marker closes
// the table.
const CCreatorTableEntry kAudioParamRegistryTestCreators[] = {
    creatorRow<CAudioParamRegistry>("test:prm5-registry"),
    TRV_CREATOR_END,
};

// Flattens everything written so far into a byte vector.
std::vector<std::uint8_t> writtenBytes(CWriteSeqBuffer& out) {
    CByteBuffer flat;
    out.getData(flat);
    return std::vector<std::uint8_t>(flat.data(), flat.data() + flat.size());
}

// Serializes a preset, expecting no error.
std::vector<std::uint8_t> presetBytes(const CAudioPreset& preset) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(preset.save(out)), "<no error>");
    return writtenBytes(out);
}

// Records the routing calls of a registry.
class RecordingRouting : public CAudioRoutingInfoProvider {
public:
    // Records only whether an undo recorder and a change list were passed.
    void updateRouting(CAudioParamUndoRecorder* undo, CAudioParamChangeList* changes) override {
        calls.push_back({undo != nullptr, changes != nullptr});
    }
    // Always answers false; the tests here do not depend on it.
    bool holdsPresetSettings(const CAudioPreset::EntryMap&, const CAudioPreset::EntryMap&) override { return false; }
    std::vector<std::pair<bool, bool>> calls;
};

// Counts notifications of a registry (update id 0) and their senders.
class RegistryListener : public CUpdateListener {
public:
    // A null info is recorded as a null sender, so every notification is counted.
    void onUpdate(const CUpdateInfo* info) override { senders.push_back(info ? info->sender : nullptr); }
    std::vector<void*> senders;
};

// An instance-like world: collector, undo endpoint "interface-base", the
// master registry with its factory bank "FactoryROM.cbf", and the io and
// uicolor registries, as the product's data set declares them.
class RegistryFixture : public prm4::HistoryFixture {
protected:
    // The creator is registered only if missing, because the class registry outlives each test.
    // The three current stores are saved before test stores rooted in the temp folder replace
    // them, and TearDown reinstalls them.
    void SetUp() override {
        HistoryFixture::SetUp();
        if (!CClassRegistry::findCreator(CString("test:prm5-registry"))) {
            ASSERT_EQ(takeMessage(CClassRegistry::registerCreators(kAudioParamRegistryTestCreators)), "<no error>");
        }
        ASSERT_TRUE(temp.ok());
        mPreviousStores[0] = CAppData::globalStore();
        mPreviousStores[1] = CAppData::groupStore();
        mPreviousStores[2] = CAppData::localStore();
        global = std::make_unique<CAppDataGlobal>("Tarvelo", "Audio Plug-Ins");
        group = std::make_unique<CAppDataGroup>("Tarvelo", "Audio Plug-Ins");
        local = std::make_unique<CAppDataLocal>("Tarvelo", "Audio Plug-Ins", "Ondalis");
        for (CAppData* store : {global.get(), group.get(), local.get()})
            store->setFolderBases(CString(), CString((temp.path() + "/").c_str()));
        CAppData::installStores(global.get(), group.get(), local.get());

        // Undo endpoint that the registries reach through their "^interface-base" attribute.
        undo = makeUndo("20", "interface-base");
        freq = param("plugin.modMain.modChorus.freq", floatSpec("audio.modMain.modChorus.freq", 1.0));
        depth = param("plugin.modMain.modChorus.depth", floatSpec("audio.modMain.modChorus.depth", 0.5));
        InfoSetup persistent = floatSpec("audio.modMain.persist", 0.0);
        // Not storable but persistent: presets still capture it, and only a persistent application
        // restores it.
        persistent.storable = false;
        persistent.persistent = true;
        persist = param("plugin.modMain.persist", persistent);
        InfoSetup global = floatSpec("audio.modMain.globalonly", 0.0);
        // Neither storable nor persistent, so master presets leave it out.
        global.storable = false;
        globalOnly = param("plugin.modMain.globalonly", global);
        presetName = param("plugin.modMain.preset-name", textSpec("audio.modMain.preset-name", "Default"));
        param("plugin.modMain.io-params.group-names", textSpec("audio.modMain.io-params.group-names", "Main"));
        route = param("plugin.modMain.io-params.route", floatSpec("audio.modMain.io-params.route", 0.0));
        modeName = param("plugin.modMain.uicolor-params.mode-name", textSpec("audio.mode-name", "Dark"));
        InfoSetup hueSpec = floatSpec("audio.modMain.uicolor-params.hue", 0.0);
        // Not storable, yet the uicolor registry stores it because of its is-global-param-storable
        // attribute.
        hueSpec.storable = false;
        hue = param("plugin.modMain.uicolor-params.hue", hueSpec);
        instanceName = param("plugin.modMain.instance-name", textSpec("audio.instance-name", "Chorus 1"));
    }

    // The factory resource is unregistered so a later test that starts without a factory finds
    // none.
    void TearDown() override {
        HistoryFixture::TearDown();
        CResourceMap::unregisterResource(CString("FactoryROM.cbf"));
        CAppData::installStores(mPreviousStores[0], mPreviousStores[1], mPreviousStores[2]);
    }

    // One group holding one element, the given default.
    static InfoSetup floatSpec(const char* name, double def) {
        InfoSetup chanDesc;
        chanDesc.name = name;
        chanDesc.groups = {{def}};
        return chanDesc;
    }
    // Text parameters are marked not storable, so captures skip them.
    static InfoSetup textSpec(const char* name, const char* def) {
        InfoSetup chanDesc;
        chanDesc.name = name;
        chanDesc.dataType = CAudioParamFormat::kTypeString;
        chanDesc.storable = false;
        chanDesc.texts = {{def}};
        return chanDesc;
    }

    // The factory bank: presets "Init", "Wide" and "Third" of freq, depth
    // and persist, embedded as "FactoryROM.cbf".
    void buildFactory() {
        // One row per preset, holding freq, depth and persist in that order.
        const double values[3][3] = {{2.0, 0.25, 7.0}, {3.0, 0.75, 8.0}, {4.0, 0.1, 9.0}};
        const char* names[3] = {"ONDL:Init", "ONDL:Wide", "ONDL:Third"};
        CAudioPresetBank bank;
        bank.name = "Factory";
        for (int i = 0; i < 3; ++i) {
            set(freq, values[i][0]);
            set(depth, values[i][1]);
            set(persist, values[i][2]);
            CAudioPreset* preset = bank.presets.addNew();
            preset->name = names[i];
            // Entries are keyed by the name relative to the master's hierarchy "plugin.modMain".
            preset->entries[CString("modChorus.freq")] = entryOf(freq);
            preset->entries[CString("modChorus.depth")] = entryOf(depth);
            preset->entries[CString("persist")] = entryOf(persist);
        }
        set(freq, 1.0);
        set(depth, 0.5);
        set(persist, 0.0);
        CWriteSeqBuffer record;
        ASSERT_EQ(takeMessage(bank.save(record)), "<no error>");
        CByteBuffer flat;
        record.getData(flat);
        CWriteSeqBuffer chunk;
        // The bank record is compressed under the bank chunk id and then registered under the
        // master's "file" attribute.
        ASSERT_EQ(takeMessage(chunk.writeCompressedData(flat, CAudioPresetBank::kChunkId)), "<no error>");
        factoryBytes = writtenBytes(chunk);
        CResourceMap::registerResource(CString("FactoryROM.cbf"), factoryBytes.data(),
                                       std::uint32_t(factoryBytes.size()));
    }

    CAudioParamRegistry* makeRegistry(const char* name, prmtest::Attrs attrs, CError** error = nullptr) {
        // Null if creation failed or produced another class.
        return dynamic_cast<CAudioParamRegistry*>(make("test:prm5-registry", name, attrs, error));
    }

    // The three registries, then the collector's binding.
    void start(bool withFactory = true) {
        // Builds the factory before the master, which reads it at creation.
        if (withFactory) buildFactory();
        // The master covers the whole "plugin.modMain" hierarchy, holds the factory file and names
        // presets through the preset-name parameter; io and uicolor cover subtrees.
        master = makeRegistry("param-registry", {{"def-name-remap", "plugin=audio"},
                                                  {"param-undo", "^interface-base"},
                                                  {"param-collector", "^param-collector"},
                                                  {"group-names-param", "plugin.modMain.io-params.group-names"},
                                                  {"is-master", "1"},
                                                  {"hierarchy", "plugin.modMain"},
                                                  {"file", "FactoryROM.cbf"},
                                                  {"preset-name-param", "plugin.modMain.preset-name"},
                                                  {"preset-naming", "Master preset"},
                                                  {"id", "ONDL"}});
        io = makeRegistry("param-registry-io", {{"def-name-remap", "plugin=audio"},
                                                {"param-undo", "^interface-base"},
                                                {"param-collector", "^param-collector"},
                                                {"group-names-param", "plugin.modMain.io-params.group-names"},
                                                {"hierarchy", "plugin.modMain.io-params"},
                                                {"preset-naming", "Routing preset"},
                                                {"id", "ONIO"}});
        uicolor = makeRegistry("param-registry-uicolor",
                               {{"def-name-remap", "plugin=audio"},
                                {"param-undo", "^interface-base"},
                                {"param-collector", "^param-collector"},
                                {"group-names-param", "plugin.modMain.io-params.group-names"},
                                {"hierarchy", "plugin.modMain.uicolor-params"},
                                {"preset-name-param", "plugin.modMain.uicolor-params.mode-name"},
                                {"preset-naming", "UI color preset"},
                                {"is-global-param-storable", "1"},
                                {"id", "UICL"}});
        ASSERT_TRUE(master && io && uicolor);
        // Binding runs after all three registries exist, so members are matched against each of
        // them.
        world->collector->bindRegistries();
    }

    void set(CAudioParam* p, double v, CAudioParamUndoData* data = nullptr) { write(p, {v}, data); }
    double value(CAudioParam* p) {
        const std::vector<double> v = values(p);
        // A sentinel value for a parameter with no values.
        return v.empty() ? -999.0 : v[0];
    }
    static CByteBuffer entryOf(CAudioParam* p) {
        CByteBuffer out;
        // Group -1 saves every group, giving the entry layout that a preset holds.
        p->save(out, nullptr, -1);
        return out;
    }
    // A user edit: one undo entry.
    void edit(CAudioParam* p, double v, const char* title = "edit") {
        // The undo data is created before the write and submitted after it, so a single history
        // entry covers the edit.
        auto* data = new CAudioParamUndoData(CString(title), false, -1);
        set(p, v, data);
        undo->submit(data);
    }
    std::vector<std::string> history() {
        CStringArray names;
        std::int32_t position = 0;
        // The position output is read but not checked.
        undo->getHistory(names, &position);
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i) out.push_back(narrow(names[i]));
        return out;
    }
    std::vector<std::uint8_t> acquire(CAudioParamRegistry* r, std::int32_t index = -1) {
        CWriteSeqBuffer out;
        // Index -1 is what the tests use to capture the current state.
        EXPECT_EQ(takeMessage(r->acquirePreset(false, index, CAudioParamRegistry::kAllGroups, out)), "<no error>");
        return writtenBytes(out);
    }
    CError* activate(CAudioParamRegistry* r, const std::vector<std::uint8_t>& bytes, bool persistent) {
        CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
        return r->activatePreset(reader, persistent, CAudioParamRegistry::kAllGroups);
    }
    static CAudioPreset presetOf(const std::vector<std::uint8_t>& bytes) {
        CAudioPreset preset;
        CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
        EXPECT_EQ(takeMessage(preset.load(reader)), "<no error>");
        return preset;
    }
    // Text of group 0, element 0 of the preset-name parameter.
    std::string nameText() { return narrow(presetName->getStringValue(0, 0)); }
    // An entry as a parameter saves it: description name, then a float
    // storage record of one group with one element.
    static CByteBuffer floatEntry(const char* name, double v) {
        CWriteSeqBuffer out;
        const std::uint32_t header[5] = {1, 1, 0, 1, 1};
        EXPECT_EQ(takeMessage(out.writeString(CString(name))), "<no error>");
        EXPECT_EQ(takeMessage(out.write(header, sizeof header)), "<no error>");
        EXPECT_EQ(takeMessage(out.write(&v, sizeof v)), "<no error>");
        CByteBuffer bytes;
        out.getData(bytes);
        return bytes;
    }
    // An entry that does not read: a name string cut short.
    static CByteBuffer damagedEntry() { return CByteBuffer("\x04\x00\x00\x00xx", 6); }
    // A storable float definition "shared::audio.modMain.<name>" (range 0 to
    // 10, default 4) for members that get their description from the shared
    // tree.
    void addDefinition(const char* name) {
        // Finds "audio.modMain" in the shared tree or creates it, so several definitions share one
        // parent.
        CObject* modMain = shared->findObject(CString("audio.modMain"));
        if (!modMain) modMain = prmtest::makeObject(shared->findObject(CString("audio")), "core:object", "modMain", {});
        prmtest::makeObject(modMain, "audio:param", name,
                            {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                             {"max-values", "10"}, {"def-values", "4"}, {"is-storable", "true"}});
    }
    CError* activateBankOf(const CAudioPresetBank& bank) {
        CWriteSeqBuffer out;
        EXPECT_EQ(takeMessage(bank.save(out)), "<no error>");
        const std::vector<std::uint8_t> bytes = writtenBytes(out);
        CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
        // The `true` argument is the same persistent flag that other tests pass to activateBank.
        return master->activateBank(reader, true);
    }

    filetest::TempFolder temp;
    std::unique_ptr<CAppData> global, group, local;
    // Must outlive the resource registration, which points into these bytes.
    std::vector<std::uint8_t> factoryBytes;
    prm4::TestUndo* undo = nullptr;
    CAudioParam *freq, *depth, *persist, *globalOnly, *presetName, *route, *modeName, *hue, *instanceName;
    CAudioParamRegistry *master = nullptr, *io = nullptr, *uicolor = nullptr;

private:
    CAppData* mPreviousStores[3] = {};
};

// ---------------------------------------------------------------------------

TEST_F(RegistryFixture, MembersBanksAndInitialPreset) {
    // start() with the factory bank, which applies program 0.
    start();
    {
        // The map is read under its mutex after pending members have been added to it.
        CScopedLock<CRecursiveMutex> guard(master->paramMapMutex);
        master->flushPendingParams();
        // Members are keyed relative to the hierarchy: the master holds "io-params.route", while
        // io holds the same parameter as "route" and does not hold master-only members.
        EXPECT_NE(master->params.findValue(CString("modChorus.freq")), nullptr);
        EXPECT_NE(master->params.findValue(CString("io-params.route")), nullptr);
        io->flushPendingParams();
        EXPECT_NE(io->params.findValue(CString("route")), nullptr);
        EXPECT_EQ(io->params.findValue(CString("modChorus.freq")), nullptr);
    }
    // A name that continues the hierarchy with another character is no member.
    EXPECT_FALSE(master->offerParam(CString("plugin.modMainX.a"), freq));
    EXPECT_FALSE(master->offerParam(CString("plugin.modMain"), freq));
    // "plugin=audio" yields exactly one pair.
    ASSERT_EQ(master->nameRemaps.count(), 1);
    EXPECT_EQ(narrow(master->nameRemaps[0].to), "audio");

    EXPECT_EQ(narrow(master->factoryRom->name), "Factory ROM");
    EXPECT_EQ(narrow(master->sessionBank->name), "Session Bank");
    // Three programs come from the factory bank; io has no file and reports none.
    EXPECT_EQ(master->getProgramCount(), 3);
    EXPECT_EQ(io->getProgramCount(), 0);
    CStringArray names;
    std::int32_t current = -5;
    master->getPresetNames(false, names, &current);
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(narrow(names[1]), "ONDL:Wide");
    EXPECT_EQ(current, 0);

    // Program 0 is applied, persistent parameters included, and is what a
    // reset returns to.
    EXPECT_EQ(value(freq), 2.0);
    EXPECT_EQ(value(persist), 7.0);
    EXPECT_EQ(groupOf(freq->resetValues, 0), std::vector<double>{2.0});
}

// Without a factory bank the master still offers one program, named from its id and "Default".
TEST_F(RegistryFixture, MissingFactoryBankGivesOneDefaultProgram) {
    start(false);
    EXPECT_EQ(master->factoryRom->presets.count(), 0);
    EXPECT_EQ(master->getProgramCount(), 1);
    EXPECT_EQ(narrow(master->getProgramName(0)), "ONDL:Default");
}

TEST_F(RegistryFixture, InvalidRemapFailsAndKeepsEarlierPairs) {
    CError* error = nullptr;
    CAudioParamRegistry* r = makeRegistry(
        "bad", {{"def-name-remap", "plugin=audio  a=b=c"}, {"param-collector", "^param-collector"}}, &error);
    // An error is returned, yet the registry is still created and keeps the pair parsed before the
    // bad token.
    EXPECT_EQ(takeMessage(error), "Invalid remapping string 'plugin=audio  a=b=c' defined.");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nameRemaps.count(), 1);
}

TEST_F(RegistryFixture, ProgramsKeepTheirEditsAndUndoHistories) {
    start();
    RegistryListener listener;
    listener.attach(master, 0);
    edit(freq, 5.0);
    // The history holds the start marker and the edit.
    EXPECT_EQ(history().size(), 2u);

    int sender = 0;
    // -1, the current program 0 and the out-of-range 3 each change nothing and send no
    // notification.
    for (std::int32_t noop : {-1, 0, 3}) master->setCurrentProgram(noop, &sender);
    EXPECT_TRUE(listener.senders.empty());

    master->setCurrentProgram(1, &sender);
    EXPECT_EQ(master->getCurrentProgram(), 1);
    EXPECT_EQ(value(freq), 3.0);
    EXPECT_EQ(value(persist), 7.0) << "persistent values stay across program changes";
    EXPECT_EQ(nameText(), "Wide");
    EXPECT_EQ(history().size(), 1u) << "program 1 starts with its own empty history";
    // A program change notifies twice: first with the registry as sender, then with the caller's
    // sender.
    ASSERT_EQ(listener.senders.size(), 2u);
    EXPECT_EQ(listener.senders[0], static_cast<void*>(master));
    EXPECT_EQ(listener.senders[1], static_cast<void*>(&sender));

    edit(depth, 0.9, "edit 1");
    // Returning to program 0 brings back its edited freq 5 and its own history.
    master->setCurrentProgram(0, &sender);
    EXPECT_EQ(value(freq), 5.0);
    EXPECT_EQ(value(depth), 0.25);
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "edit"}));
    master->setCurrentProgram(1, &sender);
    EXPECT_EQ(value(depth), 0.9);
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "edit 1"}));
    listener.detach();
}

TEST_F(RegistryFixture, CaptureAndApplyFollowTheStorageRules) {
    start();
    const CAudioPreset captured = presetOf(acquire(master));
    EXPECT_EQ(narrow(captured.name), "ONDL:Init");
    EXPECT_TRUE(captured.entries.contains(CString("modChorus.freq")));
    EXPECT_TRUE(captured.entries.contains(CString("persist")));
    // The global-only member is not storable and the text name is not storable, so neither is
    // captured; persist is captured because it is persistent.
    EXPECT_FALSE(captured.entries.contains(CString("globalonly")));
    EXPECT_FALSE(captured.entries.contains(CString("preset-name")));

    // The uicolor registry stores its global-only member and names the
    // preset after its mode-name parameter.
    set(hue, 0.3);
    const CAudioPreset colors = presetOf(acquire(uicolor));
    // The name is the registry id plus the mode-name text "Dark".
    EXPECT_EQ(narrow(colors.name), "UICL:Dark");
    EXPECT_TRUE(colors.entries.contains(CString("hue")));

    const std::vector<std::uint8_t> saved = acquire(master);
    set(freq, 9.0);
    set(persist, 1.0);
    set(depth, 0.6);
    // A non-persistent application leaves persist at 1 and records an undo entry named after the
    // preset-naming attribute.
    ASSERT_EQ(takeMessage(activate(master, saved, false)), "<no error>");
    EXPECT_EQ(value(freq), 2.0);
    EXPECT_EQ(value(persist), 1.0);
    EXPECT_EQ(history().back(), "Master preset activate");
    // A persistent application also restores persist's 7.
    ASSERT_EQ(takeMessage(activate(master, saved, true)), "<no error>");
    EXPECT_EQ(value(persist), 7.0);

    // A member the preset does not mention returns to its description's
    // defaults; an incompatible preset changes nothing.
    CAudioPreset partial = presetOf(saved);
    partial.entries.erase(CString("modChorus.depth"));
    set(depth, 0.6);
    ASSERT_EQ(takeMessage(activate(master, presetBytes(partial), false)), "<no error>");
    // The missing depth returns to the description default 0.5, not to program 0's 0.25.
    EXPECT_EQ(value(depth), 0.5);
    partial.name = "ONDLX:Other";
    set(freq, 9.0);
    // The prefix "ONDLX" differs from the id, so the preset is refused and freq keeps 9.
    EXPECT_EQ(takeMessage(activate(master, presetBytes(partial), false)), "Incompatible preset.");
    EXPECT_EQ(value(freq), 9.0);
}

TEST_F(RegistryFixture, HostStateAsBankOrPreset) {
    start();
    set(persist, 4.0);
    set(freq, 6.0);
    CWriteSeqBuffer out;
    ASSERT_EQ(takeMessage(master->acquireBank(false, out)), "<no error>");
    const std::vector<std::uint8_t> state = writtenBytes(out);
    CAudioPresetBank bank;
    {
        CMemoryReader reader(state.data(), std::int32_t(state.size()));
        ASSERT_EQ(takeMessage(bank.load(reader)), "<no error>");
    }
    ASSERT_EQ(bank.presets.count(), 3);
    // Presets 1 and 2 carry the same persist record as preset 0, which shows the persistent value
    // shared across the bank.
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(*bank.presets[i].entries.findValue(CString("persist")),
                  *bank.presets[0].entries.findValue(CString("persist")));

    CWriteSeqBuffer other;
    // Only the master can produce a bank.
    EXPECT_EQ(takeMessage(io->acquireBank(false, other)), "Acquiring bank in a non-master registry is an error.");
    // With three programs, index 3 is out of range.
    EXPECT_EQ(takeMessage(master->acquirePreset(false, 3, CAudioParamRegistry::kAllGroups, other)),
              "Invalid preset index 3 specified.");

    set(freq, 1.5);
    set(persist, 0.5);
    {
        CMemoryReader reader(state.data(), std::int32_t(state.size()));
        // The restored current program brings back freq 6, and persist 4 as well, because the bank
        // is applied as persistent.
        ASSERT_EQ(takeMessage(master->activateBank(reader, true)), "<no error>");
    }
    EXPECT_EQ(value(freq), 6.0);
    EXPECT_EQ(value(persist), 4.0);

    // A bank whose first preset belongs to another registry changes nothing.
    bank.presets[0].name = "XXXX:Init";
    bank.presets[1].name = "ONDL:Renamed";
    CWriteSeqBuffer foreign;
    ASSERT_EQ(takeMessage(bank.save(foreign)), "<no error>");
    const std::vector<std::uint8_t> foreignBytes = writtenBytes(foreign);
    CMemoryReader reader(foreignBytes.data(), std::int32_t(foreignBytes.size()));
    // The whole bank is refused, so the name "ONDL:Renamed" in preset 1 is not taken over either.
    EXPECT_EQ(takeMessage(master->activateBank(reader, true)), "Incompatible bank.");
    EXPECT_EQ(narrow(master->getProgramName(1)), "ONDL:Wide");
}

TEST_F(RegistryFixture, FactoryDefaultAndShadowPresets) {
    start();
    master->activateFactoryPreset(2);
    EXPECT_EQ(value(freq), 4.0);
    EXPECT_EQ(narrow(master->getCurrentPresetName()), "ONDL:Third");
    // The preset-name parameter gets the display part after the id.
    EXPECT_EQ(nameText(), "Third");
    EXPECT_EQ(history().back(), "ROM preset activate");

    // Default preset: freq 6; depth is not in it and keeps its reset value.
    set(freq, 6.0);
    CAudioPreset def = presetOf(acquire(master));
    def.entries.erase(CString("modChorus.depth"));
    const std::vector<std::uint8_t> defBytes = presetBytes(def);
    CMemoryReader reader(defBytes.data(), std::int32_t(defBytes.size()));
    // Stores the default preset without applying it.
    master->setDefaultPreset(reader);
    set(freq, 1.0);
    set(depth, 0.9);
    RecordingRouting routing;
    master->routingProvider = &routing;
    // Routing is recomputed once with both an undo recorder and a change list, then the provider
    // is cleared so later calls do not reach it.
    master->activateDefaultPreset();
    master->routingProvider = nullptr;
    EXPECT_EQ(value(freq), 6.0);
    // Depth was left out of the default preset, so it takes its reset value 0.25 instead of
    // keeping 0.9.
    EXPECT_EQ(value(depth), 0.25);
    EXPECT_EQ(history().back(), "Master reset");
    ASSERT_EQ(routing.calls.size(), 1u);
    EXPECT_EQ(routing.calls[0], (std::pair<bool, bool>{true, true}));

    // A/B: the first exchange keeps the values; the next ones swap states
    // with their histories.
    edit(freq, 3.5, "before");
    // The first exchange only stores the current state as the other slot; the values stay.
    master->exchangeShadowPreset();
    EXPECT_EQ(value(freq), 3.5);
    const std::vector<std::string> historyAtFirst = history();
    edit(freq, 11.0, "after");
    const std::vector<std::string> historyEdited = history();
    // Swaps back to the state and history saved at the first exchange, discarding nothing: the
    // next exchange restores the edited state.
    master->exchangeShadowPreset();
    EXPECT_EQ(value(freq), 3.5);
    EXPECT_EQ(history(), historyAtFirst);
    master->exchangeShadowPreset();
    EXPECT_EQ(value(freq), 11.0);
    EXPECT_EQ(history(), historyEdited);
}

// ---- Faults ----

TEST_F(RegistryFixture, DamagedPresetAppliesNothingAndFails) {
    start();
    set(freq, 9.0);
    set(depth, 0.6);
    const std::size_t entries = history().size();
    CAudioPreset bad = presetOf(acquire(master));
    bad.name = "ONDL:Bad";
    set(freq, 8.0);
    // "persist" sorts after the good entries: they must not be written either.
    bad.entries[CString("persist")] = CByteBuffer("\x04\x00\x00\x00xx", 6);
    // Applied as persistent, so the damaged persist entry is read.
    CError* error = activate(master, presetBytes(bad), true);
    EXPECT_NE(takeMessage(error), "<no error>");
    // None of the entries decoded before the damaged one were written, and neither the name nor
    // the history changed.
    EXPECT_EQ(value(freq), 8.0);
    EXPECT_EQ(value(depth), 0.6);
    EXPECT_EQ(narrow(master->getCurrentPresetName()), "ONDL:Init");
    EXPECT_EQ(history().size(), entries);

    // Every lock and batch of the failed application was given back.
    std::int32_t paramBatches = -1, registryBatches = -1;
    world->collector->getBatchCounts(&paramBatches, &registryBatches);
    EXPECT_EQ(paramBatches, 0);
    EXPECT_EQ(registryBatches, 0);
    bool mapFree = false;
    // Tried from another thread because a recursive mutex would succeed on a thread that still
    // held it.
    std::thread([&] {
        mapFree = master->paramMapMutex.tryLock();
        if (mapFree) master->paramMapMutex.unlock();
    }).join();
    EXPECT_TRUE(mapFree);

    // The same damage in the current program of a restored bank refuses the
    // bank before anything changes.
    CAudioPresetBank bank;
    bank.presets.addCopy(bad);
    CWriteSeqBuffer out;
    ASSERT_EQ(takeMessage(bank.save(out)), "<no error>");
    const std::vector<std::uint8_t> bytes = writtenBytes(out);
    CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
    // The bank's current program has the same damage, so the bank is refused and program 0's name
    // and values stay.
    EXPECT_NE(takeMessage(master->activateBank(reader, true)), "<no error>");
    EXPECT_EQ(narrow(master->getProgramName(0)), "ONDL:Init");
    EXPECT_EQ(value(freq), 8.0);
}

// A member that has no description yet gets it only when the preset is
// applied: a preset refused for a later damaged entry attaches none, writes
// no defaults and notifies nobody, for members known before and for members
// that the preset names for the first time.
TEST_F(RegistryFixture, RefusedPresetAttachesNoDescription) {
    start();
    // Definitions exist in the shared tree, but the members get no description until a preset
    // names them.
    addDefinition("late");
    addDefinition("later");
    CAudioParam* late = world->collector->getParam(CString("plugin.modMain.late"));
    prm3::RecordingListener listener;
    world->collector->attachListener(&listener, late);
    CAudioPreset preset = presetOf(acquire(master));
    // Entries written as a parameter would save them, under the definitions' description names.
    preset.entries[CString("late")] = floatEntry("audio.modMain.late", 6.0);
    preset.entries[CString("later")] = floatEntry("audio.modMain.later", 7.0);
    CAudioPreset bad = preset;
    bad.entries[CString("persist")] = damagedEntry();

    EXPECT_NE(takeMessage(activate(master, presetBytes(bad), true)), "<no error>");
    CAudioParam* later = world->collector->getParam(CString("plugin.modMain.later"));
    for (CAudioParam* p : {late, later}) {
        // Neither member attached its description or got default groups from the refused preset.
        EXPECT_EQ(p->info, nullptr) << narrow(p->getFullName());
        EXPECT_EQ(p->values.getGroupCount(), 0) << narrow(p->getFullName());
    }
    EXPECT_TRUE(listener.calls.empty());

    // The intact preset attaches both descriptions and writes 6 and 7, which the listener sees.
    ASSERT_EQ(takeMessage(activate(master, presetBytes(preset), true)), "<no error>");
    EXPECT_EQ(value(late), 6.0);
    EXPECT_EQ(value(later), 7.0);
    EXPECT_FALSE(listener.calls.empty());
    world->collector->detachListener(&listener, late);
}

// A bank whose current program names a member for the first time with a
// damaged entry is refused before the Session Bank or the history change.
TEST_F(RegistryFixture, BankWithDamagedNewMemberChangesNothing) {
    start();
    addDefinition("late");
    edit(freq, 5.0);
    const std::vector<std::string> before = history();
    CAudioPresetBank bank;
    CAudioPreset* preset = bank.presets.addNew();
    *preset = presetOf(acquire(master));
    preset->name = "ONDL:New";
    preset->entries[CString("late")] = damagedEntry();
    // A second preset copied from the first, so the damaged entry appears twice.
    bank.presets.addCopy(*preset)->name = "ONDL:New 2";

    // Refused before anything changes: program names, history and freq stay as they were.
    EXPECT_NE(takeMessage(activateBankOf(bank)), "<no error>");
    EXPECT_EQ(narrow(master->getProgramName(0)), "ONDL:Init");
    EXPECT_EQ(narrow(master->getProgramName(1)), "ONDL:Wide");
    EXPECT_EQ(history(), before);
    EXPECT_EQ(value(freq), 5.0);
}

TEST_F(RegistryFixture, NameEditAndProgramChangeInTwoThreadsComplete) {
    start();
    // An edit of the preset-name parameter renames the current program.
    CAudioParamWriteContext context;
    int editor = 0;
    // The id prefix is kept and the display part is replaced, giving "ONDL:Mine".
    presetName->setString(0, 0, CString("Mine"), &editor, nullptr, context);
    EXPECT_EQ(narrow(master->getCurrentPresetName()), "ONDL:Mine");

    // One thread renames while the other switches between programs 0 and 1, 300 times each.
    auto edits = std::async(std::launch::async, [&] {
        for (int i = 0; i < 300; ++i) {
            CAudioParamWriteContext c;
            presetName->setString(0, 0, CString(("Edit " + std::to_string(i)).c_str()), &editor, nullptr, c);
        }
    });
    auto programs = std::async(std::launch::async, [&] {
        for (int i = 0; i < 300; ++i) master->setCurrentProgram(i % 2, &editor);
    });
    for (auto* f : {&edits, &programs}) {
        // On timeout the test aborts, because a future from std::async blocks in its destructor
        // until its task ends and would otherwise hang the run.
        if (f->wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "deadlock between a preset-name edit and a program change";
            std::abort();
        }
    }
    std::int32_t paramBatches = -1, registryBatches = -1;
    world->collector->getBatchCounts(&paramBatches, &registryBatches);
    // Both threads leave no batch open.
    EXPECT_EQ(paramBatches + registryBatches, 0);
}

// A preset-name edit made while a write batch is open waits for the batch's
// end; a registry destroyed meanwhile takes its waiting notification along,
// and the batch's end delivers nothing to it.
TEST_F(RegistryFixture, RegistryDestroyedWithANameEditWaitingIsNotCalled) {
    start();
    CAudioParamCollector* collector = world->collector;
    const std::int32_t before = collector->getPendingNotificationCount();
    // While the parameter batch is open, the name edit's notification waits in the collector.
    collector->beginBatch(CAudioParamCollector::kParamBatch);
    CAudioParamWriteContext context;
    int editor = 0;
    presetName->setString(0, 0, CString("Waiting"), &editor, nullptr, context);
    EXPECT_GT(collector->getPendingNotificationCount(), before);
    // Destroying the registry removes its waiting notification, bringing the count back to the
    // level from before the edit.
    CObject::destroy(master);
    master = nullptr;
    EXPECT_EQ(collector->getPendingNotificationCount(), before);
    collector->endBatch(CAudioParamCollector::kParamBatch);
    std::int32_t paramBatches = -1, registryBatches = -1;
    collector->getBatchCounts(&paramBatches, &registryBatches);
    EXPECT_EQ(paramBatches + registryBatches, 0);
}

TEST_F(RegistryFixture, StoredDefaultPresetOnlyWhenCompatible) {
    CAudioPreset stored;
    stored.name = "XXXX:Foreign";
    std::vector<std::uint8_t> bytes = presetBytes(stored);
    // Written to the local store before start() so the master finds it when it is created.
    local->write(CString("default-preset"), CByteBuffer(bytes.data(), std::uint32_t(bytes.size())), nullptr,
                 CAppData::kChunkPreset);
    start();
    // The foreign prefix "XXXX" makes the stored preset incompatible, so it is ignored and program
    // 0 stays the factory's Init.
    EXPECT_FALSE(master->isDefaultPresetLoaded);
    EXPECT_EQ(narrow(master->getProgramName(0)), "ONDL:Init");
    EXPECT_EQ(value(freq), 2.0);
}

TEST_F(RegistryFixture, StoredDefaultPresetBecomesProgramZero) {
    CAudioPreset stored;
    stored.name = "ONDL:Mine";
    std::vector<std::uint8_t> bytes = presetBytes(stored);
    local->write(CString("default-preset"), CByteBuffer(bytes.data(), std::uint32_t(bytes.size())), nullptr,
                 CAppData::kChunkPreset);
    start();
    // A stored preset with a matching prefix replaces program 0, while the other factory programs
    // stay.
    EXPECT_TRUE(master->isDefaultPresetLoaded);
    EXPECT_EQ(narrow(master->getProgramName(0)), "ONDL:Mine");
    EXPECT_EQ(narrow(master->getProgramName(1)), "ONDL:Wide");
    EXPECT_EQ(value(freq), 1.0) << "an empty default preset leaves description defaults";
}

TEST(CAudioParamRegistryNames, SplitAndCompatibility) {
    const struct {
        const char* name;
        const char* prefix;
        const char* display;
    } cases[] = {{"ONDL:Init", "ONDL", "Init"}, {"a:b:c", "a", "b:c"}, {"plain", "", "plain"}, {":", "", ""}};
    for (const auto& c : cases) {
        CString prefix, display;
        // Splits at the first colon; without a colon the prefix is empty and the whole name is the
        // display part.
        CAudioParamRegistry::splitPresetName(CString(c.name), prefix, display);
        EXPECT_EQ(narrow(prefix), c.prefix) << c.name;
        EXPECT_EQ(narrow(display), c.display) << c.name;
    }
}

}  // namespace

// Presets captured by a registry carry the routing parameters' own records,
// which tell whether the preset needs mid/side or a sidechain.
TEST_F(RegistryFixture, CapturedRoutingTellsApplicability) {
    InfoSetup pairs = floatSpec("audio.modMain.io-params.ms-pairs", 0.0);
    // ms-pairs has two elements and sidechain three, all written in the description's default
    // group.
    pairs.groups = {{0.0, 0.0}};
    CAudioParam* msPairs = param("plugin.modMain.io-params.ms-pairs", pairs);
    InfoSetup routing = floatSpec("audio.modMain.io-params.sidechain", 0.0);
    routing.groups = {{0.0, 1.0, 2.0}};
    CAudioParam* sidechain = param("plugin.modMain.io-params.sidechain", routing);
    start();

    CAudioPreset preset = presetOf(acquire(io));
    ASSERT_NE(preset.entries.findValue(CString("ms-pairs")), nullptr);
    // With ms-pairs all zero and sidechain at its defaults, the preset applies with both flags
    // false.
    EXPECT_TRUE(CAudioPreset::isApplicable(preset.entries, false, false));

    write(msPairs, {0.0, 1.0});
    preset = presetOf(acquire(io));
    // A nonzero ms-pairs element makes the preset applicable only when the first flag is true.
    EXPECT_FALSE(CAudioPreset::isApplicable(preset.entries, false, true));
    EXPECT_TRUE(CAudioPreset::isApplicable(preset.entries, true, false));

    write(msPairs, {0.0, 0.0});
    // The sidechain value {0, 2, 1} differs from its default {0, 1, 2}.
    write(sidechain, {0.0, 2.0, 1.0});
    preset = presetOf(acquire(master));  // the master keys them under "io-params."
    EXPECT_TRUE(CAudioPreset::isApplicable(preset.entries, false, false));
    preset = presetOf(acquire(io));
    // In the io preset that sidechain record makes it applicable only with the second flag true.
    EXPECT_FALSE(CAudioPreset::isApplicable(preset.entries, true, false));
    EXPECT_TRUE(CAudioPreset::isApplicable(preset.entries, false, true));
}

// An enumerated registry reads its list from application data; its selecting
// parameter applies the preset that its rounded value picks, and a value
// outside the list resets the members.
TEST_F(RegistryFixture, EnumeratedListIsSelectedByValue) {
    CAudioPresetBank list;
    list.name = "Speeds";
    auto entry = &RegistryFixture::floatEntry;
    CAudioPreset* slow = list.presets.addNew();
    slow->name = "CHLS:Slow";
    slow->entries[CString("freq")] = entry("audio.modMain.modChorus.freq", 2.0);
    slow->entries[CString("depth")] = entry("audio.modMain.modChorus.depth", 0.1);
    CAudioPreset* fast = list.presets.addNew();  // no depth: it returns to its default
    fast->name = "CHLS:Fast";
    fast->entries[CString("freq")] = entry("audio.modMain.modChorus.freq", 9.0);
    CWriteSeqBuffer item;
    const std::uint32_t bankCount = 2;  // only the first bank is read
    ASSERT_EQ(takeMessage(item.write(&bankCount, 4)), "<no error>");
    ASSERT_EQ(takeMessage(list.save(item)), "<no error>");
    CAudioPresetBank other;
    other.presets.addNew()->name = "CHLS:Other";
    ASSERT_EQ(takeMessage(other.save(item)), "<no error>");
    CByteBuffer bytes;
    item.getData(bytes);
    // Stored under the registry's store-name before the registry is created.
    local->write(CString("chorus-speeds"), bytes, nullptr, CAppData::kChunkList);

    // An enumerated registry over "plugin.modMain.modChorus" with no master attributes; it is
    // created before start().
    CAudioParamRegistry* speeds = makeRegistry("speeds", {{"param-collector", "^param-collector"},
                                                          {"hierarchy", "plugin.modMain.modChorus"},
                                                          {"is-enumerated", "1"},
                                                          {"store-name", "chorus-speeds"},
                                                          {"id", "CHLS"}});
    ASSERT_NE(speeds, nullptr);
    start();
    ASSERT_TRUE(speeds->enumList);
    ASSERT_EQ(speeds->enumList->presets.count(), 2);
    EXPECT_EQ(narrow(speeds->enumList->presets[1].name), "CHLS:Fast");

    InfoSetup selecting = floatSpec("audio.speed", 0.0);
    // The registry path links this parameter to the speeds registry, as programRegistry shows.
    selecting.registryPath = "^speeds";
    CAudioParam* selector = param("plugin.speed", selecting);
    ASSERT_EQ(selector->programRegistry, speeds);
    // A value outside the list returns the members to their default values.
    ASSERT_TRUE(freq->values.getDefValues() && depth->values.getDefValues());
    // The members' own default values, expected whenever a value selects nothing.
    const double freq0 = freq->values.getDefValues()[0], depth0 = depth->values.getDefValues()[0];

    // Values that are no number are refused (the members keep 5 and 0.3);
    // values far outside the list reset like any other index outside it.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value, freq, depth;
    } steps[] = {{0.6, 9.0, depth0},     {0.49, 2.0, 0.1},         {2.0, freq0, depth0},   {-0.5, freq0, depth0},
                 {1.2, 9.0, depth0},     {nan, 5.0, 0.3},          {inf, 5.0, 0.3},        {-inf, 5.0, 0.3},
                 {1e300, freq0, depth0}, {-1e300, freq0, depth0},  {4294967297.0, freq0, depth0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.value);
        set(freq, 5.0);
        set(depth, 0.3);
        set(selector, step.value);
        EXPECT_EQ(value(freq), step.freq);
        EXPECT_EQ(value(depth), step.depth);
    }
}
