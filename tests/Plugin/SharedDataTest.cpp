// The product's shipped content: the shared data set (loaded by the real
// start-up of this program), the factory bank "FactoryROM.cbf" and the bank
// compiler that writes it from its text table.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Core/CApplication.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Product/ProductStartup.h"

namespace {

// Converts to UTF-8 and builds the std::string from the buffer's data as a C string, so the result
// stops at the first zero byte.
std::string sharedDataUtf8(const CString& text) {
    CByteBuffer bytes;
    text.toUtf8(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

// Turns a returned error into its text, or an empty string when takeText reports none. Every call
// in this file is checked against "", so success reads as an empty message and a failure prints
// its text.
std::string sharedDataTakeErrorText(CError* error) {
    CString text;
    return CError::takeText(error, text, true) ? sharedDataUtf8(text) : std::string();
}

// Collects the log lines written while it is installed.
class SharedDataLogCapture : public CConsole {
public:
    // Installs itself as the log console and keeps the one it replaced. The destructor puts that
    // one back, so captures only see lines written during their own lifetime and must be destroyed
    // in reverse order of creation.
    SharedDataLogCapture() : mPrevious(setLogConsole(this)) {}
    ~SharedDataLogCapture() override { setLogConsole(mPrevious); }
    // Does nothing, so a clear request from the log never drops lines a test still has to inspect.
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }

    // Substring match, returned in the order the lines were written.
    std::vector<std::string> linesContaining(const std::string& part) const {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }

    std::vector<std::string> lines;

private:
    // Console that was active before this capture, restored on destruction.
    CConsole* mPrevious;
};

// "full.name (tag)" of every object below root whose class tag has no
// creator. Template holders and text content are plain objects by design.
void collectUnknownTags(const CObject* object, std::vector<std::string>& unknown) {
    // Depth-first walk. Children tagged "template" or "content" are exempt from the creator check
    // but are still descended into, so objects inside a template are checked too.
    for (int i = 0; i < object->getChildCount(); ++i) {
        const CObject* child = object->getChild(i);
        const CString& tag = child->getTag();
        if (!tag.equals("template") && !tag.equals("content") && !CClassRegistry::findCreator(tag))
            unknown.push_back(sharedDataUtf8(child->getFullName()) + " (" + sharedDataUtf8(tag) + ")");
        collectUnknownTags(child, unknown);
    }
}

// Resolves a dotted path below the shared object; callers compare the result with nullptr before
// use.
const CObject* sharedObject(const char* path) {
    return CObject::getSharedObject()->findObject(CString(path));
}

// The parameters that the master registry stores in presets: the keys of
// every factory preset.
const std::vector<std::string> kStoredKeys = {
    "bypass-enable",         "groupsel",
    "instance-name",         "io-params.channel-group-solo",
    "io-params.group-names", "io-params.grouping",
    "io-params.in-channel-names", "io-params.in-routing",
    "io-params.out-routing", "io-params.show-all-channels",
    "modChorus.delay",       "modChorus.depth",
    "modChorus.drymix",      "modChorus.feedback",
    "modChorus.freq",        "modChorus.wetcut",
    "modOutGain.gain",       "preset-name",
};

// An instance's object tree as the plug-in instance makes it: its own root
// and the "plugin" object built from the template the shared data set names.
class InstanceTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The three steps run in order and each depends on the one before: the root is made, the
        // "plugin" child is built from the tag named by the shared object's "plugin-tag"
        // attribute, and only then can the collector be looked up below it. A fatal assertion here
        // skips the test body.
        ASSERT_EQ(sharedDataTakeErrorText(CApplication::initRootObject(&root, CString())), "");
        CObject* plugin = nullptr;
        ASSERT_EQ(sharedDataTakeErrorText(root->createChild<CObject>(
                      &plugin, CObject::getSharedObject()->getAttrStr("plugin-tag"), "plugin", true, nullptr, nullptr)),
                  "");
        ASSERT_EQ(sharedDataTakeErrorText(root->findObjectChecked<CAudioParamCollector>(&collector,
                                                                             CString("plugin.param-collector"))),
                  "");
    }
    // Destroys the whole instance tree through its root. The check lets TearDown run after a SetUp
    // that failed before root was set.
    void TearDown() override {
        if (root) CObject::destroy(root);
    }

