// The preset manager window on an editor linked to the shipped instance:
// its lists (Session Bank and Factory ROM from the registry, shared banks
// from the tests' own application data), buttons and remembered selection,
// the bank and preset operations with the answers of the audio side taken
// as the client's timer takes them, the files it writes and reads, and
// what it does with damaged input and failing writes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioParamTestSupport.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/FileTestSupport.h"
#include "Core/LargestAllocation.h"
#include "Other/MessageBytes.h"
#include "Platform/CRunLoop.h"
#include "Plugin/BindingLinkSupport.h"
#include "Plugin/OtherProcessSupport.h"
#include "UI/CFileDialog.h"
#include "UI/ScriptedLauncher.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"

using linktest::kToAudio;
using wrappertest::errorLines;
using wrappertest::toStd;
using wrappertest::writeNumbers;

namespace {

using Texts = std::vector<std::string>;
using Attrs = uiparamlink::Attrs;

const Texts kPresetManagerLinkFactoryDisplay = {"Default",      "Subtle Doubler", "Wide Stereo",     "Slow Lush",     "Fast Vibrato",
                               "Resonant Sweep", "Hollow Feedback", "Dark Ensemble", "Twelve String", "Deep Space"};

struct Bank {
    std::string name;
    Texts presets;  // full names
};

class PresetManagerLinkTest : public bindinglink::BindingLinkTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(appData.ok());
        BindingLinkTest::SetUp();
        if (HasFatalFailure()) return;
        master = w->paramRegistry;
        ASSERT_NE(master, nullptr);
        CObject* ui = editor->ui;
        viewWorld("0");
        ASSERT_EQ(errorLines(ui->loadXMLData(CString("PresetManagerTest.xml"), false)), "");
        log = make<bindinglink::TestEventLog>(ui, "test:binding-link-log", "log", {});
        mainView = make<CView>(ui, "ui:view", "main", {{"is-root-view", "true"}, {"width", "640"}, {"height", "400"}});
        ASSERT_NE(mainView, nullptr);
        ASSERT_TRUE(files.ok());
    }

    // A window "ui.main.<name>" of the test template.
    CPresetManager* window(const char* name, const Attrs& attrs = {}) {
        CAttrMap map = attrMap(attrs);
        CPresetManager* made = nullptr;
        EXPECT_EQ(errorLines(mainView->createChild(&made, CString("test:preset-manager"), CString(name), true,
                                                      nullptr, &map)),
                  "");
        return made;
    }

    // A preset with the factory preset i's data under another name.
    CAudioPreset factory(std::int32_t i, const std::string& name) {
        CAudioPreset preset = wrappertest::acquiredPresetOf(master, true, i);
        preset.name = CString(name.c_str());
        return preset;
    }
    // Banks whose presets hold the data of factory presets 1, 2, 3, ...
    std::vector<CAudioPresetBank> made(const std::vector<Bank>& banks) {
        std::vector<CAudioPresetBank> out;
        for (const Bank& b : banks) {
            CAudioPresetBank& bank = out.emplace_back();
            bank.name = CString(b.name.c_str());
            for (std::size_t i = 0; i < b.presets.size(); ++i)
                bank.presets.addCopy(factory(std::int32_t(1 + i % 9), b.presets[i]));
        }
        return out;
    }
    static void store(const std::vector<CAudioPresetBank>& banks) {
        ASSERT_TRUE(CAppData::localStore()->write(CString("shared-banks"), paramtest::bankListItem(banks), nullptr,
                                                  CAppData::kChunkList));
    }
    // The shared banks as the store item holds them (read afresh).
    static std::vector<Bank> stored() {
        std::vector<Bank> out;
        for (const CAudioPresetBank& bank : onDisk()) {
            Bank& b = out.emplace_back();
            b.name = toStd(bank.name);
            for (const CAudioPreset* preset : bank.presets) b.presets.push_back(toStd(preset->name));
        }
        return out;
    }
    // The same, every byte kept.
    static std::vector<CAudioPresetBank> onDisk() {
        CByteBuffer bytes;
        CAppData::localStore()->read(CString("shared-banks"), bytes, CAppData::kChunkList, true);
        CMemoryReader reader(bytes);
        COwnedArray<CAudioPresetBank> banks;
        EXPECT_EQ(errorLines(CPresetManager::readBankList(reader, banks)), "");
        std::vector<CAudioPresetBank> out;
        for (const CAudioPresetBank* bank : banks) out.push_back(*bank);
        return out;
    }
    // Another process (a second host) writes the shared banks.
    void writeTheirs(const std::vector<CAudioPresetBank>& banks) {
        std::string output;
        ASSERT_TRUE(otherprocess::writeItem(appData.local(), "shared-banks", paramtest::bankListItem(banks),
                                            CAppData::kChunkList, &output))
            << output;
    }
    // The store item holds these banks, and the window shows them.
    static void expectStoredAndShown(const CPresetManager* pm, const std::vector<Bank>& expected) {
        const std::vector<Bank> after = stored();
        ASSERT_EQ(after.size(), expected.size());
        Texts expectedRows = {"Session Bank", "Factory ROM"};
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].name, expected[i].name) << i;
            EXPECT_EQ(after[i].presets, expected[i].presets) << i;
            expectedRows.push_back(expected[i].name);
        }
        EXPECT_EQ(banks(pm), expectedRows);
    }
    // The text of a list's selected row, "(none)" without one.
    static std::string selectedText(const CTextView* list) {
        const std::int32_t row = selected(list);
        const Texts all = rows(list);
        return row >= 0 && row < std::int32_t(all.size()) ? all[std::size_t(row)] : "(none)";
    }
    // The buttons' states: bank add, delete, load, save; preset add,
    // delete, replace, load, save, activate, set-default (1 = disabled).
    static std::string buttonFlags(const CPresetManager* pm) {
        std::string flags;
        for (std::int32_t i = 0; i < CPresetManager::kButtonCount; ++i) {
            if (i == CPresetManager::kPresetLoad) flags += ' ';
            flags += pm->getButton(i) && pm->getButton(i)->isDisabled() ? '1' : '0';
        }
        return flags;
    }

    // Whether two banks are the same, byte for byte (names included).
    static bool sameBank(const CAudioPresetBank& a, const CAudioPresetBank& b) {
        CByteBuffer ab, bb;
        EXPECT_EQ(errorLines(CPresetManager::serialise(a, ab)), "");
        EXPECT_EQ(errorLines(CPresetManager::serialise(b, bb)), "");
        return msgbytes::toVector(ab) == msgbytes::toVector(bb);
    }
    // Whether two presets hold the same parameter data.
    static bool sameData(const CAudioPreset& a, const CAudioPreset& b) {
        CAudioPreset x = a, y = b;
        x.name = y.name = CString();
        CByteBuffer xb, yb;
        EXPECT_EQ(errorLines(CPresetManager::serialise(x, xb)), "");
        EXPECT_EQ(errorLines(CPresetManager::serialise(y, yb)), "");
        return msgbytes::toVector(xb) == msgbytes::toVector(yb);
    }
    // The current state as the audio side hands it out.
    CAudioPreset current() { return wrappertest::acquiredPresetOf(master, false, -1); }

    static Texts rows(const CTextView* list) {
        Texts out;
        if (list->hasNoItems()) return out;
        CTextWrapper* wrapper = list->getTextWrapper();
        wrapper->ensureLayout();
        for (std::int32_t i = 0; i < wrapper->getParagraphCount(); ++i)
            out.push_back(toStd(wrapper->getParagraph(i).displayText));
        return out;
    }
    static Texts banks(const CPresetManager* pm) { return rows(pm->getBankList()); }
    static Texts presets(const CPresetManager* pm) { return rows(pm->getPresetList()); }
    static std::int32_t selected(const CTextView* list) { return list->getTextWrapper()->selectedParagraph; }
    // The user chooses a row: its selection, then the list's event.
    static void choose(CTextView* list, std::int32_t row) {
        list->getTextWrapper()->selectParagraph(row);
        EXPECT_EQ(errorLines(list->fireEvent(CString("selected-paragraph-changed"), false)), "");
    }
    static void chooseBank(CPresetManager* pm, std::int32_t row) { choose(pm->getBankList(), row); }
    static void choosePreset(CPresetManager* pm, std::int32_t row) { choose(pm->getPresetList(), row); }
    // The edit box of a list ends with a new text for a row.
    static void typeName(CTextView* list, std::int32_t row, const char* text) {
        CAttrMap args = attrMap({{"paragraph-index", std::to_string(row).c_str()}});
        args.getOrCreate("text")->value.setText(CString(text));
        EXPECT_EQ(errorLines(list->runEvent(CString("editbox-text-changed"), args)), "");
    }
    static void run(CObject* target, const char* event, const Attrs& args = {}) {
        CAttrMap map = attrMap(args);
        EXPECT_EQ(errorLines(target->runEvent(CString(event), map)), "") << event;
    }
    // Runs what the event bridge carries (the reloads of "shared-banks-update").
    static void pump() {
        if (CRunLoop* loop = CRunLoop::findCurrent()) loop->pump();
    }
    // The answers of the audio side, then the store's reloads.
    void settle() {
        editor->tick();
        pump();
    }
    // A user's change in the window after another writer's: the banks stored
    // and shown afterwards, and the message the window says (nothing: none);
    // the window is closed after.
    void changeAndCheck(CPresetManager* pm, const std::function<void(CPresetManager*)>& change,
                        const std::vector<Bank>& after, const char* message) {
        log->take();
        change(pm);
        settle();
        expectStoredAndShown(pm, after);
        EXPECT_EQ(log->take(), *message ? Texts{message} : Texts{});
        CObject::destroy(pm);
        pump();
    }
    std::string file(const char* name) const { return files.path() + "/" + name; }
    // A bank or preset file of the temporary folder, as the framework writes it.
    template <typename Record>
    void writeRecordFile(const char* name, const Record& record) {
        const CByteBuffer bytes = paramtest::savedRecord(record);
        EXPECT_EQ(errorLines(CFileWriter::replaceFile(CString(file(name).c_str()), [&](CFileWriter& writer) {
                      return writer.writeCompressedData(bytes, Record::kChunkId);
                  })),
                  "");
    }
    // A file as the user's dialog gives it: "path" and "filename".
    Attrs chosen(const std::string& fileName) {
        mPath = files.path() + "/";
        mName = fileName;
        return {{"path", mPath.c_str()}, {"filename", mName.c_str()}};
    }

    apptest::CTempAppData appData;
    filetest::TempFolder files;
    CAudioParamRegistry* master = nullptr;
    CView* mainView = nullptr;
    bindinglink::TestEventLog* log = nullptr;

private:
    std::string mPath, mName;
};

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

TEST_F(PresetManagerLinkTest, ListsShowTheRegistrysBanksAndTheSharedOnes) {
    CPresetManager* pm = window("pm");
    ASSERT_NE(pm, nullptr);
    EXPECT_NE(pm->getRegistryListenId(), CPresetManager::kNone);
    EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM"}));
    // Before the first registry update the built-in banks show nothing.
    EXPECT_EQ(presets(pm), Texts{});
    chooseBank(pm, 1);
    EXPECT_EQ(presets(pm), Texts{});

    editor->tick();
    EXPECT_EQ(presets(pm), kPresetManagerLinkFactoryDisplay);
    EXPECT_EQ(pm->getPresetList()->getTextWrapper()->getActiveParagraph(), -1);
    EXPECT_EQ(pm->getAttrInt("is-sort-button-hidden"), 1);

    // The Session Bank highlights the current program.
    master->setCurrentProgram(4, nullptr);
    editor->tick();
    chooseBank(pm, 0);
    EXPECT_EQ(presets(pm).size(), kPresetManagerLinkFactoryDisplay.size());
    EXPECT_EQ(pm->getPresetList()->getTextWrapper()->getActiveParagraph(), 4);

    // A bank added in another window reaches this one through the bridge.
    CPresetManager* other = window("other");
    run(other, "bank-add");
    EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM"}));
    pump();
    EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM", "Bank"}));
    EXPECT_EQ(banks(other), (Texts{"Session Bank", "Factory ROM", "Bank"}));
}

