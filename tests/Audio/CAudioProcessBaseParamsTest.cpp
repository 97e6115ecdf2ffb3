#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamWatch.h"
#include "Audio/CAudioProcessDefBase.h"
#include "AudioGraphTestSupport.h"
#include "AudioProcessTestSupport.h"

using graphtest::GraphFixture;
using graphtest::GraphLeaf;
using graphtest::narrowText;
using graphtest::takeErrorLines;

namespace {

// Binds the allocations 0 (a live parameter) and 1 (a fixed binding) of
// "audio.modParams" and records what reconfigure sees.
class Probe : public GraphLeaf {
public:
    void reconfigure() override {
        GraphLeaf::reconfigure();
        seenWatched.push_back(watchedMask);
        seenFixed.push_back(fixedMask);
        seenFlag.push_back(timerFlag);
    }
    const CAudioParamStorage* watched = nullptr;
    std::uint32_t watchedMask = 0;
    const CAudioParamStorage* fixed = nullptr;
    std::uint32_t fixedMask = 0;
    std::uint8_t timerFlag = 0;
    std::vector<std::uint32_t> seenWatched;
    std::vector<std::uint32_t> seenFixed;
    std::vector<int> seenFlag;
};

class CAudioProcessBaseParamsTest : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        if (HasFatalFailure()) return;
        path = CString("plugin.modParams");
        ASSERT_EQ(takeErrorLines(build(&built, "audio.modParams", path)), "");
        probe = new Probe();
        probe->setPath(path);
        probe->setDefinition(def("audio.modParams"));
        probe->setContext(&context);
        probe->setPools(&poolSet, poolSet.getPool(0));
        source = new TestSource(&poolSet);
        source->setBlockLength(256);
        source->setOutputs({{0, 0, 0}}, 48000.0);
        source->addOutputLink(probe, 0, 0);
    }
    void TearDown() override {
        if (source) source->unlink();
        delete source;
        delete probe;
        delete built;
        GraphFixture::TearDown();
    }
    void block() {
        collector->processChanges();
        source->process();
        probe->process();
    }

    CString path;
    CAudioProcessBase* built = nullptr;  // registers the parameters
    Probe* probe = nullptr;
    TestSource* source = nullptr;
};

}  // namespace

TEST_F(CAudioProcessBaseParamsTest, BindingsWatchLiveParametersAndFixTheOthers) {
    const CAudioParamStorage* values = nullptr;
    std::uint32_t mask = 77;
    // 0: a live definition is watched (the collector's audio copy).
    probe->bindParamByIndex(0, &values, &mask);
    CAudioParam* freq = param("plugin.modParams.freq");
    EXPECT_EQ(values, &freq->audioValues);
    ASSERT_NE(probe->watchList(), nullptr);
    EXPECT_EQ(probe->watchList()->parameter, freq);
    EXPECT_EQ(probe->watchList()->group, 0);

    // 1: a definition that is no live parameter reads its default values.
    probe->bindParamByIndex(1, &values, &mask);
    EXPECT_EQ(values, &def<CAudioParamDef>("audio.modParams.fixed")->info.defaults);
    EXPECT_EQ(CAudioProcessBase::readParamValue(values, 0, 0, -1.0), 4.0);

    // 2: a remapped name is watched under the name it leads to, here in
    // every group.
    probe->bindParamByIndex(2, &values, &mask);
    EXPECT_EQ(probe->watchList()->parameter, param("plugin.main-freq"));
    EXPECT_EQ(probe->watchList()->group, -1);

    // 3: nothing of that name: the empty storage.
    probe->bindParamByIndex(3, &values, &mask);
    EXPECT_EQ(values, &CAudioProcessBase::emptyValues());
    EXPECT_EQ(CAudioProcessBase::readParamValue(values, 0, 0, -1.0), -1.0);

    // No allocation of that index: untouched.
    values = nullptr;
    mask = 77;
    probe->bindParamByIndex(9, &values, &mask);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(mask, 77u);

    // Destruction removes the watches from their parameters.
    ASSERT_NE(freq->firstWatch, nullptr);
    source->unlink();
    delete probe;
    probe = nullptr;
    EXPECT_EQ(freq->firstWatch, nullptr);
    EXPECT_EQ(param("plugin.main-freq")->firstWatch, nullptr);
}

TEST_F(CAudioProcessBaseParamsTest, ForcedUpdateSetsEveryMaskForOneBlock) {
    probe->bindParamByIndex(0, &probe->watched, &probe->watchedMask);
    probe->bindParamByIndex(1, &probe->fixed, &probe->fixedMask);

    block();  // the inputs appear: a forced update
    block();  // nothing changed: no update step
    setParam("plugin.modParams.freq", 3.0);
    block();
    EXPECT_EQ(probe->seenWatched, (std::vector<std::uint32_t>{0xFFFFFFFFu, 1u}));
    EXPECT_EQ(probe->seenFixed, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0u}));
    EXPECT_EQ(probe->watchedMask, 0u);
    EXPECT_EQ(probe->fixedMask, 0u);
    EXPECT_EQ(CAudioProcessBase::readParamValue(probe->watched, 0, 0, -1.0), 3.0);
    EXPECT_FALSE(probe->isParamChanged());
}

TEST_F(CAudioProcessBaseParamsTest, TimerFiresInTheThirdUpdateStep) {
    probe->addTimer(0.01, &probe->timerFlag);  // 480 samples at 48000 Hz
    EXPECT_EQ(probe->pendingTimerCount(), 1);
    EXPECT_TRUE(probe->isParamChanged());
    for (int i = 0; i < 4; ++i) block();
    // 0.01 -> 0.004667 -> -0.000667 -> fires; then no update step any more.
    EXPECT_EQ(probe->seenFlag, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(probe->pendingTimerCount(), 0);
    EXPECT_FALSE(probe->isParamChanged());

    // Nodes are reused.
    std::uint8_t a = 0, b = 0;
    probe->addTimer(0.0, &a);
    probe->addTimer(1.0, &b);
    block();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(probe->pendingTimerCount(), 1);
}