    // Uses EXPECT rather than ASSERT so a missing object records a failure naming the path and
    // still returns nullptr, leaving the caller to ASSERT_NE on it.
    template <typename T>
    T* find(const char* path) {
        T* found = nullptr;
        EXPECT_EQ(sharedDataTakeErrorText(root->findObjectChecked<T>(&found, CString(path))), "") << path;
        return found;
    }

    CObject* root = nullptr;
    CAudioParamCollector* collector = nullptr;
};

// ---------------------------------------------------------------------------
// The shared data set
// ---------------------------------------------------------------------------

TEST(SharedData, LoadsAtStartUpWithAClassForEveryTag) {
    // Depends on the product start-up having run before the tests; without it there is no shared
    // object to walk.
    ASSERT_FALSE(productStartFailed());
    ASSERT_NE(CObject::getSharedObject(), nullptr);
    std::vector<std::string> unknown;
    collectUnknownTags(CObject::getSharedObject(), unknown);
    EXPECT_TRUE(unknown.empty()) << ::testing::PrintToString(unknown);

    // The objects that instances look up, with their classes.
    EXPECT_NE(dynamic_cast<const CAudioProcessDef*>(sharedObject("audio.modMain")), nullptr);
    // dynamic_cast yields nullptr when the object exists but has another class, so each check
    // covers both presence and class.
    EXPECT_NE(dynamic_cast<const CAudioProcessDef*>(sharedObject("audio.modMain.modChorus")), nullptr);
    EXPECT_NE(dynamic_cast<const CAudioProcessDefBase*>(sharedObject("audio.modOutput")), nullptr);
    // The visualisation-enable parameter sits directly under "audio", not under "audio.modMain".
    EXPECT_NE(dynamic_cast<const CAudioParamDef*>(sharedObject("audio.param-enable-viz")), nullptr);
}

TEST(SharedData, ProjectDeclaresTheProductIdentity) {
    // Identity attributes are read from the "project" object of the shared data set.
    const CObject* project = sharedObject("project");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(sharedDataUtf8(project->getAttrStr("app-name")), "Ondalis");
    EXPECT_EQ(sharedDataUtf8(project->getAttrStr("app-vendor")), "Tarvelo");
    EXPECT_EQ(sharedDataUtf8(project->getAttrStr("plugin-category-vst3")), "Fx|Modulation");
    // Hosts key saved projects on the class id: it never changes.
    EXPECT_EQ(sharedDataUtf8(project->getAttrStr("plugin-uuid")), "49CD7FCB-4454-4161-A0D2-7B6736C89666");
    // Only the length of the code is fixed here; presets in the factory bank use the code as their
    // name prefix.
    EXPECT_EQ(project->getAttrStr("plugin-code").length(), 4);
    // Internal channel count and group count are fixed values that the instance relies on.
    EXPECT_EQ(project->getAttrInt("plugin-intchannel-count"), 2);
    EXPECT_EQ(project->getAttrInt("plugin-group-count"), 8);
    // The instance reads the template tag from "audio" and the tag names an
    // existing template.
    EXPECT_EQ(sharedDataUtf8(sharedObject("audio")->getAttrStr("plugin-tag")), "plugin");
}

