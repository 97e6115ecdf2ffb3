#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "../AudioAllocProbe.h"
#include "../AudioGraphTestSupport.h"
#include "../AudioProcessTestSupport.h"
#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/Processes/CModMeter.h"
#include "Audio/Processes/CModMeterDef.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassInfo.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectTree.h"
#include "Core/CResourceTable.h"
#include "Core/CWriteSeqBuffer.h"

extern const CResourceTableEntry gAudioMeterTestResources[];

namespace {

using graphtest::takeErrorLines;

// One record of a "viz-data" answer.
struct Record {
    std::string source;
    std::uint32_t channel, group, element;
    double time, level, peak;
};

template <class T>
void registerIfAbsent(const char* tag) {
    if (CClassRegistry::findCreator(CString(tag))) return;
    const CCreatorTableEntry table[] = {creatorRow<T>(tag), TRV_CREATOR_END};
    EXPECT_EQ(takeErrorLines(CClassRegistry::registerCreators(table)), "") << tag;
}

std::function<double(std::int64_t)> sine(double amplitude, double freq, double rate) {
    return [=](std::int64_t n) { return amplitude * std::sin(2.0 * std::numbers::pi * freq * double(n) / rate); };
}
std::function<double(std::int64_t)> dc(double value) {
    return [=](std::int64_t) { return value; };
}

// The fixture data set in a shared object, and an instance root with an
// audio environment, a parameter collector and a visualisation collector.
class CModMeterTest : public testing::Test {
protected:
    void SetUp() override {
        graphtest::registerGraphCreators();
        registerIfAbsent<CModMeterDef>("audio:modMeter");
        registerIfAbsent<CAudioVizCollector>("audio:viz-collector");
        static bool resources = false;
        if (!resources) {
            CResourceTable::registerAll(gAudioMeterTestResources);
            resources = true;
        }
        mPreviousShared = CObject::getSharedObject();
        shared = new CObject();
        shared->initRootLinks(nullptr);
        CObject::setSharedObject(shared);
        ASSERT_EQ(takeErrorLines(shared->loadXMLData(CString("MeterDataSet.xml"), true)), "");

        root = new CObject();
        root->initRootLinks(new CObjectTree());
        env = dynamic_cast<CAudioEnv*>(child("test:graph-env", "audio-env", {}));
        collector = dynamic_cast<CAudioParamCollector*>(
            child("test:graph-collector", "param-collector", {{"env", "^audio-env"}}));
        viz = dynamic_cast<CAudioVizCollector*>(child(
            "audio:viz-collector", "viz-collector", {{"env", "^audio-env"}, {"param-collector", "^param-collector"}}));
        ASSERT_NE(env, nullptr);
        ASSERT_NE(collector, nullptr);
        ASSERT_NE(viz, nullptr);
        context = CAudioProcessContext{env, &poolSet, collector, viz};
    }
    void TearDown() override {
        TearDownProcess();
        CObject::destroy(root);
        CObject::destroy(shared);
        CObject::setSharedObject(mPreviousShared);
    }

    // Takes the process under test and its sources and sink down.
    void TearDownProcess() {
        if (source) source->unlink();
        if (second) second->unlink();
        if (process) {
            process->unlink();
            delete process;
            process = nullptr;
        }
        sink.reset();
        second.reset();
        source.reset();
    }

    CObject* child(const char* tag, const char* name, std::vector<std::pair<const char*, const char*>> attrs) {
        CObject* object = nullptr;
        EXPECT_EQ(takeErrorLines(root->addChild(&object, CString(tag), CString(name), false)), "");
        for (const auto& [key, value] : attrs)
            EXPECT_EQ(takeErrorLines(object->setAttribute(CString(key), CString(value), false)), "");
        EXPECT_EQ(takeErrorLines(object->init()), "");
        EXPECT_EQ(takeErrorLines(object->initAttrs()), "");
        EXPECT_EQ(takeErrorLines(object->initChilds()), "");
        return object;
    }

