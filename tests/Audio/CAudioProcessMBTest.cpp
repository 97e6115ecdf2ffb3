#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "AudioGraphTestSupport.h"
#include "AudioProcessTestSupport.h"
#include "ProcessRoutingTestSupport.h"
#include "Filters/FilterGenTestSupport.h"
#include "Audio/CAudioProcessMB.h"
#include "Core/CResourceTable.h"

extern const CResourceTableEntry gAudioMultibandTestResources[];

namespace {

using namespace graphtest;

constexpr double kRate = 44100.0;

// The graph world with the multiband fixture data set as the shared tree;
// a source (port 0, optionally port 1) feeds the multiband process at
// "plugin.mb", whose output reaches a sink.
class CAudioProcessMBTest : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        flttest::registerFilterCreators();
        static bool resources = false;
        if (!resources) {
            CResourceTable::registerAll(gAudioMultibandTestResources);
            resources = true;
        }
        CObject::destroy(shared);
        shared = new CObject();
        shared->initRootLinks(nullptr);
        CObject::setSharedObject(shared);
        ASSERT_EQ(takeErrorLines(shared->loadXMLData(CString("MultibandTest.xml"), true)), "");
        CAudioProcessMB::installFactory();
    }
    void TearDown() override {
        if (source) source->unlink();
        if (second) second->unlink();
        if (mb) mb->unlink();
        delete mb;
        mb = nullptr;
        source.reset();
        second.reset();
        sink.reset();
        CAudioProcessDefBase::setMultibandFactory(nullptr);
        GraphFixture::TearDown();
    }

    // Builds "audio.<name>" as plugin.mb and wires the rig around it.
    void make(const char* name, bool withSecondPort = false) {
        CAudioProcessBase* slot = nullptr;
        ASSERT_EQ(takeErrorLines(build(&slot, (std::string("audio.") + name).c_str(), CString("plugin.mb"))), "");
        mb = dynamic_cast<CAudioProcessMB*>(slot);
        ASSERT_NE(mb, nullptr);
        source = std::make_unique<TestSource>(&poolSet);
        sink = std::make_unique<TestSink>(&poolSet);
        source->addOutputLink(mb, 0, 0);
        mb->addOutputLink(sink.get(), 0, 0);
        source->setOutputs({{0, 0, 0}}, kRate);
        source->signal.push_back([this](std::int64_t n) { return input(n); });
        if (withSecondPort) {
            second = std::make_unique<TestSource>(&poolSet);
            second->addOutputLink(mb, 1, 0);
            second->setOutputs({{0, 0, 0}}, kRate);
        }
    }
    void run(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            if (second) second->process();
            source->process();
            mb->process();
            sink->process();
        }
    }
    // Writes the elements of group 0 of a parameter of plugin.mb.
    void setValues(const char* name, std::vector<double> values) {
        routetest::writeValues(collector, param((std::string("plugin.mb.") + name).c_str()), 0, std::move(values));
    }
    GraphLeaf* mod(int band) const { return dynamic_cast<GraphLeaf*>(mb->band(band).modProcess); }
    int filterCount(int band) const {
        int n = 0;
        const CAudioProcessMBBand& b = mb->band(band);
        for (const CArray<CAudioProcessBase*>* list : {&b.lpProcesses, &b.hpProcesses, &b.preProcesses})
            for (CAudioProcessBase* process : *list) n += process ? 1 : 0;
        return n;
    }
    std::vector<double>& out() { return sink->seen.at(0).samples; }

    // A logarithmic sine sweep from 20 Hz to 20 kHz over one second.
    static double sweep(std::int64_t n) {
        const double t = double(n) / kRate, f0 = 20.0, f1 = 20000.0, k = std::log(f1 / f0);
        return std::sin(2.0 * std::numbers::pi * f0 / k * (std::exp(k * t) - 1.0));
    }
    double input(std::int64_t n) const { return sweep(n); }

    CAudioProcessMB* mb = nullptr;
    std::unique_ptr<TestSource> source;
    std::unique_ptr<TestSource> second;
    std::unique_ptr<TestSink> sink;
};

