/*
 * Tests CAudioParam writes through ParamWorldFixture. A write goes through setValues, setValue,
 * setString or setRawData and lands in values, reaching attached listeners and an optional undo
 * recorder. processChanges on the collector later copies the result into audioValues. Further
 * tests cover fallback to description defaults, locking between a writer and a reader thread, and
 * filters run after writes. They also cover a registry that watches its selecting parameter, and
 * the rewriting of registry preset names to "User" once a stored parameter is edited.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "Audio/CAudioParamChangeList.h"
#include "ParamTestWorld.h"

using namespace prm3;

namespace {

// The shared context has no undo recorder until a test sets context.undo.
class CAudioParamTest : public ParamWorldFixture {
protected:
    // A float parameter "p.x" with default elements 10, 20, 30 in group 0.
    CAudioParam* threeDefaults() {
        InfoSetup chanDesc;
        chanDesc.groups = {{10.0, 20.0, 30.0}};
        return world->param("p.x", chanDesc);
    }
    CAudioParamWriteContext context;
};

// Group 1 does not exist yet. Element 4 is written after elements 0 to 3: elements 0 to 2 take the
// defaults 10, 20, 30, and element 3, past the three defaults, takes default element 0, which is
// 10.
TEST_F(CAudioParamTest, BlockBeyondGroupEndIsWrittenFromTheEndWithDefaults) {
    CAudioParam* p = threeDefaults();
    RecordingListener listener;
    world->collector->attachListener(&listener, p);
    RecordingUndo undo;
    context.undo = &undo;

    // Group 1 does not exist: element 4 is written after elements 0..3,
    // which take the default elements (element 0's past the three).
    const double seven = 7.0;
    p->setValues(makeBlock(1, 4, 1, false, floatFormat(), &seven), nullptr, context);

    const std::vector<double> expected = {10, 20, 30, 10, 7};
    EXPECT_EQ(groupOf(p->values, 1), expected);
    // One listener call covers all five elements from 0, not just the written element.
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].first, 0);
    EXPECT_EQ(listener.calls[0].count, 5);
    EXPECT_EQ(listener.calls[0].values, expected);
    // Undo gets a before entry, empty because the group did not exist, and an after entry with the
    // full group.
    ASSERT_EQ(undo.entries.size(), 2u);
    EXPECT_TRUE(undo.entries[0].values.empty());
    EXPECT_EQ(undo.entries[1].values, expected);
    world->collector->processChanges();
    // audioValues reflects the write only after processChanges.
    EXPECT_EQ(groupOf(p->audioValues, 1), expected);
    world->collector->detachListener(&listener, p);
}

// Element 2 lies past the two text defaults and copies default element 0, "a". Element 3 takes "z"
// from the block's own store.
TEST_F(CAudioParamTest, TextBlockBeyondGroupEndCopiesDefaultItems) {
    InfoSetup chanDesc;
    chanDesc.dataType = CAudioParamFormat::kTypeString;
    chanDesc.texts = {{"a", "b"}};
    CAudioParam* p = world->param("p.t", chanDesc);
    CAudioParamData store;
    const double id = store.addString(CString("z"));
    CAudioParamFormat format = p->values.getFormat();
    p->setValues(makeBlock(0, 3, 1, false, format, &id, &store), nullptr, context);
    EXPECT_EQ(textsOf(p->values, 0), (std::vector<std::string>{"a", "b", "a", "z"}));
    world->collector->processChanges();
    EXPECT_EQ(textsOf(p->audioValues, 0), (std::vector<std::string>{"a", "b", "a", "z"}));
}

TEST_F(CAudioParamTest, SetValueResizesToOneElement) {
    CAudioParam* p = threeDefaults();
    ASSERT_EQ(p->values.getElementCount(0), 3);
    // setValue resizes the group to one element, dropping the three defaults held there.
    p->setValue(0, nullptr, nullptr, 4.5);
    EXPECT_EQ(groupOf(p->values, 0), std::vector<double>{4.5});
}

TEST_F(CAudioParamTest, SetValueOnWideElementsKeepsTheOtherComponents) {
    InfoSetup chanDesc;
    chanDesc.elementSize = 3;
    chanDesc.groups = {{1.0, 2.0, 3.0}};
    CAudioParam* p = world->param("p.wide", chanDesc);
    const double element[3] = {4.0, 5.0, 6.0};
    p->setValues(makeBlock(2, 0, 1, true, p->values.getFormat(), element), nullptr, context);

    // Only component 0 of element 0 changes; components 1 and 2 come from the existing element
    // here. In empty group 7 they come from the default element 1, 2, 3.
    p->setValue(2, nullptr, nullptr, 9.0);    // existing element 0 of group 2
    p->setValue(7, nullptr, nullptr, 8.0);    // empty group: the default element
    EXPECT_EQ(groupOf(p->values, 2), (std::vector<double>{9, 5, 6}));
    EXPECT_EQ(groupOf(p->values, 7), (std::vector<double>{8, 2, 3}));
}

TEST_F(CAudioParamTest, TypeMismatchesChangeNothing) {
    CAudioParam* floatParam = threeDefaults();
    world->collector->processChanges();
    RecordingListener listener;
    world->collector->attachListener(&listener, floatParam);
    // Text and raw writes to a float parameter are dropped without any listener call, and reading
    // a string from it gives an empty string.
    floatParam->setString(0, 0, CString("text"), nullptr, nullptr, context);
    floatParam->setRawData(0, 0, CByteBuffer("ab", 2), nullptr, nullptr, context);
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(narrow(floatParam->getStringValue(0, 0)), "");
    world->collector->detachListener(&listener, floatParam);

    // No description: nothing at all.
    CAudioParam* bare = world->collector->getParam(CString("p.bare"));
    // A parameter without a description stays unformatted, and the write queues no pending change.
    bare->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_FALSE(bare->values.isFormatted());
    EXPECT_EQ(world->collector->getPendingChangeCount(), 0);
}

TEST_F(CAudioParamTest, StringValueFallsBackToDefaultElements) {
    InfoSetup chanDesc;
    chanDesc.dataType = CAudioParamFormat::kTypeString;
    chanDesc.texts = {{"d0", "d1", "d2", "d3", "d4", "d5"}};
    CAudioParam* many = world->param("p.many", chanDesc);
    many->setString(1, 0, CString("x"), nullptr, nullptr, context);
    many->setString(1, 1, CString("y"), nullptr, nullptr, context);
    // Element 4 was never written in group 1, so it falls back to default element 4, d4.
    EXPECT_EQ(narrow(many->getStringValue(1, 1)), "y");
    EXPECT_EQ(narrow(many->getStringValue(1, 4)), "d4");

    chanDesc.texts = {{"only"}};
    CAudioParam* one = world->param("p.one", chanDesc);
    // With a single default, an index past it in a missing group falls back to default element 0.
    EXPECT_EQ(narrow(one->getStringValue(3, 4)), "only");
}

TEST_F(CAudioParamTest, GetStringValueWaitsForTheWriter) {
    InfoSetup chanDesc;
    chanDesc.dataType = CAudioParamFormat::kTypeString;
    chanDesc.texts = {{"before"}};
    CAudioParam* p = world->param("p.s", chanDesc);
    // The lock is held by this thread while the reader runs on another thread. The 50 ms timeout
    // shows getStringValue is blocked, not finished. The write passes the held lock, and the
    // reader sees "after" once the lock is released at the end of the scope.
    std::future<std::string> reader;
    {
        CAudioParamLock lock(p, nullptr);
        reader = std::async(std::launch::async, [p] { return narrow(p->getStringValue(0, 0)); });
        EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        p->setString(0, 0, CString("after"), nullptr, &lock, context);
    }
    EXPECT_EQ(reader.get(), "after");
}

TEST_F(CAudioParamTest, RecordsNameTheWriter) {
    InfoSetup text;
    text.dataType = CAudioParamFormat::kTypeString;
    text.texts = {{""}};
    InfoSetup raw = text;
    raw.dataType = CAudioParamFormat::kTypeRaw;
    CAudioParam* f = threeDefaults();
    CAudioParam* s = world->param("p.s", text);
    CAudioParam* r = world->param("p.r", raw);
    RecordingListener listener;
    for (CAudioParam* p : {f, s, r}) world->collector->attachListener(&listener, p);
    int writer = 0;

    // Each kind of write is made twice: once with a null source, which the listener sees as the
    // parameter itself, and once naming &writer.
    f->setValue(0, nullptr, nullptr, 1.0);
    f->setValue(0, &writer, nullptr, 2.0);
    s->setString(0, 0, CString("a"), nullptr, nullptr, context);
    s->setString(0, 0, CString("b"), &writer, nullptr, context);
    r->setRawData(0, 0, CByteBuffer("a", 1), nullptr, nullptr, context);
    r->setRawData(0, 0, CByteBuffer("b", 1), &writer, nullptr, context);

    ASSERT_EQ(listener.calls.size(), 6u);
    // Even indices are the null-source writes and odd indices the &writer writes, so each pair
    // covers one parameter.
    for (std::size_t i = 0; i < 6; i += 2) {
        EXPECT_EQ(listener.calls[i].source, listener.calls[i].parameter) << i;
        EXPECT_EQ(listener.calls[i + 1].source, &writer) << i;
        EXPECT_TRUE(listener.calls[i].lockIsOwnParam);
    }
    // The raw item that remains is the one from the second write, b.
    const CByteBuffer& bytes = r->values.getData().getRaw(CAudioParamValueBlock::idOf(groupOf(r->values, 0)[0]));
    ASSERT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes[0], 'b');
    for (CAudioParam* p : {f, s, r}) world->collector->detachListener(&listener, p);
}

TEST_F(CAudioParamTest, FiltersRunAfterEveryWrite) {
    // A filter added to a parameter without a description is registered but not run.
    CAudioParam* bare = world->collector->getParam(CString("p.bare"));
    RecordingFilter idle;
    bare->addFilter(&idle, nullptr);
    EXPECT_TRUE(idle.runs.empty());
    EXPECT_EQ(bare->filters.count(), 1);

    // With a description the first run covers the defaults (as the whole
    // storage) and every group, immediately: the destination's audio copy
    // follows at once.
    CAudioParam* source = threeDefaults();
    CAudioParam* destination = world->param("p.dst", InfoSetup{});
    const double g1[2] = {5.0, 6.0};
    source->setValues(makeBlock(1, 0, 2, true, floatFormat(), g1), nullptr, context);
    world->collector->processChanges();  // the audio copies take their format
    RecordingFilter filter;
    filter.destination = destination;
    // With a description, adding the filter runs it at once: first over the defaults as
    // kWholeStorage, then once per group, 0 and 1, which makes three immediate runs.
    source->addFilter(&filter, nullptr);
    ASSERT_EQ(filter.runs.size(), 3u);
    EXPECT_EQ(filter.runs[0].group, CAudioParamValueBlock::kWholeStorage);
    EXPECT_EQ(filter.runs[0].values, (std::vector<double>{10, 20, 30}));
    EXPECT_EQ(filter.runs[2].group, 1);
    EXPECT_TRUE(filter.runs[2].immediate);
    EXPECT_EQ(groupOf(destination->audioValues, 0), std::vector<double>{6.0});

    // A later write runs the filter again without the immediate flag. This time the destination's
    // values change, not its audioValues.
    source->setValue(0, nullptr, nullptr, 40.0);
    ASSERT_EQ(filter.runs.size(), 4u);
    EXPECT_FALSE(filter.runs[3].immediate);
    EXPECT_EQ(groupOf(destination->values, 0), std::vector<double>{41.0});
    // After removal, writes no longer run the filter.
    source->removeFilter(&filter, nullptr);
    source->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(filter.runs.size(), 4u);
}

TEST_F(CAudioParamTest, ProgramRegistrySeesWritesOfItsSelectingParameter) {
    // The selector's description names the registry path, which links the parameter as that
    // registry's programRegistry. The registry then records each written value as a selection.
    TestRegistry* registry = world->addRegistry("presets", "q.");
    InfoSetup chanDesc;
    chanDesc.registryPath = "presets";
    CAudioParam* selector = world->param("p.sel", chanDesc);
    EXPECT_EQ(selector->programRegistry, registry);
    registry->selections.clear();
    selector->setValue(0, nullptr, nullptr, 3.0);
    EXPECT_EQ(registry->selections, std::vector<double>{3.0});

    chanDesc.name = "test.wide-selector";
    // With element size 2 no registry is linked.
    chanDesc.elementSize = 2;
    chanDesc.groups = {{0.0, 0.0}};
    EXPECT_EQ(world->param("p.sel2", chanDesc)->programRegistry, nullptr);  // one value per element only
}

// Undo data is taken only for values that something keeps: presets
// (storable), the instance's state (persistent), or the presets of a
// registry that stores its global-only members.
TEST_F(CAudioParamTest, WritesRecordUndoOnlyForKeptValues) {
    TestRegistry* keeping = world->addRegistry("keeping", "k.");
    keeping->isGlobalParamStorable = true;
    TestRegistry* plain = world->addRegistry("plain", "n.");
    struct Case {
        const char* name;
        bool storable, persistent, global;
        TestRegistry* owner;
        bool records;
    };
    const Case cases[] = {
        {"x.storable", true, false, true, nullptr, true},
        {"x.persistent", false, true, true, nullptr, true},
        {"x.global", false, false, true, nullptr, false},
        {"x.local", false, false, false, nullptr, false},
        {"k.global", false, false, true, keeping, true},
        {"k.local", false, false, false, keeping, false},
        {"n.global", false, false, true, plain, false},
    };
    // Each case builds a parameter with its own flags and optional owning registry. A write
    // records either a before/after pair of undo entries or nothing at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfoSetup setup;
        setup.name = std::string("test.") + c.name;
        setup.storable = c.storable;
        setup.persistent = c.persistent;
        setup.global = c.global;
        CAudioParam* p = world->param(c.name, setup);
        if (c.owner) p->addOwningRegistry(c.owner);
        RecordingUndo undo;
        CAudioParamWriteContext recording;
        recording.undo = &undo;
        const double five = 5.0;
        p->setValues(makeBlock(0, 0, 1, true, floatFormat(), &five), nullptr, recording);
        EXPECT_EQ(groupOf(p->values, 0), std::vector<double>{5.0});
        ASSERT_EQ(undo.entries.size(), c.records ? 2u : 0u);
        if (!c.records) continue;
        EXPECT_EQ(undo.entries[0].name, c.name);
        EXPECT_FALSE(undo.entries[0].after);
        EXPECT_TRUE(undo.entries[1].after);
        EXPECT_EQ(undo.entries[1].values, std::vector<double>{5.0});
    }
}

// The name parameter shares the registry's "p." prefix and starts as "Factory". Its listener is
// attached in SetUp and detached in TearDown before the base teardown runs.
class PresetNameTest : public CAudioParamTest {
protected:
    void SetUp() override {
        CAudioParamTest::SetUp();
        registry = world->addRegistry("reg", "p.");
        InfoSetup text;
        text.name = "test.preset-name";
        text.dataType = CAudioParamFormat::kTypeString;
        text.texts = {{"Factory"}};
        nameParam = world->param("p.preset-name", text);
        registry->presetNameParam = nameParam;
        world->collector->attachListener(&nameWrites, nameParam);
    }
    void TearDown() override {
        world->collector->detachListener(&nameWrites, nameParam);
        CAudioParamTest::TearDown();
    }
    TestRegistry* registry = nullptr;
    CAudioParam* nameParam = nullptr;
    RecordingListener nameWrites;
};

// Adding the same owning registry twice keeps one link. Of the two calls to setPresetNamesToUser,
// only the first writes, so the listener sees one write, sourced from the edited parameter, with
// one before/after undo pair.
TEST_F(PresetNameTest, EditsTurnThePresetNameIntoUserOnce) {
    CAudioParam* edited = threeDefaults();
    edited->addOwningRegistry(registry);
    edited->addOwningRegistry(registry);
    EXPECT_EQ(edited->registries.count(), 1);
    RecordingUndo undo;
    {
        CAudioParamLock lock(edited, nullptr);
        edited->setPresetNamesToUser(&lock, 0, &undo);
        edited->setPresetNamesToUser(&lock, 0, &undo);
    }
    EXPECT_EQ(narrow(nameParam->getStringValue(0, 0)), "User");
    ASSERT_EQ(nameWrites.calls.size(), 1u);
    EXPECT_EQ(nameWrites.calls[0].source, edited);
    EXPECT_EQ(undo.entries.size(), 2u);
}

// A registry's own name parameter is not among its stored parameters (a
// colour scheme's name, kept beside its palette): its change to "User" is
// recorded with the edit all the same, so an undo of the edit brings the
// scheme's name back with its values.
TEST_F(PresetNameTest, TheNamesChangeIsPartOfTheEditsUndoStepWhereTheNameDoesNotRecordItself) {
    registry->isGlobalParamStorable = true;
    InfoSetup text;
    text.name = "test.scheme-name";
    text.dataType = CAudioParamFormat::kTypeString;
    text.storable = false;
    text.texts = {{"Light"}};
    CAudioParam* schemeName = world->param("p.scheme-name", text);
    registry->presetNameParam = schemeName;
    CAudioParam* edited = threeDefaults();
    edited->addOwningRegistry(registry);
    RecordingUndo undo;
    {
        CAudioParamLock lock(edited, nullptr);
        edited->setPresetNamesToUser(&lock, 0, &undo);
    }
    EXPECT_EQ(narrow(schemeName->getStringValue(0, 0)), "User");
    ASSERT_EQ(undo.entries.size(), 2u);
    EXPECT_EQ(undo.entries[0].name, "p.scheme-name");
    EXPECT_FALSE(undo.entries[0].after);
    EXPECT_TRUE(undo.entries[1].after);
}

// A non-storable global parameter changes no preset name while the registry does not store
// global-only members. Once isGlobalParamStorable is set, it does.
TEST_F(PresetNameTest, OnlyStoredParametersAndTextNamesCount) {
    InfoSetup local;
    local.name = "test.local";
    local.storable = false;
    local.global = true;
    CAudioParam* edited = world->param("p.local", local);
    edited->addOwningRegistry(registry);
    {
        CAudioParamLock lock(edited, nullptr);
        edited->setPresetNamesToUser(&lock, 0, nullptr);
    }
    EXPECT_TRUE(nameWrites.calls.empty());
    registry->isGlobalParamStorable = true;
    {
        CAudioParamLock lock(edited, nullptr);
        edited->setPresetNamesToUser(&lock, 0, nullptr);
    }
    EXPECT_EQ(nameWrites.calls.size(), 1u);

    // A preset-name parameter that is no text parameter is skipped.
    registry->presetNameParam = threeDefaults();
    CAudioParam* other = world->param("p.other", InfoSetup{});
    other->addOwningRegistry(registry);
    CAudioParamLock lock(other, nullptr);
    other->setPresetNamesToUser(&lock, 0, nullptr);
    EXPECT_EQ(groupOf(registry->presetNameParam->values, 0), (std::vector<double>{10, 20, 30}));
}

}  // namespace