TEST_F(PresetManagerLinkTest, UnsuitablePresetsAreMarkedAndTheSortButtonFollowsTheBank) {
    std::vector<CAudioPresetBank> shared = made({{"Mine", {"Onds:Lush", "Onds:Pairs"}}, {"One", {"Onds:Only"}}});
    shared[0].presets[1].entries[CString("ms-pairs")] =
        msgbytes::MessageBytes().str("audio.ms-pairs").u32(1).u32(1).u32(0).u32(1).u32(2).f64(0.0).f64(1.0).buffer();
    store(shared);
    CPresetManager* pm = window("pm", {{"is-check-routing-compatibility", "true"}});
    editor->tick();
    chooseBank(pm, 2);
    EXPECT_EQ(presets(pm), (Texts{"Lush", "(n/a) Pairs"}));
    EXPECT_TRUE(pm->getPresetList()->getTextWrapper()->getParagraph(1).disabled);
    choosePreset(pm, 1);
    EXPECT_EQ(selected(pm->getPresetList()), 0);
    EXPECT_EQ(pm->getAttrInt("is-sort-button-hidden"), 0);
    chooseBank(pm, 3);
    EXPECT_EQ(pm->getAttrInt("is-sort-button-hidden"), 1);
    chooseBank(pm, 0);
    EXPECT_EQ(pm->getAttrInt("is-sort-button-hidden"), 1);
}

TEST_F(PresetManagerLinkTest, NamesShowAsTheyAreAndStayNormalRows) {
    store(made({{"[B]Bold", {"Onds:[N/A]Odd", "Onds:[I]Lean[/I]", "Onds:Plain"}}}));
    CPresetManager* pm = window("pm");
    editor->tick();
    EXPECT_EQ(banks(pm).at(2), "[B ]Bold");
    chooseBank(pm, 2);
    EXPECT_EQ(presets(pm), (Texts{"[N/A ]Odd", "[I ]Lean[/I ]", "Plain"}));
    CTextWrapper* list = pm->getPresetList()->getTextWrapper();
    EXPECT_FALSE(list->getParagraph(0).disabled);
    choosePreset(pm, 0);
    EXPECT_EQ(selected(pm->getPresetList()), 0);

    // A typed name that begins with "[N/A]" is stored as typed and stays a
    // normal row.
    typeName(pm->getPresetList(), 2, "[N/A]Typed");
    settle();
    EXPECT_EQ(stored().at(0).presets, (Texts{"Onds:[N/A]Odd", "Onds:[I]Lean[/I]", "Onds:[N/A]Typed"}));
    EXPECT_EQ(presets(pm).at(2), "[N/A ]Typed");
    choosePreset(pm, 2);
    run(pm, "preset-delete");
    settle();
    EXPECT_EQ(stored().at(0).presets, (Texts{"Onds:[N/A]Odd", "Onds:[I]Lean[/I]"}));
    EXPECT_EQ(stored().at(0).name, "[B]Bold");
}

// ---------------------------------------------------------------------------
// Remembered selection and buttons
// ---------------------------------------------------------------------------

TEST_F(PresetManagerLinkTest, TheRememberedSelectionComesBackWhenItFits) {
    store(made({{"A", {"Onds:a"}}, {"B", {"Onds:b"}}}));  // four bank rows
    struct Case {
        const char* stored;
        std::int32_t bankRow;
        std::int32_t presetRow;
    };
    const Case cases[] = {
        {"5 3", 0, 0},   // no such bank row: nothing restored
        {"1 3", 1, 3},   // the Factory ROM, its fourth preset once the names came
        {"x 2", 0, 2},   // not a number: bank row 0
        {"2", 0, 0},     // one piece: nothing
        {"3 0", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        appData.setLocal("preset-manager-selection", c.stored);
        CPresetManager* pm = window("pm");
        editor->tick();
        EXPECT_EQ(selected(pm->getBankList()), c.bankRow);
        EXPECT_EQ(selected(pm->getPresetList()), c.presetRow);
        CObject::destroy(pm);
    }
    // Closing the window keeps its selection.
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 1);
    choosePreset(pm, 7);
    CObject::destroy(pm);
    EXPECT_EQ(toStd(CAppData::localStore()->readString(CString("preset-manager-selection"), CString())), "1 7");
}

