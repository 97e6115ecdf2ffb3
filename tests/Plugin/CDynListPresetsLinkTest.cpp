// The dynamic preset list of an editor linked to the shipped instance: the
// session bank and the Factory ROM as the registry sends them, the current
// program as the selection, and what choosing an item sends to the audio
// side, confirmed by the instance's current program and chorus sound. The
// user's shared banks are written to the tests' own application data.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioParamTestSupport.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "Other/MessageBytes.h"
#include "Plugin/ChorusLinkTestSupport.h"
#include "Plugin/UIParamLinkSupport.h"
#include "UI/CDynListPresets.h"

using choruslink::kFactorySounds;
using linktest::kToAudio;
using msgbytes::MessageBytes;
using wrappertest::errorLines;
using wrappertest::toStd;

namespace {

using Texts = std::vector<std::string>;
using Attrs = uiparamlink::Attrs;

// The three commands that choosing an item can send. Each case expects exactly one of them once,
// or none for a row that must send nothing.
const char* const kCommands[] = {"set-current-program", "activate-factory-preset", "activate-preset"};

// The Factory ROM's preset names without their prefix.
const Texts kFactoryDisplay = {"Default",        "Subtle Doubler",  "Wide Stereo",   "Slow Lush",
                               "Fast Vibrato",   "Resonant Sweep",  "Hollow Feedback", "Dark Ensemble",
                               "Twelve String",  "Deep Space"};

// Copies the list texts into standard strings so gtest can compare and print them.
Texts texts(const CStringArray& array) {
    Texts out;
    for (const CString* s : array) out.push_back(toStd(*s));
    return out;
}

// The saved record of a preset as bytes. This is the tail that an "activate-preset" message is
// expected to carry.
std::vector<std::uint8_t> bytesOf(const CAudioPreset& preset) {
    return msgbytes::toVector(paramtest::savedRecord(preset));
}

class DynListPresetsLinkTest : public uiparamlink::UIParamLinkTest {
protected:
    void SetUp() override {
        // Checked before the base set-up so that a missing temporary store stops the test before
        // any editor is linked.
        ASSERT_TRUE(appData.ok());
        UIParamLinkTest::SetUp();
        // An ASSERT inside the base SetUp only leaves that function, so this check keeps the
        // fixture from going on half built.
        if (HasFatalFailure()) return;
        // The instance's registry. The tests change its program and preset directly to act as the
        // audio side.
        master = w->paramRegistry;
        ASSERT_NE(master, nullptr);
    }

    // Factory preset i as the registry gives it, renamed.
    CAudioPreset factory(std::int32_t i, const char* name) {
        CAudioPreset preset = wrappertest::acquiredPresetOf(master, true, i);
        // Only the name changes, so the entries stay those of factory preset i and activating the
        // copy gives factory sound i.
        preset.name = name;
        return preset;
    }
    // A bank-list item of the product's store.
    static void writeBanks(const char* item, const std::vector<CAudioPresetBank>& banks) {
        // The lists read these bank lists through their "store-name" and "store-name-user"
        // attributes, which name the item written here.
        CAppData::localStore()->write(CString(item), paramtest::bankListItem(banks), nullptr, CAppData::kChunkList);
    }
    static CAudioPresetBank bank(const char* name, const std::vector<CAudioPreset>& presets) {
        CAudioPresetBank made;
        made.name = name;
        for (const CAudioPreset& preset : presets) made.presets.addCopy(preset);
        return made;
    }
    // A preset list "ui.<name>" on the editor's client.
    CDynListPresets* presets(const char* name, Attrs attrs) {
        // The attributes arrive by value, so adding the client link leaves the caller's list
        // untouched.
        attrs.push_back({"interface-client", "ui.interface-client"});
        CAttrMap map;
        for (const auto& [key, text] : attrs) map.getOrCreate(key)->value.setFromText(CString(text));
        CDynListPresets* made = nullptr;
        // EXPECT rather than ASSERT, because the helper returns a value. On failure it returns
        // null.
        EXPECT_EQ(errorLines(editor->ui->createChild(&made, CString("ui:dynlist-presets"), CString(name), false,
                                                        nullptr, &map)),
                  "");
        return made;
    }
    static Texts items(CDynListPresets* list, std::int32_t listId) {
        CStringArray out;
        // Drops this list's entry in itemInfo before asking for the texts, so each call reflects
        // the list's current data.
        list->itemInfo.erase(listId);
        list->getItemTexts(listId, out);
        return texts(out);
    }
    choruslink::Sound sound() {
        // Depth and chorus frequency together, compared with kFactorySounds to tell which factory
        // sound the instance now plays.
        return {wrappertest::numbersOf(depth).at(0),
                wrappertest::numbersOf(w->collector()->getParam(CString("plugin.modMain.modChorus.freq"))).at(0)};
    }

