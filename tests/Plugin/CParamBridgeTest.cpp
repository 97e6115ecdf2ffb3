// Parameter bridges of an editor linked to the shipped instance: what they
// read before and after the description, the element source, the writers as
// the audio side receives them, texts and raw data, group copies, resets
// and their transactions, and bridges without a subscription or a client.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CByteBuffer.h"
#include "Plugin/UIParamLinkSupport.h"
#include "UI/CUIParamEditGroup.h"

using linktest::kToAudio;
using linktest::kToEditor;
using linktest::PayloadReader;
using uiparamlink::kBlob;
using uiparamlink::kBypass;
using uiparamlink::kDepth;
using uiparamlink::kGroupNames;
using uiparamlink::kPair;
using uiparamlink::value;
using wrappertest::numbersOf;
using wrappertest::textsOf;
using wrappertest::toStd;
using wrappertest::writeNumbers;

namespace {

class ParamBridgeLinkTest : public uiparamlink::UIParamLinkTest {};

// All bits set: the form a -1 takes when written as an unsigned 32-bit field. The payloads checked
// below carry it for an undo id when no transaction is open, and for the group and element of a
// reset of every group.
constexpr std::uint32_t kParamBridgeNone = 0xFFFFFFFFu;

// The header of the last "change-param": undo id, group, first element,
// element count, replacing flag.
struct ChangeHeader {
    // The five fields in the order they follow the listen id in a change-param payload.
    std::uint32_t undo, group, first, count, replacing;
    // The defaulted comparison lets EXPECT_EQ compare whole headers and print which one differs.
    bool operator==(const ChangeHeader&) const = default;
};

// Takes the newest change-param sent towards the audio side. PayloadReader reads in sequence, so
// the listen id has to be read and dropped before the header fields line up.
ChangeHeader lastChange(const linktest::EditorLink& e) {
    const linktest::LinkMessage m = e.recorder.last(kToAudio, "change-param");
    PayloadReader r(m.payload);
    r.u32();  // listen id
    ChangeHeader h{};
    h.undo = r.u32();
    h.group = r.u32();
    h.first = r.u32();
    h.count = r.u32();
    h.replacing = r.u32();
    return h;
}

// The first value of (group, element) as the bridge reads it.
double read(CParamBridge* b, std::int32_t group, std::int32_t element) {
    // Room for four values, all zero first; only the first is used, and it stays 0 if the bridge
    // writes nothing.
    double out[4] = {};
    b->getValue(group, element, out, 4);
    return out[0];
}

}  // namespace

// Until the first tick delivers the parameter's description, the bridge has no info. Readers then
// give 0.5 for the default normalized value and 0 for everything else, and writers send nothing.
TEST_F(ParamBridgeLinkTest, BeforeTheDescriptionReadersGiveNeutralValuesAndWritersSendNothing) {
    CParamBridge* b = bridge("pair", "");
    ASSERT_NE(b, nullptr);
    // The bridge is made with no param and subscribed here, so listen-param is the first and only
    // message so far.
    ASSERT_EQ(b->setAttribute(CString("param"), CString(kPair), true), nullptr);
    EXPECT_EQ(sent("listen-param"), 1);
    // Subscribed; the answers wait for the next poll.
    EXPECT_EQ(b->getInfo(), nullptr);
    EXPECT_EQ(b->getValueCount(), 0);
    EXPECT_EQ(b->getDefaultNormalizedValue(0, 0), 0.5);
    EXPECT_EQ(b->getDefaultValue(0, 0), 0.0);
    EXPECT_EQ(b->normalizedToValue(0, 0.25), 0.0);
    EXPECT_EQ(b->valueToNormalized(0, 7.5), 0.0);
    EXPECT_EQ(b->normalizedToDisplay(0, 0.25), 0.0);
    EXPECT_EQ(b->displayToNormalized(0, 2.5), 0.0);
    EXPECT_EQ(b->textToValue(CString("5"), 0), 0.0);
    EXPECT_EQ(toStd(b->normalizedToText(0, 0, 0.5)), "");

    b->setNormalizedValue(0, 0, value(0.5));
    b->setValueText(0, 0, 0, CString("5"));
    b->beginUndo(0, false, -1, nullptr, false);
    b->resetToDefault(0, 0, -1, true, false);
    // None of the four writes, nor the undo begun without a description, produced a message.
    EXPECT_EQ(editor->recorder.names(kToAudio), std::vector<std::string>{"listen-param"});

    // After the poll the range is known. 0.25 normalized gives 2.5 and 7.5 gives 0.75, as on a
    // linear 0 to 10 scale.
    editor->tick();
    ASSERT_NE(b->getInfo(), nullptr);
    EXPECT_EQ(b->getValueCount(), 1);
    EXPECT_EQ(b->getDefaultNormalizedValue(1, 0), 0.7);
    EXPECT_EQ(b->getDefaultValue(0, 0), 2.0);
    EXPECT_EQ(b->normalizedToValue(0, 0.25), 2.5);
    EXPECT_EQ(b->valueToNormalized(0, 7.5), 0.75);
}

