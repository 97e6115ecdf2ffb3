// The meters of the shipped data set in a running instance: watched through
// the visualisation collector, they publish level records; unwatched they
// are switched off.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioVizCollector.h"
#include "Plugin/WrapperTestSupport.h"

using wrappertest::drainMeterRecords;
using wrappertest::MeterRecord;

namespace {

constexpr double kModMeterInstanceRate = wrappertest::kRunningRate;

class CModMeterInstanceTest : public wrappertest::CRunningInstanceTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CRunningInstanceTest::SetUp());
        viz = w.processContext.vizCollector;
        ASSERT_NE(viz, nullptr);
    }

    // Seconds of a stereo 1 kHz sine of amplitude 0.5, in host blocks of 256.
    void run(double seconds) {
        const int n = 256;
        std::vector<double> inL(n), inR(n), outL(n), outR(n);
        for (int done = 0; done < int(seconds * kModMeterInstanceRate); done += n) {
            for (int i = 0; i < n; ++i) {
                inL[std::size_t(i)] = inR[std::size_t(i)] =
                    0.5 * std::sin(6.283185307179586 * 1000.0 * double(mPosition + i) / kModMeterInstanceRate);
            }
            mPosition += n;
            void* ins[2] = {inL.data(), inR.data()};
            void* outs[2] = {outL.data(), outR.data()};
            w.processBlock(ins, outs, n);
        }
    }
    double enable(const char* name) {
        CAudioParam* p = w.collector()->getParam(CString(name));
        return CAudioProcessBase::readParamValue(&p->audioValues, 0, 0, 0.0);
    }

    CAudioVizCollector* viz = nullptr;

private:
    std::int64_t mPosition = 0;
};

TEST_F(CModMeterInstanceTest, WatchedMetersPublishLevelRecords) {
    CAudioVizSource* out = viz->getSource(CString("plugin.modMain.modMeterOut"));
    CAudioVizSource* diff = viz->getSource(CString("plugin.modMain.modMeterIODiff"));
    run(0.2);
    EXPECT_TRUE(drainMeterRecords(viz).empty());
    EXPECT_EQ(enable("plugin.modMain.modMeterOut-enable"), 0.0);

    viz->listenSource(out);
    viz->listenSource(diff);
    run(2.0);
    EXPECT_EQ(enable("plugin.modMain.modMeterOut-enable"), 1.0);
    EXPECT_EQ(enable("plugin.modMain.modMeterIODiff-enable"), 1.0);
    std::map<std::string, std::vector<MeterRecord>> records = drainMeterRecords(viz);

    // Output meter: per channel, at the editors' rate (30 per second).
    const std::vector<MeterRecord>& levels = records["plugin.modMain.modMeterOut"];
    EXPECT_GE(levels.size(), 2u * 55u);
    ASSERT_FALSE(levels.empty());
    for (const MeterRecord& r : levels) {
        EXPECT_TRUE(std::isfinite(r.level) && std::isfinite(r.peak));
        EXPECT_GE(r.peak, r.level * 0.999);
    }
    // The chorus output of a 0.5 sine reads a level of the same order.
    EXPECT_GT(levels.back().level, 0.1);
    EXPECT_LT(levels.back().level, 1.0);

    // Difference meter: six per second and channel.
    const std::vector<MeterRecord>& ratios = records["plugin.modMain.modMeterIODiff"];
    EXPECT_GE(ratios.size(), 2u * 10u);
    EXPECT_LE(ratios.size(), 2u * 13u);
    ASSERT_FALSE(ratios.empty());
    EXPECT_GT(ratios.back().level, 0.1);
    EXPECT_LT(ratios.back().level, 10.0);

    viz->unlistenSource(out);
    viz->unlistenSource(diff);
    run(0.2);
    EXPECT_EQ(enable("plugin.modMain.modMeterOut-enable"), 0.0);
    drainMeterRecords(viz);
    run(0.5);
    EXPECT_TRUE(drainMeterRecords(viz).empty());
}

// The input meter reads the signal before the chorus: with the output gain at
// its minimum (-12 dB) and the mix all wet, it still reads the 0.5 sine
// itself, between its RMS (0.5 / sqrt 2) and its peak (0.5), while the output
// meter reads far less.
TEST_F(CModMeterInstanceTest, InputMeterReadsTheInputBeforeTheChorus) {
    const std::int32_t gain = w.extIndex("OutGain");
    const std::int32_t dry = w.extIndex("DryMix");
    ASSERT_GE(gain, 0);
    ASSERT_GE(dry, 0);
    w.queueParam(0, gain, 0.0);
    w.queueParam(0, dry, 0.0);
    CAudioVizSource* in = viz->getSource(CString("plugin.modMain.modMeterIn"));
    CAudioVizSource* out = viz->getSource(CString("plugin.modMain.modMeterOut"));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(enable("plugin.modMain.modMeterIn-enable"), 0.0);
    viz->listenSource(in);
    viz->listenSource(out);
    run(2.0);
    EXPECT_EQ(enable("plugin.modMain.modMeterIn-enable"), 1.0);
    std::map<std::string, std::vector<MeterRecord>> records = drainMeterRecords(viz);

    const std::vector<MeterRecord>& input = records["plugin.modMain.modMeterIn"];
    const std::vector<MeterRecord>& output = records["plugin.modMain.modMeterOut"];
    EXPECT_GE(input.size(), 2u * 55u);
    ASSERT_FALSE(input.empty());
    ASSERT_FALSE(output.empty());
    const double rms = 0.5 / std::sqrt(2.0);
    for (std::size_t i = input.size() - 4; i < input.size(); ++i) {
        EXPECT_GE(input[i].level, rms * 0.98);
        EXPECT_LE(input[i].level, 0.5 * 1.02);
        EXPECT_NEAR(input[i].peak, 0.5, 0.01);
    }
    // -12 dB is a quarter of the amplitude; the chorus adds at most a few dB.
    EXPECT_LT(output.back().level, 0.5 * input.back().level);

    viz->unlistenSource(in);
    viz->unlistenSource(out);
    run(0.2);
    EXPECT_EQ(enable("plugin.modMain.modMeterIn-enable"), 0.0);
}

}  // namespace
