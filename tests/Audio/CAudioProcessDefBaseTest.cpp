/*
 * Checks the shared process-definition base: how it resolves parameter paths, reads process
 * attributes, sorts its parameter children, and builds processes. Builds register parameters,
 * remaps and filters and undo them on delete. Static hooks stand in for the multiband and stack
 * factories and for the shared-store provider; each hook records its calls in a global vector so a
 * test can check which one ran. The fixture owns every process made through buildNew and deletes
 * them in TearDown, then clears the static hooks so they cannot reach later tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/ParamObjectTestSupport.h"
#include "AudioGraphTestSupport.h"

using graphtest::events;
using graphtest::GraphFixture;
using graphtest::GraphLeaf;
using graphtest::narrowText;
using graphtest::takeErrorLines;

namespace {

// Names of the factories called, in order; a test clears it before each build it checks.
std::vector<std::string> gFactoryCalls;

CAudioProcessBase* multibandFactory(const CAudioProcessDefBase&) {
    gFactoryCalls.push_back("multiband");
    // The caller owns the returned leaf and must delete it.
    return new GraphLeaf();
}
CAudioProcessBase* stackFactory(const CAudioProcessDefBase&) {
    gFactoryCalls.push_back("stack");
    return new GraphLeaf();
}

std::vector<CAudioParamSharedStorage::StorageType> gStoreRequests;

// Records each requested storage type and provides no store, so the test can see what a build asks
// for.
CAudioParamSharedStore* noStore(CAudioParamSharedStorage::StorageType type) {
    gStoreRequests.push_back(type);
    return nullptr;
}

class CAudioProcessDefBaseTest : public GraphFixture {
protected:
    // Processes go first while the fixture's graph is still alive; then the static hooks are
    // reset, and only after that does the base tear down.
    void TearDown() override {
        for (CAudioProcessBase* p : processes) delete p;
        CAudioProcessDefBase::setMultibandFactory(nullptr);
        CAudioProcessDefBase::setStackFactory(nullptr);
        CAudioProcessDefBase::setSharedStoreProvider(nullptr);
        GraphFixture::TearDown();
    }
    // Builds a definition into a new slot that the fixture deletes.
    CAudioProcessBase*& buildNew(const char* defPath, const char* processPath, std::uint32_t element = 0) {
        paths.emplace_back(CString(processPath));
        processes.push_back(nullptr);
        EXPECT_EQ(takeErrorLines(build(&processes.back(), defPath, paths.back(), 0, element)), "");
        return processes.back();
    }

    std::vector<CAudioProcessBase*> processes;
    std::vector<CString> paths;
};

}  // namespace

TEST_F(CAudioProcessDefBaseTest, ResolvesParameterPathsRelativeToAProcess) {
    const struct {
        const char* relative;
        const char* base;
        const char* full;
    } cases[] = {
        {"wetcut", "plugin.modMain.modChorus", "plugin.modMain.modChorus.wetcut"},
        {".wetcut", "plugin.modMain.modChorus", "plugin.modMain.modChorus.wetcut"},
        {"^drymix", "plugin.modMain.modChorus", "plugin.modMain.drymix"},
        {"^^lp1", "plugin.modMain.modChorus", "plugin.lp1"},
        {"^", "plugin.modMain.modChorus", "plugin.modMain"},
        {"/plugin.modMain.meter-peaktime", "plugin.modMain.modChorus", "plugin.modMain.meter-peaktime"},
        {"", "plugin.modMain.modChorus", "plugin.modMain.modChorus"},
        {"^lp1", "plugin", ".lp1"},
        {"^^^^x", "a.b", ".x"},
        {"^.x", "a.b", "a.x"},
        {"a^b", "p", "p.a^b"},
        {"..x", "p", "p..x"},
        {"/", "p", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(narrowText(CAudioProcessDefBaseInit::resolveParamPath(CString(c.relative), CString(c.base))), c.full)
            << c.relative << " @ " << c.base;
    // Wide text resolves the same way.
    const CString wide = CAudioProcessDefBaseInit::resolveParamPath(CString(U"^\u0101"), CString("a.b"));
    ASSERT_EQ(wide.length(), 3);
    EXPECT_EQ(wide.charAt(2), U'\u0101');
}

TEST_F(CAudioProcessDefBaseTest, ReadsTheProcessAttributes) {
    const CAudioProcessDefBase* special = def("audio.modSpecial");
    ASSERT_NE(special, nullptr);
    EXPECT_TRUE(special->isMultiband);
    EXPECT_TRUE(special->isStacked);
    EXPECT_EQ(special->stackIndexShift, 1);
    EXPECT_EQ(special->inputComboMode, CAudioProcessDefBase::kComboAverage);
    EXPECT_TRUE(special->isCompInput);
    EXPECT_EQ(special->bypassStateId, 0);
    EXPECT_TRUE(special->stackParam().isEmpty());

    const struct {
        const char* text;
        CAudioProcessDefBase::ComboMode mode;
    } modes[] = {{"avg", CAudioProcessDefBase::kComboAverage},
                 {"max", CAudioProcessDefBase::kComboMaximum},
                 {"AVG", CAudioProcessDefBase::kComboSum},
                 {"", CAudioProcessDefBase::kComboSum}};
    for (const auto& c : modes) {
        auto* made = dynamic_cast<CAudioProcessDefBase*>(
            prmtest::makeObject(shared, "test:graph-leaf", "mode", {{"input-combo-mode", c.text}}));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->inputComboMode, c.mode) << c.text;
    }

    CError* error = nullptr;
    // A negative shift is reported, but the object is still returned with the shift and the
    // stack-param stored.
    auto* negative = dynamic_cast<CAudioProcessDefBase*>(prmtest::makeObject(
        shared, "test:graph-leaf", "shift", {{"stack-index-shift", "-1"}, {"stack-param", "count"}}, &error));
    EXPECT_EQ(prmtest::takeMessage(error), "Invalid stack index shift value '-1' specified.");
    EXPECT_EQ(negative->stackIndexShift, -1);
    EXPECT_EQ(narrowText(negative->stackParam()), "count");
}

TEST_F(CAudioProcessDefBaseTest, SortsTheParameterChildren) {
    const CAudioProcessDefBase* d = def("audio.modParams");
    ASSERT_NE(d, nullptr);
    // Index 0 twice: the later allocation wins; allocations in groups are ignored.
    std::vector<std::pair<int, std::string>> allocs;
    for (auto* node = d->paramAllocs.first(); node; node = node->next())
        allocs.emplace_back(node->key, narrowText(node->value->getParamName()));
    EXPECT_EQ(allocs, (std::vector<std::pair<int, std::string>>{
                          {0, "freq"}, {1, "fixed"}, {2, "old-freq"}, {3, "missing"}}));
    std::vector<std::string> params;
    // Paths are relative to the process and carry the group prefix, as in ".grp.inner".
    for (const CAudioProcessDefBaseInit::ParamEntry* entry : d->paramDefs) params.push_back(narrowText(entry->path));
    // The group's own group is not collected.
    EXPECT_EQ(params, (std::vector<std::string>{".freq", ".fixed", ".grp.inner", ".grp.inner-switch"}));
    ASSERT_EQ(d->paramFilters.count(), 1);
    EXPECT_EQ(narrowText(d->paramFilters[0].groupPath), ".grp");
    ASSERT_EQ(d->remapDefs.count(), 1);
    ASSERT_EQ(d->sharedStorages.count(), 1);
    EXPECT_EQ(narrowText(d->sharedStorages[0].path), ".meter-rmstime");
}

TEST_F(CAudioProcessDefBaseTest, RegistersParametersRemapsAndFilters) {
    // Builds ask this provider for each shared storage; it returning null still lets the build
    // succeed.
    CAudioProcessDefBase::setSharedStoreProvider(&noStore);
    gStoreRequests.clear();
    CAudioProcessBase* p = buildNew("audio.modParams", "plugin.modParams");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(events(), (std::vector<std::string>{"init plugin.modParams"}));

    // Live definitions are registered under the process path (X.G.P in a
    // group); the others are not.
    const auto* freqDef = def<CAudioParamDef>("audio.modParams.freq");
    // A live definition's parameter points at that definition's own info; "fixed" and the
    // parameter nested two groups deep are created without info.
    EXPECT_EQ(param("plugin.modParams.freq")->info, &freqDef->info);
    EXPECT_NE(param("plugin.modParams.grp.inner")->info, nullptr);
    EXPECT_EQ(param("plugin.modParams.fixed")->info, nullptr);
    EXPECT_EQ(param("plugin.modParams.grp.deeper.lost")->info, nullptr);
    // The one shared storage gives exactly one request, of the local type.
    EXPECT_EQ(gStoreRequests, (std::vector<CAudioParamSharedStorage::StorageType>{
                                  CAudioParamSharedStorage::kStorageLocal}));

    // The filter of the group resolves its names against X.G and is attached.
    EXPECT_EQ(param("plugin.modParams.grp.inner")->filters.count(), 1);
    // Setting inner to 9 and processing the changes lets the group's filter drive inner-switch to
    // 1; the default of -1 would show that it was never written.
    param("plugin.modParams.grp.inner")->setValue(0, nullptr, nullptr, 9.0);
    collector->processChanges();
    EXPECT_EQ(CAudioProcessBase::readParamValue(&param("plugin.modParams.grp.inner-switch")->audioValues, 0, 0, -1.0),
              1.0);

    // The remap pair is entered, resolved, and counted per registration.
    EXPECT_EQ(narrowText(p->remapNames()[0]), "plugin.modParams.old-freq");
    EXPECT_TRUE(collector->isParamRemapped(CString("plugin.modParams.old-freq")));
    EXPECT_EQ(collector->getParamRemapped(CString("plugin.modParams.old-freq")), param("plugin.main-freq"));
    const CString oldName("plugin.modParams.old-freq");
    // Each build of the same definition adds one count to the remap entry, and each delete takes
    // one away; the entry itself goes once the count reaches 0.
    EXPECT_EQ(env->processRemaps.count(oldName), 1u);
    EXPECT_EQ(narrowText(env->processRemaps.newName(oldName)), "plugin.main-freq");
    CAudioProcessBase*& second = buildNew("audio.modParams", "plugin.modParams");
    EXPECT_EQ(env->processRemaps.count(oldName), 2u);
    delete second;
    // The slot is cleared so TearDown does not delete the process a second time.
    second = nullptr;
    EXPECT_EQ(env->processRemaps.count(oldName), 1u);
    delete processes[0];
    processes[0] = nullptr;
    EXPECT_EQ(env->processRemaps.count(oldName), 0u);
    EXPECT_EQ(env->processRemaps.entryCount(), 0);
    // Filters go with their process.
    EXPECT_EQ(param("plugin.modParams.grp.inner")->filters.count(), 0);
}

TEST_F(CAudioProcessDefBaseTest, OldProcessIsDeletedBeforeTheNewOneStarts) {
    CAudioProcessBase*& slot = buildNew("audio.modParams", "plugin.old");
    const CString newPath("plugin.new");
    events().clear();
    ASSERT_EQ(takeErrorLines(build(&slot, "audio.modParams", newPath)), "");
    // Building into a filled slot deletes the old process before the new one is initialised.
    EXPECT_EQ(events(), (std::vector<std::string>{"delete plugin.old", "init plugin.new"}));
    EXPECT_EQ(narrowText(slot->path()), "plugin.new");

    // A filter that fails: the new process goes, the slot keeps the old one.
    CAudioProcessBase* kept = slot;
    events().clear();
    const CString badPath("plugin.bad");
    const std::string error = takeErrorLines(build(&slot, "audio.modBadFilter", badPath));
    // Only the first error line is compared; the later lines must name the failing definition.
    EXPECT_EQ(error.substr(0, error.find('\n')), "Too many source parameters 10 defined in the param filter.");
    EXPECT_NE(error.find("modBadFilter"), std::string::npos);
    EXPECT_EQ(slot, kept);
    // The new process is deleted, and the slot keeps its old pointer.
    EXPECT_EQ(events(), (std::vector<std::string>{"delete plugin.bad"}));

    // A failing init leaves the new process in the slot.
    const CString failPath("plugin.fail");
    // The slot is an element of processes, so TearDown deletes the process left there.
    EXPECT_NE(takeErrorLines(build(&slot, "audio.failChain.modBad", failPath)), "");
    EXPECT_NE(slot, kept);
    EXPECT_EQ(narrowText(slot->path()), "plugin.fail");
}

TEST_F(CAudioProcessDefBaseTest, MultibandBeforeStackedAndTheBuilderFields) {
    CAudioProcessDefBase::setMultibandFactory(&multibandFactory);
    CAudioProcessDefBase::setStackFactory(&stackFactory);
    const CAudioProcessDefBase* special = def("audio.modSpecial");
    ASSERT_NE(special, nullptr);
    const CString path("plugin.special");
    const struct {
        bool inStack, inMultiband;
        const char* made;
    } cases[] = {{false, false, "multiband"}, {true, false, "multiband"}, {false, true, "stack"}, {true, true, ""}};
    for (const auto& c : cases) {
        gFactoryCalls.clear();
        events().clear();
        CAudioProcessBase* p = nullptr;
        // Group 3 and element 2 are passed, with inStack and inMultiband taken from the case.
        ASSERT_EQ(takeErrorLines(CAudioProcessDefBase::buildProcess(*special, &p, &path, &context, 3, 2,
                                                               poolSet.getPool(0), c.inStack, c.inMultiband)),
                  "");
        EXPECT_EQ(gFactoryCalls, c.made[0] ? std::vector<std::string>{c.made} : std::vector<std::string>{})
            << c.inStack << c.inMultiband;
        EXPECT_EQ(events(), (std::vector<std::string>{"init plugin.special"}));
        EXPECT_EQ(p->group(), 3u);
        EXPECT_EQ(p->element(), 3u);  // 2 + the shift of 1
        EXPECT_EQ(p->inStack(), c.inStack);
        EXPECT_EQ(p->definition(), special);
        EXPECT_EQ(p->context(), &context);
        EXPECT_EQ(p->poolSet(), &poolSet);
        EXPECT_EQ(p->inputComboMode(), CAudioProcessBase::kComboAverage);
        EXPECT_TRUE(p->isCompInput());
        // buildProcess hands the process to the caller, so each case deletes its own.
        delete p;
    }
}
