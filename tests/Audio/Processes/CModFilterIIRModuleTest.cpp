#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../AudioAllocProbe.h"
#include "../Filters/FilterGenTestSupport.h"
#include "../ParamObjectTestSupport.h"
#include "../ParamTestWorld.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/Filters/CFilterLPHP1Design.h"
#include "Audio/Filters/CFirstOrderFilterState.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Core/CResourceTable.h"
#include "ModuleTestSupport.h"

extern const CResourceTableEntry gAudioFilterTestResources[];

namespace {

using namespace flttest;

constexpr double kFs = 44100.0;
constexpr double kStageFactor = 1.55380476;  // the 12 dB variant's per-stage factor

// The smoothing coefficient that a stage's set-up arrives at for cutoff f:
// k = a1 + 1 with a1 = k - 1 of the design.
double stageK(double f, double fs) {
    double b[2], a[1];
    EXPECT_TRUE(CFilterLPHP1Design::computeCoefficients(f, fs, CFilterLPHP1Design::kLowPass, b, a));
    return a[0] + 1.0;
}

// A filter process built by the process builder from a definition of the
// fixture data set ("shared::audio.<def>") at "plugin.<name>", fed by a
// source of one channel and read by a sink.
struct FilterRig {
    FilterRig(prm3::ParamWorld* world, const char* def, const char* name, double rate = kFs,
              std::uint32_t blockLength = 512)
        : world(world), path(CString("plugin.") + name), rate(rate) {
        context = CAudioProcessContext{world->env, &pools, world->collector, nullptr};
        auto* definition =
            dynamic_cast<CModFilterIIRDef*>(CObject::getSharedObject()->findObject(CString("audio.") + def));
        EXPECT_NE(definition, nullptr) << def;
        CAudioProcessBase* slot = nullptr;
        EXPECT_EQ(takeMessage(CAudioProcessDefBase::buildProcess(*definition, &slot, &path, &context, 0, 0,
                                                                 pools.getPool(0), false, false)),
                  "<no error>");
        process = dynamic_cast<CModFilterIIR*>(slot);
        EXPECT_NE(process, nullptr);
        source = std::make_unique<TestSource>(&pools);
        source->setBlockLength(blockLength);
        sink = std::make_unique<TestSink>(&pools);
        source->addOutputLink(process, 0, 0);
        process->addOutputLink(sink.get(), 0, 0);
        source->setOutputs({{0, 0, 0}}, rate);
        source->signal.push_back([this](std::int64_t n) { return input(n); });
    }
    ~FilterRig() {
        source->unlink();
        process->unlink();
        delete process;
    }

    // Writes element 0 of group 0 of the process's parameter and hands the
    // change to the audio side.
    void set(const char* param, double value) {
        world->collector->getParam(path + "." + param)->setValue(0, nullptr, nullptr, value);
        world->collector->processChanges();
    }
    void run(int blocks) {
        for (int i = 0; i < blocks; ++i) {
            source->process();
            process->process();
            sink->process();
        }
    }
    CModFilterIIRModule* module() const { return static_cast<CModFilterIIRModule*>(process->slot(0)->module); }
    CFirstOrderFilterState* stage(int i) const {
        return reinterpret_cast<CFirstOrderFilterState*>(module()->getSlot(i).state);
    }
    std::vector<double>& out() { return sink->seen.at(0).samples; }

    // A sine of frequency tone (amplitude 1), or the test's own signal.
    double input(std::int64_t n) const { return std::sin(2.0 * kPi * tone * double(n) / rate); }

    // The gain in dB of a steady sine at f: after settling, the output over
    // one second (a whole number of periods for an integer f) projected on
    // the input's sine and cosine.
    double gainDb(double f) {
        tone = f;
        run(8);
        out().clear();
        const std::int64_t start = source->position;
        const int n = int(rate);
        run((n + 511) / 512);
        double s = 0.0, c = 0.0;
        for (int j = 0; j < n; ++j) {
            const double w = 2.0 * kPi * f * double(start + j) / rate;
            s += out()[std::size_t(j)] * std::sin(w);
            c += out()[std::size_t(j)] * std::cos(w);
        }
        return 20.0 * std::log10(2.0 / n * std::hypot(s, c));
    }