TEST_F(PresetManagerLinkTest, ButtonsFollowTheSelection) {
    store(made({{"Full", {"Onds:a", "Onds:b"}}, {"Empty", {}}}));
    CPresetManager* pm = window("pm");
    master->setCurrentProgram(2, nullptr);
    editor->tick();
    // The slots' order: bank add, delete, load, save; preset add, delete,
    // replace, load, save, activate, set-default (1 = disabled).
    struct Case {
        const char* what;
        std::int32_t bankRow;
        std::int32_t presetRow;
        const char* disabled;
    };
    const Case cases[] = {
        {"session, the current program", 0, 2, "0100111 0000"},
        {"session, another program", 0, 3, "0100111 1000"},
        {"factory", 1, 3, "0100111 1000"},
        {"shared bank, a preset", 2, 1, "0000000 0000"},
        {"shared bank without presets", 3, -1, "0000011 0111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chooseBank(pm, c.bankRow);
        if (c.presetRow >= 0) choosePreset(pm, c.presetRow);
        std::string flags;
        for (std::int32_t i = 0; i < CPresetManager::kButtonCount; ++i) {
            if (i == CPresetManager::kPresetLoad) flags += ' ';
            ASSERT_NE(pm->getButton(i), nullptr);
            flags += pm->getButton(i)->isDisabled() ? '1' : '0';
        }
        EXPECT_EQ(flags, c.disabled);
    }
}

// ---------------------------------------------------------------------------
// Bank operations
// ---------------------------------------------------------------------------

TEST_F(PresetManagerLinkTest, BankOperations) {
    const std::vector<Bank> three = {{"b1", {"Onds:x"}}, {"b2", {"Onds:b", "Onds:A", "Onds:c"}}, {"b3", {}}};
    struct Case {
        const char* what;
        std::int32_t bankRow;
        const char* event;
        Attrs args;
        std::vector<std::string> names;  // the shared banks afterwards
        std::int32_t selectedRow;         // -1: not checked
        bool editing;                      // the new row's name opens for editing
    };
    const Case cases[] = {
        {"insert with the Factory ROM selected", 1, "bank-add", {{"is-insert", "true"}}, {"Bank", "b1", "b2", "b3"}, 2,
         true},
        {"insert above the selected bank", 3, "bank-add", {{"is-insert", "true"}}, {"b1", "Bank", "b2", "b3"}, 3, true},
        {"append", 2, "bank-add", {}, {"b1", "b2", "b3", "Bank"}, 5, true},
        {"delete a shared bank", 3, "bank-delete", {}, {"b1", "b3"}, -1, false},
        {"delete the Session Bank", 0, "bank-delete", {}, {"b1", "b2", "b3"}, 0, false},
        {"delete the Factory ROM", 1, "bank-delete", {}, {"b1", "b2", "b3"}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(made(three));
        CPresetManager* pm = window("pm");
        editor->tick();
        chooseBank(pm, c.bankRow);
        run(pm, c.event, c.args);
        settle();
        std::vector<std::string> names;
        for (const Bank& b : stored()) names.push_back(b.name);
        EXPECT_EQ(names, c.names);
        Texts expectedRows = {"Session Bank", "Factory ROM"};
        expectedRows.insert(expectedRows.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(banks(pm), expectedRows);
        if (c.selectedRow >= 0) {
            EXPECT_EQ(selected(pm->getBankList()), c.selectedRow);
        }
        EXPECT_EQ(pm->getBankList()->isEditBoxPending(), c.editing);
        CObject::destroy(pm);
    }
}

TEST_F(PresetManagerLinkTest, RenamingAndSortingChangeOnlySharedBanks) {
    store(made({{"b1", {"Onds:b", "Onds:A", "Onds:c"}}, {"b2", {}}}));
    CPresetManager* pm = window("pm");
    editor->tick();
    // The edited paragraph is renamed, whatever row is selected.
    chooseBank(pm, 2);
    typeName(pm->getBankList(), 3, "Second");
    settle();
    EXPECT_EQ(stored().at(1).name, "Second");
    EXPECT_EQ(stored().at(0).name, "b1");
    // The built-in rows cannot be renamed: their edit never opens, and a
    // text arriving for them changes no bank.
    chooseBank(pm, 1);
    run(pm, "bank-can-rename");
    EXPECT_FALSE(pm->getBankList()->isEditBoxPending());
    typeName(pm->getBankList(), 1, "Mine");
    settle();
    EXPECT_EQ(stored().at(0).name, "b1");
    EXPECT_EQ(stored().size(), 2u);

    chooseBank(pm, 2);
    run(pm, "bank-sort");
    settle();
    EXPECT_EQ(stored().at(0).presets, (Texts{"Onds:A", "Onds:b", "Onds:c"}));
    EXPECT_EQ(presets(pm), (Texts{"A", "b", "c"}));
}

TEST_F(PresetManagerLinkTest, BankFilesLoadBelowTheSelectedBank) {
    CAudioPresetBank fromFile = made({{"Loaded", {"Ondc:One", "Onds:Two"}}}).at(0);
    CAudioPresetBank empty;
    empty.name = "Nothing";
    writeRecordFile("loaded.cbf", fromFile);
    writeRecordFile("empty.cbf", empty);
    CAudioPresetBank foreign = made({{"Foreign", {"Onds:Fine", "Xyzw:Alien"}}}).at(0);
    writeRecordFile("foreign.cbf", foreign);

    struct Case {
        const char* what;
        std::int32_t bankRow;
        const char* fileName;
        std::vector<std::string> names;
        std::int32_t selectedRow;
        const char* error;
    };
    const Case cases[] = {
        {"Session Bank selected: first", 0, "loaded.cbf", {"Loaded", "b1", "b2"}, 2, nullptr},
        {"last bank selected: last", 3, "loaded.cbf", {"b1", "b2", "Loaded"}, 4, nullptr},
        {"an empty bank", 2, "empty.cbf", {"b1", "Nothing", "b2"}, 3, nullptr},
        {"a foreign preset refuses the file", 2, "foreign.cbf", {"b1", "b2"}, 2, "error-bank-load"},
        {"a missing file", 2, "missing.cbf", {"b1", "b2"}, 2, "error-bank-load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(made({{"b1", {"Onds:x"}}, {"b2", {}}}));
        CPresetManager* pm = window("pm");
        editor->tick();
        log->take();
        chooseBank(pm, c.bankRow);
        run(pm, "perform-bank-load", chosen(c.fileName));
        settle();
        std::vector<std::string> names;
        for (const Bank& b : stored()) names.push_back(b.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(selected(pm->getBankList()), c.selectedRow);
        EXPECT_EQ(log->take(), c.error ? Texts{c.error} : Texts{});
        CObject::destroy(pm);
    }
    // Paths are used as given: an embedded resource's name is no file, and
    // "\\" is no folder separator.
    {
        CPresetManager* pm = window("pm");
        editor->tick();
        log->take();
        const std::string windowsStyle = "\\" + files.path().substr(1) + "\\";
        const Attrs notFiles[] = {{{"path", ""}, {"filename", "FactoryROM.cbf"}},
                                  {{"path", windowsStyle.c_str()}, {"filename", "loaded.cbf"}}};
        for (const Attrs& args : notFiles) {
            run(pm, "perform-bank-load", args);
            EXPECT_EQ(log->take(), Texts{"error-bank-load"});
        }
        CObject::destroy(pm);
    }
    // The compatible identifier became this product's.
    EXPECT_EQ(stored().size(), 2u);
    store(made({{"b1", {}}}));
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 0);
    run(pm, "perform-bank-load", chosen("loaded.cbf"));
    settle();
    EXPECT_EQ(stored().at(0).presets, (Texts{"Onds:One", "Onds:Two"}));
}

TEST_F(PresetManagerLinkTest, SavedBankFilesReadBackThroughTheBankReader) {
    store(made({{"Mine", {"Onds:a", "Onds:b"}}}));
    CPresetManager* pm = window("pm");
    editor->tick();

    // A shared bank is written at once.
    chooseBank(pm, 2);
    run(pm, "perform-bank-save", chosen("mine.cbf"));
    CAudioPresetBank back;
    ASSERT_EQ(errorLines(back.loadFile(CString(file("mine.cbf").c_str()))), "");
    EXPECT_EQ(toStd(back.name), "Mine");
    ASSERT_EQ(back.presets.count(), 2);
    EXPECT_TRUE(sameData(back.presets[1], factory(2, "")));

    // The Factory ROM when the audio side answers; the file keeps the mode
    // of the one it replaces.
    const std::string factoryFile = file("Ondalis_Factory ROM.cbf");
    std::ofstream(factoryFile) << "old";
    chmod(factoryFile.c_str(), 0600);
    chooseBank(pm, 1);
    run(pm, "perform-bank-save", chosen("Ondalis_Factory ROM.cbf"));
    EXPECT_EQ(pm->getPendingRequestCount(), 1);
    EXPECT_EQ(sent("request-bank"), 1);
    editor->tick();
    EXPECT_EQ(pm->getPendingRequestCount(), 0);
    ASSERT_EQ(errorLines(back.loadFile(CString(factoryFile.c_str()))), "");
    ASSERT_EQ(back.presets.count(), 10);
    for (std::int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(toStd(back.presets[i].name), "Onds:" + kPresetManagerLinkFactoryDisplay[std::size_t(i)]);
    struct stat info = {};
    ASSERT_EQ(stat(factoryFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A folder that does not exist: told once, the record dropped.
    log->take();
    run(pm, "perform-bank-save", {{"path", "/nonexistent-folder/"}, {"filename", "x.cbf"}});
    editor->tick();
    editor->tick();
    EXPECT_EQ(log->take(), Texts{"error-bank-save"});
    EXPECT_EQ(pm->getPendingRequestCount(), 0);
    // A relative path is not used.
    chooseBank(pm, 2);
    run(pm, "perform-bank-save", {{"path", ""}, {"filename", "relative.cbf"}});
    EXPECT_EQ(log->take(), Texts{"error-bank-save"});
}

// ---------------------------------------------------------------------------
// Preset operations
// ---------------------------------------------------------------------------

TEST_F(PresetManagerLinkTest, StoringTheCurrentStateIntoASharedBank) {
    struct Case {
        const char* what;
        const char* programName;  // the current program's display name
        std::int32_t bankRow;
        std::int32_t presetRow;
        const char* event;
        Attrs args;
        Texts presets;      // the bank afterwards
        std::int32_t target;  // the preset row holding the current state (-1: none)
        bool editing;
    };
    const Case cases[] = {
        {"add appends", "Warm", 2, 0, "preset-add", {}, {"Onds:a", "Onds:b", "Onds:c", "Onds:Warm"}, 3, true},
        {"an empty name", "", 2, 0, "preset-add", {}, {"Onds:a", "Onds:b", "Onds:c", "Onds:Preset"}, 3, true},
        {"insert at row 2", "Warm", 2, 2, "preset-add", {{"is-insert", "true"}},
         {"Onds:a", "Onds:b", "Onds:Warm", "Onds:c"}, 2, true},
        {"replace keeps the name", "Warm", 2, 1, "preset-replace", {}, {"Onds:a", "Onds:b", "Onds:c"}, 1, false},
        {"Session Bank selected", "Warm", 0, 0, "preset-add", {}, {"Onds:a", "Onds:b", "Onds:c"}, -1, false},
        {"Factory ROM selected", "Warm", 1, 0, "preset-add", {}, {"Onds:a", "Onds:b", "Onds:c"}, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(made({{"Mine", {"Onds:a", "Onds:b", "Onds:c"}}}));
        master->activateFactoryPreset(7);
        master->renamePreset(master->getCurrentProgram(), CString(c.programName), nullptr);
        const CAudioPreset state = current();
        CPresetManager* pm = window("pm");
        editor->tick();
        chooseBank(pm, c.bankRow);
        choosePreset(pm, c.presetRow);
        run(pm, c.event, c.args);
        // The selection moves before the answer comes: the target was taken
        // with the request.
        choosePreset(pm, 0);
        settle();
        const Bank bank = stored().at(0);
        EXPECT_EQ(bank.presets, c.presets);
        if (c.target >= 0) {
            CByteBuffer bytes;
            CAppData::localStore()->read(CString("shared-banks"), bytes, CAppData::kChunkList, true);
            CMemoryReader reader(bytes);
            COwnedArray<CAudioPresetBank> read;
            ASSERT_EQ(errorLines(CPresetManager::readBankList(reader, read)), "");
            EXPECT_TRUE(sameData(read[0].presets[c.target], state));
            EXPECT_EQ(selected(pm->getPresetList()), c.target);
        }
        EXPECT_EQ(pm->getPresetList()->isEditBoxPending(), c.editing);
        EXPECT_EQ(pm->getPendingRequestCount(), 0);
        CObject::destroy(pm);
    }
}

TEST_F(PresetManagerLinkTest, AStoreAnsweredAfterAnotherBankWasChosenLeavesThatBankAlone) {
    store(made({{"Mine", {"Onds:a", "Onds:b"}}, {"Other", {"Onds:x", "Onds:y", "Onds:z"}}}));
    master->renamePreset(master->getCurrentProgram(), CString("Warm"), nullptr);
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 2);
    choosePreset(pm, 0);
    run(pm, "preset-add");
    // The user moves on to the other bank before the answer comes.
    chooseBank(pm, 3);
    choosePreset(pm, 0);
    settle();
    const std::vector<Bank> after = stored();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].presets, (Texts{"Onds:a", "Onds:b", "Onds:Warm"}));
    EXPECT_EQ(after[1].presets, (Texts{"Onds:x", "Onds:y", "Onds:z"}));
    // The list shows the other bank: its selection stays and no edit box
    // opens there, where a typed name would rename one of its presets.
    EXPECT_EQ(selected(pm->getBankList()), 3);
    EXPECT_EQ(selected(pm->getPresetList()), 0);
    EXPECT_FALSE(pm->getPresetList()->isEditBoxPending());
}

TEST_F(PresetManagerLinkTest, RenamingPresets) {
    store(made({{"Mine", {"Onds:a", "plain"}}}));
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 2);
    typeName(pm->getPresetList(), 0, "First");
    typeName(pm->getPresetList(), 1, "Second");
    settle();
    EXPECT_EQ(stored().at(0).presets, (Texts{"Onds:First", ":Second"}));

    // A factory preset cannot be renamed: its edit never opens.
    chooseBank(pm, 1);
    run(pm, "preset-can-rename");
    EXPECT_FALSE(pm->getPresetList()->isEditBoxPending());
    // A Session Bank preset is renamed on the audio side.
    chooseBank(pm, 0);
    run(pm, "preset-can-rename");
    EXPECT_TRUE(pm->getPresetList()->isEditBoxPending());
    typeName(pm->getPresetList(), 3, "Renamed");
    editor->tick();
    EXPECT_EQ(toStd(master->getProgramName(3)), "Onds:Renamed");
    EXPECT_EQ(presets(pm).at(3), "Renamed");
}

TEST_F(PresetManagerLinkTest, PresetFilesLoadIntoTheSelectedBank) {
    writeRecordFile("mine.cpf", factory(5, "Onds:Loaded"));
    writeRecordFile("compat.cpf", factory(6, "Ondc:Compat"));
    writeRecordFile("foreign.cpf", factory(6, "Xyzw:Alien"));

    struct Case {
        const char* what;
        std::int32_t presetRow;  // -1: an empty bank, so no row
        const char* fileName;
        Texts presets;
        const char* error;
    };
    const Case cases[] = {
        {"no row selected: the top", -1, "mine.cpf", {"Onds:Loaded"}, nullptr},
        {"row 3 selected: row 4", 3, "mine.cpf", {"Onds:a", "Onds:b", "Onds:c", "Onds:d", "Onds:Loaded"}, nullptr},
        {"the compatible identifier", 0, "compat.cpf", {"Onds:a", "Onds:Compat", "Onds:b", "Onds:c", "Onds:d"},
         nullptr},
        {"a foreign identifier", 0, "foreign.cpf", {"Onds:a", "Onds:b", "Onds:c", "Onds:d"}, "error-preset-load"},
        {"not a preset file", 0, "../nothing", {"Onds:a", "Onds:b", "Onds:c", "Onds:d"}, "error-preset-load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.presetRow < 0)
            store(made({{"Mine", {}}}));
        else
            store(made({{"Mine", {"Onds:a", "Onds:b", "Onds:c", "Onds:d"}}}));
        CPresetManager* pm = window("pm");
        editor->tick();
        log->take();
        chooseBank(pm, 2);
        if (c.presetRow >= 0) choosePreset(pm, c.presetRow);
        run(pm, "perform-preset-load", chosen(c.fileName));
        settle();
        EXPECT_EQ(stored().at(0).presets, c.presets);
        EXPECT_EQ(log->take(), c.error ? Texts{c.error} : Texts{});
        if (!c.error) {
            EXPECT_EQ(selected(pm->getPresetList()), c.presetRow + 1);
        }
        CObject::destroy(pm);
    }

    // Into the Session Bank: the loaded preset is activated on the audio
    // side; one the audio side refuses is reported.
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 0);
    log->take();
    run(pm, "perform-preset-load", chosen("mine.cpf"));
    editor->tick();
    EXPECT_EQ(sent("activate-preset"), 1);
    EXPECT_EQ(toStd(master->getCurrentPresetName()), "Onds:Loaded");
    EXPECT_EQ(log->take(), Texts{});
    CAudioPreset broken = factory(6, "Onds:Broken");
    // An entry whose bytes do not read as a value.
    ASSERT_NE(broken.entries.first(), nullptr);
    broken.entries.first()->value = msgbytes::MessageBytes().u32(1).buffer();
    writeRecordFile("broken.cpf", broken);
    run(pm, "perform-preset-load", chosen("broken.cpf"));
    EXPECT_EQ(log->take(), Texts{"error-preset-type"});
}

TEST_F(PresetManagerLinkTest, PresetFilesAndTheDefaultPresetAreWrittenWhenTheAnswerComes) {
    store(made({{"Mine", {"Onds:a"}}}));
    CPresetManager* pm = window("pm");
    editor->tick();

    // A Session Bank preset to a file: the answer writes it.
    chooseBank(pm, 0);
    choosePreset(pm, 2);
    run(pm, "perform-preset-save", chosen("session.cpf"));
    EXPECT_EQ(pm->getPendingRequestCount(), 1);
    editor->tick();
    CAudioPreset back;
    ASSERT_EQ(errorLines(back.loadFile(CString(file("session.cpf").c_str()))), "");
    EXPECT_EQ(toStd(back.name), "Onds:" + kPresetManagerLinkFactoryDisplay[2]);

    // A factory preset as the default, in the product's store.
    chooseBank(pm, 1);
    choosePreset(pm, 8);
    run(pm, "preset-set-default");
    CByteBuffer bytes;
    CAppData::localStore()->read(CString("default-preset"), bytes, CAppData::kChunkPreset, true);
    EXPECT_EQ(bytes.size(), 0u);
    editor->tick();
    CAppData::localStore()->read(CString("default-preset"), bytes, CAppData::kChunkPreset, true);
    CMemoryReader reader(bytes);
    ASSERT_EQ(errorLines(back.load(reader)), "");
    EXPECT_EQ(toStd(back.name), "Onds:Twelve String");
    EXPECT_TRUE(sameData(back, factory(8, "")));

    // With "is-global-data" the default goes to the global store.
    CPresetManager* global = window("global", {{"is-global-data", "true"}});
    editor->tick();
    chooseBank(global, 1);
    choosePreset(global, 4);
    run(global, "preset-set-default");
    editor->tick();
    CAppData::globalStore()->read(CString("default-preset"), bytes, CAppData::kChunkPreset, true);
    CMemoryReader globalReader(bytes);
    ASSERT_EQ(errorLines(back.load(globalReader)), "");
    EXPECT_EQ(toStd(back.name), "Onds:Fast Vibrato");

    // A shared-bank preset goes at once, and reads back through the preset
    // reader when saved to a file.
    chooseBank(pm, 2);
    choosePreset(pm, 0);
    run(pm, "perform-preset-save", chosen("shared.cpf"));
    ASSERT_EQ(errorLines(back.loadFile(CString(file("shared.cpf").c_str()))), "");
    EXPECT_EQ(toStd(back.name), "Onds:a");
    EXPECT_TRUE(sameData(back, factory(1, "")));

    // A file that cannot be written: told once, the record dropped.
    chooseBank(pm, 0);
    choosePreset(pm, 0);
    log->take();
    run(pm, "perform-preset-save", {{"path", "/nonexistent-folder/"}, {"filename", "x.cpf"}});
    editor->tick();
    editor->tick();
    EXPECT_EQ(log->take(), Texts{"error-preset-save"});
    EXPECT_EQ(pm->getPendingRequestCount(), 0);
}

TEST_F(PresetManagerLinkTest, AnswersThatNoLongerFitAreDropped) {
    store(made({{"First", {"Onds:a"}}, {"Second", {"Onds:b"}}}));
    CPresetManager* pm = window("pm");
    editor->tick();
    // An id that was never asked for.
    CAudioPreset preset = factory(2, "Onds:x");
    EXPECT_EQ(errorLines(pm->onPresetData(1234, preset)), "");
    EXPECT_EQ(errorLines(pm->onBankData(1234, CAudioPresetBank())), "");

    // The bank of a pending add is deleted before the answer arrives (here
    // by another window): the answer is dropped and no other bank changes.
    chooseBank(pm, 2);
    run(pm, "preset-add");
    CPresetManager* other = window("other");
    chooseBank(other, 2);
    run(other, "bank-delete");
    // The reload comes first, then the answer.
    pump();
    editor->tick();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().at(0).name, "Second");
    EXPECT_EQ(stored().at(0).presets, Texts{"Onds:b"});
    EXPECT_EQ(pm->getPendingRequestCount(), 0);

    // Bank names need not be unique: a bank of the same name that moved
    // into the deleted one's place is not the bank asked for.
    store(made({{"Twin", {"Onds:a"}}, {"Twin", {"Onds:b"}}}));
    pump();
    chooseBank(pm, 2);
    run(pm, "preset-add");
    chooseBank(other, 2);
    run(other, "bank-delete");
    pump();
    editor->tick();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().at(0).presets, Texts{"Onds:b"});
    EXPECT_EQ(pm->getPendingRequestCount(), 0);
    // The window's own writes keep its banks: two adds asked together both
    // land, the second after the first's write.
    pump();
    chooseBank(pm, 2);
    run(pm, "preset-add");
    run(pm, "preset-add");
    settle();
    EXPECT_EQ(stored().at(0).presets.size(), 3u);

    // The answer is taken before the other window's change has been
    // reloaded here: the change is read first, so the window never writes
    // its old list back over it.
    store(made({{"Kept", {"Onds:a"}}, {"Gone", {"Onds:b"}}}));
    pump();
    chooseBank(pm, 3);
    run(pm, "preset-add");
    chooseBank(other, 3);
    run(other, "bank-delete");
    editor->tick();
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored().at(0).name, "Kept");
    EXPECT_EQ(stored().at(0).presets, Texts{"Onds:a"});
    EXPECT_EQ(pm->getPendingRequestCount(), 0);
    pump();

    // An answer that never comes (the subscription ended before it was
    // fetched) leaves its record until the window goes.
    chooseBank(pm, 1);
    choosePreset(pm, 0);
    run(pm, "preset-set-default");
    editor->client->unlistenRegistry(pm->getRegistryListenId());
    editor->tick();
    EXPECT_EQ(pm->getPendingRequestCount(), 1);
    CByteBuffer bytes;
    CAppData::localStore()->read(CString("default-preset"), bytes, CAppData::kChunkPreset, true);
    EXPECT_TRUE(bytes.isEmpty());
    CObject::destroy(pm);
}

TEST_F(PresetManagerLinkTest, ActivatingSendsTheRowsPreset) {
    std::vector<CAudioPresetBank> shared = made({{"Mine", {"Onds:a", "Onds:b", "Onds:refused"}}});
    // An entry whose bytes do not read as a value: the audio side refuses it.
    shared[0].presets[2].entries.first()->value = msgbytes::MessageBytes().u32(1).buffer();
    store(shared);
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 1);
    choosePreset(pm, 6);
    run(pm, "preset-activate");
    EXPECT_EQ(sent("activate-factory-preset"), 1);
    chooseBank(pm, 0);
    choosePreset(pm, 5);
    run(pm, "preset-activate");
    EXPECT_EQ(master->getCurrentProgram(), 5);
    chooseBank(pm, 2);
    choosePreset(pm, 1);
    run(pm, "preset-activate");
    EXPECT_EQ(sent("activate-preset"), 1);
    EXPECT_EQ(toStd(master->getCurrentPresetName()), "Onds:b");
    log->take();
    choosePreset(pm, 2);
    run(pm, "preset-activate");
    EXPECT_EQ(log->take(), Texts{"error-preset-type"});
    EXPECT_EQ(toStd(master->getCurrentPresetName()), "Onds:b");
}