// A read falls back in three steps: the value stored in the group, else that element's own
// default, else element 0's default.
TEST_F(ParamBridgeLinkTest, ReadersTakeStoredValuesElseTheElementsDefaultsElseElementZeros) {
    writeNumbers(pair, {1, 3, 5}, 1);
    writeNumbers(bypass, {1});
    CParamBridge* b = bridge("pair", kPair);
    CParamBridge* single = bridge("bypass", kBypass);
    ASSERT_EQ(b->getElementCount(1), 3);

    // Group 0 holds the defaults 2 and 7; group 1 holds 1, 3, 5; groups from
    // 2 on hold nothing.
    const struct {
        // Worked cases. (1, 7) is past the three stored values, and element 7 has no default, so
        // element 0's 2 is used. (5, 1) is an empty group, so element 1's default 7 is used. A
        // negative element also lands on 2.
        std::int32_t group, element;
        double expected;
    } cases[] = {
        {1, 0, 1}, {1, 2, 5}, {1, 7, 2},  {1, -1, 2}, {0, 1, 7},
        {5, 1, 7}, {5, 3, 2}, {-1, 1, 7}, {-1, -4, 2},
    };
    // The text of each value is parsed back as well, so texts must follow the same fallback as
    // numbers.
    for (const auto& c : cases) {
        SCOPED_TRACE("group " + std::to_string(c.group) + " element " + std::to_string(c.element));
        EXPECT_EQ(read(b, c.group, c.element), c.expected);
        CString text;
        b->getValueText(c.group, c.element, 0, text, 0);
        EXPECT_EQ(parseDouble(text), c.expected) << toStd(text);
    }
    // An empty or negative group counts no elements, even though its readers still give defaults.
    EXPECT_EQ(b->getElementCount(5), 0);
    EXPECT_EQ(b->getElementCount(-1), 0);
    // A single-group parameter reads group 0 whatever is asked.
    for (std::int32_t group : {0, 3, 9998, -1}) EXPECT_EQ(read(single, group, 0), 1.0) << group;
}