    prm3::ParamWorld* world;
    CAudioBlockPoolSet pools;
    CAudioProcessContext context{};
    CString path;
    double rate;
    double tone = 1000.0;
    CModFilterIIR* process = nullptr;
    std::unique_ptr<TestSource> source;
    std::unique_ptr<TestSink> sink;
};

// The fixture data set loaded into a registered shared object, and an
// instance world with an audio environment and a parameter collector.
class CModFilterIIRModuleTest : public testing::Test {
protected:
    void SetUp() override {
        prmtest::registerParamCreators();
        registerFilterCreators();
        static bool resources = false;
        if (!resources) {
            CResourceTable::registerAll(gAudioFilterTestResources);
            resources = true;
        }
        mPrevious = CObject::getSharedObject();
        shared = new CObject();
        shared->initRootLinks(nullptr);
        CObject::setSharedObject(shared);
        ASSERT_EQ(takeMessage(shared->loadXMLData(CString("FilterIIRDataSet.xml"), true)), "<no error>");
        world = new prm3::ParamWorld();
    }
    void TearDown() override {
        delete world;
        CObject::destroy(shared);
        CObject::setSharedObject(mPrevious);
    }

    CObject* shared = nullptr;
    prm3::ParamWorld* world = nullptr;

private:
    CObject* mPrevious = nullptr;
};

// The analytic response of n equal first-order low-pass stages at cutoff fc.
double lowPassDb(double fc, int stages, double f, double fs) {
    const double k = lowPassK(fc, fs);
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / fs);
    return 20.0 * stages * std::log10(std::abs(k / (1.0 + (k - 1.0) * z1)));
}

TEST_F(CModFilterIIRModuleTest, SixAndTwelveDbLowPassOnASineSweep) {
    const double fc = 1000.0;
    const double tones[] = {100.0, 400.0, 1000.0, 2500.0, 6000.0, 15000.0};
    for (int index = 1; index <= 2; ++index) {
        SCOPED_TRACE(index == 1 ? "LP-6dB" : "LP-12dB");
        FilterRig rig(world, "modLP", "modLP");
        rig.set("index", index);
        rig.set("freq", fc);
        rig.run(1);
        ASSERT_EQ(rig.module()->getSlotCount(), index);
        for (double f : tones) {
            const double expected =
                index == 1 ? lowPassDb(fc, 1, f, kFs) : lowPassDb(fc * kStageFactor, 2, f, kFs);
            EXPECT_NEAR(rig.gainDb(f), expected, 1e-6) << f << " Hz";
        }
        // At the cutoff: half the power for one stage; -3.02 dB for the two
        // stages of the 12 dB variant.
        if (index == 1) {
            EXPECT_NEAR(rig.gainDb(fc), -3.0103, 1e-4);
        } else {
            EXPECT_NEAR(rig.gainDb(fc), -3.02, 0.005);
        }
    }
}

TEST_F(CModFilterIIRModuleTest, MovingFreqGlidesOverTheRampLength) {
    struct Case {
        double rate;
        int ramp;
    };
    for (const Case& c : {Case{44100.0, 662}, Case{48000.0, 720}}) {
        SCOPED_TRACE(c.rate);
        const std::uint32_t block = 64;
        FilterRig rig(world, "modLP", "modLP", c.rate, block);
        rig.tone = 3000.0;
        rig.set("index", 1);
        rig.set("freq", 1000.0);
        rig.run(3);
        CFirstOrderFilterState* stage = rig.stage(0);
        const double kOld = stageK(1000.0, c.rate), kNew = stageK(5000.0, c.rate);
        ASSERT_EQ(stage->k, kOld);
        ASSERT_EQ(stage->remaining, 0);

        rig.set("freq", 5000.0);
        rig.out().clear();
        const std::int64_t start = rig.source->position;
        double y = stage->y;
        const int blocks = c.ramp / int(block) + 2;
        for (int b = 1; b <= blocks; ++b) {
            rig.run(1);
            ASSERT_EQ(rig.stage(0), stage);  // the same stage glides: no new module, no set-up
            const int left = c.ramp - b * int(block);
            EXPECT_EQ(stage->remaining, left > 0 ? left : 0) << b;
            EXPECT_EQ(stage->k, left > 0 ? kOld : kNew) << b;
        }
        // The output follows y += k_m (x - y) with the coefficient moving from
        // the old to the new value on a raised cosine over the ramp.
        for (int m = 0; m < blocks * int(block); ++m) {
            const double w = m < c.ramp ? 0.5 + 0.5 * std::cos(kPi * m / c.ramp) : 0.0;
            const double k = w * kOld + (1.0 - w) * kNew;
            y += k * (rig.input(start + m) - y);
            ASSERT_NEAR(rig.out()[std::size_t(m)], y, 1e-12) << m;
        }
    }
}