TEST_F(PresetManagerLinkTest, SharedBankPresetsGoToTheSelectedGroup) {
    store(made({{"Mine", {"Onds:a"}}}));
    ASSERT_NE(groupSelector("selector", true), nullptr);
    CPresetManager* pm = window("pm", {{"group-selector", "ui.selector"}});
    writeNumbers(groupSel, {3});
    editor->tick();
    chooseBank(pm, 2);
    choosePreset(pm, 0);
    run(pm, "preset-activate");
    // "activate-preset": listen id, group, then the preset.
    const linktest::LinkMessage activation = editor->recorder.last(kToAudio, "activate-preset");
    linktest::PayloadReader reader(activation.payload);
    EXPECT_EQ(reader.u32(), pm->getRegistryListenId());
    EXPECT_EQ(reader.u32(), 3u);
    // Storing the current state asks for that group's values.
    run(pm, "preset-add");
    const linktest::LinkMessage asked = editor->recorder.last(kToAudio, "request-preset");
    linktest::PayloadReader request(asked.payload);
    request.u32();  // listen id
    request.u32();  // request id
    EXPECT_EQ(request.u32(), 0u);  // not the Factory ROM
    EXPECT_EQ(request.u32(), 0xFFFFFFFFu);  // the current program
    EXPECT_EQ(request.u32(), 3u);
}

// ---------------------------------------------------------------------------
// Damaged input and failing writes
// ---------------------------------------------------------------------------

// The cases: bytes of a chunk made wrong in one way.
struct Damage {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
};

std::vector<std::uint8_t> chunkOf(const CByteBuffer& content, std::uint32_t id) {
    return msgbytes::toVector(paramtest::compressedChunk(content, id));
}

const std::vector<Damage>& damages() {
    static const std::vector<Damage> cases = {
        {"truncated", [](std::vector<std::uint8_t>& b) { b.resize(b.size() / 2); }},
        {"wrong chunk id", [](std::vector<std::uint8_t>& b) { b[0] ^= 0x20; }},
        {"bad check value", [](std::vector<std::uint8_t>& b) { b[8] ^= 0xFF; }},
        {"a declared size its data cannot hold",
         [](std::vector<std::uint8_t>& b) {
             const std::uint8_t size[4] = {0x00, 0x00, 0xC0, 0x03};  // 60 MiB
             const std::uint32_t check = std::uint32_t(adler32(1, size, 4));
             for (int i = 0; i < 4; ++i) {
                 b[4 + i] = size[i];
                 b[8 + i] = std::uint8_t(check >> (8 * i));
             }
         }},
        {"a declared size of 4 GB",
         [](std::vector<std::uint8_t>& b) {
             // A valid check value for 0xFFFFFFFF keeps the size the fault.
             const std::uint8_t size[4] = {0xFF, 0xFF, 0xFF, 0xFF};
             const std::uint32_t check = std::uint32_t(adler32(1, size, 4));
             for (int i = 0; i < 4; ++i) {
                 b[4 + i] = 0xFF;
                 b[8 + i] = std::uint8_t(check >> (8 * i));
             }
         }},
    };
    return cases;
}

// Far more than any of the damaged files could legitimately need.
constexpr std::size_t kAllocationBound = 1u << 20;

void writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

TEST_F(PresetManagerLinkTest, DamagedFilesChangeNothing) {
    store(made({{"Mine", {"Onds:a"}}}));
    const std::vector<Bank> before = stored();
    CAudioPresetBank bank = made({{"B", {"Onds:x", "Onds:y"}}}).at(0);
    CByteBuffer bankContent, presetContent;
    ASSERT_EQ(errorLines(CPresetManager::serialise(bank, bankContent)), "");
    ASSERT_EQ(errorLines(CPresetManager::serialise(bank.presets[0], presetContent)), "");
    // A count beyond the data: the preset count of the bank, the entry
    // count of the preset (both right after the name).
    auto withCount = [](const CByteBuffer& content, std::uint32_t nameLength) {
        std::vector<std::uint8_t> v = msgbytes::toVector(content);
        for (int i = 0; i < 4; ++i) v[4 + nameLength + std::size_t(i)] = 0x7F;
        CByteBuffer out;
        out.assign(v.data(), std::uint32_t(v.size()));
        return out;
    };
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 2);
    choosePreset(pm, 0);

    struct Kind {
        const char* event;
        const char* fileName;
        std::vector<std::uint8_t> good;
        std::vector<std::uint8_t> overCount;
        const char* error;
    };
    const Kind kinds[] = {
        {"perform-bank-load", "bank.cbf", chunkOf(bankContent, CAudioPresetBank::kChunkId),
         chunkOf(withCount(bankContent, 1), CAudioPresetBank::kChunkId), "error-bank-load"},
        {"perform-preset-load", "preset.cpf", chunkOf(presetContent, CAudioPreset::kChunkId),
         chunkOf(withCount(presetContent, 6), CAudioPreset::kChunkId), "error-preset-load"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.event);
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
        for (const Damage& d : damages()) {
            std::vector<std::uint8_t> bytes = kind.good;
            d.apply(bytes);
            files.emplace_back(d.what, bytes);
        }
        files.emplace_back("a count beyond the data", kind.overCount);
        for (const auto& [what, bytes] : files) {
            SCOPED_TRACE(what);
            writeFileBytes(file(kind.fileName), bytes);
            log->take();
            {
                LargestAllocation probe;
                run(pm, kind.event, chosen(kind.fileName));
                EXPECT_LT(probe.size(), kAllocationBound);
            }
            settle();
            EXPECT_EQ(log->take(), Texts{kind.error});
            EXPECT_EQ(stored().size(), before.size());
            EXPECT_EQ(stored().at(0).presets, before.at(0).presets);
        }
    }
}