// The fixture's tree is torn down and rebuilt so that its construction happens while the capture
// is installed.
TEST_F(InstanceTree, BuildsEveryServiceObjectWithItsClass) {
    // Rebuilt under a log capture: no object of the template falls back to
    // a plain object for want of a class.
    TearDown();
    // TearDown does not reset root, so it is cleared here. Otherwise, if the rebuild failed before
    // writing root, the automatic TearDown would destroy the old tree a second time.
    root = nullptr;
    {
        // Installed before SetUp so every creation line of the rebuild is captured.
        SharedDataLogCapture log;
        SetUp();
        // The log line "Creating CObject" marks an object built as a plain CObject because its tag
        // had no class.
        EXPECT_TRUE(log.linesContaining("Creating CObject").empty())
            << ::testing::PrintToString(log.linesContaining("Creating CObject"));
        // The capture sees such a line when there is one.
        CObject* stray = nullptr;
        // A tag with no creator proves the capture really sees the fallback line; exactly one such
        // line is expected. The stray child hangs off root, not "plugin", so the walk below never
        // meets it.
        ASSERT_EQ(sharedDataTakeErrorText(root->addChild(&stray, CString("test:no-such-class"), CString("stray"), false)), "");
        EXPECT_EQ(log.linesContaining("Creating CObject").size(), 1u);
    }
    // The capture's scope has ended here, so the earlier console is active again.
    CObject* plugin = root->findObject(CString("plugin"));
    ASSERT_NE(plugin, nullptr);
    std::vector<std::string> unknown;
    collectUnknownTags(plugin, unknown);
    EXPECT_TRUE(unknown.empty()) << ::testing::PrintToString(unknown);

    EXPECT_NE(find<CAudioEnv>("plugin.audio-env"), nullptr);
    EXPECT_NE(find<CAudioCCTable>("plugin.cctable"), nullptr);
    EXPECT_NE(find<CAudioParamRegistry>("plugin.param-registry"), nullptr);
    EXPECT_NE(find<CAudioParamRegistry>("plugin.param-registry-io"), nullptr);
    EXPECT_NE(find<CAudioParamRegistry>("plugin.param-registry-uicolor"), nullptr);
    CAudioExtParamList* list = find<CAudioExtParamList>("plugin.ext-param-list");
    ASSERT_NE(list, nullptr);
    // Eight host-exported parameters, matching the case table in the test of exported parameters.
    EXPECT_EQ(list->params.count(), 8);
}

// ---------------------------------------------------------------------------
// The factory bank
// ---------------------------------------------------------------------------

TEST(FactoryBank, ReadsBackAsTenPresetsOfTheEighteenStoredParameters) {
    // The bank is opened by its bare file name.
    CAudioPresetBank bank;
    ASSERT_EQ(sharedDataTakeErrorText(bank.loadFile(CString("FactoryROM.cbf"))), "");
    EXPECT_EQ(sharedDataUtf8(bank.name), "Bank");
    ASSERT_EQ(bank.presets.count(), 10);
    // Each preset name starts with the plugin code followed by a colon; the first is
    // "<code>:Default".
    const std::string id = sharedDataUtf8(sharedObject("project")->getAttrStr("plugin-code"));
    EXPECT_EQ(sharedDataUtf8(bank.presets[0].name), id + ":Default");

    std::set<std::string> names;
    for (int p = 0; p < bank.presets.count(); ++p) {
        const CAudioPreset& preset = bank.presets[p];
        const std::string name = sharedDataUtf8(preset.name);
        SCOPED_TRACE(name);
        // rfind with position 0 returns 0 only when the name starts with the prefix.
        EXPECT_EQ(name.rfind(id + ":", 0), 0u);
        // insert reports false in .second when the name is already in the set.
        EXPECT_TRUE(names.insert(name).second) << "duplicate preset name";

        std::vector<std::string> keys;
        for (auto& node : preset.entries) keys.push_back(sharedDataUtf8(node.key));
        // Compares vectors, so order counts: each preset must list exactly these keys in exactly
        // this order, with none missing or extra.
        EXPECT_EQ(keys, kStoredKeys);

        // Each entry is the record of its parameter under the registry's
        // stored name, and reads into a storage of the definition's format
        // with values inside the definition's range.
        for (auto& node : preset.entries) {
            const std::string key = sharedDataUtf8(node.key);
            SCOPED_TRACE(key);
            // Every stored key must name a definition under "audio.modMain", or the assertion
            // stops this entry.
            const auto* def = dynamic_cast<const CAudioParamDef*>(sharedObject(("audio.modMain." + key).c_str()));
            ASSERT_NE(def, nullptr);
            // A record is the parameter's full name as a string, then the storage payload in the
            // definition's format, and nothing after it.
            CMemoryReader reader(node.value);
            CString fullName;
            ASSERT_EQ(sharedDataTakeErrorText(reader.readString(fullName)), "");
            EXPECT_EQ(sharedDataUtf8(fullName), "audio.modMain." + key);
            CAudioParamStorage storage;
            storage.setFormat(def->info.getFormat());
            ASSERT_EQ(sharedDataTakeErrorText(storage.load(reader)), "");
            // Starts at 1, so a getBytesLeft call that does not write the count still fails the
            // zero check.
            std::uint64_t left = 1;
            EXPECT_TRUE(reader.getBytesLeft(&left));
            EXPECT_EQ(left, 0u);
            ASSERT_GE(storage.getGroupCount(), 1);
            // Formats with items are skipped; only plain numeric values are range-checked.
            if (storage.getFormat().hasItems()) continue;
            for (int g = 0; g < storage.getGroupCount(); ++g)
                for (int e = 0; e < storage.getElementCount(g); ++e) {
                    const double v = storage.getGroupValues(g)[e];
                    // Every group and element is checked against element 0 of the definition's
                    // minimum and maximum.
                    EXPECT_GE(v, def->info.minValues[0]) << "group " << g << " element " << e;
                    EXPECT_LE(v, def->info.maxValues[0]) << "group " << g << " element " << e;
                }
        }
    }
}