TEST_F(CModFilterIIRModuleTest, OffPassesTheInputBlockItself) {
    FilterRig rig(world, "modLP", "modLP");
    rig.source->keep = true;
    rig.set("index", 0);
    rig.run(2);
    EXPECT_EQ(rig.module()->getSlotCount(), 0);
    EXPECT_EQ(rig.module()->getCurrentIndex(), 0);
    ASSERT_EQ(rig.source->kept.size(), 1u);
    EXPECT_EQ(rig.sink->seen[0].block, rig.source->kept[0]);
}

TEST_F(CModFilterIIRModuleTest, IndexChangeRebuildsTheChain) {
    // An index without smooth update: the running module rebuilds its chain.
    FilterRig rig(world, "modLPDirect", "modLPDirect");
    rig.tone = 700.0;
    rig.set("index", 1);
    rig.set("freq", 1000.0);
    rig.run(4);
    CModFilterIIRModule* module = rig.module();
    ASSERT_EQ(module->getSlotCount(), 1);

    rig.set("index", 2);
    rig.out().clear();
    const std::int64_t start = rig.source->position;
    rig.run(1);
    EXPECT_EQ(rig.module(), module);
    EXPECT_EQ(rig.process->fadingCount(), 0);
    ASSERT_EQ(module->getSlotCount(), 2);
    // Two new stages from zero memory, no glide: exactly what a fresh chain
    // makes of the same block.
    double params[3];
    ASSERT_TRUE(CFilterLPHP1Design::computeCoefficients(1000.0 * kStageFactor, kFs, 0, params, params + 2));
    CFirstOrderFilterState fresh[2];
    std::vector<double> x(512), y(512);
    for (int j = 0; j < 512; ++j) x[std::size_t(j)] = rig.input(start + j);
    for (CFirstOrderFilterState& s : fresh) {
        s.setUp(params, kFs);
        s.processLowPass(y.data(), x.data(), 512);
        x = y;
    }
    EXPECT_EQ(rig.out(), y);
    EXPECT_EQ(rig.stage(0)->remaining, 0);

    // Back to one stage; an index that names no generator passes through.
    rig.set("index", 1);
    rig.run(1);
    EXPECT_EQ(module->getSlotCount(), 1);
    rig.source->keep = true;
    rig.set("index", 0);
    rig.run(1);
    EXPECT_EQ(module->getSlotCount(), 0);
    EXPECT_EQ(rig.sink->seen[0].block, rig.source->kept.at(0));

    // With smooth update (the product's "modLP") the terminal process makes
    // a fresh module and crossfades to it instead.
    FilterRig smooth(world, "modLP", "modLP");
    smooth.set("index", 1);
    smooth.run(2);
    CModFilterIIRModule* first = smooth.module();
    smooth.set("index", 2);
    smooth.run(1);
    EXPECT_NE(smooth.module(), first);
    EXPECT_EQ(smooth.module()->getSlotCount(), 2);
    EXPECT_EQ(smooth.process->fadingCount(), 1);
}