    // Builds "audio.<def>" as "plugin.<name>" fed by a source with one
    // channel {id, group} at rate (and a second source into port 1).
    void build(const char* def, const char* name, double rate, std::uint32_t blockLength = 480,
               bool withReference = false, std::int32_t channelId = 0, std::uint32_t group = 0) {
        path = CString("plugin.") + name;
        const auto* definition = dynamic_cast<CAudioProcessDefBase*>(shared->findObject(CString("audio.") + def));
        ASSERT_NE(definition, nullptr) << def;
        ASSERT_EQ(takeErrorLines(CAudioProcessDefBase::buildProcess(*definition, &process, &path, &context, 0, 0,
                                                               poolSet.getPool(0), false, false)),
                  "");
        collector->processChanges();
        source = std::make_unique<TestSource>(&poolSet);
        source->setBlockLength(blockLength);
        source->addOutputLink(process, 0, 0);
        source->setOutputs({{channelId, group, 0}}, rate);
        source->signal.push_back([this](std::int64_t n) { return input(n); });
        if (withReference) {
            second = std::make_unique<TestSource>(&poolSet);
            second->setBlockLength(blockLength);
            second->addOutputLink(process, 1, 0);
            second->setOutputs({{channelId, group, 0}}, rate);
            second->signal.push_back([this](std::int64_t n) { return reference(n); });
        }
        this->rate = rate;
    }
    // A composite process "plugin.<name>" between the source and a sink.
    void buildComposite(const char* def, const char* name, double rate) {
        build(def, name, rate);
        sink = std::make_unique<TestSink>(&poolSet);
        process->addOutputLink(sink.get(), 0, 0);
    }

    void runBlock() {
        if (second) second->process();
        source->process();
        process->process();
        if (sink) sink->process();
    }
    // Runs whole blocks for at least seconds of audio.
    void runFor(double seconds) {
        const std::int64_t end = source->position + std::int64_t(std::ceil(seconds * rate));
        while (source->position < end) runBlock();
    }

    // A 0.5 sine at 1 kHz into the level meter at 48 kHz in loudness mode
    // with integration time rmsTime, run for seconds.
    void runLoudnessSine(double rmsTime, double seconds) {
        input = sine(0.5, 1000.0, 48000.0);
        build("modLevel", "modLevel", 48000.0);
        set("use-ebu128", 1.0);
        set("rms-time", rmsTime);
        runFor(seconds);
    }

    CModMeterModule* module(std::int32_t slot = 0) const {
        auto* terminal = dynamic_cast<CModMeter*>(process);
        return terminal && terminal->slotCount() > slot ? static_cast<CModMeterModule*>(terminal->slot(slot)->module)
                                                        : nullptr;
    }
    std::pair<double, double> readings() const {
        double level = -1.0, peak = -1.0;
        module()->getStats().getReadings(&level, &peak);
        return {level, peak};
    }

    // A parameter of the process takes a value (group 0), handed to the
    // audio side.
    void set(const char* param, double value) {
        collector->getParam(path + "." + param)->setValue(0, nullptr, nullptr, value);
        collector->processChanges();
    }

    // An editor starts (+1) or stops (-1) listening to a source; the change
    // is applied as the instance does at the start of a host block.
    void listen(const CString& name, int delta) {
        CAudioVizSource* s = viz->getSource(name);
        if (delta > 0)
            viz->listenSource(s);
        else
            viz->unlistenSource(s);
        env->handoffLock.lock();
        CAudioVizListenChangeList* pending = viz->takePendingChangesLocked();
        env->handoffLock.unlock();
        viz->processListenChanges(pending, false);
        delete pending;
        collector->processChanges();
    }

    // The records queued since the last call, decoded from a "viz-data"
    // answer.
    std::vector<Record> drain() {
        CWriteSeqBuffer out;
        EXPECT_EQ(takeErrorLines(viz->writeVizData(out, env->vizFrameRate)), "");
        CByteBuffer bytes;
        out.getData(bytes);
        CMemoryReader in(bytes);
        std::vector<Record> records;
        double time = 0.0;
        EXPECT_EQ(takeErrorLines(in.read(&time, 8)), "");
        for (;;) {
            std::uint32_t count = 0;
            EXPECT_EQ(takeErrorLines(in.read(&count, 4)), "");
            if (count == 0) break;
            CString name;
            EXPECT_EQ(takeErrorLines(in.readString(name)), "");
            for (std::uint32_t i = 0; i < count; ++i) {
                CAudioVizData* data = nullptr;
                EXPECT_EQ(takeErrorLines(CAudioVizData::readNew(in, data)), "");
                auto* meter = dynamic_cast<CAudioVizDataMeter*>(data);
                EXPECT_NE(meter, nullptr);
                if (meter)
                    records.push_back({graphtest::narrowText(name), meter->channel, meter->group, meter->element,
                                       meter->timeStamp, meter->level, meter->peak});
                CAudioVizData::releaseRecord(data);
            }
        }
        return records;
    }