// Another process (a second host with its own editor) writes the shared
// banks between two changes of the window. The window's next change is made
// on the item as the other process left it: the other bank stays, the
// window's change is made on the bank the user chose wherever it is now,
// and a change of a bank that the other process changed is not made (the
// window never writes back what it showed before). The window shows the
// item as it is afterwards.
TEST_F(PresetManagerLinkTest, ChangesOfAnotherProcessStayWhenTheWindowChangesTheBanks) {
    struct Case {
        const char* what;
        std::vector<Bank> theirs;  // what the other process writes
        std::int32_t bankRow;      // chosen before the other process writes
        std::int32_t presetRow;    // the same (-1: none)
        std::function<void(CPresetManager*)> change;
        std::vector<Bank> after;
    };
    const Bank b1{"b1", {"Onds:a"}}, b2{"b2", {"Onds:b"}}, theirs{"Theirs", {"Onds:t"}};
    const Bank empty{"Bank", {}};
    const Case cases[] = {
        {"append", {b1, b2, theirs}, 2, -1, [](CPresetManager* pm) { run(pm, "bank-add"); },
         {b1, b2, theirs, empty}},
        {"insert above a bank that moved", {theirs, b1, b2}, 3, -1,
         [](CPresetManager* pm) { run(pm, "bank-add", {{"is-insert", "true"}}); }, {theirs, b1, empty, b2}},
        {"delete", {b1, b2, theirs}, 3, -1, [](CPresetManager* pm) { run(pm, "bank-delete"); }, {b1, theirs}},
        {"rename", {theirs, b1, b2}, 2, -1, [](CPresetManager* pm) { typeName(pm->getBankList(), 2, "First"); },
         {theirs, {"First", {"Onds:a"}}, b2}},
        {"delete a preset", {b1, b2, theirs}, 3, 0, [](CPresetManager* pm) { run(pm, "preset-delete"); },
         {b1, {"b2", {}}, theirs}},
        {"delete a bank the other process changed", {b1, {"b2", {"Onds:b", "Onds:t"}}}, 3, -1,
         [](CPresetManager* pm) { run(pm, "bank-delete"); }, {b1, {"b2", {"Onds:b", "Onds:t"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(made({b1, b2}));
        pump();
        CPresetManager* pm = window("pm");
        editor->tick();
        chooseBank(pm, c.bankRow);
        if (c.presetRow >= 0) choosePreset(pm, c.presetRow);
        writeTheirs(made(c.theirs));
        c.change(pm);
        settle();
        expectStoredAndShown(pm, c.after);
        CObject::destroy(pm);
    }
}

// The reproduction from a second host: the window adds a bank, another
// process writes the item with one more bank, the window adds a bank
// again. The other process's bank is there, and the window showed it as
// soon as the user chose a row.
TEST_F(PresetManagerLinkTest, ABankAnotherProcessAddedIsShownAndKept) {
    CPresetManager* pm = window("pm");
    editor->tick();
    run(pm, "bank-add");
    settle();
    ASSERT_EQ(stored().size(), 1u);
    std::string output;
    ASSERT_TRUE(otherprocess::writeItem(appData.local(), "shared-banks",
                                        paramtest::bankListItem(made({{"Bank", {}}, {"FromOtherProcess", {"Onds:x"}}})),
                                        CAppData::kChunkList, &output))
        << output;
    run(pm, "bank-add");
    settle();
    std::vector<std::string> names;
    for (const Bank& b : stored()) names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Bank", "FromOtherProcess", "Bank"}));
    EXPECT_EQ(stored().at(1).presets, Texts{"Onds:x"});

    // A write of the other process shows when the user chooses a row; the
    // bank chosen stays chosen where it now is.
    ASSERT_TRUE(otherprocess::writeItem(appData.local(), "shared-banks",
                                        paramtest::bankListItem(made({{"Before", {}}, {"Bank", {}},
                                                                      {"FromOtherProcess", {"Onds:x"}}, {"Bank", {}}})),
                                        CAppData::kChunkList, &output))
        << output;
    chooseBank(pm, 3);
    EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM", "Before", "Bank", "FromOtherProcess", "Bank"}));
    EXPECT_EQ(selected(pm->getBankList()), 4);
    EXPECT_EQ(presets(pm), Texts{"x"});
    ASSERT_TRUE(otherprocess::writeItem(appData.local(), "shared-banks",
                                        paramtest::bankListItem(made({{"FromOtherProcess", {"Onds:x"}}})),
                                        CAppData::kChunkList, &output))
        << output;
    choosePreset(pm, 0);
    EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM", "FromOtherProcess"}));
    EXPECT_EQ(selected(pm->getBankList()), 2);
    EXPECT_EQ(presets(pm), Texts{"x"});
}

// The reproduction from two hosts: the user selects b2; another process
// inserts a bank at the top; the user adds a preset: it lands in b2 and the
// window still selects b2; another insert; "Delete bank" deletes b2, the
// bank the user selected. Nothing is selected afterwards, so the next
// "Delete bank" cannot take another bank.
TEST_F(PresetManagerLinkTest, TheSelectedBankStaysTheUsersWhileAnotherProcessInsertsBanks) {
    store(made({{"b1", {"Onds:a"}}, {"b2", {"Onds:b"}}}));
    master->renamePreset(master->getCurrentProgram(), CString("Warm"), nullptr);
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 3);
    choosePreset(pm, 0);
    std::vector<CAudioPresetBank> disk = onDisk();
    disk.insert(disk.begin(), made({{"Theirs", {"Onds:t"}}}).at(0));
    writeTheirs(disk);
    run(pm, "preset-add");
    settle();
    std::vector<Bank> after = stored();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].name, "Theirs");
    EXPECT_EQ(after[1].presets, Texts{"Onds:a"});
    EXPECT_EQ(after[2].presets, (Texts{"Onds:b", "Onds:Warm"}));
    EXPECT_EQ(selectedText(pm->getBankList()), "b2");
    EXPECT_EQ(selectedText(pm->getPresetList()), "Warm");

    disk = onDisk();
    disk.insert(disk.begin(), made({{"Theirs too", {}}}).at(0));
    writeTheirs(disk);
    run(pm, "bank-delete");
    settle();
    after = stored();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].name, "Theirs too");
    EXPECT_EQ(after[1].name, "Theirs");
    EXPECT_EQ(after[2].name, "b1");
    EXPECT_EQ(after[2].presets, Texts{"Onds:a"});
    EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM", "Theirs too", "Theirs", "b1"}));
    EXPECT_EQ(selectedText(pm->getBankList()), "(none)");
    EXPECT_EQ(buttonFlags(pm), "0101111 1111");
    log->take();
    run(pm, "bank-delete");
    settle();
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_EQ(log->take(), Texts{});
}

// The selection follows its bank and preset through another process's
// write (shown at the next refresh, here a program change of the host);
// when the selected item is gone, nothing is selected and the buttons that
// need a selection are disabled until the user chooses a row.
TEST_F(PresetManagerLinkTest, TheSelectionFollowsItsItemsThroughAnotherProcesssWrite) {
    using Banks = std::vector<CAudioPresetBank>;
    struct Case {
        const char* what;
        std::function<void(Banks&)> theirs;
        const char* bank;    // selected afterwards
        const char* preset;
        const char* buttons;
    };
    const CAudioPreset t = factory(6, "Onds:t");
    const Case cases[] = {
        {"a bank inserted above", [&](Banks& d) { d.insert(d.begin(), made({{"T", {}}}).at(0)); }, "b2", "c",
         "0000000 0000"},
        {"a preset inserted above", [&](Banks& d) { d[1].presets.insertOwned(0, ownedCreate<CAudioPreset>(t)); },
         "b2", "c", "0000000 0000"},
        {"the bank renamed", [](Banks& d) { d[1].name = CString("B2"); }, "B2", "c", "0000000 0000"},
        {"the preset renamed", [](Banks& d) { d[1].presets[1].name = CString("Onds:C"); }, "b2", "C",
         "0000000 0000"},
        {"the preset deleted", [](Banks& d) { d[1].presets.remove(1); }, "b2", "(none)", "0000011 0111"},
        {"the bank deleted", [](Banks& d) { d.erase(d.begin() + 1); }, "(none)", "(none)", "0101111 1111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(made({{"b1", {"Onds:a"}}, {"b2", {"Onds:b", "Onds:c", "Onds:d"}}}));
        CPresetManager* pm = window("pm");
        editor->tick();
        chooseBank(pm, 3);
        choosePreset(pm, 1);
        Banks disk = onDisk();
        c.theirs(disk);
        writeTheirs(disk);
        master->setCurrentProgram(master->getCurrentProgram() == 1 ? 2 : 1, nullptr);
        editor->tick();
        EXPECT_EQ(selectedText(pm->getBankList()), c.bank);
        EXPECT_EQ(selectedText(pm->getPresetList()), c.preset);
        EXPECT_EQ(buttonFlags(pm), c.buttons);
        // The user chooses again.
        const Texts shown = banks(pm);
        chooseBank(pm, std::int32_t(std::find(shown.begin(), shown.end(), "b1") - shown.begin()));
        EXPECT_EQ(selectedText(pm->getBankList()), "b1");
        EXPECT_EQ(selectedText(pm->getPresetList()), "a");
        EXPECT_EQ(buttonFlags(pm), "0000000 0000");
        CObject::destroy(pm);
        pump();
    }
}

// A change to a bank that another process changed meanwhile is made on the
// bank as it is now where that still means what the user asked for (adding
// to it, renaming it or one of its presets); otherwise (deleting what the
// user has not seen, renaming a preset or bank whose name or sound another
// gave it, changing what is gone) the window says why, changes nothing and
// shows what is on disk.
TEST_F(PresetManagerLinkTest, AChangeToABankAnotherProcessChangedIsMadeOrRefusedWithAMessage) {
    using Banks = std::vector<CAudioPresetBank>;
    struct Case {
        const char* what;
        std::int32_t presetRow;  // chosen in b2 before the other process writes
        std::function<void(Banks&)> theirs;
        std::function<void(CPresetManager*)> change;
        std::vector<Bank> after;
        const char* message;  // "" when the change is made
    };
    const CAudioPreset t = factory(6, "Onds:t");
    const Bank b1{"b1", {"Onds:a"}};
    const Case cases[] = {
        {"add to a bank they renamed", 0, [](Banks& d) { d[1].name = CString("B2"); },
         [](CPresetManager* pm) { run(pm, "preset-add"); }, {b1, {"B2", {"Onds:b", "Onds:c", "Onds:Warm"}}}, ""},
        {"rename a bank they added to", 0, [&](Banks& d) { d[1].presets.addCopy(t); },
         [](CPresetManager* pm) { typeName(pm->getBankList(), 3, "Mine"); },
         {b1, {"Mine", {"Onds:b", "Onds:c", "Onds:t"}}}, ""},
        {"rename a preset that moved", 1, [&](Banks& d) { d[1].presets.insertOwned(0, ownedCreate<CAudioPreset>(t)); },
         [](CPresetManager* pm) { typeName(pm->getPresetList(), 1, "C2"); },
         {b1, {"b2", {"Onds:t", "Onds:b", "Onds:C2"}}}, ""},
        {"delete a bank they added to", 0, [&](Banks& d) { d[1].presets.addCopy(t); },
         [](CPresetManager* pm) { run(pm, "bank-delete"); }, {b1, {"b2", {"Onds:b", "Onds:c", "Onds:t"}}},
         "error-change-refused The bank \"b2\" was changed by another program;[BR]it was not deleted."},
        {"delete a preset they renamed", 0, [](Banks& d) { d[1].presets[0].name = CString("Onds:B"); },
         [](CPresetManager* pm) { run(pm, "preset-delete"); }, {b1, {"b2", {"Onds:B", "Onds:c"}}},
         "error-change-refused The preset \"b\" was changed by another program;[BR]it was not deleted."},
        {"update a preset they deleted", 0, [](Banks& d) { d[1].presets.remove(0); },
         [](CPresetManager* pm) { run(pm, "preset-replace"); }, {b1, {"b2", {"Onds:c"}}},
         "error-change-refused The preset \"b\" is no longer there;[BR]it was not updated."},
        {"add to a bank they deleted", 0, [](Banks& d) { d.pop_back(); },
         [](CPresetManager* pm) { run(pm, "preset-add"); }, {b1},
         "error-change-refused The bank \"b2\" is no longer there;[BR]the preset was not stored."},
        {"rename a bank they deleted", 0, [](Banks& d) { d.pop_back(); },
         [](CPresetManager* pm) { typeName(pm->getBankList(), 3, "Mine"); }, {b1},
         "error-change-refused The bank \"b2\" is no longer there;[BR]it was not renamed."},
        {"rename a preset they renamed", 1, [](Banks& d) { d[1].presets[1].name = CString("Onds:c-other"); },
         [](CPresetManager* pm) { typeName(pm->getPresetList(), 1, "mine"); },
         {b1, {"b2", {"Onds:b", "Onds:c-other"}}},
         "error-change-refused The preset \"c\" was changed by another program;[BR]it was not renamed."},
        {"rename a preset whose sound they changed", 1, [&](Banks& d) { d[1].presets[1] = factory(6, "Onds:c"); },
         [](CPresetManager* pm) { typeName(pm->getPresetList(), 1, "mine"); }, {b1, {"b2", {"Onds:b", "Onds:c"}}},
         "error-change-refused The preset \"c\" was changed by another program;[BR]it was not renamed."},
        {"rename a bank they renamed", 0, [](Banks& d) { d[1].name = CString("b2-other"); },
         [](CPresetManager* pm) { typeName(pm->getBankList(), 3, "Mine"); },
         {b1, {"b2-other", {"Onds:b", "Onds:c"}}},
         "error-change-refused The bank \"b2\" was changed by another program;[BR]it was not renamed."},
    };
    master->renamePreset(master->getCurrentProgram(), CString("Warm"), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(made({b1, {"b2", {"Onds:b", "Onds:c"}}}));
        CPresetManager* pm = window("pm");
        editor->tick();
        chooseBank(pm, 3);
        choosePreset(pm, c.presetRow);
        Banks disk = onDisk();
        c.theirs(disk);
        writeTheirs(disk);
        changeAndCheck(pm, c.change, c.after, c.message);
    }
}

// ---------------------------------------------------------------------------
// Items that look alike, and a second host whose preset manager writes too
// ---------------------------------------------------------------------------

const char* const kSecondHostFolder = "ONDALIS_SECOND_HOST_FOLDER";
const char* const kSecondHostScript = "ONDALIS_SECOND_HOST_SCRIPT";

// The second host: this test program run again, whose own preset manager
// works on the shared banks of the first folder given, as a user would, by
// the commands of the script (separated by ";"):
//   bank R / preset R      chooses that row
//   rename-preset NAME     types a name for the selected preset
//   rename-bank NAME       the same for the selected bank
//   program N              the host recalls program N (the current state)
//   update-preset          Update: the selected preset takes the current state
//   delete-preset          deletes the selected preset
//   stress N TAG FILE      N times: adds a preset (the current state) to the
//                          selected bank and, once its name box opens,
//                          names it TAG-<round>; writes one line per round
//                          to FILE: "confirmed NAME" when the name is on disk
//                          afterwards, "refused NAME <message>" when the
//                          window said why not, "silent NAME" otherwise.
TEST_F(PresetManagerLinkTest, SecondHostsPresetManager) {
    const char* folder = std::getenv(kSecondHostFolder);
    if (!folder) GTEST_SKIP() << "the second host of the shared-bank tests";
    CAppData shared{CString(), CString(), CString("AppDataLocal_")};
    shared.setFolderBases(CString(), CString::fromUtf8(folder));
    CAppData::installStores(appData.global(), appData.group(), &shared);
    master->renamePreset(master->getCurrentProgram(), CString("Default"), nullptr);
    CPresetManager* pm = window("pm");
    editor->tick();
    pump();
    std::string script = std::getenv(kSecondHostScript);
    std::vector<std::string> commands;
    for (std::size_t at = 0; at <= script.size();) {
        const std::size_t end = std::min(script.find(';', at), script.size());
        commands.push_back(script.substr(at, end - at));
        at = end + 1;
    }
    auto diskNames = [&] {
        CByteBuffer bytes;
        shared.read(CString("shared-banks"), bytes, CAppData::kChunkList, true);
        CMemoryReader reader(bytes);
        COwnedArray<CAudioPresetBank> banks;
        EXPECT_EQ(errorLines(CPresetManager::readBankList(reader, banks)), "");
        Texts names;
        for (const CAudioPresetBank* bank : banks)
            for (const CAudioPreset* preset : bank->presets) names.push_back(toStd(preset->name));
        return names;
    };
    for (const std::string& command : commands) {
        const std::size_t blank = command.find(' ');
        const std::string verb = command.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : command.substr(blank + 1);
        if (verb == "bank") {
            chooseBank(pm, std::stoi(rest));
        } else if (verb == "preset") {
            choosePreset(pm, std::stoi(rest));
        } else if (verb == "rename-preset") {
            typeName(pm->getPresetList(), selected(pm->getPresetList()), rest.c_str());
        } else if (verb == "rename-bank") {
            typeName(pm->getBankList(), selected(pm->getBankList()), rest.c_str());
        } else if (verb == "program") {
            master->setCurrentProgram(std::stoi(rest), nullptr);
        } else if (verb == "update-preset") {
            run(pm, "preset-replace");
        } else if (verb == "delete-preset") {
            run(pm, "preset-delete");
        } else if (verb == "stress") {
            char tag[64] = {}, file[4096] = {};
            int rounds = 0;
            ASSERT_EQ(std::sscanf(rest.c_str(), "%d %63s %4095s", &rounds, tag, file), 3);
            std::ofstream out(file);
            for (int round = 0; round < rounds; ++round) {
                const std::string name = std::string(tag) + "-" + std::to_string(round);
                log->take();
                run(pm, "preset-add");
                settle();
                // The user names the new preset in the box that opened on
                // it; no box, no name.
                if (pm->getPresetList()->isEditBoxPending())
                    typeName(pm->getPresetList(), selected(pm->getPresetList()), name.c_str());
                settle();
                std::string message;
                for (const std::string& line : log->take())
                    if (line.rfind("error-", 0) == 0) message = line;
                const Texts names = diskNames();
                const bool there = std::find(names.begin(), names.end(), "Onds:" + name) != names.end();
                out << (there ? "confirmed " : !message.empty() ? "refused " : "silent ") << name
                    << (there || message.empty() ? "" : " " + message) << "\n";
            }
        }
        settle();
    }
    CObject::destroy(pm);
    pump();
    CAppData::installStores(appData.global(), appData.group(), appData.local());
}

namespace secondhost {

// Starts a second host that runs script on the shared banks of store.
std::unique_ptr<filetest::ChildTest> start(CAppData* store, const std::string& script) {
    CByteBuffer folder;
    store->getFirstFolder().toUtf8(folder);
    auto child = std::make_unique<filetest::ChildTest>(
        "PresetManagerLinkTest.SecondHostsPresetManager",
        std::vector<std::pair<std::string, std::string>>{
            {kSecondHostFolder, reinterpret_cast<const char*>(folder.data())}, {kSecondHostScript, script}});
    EXPECT_TRUE(child->start());
    return child;
}

void run(CAppData* store, const std::string& script) {
    auto child = start(store, script);
    EXPECT_EQ(child->wait(), 0) << child->output();
}

}  // namespace secondhost

// The user's window shows preset c of b2 (the banks as this build writes
// them, with identities); another program changes it before the user
// presses Update: a second host's preset manager updates it with another
// sound, renames it or deletes it, or another window of this host renames
// or deletes it while the Update's answer is on its way. Update is refused
// with a message naming the preset and the other program's work stays on
// disk as it left it; Update of a preset nobody else changed is made.
TEST_F(PresetManagerLinkTest, UpdateAfterAnotherProgramChangedThePresetIsRefused) {
    struct Case {
        const char* what;
        const char* theirs;  // the second host's script; nullptr: this host's other window
        std::function<void(CPresetManager*)> otherWindow;
        Texts after;          // b2's presets on disk afterwards
        const char* message;  // "" when Update is made
    };
    const char* const changed =
        "error-change-refused The preset \"c\" was changed by another program;[BR]it was not updated.";
    const char* const gone = "error-change-refused The preset \"c\" is no longer there;[BR]it was not updated.";
    const Case cases[] = {
        {"they updated it", "bank 3;preset 1;program 5;update-preset", nullptr, {"Onds:b", "Onds:c", "Onds:Warm"},
         changed},
        {"they renamed it", "bank 3;preset 1;rename-preset c-other", nullptr, {"Onds:b", "Onds:c-other", "Onds:Warm"},
         changed},
        {"they deleted it", "bank 3;preset 1;delete-preset", nullptr, {"Onds:b", "Onds:Warm"}, gone},
        {"another window renamed it while the answer was on its way", nullptr,
         [](CPresetManager* other) { typeName(other->getPresetList(), 1, "c-other"); },
         {"Onds:b", "Onds:c-other", "Onds:Warm"}, changed},
        {"another window deleted it while the answer was on its way", nullptr,
         [](CPresetManager* other) {
             choosePreset(other, 1);
             run(other, "preset-delete");
         },
         {"Onds:b", "Onds:Warm"}, gone},
        {"they renamed another preset", "bank 3;preset 0;rename-preset b-other", nullptr,
         {"Onds:b-other", "Onds:c", "Onds:Warm"}, ""},
    };
    const std::int32_t program = master->getCurrentProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        master->setCurrentProgram(program, nullptr);
        master->renamePreset(program, CString("Warm"), nullptr);
        store(made({{"b1", {"Onds:a"}}, {"b2", {"Onds:b", "Onds:c"}}}));
        CPresetManager* pm = window("pm");
        editor->tick();
        // The user adds a preset (every bank and preset is then stored with
        // its identity), chooses c and recalls a sound that no preset holds.
        chooseBank(pm, 3);
        run(pm, "preset-add");
        settle();
        ASSERT_EQ(stored().at(1).presets, (Texts{"Onds:b", "Onds:c", "Onds:Warm"}));
        choosePreset(pm, 1);
        master->setCurrentProgram(7, nullptr);
        settle();
        ASSERT_EQ(selectedText(pm->getPresetList()), "c");
        log->take();
        const std::vector<CAudioPresetBank> before = onDisk();
        std::vector<CAudioPresetBank> theirs;
        if (c.theirs) {
            secondhost::run(appData.local(), c.theirs);
            theirs = onDisk();
            run(pm, "preset-replace");
        } else {
            CPresetManager* other = window("other");
            editor->tick();
            chooseBank(other, 3);
            run(pm, "preset-replace");
            c.otherWindow(other);
            theirs = onDisk();
            CObject::destroy(other);
        }
        ASSERT_FALSE(sameBank(theirs[1], before[1])) << "the other program changed nothing";
        settle();
        EXPECT_EQ(stored().at(1).presets, c.after);
        Texts shown;
        for (const std::string& name : c.after) shown.push_back(name.substr(name.find(':') + 1));
        EXPECT_EQ(presets(pm), shown);
        EXPECT_EQ(log->take(), *c.message ? Texts{c.message} : Texts{});
        // Refused: the item as the other program left it. Made: c holds the
        // user's sound, and nothing else changed.
        const bool made = !*c.message;
        const std::vector<CAudioPresetBank> now = onDisk();
        ASSERT_EQ(now.size(), theirs.size());
        for (std::size_t b = 0; b < now.size(); ++b) {
            ASSERT_EQ(now[b].presets.count(), theirs[b].presets.count()) << b;
            for (std::int32_t r = 0; r < now[b].presets.count(); ++r) {
                const bool updated = made && b == 1 && r == 1;
                EXPECT_EQ(sameData(now[b].presets[r], current()), updated) << "bank " << b << " preset " << r;
                if (!updated) {
                    EXPECT_TRUE(sameData(now[b].presets[r], theirs[b].presets[r])) << "bank " << b << " preset " << r;
                }
            }
        }
        CObject::destroy(pm);
        pump();
    }
    master->setCurrentProgram(program, nullptr);
}