TEST_F(CModFilterIIRModuleTest, WritingTheSameFreqDoesNotRegenerate) {
    FilterRig rig(world, "modLPDirect", "modLPDirect");
    rig.set("index", 1);
    rig.set("freq", 1000.0);
    rig.run(2);
    CModFilterIIRModule* module = rig.module();
    const std::uint32_t generations = module->getGenerationCount();

    rig.set("freq", 1000.0);
    rig.run(2);
    module->updateParams();  // a change flag without a new value
    EXPECT_EQ(module->getGenerationCount(), generations);
    EXPECT_EQ(rig.stage(0)->remaining, 0);

    rig.set("freq", 1200.0);
    rig.run(1);
    EXPECT_EQ(module->getGenerationCount(), generations + 1);
    EXPECT_GT(rig.stage(0)->remaining, 0);
}

TEST_F(CModFilterIIRModuleTest, ResetDuringAGlideJumpsToTheNewestCoefficients) {
    FilterRig rig(world, "modLPDirect", "modLPDirect", kFs, 64);
    rig.set("index", 2);
    rig.set("freq", 1000.0);
    rig.run(3);
    rig.set("freq", 4000.0);
    rig.run(2);
    ASSERT_GT(rig.stage(0)->remaining, 0);
    rig.process->reset();
    for (int i = 0; i < 2; ++i) {
        CFirstOrderFilterState* stage = rig.stage(i);
        EXPECT_EQ(stage->remaining, 0) << i;
        EXPECT_EQ(stage->y, 0.0) << i;
        EXPECT_EQ(stage->k, stageK(4000.0 * kStageFactor, kFs)) << i;
    }
}

// A 12 dB stage reaches half the sample rate from about 14.2 kHz at 44.1 kHz:
// the stages keep following the control there (clamped at half the sample
// rate) instead of staying at their last cutoff.
TEST_F(CModFilterIIRModuleTest, CutoffAboveHalfTheSampleRateKeepsFollowing) {
    FilterRig rig(world, "modLPDirect", "modLPDirect");
    rig.set("index", 2);
    rig.set("freq", 8000.0);
    rig.run(2);
    ASSERT_EQ(rig.module()->getSlotCount(), 2);
    const double kHalf = stageK(kFs / 2, kFs);
    struct Step {
        double freq;
        double stageFreq;
    };
    const Step steps[] = {{20000.0, kFs / 2}, {12000.0, 12000.0 * kStageFactor}, {15000.0, kFs / 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.freq);
        rig.set("freq", s.freq);
        rig.run(3);
        ASSERT_EQ(rig.module()->getSlotCount(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(rig.stage(i)->remaining, 0);
            EXPECT_EQ(rig.stage(i)->k, s.stageFreq == kFs / 2 ? kHalf : stageK(s.stageFreq, kFs)) << i;
        }
    }
}

// The channels of one process are given the same values together; each
// must still end with what its values, its filter kind and the sample rate
// give.
TEST_F(CModFilterIIRModuleTest, EveryChannelFollowsValuesKindAndRate) {
    FilterRig rig(world, "modLPDirect", "modLPDirect");
    rig.source->setOutputs({{0, 0, 0}, {1, 0, 0}}, kFs);
    struct Step {
        int index;
        double freq;
        double rate;
    };
    const Step steps[] = {{1, 1000.0, kFs},     {1, 2500.0, kFs},     {2, 2500.0, kFs},
                          {2, 2500.0, 48000.0}, {1, 2500.0, 48000.0}, {1, 1000.0, 48000.0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.index) + " " + std::to_string(s.freq) + " " + std::to_string(s.rate));
        if (s.rate != rig.rate) {
            rig.rate = s.rate;
            rig.source->setOutputs({{0, 0, 0}, {1, 0, 0}}, s.rate);
        }
        rig.set("index", s.index);
        rig.set("freq", s.freq);
        rig.run(3);
        ASSERT_EQ(rig.process->slotCount(), 2);
        const double k = stageK(s.index == 1 ? s.freq : s.freq * kStageFactor, s.rate);
        for (int m = 0; m < 2; ++m) {
            const auto* module = static_cast<const CModFilterIIRModule*>(rig.process->slot(m)->module);
            ASSERT_EQ(module->getSlotCount(), s.index) << m;
            for (int i = 0; i < s.index; ++i) {
                const auto* stage = reinterpret_cast<const CFirstOrderFilterState*>(module->getSlot(i).state);
                EXPECT_EQ(stage->remaining, 0) << m << " " << i;
                EXPECT_EQ(stage->k, k) << m << " " << i;
            }
        }
    }
}