    double paramValue(const char* fullName) {
        CAudioParam* p = collector->getParam(CString(fullName));
        return CAudioProcessBase::readParamValue(&p->values, 0, 0, -1.0);
    }

    CObject* shared = nullptr;
    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioVizCollector* viz = nullptr;
    CAudioBlockPoolSet poolSet;
    CAudioProcessContext context{};
    CString path;
    double rate = 48000.0;
    CAudioProcessBase* process = nullptr;
    std::unique_ptr<TestSource> source, second;
    std::unique_ptr<TestSink> sink;
    std::function<double(std::int64_t)> input = [](std::int64_t) { return 0.0; };
    std::function<double(std::int64_t)> reference = [](std::int64_t) { return 0.0; };

private:
    CObject* mPreviousShared = nullptr;
};

TEST_F(CModMeterTest, PeriodFromSampleRateAndRate) {
    struct Case {
        double sampleRate, fps;
        std::int32_t period;
    };
    const Case cases[] = {
        {44100.0, 30.0, 1470}, {44100.0, 2000.0, 32}, {48000.0, 6.0, 8000}, {44100.0, 40.0, 1104},
        {48000.0, 0.0, 32},    {48000.0, -5.0, 32},   {48000.0, std::nan(""), 32},
        // Around the lower limit: round to the nearest integer, raise an odd
        // one by 1, and only then make anything below 33 into 32.
        {31499.0, 1000.0, 32}, {31500.0, 1000.0, 32}, {32499.0, 1000.0, 32}, {32500.0, 1000.0, 34},
        {32999.0, 1000.0, 34}, {33000.0, 1000.0, 34}, {33499.0, 1000.0, 34}, {33500.0, 1000.0, 34},
        {34499.0, 1000.0, 34}, {34500.0, 1000.0, 36},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CModStatsModule::periodFor(c.sampleRate, c.fps), c.period) << c.sampleRate << " / " << c.fps;
}

// One record per completed period, stamped at the middle of its period; the
// editors' rate takes effect from the next publication.
TEST_F(CModMeterTest, PublishesOneRecordPerPeriodAtTheEditorsRate) {
    env->vizFrameRate = 30.0;
    env->streamTime = 10.0;
    input = dc(0.25);
    build("modLevel", "modLevel", 44100.0, 512, false, 1, 2);
    listen(path, +1);
    runBlock();
    runBlock();
    EXPECT_TRUE(drain().empty());  // 1024 samples: no period complete
    runBlock();
    std::vector<Record> records = drain();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].source, "plugin.modLevel");
    EXPECT_EQ(records[0].channel, 1u);
    EXPECT_EQ(records[0].group, 2u);
    EXPECT_EQ(records[0].element, 0u);
    EXPECT_NEAR(records[0].time, 10.0 + 735.0 / 44100.0, 1e-12);

    // One long block spans several periods.
    source->setBlockLength(4096);
    runBlock();  // samples 1536..5631: periods end at 2940, 4410
    records = drain();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NEAR(records[0].time, 10.0 + (2940.0 - 735.0) / 44100.0, 1e-12);
    EXPECT_NEAR(records[1].time, 10.0 + (4410.0 - 735.0) / 44100.0, 1e-12);
    EXPECT_NEAR(records[1].level, 0.25, 0.005);  // 0.1 s into a 0.1 s integration

    // At 40 per second the period after the next publication is 1104.
    env->vizFrameRate = 40.0;
    source->setBlockLength(4096);
    runBlock();  // 5632..9727: 5880 still at the old rate, then 6984, 8088, 9192
    records = drain();
    ASSERT_EQ(records.size(), 4u);
    const double ends[] = {5880.0, 6984.0, 8088.0, 9192.0};
    const double halves[] = {735.0, 552.0, 552.0, 552.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(records[std::size_t(i)].time, 10.0 + (ends[i] - halves[i]) / 44100.0, 1e-12) << i;
}