TEST(CAudioProcessMBCount, BandCountTable) {
    const double nyquist = kRate * 0.5;
    struct Case {
        double requested;
        std::vector<double> frequencies;
        int bands;
    } cases[] = {
        {3.0, {200.0, 2000.0}, 3},   {3.0, {2000.0, 200.0}, 2},  {3.0, {200.0, 30000.0}, 2},
        {3.0, {200.0, 200.0}, 3},    {3.0, {22050.0}, 1},        {4.0, {200.0, 2000.0}, 3},
        {2.0, {200.0, 2000.0}, 2},   {0.0, {200.0}, 1},          {1.0, {200.0}, 1},
        {-3.0, {200.0}, 1},          {2.5, {100.0, 200.0}, 3},   {2.4, {100.0, 200.0}, 2},
        {-0.5, {100.0}, 1},          {3.0, {}, 1},               {1.0e12, {1.0, 2.0}, 3},
        {std::nan(""), {1.0}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAudioProcessMB::computeBandCount(c.requested, c.frequencies.data(), int(c.frequencies.size()),
                                                    nyquist),
                  c.bands)
            << c.requested << " " << c.frequencies.size();
}

TEST_F(CAudioProcessMBTest, AttributesAndInitErrors) {
    make("bands");
    EXPECT_EQ(narrowText(mb->lpName()), "plugin.mb.lp");
    EXPECT_EQ(narrowText(mb->modName()), "plugin.mb.mod");
    ASSERT_EQ(mb->passThroughPorts().count(), 2);
    EXPECT_EQ(mb->passThroughPorts()[0], 2);
    EXPECT_EQ(mb->passThroughPorts()[1], 1);
    EXPECT_EQ(mb->bandCount(), 0);  // bands come with the first block

    struct Case {
        const char* def;
        const char* message;
    } cases[] = {{"audio.noFreq", "No 'multiband-freq-param' attribute defined."},
                 {"audio.noLp", "cannot be empty"}};
    for (const Case& c : cases) {
        CAudioProcessBase* slot = nullptr;
        const std::string error = takeErrorLines(build(&slot, c.def, CString("plugin.bad")));
        EXPECT_NE(error.find(c.message), std::string::npos) << c.def << ": " << error;
        EXPECT_NE(dynamic_cast<CAudioProcessMB*>(slot), nullptr) << c.def;
        delete slot;
    }
}

// The count and frequencies of the parameters decide the bands; the single
// band has no filters and takes the input straight.
TEST_F(CAudioProcessMBTest, BandCountFollowsParameters) {
    make("bands");
    struct Case {
        double count;
        std::vector<double> frequencies;
        int bands;
    } cases[] = {{3.0, {200.0, 2000.0}, 3}, {3.0, {2000.0, 200.0}, 2}, {3.0, {200.0, 30000.0}, 2},
                 {0.0, {200.0, 2000.0}, 1}, {2.5, {200.0, 2000.0}, 3}, {-0.5, {200.0, 2000.0}, 1}};
    for (const Case& c : cases) {
        setValues("xfreq", c.frequencies);
        setValues("count", {c.count});
        run(1);
        ASSERT_EQ(mb->bandCount(), c.bands) << c.count;
        int runCount = 0;
        for (CAudioProcessBase* const* p = mb->runList(); *p; ++p) ++runCount;
        // Cascade: bands - 1 low-pass/high-pass pairs, one band process each.
        EXPECT_EQ(runCount, 3 * c.bands - 2) << c.count;
        if (c.bands == 1) {
            EXPECT_EQ(filterCount(0), 0);
            EXPECT_EQ(mb->findPort(0)->findRoute(mb->band(0).modProcess, 0), 0);
        }
    }
}

// LP(x) + HP(x) of the first-order pair at the same cutoff is x itself: the
// two bands add back to the input over the whole sweep.
TEST_F(CAudioProcessMBTest, TwoBandSweepSumsToInput) {
    make("bands");
    auto low = std::make_unique<TestSink>(&poolSet);
    setValues("xfreq", {1000.0});
    setValues("count", {2.0});
    run(1);
    // The filters' parameters exist once the filters do.
    for (const char* name : {"lp.index", "hp.index"}) setValues(name, {1.0});
    for (const char* name : {"lp.freq", "hp.freq"}) setValues(name, {1000.0});
    run(1);
    ASSERT_EQ(mb->bandCount(), 2);
    EXPECT_EQ(filterCount(0), 2);
    EXPECT_EQ(filterCount(1), 0);
    CAudioProcessBase* const* list = mb->runList();
    EXPECT_EQ(list[0], mb->band(0).lpProcesses[0]);
    EXPECT_EQ(list[1], mb->band(0).hpProcesses[0]);
    EXPECT_EQ(list[2], mb->band(0).modProcess);
    EXPECT_EQ(list[3], mb->band(1).modProcess);
    EXPECT_EQ(list[4], nullptr);
    mb->band(0).modProcess->addOutputLink(low.get(), 0, 0);

    const int blocks = int(kRate) / 512;
    for (int i = 0; i < blocks; ++i) {
        run(1);
        low->process();
    }
    const std::vector<double>& lowOut = low->seen.at(0).samples;
    ASSERT_GE(out().size(), std::size_t(blocks) * 512);
    double worst = 0.0, lowStart = 0.0, lowEnd = 0.0;
    const std::size_t n = lowOut.size(), offset = out().size() - n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t at = std::int64_t(offset + i);
        worst = std::max(worst, std::fabs(out()[offset + i] - sweep(at)));
        // Band 0 keeps the sweep's start (tens of Hz) and loses its end (kHz).
        if (i < n / 10) lowStart = std::max(lowStart, std::fabs(lowOut[i]));
        if (i > n - n / 20) lowEnd = std::max(lowEnd, std::fabs(lowOut[i]));
    }
    EXPECT_LT(worst, 1.0e-9);
    EXPECT_GT(lowStart, 0.95);
    EXPECT_LT(lowEnd, 0.15);
    mb->band(0).modProcess->removeOutputLink(low.get(), 0, 0);
}