TEST_F(InstanceTree, MasterRegistryStartsWithTheFactoryPresetsAsPrograms) {
    // Registries are bound before the program list is read; the tests here expect that the first
    // program has been applied once this returns.
    collector->bindRegistries();
    CAudioParamRegistry* registry = find<CAudioParamRegistry>("plugin.param-registry");
    ASSERT_NE(registry, nullptr);
    CAudioPresetBank bank;
    ASSERT_EQ(sharedDataTakeErrorText(bank.loadFile(CString("FactoryROM.cbf"))), "");
    // Ten programs, named one by one after the bank's presets in the same order, with program 0
    // current.
    ASSERT_EQ(registry->getProgramCount(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sharedDataUtf8(registry->getProgramName(i)), sharedDataUtf8(bank.presets[i].name));
    EXPECT_EQ(registry->getCurrentProgram(), 0);
}

// The editor's A/B state lives outside the states it compares: global, in
// no preset, not a host parameter.
TEST_F(InstanceTree, ABStateIsAGlobalSwitchOutsidePresetsAndTheHost) {
    // The definition lives under "audio.modMain", while the instance's live parameter is found
    // under "plugin.modMain".
    const auto* def = dynamic_cast<const CAudioParamDef*>(sharedObject("audio.modMain.ab-state"));
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->info.isGlobal);
    EXPECT_FALSE(def->info.isStorable);
    EXPECT_FALSE(def->info.isPersistent);
    ASSERT_EQ(def->info.minValues.count(), 1);
    EXPECT_EQ(def->info.minValues[0], 0.0);
    EXPECT_EQ(def->info.maxValues[0], 1.0);
    // The parameter must exist in the instance even though it is not exported.
    CAudioParam* param = collector->getParam(CString("plugin.modMain.ab-state"));
    ASSERT_NE(param, nullptr);
    CAudioExtParamList* list = find<CAudioExtParamList>("plugin.ext-param-list");
    ASSERT_NE(list, nullptr);
    // Compares pointers, so no exported entry may wrap the A/B parameter.
    for (int i = 0; i < list->params.count(); ++i) EXPECT_NE(list->params[i]->param, param) << i;
}