    wrappertest::CTempAppData appData;
    CAudioParamRegistry* master = nullptr;
};

}  // namespace

TEST_F(DynListPresetsLinkTest, TheTreeFollowsTheInstancesRegistry) {
    CDynListPresets* tree = presets("tree", {{"param-registry", "plugin.param-registry"}, {"is-show-banks", "true"}});
    ASSERT_NE(tree, nullptr);
    // A listen id other than -1 shows that the list subscribed to the registry, which costs
    // exactly one "listen-registry".
    EXPECT_NE(tree->getRegistryListenId(), -1);
    EXPECT_EQ(sent("listen-registry"), 1);
    // The lists arrive with the next fetch.
    EXPECT_TRUE(items(tree, 1).empty());
    editor->tick();
    // List 1 is the session bank and list 2 is the Factory ROM. Both show the factory names
    // without their prefix.
    EXPECT_EQ(items(tree, 1), kFactoryDisplay);
    EXPECT_EQ(items(tree, 2), kFactoryDisplay);
    // Only the session bank marks a selection: the current program 0. The ROM list selects nothing
    // (-1).
    EXPECT_EQ(tree->getSelectedIndex(1), 0);
    EXPECT_EQ(tree->getSelectedIndex(2), -1);

    // A program change on the audio side moves the selection.
    master->setCurrentProgram(6, nullptr);
    editor->tick();
    EXPECT_EQ(tree->getSelectedIndex(1), 6);

    // Destroying the list ends its subscription with one "unlisten-registry".
    CObject::destroy(tree);
    EXPECT_EQ(sent("unlisten-registry"), 1);
}