TEST_F(ParamBridgeLinkTest, AWriteBeyondTheGroupsEndStartsThereWithDefaultElements) {
    writeNumbers(pair, {1, 3, 5}, 1);
    CParamBridge* b = bridge("pair", kPair);

    // Writing element 5 of a three-element group sends elements 3 to 5 in one change: first 3,
    // count 3, not replacing.
    b->setValue(1, 5, std::vector<double>{9}.data(), 1);
    EXPECT_EQ(lastChange(*editor), (ChangeHeader{kParamBridgeNone, 1, 3, 3, 0}));
    // Elements 3 and 4 have no defaults of their own: element 0's.
    EXPECT_EQ(numbersOf(pair, 1), (std::vector<double>{1, 3, 5, 2, 2, 9}));
    EXPECT_EQ(read(b, 1, 5), 9.0);

    // An empty group: the elements before take their own defaults.
    b->setNormalizedValue(2, 2, value(0.5));
    // Element 2 of an empty group is sent with elements 0 and 1 at their defaults 2 and 7. The 0.5
    // normalized value lands as 5 on the 0 to 10 range.
    EXPECT_EQ(lastChange(*editor), (ChangeHeader{kParamBridgeNone, 2, 0, 3, 0}));
    EXPECT_EQ(numbersOf(pair, 2), (std::vector<double>{2, 7, 5}));

    // Negative groups, elements and first elements send nothing.
    const int before = sent("change-param");
    // Each of these has a negative group, element or first element, and none of them may send a
    // change or a reset.
    b->setValue(1, -1, std::vector<double>{4}.data(), 1);
    b->setValue(-1, 0, std::vector<double>{4}.data(), 1);
    b->setNormalizedValues(1, -2, 1, std::vector<CUIParamValue>{value(0.1)}.data(), 0);
    b->setValueText(1, -1, 0, CString("4"));
    b->resetToDefault(-2, 0, -1, false, false);
    b->resetToDefault(1, -2, -1, false, false);
    EXPECT_EQ(sent("change-param"), before);
    EXPECT_EQ(sent("reset-param"), 0);
}

// Writes are clamped to the range before they reach the audio side: 0 to 1 for the bypass and 0 to
// 10 for the pair. NaN lands on the low end.
TEST_F(ParamBridgeLinkTest, ValuesOutsideTheRangeArriveClamped) {
    CParamBridge* onOff = bridge("bypass", kBypass);
    CParamBridge* b = bridge("pair", kPair);
    struct Case {
        CParamBridge* bridge;
        CAudioParam* param;
        bool normalized;
        double given, expected;
    };
    const Case cases[] = {
        {onOff, bypass, false, 2.0, 1.0},  {onOff, bypass, false, -3.0, 0.0}, {onOff, bypass, true, 1.5, 1.0},
        {onOff, bypass, true, -0.5, 0.0},  {b, pair, false, 12.0, 10.0},      {b, pair, true, 1.5, 10.0},
        {b, pair, false, -1.0, 0.0},       {b, pair, true, 0.25, 2.5},
        {b, pair, false, std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.given) + (c.normalized ? " normalised" : " plain"));
        // Resetting to 0.5 before each case makes every clamp start from the same stored value.
        writeNumbers(c.param, {0.5});
        if (c.normalized)
            c.bridge->setNormalizedValue(0, 0, value(c.given));
        else
            c.bridge->setValue(0, 0, &c.given, 1);
        EXPECT_EQ(numbersOf(c.param).at(0), c.expected);
        // The bridge reads back the clamped value, not the one that was given.
        EXPECT_EQ(read(c.bridge, 0, 0), c.expected);
    }
}

TEST_F(ParamBridgeLinkTest, TextsAreParsedByTheConverterOrBecomeTextItems) {
    CParamBridge* b = bridge("pair", kPair);
    CParamBridge* names = bridge("names", kGroupNames);
    CParamBridge* raw = bridge("blob", kBlob);

    b->setValueText(0, 1, 0, CString("4.5"));
    EXPECT_EQ(numbersOf(pair), (std::vector<double>{2, 4.5}));
    const int before = sent("change-param");
    // Empty, non-numeric and doubly dotted texts are rejected. So are a component that does not
    // exist and a text for the raw-data parameter. None of them may send a change.
    for (const char* text : {"", "fast", "4.5.1"}) b->setValueText(0, 1, 0, CString(text));
    b->setValueText(0, 1, 1, CString("3"));  // no such component
    raw->setValueText(0, 0, 0, CString("7"));
    EXPECT_EQ(sent("change-param"), before);

    // A text parameter: a new text item, read back at once and on the audio
    // side; the group's display name follows.
    names->setValueText(0, 1, 0, CString("Left"));
    // Text written to the text parameter is readable through the bridge at once. It is stored on
    // the audio side and becomes the client's name for group 1, while group 2 still reads "3".
    CString text;
    names->getValueText(0, 1, 0, text, 0);
    EXPECT_EQ(toStd(text), "Left");
    EXPECT_EQ(textsOf(groupNames).at(1), "Left");
    EXPECT_EQ(toStd(editor->client->getGroupName(1)), "Left");
    EXPECT_EQ(toStd(editor->client->getGroupName(2)), "3");
}