// Every exported parameter, in host order, after the master registry has
// applied its first program: name, unit, and the host texts at the minimum,
// the default and the maximum.
TEST_F(InstanceTree, ExportedParametersHaveTheirRangesDefaultsAndTexts) {
    // Binding applies the first program, which the live-value check further down relies on.
    collector->bindRegistries();
    CAudioExtParamList* list = find<CAudioExtParamList>("plugin.ext-param-list");
    ASSERT_NE(list, nullptr);

    struct Case {
        const char* extName;
        const char* paramName;
        const char* label;
        const char* atMin;
        const char* atDefault;
        const char* atMax;
        // Expected normalized default in 0..1. For example, Depth defaults to 10 ms of 30 ms, and
        // on the square-law scale that is sqrt(1/3), about 0.577.
        double defaultNormalized;
    };
    const Case cases[] = {
        {"Bypass", "plugin.modMain.bypass-enable", "", "Off", "Off", "On", 0.0},
        {"Freq", "plugin.modMain.modChorus.freq", "Hz", "0.1", "1.0", "10.0", 0.5},
        // Times move on a square-law scale: 10 of 30 ms sits at sqrt(1/3).
        {"Depth", "plugin.modMain.modChorus.depth", "ms", "0.00", "10.0", "30.0", std::sqrt(1.0 / 3.0)},
        {"Delay", "plugin.modMain.modChorus.delay", "ms", "0.00", "0.00", "30.0", 0.0},
        {"Feedbk", "plugin.modMain.modChorus.feedback", "%", "-100.0", "0.0", "100.0", 0.5},
        // The top of the cut-off range is the switch "Off": no low-pass.
        {"WetCut", "plugin.modMain.modChorus.wetcut", "Hz", "20.0", "Off", "Off", 1.0},
        {"DryMix", "plugin.modMain.modChorus.drymix", "%", "0.0", "50.0", "100.0", 0.5},
        {"OutGain", "plugin.modMain.modOutGain.gain", "dB", "-12.0", "0.0", "12.0", 0.5},
    };
    // The case table must match the host order one to one, so the counts are compared first.
    ASSERT_EQ(list->params.count(), int(std::size(cases)));
    for (int i = 0; i < list->params.count(); ++i) {
        const Case& c = cases[i];
        CAudioExtParam* p = list->params[i];
        SCOPED_TRACE(c.extName);
        EXPECT_EQ(sharedDataUtf8(p->extName), c.extName);
        // ASSERT because p->param is dereferenced on the next line.
        ASSERT_EQ(p->param, collector->getParam(CString(c.paramName)));
        ASSERT_NE(p->param->info, nullptr) << "no description attached";
        // Every exported parameter drives group 0, element 0 of its parameter.
        EXPECT_EQ(p->group, 0);
        EXPECT_EQ(p->elementIndex, 0);
        EXPECT_EQ(sharedDataUtf8(p->getLabel()), c.label);
        const double def = p->getDefaultNormalized();
        // A tolerance rather than exact equality, since the default is computed in floating point.
        EXPECT_NEAR(def, c.defaultNormalized, 1e-9);
        // Texts are taken at both ends of the range and at the default, so the WetCut case sees
        // "Off" at the top as well as at its default of 1.0.
        EXPECT_EQ(sharedDataUtf8(p->normalizedToText(0.0)), c.atMin);
        EXPECT_EQ(sharedDataUtf8(p->normalizedToText(def)), c.atDefault);
        EXPECT_EQ(sharedDataUtf8(p->normalizedToText(1.0)), c.atMax);
        // The first program is the default: the live value is the default.
        EXPECT_NEAR(p->getNormalized(), def, 1e-9);
        // The default's text reads back to the default.
        EXPECT_NEAR(p->textToNormalized(p->normalizedToText(def)), def, 1e-3);
    }
}

// ---------------------------------------------------------------------------
// The bank compiler
// ---------------------------------------------------------------------------

#ifdef ONDALIS_BANKC

struct ToolRun {
    // Stays -1 when the shell did not exit normally, for example when it was killed by a signal.
    int status = -1;
    // Everything the tool wrote to standard error.
    std::string errors;
};

// Each test gets its own temporary directory named after the process id and the test name, so
// concurrent runs do not share files.
class BankCompiler : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("ondalis-bankc-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left from an earlier run with the same name before the test starts.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes the table in an inner scope so the stream is flushed and closed before the tool reads
    // it. It then runs the compiler through the shell with standard error sent to a file, and
    // collects the exit status and that file's text.
    ToolRun compile(const std::string& table) {
        {
            std::ofstream out(dir / "Table.txt", std::ios::binary);
            out << table;
        }
        // The tool gets the table path and the output path, each wrapped in single quotes.
        const std::string command = std::string("'") + ONDALIS_BANKC + "' '" + (dir / "Table.txt").string() + "' '" +
                                    output().string() + "' 2>'" + (dir / "errors.txt").string() + "'";
        ToolRun run;
        const int raw = std::system(command.c_str());
        // WEXITSTATUS is only meaningful after WIFEXITED confirms a normal exit.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        std::ifstream in(dir / "errors.txt");
        // Uses '\0' as the delimiter, so the whole error file, across lines, is read into one
        // string.
        std::getline(in, run.errors, '\0');
        return run;
    }
    // Path the compiler is told to write; the failure test checks that it is absent afterwards.
    std::filesystem::path output() const { return dir / "Bank.cbf"; }

    std::filesystem::path dir;
};

// Reads the storage record of one entry (after the parameter's name).
std::string readEntry(const CByteBuffer& bytes, const CAudioParamFormat& format, CAudioParamStorage& storage) {
    // Returns the stored parameter name on success and the error text otherwise, so callers check
    // the result against the expected full name.
    CMemoryReader reader(bytes);
    CString name;
    if (CError* error = reader.readString(name)) return sharedDataTakeErrorText(error);
    // The format must be set before load, because the payload is read according to it.
    storage.setFormat(format);
    if (CError* error = storage.load(reader)) return sharedDataTakeErrorText(error);
    return sharedDataUtf8(name);
}