TEST_F(CModMeterTest, FixedRateIgnoresTheEditorsRate) {
    env->vizFrameRate = 60.0;
    build("modDiff", "modDiff", 48000.0, 1000, true);
    listen(path, +1);
    for (int i = 0; i < 7; ++i) runBlock();
    EXPECT_TRUE(drain().empty());
    env->vizFrameRate = 200.0;
    runBlock();  // 8000 samples: the first record
    runFor(1.0);
    const std::vector<Record> records = drain();
    ASSERT_EQ(records.size(), 7u);  // 56000 samples: periods end at 8000, 16000, ..., 56000
    EXPECT_NEAR(records[6].time - records[5].time, 8000.0 / 48000.0, 1e-12);
}

// Level mode on signals of known level, with the data set's times (0.1 s
// integration, 0.5 s release, 1 s hold).
TEST_F(CModMeterTest, LevelOfKnownSignals) {
    struct Case {
        const char* name;
        std::function<double(std::int64_t)> signal;
        double gain, peakGain, level, peak, tolerance;
    };
    const Case cases[] = {
        {"sine 0.8", sine(0.8, 1000.0, 48000.0), 1.0, 1.0, 0.8 / std::sqrt(2.0), 0.8, 3e-3},
        {"dc 0.5", dc(0.5), 1.0, 1.0, 0.5, 0.5, 1e-9},
        {"dc -0.5 with gains", dc(-0.5), 2.0, 0.5, 1.0, 0.5, 1e-9},
        {"silence", dc(0.0), 1.0, 1.0, 0.0, 0.0, 1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input = c.signal;
        build("modLevel", "modLevel", 48000.0);
        set("gain", c.gain);
        set("peak-gain", c.peakGain);
        runFor(2.0);
        const auto [level, peak] = readings();
        EXPECT_NEAR(level, c.level, c.tolerance * (1.0 + c.level));
        EXPECT_NEAR(peak, c.peak, c.tolerance * (1.0 + c.peak));
        TearDownProcess();
    }
}

// A step 0 -> 1 -> 0: the level rises with the integration time, falls with
// the release time; the peak holds for the hold time.
TEST_F(CModMeterTest, LevelStepRisesFallsAndHoldsThePeak) {
    input = [](std::int64_t n) { return n >= 24000 && n < 72000 ? 1.0 : 0.0; };
    build("modLevel", "modLevel", 48000.0);
    runFor(0.5);
    EXPECT_EQ(readings().first, 0.0);
    runFor(0.01);
    const double early = readings().first;
    EXPECT_GT(early, 0.1);
    EXPECT_LT(early, 0.9);
    runFor(0.99);  // 1.5 s: one second of 1.0
    EXPECT_NEAR(readings().first, 1.0, 1e-9);
    EXPECT_EQ(readings().second, 1.0);

    runFor(0.1);  // 1.6 s: the release keeps the level well above the integration alone
    EXPECT_GT(readings().first, 0.3);
    EXPECT_LT(readings().first, 0.95);
    runFor(0.8);  // 2.4 s: the peak is still held
    EXPECT_EQ(readings().second, 1.0);
    runFor(0.3);  // 2.7 s: the 1.0 has left the hold window
    EXPECT_LT(readings().second, 0.9);
    runFor(1.5);
    EXPECT_LT(readings().first, 0.01);
}

// The magnitude of the two weighting stages at f.
double weightingGain(double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
    double total = 1.0;
    for (const CModMeterStats::Stage& s : {CModMeterStats::highPassStage(fs), CModMeterStats::shelfStage(fs)}) {
        const std::complex<double> num = s.b0 + s.b1 * z1 + s.b2 * z1 * z1;
        const std::complex<double> den = 1.0 - s.c1 * z1 - s.c2 * z1 * z1;
        total *= std::abs(num / den);
    }
    return total;
}

TEST_F(CModMeterTest, LoudnessOfASineFollowsTheWeighting) {
    runLoudnessSine(0.4, 1.0);
    ASSERT_EQ(module()->getStats().routine, CModMeterStats::kRoutineLoudness);
    EXPECT_EQ(module()->getStats().windowLength, 19200);
    const auto [level, peak] = readings();
    const double expected = CModMeterStats::kLoudnessScale * 0.5 / std::sqrt(2.0) * weightingGain(1000.0, 48000.0);
    EXPECT_NEAR(level, expected, 1e-4 * expected);
    EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.01);  // about 0 dB at 1 kHz
    EXPECT_NEAR(peak, 0.5, 1e-9);                    // the raw signal's magnitude
}