TEST_F(CModFilterIIRModuleTest, RunningAndGlidingAllocateNothing) {
    FilterRig rig(world, "modLPDirect", "modLPDirect");
    rig.set("index", 2);
    rig.set("freq", 1000.0);
    rig.run(2);
    rig.set("freq", 2000.0);
    rig.run(2);
    rig.sink->record = false;  // the sink's own recording allocates
    for (int b = 0; b < 24; ++b) {
        if (b % 3 == 0) rig.set("freq", 1000.0 + 100.0 * b);  // the writer's side, outside the probe
        bool nothing = false;
        {
            AudioAllocProbe probe;
            rig.run(1);
            nothing = probe.allocatedNothing();
        }
        EXPECT_TRUE(nothing) << b;
    }
    EXPECT_EQ(rig.module()->getSlotCount(), 2);
}

TEST_F(CModFilterIIRModuleTest, MissingGeneratorArrayLogsOnceAndPassesThrough) {
    modtest::LogCollector log;
    FilterRig rig(world, "modNoArray", "modNoArray");
    rig.source->keep = true;
    rig.run(3);
    rig.process->reset();
    rig.run(1);
    int notFound = 0;
    for (const std::string& line : log.lines)
        notFound += line == "The 'gen-array' 'shared::audio.fltarray.missing' not found. // plugin.modNoArray";
    EXPECT_EQ(notFound, 1);
    EXPECT_EQ(rig.module()->getGeneratorArray(), nullptr);
    EXPECT_EQ(rig.module()->getSlotCount(), 0);
    EXPECT_EQ(rig.sink->seen[0].block, rig.source->kept.at(0));
    // "count", "index" and "points" never reach the generator's names.
    const CMap<CString, std::int32_t>& names = rig.module()->getNameMap();
    ASSERT_EQ(names.count(), 1);
    ASSERT_NE(names.findValue(CString("freq")), nullptr);
    EXPECT_EQ(*names.findValue(CString("freq")), 0);
}

}  // namespace

// The two channels of a stereo chain of one low-pass stage run side by side;
// each must give exactly the bits that a chain of its own channel gives,
// through glides, queued updates, a value moved back and forth, a chain of
// two stages and back, a sample-rate change and a reset.
TEST_F(CModFilterIIRModuleTest, StereoChannelsGiveTheBitsOfEachChannelAlone) {
    auto left = [](std::int64_t n) { return std::sin(0.031 * double(n)); };
    auto right = [](std::int64_t n) { return n == 3000 ? std::nan("") : std::cos(0.177 * double(n)) * 0.5; };
    FilterRig stereo(world, "modLPDirect", "stereo", kFs, 64);
    FilterRig alone0(world, "modLPDirect", "alone0", kFs, 64);
    FilterRig alone1(world, "modLPDirect", "alone1", kFs, 64);
    stereo.source->signal = {left, right};
    stereo.source->setOutputs({{0, 0, 0}, {1, 0, 0}}, kFs);
    alone0.source->signal = {left};
    alone1.source->signal = {right};
    FilterRig* rigs[] = {&stereo, &alone0, &alone1};
    auto both = [&](const char* param, double value) {
        for (FilterRig* rig : rigs) rig->set(param, value);
    };
    auto run = [&](int blocks) {
        for (FilterRig* rig : rigs) rig->run(blocks);
    };
    auto stagesInStep = [&] {
        const auto* a = static_cast<const CModFilterIIRModule*>(stereo.process->slot(0)->module);
        const auto* b = static_cast<const CModFilterIIRModule*>(stereo.process->slot(1)->module);
        return a->getSlotCount() == 1 && b->getSlotCount() == 1 &&
               CFirstOrderFilterState::inStep(*reinterpret_cast<const CFirstOrderFilterState*>(a->getSlot(0).state),
                                              *reinterpret_cast<const CFirstOrderFilterState*>(b->getSlot(0).state));
    };
    both("index", 1);
    both("freq", 1000.0);
    run(3);
    ASSERT_EQ(stereo.process->slotCount(), 2);
    EXPECT_TRUE(stagesInStep());
    for (int b = 0; b < 40; ++b) {
        both("freq", b % 2 ? 1000.0 : 6000.0 + 50.0 * b);  // moved back and forth: glides queue
        run(1);
        EXPECT_TRUE(stagesInStep()) << b;
    }
    both("index", 2);
    run(4);
    both("index", 1);
    both("freq", 2500.0);
    run(4);
    EXPECT_TRUE(stagesInStep());
    for (FilterRig* rig : rigs) {
        rig->rate = 48000.0;
        rig->source->setOutputs(rig == &stereo ? std::initializer_list<TestChannelSpec>{{0, 0, 0}, {1, 0, 0}}
                                               : std::initializer_list<TestChannelSpec>{{0, 0, 0}},
                                48000.0);
    }
    both("freq", 9000.0);
    run(5);
    for (FilterRig* rig : rigs) rig->process->reset();
    both("freq", 300.0);
    run(20);
    EXPECT_TRUE(stagesInStep());

    const std::vector<double>& out0 = stereo.sink->seen.at(0).samples;
    const std::vector<double>& out1 = stereo.sink->seen.at(1).samples;
    ASSERT_EQ(out0.size(), alone0.out().size());
    ASSERT_EQ(out1.size(), alone1.out().size());
    EXPECT_EQ(0, std::memcmp(out0.data(), alone0.out().data(), out0.size() * sizeof(double)));
    EXPECT_EQ(0, std::memcmp(out1.data(), alone1.out().data(), out1.size() * sizeof(double)));
}