TEST_F(DynListPresetsLinkTest, ChoosingSendsThePresetToTheAudioSide) {
    // Shared banks: "Mine" (factory 3 and 4), "Other" (factory 9, then
    // factory 5 made to pair channels for mid/side, which this instance
    // does not use); the user's bank: factory 6.
    CAudioPreset paired = factory(5, "Onds:Paired");
    // This entry makes the preset pair channels for mid/side. A list that checks routing
    // compatibility then shows it as "(n/a)" and refuses to activate it.
    paired.entries[CString("ms-pairs")] =
        MessageBytes().str("audio.ms-pairs").u32(1).u32(1).u32(0).u32(1).u32(2).f64(0.0).f64(1.0).buffer();
    const std::vector<CAudioPresetBank> shared = {
        bank("Mine", {factory(3, "Onds:Lush"), factory(4, "Onds:Vibrato")}),
        bank("Other", {factory(9, "Onds:Space"), paired}),
    };
    const CAudioPresetBank user = bank("Mine too", {factory(6, "Onds:Hollow")});
    writeBanks("shared-banks", shared);
    writeBanks("user-banks", {user});

    const Attrs subscribed = {{"param-registry", "plugin.param-registry"}};
    // Puts the registry subscription in front of each list's own attributes.
    auto with = [&](Attrs more) {
        Attrs all = subscribed;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    CDynListPresets* tree = presets(
        "tree", with({{"is-show-banks", "true"}, {"store-name", "shared-banks"}, {"is-check-routing-compatibility", "true"}}));
    CDynListPresets* flat = presets("flat", with({{"store-name", "shared-banks"}, {"store-name-user", "user-banks"}}));
    CDynListPresets* userOnly = presets("user-only", with({{"store-name", "no-banks"}, {"store-name-user", "user-banks"}}));
    // Without "param-registry" this list never subscribes, so choosing from it must send nothing.
    CDynListPresets* early = presets("early", {{"is-show-banks", "true"}, {"store-name", "shared-banks"}});
    editor->tick();
    // Flat list: the shared bank "Mine" (Lush, Vibrato), a separator item, then the user bank
    // (Hollow). So index 1 gives shared[0].presets[1] and index 3 gives user.presets[0].
    ASSERT_EQ(items(flat, 0), (Texts{"Lush", "Vibrato", "[IMG=is.button#HR:Action]", "Hollow"}));
    // "no-banks" was never written, so only the separator and the user bank remain, and index 1
    // gives Hollow.
    ASSERT_EQ(items(userOnly, 0), (Texts{"[IMG=is.button#HR:Action]", "Hollow"}));
    // Tree ids: 1 is the session bank, 2 the Factory ROM, 3 the bank "Mine" and 4 the bank
    // "Other". Id 4 holds Space and the unsuitable paired preset.
    ASSERT_EQ(items(tree, 4), (Texts{"Space", "(n/a) Paired"}));

    struct Case {
        const char* what;
        CDynListPresets* list;
        const char* listId;  // null: no "list-id"
        const char* index;   // null: no "index"
        const char* command; // what the audio side receives (null: nothing)
        const CAudioPreset* preset;  // the one "activate-preset" carries
        std::int32_t sound;  // the factory sound it then makes (-1: unchanged)
    };
    const Case cases[] = {
        {"session program 3", tree, "1", "3", "set-current-program", nullptr, 3},
        {"factory preset 4", tree, "2", "4", "activate-factory-preset", nullptr, 4},
        {"bank 0, preset 1", tree, "3", "1", "activate-preset", &shared[0].presets[1], 4},
        {"bank 1, preset 0", tree, "4", "0", "activate-preset", &shared[1].presets[0], 9},
        {"a preset unsuitable for the channels", tree, "4", "1", nullptr, nullptr, -1},
        {"a negative index", tree, "3", "-1", nullptr, nullptr, -1},
        {"a program past the end", tree, "1", "10", nullptr, nullptr, -1},
        {"a preset past the end", tree, "3", "2", nullptr, nullptr, -1},
        {"a missing bank", tree, "9", "0", nullptr, nullptr, -1},
        {"no list", tree, nullptr, "0", nullptr, nullptr, -1},
        {"flat: the shared bank's second", flat, nullptr, "1", "activate-preset", &shared[0].presets[1], 4},
        {"flat: the separator", flat, nullptr, "2", nullptr, nullptr, -1},
        {"flat: the user bank's first", flat, nullptr, "3", "activate-preset", &user.presets[0], 6},
        {"flat: past the end", flat, nullptr, "4", nullptr, nullptr, -1},
        {"flat without a shared bank: the user bank's first", userOnly, nullptr, "1", "activate-preset",
         &user.presets[0], 6},
        {"flat without a shared bank: the separator", userOnly, nullptr, "0", nullptr, nullptr, -1},
        {"before any subscription", early, "3", "0", nullptr, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A sound that none of the rows makes.
        master->activateFactoryPreset(0);
        editor->tick();
        editor->recorder.clear();
        // Taken after the reset, so rows that send nothing can be checked to leave the program as
        // it was.
        const std::int32_t program = master->getCurrentProgram();

        CAttrMap args;
        if (c.listId) args.getOrCreate("list-id")->value.setFromText(CString(c.listId));
        if (c.index) args.getOrCreate("index")->value.setFromText(CString(c.index));
        // Every row, including the invalid ones, must run without an error. The invalid ones only
        // send nothing.
        ASSERT_EQ(errorLines(c.list->runEvent(CString("activate-preset"), args)), "");
        editor->tick();

        for (const char* command : kCommands)
            EXPECT_EQ(sent(command), c.command && std::string(c.command) == command ? 1 : 0) << command;
        if (c.preset) {
            const linktest::LinkMessage m = editor->recorder.last(kToAudio, "activate-preset");
            MessageBytes expected;
            // The expected payload is the list's registry listen id, then this constant, then the
            // preset's saved record.
            expected.u32(std::uint32_t(c.list->getRegistryListenId())).u32(0xFFFFFFFFu);
            std::vector<std::uint8_t> payload = expected.bytes();
            const std::vector<std::uint8_t> presetBytes = bytesOf(*c.preset);
            payload.insert(payload.end(), presetBytes.begin(), presetBytes.end());
            EXPECT_EQ(m.payload, payload);
        }
        // Rows with sound -1 expect factory sound 0, the one set at the top of the loop.
        const choruslink::Sound expected = kFactorySounds[c.sound < 0 ? 0 : c.sound];
        EXPECT_NEAR(sound().depth, expected.depth, 1e-12);
        EXPECT_NEAR(sound().freq, expected.freq, 1e-12);
        if (c.command && std::string(c.command) == "set-current-program") {
            // The session row chose program 3, so the current program becomes 3.
            EXPECT_EQ(master->getCurrentProgram(), 3);
        } else if (c.command && std::string(c.command) == "activate-factory-preset") {
            // Program 4 still is factory preset 4: the choice selects it.
            EXPECT_EQ(master->getCurrentProgram(), 4);
        } else {
            // The rows that activate a bank preset, and the rows that send nothing, leave the
            // current program unchanged.
            EXPECT_EQ(master->getCurrentProgram(), program);
        }
    }
}
