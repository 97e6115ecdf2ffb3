// The two meters of the shipped data set in a running instance: watched
// through the visualisation collector, they publish level records; unwatched
// they are switched off.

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

constexpr double kRate = wrappertest::kRunningRate;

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
        for (int done = 0; done < int(seconds * kRate); done += n) {
            for (int i = 0; i < n; ++i) {
                inL[std::size_t(i)] = inR[std::size_t(i)] =
                    0.5 * std::sin(6.283185307179586 * 1000.0 * double(mPosition + i) / kRate);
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

}  // namespace