// The generation memo refers to the records of the module that made them.
// Each case makes one module the memo's maker, changes or ends that module
// as the case says, and has the other module generate at the memo's
// values: it must hold the records a fresh design gives, never the
// maker's emptied or freed list.
TEST_F(CModFilterIIRModuleTest, TheGenerationMemoFollowsItsMakersRecords) {
    enum Change { kReset, kInit, kIndexOff, kLayoutRebuild, kDestroy };
    const Change changes[] = {kReset, kInit, kIndexOff, kLayoutRebuild, kDestroy};
    const double freq = 1000.0;
    double b[2], a[1];
    ASSERT_TRUE(CFilterLPHP1Design::computeCoefficients(freq, kFs, CFilterLPHP1Design::kLowPass, b, a));
    auto expectDesign = [&](const CModFilterIIRModule* module) {
        const CFilterList& filters = module->getFilters();
        ASSERT_EQ(filters.count(), 1);
        ASSERT_EQ(filters[0].b.count(), 2);
        ASSERT_EQ(filters[0].a.count(), 1);
        EXPECT_EQ(filters[0].b[0], b[0]);
        EXPECT_EQ(filters[0].b[1], b[1]);
        EXPECT_EQ(filters[0].a[0], a[0]);
    };
    auto regenerate = [](CModFilterIIRModule* module) {
        module->regenerateFlag = 1;
        module->updateFilters();
    };
    for (Change change : changes) {
        SCOPED_TRACE(int(change));
        FilterRig rig(world, "modLPDirect", "memo");
        rig.source->setOutputs({{0, 0, 0}, {1, 0, 0}}, kFs);
        rig.set("index", 1);
        rig.set("freq", freq);
        rig.run(2);
        ASSERT_EQ(rig.process->slotCount(), 2);
        auto module = [&](int m) { return static_cast<CModFilterIIRModule*>(rig.process->slot(m)->module); };
        CModFilterIIRModule* maker = module(1);
        CModFilterIIRModule* other = module(0);
        CModFilterIIRModule* extra = nullptr;
        if (change == kDestroy) {
            // A third module of the process, made the way the process makes
            // its modules; it becomes the maker and is then destroyed.
            extra = static_cast<CModFilterIIRModule*>(rig.process->createModule());
            extra->owner = rig.process;
            extra->poolSet = maker->poolSet;
            extra->pool = maker->pool;
            extra->element = maker->element;
            extra->group = maker->group;
            extra->sampleRate = maker->sampleRate;
            extra->setChangedFlagCount(std::uint32_t(rig.process->highestParamIndex() + 1));
            extra->registerParams();
            extra->init();
            maker = extra;
        }
        // The maker generates last with the memo's reference dropped: the
        // memo now refers to its list.
        other->init();
        regenerate(maker);
        ASSERT_EQ(rig.process->generationMemo.filters, &maker->getFilters());
        regenerate(other);
        expectDesign(other);

        switch (change) {
            case kReset: rig.process->reset(); break;
            case kInit: maker->init(); break;
            case kIndexOff:
                rig.set("index", 0);
                rig.run(1);
                EXPECT_EQ(maker->getFilters().count(), 0);
                rig.set("index", 1);
                break;
            case kLayoutRebuild:
                rig.source->setOutputs({{0, 0, 0}}, kFs);
                rig.run(1);
                rig.source->setOutputs({{0, 0, 0}, {1, 0, 0}}, kFs);
                rig.run(1);
                break;
            case kDestroy: delete extra; break;
        }
        other = module(0);
        other->init();
        regenerate(other);
        expectDesign(other);
        regenerate(module(1));
        expectDesign(module(1));
        rig.run(2);
        expectDesign(module(0));
    }
}

