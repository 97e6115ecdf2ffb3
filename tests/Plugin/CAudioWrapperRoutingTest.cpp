// Channel routing, groups and channel names: the automatic routing tables,
// the rules that tell an automatic routing from the user's, the audio
// thread's deferred request, the 16-name limit and the label import.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioInterfaceBase.h"
#include "Core/CMemoryReader.h"
#include "Core/CStringArray.h"
#include "Core/CWriteSeqBuffer.h"
#include "Plugin/WrapperParamSupport.h"

using namespace wrappertest;

namespace {

CStringArray labels(const std::vector<std::string>& texts) {
    CStringArray out;
    for (const std::string& t : texts) out.addCopy(t.c_str());
    return out;
}

// The routing parameters of an instance, as they read now.
struct Routing {
    std::vector<std::string> names;
    std::vector<std::string> groups;
    std::vector<double> in;
    std::vector<double> out;
    std::vector<double> grouping;
};

Routing routingOf(CTestAudioWrapper& w) {
    return Routing{textsOf(w.inChannelNamesParam), textsOf(w.groupNamesParam), numbersOf(w.inRoutingParam),
                   numbersOf(w.outRoutingParam), numbersOf(w.groupingParam)};
}

const std::vector<std::string> kAutoGroups = {"G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"};

std::vector<std::string> groupsNamed(const char* first) {
    std::vector<std::string> out{first};
    out.insert(out.end(), kAutoGroups.begin(), kAutoGroups.end());
    return out;
}

class CAudioWrapperRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = makeBoundWrapper();
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->useRouting);
        ASSERT_EQ(w->internalChannelCount, 2);
    }
    std::unique_ptr<CTestAudioWrapper> w;
};

}  // namespace

