// The visualisation exchange of an editor linked to the shipped instance:
// subscribed to the output meter's stream by name, it receives the meter's
// real frames at the rate it requests while audio renders through the
// instance, its timer ticking on the headless virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/Headless/CHeadlessClock.h"
#include "Plugin/UIParamLinkSupport.h"
#include "UI/CVizExchange.h"
#include "UI/CVizListener.h"

using wrappertest::errorLines;
using wrappertest::toStd;

namespace {

const char* const kVizExchangeLinkMeterOut = "plugin.modMain.modMeterOut";
constexpr double kVizExchangeLinkRate = 48000.0;

// Keeps every frame of the output meter by channel: its time and level.
class MeterListener : public CVizListener {
public:
    void onVizReset() override { ++resets; }
    void onVizFrame(const CString& stream, const CAudioVizData& data) override {
        ASSERT_EQ(toStd(stream), kVizExchangeLinkMeterOut);
        ASSERT_EQ(data.type, CAudioVizData::kTypeMeter);
        frames[std::int32_t(data.channel)].push_back({data.timeStamp, static_cast<const CAudioVizDataMeter&>(data).level});
    }
    struct Frame {
        double time, level;
    };
    std::map<std::int32_t, std::vector<Frame>> frames;
    int resets = 0;
};

using VizExchangeLinkTest = uiparamlink::UIParamLinkTest;

}  // namespace

TEST_F(VizExchangeLinkTest, TheOutputMeterArrivesAtTheRequestedRate) {
    CHeadlessClock clock(CRunLoop::getMain());
    w->setSampleRate(kVizExchangeLinkRate);
    w->configureBuses(2, 2, true);
    w->startProcessing();
    editor->tick();

    ASSERT_EQ(errorLines(editor->ui->loadXMLData(CString("VizExchangeLinkTest.xml"), false)), "");
    CAttrMap attrs;
    for (const auto& [key, text] : uiparamlink::Attrs{
             {"interface-client", "ui.interface-client"}, {"timer-tag", "viz-timer"}, {"fps", "60"}})
        attrs.getOrCreate(key)->value.setFromText(CString(text));
    CVizExchange* exchange = nullptr;
    ASSERT_EQ(errorLines(editor->ui->createChild(&exchange, CString("ui:viz-exchange"), CString("viz-exchange"),
                                                    false, nullptr, &attrs)),
              "");
    ASSERT_TRUE(exchange->isRegistered());
    MeterListener meter;
    exchange->addListener(&meter, CString(kVizExchangeLinkMeterOut), -1, -1, -1);
    EXPECT_EQ(editor->recorder.count(linktest::kToAudio, "listen-viz"), 1);

    // Two seconds: a level rising by half a dB each sixtieth of a second from
    // -80 dB (each reading shows a new level: the audio side sends only
    // those), one tick every sixtieth of a second of audio, the answers taken
    // after each tick.
    std::vector<double> in(400, 0.0), outL(400), outR(400);
    void* ins[2] = {in.data(), in.data()};
    void* outs[2] = {outL.data(), outR.data()};
    const auto tickNs = std::uint64_t(1e9 / 60.0);
    for (int step = 0; step < 120; ++step) {
        std::fill(in.begin(), in.end(), std::pow(10.0, (-80.0 + 0.5 * step) / 20.0));
        w->processBlock(ins, outs, 400);
        w->processBlock(ins, outs, 400);
        clock.advanceNs(tickNs);
        editor->tick();
    }
    w->stopProcessing();

    // Every request asked for 60 frames per second, with no floor: this
    // listener shows every level.
    const std::vector<linktest::LinkMessage> sent = editor->recorder.messages();
    int requests = 0;
    for (const linktest::LinkMessage& m : sent) {
        if (m.direction != linktest::kToAudio || m.name != "request-viz-data") continue;
        ++requests;
        ASSERT_EQ(m.payload.size(), 20u);
        double rate = 0, floor = -1;
        std::memcpy(&rate, m.payload.data() + 4, 8);
        std::memcpy(&floor, m.payload.data() + 12, 8);
        EXPECT_EQ(rate, 60.0);
        EXPECT_EQ(floor, 0.0);
    }
    EXPECT_GE(requests, 119);

    // Both channels; once the rate has reached the meter, one frame every
    // 800 samples (48000 / 60), about 60 in the second second.
    ASSERT_EQ(meter.frames.size(), 2u);
    for (const auto& [channel, frames] : meter.frames) {
        SCOPED_TRACE(channel);
        ASSERT_GT(frames.size(), 60u);
        int lastSecond = 0;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            EXPECT_GT(frames[i].time, frames[i - 1].time);
            if (frames[i].time < 0.5) continue;
            EXPECT_NEAR(frames[i].time - frames[i - 1].time, 800.0 / kVizExchangeLinkRate, 1e-9) << i;
            EXPECT_TRUE(std::isfinite(frames[i].level) && frames[i].level > 0.0);
            lastSecond += frames[i].time >= 1.0;
        }
        EXPECT_GE(lastSecond, 58);
        EXPECT_LE(lastSecond, 60);
    }
    EXPECT_EQ(meter.resets, 0);
    exchange->removeListener(&meter, CString(kVizExchangeLinkMeterOut));
    EXPECT_EQ(editor->recorder.count(linktest::kToAudio, "unlisten-viz"), 1);
}