// Two presets, or two banks, that look alike: the user's window shows both;
// another program renames the first. The other program is a second host
// whose preset manager writes (keeping the items' identities): the user's
// change goes to the item the user chose. Or it writes the item as a plain
// list: which of the two is the user's can no longer be told (such a writer
// may as well have renamed the second and sorted), and the change is
// refused with a message.
TEST_F(PresetManagerLinkTest, ItemsThatLookAlikeStayTheUsersWhenAnotherProgramRenamesOne) {
    struct Case {
        const char* what;
        bool banks;                 // two banks made with "+", else two presets added in b2
        std::int32_t chosen;        // the row the user selects (bank row, or preset row in b2)
        const char* theirs;         // the second host's script (renames the first of the two)
        std::function<void(std::vector<CAudioPresetBank>&)> plain;  // the same as a plain write
        std::function<void(CPresetManager*)> change;
        std::vector<Bank> after;
        std::vector<Bank> plainAfter;  // after the plain write (the change refused)
    };
    const Bank b1{"b1", {"Onds:a"}};
    const Case cases[] = {
        {"rename the second of two presets", false, 3, "bank 3;preset 2;rename-preset theirs",
         [](std::vector<CAudioPresetBank>& d) { d[1].presets[2].name = CString("Onds:theirs"); },
         [](CPresetManager* pm) { typeName(pm->getPresetList(), 3, "mine"); },
         {b1, {"b2", {"Onds:p1", "Onds:p2", "Onds:theirs", "Onds:mine"}}},
         {b1, {"b2", {"Onds:p1", "Onds:p2", "Onds:theirs", "Onds:Default"}}}},
        {"delete the second of two presets", false, 3, "bank 3;preset 2;rename-preset theirs",
         [](std::vector<CAudioPresetBank>& d) { d[1].presets[2].name = CString("Onds:theirs"); },
         [](CPresetManager* pm) { run(pm, "preset-delete"); },
         {b1, {"b2", {"Onds:p1", "Onds:p2", "Onds:theirs"}}},
         {b1, {"b2", {"Onds:p1", "Onds:p2", "Onds:theirs", "Onds:Default"}}}},
        {"add to the second of two banks", true, 5, "bank 4;rename-bank Theirs",
         [](std::vector<CAudioPresetBank>& d) { d[2].name = CString("Theirs"); },
         [](CPresetManager* pm) { run(pm, "preset-add"); },
         {b1, {"b2", {"Onds:p1", "Onds:p2"}}, {"Theirs", {}}, {"Bank", {"Onds:Default"}}},
         {b1, {"b2", {"Onds:p1", "Onds:p2"}}, {"Theirs", {}}, {"Bank", {}}}},
    };
    master->renamePreset(master->getCurrentProgram(), CString("Default"), nullptr);
    for (const Case& c : cases)
        for (const bool secondHost : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (secondHost ? ", a second host's preset manager" : ", a plain write"));
            std::vector<CAudioPresetBank> start = made({b1, {"b2", {"Onds:p1", "Onds:p2"}}});
            store(start);
            CPresetManager* pm = window("pm");
            editor->tick();
            // The two that look alike, made by the user's window.
            if (c.banks) {
                run(pm, "bank-add");
                settle();
                run(pm, "bank-add");
                settle();
            } else {
                chooseBank(pm, 3);
                for (int i = 0; i < 2; ++i) {
                    run(pm, "preset-add");
                    settle();
                }
            }
            if (c.banks)
                chooseBank(pm, c.chosen);
            else
                choosePreset(pm, c.chosen);
            const std::string chosenBefore =
                c.banks ? selectedText(pm->getBankList()) : selectedText(pm->getPresetList());
            ASSERT_EQ(chosenBefore, c.banks ? "Bank" : "Default");
            if (secondHost) {
                secondhost::run(appData.local(), c.theirs);
            } else {
                std::vector<CAudioPresetBank> disk = onDisk();
                c.plain(disk);
                writeTheirs(disk);
            }
            const char* const unclear =
                c.banks ? "error-change-refused The bank \"Bank\" can no longer be told apart from another bank like "
                          "it that another program changed;[BR]nothing was changed."
                        : "error-change-refused The preset \"Default\" can no longer be told apart from another "
                          "preset like it that another program changed;[BR]nothing was changed.";
            changeAndCheck(pm, c.change, secondHost ? c.after : c.plainAfter, secondHost ? "" : unclear);
        }
}