TEST_F(BankCompiler, WritesATableThatTheBankReaderReadsBack) {
    // Commas separate the elements of one group and semicolons separate groups. Units convert to
    // base values: 1.5 kHz is 1500, 7.5 ms is 0.0075, -6 dB is 10^(-6/20), about 0.501187, and 50
    // % is 0.5. The second preset lists its keys in a different order and still compiles.
    const ToolRun run = compile(
        "# comment\n"
        "bank My Bank\n"
        "prefix audio.modMain\n"
        "\n"
        "[X:First]\n"
        "zeta = 7.5 ms\n"
        "alpha = 1.5 kHz, 440 Hz, 2 s\n"
        "gain = -6 dB\n"
        "mix = 50 %; 25%; -1e-1\n"
        "names = \"a, b; c\", \"\", \"say \\\"hi\\\"\"\n"
        "[X:Second]\n"
        "alpha = 1\n"
        "gain = 0 dB\n"
        "mix = 0\n"
        "names = \"n\"\n"
        "zeta = 0\n");
    // On failure, the tool's error text is printed with the status.
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");

    CAudioPresetBank bank;
    ASSERT_EQ(sharedDataTakeErrorText(bank.loadFile(CString(output().string().c_str()))), "");
    EXPECT_EQ(sharedDataUtf8(bank.name), "My Bank");
    ASSERT_EQ(bank.presets.count(), 2);
    EXPECT_EQ(sharedDataUtf8(bank.presets[0].name), "X:First");
    EXPECT_EQ(sharedDataUtf8(bank.presets[1].name), "X:Second");

    const CAudioPreset& first = bank.presets[0];
    std::vector<std::string> keys;
    for (auto& node : first.entries) keys.push_back(sharedDataUtf8(node.key));
    // Although "zeta" is written first in the table, the entries read back in the order alpha,
    // gain, mix, names, zeta.
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "gain", "mix", "names", "zeta"}));

    // Formats are built locally because these keys have no shared definitions. Numeric and text
    // records are read with different value types.
    const CAudioParamFormat numbers{1, CAudioParamFormat::kTypeFloat};
    const CAudioParamFormat texts{1, CAudioParamFormat::kTypeString};
    // Returns the raw record of a key in the first preset.
    auto entry = [&](const char* key) -> const CByteBuffer& { return *first.entries.findValue(CString(key)); };

    CAudioParamStorage alpha;
    // The prefix line is joined to each key with a dot to form the stored full name.
    EXPECT_EQ(readEntry(entry("alpha"), numbers, alpha), "audio.modMain.alpha");
    ASSERT_EQ(alpha.getGroupCount(), 1);
    ASSERT_EQ(alpha.getElementCount(0), 3);
    EXPECT_DOUBLE_EQ(alpha.getGroupValues(0)[0], 1500.0);
    EXPECT_DOUBLE_EQ(alpha.getGroupValues(0)[1], 440.0);
    EXPECT_DOUBLE_EQ(alpha.getGroupValues(0)[2], 2.0);

    CAudioParamStorage zeta, gain, mix;
    readEntry(entry("zeta"), numbers, zeta);
    EXPECT_DOUBLE_EQ(zeta.getGroupValues(0)[0], 0.0075);
    readEntry(entry("gain"), numbers, gain);
    EXPECT_NEAR(gain.getGroupValues(0)[0], 0.501187233627, 1e-12);
    readEntry(entry("mix"), numbers, mix);
    // Three semicolon-separated values give three groups of one element each; "-1e-1" parses as
    // -0.1.
    ASSERT_EQ(mix.getGroupCount(), 3);
    EXPECT_DOUBLE_EQ(mix.getGroupValues(0)[0], 0.5);
    EXPECT_DOUBLE_EQ(mix.getGroupValues(1)[0], 0.25);
    EXPECT_DOUBLE_EQ(mix.getGroupValues(2)[0], -0.1);

    CAudioParamStorage names;
    EXPECT_EQ(readEntry(entry("names"), texts, names), "audio.modMain.names");
    ASSERT_EQ(names.getElementCount(0), 3);
    // Text values are held in the storage's data as strings; the group values carry ids that idOf
    // extracts.
    const CAudioParamData& items = names.getData();
    // Inside quotes, commas and semicolons are plain text, \" is a quote and "" is an empty text.
    EXPECT_EQ(sharedDataUtf8(items.getString(CAudioParamValueBlock::idOf(names.getGroupValues(0)[0]))), "a, b; c");
    EXPECT_EQ(sharedDataUtf8(items.getString(CAudioParamValueBlock::idOf(names.getGroupValues(0)[1]))), "");
    EXPECT_EQ(sharedDataUtf8(items.getString(CAudioParamValueBlock::idOf(names.getGroupValues(0)[2]))), "say \"hi\"");
}

