// The plug-in control on an editor linked to the shipped instance: the
// stored default preset reaches the audio side once at start and again
// after every readable write of the item (from the store the preset
// manager writes it to), and each action is one message whose effect the
// instance shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Other/MessageBytes.h"
#include "Plugin/ChorusLinkTestSupport.h"
#include "Plugin/OtherProcessSupport.h"
#include "Plugin/PresetControlsLinkSupport.h"

using choruslink::kFactorySounds;
using linktest::kToAudio;
using presetlink::kRegistry;

namespace {

using Texts = std::vector<std::string>;

const std::initializer_list<const char*> kPresetCommands = {
    "listen-registry", "set-default-preset", "exchange-shadow-preset", "update-shadow-preset",
    "activate-default-preset"};

class PluginControlLinkTest : public presetlink::PresetControlsLinkTest {
protected:
    Texts commands() const { return editor->recorder.names(kToAudio, kPresetCommands); }
    // The payload of "set-default-preset": the listen id, then the preset.
    static std::vector<std::uint8_t> defaultPresetPayload(CPluginControl* control, const CAudioPreset& preset) {
        std::vector<std::uint8_t> payload = msgbytes::MessageBytes().u32(control->getRegistryListenId()).bytes();
        const std::vector<std::uint8_t> bytes = bytesOf(preset);
        payload.insert(payload.end(), bytes.begin(), bytes.end());
        return payload;
    }
    // Resets the instance to its default preset through the control; the
    // chorus depth it then has.
    double depthAfterReset(CPluginControl* control) {
        EXPECT_EQ(run(control, "on-reset"), "");
        return depthNow();
    }
};

TEST_F(PluginControlLinkTest, AStoredDefaultPresetIsSentOnceWhenTheEditorOpens) {
    const CAudioPreset preset = factory(3);
    writeDefaultPreset(appData.local(), bytesOf(preset));
    CPluginControl* control = pluginControl({{"param-registry", kRegistry}});
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->getRegistryListenId(), CPluginControl::kNotListening);
    // During init, right after the subscription and before anything else.
    EXPECT_EQ(commands(), (Texts{"listen-registry", "set-default-preset"}));
    EXPECT_EQ(editor->recorder.last(kToAudio, "set-default-preset").payload, defaultPresetPayload(control, preset));
    // The audio side took it as its default: a reset gives its sound.
    EXPECT_DOUBLE_EQ(depthAfterReset(control), kFactorySounds[3].depth);
    EXPECT_EQ(history().names.back(), "Master reset");
    pump();
    EXPECT_EQ(editor->recorder.count(kToAudio, "set-default-preset"), 1);
}

// Another process (a second host's preset manager) stores a new default
// preset: no listener here hears it, but a reset gives that preset.
TEST_F(PluginControlLinkTest, AResetGivesTheDefaultPresetAnotherProcessStored) {
    writeDefaultPreset(appData.local(), bytesOf(factory(3)));
    CPluginControl* control = pluginControl({{"param-registry", kRegistry}});
    ASSERT_NE(control, nullptr);
    pump();
    const std::vector<std::uint8_t> five = bytesOf(factory(5));
    std::string output;
    ASSERT_TRUE(otherprocess::writeItem(appData.local(), "default-preset",
                                        CByteBuffer(five.data(), std::uint32_t(five.size())),
                                        CAppData::kChunkPreset, &output))
        << output;
    pump();
    EXPECT_DOUBLE_EQ(depthAfterReset(control), kFactorySounds[5].depth);
    EXPECT_EQ(editor->recorder.last(kToAudio, "set-default-preset").payload,
              defaultPresetPayload(control, factory(5)));
    // Nothing changed since: the next reset sends no preset again.
    const int sent = editor->recorder.count(kToAudio, "set-default-preset");
    EXPECT_DOUBLE_EQ(depthAfterReset(control), kFactorySounds[5].depth);
    EXPECT_EQ(editor->recorder.count(kToAudio, "set-default-preset"), sent);
}

TEST_F(PluginControlLinkTest, NewItemsAreSentAfterAPumpAndUnreadableOnesAreLoggedAndIgnored) {
    CPluginControl* control = pluginControl({{"param-registry", kRegistry}});
    ASSERT_NE(control, nullptr);
    // No item yet: nothing to send.
    EXPECT_EQ(editor->recorder.count(kToAudio, "set-default-preset"), 0);

    const CAudioPreset five = factory(5);
    writeDefaultPreset(appData.local(), bytesOf(five));
    // The write only posts to the editor's thread.
    EXPECT_EQ(editor->recorder.count(kToAudio, "set-default-preset"), 0);
    pump();
    EXPECT_EQ(editor->recorder.count(kToAudio, "set-default-preset"), 1);
    EXPECT_EQ(editor->recorder.last(kToAudio, "set-default-preset").payload, defaultPresetPayload(control, five));

    uiparamlink::LogLines log;
    writeDefaultPreset(appData.local(), {1, 2, 3});
    pump();
    EXPECT_EQ(editor->recorder.count(kToAudio, "set-default-preset"), 1);
    EXPECT_EQ(log.count("stored default preset cannot be read"), 1);
    // The audio side keeps the last good one.
    EXPECT_DOUBLE_EQ(depthAfterReset(control), kFactorySounds[5].depth);

    const CAudioPreset seven = factory(7);
    writeDefaultPreset(appData.local(), bytesOf(seven));
    pump();
    EXPECT_EQ(editor->recorder.count(kToAudio, "set-default-preset"), 2);
    EXPECT_DOUBLE_EQ(depthAfterReset(control), kFactorySounds[7].depth);
}