// Where the user's item cannot be told apart (another program removed one
// of two presets that look alike, in a plain write), the change is refused
// with a message and nothing else is changed.
TEST_F(PresetManagerLinkTest, AChangeToAPresetThatCannotBeToldApartIsRefused) {
    master->renamePreset(master->getCurrentProgram(), CString("Default"), nullptr);
    store(made({{"b1", {"Onds:p1"}}}));
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 2);
    for (int i = 0; i < 2; ++i) {
        run(pm, "preset-add");
        settle();
    }
    choosePreset(pm, 2);
    std::vector<CAudioPresetBank> disk = onDisk();
    disk[0].presets.remove(1);
    writeTheirs(disk);
    log->take();
    typeName(pm->getPresetList(), 2, "mine");
    settle();
    EXPECT_EQ(stored().at(0).presets, (Texts{"Onds:p1", "Onds:Default"}));
    EXPECT_EQ(log->take(), Texts{"error-change-refused The preset \"Default\" can no longer be told apart from another "
                                 "preset like it that another program changed;[BR]nothing was changed."});
    CObject::destroy(pm);
}

// Two presets, or two banks, that look alike, made by the user's window;
// the second is chosen. A program that keeps no identities (another process
// writing the item as a plain list, as the previous version of the plug-in
// does) changes the first of them or adds one at the top, then sorts, before
// the window looks again: the items like the user's may have changed
// places. The user's rename, delete or Update lands on the user's item, or
// is refused because it can no longer be told apart; never on another's.
// Where all three are refused, three windows (open before the other
// program's write) make them on one write.
TEST_F(PresetManagerLinkTest, AChangeAfterAPlainWriterReordersItemsThatLookAlikeLandsOnTheUsersOrIsRefused) {
    using Banks = std::vector<CAudioPresetBank>;
    using Write = std::function<void(Banks&)>;
    const CAudioPreset t = factory(6, "Onds:t");
    // The other program's writes, on the presets of bank 1 (the user's two
    // are its presets 2 and 3) or on the banks (the user's are banks 2 and
    // 3); each sorts after its change (the window looks only after both).
    auto sortPresets = [](Banks& d) { d[1].sortByName(d[1]); };
    auto sortBanks = [](Banks& d) {
        std::stable_sort(d.begin(), d.end(), [](const CAudioPresetBank& a, const CAudioPresetBank& b) {
            return CString::compare(a.name.toLower(), b.name.toLower()) < 0;
        });
    };
    struct Other {
        const char* what;
        Write change, sort;
    };
    const Other presetWrites[] = {
        {"rename the first, sort", [](Banks& d) { d[1].presets[2].name = CString("Onds:theirs"); }, sortPresets},
        {"delete the first, sort", [](Banks& d) { d[1].presets.remove(2); }, sortPresets},
        {"insert one like them at the top, sort",
         [](Banks& d) { d[1].presets.insertOwned(0, ownedCreate<CAudioPreset>(d[1].presets[2])); }, sortPresets},
        {"insert another at the top, sort",
         [&](Banks& d) { d[1].presets.insertOwned(0, ownedCreate<CAudioPreset>(t)); }, sortPresets},
    };
    const Other bankWrites[] = {
        {"rename the first, sort", [](Banks& d) { d[2].name = CString("Theirs"); }, sortBanks},
        {"delete the first, sort", [](Banks& d) { d.erase(d.begin() + 2); }, sortBanks},
        {"insert one like them at the top, sort", [](Banks& d) { d.insert(d.begin(), d[2]); }, sortBanks},
        {"insert another at the top, sort", [&](Banks& d) { d.insert(d.begin(), made({{"T", {}}}).at(0)); },
         sortBanks},
    };
    struct Case {
        bool banks;
        std::int32_t write;   // of presetWrites or bankWrites
        const char* message;  // the refusal of all three; "" when they are made
        // After the rename, the delete and the Update (when all are refused:
        // one, the other program's list).
        std::vector<std::vector<Bank>> after;
        std::int32_t updated = -1;  // the preset row (of bank 1, or of bank 3) that Update fills
    };
    const Bank b1{"b1", {"Onds:a"}};
    const Bank p12{"b2", {"Onds:p1", "Onds:p2"}};
    const Bank bank{"Bank", {"Onds:Default"}};
    const char* const presetUnclear = "error-change-refused The preset \"Default\" can no longer be told apart from "
                                      "another preset like it that another program changed;[BR]nothing was changed.";
    const char* const bankUnclear = "error-change-refused The bank \"Bank\" can no longer be told apart from "
                                    "another bank like it that another program changed;[BR]nothing was changed.";
    auto b2 = [](Texts presets) { return Bank{"b2", std::move(presets)}; };
    const Case cases[] = {
        {false, 0, presetUnclear, {{b1, b2({"Onds:Default", "Onds:p1", "Onds:p2", "Onds:theirs"})}}},
        {false, 1, presetUnclear, {{b1, b2({"Onds:Default", "Onds:p1", "Onds:p2"})}}},
        {false, 2, presetUnclear, {{b1, b2({"Onds:Default", "Onds:Default", "Onds:Default", "Onds:p1", "Onds:p2"})}}},
        {false, 3, "",
         {{b1, b2({"Onds:Default", "Onds:mine", "Onds:p1", "Onds:p2", "Onds:t"})},
          {b1, b2({"Onds:Default", "Onds:p1", "Onds:p2", "Onds:t"})},
          {b1, b2({"Onds:Default", "Onds:Default", "Onds:p1", "Onds:p2", "Onds:t"})}},
         1},
        {true, 0, bankUnclear, {{b1, p12, bank, {"Theirs", {"Onds:Default"}}}}},
        {true, 1, bankUnclear, {{b1, p12, bank}}},
        {true, 2, bankUnclear, {{b1, p12, bank, bank, bank}}},
        {true, 3, "",
         {{b1, p12, bank, {"Mine", {"Onds:Default"}}, {"T", {}}},
          {b1, p12, bank, {"T", {}}},
          {b1, p12, bank, bank, {"T", {}}}},
         0},
    };
    enum Action { kRename, kDelete, kUpdate };
    master->renamePreset(master->getCurrentProgram(), CString("Default"), nullptr);
    const std::int32_t program = master->getCurrentProgram();
    for (const Case& c : cases) {
        const Other& other = c.banks ? bankWrites[c.write] : presetWrites[c.write];
        SCOPED_TRACE(std::string(c.banks ? "banks: " : "presets: ") + other.what);
        const bool refused = *c.message != 0;
        // The user's windows: the first makes the two that look alike;
        // each chooses the second.
        auto open = [&](int count) {
            std::vector<CPresetManager*> windows;
            master->setCurrentProgram(program, nullptr);
            store(made({b1, p12}));
            for (int w = 0; w < count; ++w) {
                CPresetManager* pm = window(("pm" + std::to_string(w)).c_str());
                editor->tick();
                if (w == 0 && !c.banks) chooseBank(pm, 3);
                for (int i = 0; w == 0 && i < 2; ++i) {
                    if (c.banks) {
                        run(pm, "bank-add");
                        settle();
                    }
                    run(pm, "preset-add");
                    settle();
                }
                chooseBank(pm, c.banks ? 5 : 3);
                choosePreset(pm, c.banks ? 0 : 3);
                EXPECT_EQ(selectedText(pm->getBankList()), c.banks ? "Bank" : "b2");
                EXPECT_EQ(selectedText(pm->getPresetList()), "Default");
                windows.push_back(pm);
            }
            // Before the window looks again.
            Banks disk = onDisk();
            other.change(disk);
            other.sort(disk);
            writeTheirs(disk);
            // Update stores a sound that no preset holds.
            master->setCurrentProgram(program == 5 ? 4 : 5, nullptr);
            log->take();
            return windows;
        };
        auto act = [&](CPresetManager* pm, Action action) {
            if (action == kRename)
                typeName(c.banks ? pm->getBankList() : pm->getPresetList(), c.banks ? 5 : 3, c.banks ? "Mine" : "mine");
            else
                run(pm, action == kDelete ? (c.banks ? "bank-delete" : "preset-delete") : "preset-replace");
        };
        // Which preset holds the sound that Update stored (none when refused).
        auto expectUpdated = [&](std::int32_t row) {
            const CAudioPreset sound = current();
            const Banks now = onDisk();
            for (std::size_t b = 0; b < now.size(); ++b)
                for (std::int32_t r = 0; r < now[b].presets.count(); ++r)
                    EXPECT_EQ(sameData(now[b].presets[r], sound), std::int32_t(b) == (c.banks ? 3 : 1) && r == row)
                        << "bank " << b << " preset " << r;
        };
        if (refused) {
            const std::vector<CPresetManager*> windows = open(3);
            for (int a = kRename; a <= kUpdate; ++a) act(windows[std::size_t(a)], Action(a));
            settle();
            for (CPresetManager* pm : windows) expectStoredAndShown(pm, c.after.at(0));
            EXPECT_EQ(log->take(), (Texts{c.message, c.message, c.message}));
            expectUpdated(-1);
            for (CPresetManager* pm : windows) CObject::destroy(pm);
            pump();
            continue;
        }
        for (int a = kRename; a <= kUpdate; ++a) {
            SCOPED_TRACE(a == kRename ? "rename" : a == kDelete ? "delete" : "Update");
            CPresetManager* pm = open(1).at(0);
            changeAndCheck(pm, [&](CPresetManager* window) { act(window, Action(a)); }, c.after.at(std::size_t(a)),
                           "");
            if (a == kUpdate) expectUpdated(c.updated);
        }
    }
    master->setCurrentProgram(program, nullptr);
}

// Hosts adding and naming presets in one shared bank at once, as fast as
// they can: every name a host saw on disk stays there, and every round's
// name is either on disk or refused with a message. 300 rounds per host by
// hand; ONDALIS_STRESS_ROUNDS sets another count (the CI runs 30, the same
// way).
TEST_F(PresetManagerLinkTest, HostsAddingAndNamingPresetsInOneBankLoseNothing) {
    int rounds = 300;
    if (const char* given = std::getenv("ONDALIS_STRESS_ROUNDS")) rounds = std::max(1, std::atoi(given));
    for (const int hosts : {2, 3}) {
        SCOPED_TRACE(std::to_string(hosts) + " hosts");
        store(made({{"Shared", {}}}));
        std::vector<std::unique_ptr<filetest::ChildTest>> children;
        std::vector<std::string> results;
        for (int h = 0; h < hosts; ++h) {
            results.push_back(files.path() + "/host" + std::to_string(h));
            children.push_back(secondhost::start(appData.local(), "bank 2;stress " + std::to_string(rounds) + " h" +
                                                                     std::to_string(h) + " " + results.back()));
        }
        for (auto& child : children) EXPECT_EQ(child->wait(), 0) << child->output();
        const std::vector<Bank> after = stored();
        ASSERT_EQ(after.size(), 1u);
        const Texts& onDiskNames = after[0].presets;
        int confirmed = 0, refused = 0, lost = 0, silent = 0;
        std::vector<std::string> problems;
        for (const std::string& result : results) {
            std::ifstream in(result);
            std::string kind, name, line;
            int lines = 0;
            while (in >> kind >> name) {
                std::getline(in, line);
                ++lines;
                if (kind == "confirmed") {
                    ++confirmed;
                    if (std::count(onDiskNames.begin(), onDiskNames.end(), "Onds:" + name) != 1) {
                        ++lost;
                        problems.push_back("lost " + name);
                    }
                } else if (kind == "refused") {
                    ++refused;
                } else {
                    ++silent;
                    problems.push_back("silent " + name);
                }
            }
            EXPECT_EQ(lines, rounds) << result;
        }
        std::printf("%d hosts, %d rounds each: %d names confirmed, %d refused with a message, %d lost, %d silent\n",
                    hosts, rounds, confirmed, refused, lost, silent);
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(silent, 0);
        EXPECT_TRUE(problems.empty()) << problems.front();
        // Every preset on disk carries a confirmed name, or its first name
        // where a refusal said why it was not named.
        std::int64_t unnamed = 0;
        for (const std::string& name : onDiskNames) unnamed += name == "Onds:Default" ? 1 : 0;
        EXPECT_EQ(std::int64_t(onDiskNames.size()), confirmed + unnamed);
        EXPECT_LE(unnamed, refused);
    }
}

