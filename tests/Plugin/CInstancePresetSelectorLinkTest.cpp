// The instance preset selector on an editor linked to the shipped instance:
// the current program's name in its readout, stepping with wrap-around,
// renaming by editing the name (only a real change is sent), and no
// messages without a registry.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CStringArray.h"
#include "Other/MessageBytes.h"
#include "Plugin/PresetControlsLinkSupport.h"
#include "UI/Controls/CInstancePresetSelector.h"
#include "UI/Controls/CReadOut.h"

using linktest::kToAudio;
using msgbytes::MessageBytes;
using presetlink::kRegistry;
using wrappertest::errorLines;
using wrappertest::toStd;

namespace {

class InstancePresetSelectorLinkTest : public presetlink::PresetControlsLinkTest {
protected:
    CInstancePresetSelector* selector(bool withRegistry) {
        presetlink::Attrs attrs;
        if (withRegistry) attrs.push_back({"param-registry", kRegistry});
        auto* made = fromTemplate<CInstancePresetSelector>("test:instance-preset-selector", "selector", attrs);
        if (made) readout = dynamic_cast<CReadOut*>(made->findObject(CString(".preset-name.readout")));
        EXPECT_NE(readout, nullptr);
        return made;
    }
    // A session list as the registry reports it.
    static void report(CInstancePresetSelector* s, std::initializer_list<const char*> names, std::int32_t current) {
        CStringArray list;
        for (const char* name : names) list.addCopy(CString(name));
        s->onRegistryUpdate(false, CString("Onds"), list, current);
    }
    std::string shown() const { return toStd(readout->getAttrStr("title")); }
    // The readout's edit ended with this text.
    void edited(const char* text) {
        ASSERT_EQ(errorLines(readout->setAttributeRaw(CString("title"), CString(text), true)), "");
        ASSERT_EQ(errorLines(readout->fireEvent(CString("text-changed"), false)), "");
    }
    // The index that the last "set-current-program" asked for (-2: none).
    int lastStep() const {
        const linktest::LinkMessage m = editor->recorder.last(kToAudio, "set-current-program");
        if (m.name.empty()) return -2;
        linktest::PayloadReader reader(m.payload);
        EXPECT_EQ(reader.u32(), listenId);
        return int(std::int32_t(reader.u32()));
    }

    CReadOut* readout = nullptr;
    std::uint32_t listenId = 0;
};

TEST_F(InstancePresetSelectorLinkTest, ShowsTheCurrentNameAndStepsWithWrapAround) {
    CInstancePresetSelector* s = selector(true);
    ASSERT_NE(s, nullptr);
    listenId = s->getRegistryListenId();
    ASSERT_NE(listenId, CInstancePresetSelector::kNotListening);
    EXPECT_EQ(shown(), "");

    report(s, {"Bass:Deep", "Lead"}, 0);
    EXPECT_EQ(shown(), "Deep");
    ASSERT_EQ(run(s, "next-preset"), "");
    EXPECT_EQ(lastStep(), 1);
    // The selector waits for the audio side's report.
    ASSERT_EQ(run(s, "next-preset"), "");
    EXPECT_EQ(lastStep(), 1);
    report(s, {"Bass:Deep", "Lead"}, 1);
    EXPECT_EQ(shown(), "Lead");
    ASSERT_EQ(run(s, "next-preset"), "");
    EXPECT_EQ(lastStep(), 0);
    report(s, {"Bass:Deep", "Lead"}, 0);
    ASSERT_EQ(run(s, "prev-preset"), "");
    EXPECT_EQ(lastStep(), 1);

    // A stale index shows nothing; the next program is then the first.
    report(s, {"Onds:A", "Onds:B", "Onds:C"}, 5);
    EXPECT_EQ(shown(), "");
    ASSERT_EQ(run(s, "next-preset"), "");
    EXPECT_EQ(lastStep(), 0);
    EXPECT_EQ(sent("set-current-program"), 5);

    // The Factory ROM's list changes nothing.
    report(s, {"Onds:A"}, 0);
    CStringArray factory;
    factory.addCopy(CString("Onds:Factory"));
    s->onRegistryUpdate(true, CString("Onds"), factory, -1);
    EXPECT_EQ(shown(), "A");
}

TEST_F(InstancePresetSelectorLinkTest, StepsAndRenamesReachTheInstance) {
    CInstancePresetSelector* s = selector(true);
    ASSERT_NE(s, nullptr);
    listenId = s->getRegistryListenId();
    editor->tick();
    EXPECT_EQ(shown(), toStd(master->getProgramName(0)).substr(5));

    ASSERT_EQ(run(s, "next-preset"), "");
    EXPECT_EQ(master->getCurrentProgram(), 1);
    editor->tick();
    EXPECT_EQ(s->getCurrentIndex(), 1);

    editor->recorder.clear();
    edited("Pad");
    EXPECT_EQ(editor->recorder.last(kToAudio, "rename-preset").payload,
              MessageBytes().u32(listenId).u32(1).str("Pad").bytes());
    EXPECT_EQ(toStd(master->getProgramName(1)), "Onds:Pad");
    editor->tick();
    EXPECT_EQ(shown(), "Pad");
    const std::vector<std::string> afterRename = entries();

    // An edit that ends without a change, or with nothing, renames nothing
    // and adds no undo step; the name comes back.
    edited("Pad");
    edited("");
    EXPECT_EQ(sent("rename-preset"), 1);
    EXPECT_EQ(entries(), afterRename);
    EXPECT_EQ(shown(), "Pad");
    EXPECT_EQ(toStd(master->getProgramName(1)), "Onds:Pad");
}

TEST_F(InstancePresetSelectorLinkTest, WithoutARegistryNothingIsSent) {
    CInstancePresetSelector* s = selector(false);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getRegistryListenId(), CInstancePresetSelector::kNotListening);
    report(s, {"Bass:Deep", "Lead"}, 0);
    EXPECT_EQ(shown(), "Deep");
    ASSERT_EQ(run(s, "next-preset"), "");
    ASSERT_EQ(run(s, "prev-preset"), "");
    edited("Pad");
    EXPECT_TRUE(editor->recorder.names(kToAudio).empty());
}

}  // namespace