// Growing from 2 to 3 bands: with a high-pass band 1 changes from the last
// band to a middle one and starts afresh; without it bands 0 and 1 stay.
TEST_F(CAudioProcessMBTest, GrowingKeepsOrRebuildsBands) {
    struct Case {
        const char* def;
        bool rebuilt;
    } cases[] = {{"bands", true}, {"bandsNoHp", false}};
    for (const Case& c : cases) {
        make(c.def);
        setValues("xfreq", {200.0, 2000.0});
        run(3);
        ASSERT_EQ(mb->bandCount(), 2);
        setValues("count", {3.0});
        run(1);
        ASSERT_EQ(mb->bandCount(), 3) << c.def;
        EXPECT_EQ(mod(0)->blocks, 4) << c.def;
        EXPECT_EQ(mod(1)->blocks, c.rebuilt ? 1 : 4) << c.def;
        EXPECT_EQ(mod(2)->blocks, 1) << c.def;
        // Shrinking to one band leaves the single unfiltered band.
        setValues("count", {1.0});
        run(1);
        ASSERT_EQ(mb->bandCount(), 1);
        EXPECT_EQ(filterCount(0), 0);
        TearDown();
        SetUp();
    }
}

// A pass-through port reaches every band's process on the same port, unfiltered.
TEST_F(CAudioProcessMBTest, PassThroughPortReachesEveryBand) {
    make("bands", true);
    setValues("xfreq", {200.0, 2000.0});
    setValues("count", {3.0});
    run(1);
    ASSERT_EQ(mb->bandCount(), 3);
    ASSERT_EQ(mb->portFlags().count(), 2);
    for (int b = 0; b < 3; ++b) {
        EXPECT_GE(mb->findPort(1)->findRoute(mb->band(b).modProcess, 1), 0) << b;
        if (mb->band(b).lpProcesses.count() > 1) {
            EXPECT_EQ(mb->band(b).lpProcesses[1], nullptr) << b;
        }
    }
    // The port goes away: every band's route goes with it.
    second->unlink();
    second.reset();
    run(1);
    EXPECT_EQ(mb->portFlags().count(), 1);
    for (int b = 0; b < 3; ++b) EXPECT_LE(mb->band(b).portFlags.count(), 1) << b;
}

// A sub-process that cannot be built is logged, and the wiring leaves out
// what depends on it instead of using a missing process.
TEST_F(CAudioProcessMBTest, FailedSubProcessIsSkippedAndLogged) {
    struct Case {
        const char* def;
        const char* missing;
        int bands;
    } cases[] = {{"bandsBadHp", "no high-pass process", 3}, {"bandsBadMod", "no mod process", 3}};
    for (const Case& c : cases) {
        LogCapture log;
        make(c.def);
        setValues("xfreq", {200.0, 2000.0});
        setValues("count", {3.0});
        run(3);
        ASSERT_EQ(mb->bandCount(), c.bands) << c.def;
        EXPECT_GE(log.count(c.missing), 1) << c.def;
        if (std::string(c.def) == "bandsBadHp") {
            // Band 0 still delivers its low-pass; the bands above have no input.
            EXPECT_NE(mb->band(0).lpProcesses[0], nullptr);
            EXPECT_EQ(mb->band(0).hpProcesses[0], nullptr);
            ASSERT_FALSE(out().empty());
        } else {
            EXPECT_EQ(mb->band(0).modProcess, nullptr);
        }
        TearDown();
        SetUp();
    }
}

}  // namespace