TEST_F(PresetManagerLinkTest, ADamagedStoreItemKeepsTheBanksAndIsKeptAside) {
    const std::vector<CAudioPresetBank> good = made({{"Mine", {"Onds:a"}}, {"Yours", {"Onds:b"}}});
    const CByteBuffer goodContent = paramtest::bankListItem(good);
    // The list's bank count beyond the data.
    std::vector<std::uint8_t> overCount = msgbytes::toVector(goodContent);
    overCount[0] = 0xFF;
    overCount[1] = 0xFF;
    CByteBuffer overContent;
    overContent.assign(overCount.data(), std::uint32_t(overCount.size()));
    // A list that reads one bank and then fails: nothing of it is taken.
    std::vector<std::uint8_t> partly = msgbytes::toVector(goodContent);
    partly.resize(partly.size() - 3);
    CByteBuffer partlyContent;
    partlyContent.assign(partly.data(), std::uint32_t(partly.size()));

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> items;
    for (const Damage& d : damages()) {
        std::vector<std::uint8_t> bytes = chunkOf(goodContent, CAppData::kChunkList);
        d.apply(bytes);
        items.emplace_back(d.what, bytes);
    }
    items.emplace_back("a count beyond the data", chunkOf(overContent, CAppData::kChunkList));
    items.emplace_back("a list that ends inside its second bank", chunkOf(partlyContent, CAppData::kChunkList));

    for (const auto& [what, bytes] : items) {
        SCOPED_TRACE(what);
        store(good);
        // Another program leaves the item damaged; a window opens.
        const std::string item = toStd(CAppData::localStore()->getFirstFolder()) + "shared-banks";
        writeFileBytes(item, bytes);
        uiparamlink::LogLines lines;
        CPresetManager* pm = nullptr;
        {
            LargestAllocation probe;
            pm = window("pm");
            EXPECT_LT(probe.size(), kAllocationBound);
        }
        editor->tick();
        EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM"}));
        EXPECT_GE(lines.count("The shared banks 'shared-banks'"), 1);
        // The next write keeps the damaged bytes aside and writes only what
        // the window shows.
        run(pm, "bank-add");
        settle();
        std::ifstream kept(item + ".damaged", std::ios::binary);
        const std::vector<std::uint8_t> keptBytes((std::istreambuf_iterator<char>(kept)),
                                                  std::istreambuf_iterator<char>());
        EXPECT_EQ(keptBytes, bytes);
        ASSERT_EQ(stored().size(), 1u);
        EXPECT_EQ(stored().at(0).name, "Bank");
        EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM", "Bank"}));
        CObject::destroy(pm);
        std::remove((item + ".damaged").c_str());
    }
}

// A change in the window that the store cannot take is told with its
// cause, under the title of what was changed (no file was being saved),
// and the window shows what is on disk.
TEST_F(PresetManagerLinkTest, AStoreWriteThatFailsIsToldWithItsCause) {
    CPresetManager* pm = window("pm");
    editor->tick();
    // A folder in the item's place.
    ASSERT_TRUE(appData.local()->resolveFolders());
    const std::string folder = toStd(appData.local()->getFirstFolder());
    ASSERT_TRUE(std::filesystem::create_directories(folder + "shared-banks/inside"));
    log->take();
    run(pm, "bank-add");
    EXPECT_EQ(log->take(),
              Texts{"error-store-write [Shared banks] Your change was not stored:[BR]the item is a folder."});
    EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM"}));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "shared-banks/inside"));

    // A product store whose folder cannot be made (a file stands in its
    // path): the message names the folder.
    CAppDataLocal broken("Tarvelo", "Audio Plug-Ins", "Ondalis");
    broken.setFolderBases(CString(), CString("/dev/null/"));
    CAppData* previous = CAppData::localStore();
    CAppData::installStores(CAppData::globalStore(), CAppData::groupStore(), &broken);
    run(pm, "bank-add");
    EXPECT_EQ(log->take(), Texts{"error-store-write [Shared banks] Your change was not stored:[BR]the settings "
                                 "folder \"/dev/null/Tarvelo/Audio Plug-Ins/Ondalis/\" cannot be made."});
    EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM"}));
    chooseBank(pm, 1);
    choosePreset(pm, 0);
    run(pm, "preset-set-default");
    editor->tick();
    EXPECT_EQ(log->take(), Texts{"error-store-write [Default preset] Your change was not stored:[BR]the settings "
                                 "folder \"/dev/null/Tarvelo/Audio Plug-Ins/Ondalis/\" cannot be made."});

    // A store in a home folder that is not there (a wrong HOME): the
    // message names the home, which is not made.
    const std::string home = toStd(appData.local()->getFirstFolder()) + "no-such-home";
    const char* savedHome = std::getenv("HOME");
    const std::string oldHome = savedHome ? savedHome : "";
    setenv("HOME", home.c_str(), 1);
    CAppDataLocal homeless("Tarvelo", "Audio Plug-Ins", "Ondalis");
    homeless.setFolderBases(CString(), CString((home + "/.config/").c_str()));
    CAppData::installStores(CAppData::globalStore(), CAppData::groupStore(), &homeless);
    run(pm, "bank-add");
    if (savedHome)
        setenv("HOME", oldHome.c_str(), 1);
    else
        unsetenv("HOME");
    EXPECT_EQ(log->take(), Texts{"error-store-write [Shared banks] Your change was not stored:[BR]the home folder \"" +
                                 home + "/\" does not exist."});
    EXPECT_FALSE(std::filesystem::exists(home));
    EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM"}));
    CAppData::installStores(CAppData::globalStore(), CAppData::groupStore(), previous);
    CObject::destroy(pm);
}

// The same on a settings folder that is read-only, or on a full disk: a
// small file system of its own, where this process may mount one. Nothing
// changes on disk, and the window shows what is there.
TEST_F(PresetManagerLinkTest, AChangeOnAReadOnlyOrFullDiskIsToldWithItsCause) {
    ASSERT_TRUE(appData.local()->resolveFolders());
    const std::string folder = toStd(appData.local()->getFirstFolder());
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    {
        filetest::SmallDisk probe(folder, 64 * 1024);
        if (!probe.ok()) GTEST_SKIP() << "no small file system can be mounted here: " << probe.error();
    }
    struct Case {
        const char* what;
        bool readOnly;
        std::string cause;
    };
    const Case cases[] = {{"read-only", true, "the settings folder \"" + folder + "\" is read-only"},
                          {"full", false, "the disk is full"}};
    master->renamePreset(master->getCurrentProgram(), CString("Warm"), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        filetest::SmallDisk disk(folder, 64 * 1024);
        ASSERT_TRUE(disk.ok());
        store(made({{"b1", {"Onds:a"}}}));
        const std::vector<Bank> before = stored();
        CPresetManager* pm = window("pm");
        editor->tick();
        chooseBank(pm, 2);
        choosePreset(pm, 0);
        ASSERT_TRUE(c.readOnly ? disk.makeReadOnly() : disk.fill());
        const std::string message =
            std::string("error-store-write [Shared banks] Your change was not stored:[BR]") + c.cause + ".";
        for (const char* event : {"bank-add", "preset-add"}) {
            SCOPED_TRACE(event);
            log->take();
            run(pm, event);
            settle();
            EXPECT_EQ(log->take(), Texts{message});
            EXPECT_EQ(stored().size(), before.size());
            EXPECT_EQ(stored().at(0).presets, before.at(0).presets);
            EXPECT_EQ(banks(pm), (Texts{"Session Bank", "Factory ROM", "b1"}));
            EXPECT_EQ(presets(pm), Texts{"a"});
        }
        EXPECT_EQ(filetest::namesStartingWith(folder, ".appdata-"), std::vector<std::string>{});
        CObject::destroy(pm);
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// File dialogs
// ---------------------------------------------------------------------------

class PresetManagerDialogTest : public PresetManagerLinkTest {
protected:
    void SetUp() override {
        PresetManagerLinkTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(CFileDialog::getInstance(), nullptr);
        launcher.programs = {"zenity"};
    }
    // Runs the UI loop until nothing is left: the posted dialog, the
    // chooser's pipe, the bridged result.
    static void runDialogs() {
        CRunLoop* loop = CRunLoop::findCurrent();
        ASSERT_NE(loop, nullptr);
        for (int i = 0; i < 50; ++i)
            if (loop->runReadyWatches() + loop->pump() == 0) return;
    }
    // The chooser's suggested file name (the end of its "--filename=").
    std::string suggested() const {
        if (launcher.started.empty()) return "(none)";
        for (const std::string& arg : launcher.started.back())
            if (arg.rfind("--filename=", 0) == 0) {
                const std::string start = arg.substr(11);
                return start.substr(start.rfind('/') == std::string::npos ? 0 : start.rfind('/') + 1);
            }
        return "(no name)";
    }
    bool hasArg(const char* wanted) const {
        if (launcher.started.empty()) return false;
        for (const std::string& arg : launcher.started.back())
            if (arg == wanted) return true;
        return false;
    }

    ScriptedLauncher launcher;
};

TEST_F(PresetManagerDialogTest, SavingTheFactoryRomThroughTheDialog) {
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 1);
    const std::string target = file("Chosen.cbf");
    launcher.answers.push_back({target + "\n", 0, ""});
    run(pm, "bank-save");
    runDialogs();
    EXPECT_EQ(suggested(), "Ondalis_Factory ROM");
    EXPECT_TRUE(hasArg("--save"));
    EXPECT_TRUE(hasArg("--confirm-overwrite"));
    // The result came back as "on-bank-save": the bank is asked for and
    // written when the answer arrives.
    EXPECT_EQ(sent("request-bank"), 1);
    editor->tick();
    CAudioPresetBank back;
    ASSERT_EQ(errorLines(back.loadFile(CString(target.c_str()))), "");
    EXPECT_EQ(back.presets.count(), 10);
    // The folder is remembered under "defpath-bank".
    CByteBuffer folder;
    CAppData::localStore()->read(CString("defpath-bank"), folder, CAppData::kChunkData, true);
    EXPECT_FALSE(folder.isEmpty());
}

TEST_F(PresetManagerDialogTest, SuggestedNamesAreSafe) {
    const std::string longName(300, 'x');
    store(made({{"../.My/Bank\n", {"Onds:a"}}, {longName, {"Onds:[B]Bold"}}}));
    CPresetManager* pm = window("pm");
    editor->tick();
    struct Case {
        const char* what;
        std::int32_t bankRow;
        const char* event;
        std::string name;
    };
    const Case cases[] = {
        {"separators and control characters go", 2, "bank-save", "Ondalis_...MyBank"},
        {"the length is limited", 3, "bank-save",
         "Ondalis_" + std::string(std::size_t(CPresetManager::kMaxSuggestedNameLength) - 8, 'x')},
        {"a preset's shown name", 3, "preset-save", "Ondalis_[B ]Bold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chooseBank(pm, c.bankRow);
        run(pm, c.event);
        runDialogs();
        EXPECT_EQ(suggested(), c.name);
    }
    // Without a prefix, leading dots and blanks go too.
    const struct {
        const char* text;
        const char* name;
    } names[] = {{"../.hidden", "hidden"}, {" . x", "x"}, {"a\\b/c\td", "abcd"}, {"ok.cbf", "ok.cbf"}};
    for (const auto& n : names) EXPECT_EQ(toStd(CPresetManager::suggestedFileName(CString(n.text))), n.name);
    // A name of many-byte characters still fits in a file name (255 bytes,
    // with room for an extension).
    std::string euros;
    for (int i = 0; i < 200; ++i) euros += "\xE2\x82\xAC";
    const std::string fitted = toStd(CPresetManager::suggestedFileName(CString::fromUtf8(euros.c_str())));
    EXPECT_GT(fitted.size(), 200u);
    EXPECT_LE(fitted.size(), 250u);
    EXPECT_EQ(fitted.size() % 3, 0u);
}

TEST_F(PresetManagerDialogTest, LoadingAPresetThroughTheDialog) {
    store(made({{"Mine", {"Onds:a"}}}));
    writeRecordFile("p.cpf", factory(3, "Onds:From file"));
    const std::string path = file("p.cpf");
    CPresetManager* pm = window("pm");
    editor->tick();
    chooseBank(pm, 2);
    choosePreset(pm, 0);
    launcher.answers.push_back({path + "\n", 0, ""});
    run(pm, "preset-load");
    runDialogs();
    EXPECT_FALSE(hasArg("--save"));
    settle();
    EXPECT_EQ(stored().at(0).presets, (Texts{"Onds:a", "Onds:From file"}));
    EXPECT_EQ(presets(pm), (Texts{"a", "From file"}));
}

}  // namespace
