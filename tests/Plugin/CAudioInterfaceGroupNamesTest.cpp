// The names of the channel groups that an editor derives from the
// group-names parameter: by number without a description, from the values,
// from the defaults, and the shipped names through a real subscription.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamData.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/WrapperParamSupport.h"

using linktest::EditorLink;
using linktest::kToAudio;
using msgbytes::MessageBytes;
using wrappertest::makeBoundWrapper;
using wrappertest::errorLines;
using wrappertest::toStd;

namespace {

const char* const kAudioInterfaceGroupNameTable = "plugin.modMain.io-params.group-names";

std::string nameOf(const CAudioInterfaceClient* client, std::int32_t group) {
    return toStd(client->getGroupName(group));
}

// Hands the listener a block of these texts in the given format: group 0,
// or 9999 (all groups).
void giveValues(CAudioInterfaceClient* client, const std::vector<std::string>& texts, CAudioParamFormat format,
                std::int32_t group = 0) {
    CAudioParamData items;
    std::vector<double> ids;
    for (const std::string& text : texts) ids.push_back(double(items.addString(CString(text.c_str()))));
    CAudioParamValueBlock block;
    block.group = group;
    block.count = std::int32_t(ids.size());
    block.resize = true;
    block.format = format;
    block.values = ids.data();
    block.data = &items;
    client->groupNamesListener().onParamValues(block);
}

// Hands the group-names listener what a subscription brings: a description
// (the shipped one with these texts as defaults), then the all-groups values
// (the parameter's own defaults, which may have been rewritten since).
void giveDescription(CAudioInterfaceClient* client, CAudioParam* shipped, const std::vector<std::string>& defaults,
                     const std::vector<std::string>& allGroups) {
    CWriteSeqBuffer record;
    ASSERT_EQ(errorLines(shipped->info->save(record)), "");
    CByteBuffer bytes;
    record.getData(bytes);
    CAudioParamInfo* copy = nullptr;
    CMemoryReader in(bytes);
    ASSERT_EQ(errorLines(CAudioParamInfo::readNew(copy, in)), "");
    CAudioParamData items;
    std::vector<double> ids;
    for (const std::string& text : defaults) ids.push_back(double(items.addString(CString(text.c_str()))));
    const CAudioParamFormat format = copy->getFormat();
    // A description keeps its defaults as group 0 of its default storage.
    CAudioParamValueBlock block;
    block.group = 0;
    block.count = std::int32_t(ids.size());
    block.resize = true;
    block.format = format;
    block.values = ids.data();
    block.data = &items;
    copy->defaults.applyValues(block);
    CWriteSeqBuffer message;
    const std::uint32_t one = 1;
    message.write(&one, 4);
    ASSERT_EQ(errorLines(copy->save(message)), "");
    delete copy;
    CByteBuffer payload;
    message.getData(payload);
    CMemoryReader reader(payload);
    ASSERT_EQ(errorLines(client->groupNamesListener().onParamInfo(reader)), "");
    giveValues(client, allGroups, format, 9999);
}

}  // namespace

TEST(CAudioInterfaceGroupNames, NamesByNumberValueOrDefault) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    // No group-names parameter: no subscription.
    EditorLink e(*w, "");
    EXPECT_EQ(e.recorder.count(kToAudio, "listen-param"), 0);
    e.tick();
    CAudioInterfaceClient* client = e.client;
    CAudioParam* shipped = w->collector()->getParam(CString(kAudioInterfaceGroupNameTable));
    ASSERT_NE(shipped->info, nullptr);
    CAudioParamFormat format = shipped->info->getFormat();

    // Without a description: the number from 1; a negative group too.
    EXPECT_EQ(nameOf(client, 0), "1");
    EXPECT_EQ(nameOf(client, 11), "12");
    EXPECT_EQ(nameOf(client, -3), "-2");

    // Values for 3 groups, defaults for 8 (shipped "1" to "8", here renamed):
    // a value where there is one, else the description's default of that
    // element.
    giveDescription(client, shipped, {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"},
                    {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7"});
    EXPECT_EQ(nameOf(client, 5), "a5");
    giveValues(client, {"Drums", "Bass", "Keys"}, format);
    const struct {
        std::int32_t group;
        const char* name;
    } eight[] = {{0, "Drums"}, {2, "Keys"}, {3, "d3"}, {5, "d5"}, {7, "d7"}, {8, "d0"}, {-1, "0"}};
    for (const auto& c : eight) EXPECT_EQ(nameOf(client, c.group), c.name) << c.group;

    // A block of another format leaves the names.
    CAudioParamFormat other = format;
    other.isSingleGroup = !other.isSingleGroup;
    giveValues(client, {"X", "Y", "Z", "W"}, other);
    EXPECT_EQ(nameOf(client, 1), "Bass");
    EXPECT_EQ(nameOf(client, 3), "d3");

    // Defaults for 4: past the values, the first default.
    giveDescription(client, shipped, {"w", "x", "y", "z"}, {"w", "x", "y", "z"});
    EXPECT_EQ(nameOf(client, 1), "x");
    giveValues(client, {"Drums", "Bass", "Keys"}, format);
    EXPECT_EQ(nameOf(client, 1), "Bass");
    EXPECT_EQ(nameOf(client, 5), "w");

    // A description without values per element names by number.
    const_cast<CAudioParamInfo*>(client->getGroupNamesInfo())->elementSize = 0;
    EXPECT_EQ(nameOf(client, 5), "6");

    // No description any more: values and description go.
    const MessageBytes none = MessageBytes().u32(0);
    CMemoryReader reader(none.bytes().data(), std::int32_t(none.size()));
    EXPECT_EQ(errorLines(client->groupNamesListener().onParamInfo(reader)), "");
    EXPECT_EQ(client->getGroupNamesInfo(), nullptr);
    EXPECT_EQ(nameOf(client, 1), "2");
}

TEST(CAudioInterfaceGroupNames, TheShippedNamesThroughTheSubscription) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    CAudioParam* names = w->collector()->getParam(CString(kAudioInterfaceGroupNameTable));
    EditorLink e(*w);
    e.tick();
    ASSERT_NE(e.client->getGroupNamesInfo(), nullptr);
    const std::vector<std::string> texts = wrappertest::textsOf(names);
    ASSERT_EQ(texts, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    for (std::int32_t g = 0; g < 8; ++g) EXPECT_EQ(nameOf(e.client, g), texts[std::size_t(g)]);
    EXPECT_EQ(nameOf(e.client, 8), "1");

    // A rename on the instance reaches the editor.
    wrappertest::writeTexts(names, {"Lead", "Pad"});
    e.tick();
    EXPECT_EQ(nameOf(e.client, 0), "Lead");
    EXPECT_EQ(nameOf(e.client, 1), "Pad");
    EXPECT_EQ(nameOf(e.client, 2), "3");
}