TEST_F(ParamBridgeLinkTest, RawDataMovesIntoANewItemAndReadsBack) {
    CParamBridge* raw = bridge("blob", kBlob);
    CByteBuffer bytes;
    const std::uint8_t data[] = {1, 2, 3};
    bytes.append(data, 3);
    // The bytes are moved, not copied, which leaves the caller's buffer empty. The element then
    // holds a number that is the id under which the audio side's data keeps the three bytes.
    raw->setRawData(0, 0, 0, bytes);
    EXPECT_EQ(bytes.size(), 0u);
    const CByteBuffer& stored = raw->getRawData(0, 0, 0);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored.data()[2], 3);
    const double id = numbersOf(blob).at(0);
    EXPECT_EQ(blob->values.getData().getRaw(CAudioParamValueBlock::idOf(id)).size(), 3u);
    // Outside the element: the shared empty buffer.
    EXPECT_EQ(&raw->getRawData(0, 0, 1), &CAudioParamData::emptyRaw);
    EXPECT_EQ(&raw->getRawData(0, 0, -1), &CAudioParamData::emptyRaw);

    // Ids from values: finite, rounded half away from zero, 1 .. 2^31 - 1.
    const double inf = std::numeric_limits<double>::infinity();
    // 2.5 rounds to 3 and 0.5 to 1. 0.4 rounds to 0 and -1.5 to -2, both outside 1 to 2^31 - 1, so
    // both are rejected. 2^31 and 2^32 + 1 are rejected too, rather than wrapped to a 32-bit
    // value.
    const struct {
        double value;
        bool names;
        std::int32_t id;
    } cases[] = {
        {2.0, true, 2},          {2.5, true, 3},
        {0.5, true, 1},          {0.4, false, 0},
        {-1.5, false, 0},        {2147483647.0, true, 2147483647},
        {2147483648.0, false, 0}, {4294967297.0, false, 0},
        {inf, false, 0},         {-inf, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    for (const auto& c : cases) {
        // got starts at 0 in each case, so a rejected value must leave the output at 0 or set it
        // to 0.
        std::int32_t got = 0;
        EXPECT_EQ(CParamBridge::rawDataId(c.value, &got), c.names) << c.value;
        EXPECT_EQ(got, c.id) << c.value;
    }
}

TEST_F(ParamBridgeLinkTest, AGroupCopyReplacesTheTargetOnTheAudioSideOnly) {
    writeNumbers(pair, {1, 3, 5}, 1);
    writeNumbers(pair, {4}, 2);
    CParamBridge* b = bridge("pair", kPair);
    const int updates = editor->recorder.count(kToEditor, "update-param");

    // The copy goes out as one replacing change of group 2, with all three source elements from 0
    // on.
    b->copyGroupValues(1, 2, -1);
    EXPECT_EQ(lastChange(*editor), (ChangeHeader{kParamBridgeNone, 2, 0, 3, 1}));
    EXPECT_EQ(numbersOf(pair, 2), (std::vector<double>{1, 3, 5}));
    // Nothing applied here and nothing pulled.
    EXPECT_EQ(b->getElementCount(2), 1);
    EXPECT_EQ(editor->recorder.count(kToEditor, "update-param"), updates);
    editor->tick();
    EXPECT_EQ(b->getElementCount(2), 3);

    // A source beyond the storage empties the target.
    b->copyGroupValues(7, 1, -1);
    // Copying from group 7, which holds nothing, sends a replacing change of zero elements. That
    // empties group 1.
    EXPECT_EQ(lastChange(*editor), (ChangeHeader{kParamBridgeNone, 1, 0, 0, 1}));
    EXPECT_TRUE(numbersOf(pair, 1).empty());
}

TEST_F(ParamBridgeLinkTest, EveryLocalChangeIsAnnouncedBeforeTheAudioSideAnswers) {
    CParamBridge* b = bridge("depth", kDepth);
    uiparamlink::TestParamOwner* o = owner("knob");
    CUIParam* p = uiParam(o, "ui-param", {{"bridge", "ui.depth"}, {"group-selector", "2"}});
    ASSERT_TRUE(p && p->isActive());
    // Each announcement, with the answers to this editor taken so far.
    editor->recorder.clear();
    std::vector<int> answersSeen;
    // Each announcement records how many update-param answers this editor had received when it
    // fired.
    o->onUpdate = [&] { answersSeen.push_back(editor->recorder.count(kToEditor, "update-param")); };

    // {0, 1} means two announcements: one for the bridge's own write before any answer, and one
    // after the audio side's answer, which is pulled during the same call.
    p->setNormalizedValue(0, -1, value(0.5));
    // First the bridge's own block, then the audio side's answer, pulled at
    // once.
    EXPECT_EQ(answersSeen, (std::vector<int>{0, 1}));
    EXPECT_EQ(o->updates.back(), (std::pair<std::int32_t, std::int32_t>{0, 1}));
    // The stored value is what the parameter's first converter makes of 0.5 normalized, and the
    // bridge reads back exactly that.
    EXPECT_EQ(numbersOf(depth, 2).at(0), depth->info->converters[0]->normalizedToValue(*depth->info, 0, 0.5));
    EXPECT_EQ(read(b, 2, 0), numbersOf(depth, 2).at(0));
}

TEST_F(ParamBridgeLinkTest, ResetsTravelWithTheirTransaction) {
    CParamBridge* b = bridge("depth", kDepth);
    // Without create-undo: no transaction.
    b->resetToDefault(2, 0, -1, false, true);
    // Reset payload: listen id, group, element, undo id, then a flag that follows the last
    // argument. Without create-undo the undo field is the none value and no undo data is created.
    const linktest::LinkMessage one = editor->recorder.last(kToAudio, "reset-param");
    PayloadReader r(one.payload);
    EXPECT_EQ(std::int32_t(r.u32()), b->getListenId());
    EXPECT_EQ(r.u32(), 2u);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), kParamBridgeNone);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(sent("create-undo-data"), 0);

    // Every group ("-1"): the single-group rule does not apply.
    b->resetToDefault(-1, -1, -1, false, false);
    // A reset of every group carries the none value for both group and element.
    const linktest::LinkMessage every = editor->recorder.last(kToAudio, "reset-param");
    PayloadReader all(every.payload);
    all.u32();
    EXPECT_EQ(all.u32(), kParamBridgeNone);
    EXPECT_EQ(all.u32(), kParamBridgeNone);

    // Inside an open transaction the reset joins it.
    b->beginUndo(2, false, -1, nullptr, false);
    // Once a transaction is open, a reset asked to create undo joins it with the open id. Nothing
    // is submitted until the transaction ends.
    const std::int32_t open = b->getUndoId();
    b->resetToDefault(2, 0, -1, true, false);
    const linktest::LinkMessage inside = editor->recorder.last(kToAudio, "reset-param");
    PayloadReader joined(inside.payload);
    for (int i = 0; i < 3; ++i) joined.u32();
    EXPECT_EQ(joined.u32(), std::uint32_t(open));
    EXPECT_EQ(sent("submit-undo-data"), 0);

    // setUndoId: the same id changes nothing; another drops the own one.
    b->setUndoId(open);
    EXPECT_EQ(sent("remove-undo-data"), 0);
    b->setUndoId(4242);
    EXPECT_EQ(editor->recorder.last(kToAudio, "remove-undo-data").payload,
              msgbytes::MessageBytes().u32(std::uint32_t(open)).bytes());
    EXPECT_EQ(b->getUndoId(), 4242);
    // Forgetting drops nothing.
    b->setUndoId(-1);
    // Setting -1 forgets the id without a second removal.
    EXPECT_EQ(sent("remove-undo-data"), 1);
    EXPECT_EQ(b->getUndoId(), -1);
}