// Cutoff changes that arrive while the stages glide wait to be generated
// until a glide can end. The output must keep the bits of stages updated
// at every change: each channel against a first-order state driven
// directly (set-up, an update per change, a set-up with the newest
// coefficients at the reset), with glides that end inside blocks, changes
// queued behind them and a reset while changes wait.
TEST_F(CModFilterIIRModuleTest, WaitingCutoffChangesKeepTheBitsOfImmediateUpdates) {
    constexpr int kBlock = 48;  // no divisor of the glide length: glides end inside blocks
    auto left = [](std::int64_t n) { return std::sin(0.031 * double(n)); };
    auto right = [](std::int64_t n) { return std::cos(0.177 * double(n)) * 0.5; };
    FilterRig rig(world, "modLPDirect", "waiting", kFs, kBlock);
    rig.source->signal = {left, right};
    rig.source->setOutputs({{0, 0, 0}, {1, 0, 0}}, kFs);

    auto params = [](double f, double* p) {
        ASSERT_TRUE(CFilterLPHP1Design::computeCoefficients(f, kFs, CFilterLPHP1Design::kLowPass, p, p + 2));
    };
    CFirstOrderFilterState reference[2];
    std::vector<double> expected[2];
    std::int64_t position = 0;
    auto referenceBlock = [&] {
        double in[kBlock], out[kBlock];
        for (int c = 0; c < 2; ++c) {
            for (int j = 0; j < kBlock; ++j) in[j] = c == 0 ? left(position + j) : right(position + j);
            reference[c].processLowPass(out, in, kBlock);
            expected[c].insert(expected[c].end(), out, out + kBlock);
        }
        position += kBlock;
    };

    double p[3];
    double freq = 1000.0;
    rig.set("index", 1);
    rig.set("freq", freq);
    rig.run(1);
    params(freq, p);
    for (CFirstOrderFilterState& state : reference) state.setUp(p, kFs);
    referenceBlock();

    // Changes at most blocks (some blocks keep the value), over several
    // glide lengths, then a reset while changes wait, then more changes.
    for (int b = 0; b < 90; ++b) {
        if (b == 60) {
            rig.process->reset();
            params(freq, p);
            for (CFirstOrderFilterState& state : reference) state.setUp(p, kFs);
        }
        if (b % 7 != 3) {
            freq = b % 2 ? 900.0 + 37.0 * b : 5000.0 - 23.0 * b;
            rig.set("freq", freq);
            params(freq, p);
            for (CFirstOrderFilterState& state : reference) state.update(p);
        }
        rig.run(1);
        referenceBlock();
    }

    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const std::vector<double>& out = rig.sink->seen.at(std::size_t(c)).samples;
        ASSERT_EQ(out.size(), expected[c].size());
        EXPECT_EQ(0, std::memcmp(out.data(), expected[c].data(), expected[c].size() * sizeof(double)));
    }
}