TEST_F(PluginControlLinkTest, TheItemIsReadFromTheStoreThePresetManagerWritesTo) {
    // "is-global-data": the global store, else the product's.
    writeDefaultPreset(appData.global(), bytesOf(factory(4)));
    CPluginControl* global = pluginControl({{"param-registry", kRegistry}, {"is-global-data", "true"}});
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(editor->recorder.count(kToAudio, "set-default-preset"), 1);
    EXPECT_DOUBLE_EQ(depthAfterReset(global), kFactorySounds[4].depth);
    CObject::destroy(global);

    editor->recorder.clear();
    CPluginControl* local = pluginControl({{"param-registry", kRegistry}});
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(editor->recorder.count(kToAudio, "set-default-preset"), 0);
    // A write to the global store is not the product's item.
    writeDefaultPreset(appData.global(), bytesOf(factory(6)));
    pump();
    EXPECT_EQ(editor->recorder.count(kToAudio, "set-default-preset"), 0);
}

TEST_F(PluginControlLinkTest, WithoutARegistryTheActionsSendNothing) {
    writeDefaultPreset(appData.local(), bytesOf(factory(3)));
    CPluginControl* control = pluginControl({});
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->getRegistryListenId(), CPluginControl::kNotListening);
    for (const char* action : {"on-ab", "on-copy", "on-reset"}) EXPECT_EQ(run(control, action), "") << action;
    writeDefaultPreset(appData.local(), bytesOf(factory(5)));
    pump();
    EXPECT_TRUE(editor->recorder.names(kToAudio).empty());
}

TEST_F(PluginControlLinkTest, EachActionIsOneMessageAndTwoExchangesRestoreTheState) {
    CPluginControl* control = pluginControl({{"param-registry", kRegistry}});
    ASSERT_NE(control, nullptr);
    ASSERT_NE(bridge("depth", uiparamlink::kDepth), nullptr);
    CUIParam* knob = uiParam(owner("knob"), "ui-param", {{"bridge", "ui.depth"}, {"group-selector", "0"}});
    ASSERT_NE(knob, nullptr);
    auto edit = [&](double normalized) {
        knob->beginEdit(false, -1, nullptr, false);
        knob->setNormalizedValue(0, -1, uiparamlink::value(normalized));
        knob->endEdit(false);
    };

    // State B: a copy of the current state with one edit made.
    edit(0.25);
    editor->recorder.clear();
    ASSERT_EQ(run(control, "on-copy"), "");
    EXPECT_EQ(commands(), Texts{"update-shadow-preset"});
    const double depthB = depthNow();
    const linktest::History historyB = history();

    // State A: one more edit.
    edit(0.75);
    const double depthA = depthNow();
    const linktest::History historyA = history();
    ASSERT_NE(depthA, depthB);
    ASSERT_NE(historyA, historyB);

    editor->recorder.clear();
    ASSERT_EQ(run(control, "on-ab"), "");
    EXPECT_DOUBLE_EQ(depthNow(), depthB);
    EXPECT_EQ(history(), historyB);
    ASSERT_EQ(run(control, "on-ab"), "");
    EXPECT_EQ(commands(), (Texts{"exchange-shadow-preset", "exchange-shadow-preset"}));
    EXPECT_DOUBLE_EQ(depthNow(), depthA);
    EXPECT_EQ(history(), historyA);
    const msgbytes::MessageBytes id = msgbytes::MessageBytes().u32(control->getRegistryListenId());
    EXPECT_EQ(editor->recorder.last(kToAudio, "exchange-shadow-preset").payload, id.bytes());

    editor->recorder.clear();
    ASSERT_EQ(run(control, "on-reset"), "");
    EXPECT_EQ(commands(), Texts{"activate-default-preset"});
    EXPECT_EQ(editor->recorder.last(kToAudio, "activate-default-preset").payload, id.bytes());

    // The subscription ends with the control.
    CObject::destroy(control);
    EXPECT_EQ(sent("unlisten-registry"), 1);
}

}  // namespace
