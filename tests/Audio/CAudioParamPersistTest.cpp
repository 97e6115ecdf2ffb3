/*
 * Tests how a parameter stores and restores its values. The cases cover writing description
 * defaults when a description is set, save and load round trips that clamp to the range, loads
 * that fail and leave everything unchanged, and loads that target only the reset values. They also
 * cover resets to reset values or to description defaults, prefix matching, and finding a
 * definition through name remap pairs. Each test builds parameters in a ParamWorldFixture world
 * and writes through setValues with one shared write context. Listeners, undo recorders and the
 * collector's pending-change count show which side effects happened.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioParamDef.h"
#include "Core/CMemoryReader.h"
#include "Core/StreamTestSupport.h"
#include "Core/CWriteSeqBuffer.h"
#include "ParamObjectTestSupport.h"
#include "ParamTestWorld.h"

using namespace prm3;

namespace {

// Gives each test a ranged parameter and helpers to write and save it. The shared context lets a
// test attach an undo recorder to every write it makes.
class CAudioParamPersistTest : public ParamWorldFixture {
protected:
    // "p.a": range 0..10, defaults {1, 2} in group 0 and {3} in group 1.
    CAudioParam* ranged() {
        InfoSetup chanDesc;
        chanDesc.minValue = 0.0;
        chanDesc.maxValue = 10.0;
        // Each inner list holds one group's default values, so group 0 has two elements and group
        // 1 has one.
        chanDesc.groups = {{1.0, 2.0}, {3.0}};
        return world->param("p.a", chanDesc);
    }
    // Replaces group `group` from element 0 with exactly values.size() float elements. It passes
    // the fixture's context, so a recorder set on context.undo also sees these writes.
    void write(CAudioParam* p, std::int32_t group, std::vector<double> values) {
        p->setValues(makeBlock(group, 0, std::int32_t(values.size()), true, floatFormat(), values.data()), nullptr,
                     context);
    }
    // With the default group -1 the record holds every group: the round-trip test restores both
    // groups 0 and 1 from one such record.
    CByteBuffer saved(CAudioParam* p, std::int32_t group = -1) {
        CByteBuffer out;
        p->save(out, nullptr, group);
        return out;
    }
    // Shared by write() and the direct calls in each test; tests set context.undo to observe which
    // undo entries a call records.
    CAudioParamWriteContext context;
};

TEST_F(CAudioParamPersistTest, SetInfoWritesTheDefaultsOnce) {
    InfoSetup chanDesc;
    chanDesc.groups = {{1.0, 2.0}, {3.0}};
    CAudioParamInfo* info = makeInfo(chanDesc);
    world->infos.push_back(info);
    CAudioParam* p = world->collector->getParam(CString("p.a"));
    RecordingListener listener;
    world->collector->attachListener(&listener, p);
    RecordingUndo undo;
    context.undo = &undo;

    // Two listener calls: group 0's defaults {1, 2} arrive as a whole-storage write and group 1 as
    // its own group. No undo entries are recorded even though a recorder is set.
    p->setInfo(info, nullptr, context);
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[0].group, CAudioParamValueBlock::kWholeStorage);
    EXPECT_EQ(listener.calls[0].values, (std::vector<double>{1, 2}));
    EXPECT_EQ(listener.calls[1].group, 1);
    EXPECT_TRUE(undo.entries.empty());
    EXPECT_EQ(groupOf(p->resetValues, 1), std::vector<double>{3.0});
    // The default value count follows group 0 of the description, which holds two elements.
    EXPECT_EQ(p->values.getDefValueCount(), 2);

    // An equal description (same name and format) changes nothing; another
    // one writes its defaults again.
    CAudioParamInfo* twin = makeInfo(chanDesc);
    world->infos.push_back(twin);
    p->setInfo(twin, nullptr, context);
    EXPECT_EQ(listener.calls.size(), 2u);
    // Only the name differs, which makes the description unequal and writes both groups' defaults
    // again, giving calls 3 and 4.
    chanDesc.name = "test.other";
    CAudioParamInfo* other = makeInfo(chanDesc);
    world->infos.push_back(other);
    p->setInfo(other, nullptr, context);
    EXPECT_EQ(listener.calls.size(), 4u);
    EXPECT_EQ(p->info, other);
    world->collector->detachListener(&listener, p);
}

TEST_F(CAudioParamPersistTest, SaveAndLoadRoundTripWithClamping) {
    CAudioParam* p = ranged();
    write(p, 1, {15.0, 4.0});  // 15 lies outside the range: saved as it is
    const CByteBuffer record = saved(p);
    CMemoryReader reader(record);
    CString name;
    ASSERT_EQ(reader.readString(name), nullptr);
    // The record starts with the description's name, not the parameter's full name "p.a".
    EXPECT_EQ(narrow(name), "test.param");

    // Makes the state diverge from the record, with group 0 changed and an extra group 2, so the
    // load must restore group 0 and drop group 2.
    write(p, 0, {7.0});
    write(p, 2, {5.0});
    RecordingListener listener;
    world->collector->attachListener(&listener, p);
    ASSERT_EQ(p->load(record, nullptr, false, context, -1, -1, false), nullptr);
    EXPECT_EQ(groupOf(p->values, 0), (std::vector<double>{1, 2}));
    // The saved 15 is clamped to the maximum 10 on load, while 4 lies inside the range 0..10 and
    // stays.
    EXPECT_EQ(groupOf(p->values, 1), (std::vector<double>{10, 4}));
    EXPECT_EQ(p->values.getGroupCount(), 2);
    ASSERT_EQ(listener.calls.size(), 3u);  // groups 0 and 1, then the dropped group 2 emptied
    EXPECT_EQ(listener.calls[2].group, 2);
    EXPECT_EQ(listener.calls[2].count, 0);
    for (const auto& call : listener.calls) EXPECT_EQ(call.source, p);
    // Queued changes reach audioValues only after processChanges, including the emptied group 2.
    world->collector->processChanges();
    EXPECT_EQ(groupOf(p->audioValues, 1), (std::vector<double>{10, 4}));
    EXPECT_EQ(p->audioValues.getElementCount(2), 0);
    world->collector->detachListener(&listener, p);
}

TEST_F(CAudioParamPersistTest, FailedLoadChangesNothing) {
    CAudioParam* p = ranged();
    write(p, 1, {9.0, 8.0});
    CByteBuffer record = saved(p);
    world->collector->processChanges();
    write(p, 1, {6.0});
    // Cut in the middle of group 1's values.
    const CByteBuffer truncated(record.data(), record.size() - 4);
    RecordingListener listener;
    world->collector->attachListener(&listener, p);
    RecordingUndo undo;
    context.undo = &undo;
    // Captured so the test can show that the failed load queued no change for the collector.
    const std::int32_t pendingBefore = world->collector->getPendingChangeCount();

    // The error text is split into lines, and its last line names the parameter "p.a".
    std::vector<std::string> lines = streamtest::takeLines(p->load(truncated, nullptr, false, context, -1, -1, false));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("p.a"), std::string::npos);
    EXPECT_EQ(groupOf(p->values, 0), (std::vector<double>{1, 2}));
    // Group 1 keeps the 6 written after saving; neither the saved {9, 8} nor any part of it is
    // applied.
    EXPECT_EQ(groupOf(p->values, 1), std::vector<double>{6.0});
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_TRUE(undo.entries.empty());
    EXPECT_EQ(world->collector->getPendingChangeCount(), pendingBefore);

    // As defaults: the same.
    EXPECT_NE(streamtest::takeMessage(p->load(truncated, nullptr, true, context, -1, -1, false)), "<no error>");
    // Loading as defaults fails in the same way and leaves resetValues on the description's {3}.
    EXPECT_EQ(groupOf(p->resetValues, 1), std::vector<double>{3.0});
    world->collector->detachListener(&listener, p);
}

TEST_F(CAudioParamPersistTest, WholeLoadMarksVanishedGroupsAbsentInUndo) {
    CAudioParam* p = ranged();
    // A parameter with a default InfoSetup saves a record of a single group, as the group count
    // checked below shows.
    const CByteBuffer oneGroup = [&] {
        CAudioParam* q = world->param("p.q", InfoSetup{});
        return saved(q);
    }();
    write(p, 2, {5.0});
    RecordingUndo undo;
    context.undo = &undo;
    // Whole-storage load of one group into a parameter that had groups 0, 1 and 2.
    ASSERT_EQ(p->load(oneGroup, nullptr, false, context, -1, -1, false), nullptr);
    EXPECT_EQ(p->values.getGroupCount(), 1);
    std::vector<std::pair<std::int32_t, bool>> afters;
    for (const auto& entry : undo.entries)
        if (entry.after) afters.emplace_back(entry.group, entry.absent);
    // The "after" undo entries keep group 0 present and mark groups 1 and 2 absent, so an undo
    // step knows these groups did not exist after the load.
    EXPECT_EQ(afters, (std::vector<std::pair<std::int32_t, bool>>{{0, false}, {1, true}, {2, true}}));
}

TEST_F(CAudioParamPersistTest, LoadedElementExtendsTheDefaultsOnlyAtTheirEnd) {
    CAudioParam* p = ranged();  // two default elements
    InfoSetup single;
    single.groups = {{5.0}};
    const CByteBuffer record = saved(world->param("p.src", single));
    LogLines log;
    // Element 3 is past the two default elements, so nothing is written and a message naming the
    // expected index 2 is logged.
    ASSERT_EQ(p->load(record, nullptr, false, context, CAudioParamValueBlock::kWholeStorage, 3, false), nullptr);
    EXPECT_TRUE(log.contains("Unexpected LoadElement 3 (expected 2). // p.a")) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_EQ(p->values.getDefValueCount(), 2);

    // Element 2 equals the current count, so it appends the loaded 5 to the defaults, giving three
    // elements.
    ASSERT_EQ(p->load(record, nullptr, false, context, CAudioParamValueBlock::kWholeStorage, 2, false), nullptr);
    EXPECT_EQ(p->values.getDefValueCount(), 3);
    EXPECT_EQ(groupOf(p->values, 0), (std::vector<double>{1, 2, 5}));

    // One element into another group (which the whole-storage writes above
    // emptied: element 0 comes from the defaults).
    ASSERT_EQ(p->load(record, nullptr, false, context, 1, 1, false), nullptr);
    // Element 0 comes from the defaults (1) and element 1 takes the loaded 5.
    EXPECT_EQ(groupOf(p->values, 1), (std::vector<double>{1, 5}));
}

TEST_F(CAudioParamPersistTest, RecordWithoutValuesResetsFromTheDescription) {
    CAudioParam* p = ranged();
    write(p, 1, {8.0, 9.0});
    CWriteSeqBuffer buffer;
    // Builds a record by hand: a description name, then a float storage with no groups, as the
    // parameter's own save would lay it out.
    CAudioParamStorage empty;
    empty.setFormat(floatFormat());
    ASSERT_EQ(buffer.writeString(CString("test.param")), nullptr);
    ASSERT_EQ(empty.save(buffer), nullptr);
    CByteBuffer record;
    buffer.getData(record);
    // A record with no values for group 1 leaves group 1 with zero elements.
    ASSERT_EQ(p->load(record, nullptr, false, context, 1, -1, false), nullptr);
    EXPECT_EQ(p->values.getElementCount(1), 0);
    // For group 0 the same empty record restores the description's {1, 2} instead of emptying the
    // group.
    ASSERT_EQ(p->load(record, nullptr, false, context, 0, -1, false), nullptr);
    EXPECT_EQ(groupOf(p->values, 0), (std::vector<double>{1, 2}));
}

TEST_F(CAudioParamPersistTest, LoadAsDefaultsTouchesOnlyTheResetValues) {
    CAudioParam* p = ranged();
    write(p, 0, {4.0});
    const CByteBuffer record = saved(p);
    write(p, 0, {6.0});
    // Flushes the queued writes so the pending count below starts at zero.
    world->collector->processChanges();
    RecordingListener listener;
    world->collector->attachListener(&listener, p);
    // The `true` argument loads as defaults: only resetValues takes the saved 4, while values
    // keeps 6 and no listener or pending change is produced.
    ASSERT_EQ(p->load(record, nullptr, true, context, -1, -1, false), nullptr);
    EXPECT_EQ(groupOf(p->resetValues, 0), std::vector<double>{4.0});
    EXPECT_EQ(groupOf(p->values, 0), std::vector<double>{6.0});
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(world->collector->getPendingChangeCount(), 0);
    world->collector->detachListener(&listener, p);
}

TEST_F(CAudioParamPersistTest, ResetToDefaultGrowsTheGroupElementByElement) {
    InfoSetup chanDesc;
    chanDesc.groups = {{10, 20, 30}, {1, 2, 3, 4, 5, 6}};
    CAudioParam* p = world->param("p.r", chanDesc);
    write(p, 1, {7.0, 8.0});
    RecordingListener listener;
    world->collector->attachListener(&listener, p);
    // Resetting element 5 of a two-element group grows it one element at a time. Elements 2 to 4
    // take the default values: 30 is element 2 of the three, then 10 (element 0) past their end.
    // Element 5 takes 6 from group 1's reset values, which makes four listener calls in all.
    p->resetToDefault(1, 5, nullptr, context, false);
    EXPECT_EQ(groupOf(p->values, 1), (std::vector<double>{7, 8, 30, 10, 10, 6}));
    EXPECT_EQ(listener.calls.size(), 4u);

    write(p, 1, {7.0, 8.0});
    // With the last argument true, element 5 also gets 10 like the grown elements instead of group
    // 1's reset value 6.
    p->resetToDefault(1, 5, nullptr, context, true);
    EXPECT_EQ(groupOf(p->values, 1), (std::vector<double>{7, 8, 30, 10, 10, 10}));
    world->collector->detachListener(&listener, p);
}

TEST_F(CAudioParamPersistTest, ResetToDefaultGroups) {
    InfoSetup chanDesc;
    chanDesc.groups = {{10, 20}, {1}};
    CAudioParam* p = world->param("p.r", chanDesc);
    write(p, 0, {5.0});
    write(p, 1, {6.0});
    write(p, 2, {7.0});
    RecordingListener listener;
    world->collector->attachListener(&listener, p);
    // Group 3 does not exist, so no listener call is made.
    p->resetToDefault(3, -1, nullptr, context, false);  // no such group
    EXPECT_TRUE(listener.calls.empty());
    // Group -1 resets every group to resetValues.
    p->resetToDefault(-1, -1, nullptr, context, false);
    EXPECT_EQ(groupOf(p->values, 0), (std::vector<double>{10, 20}));
    EXPECT_EQ(groupOf(p->values, 1), std::vector<double>{1.0});
    EXPECT_EQ(p->values.getElementCount(2), 0);  // resetValues has no group 2
    world->collector->detachListener(&listener, p);

    write(p, 1, {6.0});
    write(p, 2, {7.0});
    // The description reset leaves only group 0 at {10, 20}; groups 1 and 2 end with no elements,
    // although the description lists {1} for group 1.
    p->resetToDescriptionDefault(-1, -1, false, nullptr, context);
    EXPECT_EQ(groupOf(p->values, 0), (std::vector<double>{10, 20}));
    EXPECT_EQ(p->values.getElementCount(1), 0);
    EXPECT_EQ(p->values.getElementCount(2), 0);
}

TEST_F(CAudioParamPersistTest, DescriptionDefaultElementListGrowsAtItsEnd) {
    CAudioParam* p = ranged();
    LogLines log;
    // Element 4 is past the count of 2, so only a message naming the expected index is logged.
    p->resetToDescriptionDefault(CAudioParamValueBlock::kWholeStorage, 4, false, nullptr, context);
    EXPECT_TRUE(log.contains("Unexpected Element 4 (expected 2), param 'p.a'. // p.a"));
    // Element 2 equals the count and appends one element.
    p->resetToDescriptionDefault(CAudioParamValueBlock::kWholeStorage, 2, false, nullptr, context);
    EXPECT_EQ(p->values.getDefValueCount(), 3);
    EXPECT_EQ(groupOf(p->values, 0), (std::vector<double>{1, 2, 1}));  // the description has two: its element 0
}

TEST(CAudioParamPrefix, ComparesCharacterByCharacter) {
    struct Case {
        CString text, prefix;
        bool expected;
    };
    // A UTF-32 string "pl" followed by U+00E9, ended by a zero.
    const char32_t wide[] = {U'p', U'l', U'\u00e9', 0};
    const Case cases[] = {
        {CString("plugin.a"), CString("plugin"), true},
        {CString("plugin.a"), CString(""), true},
        {CString("plug"), CString("plugin"), false},
        {CString("plugin.a"), CString("plugix"), false},
        {CString(wide), CString("pl"), true},
        {CString("pl\xe9x"), CString(wide), true},
    };
    // An empty prefix matches, a prefix longer than the text fails, and the byte 0xE9 in a narrow
    // string compares equal to the wide U+00E9, so characters are compared rather than encodings.
    for (const Case& c : cases) EXPECT_EQ(CAudioParam::hasPrefix(c.text, c.prefix), c.expected) << narrow(c.text);
}

// Definitions of the shared data set, found through a registry's remapping.
class AttachDefinitionTest : public ParamWorldFixture {};

TEST_F(AttachDefinitionTest, RemappingPairsLeadToTheDefinition) {
    // Builds in the shared tree an "audio" object with a converter "cvt" and a child "mod" holding
    // the definition "gain" with range 0..10 and default 4.
    prmtest::registerParamCreators();
    CObject* audio = prmtest::makeObject(shared, "test:prm3-object", "audio", {});
    prmtest::makeObject(audio, "test:prm3-converter", "cvt", {});
    CObject* mod = prmtest::makeObject(audio, "test:prm3-object", "mod", {});
    prmtest::makeObject(mod, "audio:param", "gain",
                        {{"element-size", "1"}, {"converter", "shared::audio.cvt"}, {"min-values", "0"},
                         {"max-values", "10"}, {"def-values", "4"}});

    // The first pair maps "other" to an empty name and matches nothing here; the second maps the
    // prefix "plugin" to "audio".
    COwnedArray<CAudioParamNameRemap> pairs;
    pairs.addNew()->from = CString("other");
    CAudioParamNameRemap* pair = pairs.addNew();
    pair->from = CString("plugin");
    pair->to = CString("audio");
    CAudioParamWriteContext context;

    CAudioParam* missing = world->collector->getParam(CString("plugin.mod.missing"));
    // "plugin.mod.missing" maps to "audio.mod.missing", which has no definition, so the call
    // returns false and no description is attached.
    EXPECT_FALSE(missing->attachDefinition(pairs, nullptr, context));
    EXPECT_EQ(missing->info, nullptr);

    CAudioParam* gain = world->collector->getParam(CString("plugin.mod.gain"));
    // "plugin.mod.gain" remaps to the shared "audio.mod.gain", attaches it and writes its default
    // 4 into group 0.
    ASSERT_TRUE(gain->attachDefinition(pairs, nullptr, context));
    ASSERT_NE(gain->info, nullptr);
    EXPECT_EQ(narrow(gain->info->name), "audio.mod.gain");
    EXPECT_EQ(groupOf(gain->values, 0), std::vector<double>{4.0});
    // With a description already attached, the call returns true even with no pairs.
    EXPECT_TRUE(gain->attachDefinition(COwnedArray<CAudioParamNameRemap>(), nullptr, context));
}

}  // namespace