// An integration time that rounds to no sample still measures over one:
// the window has an entry, its block stays intact and the level is finite.
TEST_F(CModMeterTest, LoudnessWithAnEmptyWindowUsesOneSample) {
    runLoudnessSine(0.0, 0.2);
    const CModMeterStats& stats = module()->getStats();
    ASSERT_EQ(stats.windowLength, 1);
    const double* window = module()->getWindowBlock();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CAudioBlockPool::refCount(window), 1u);
    EXPECT_GE(CAudioBlockPool::capacity(window), 8u);
    EXPECT_EQ(CAudioBlockPool::poolOf(window), poolSet.getPool(0));
    EXPECT_EQ(stats.reading, window[0]);  // the last weighted square
    const auto [level, peak] = readings();
    EXPECT_TRUE(std::isfinite(level));
    EXPECT_NEAR(level, CModMeterStats::kLoudnessScale * std::sqrt(window[0]), 1e-12);
    EXPECT_NEAR(peak, 0.5, 1e-9);
}

TEST_F(CModMeterTest, DifferenceOfInputOverReference) {
    input = sine(0.5, 1000.0, 48000.0);
    reference = sine(0.25, 1000.0, 48000.0);
    build("modDiff", "modDiff", 48000.0, 480, true);
    set("peak-gain", 0.5);
    runFor(1.0);
    CModMeterModule* m = module();
    ASSERT_NE(m->getReference(), nullptr);
    EXPECT_NE(m->getReference(), m->inputs[0]);  // port 1's channel, not the input
    auto [level, peak] = readings();
    EXPECT_NEAR(level, 2.0, 1e-9);
    EXPECT_NEAR(peak, 1.0, 1e-9);  // the level times the peak gain
    // The plain difference keeps no history.
    EXPECT_EQ(m->getStats().heldExtreme, 1.0);
    for (std::int32_t i = 0; i < m->getStats().holdCount; ++i) EXPECT_EQ(m->getHistoryBlock()[i], 1.0);

    // Normalised by its own slow average, a steady ratio reads 1.
    set("use-bias", 1.0);
    set("bias-time", 0.2);
    runFor(1.5);
    std::tie(level, peak) = readings();
    EXPECT_NEAR(level, 1.0, 1e-6);

    // Silence on both sides reads 1, not a division by zero.
    input = dc(0.0);
    reference = dc(0.0);
    set("use-bias", 0.0);
    runFor(2.0);
    EXPECT_NEAR(readings().first, 1.0, 1e-6);
}

// Compression: the reading falls at once and rises with the release; the
// peak holds the minimum.
TEST_F(CModMeterTest, CompressionFallsAtOnceAndRisesWithTheRelease) {
    input = [](std::int64_t n) { return n >= 48000 && n < 96000 ? 0.25 : 1.0; };
    build("modComp", "modComp", 48000.0);
    runFor(1.0);
    EXPECT_NEAR(readings().first, 1.0, 1e-9);
    runFor(0.05);
    EXPECT_NEAR(readings().first, 0.25, 1e-3);
    EXPECT_NEAR(readings().second, 0.25, 1e-3);
    runFor(0.95);  // 2.0 s: back to 1.0
    runFor(0.01);
    EXPECT_GT(readings().first, 0.25);
    EXPECT_LT(readings().first, 0.7);  // still rising (0.2 s release)
    EXPECT_NEAR(readings().second, 0.25, 1e-3);
    runFor(1.5);
    EXPECT_NEAR(readings().first, 1.0, 1e-6);
    EXPECT_GT(readings().second, 0.9);

    // With bias a steady signal reads 1.
    input = dc(0.5);
    set("use-bias", 1.0);
    runFor(3.0);
    EXPECT_NEAR(readings().first, 1.0, 1e-6);
}

// No parameter allocated: every value is its fallback (gains 1, not 0); an
// "fps" that is not a number gives 30; "is-inverted" publishes reciprocals.
TEST_F(CModMeterTest, FallbacksAndInvertedReadings) {
    input = dc(0.5);
    build("modBare", "modBare", 44100.0, 490);
    listen(path, +1);
    runFor(1.0);
    CModMeterModule* m = module();
    EXPECT_EQ(m->period, 1470);
    EXPECT_EQ(m->fixedRate, 1);
    EXPECT_EQ(m->getStats().gain, 1.0);
    EXPECT_EQ(m->getStats().peakGain, 1.0);
    EXPECT_EQ(m->getStats().holdCount, 40);  // 1 s in chunks of 1103 samples
    EXPECT_EQ(m->getStats().chunkLength, 1103);
    const std::vector<Record> records = drain();
    ASSERT_EQ(records.size(), 30u);
    EXPECT_NEAR(records.back().level, 2.0, 1e-9);
    EXPECT_NEAR(records.back().peak, 2.0, 1e-9);
}