TEST_F(BankCompiler, MalformedTablesFailWithTheLineAndWriteNothing) {
    const std::string head = "bank B\nprefix p\n";
    struct Case {
        std::string table;
        // Matched as a prefix, so a message may carry more after it.
        std::string error;  // expected start of the first error line
    };
    // In the first palette case the line has only six tab-separated fields against the required
    // seven. The last two cases fail for the file as a whole, so their messages carry no line
    // number.
    const std::vector<Case> cases = {
        {head + "[A]\nx = 1 furlong\n", "Table.txt:4: error: entry 'x': unknown unit 'furlong'"},
        {head + "[A]\nx = abc\n", "Table.txt:4: error: entry 'x': 'abc' is not a number"},
        {head + "[A]\nx = 1,,2\n", "Table.txt:4: error: entry 'x': empty value"},
        {head + "[A]\nx = \"open\n", "Table.txt:4: error: entry 'x': unterminated text"},
        {head + "[A]\nx = \"t\", 2\n", "Table.txt:4: error: entry 'x': an entry holds either numbers or texts"},
        {head + "[A]\nx = 1\nx = 2\n", "Table.txt:5: error: entry 'x' is already given at line 4"},
        {head + "x = 1\n", "Table.txt:3: error: an entry before the first preset header"},
        {head + "[A]\njust words\n", "Table.txt:4: error: expected 'key = values'"},
        {head + "[A]\nx = 1\n[A]\nx = 2\n", "Table.txt:5: error: preset 'A' is already defined at line 3"},
        {head + "[A]\nx = 1\ny = 2\n[B]\nx = 1\n", "Table.txt:6: error: preset 'B' lacks the entry 'y'"},
        {head + "[A]\nx = 1\n[B]\nx = 1\nz = 3\n", "Table.txt:7: error: entry 'z' is not in the first preset"},
        {head + "[A]\nx = 1\n[B]\nx = \"1\"\n", "Table.txt:6: error: entry 'x' holds texts here but numbers"},
        {head + "[A]\nx = 1\nbank C\n", "Table.txt:5: error: 'bank' must come before the first preset"},
        {head + "[A]\nx = palette {\nPanel\t0\t0.5\t1\t283848\t\n}\n",
         "Table.txt:5: error: entry 'x': a palette line holds 7 tab-separated fields"},
        {head + "[A]\nx = palette {\nPanel\t0\t0.5\t1\t28384g\t\t\n}\n",
         "Table.txt:5: error: entry 'x': colour 'Panel': tone '28384g' is not six hexadecimal digits"},
        {head + "[A]\nx = palette {\nPanel\tbright\t0.5\t1\t\t\t\n}\n",
         "Table.txt:5: error: entry 'x': colour 'Panel': 'bright' is not a number"},
        {head + "[A]\nx = palette {\n", "Table.txt:4: error: entry 'x': the palette block has no closing '}'"},
        {head + "[A]\nx = palette {\n}\n[B]\nx = 1\n", "Table.txt:7: error: entry 'x' holds numbers here but a palette"},
        {"prefix p\n[A]\nx = 1\n", "Table.txt: error: no bank name"},
        {head, "Table.txt: error: no presets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The output is removed before every case, so the existence check afterwards only reflects
        // this run.
        std::filesystem::remove(output());
        const ToolRun run = compile(c.table);
        // Each malformed table must end with exit status 1.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors.rfind(c.error, 0), 0u) << run.errors;
        // A failed compile must leave no output file behind, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(output()));
    }
}

#endif  // ONDALIS_BANKC

}  // namespace