TEST_F(CAudioWrapperRoutingTest, StereoThenMonoHostRewriteTheDefaults) {
    // The data set's defaults: names Left, Right; groups 1 to 8; 1, 2.
    const Routing before = routingOf(*w);
    EXPECT_EQ(before.groups, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(before.in, (std::vector<double>{1, 2}));

    w->setChannelLabels(labels({"L", "R"}), labels({}));
    Routing r = routingOf(*w);
    EXPECT_EQ(r.names, (std::vector<std::string>{"L", "R"}));
    EXPECT_EQ(r.groups, groupsNamed("STEREO"));
    EXPECT_EQ(r.in, (std::vector<double>{1, 2}));
    EXPECT_EQ(r.out, (std::vector<double>{1, 2}));
    EXPECT_EQ(r.grouping, (std::vector<double>{0, 0}));

    w->setChannelLabels(labels({"M"}), labels({}));
    r = routingOf(*w);
    EXPECT_EQ(r.names, (std::vector<std::string>{"M"}));
    EXPECT_EQ(r.groups, groupsNamed("MONO"));
    EXPECT_EQ(r.in, (std::vector<double>{1, 0}));
    EXPECT_EQ(r.out, (std::vector<double>{1, 0}));
    EXPECT_EQ(r.grouping, (std::vector<double>{0, 0}));  // channel 1 is in group 1 div 2 = 0

    w->setChannelLabels(labels({"L", "R", "C", "Lfe", "Ls", "Rs"}), labels({}));
    r = routingOf(*w);
    EXPECT_EQ(r.names.size(), 6u);
    EXPECT_EQ(r.groups[0], "MULTI");
    EXPECT_EQ(r.in, (std::vector<double>{1, 2}));
}

// Each edit by the user breaks one rule of an automatic routing; from then
// on a host change rewrites nothing.
TEST_F(CAudioWrapperRoutingTest, UserEditsStopTheAutomaticRouting) {
    struct Edit {
        const char* what;
        void (*apply)(CTestAudioWrapper&);
    };
    const Edit edits[] = {
        {"group 1 named Drums", [](CTestAudioWrapper& x) { writeText(x.groupNamesParam, 0, "Drums"); }},
        {"group 2 named Drums", [](CTestAudioWrapper& x) { writeText(x.groupNamesParam, 1, "Drums"); }},
        {"group 5 named g-5", [](CTestAudioWrapper& x) { writeText(x.groupNamesParam, 4, "g-5"); }},
        {"inputs swapped", [](CTestAudioWrapper& x) { writeNumbers(x.inRoutingParam, {2, 1}); }},
        {"a gap in the inputs", [](CTestAudioWrapper& x) { writeNumbers(x.inRoutingParam, {0, 2}); }},
        {"output 2 off", [](CTestAudioWrapper& x) { writeNumbers(x.outRoutingParam, {1, 0}); }},
        {"channel 2 in group 2", [](CTestAudioWrapper& x) { writeNumbers(x.groupingParam, {0, 1}); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        auto x = makeBoundWrapper();
        ASSERT_TRUE(x);
        x->setChannelLabels(labels({"L", "R"}), labels({}));
        edit.apply(*x);
        const Routing edited = routingOf(*x);
        x->setChannelLabels(labels({"M"}), labels({}));
        const Routing after = routingOf(*x);
        EXPECT_EQ(after.names, edited.names);
        EXPECT_EQ(after.groups, edited.groups);
        EXPECT_EQ(after.in, edited.in);
        EXPECT_EQ(after.out, edited.out);
        EXPECT_EQ(after.grouping, edited.grouping);
    }
}

TEST_F(CAudioWrapperRoutingTest, AnAutomaticGroupNameAgainReenablesTheRouting) {
    w->setChannelLabels(labels({"L", "R"}), labels({}));
    writeText(w->groupNamesParam, 1, "Drums");
    w->setChannelLabels(labels({"M"}), labels({}));
    EXPECT_EQ(routingOf(*w).in, (std::vector<double>{1, 2}));

    // "2", "G2" and "G-2" all count as the automatic name of group 2, and
    // "1", "G1", "G-1", "ALL CH" as one of group 1.
    writeText(w->groupNamesParam, 1, "G2");
    writeText(w->groupNamesParam, 0, "ALL CH");
    w->setChannelLabels(labels({"M"}), labels({}));
    const Routing r = routingOf(*w);
    EXPECT_EQ(r.in, (std::vector<double>{1, 0}));
    EXPECT_EQ(r.groups, groupsNamed("MONO"));
}

TEST_F(CAudioWrapperRoutingTest, UnforcedUpdatesWaitForTheFirstForcedOne) {
    {
        CScopedLock<CRecursiveMutex> guard(w->instanceMutex);
        w->inputChannelLabels.addCopy("M");
        w->hostLabelsPresent = true;
    }
    // A preset activation before the host's first arrangement.
    w->updateRouting(nullptr, nullptr);
    EXPECT_FALSE(w->routingArmed);
    EXPECT_EQ(routingOf(*w).in, (std::vector<double>{1, 2}));

    w->refreshRouting(true, nullptr, nullptr);
    EXPECT_TRUE(w->routingArmed);
    EXPECT_EQ(routingOf(*w).in, (std::vector<double>{1, 0}));

    // Armed now: an unforced update follows the labels.
    {
        CScopedLock<CRecursiveMutex> guard(w->instanceMutex);
        w->inputChannelLabels.addCopy("S");
    }
    w->updateRouting(nullptr, nullptr);
    EXPECT_EQ(routingOf(*w).in, (std::vector<double>{1, 2}));
    EXPECT_EQ(routingOf(*w).groups[0], "STEREO");
}

TEST_F(CAudioWrapperRoutingTest, NoHostLabelsNoRewrite) {
    w->refreshRouting(true, nullptr, nullptr);
    const Routing r = routingOf(*w);
    EXPECT_EQ(r.names, (std::vector<std::string>{"Left", "Right"}));
    EXPECT_EQ(r.groups[0], "1");
}

// The audio thread only raises a flag; the update runs on the main thread.
TEST_F(CAudioWrapperRoutingTest, AudioThreadRequestRunsOnTheMainThread) {
    {
        CScopedLock<CRecursiveMutex> guard(w->instanceMutex);
        w->inputChannelLabels.addCopy("M");
        w->hostLabelsPresent = true;
    }
    w->requestRoutingRefresh();
    EXPECT_TRUE(w->routingRefreshPending.load());
    EXPECT_EQ(routingOf(*w).in, (std::vector<double>{1, 2}));

    CWriteCounter writes(w->collector(), w->inRoutingParam);
    w->runPendingRoutingRefresh();
    EXPECT_FALSE(w->routingRefreshPending.load());
    EXPECT_EQ(routingOf(*w).in, (std::vector<double>{1, 0}));
    EXPECT_EQ(writes.count, 1);
    w->runPendingRoutingRefresh();  // nothing requested
    EXPECT_EQ(writes.count, 1);

    // Saving the state runs a pending request first.
    {
        CScopedLock<CRecursiveMutex> guard(w->instanceMutex);
        w->inputChannelLabels.addCopy("S");
    }
    w->requestRoutingRefresh();
    CWriteSeqBuffer out;
    EXPECT_EQ(errorLines(w->saveState(&out)), "");
    EXPECT_EQ(routingOf(*w).in, (std::vector<double>{1, 2}));
}

TEST(CAudioWrapperRouting, EightInternalChannelsGroupInPairsBeyondTheHost) {
    CProjectAttrOverride project;
    project.set("plugin-intchannel-count", "8");
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->internalChannelCount, 8);
    // The data set's defaults cover two channels; an automatic routing of
    // eight with two in use groups the rest in pairs.
    writeNumbers(w->groupingParam, {0, 0, 1, 1, 2, 2, 3, 3});
    w->setChannelLabels(labels({"L", "R"}), labels({}));
    const Routing r = routingOf(*w);
    EXPECT_EQ(r.in, (std::vector<double>{1, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.out, (std::vector<double>{1, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.grouping, (std::vector<double>{0, 0, 1, 1, 2, 2, 3, 3}));

    w->setChannelLabels(labels({"L", "R", "C", "Lfe", "Ls", "Rs"}), labels({}));
    const Routing six = routingOf(*w);
    EXPECT_EQ(six.in, (std::vector<double>{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(six.grouping, (std::vector<double>{0, 0, 0, 0, 0, 0, 3, 3}));
    EXPECT_EQ(six.groups[0], "MULTI");
}

// However many channels the host offers, at most 16 names are kept and
// written.
TEST(CAudioWrapperRouting, NamesNeverExceedSixteen) {
    CProjectAttrOverride project;
    project.set("plugin-intchannel-count", "16");
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    std::vector<double> pairs;
    for (int i = 0; i < 16; ++i) pairs.push_back(i < 2 ? 0 : i / 2);
    writeNumbers(w->groupingParam, pairs);

    std::vector<std::string> many;
    for (int i = 0; i < 40; ++i) many.push_back("ch" + std::to_string(i));
    w->setChannelLabels(labels(many), labels({"SL", "SR"}));
    EXPECT_EQ(w->inputChannelLabels.count(), 16);
    EXPECT_EQ(w->sidechainChannelLabels.count(), 0);
    Routing r = routingOf(*w);
    ASSERT_EQ(r.names.size(), 16u);
    EXPECT_EQ(r.names[15], "ch15");
    EXPECT_EQ(r.in.size(), 16u);
    EXPECT_EQ(r.in[15], 16.0);

    // Lists that an adaptor filled past the limit are cut when they are read.
    {
        CScopedLock<CRecursiveMutex> guard(w->instanceMutex);
        w->inputChannelLabels.clear();
        w->sidechainChannelLabels.clear();
        for (int i = 0; i < 12; ++i) w->inputChannelLabels.addCopy(("in" + std::to_string(i)).c_str());
        for (int i = 0; i < 30; ++i) w->sidechainChannelLabels.addCopy(("sc" + std::to_string(i)).c_str());
    }
    w->refreshRouting(true, nullptr, nullptr);
    r = routingOf(*w);
    ASSERT_EQ(r.names.size(), 16u);
    EXPECT_EQ(r.names[11], "in11");
    EXPECT_EQ(r.names[12], "sc0");
    EXPECT_EQ(r.names[15], "sc3");

    w->importChannelLabels();
    EXPECT_EQ(textsOf(w->inChannelNamesParam).size(), 16u);
}

TEST_F(CAudioWrapperRoutingTest, LabelImportIsOneUndoStepWhenSomethingDiffers) {
    CAudioInterfaceBase* undo = w->interfaceBase;
    // No labels: nothing to import.
    w->importChannelLabels();
    EXPECT_EQ(undo->getEntryCount(), 0);

    w->setChannelLabels(labels({"L", "R"}), labels({}));
    const std::int32_t entries = undo->getEntryCount();
    w->importChannelLabels();  // equal to the names: nothing
    EXPECT_EQ(undo->getEntryCount(), entries);

    writeTexts(w->inChannelNamesParam, {"Guitar", "R"});
    w->importChannelLabels();
    EXPECT_EQ(textsOf(w->inChannelNamesParam), (std::vector<std::string>{"L", "R"}));
    ASSERT_EQ(undo->getEntryCount(), entries + 1);
    CStringArray history;
    std::int32_t position = 0;
    undo->getHistory(history, &position);
    EXPECT_EQ(toStd(*history.at(history.count() - 1)), "Channel label import");

    // Undo brings the user's names back in one step.
    undo->setHistoryPosition(position - 1, false);
    EXPECT_EQ(textsOf(w->inChannelNamesParam), (std::vector<std::string>{"Guitar", "R"}));
}

// A preset's routing is rewritten for the host it is loaded into.
TEST_F(CAudioWrapperRoutingTest, PresetActivationFollowsTheHost) {
    w->setChannelLabels(labels({"L", "R"}), labels({}));
    CWriteSeqBuffer out;
    ASSERT_EQ(errorLines(w->saveState(&out)), "");
    CByteBuffer stereo;
    out.getData(stereo);

    w->setChannelLabels(labels({"M"}), labels({}));
    CMemoryReader reader(stereo);
    ASSERT_EQ(errorLines(w->loadState(&reader)), "");
    const Routing r = routingOf(*w);
    EXPECT_EQ(r.names, (std::vector<std::string>{"M"}));
    EXPECT_EQ(r.in, (std::vector<double>{1, 0}));
    EXPECT_EQ(r.groups[0], "MONO");
}

namespace {

// The shipped data set has no sidechain or mid/side parameters; these tests
// give the instance's (created on demand) the description of "in-routing",
// a float list of range 0 to 16.
void describeLikeInRouting(CTestAudioWrapper& w, CAudioParam* param) {
    ASSERT_TRUE(param);
    CAudioParamWriteContext context;
    param->setInfo(w.inRoutingParam->info, nullptr, context);
    ASSERT_TRUE(param->values.isFormatted());
}

}  // namespace

TEST(CAudioWrapperRouting, SidechainRunFollowsTheHost) {
    CProjectAttrOverride project;
    project.set("plugin-intchannel-count", "4");
    project.set("use-sidechain", "true");
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    describeLikeInRouting(*w, w->sidechainParam);
    describeLikeInRouting(*w, w->sidechainMuteParam);
    writeNumbers(w->sidechainParam, {0, 1, 2, 3});
    writeNumbers(w->sidechainMuteParam, {0, 0, 0, 0});
    writeNumbers(w->groupingParam, {0, 0, 1, 1});

    struct Step {
        std::vector<std::string> main, side;
        std::vector<double> in, out, grouping, sidechain, mute;
    };
    const Step steps[] = {
        // Two main and two sidechain channels: the sidechain takes 2 and 3,
        // paired with 0 and 1, and is not passed to the output.
        {{"L", "R"}, {"SL", "SR"}, {1, 2, 3, 4}, {1, 2, 0, 0}, {0, 0, 0, 0}, {2, 3, 2, 3}, {0, 0, 1, 1}},
        // One of each: the single sidechain channel serves the main one.
        {{"M"}, {"S"}, {1, 2, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 1}, {1, 1, 0, 0}, {0, 1, 0, 0}},
        // No sidechain: every channel is its own.
        {{"L", "R"}, {}, {1, 2, 0, 0}, {1, 2, 0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 0, 0, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.main.size()) + " + " + std::to_string(step.side.size()));
        w->setChannelLabels(labels(step.main), labels(step.side));
        const Routing r = routingOf(*w);
        EXPECT_EQ(r.in, step.in);
        EXPECT_EQ(r.out, step.out);
        EXPECT_EQ(r.grouping, step.grouping);
        EXPECT_EQ(numbersOf(w->sidechainParam), step.sidechain);
        EXPECT_EQ(numbersOf(w->sidechainMuteParam), step.mute);
    }

    // A sidechain run the user broke in two is not automatic.
    w->setChannelLabels(labels({"L", "R"}), labels({"SL", "SR"}));
    writeNumbers(w->sidechainMuteParam, {1, 0, 1, 0});
    w->setChannelLabels(labels({"M"}), labels({}));
    EXPECT_EQ(routingOf(*w).in, (std::vector<double>{1, 2, 3, 4}));
}

TEST(CAudioWrapperRouting, MidSidePairsMakeTheRoutingTheUsers) {
    CProjectAttrOverride project;
    project.set("use-mid-side", "true");
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->useMidSide);
    describeLikeInRouting(*w, w->msPairsParam);

    writeNumbers(w->msPairsParam, {0, 0});
    w->setChannelLabels(labels({"M"}), labels({}));
    EXPECT_EQ(routingOf(*w).in, (std::vector<double>{1, 0}));

    writeNumbers(w->msPairsParam, {1, 1});
    w->setChannelLabels(labels({"L", "R"}), labels({}));
    EXPECT_EQ(routingOf(*w).in, (std::vector<double>{1, 0}));
}