// A change of a setting starts the statistics afresh; a gain applies in
// place.
TEST_F(CModMeterTest, SettingsRestartGainsApplyInPlace) {
    input = dc(0.5);
    build("modLevel", "modLevel", 48000.0);
    runFor(1.0);
    EXPECT_NEAR(readings().first, 0.5, 1e-9);
    set("gain", 4.0);
    runBlock();
    EXPECT_NEAR(readings().first, 2.0, 1e-9);
    const double* history = module()->getHistoryBlock();
    set("peak-time", 0.5);  // 20 chunks: the history block is reused
    runBlock();
    EXPECT_EQ(module()->getHistoryBlock(), history);
    EXPECT_EQ(module()->getStats().holdCount, 20);
    EXPECT_LT(readings().first, 1.5);  // restarted from 0 one block ago
    EXPECT_EQ(module()->getStats().gain, 4.0);
}

// The meter of the main process has a process, and publishes, only while an
// editor listens: listening switches "<source>-enable" on, which un-bypasses
// the meter's input link.
TEST_F(CModMeterTest, RunsOnlyWhileListenedTo) {
    input = dc(0.5);
    env->vizFrameRate = 50.0;
    buildComposite("modMain", "modMain", 48000.0);
    auto* main = dynamic_cast<CAudioProcess*>(process);
    ASSERT_NE(main, nullptr);
    CAudioProcess::CChild* meter = main->findEntry(CString("modMeterOut"));
    ASSERT_NE(meter, nullptr);
    const CString source("plugin.modMain.modMeterOut");

    runFor(0.1);
    EXPECT_EQ(meter->process, nullptr);
    EXPECT_NE(main->findEntry(CString("modPass"))->process, nullptr);

    listen(source, +1);
    EXPECT_EQ(paramValue("plugin.modMain.modMeterOut-enable"), 1.0);
    runFor(1.0);
    ASSERT_NE(meter->process, nullptr);
    std::vector<Record> records = drain();
    EXPECT_GE(records.size(), 49u);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().source, "plugin.modMain.modMeterOut");
    EXPECT_NEAR(records.back().level, 0.5, 1e-9);
    EXPECT_EQ(sink->seen.at(0).samples.back(), 0.5);  // the chain is untouched

    listen(source, -1);
    EXPECT_EQ(paramValue("plugin.modMain.modMeterOut-enable"), 0.0);
    runFor(0.5);
    EXPECT_EQ(meter->process, nullptr);
    EXPECT_TRUE(drain().empty());

    listen(source, +1);  // back: a fresh meter
    runFor(0.5);
    ASSERT_NE(meter->process, nullptr);
    EXPECT_GE(drain().size(), 24u);
}

// Steady metering and a change of settings that keeps the buffer sizes run
// on pool memory only.
TEST_F(CModMeterTest, SteadyMeteringAllocatesNothingFromTheSystem) {
    input = sine(0.5, 440.0, 48000.0);
    build("modLevel", "modLevel", 48000.0, 512);
    listen(path, +1);
    set("use-ebu128", 1.0);  // a 4800-sample window: a large block
    runFor(1.0);
    drain();
    {
        AudioAllocProbe probe;
        runFor(1.0);
        EXPECT_TRUE(probe.allocatedNothing())
            << probe.mallocCount() << " mallocs, " << probe.chunkGrowth() << " chunks";
    }
    drain();
    set("use-bias", 1.0);
    set("rms-time", 0.05);
    {
        AudioAllocProbe probe;
        runFor(1.0);
        EXPECT_TRUE(probe.allocatedNothing())
            << probe.mallocCount() << " mallocs, " << probe.chunkGrowth() << " chunks";
    }
    EXPECT_EQ(module()->getStats().windowLength, 2400);
    EXPECT_EQ(drain().size(), 30u);
}

}  // namespace