TEST_F(ParamBridgeLinkTest, AnEmptyParamEndsTheSubscription) {
    CParamBridge* b = bridge("depth", kDepth);
    uiparamlink::TestParamOwner* o = owner("knob");
    CUIParam* p = uiParam(o, "ui-param", {{"bridge", "ui.depth"}});
    ASSERT_TRUE(p->isActive());
    const std::int32_t id = b->getListenId();

    // An empty param sends unlisten-param with the old listen id, clears the id and the info, and
    // deactivates the UI param. The owner is told "deactivated".
    ASSERT_EQ(b->setAttribute(CString("param"), CString(""), true), nullptr);
    EXPECT_EQ(editor->recorder.last(kToAudio, "unlisten-param").payload, msgbytes::MessageBytes().u32(std::uint32_t(id)).bytes());
    EXPECT_EQ(b->getListenId(), -1);
    EXPECT_EQ(b->getInfo(), nullptr);
    EXPECT_FALSE(p->isActive());
    EXPECT_EQ(o->calls.back(), "deactivated");
    // Later audio-side changes do not bring the subscription back.
    writeNumbers(depth, {0.02});
    editor->tick();
    EXPECT_FALSE(p->isActive());
}

TEST_F(ParamBridgeLinkTest, WithoutAClientNothingIsSentAndAnEditGroupWaitsForOne) {
    uiparamlink::LogLines log;
    // This bridge points at an object that does not exist, so it has no client. Each writer sends
    // nothing, and the missing target is logged.
    CParamBridge* lost = bridge("lost", kDepth, "ui.nobody");
    lost->setNormalizedValue(0, 0, value(0.5));
    lost->beginUndo(0, false, -1, nullptr, false);
    lost->resetToDefault(0, 0, -1, true, false);
    lost->copyGroupValues(0, 1, -1);
    EXPECT_TRUE(editor->recorder.names(kToAudio).empty());
    EXPECT_GE(log.count("Target object not found"), 1);

    // An edit group without a client: nothing, undo id -1.
    CUIParamEditGroup group;
    // An edit group with no client, given no member or a null one, gets no undo id and sends
    // nothing.
    group.init(nullptr);
    EXPECT_EQ(group.getUndoId(), -1);
    group.add(nullptr);
    group.end(CString());
    EXPECT_EQ(group.getUndoId(), -1);
    EXPECT_TRUE(editor->recorder.names(kToAudio).empty());

    // A member whose bridge has a client brings it.
    bridge("depth", kDepth);
    uiparamlink::TestParamOwner* o = owner("knob");
    CUIParam* p = uiParam(o, "ui-param", {{"bridge", "ui.depth"}, {"group-selector", "2"}});
    editor->recorder.clear();
    // The first member with a client gives the group that client. The group creates undo data once
    // and shares its id with the member's bridge.
    group.add(p);
    EXPECT_EQ(group.getClient(), editor->client);
    EXPECT_EQ(sent("create-undo-data"), 1);
    EXPECT_EQ(p->getBridge()->getUndoId(), group.getUndoId());
    p->beginEdit(false, -1, nullptr, true);
    p->setNormalizedValue(0, -1, value(0.9));
    p->endEdit(true);
    // Ending the group after one edit of the member leaves a single undo entry.
    group.end(CString());
    EXPECT_EQ(entries(), std::vector<std::string>{"Chorus depth change (3)"});
}
