// A lamp meter on an editor linked to the shipped instance: a sine rendered
// through the instance reaches the meter as the output meter's readings
// ("plugin.modMain.modMeterOut") through the editor's visualisation
// exchange, ticking on the headless virtual clock. The lamps are judged
// against the RMS level of the rendered output, computed here from its
// samples. Noise below the lowest lamp sends nothing new. Readings that
// name a channel or band beyond what the meter takes are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Other/MessageBytes.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/Headless/CHeadlessClock.h"
#include "Plugin/BindingLinkSupport.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CView.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CLevelMeterSimple.h"

using wrappertest::errorLines;

namespace {

// "test:vx-meter-window": a window without a native side.
class MeterLinkWindow : public CWindowRenderer {
    TRV_OBJECT_CLASS(MeterLinkWindow, CWindowRenderer)
public:
    CError* init() override { return CObject::init(); }
    CError* initAttrs() override { return CObject::initAttrs(); }
    CError* initChilds() override { return CObject::initChilds(); }
    void detachFromParent() override { CObject::detachFromParent(); }
    void attach(CView* root) { mRootView = root; }
};

}  // namespace

TRV_CLASS_INFO_BEGIN(MeterLinkWindow)
TRV_CLASS_INFO_END

namespace {

constexpr double kLevelMeterLinkRate = 48000.0;
constexpr double kFrequency = 997.0;
constexpr int kBlock = 400;

double db(double x) { return 20.0 * std::log10(x); }

// What an editor shows of the output meter: its exchange and lamp meter in
// a window of its own.
struct MeterEditor {
    MeterLinkWindow* window = nullptr;
    CVizExchange* exchange = nullptr;
    CView* mainView = nullptr;
    CLevelMeterSimple* meter = nullptr;
};

class LevelMeterLinkTest : public bindinglink::BindingLinkTest {
protected:
    void SetUp() override {
        static const CCreatorTableEntry kTable[] = {
            creatorRow<MeterLinkWindow>("test:vx-meter-window"),
            TRV_CREATOR_END,
        };
        linktest::registerCreatorsOnce(kTable);
        BindingLinkTest::SetUp();
        MeterEditor first;
        ASSERT_NO_FATAL_FAILURE(openMeter(*editor, first));
        window = first.window;
        exchange = first.exchange;
        mainView = first.mainView;
        meter = first.meter;
    }

    // The view world, an exchange at 30 requests a second and a lamp meter
    // on the output meter's stream below link's "ui".
    void openMeter(linktest::EditorLink& link, MeterEditor& out) {
        CObject* ui = link.ui;
        ASSERT_NE(viewWorld("1", "0", "0", ui), nullptr);
        out.window = make<MeterLinkWindow>(ui, "test:vx-meter-window", "window", {});
        ASSERT_NE(out.window, nullptr);
        ASSERT_EQ(errorLines(ui->loadXMLData(CString("VizExchangeLinkTest.xml"), false)), "");
        out.exchange = make<CVizExchange>(ui, "ui:viz-exchange", "viz-exchange",
                                          {{"interface-client", "ui.interface-client"}, {"timer-tag", "viz-timer"},
                                           {"fps", "30"}});
        ASSERT_TRUE(out.exchange && out.exchange->isRegistered());
        out.mainView = make<CView>(ui, "ui:view", "main",
                                   {{"is-root-view", "true"}, {"window", "ui.window"}, {"width", "200"},
                                    {"height", "200"}});
        ASSERT_NE(out.mainView, nullptr);
        out.window->attach(out.mainView);
        CAttrMap none;
        ASSERT_EQ(errorLines(out.mainView->createChild(&out.meter, CString("test:vx-meter"), CString("meter"), true,
                                                          nullptr, &none)),
                  "");
        ASSERT_NE(out.meter, nullptr);
        ASSERT_EQ(errorLines(out.mainView->updateLayout()), "");
    }

    // Runs the instance for ticks ticks of the exchange (4 blocks each, the
    // clock advanced a tick's time), fill writing each block's inputs; the
    // "viz-data" messages that reached the editor meanwhile.
    int playTicks(CHeadlessClock& clock, int ticks, const std::function<void(double*, double*)>& fill) {
        const int before = editor->recorder.count(linktest::kToEditor, "viz-data");
        std::vector<double> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
        void* ins[2] = {inL.data(), inR.data()};
        void* outs[2] = {outL.data(), outR.data()};
        for (int step = 0; step < ticks; ++step) {
            for (int b = 0; b < 4; ++b) {
                fill(inL.data(), inR.data());
                w->processBlock(ins, outs, kBlock);
            }
            clock.advanceNs(std::uint64_t(1e9 / 30.0));
            editor->tick();
        }
        return editor->recorder.count(linktest::kToEditor, "viz-data") - before;
    }

    MeterLinkWindow* window = nullptr;
    CVizExchange* exchange = nullptr;
    CView* mainView = nullptr;
    CLevelMeterSimple* meter = nullptr;
};

TEST_F(LevelMeterLinkTest, SineLightsTheRowsBelowItsLevel) {
    CHeadlessClock clock(CRunLoop::getMain());
    w->setSampleRate(kLevelMeterLinkRate);
    w->configureBuses(2, 2, true);
    w->startProcessing();
    editor->tick();
    EXPECT_GE(editor->recorder.count(linktest::kToAudio, "listen-viz"), 1);

    // Two seconds of a sine of amplitude 0.2 in both channels, 30 ticks of
    // the exchange per second of audio; the output kept.
    const double amplitude = 0.2;
    std::vector<double> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    std::vector<double> lastL, lastR;
    void* ins[2] = {inL.data(), inR.data()};
    void* outs[2] = {outL.data(), outR.data()};
    const auto tickNs = std::uint64_t(1e9 / 30.0);
    std::int64_t n = 0;
    for (int step = 0; step < 60; ++step) {
        for (int b = 0; b < 4; ++b) {
            for (int i = 0; i < kBlock; ++i, ++n) {
                inL[i] = inR[i] = amplitude * std::sin(2.0 * std::numbers::pi * kFrequency * double(n) / kLevelMeterLinkRate);
            }
            w->processBlock(ins, outs, kBlock);
            lastL.insert(lastL.end(), outL.begin(), outL.end());
            lastR.insert(lastR.end(), outR.begin(), outR.end());
        }
        clock.advanceNs(tickNs);
        editor->tick();
    }
    w->stopProcessing();

    CLevelMeterListener* listener =
        dynamic_cast<CLevelMeterListener*>(meter->findObject(CString(".listener")));
    ASSERT_NE(listener, nullptr);
    ASSERT_GE(listener->getChannelCount(), 2);
    const std::vector<double> thresholds = {0.0, -6.0, -12.0, -24.0, -48.0, -96.0};
    ASSERT_EQ(meter->getThresholds().count(), 6);
    const std::vector<double>* outputs[2] = {&lastL, &lastR};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        // RMS and peak of the last half second of the output.
        const std::vector<double>& out = *outputs[c];
        const std::size_t count = std::size_t(kLevelMeterLinkRate / 2);
        double power = 0.0, peak = 0.0;
        for (std::size_t i = out.size() - count; i < out.size(); ++i) {
            power += out[i] * out[i];
            peak = std::max(peak, std::fabs(out[i]));
        }
        const double rms = db(std::sqrt(power / double(count)));
        // The output is a sine of about the input's level: no row sits
        // within 3 dB of it only by accident of the chorus.
        ASSERT_GT(rms, -24.0 + 3.0);
        ASSERT_LT(rms, -12.0 - 3.0);
        ASSERT_LT(db(peak), 0.0);
        EXPECT_EQ(meter->intensity(c, 0), 0.0);  // no overload
        int lit = 0, dark = 0;
        for (int k = 1; k < 6; ++k) {
            // Row k lights fully at its upper bound thresholds[k - 1] and is
            // dark at its lower bound thresholds[k].
            if (thresholds[k - 1] < rms - 3.0) {
                EXPECT_EQ(meter->intensity(c, k), 1.0) << k;
                ++lit;
            }
            if (thresholds[k] > rms + 3.0) {
                EXPECT_EQ(meter->intensity(c, k), 0.0) << k;
                ++dark;
            }
        }
        EXPECT_EQ(lit, 2);
        EXPECT_EQ(dark, 2);
    }
}

// Two and three editors on one instance, each with its own exchange and
// lamp meter on the output meter's stream, their timers ticking together: a
// tone whose level climbs through the lamps' spans and falls back reaches
// every editor. After each tick every meter shows what the others show (the
// last reading of the same blocks), and none stands still while the level
// moves; every editor is sent as many answers as the first.
TEST_F(LevelMeterLinkTest, EveryEditorOfAnInstanceIsGivenEveryReading) {
    CHeadlessClock clock(CRunLoop::getMain());
    w->setSampleRate(kLevelMeterLinkRate);
    w->configureBuses(2, 2, true);
    w->startProcessing();
    for (const int count : {2, 3}) {
        SCOPED_TRACE(count);
        const auto editors = std::size_t(count);
        std::vector<std::unique_ptr<linktest::EditorLink>> others;
        std::vector<linktest::EditorLink*> links = {editor.get()};
        std::vector<MeterEditor> meters(1);
        meters[0].meter = meter;
        for (int e = 1; e < count; ++e) {
            others.push_back(std::make_unique<linktest::EditorLink>(*w));
            links.push_back(others.back().get());
            meters.emplace_back();
            ASSERT_NO_FATAL_FAILURE(openMeter(*others.back(), meters.back()));
        }
        for (linktest::EditorLink* link : links) link->tick();
        std::vector<int> answersBefore(editors, 0);
        // Each editor's lamps of channel 0 after each tick.
        auto shown = [](CLevelMeterSimple* m) {
            std::vector<double> lamps;
            for (int k = 0; k < 6; ++k) lamps.push_back(m->intensity(0, k));
            return lamps;
        };
        std::vector<std::vector<double>> last(editors);
        std::vector<int> still(editors, 0), longestStill(editors, 0);
        std::int64_t n = 0;
        // 2 s up from -100 to -10 dBFS, 2 s back: 1.5 dB a tick.
        for (int step = 0; step < 120; ++step) {
            const double level = step < 60 ? -100.0 + 1.5 * step : -10.0 - 1.5 * (step - 60);
            const double amplitude = std::pow(10.0, level / 20.0);
            std::vector<double> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
            void* ins[2] = {inL.data(), inR.data()};
            void* outs[2] = {outL.data(), outR.data()};
            for (int b = 0; b < 4; ++b) {
                for (int i = 0; i < kBlock; ++i, ++n)
                    inL[i] = inR[i] = amplitude * std::sin(2.0 * std::numbers::pi * kFrequency * double(n) /
                                                           kLevelMeterLinkRate);
                w->processBlock(ins, outs, kBlock);
            }
            // Every editor's timer asks at this tick; each then takes its answer.
            clock.advanceNs(std::uint64_t(1e9 / 30.0));
            for (linktest::EditorLink* link : links) link->tick();
            // The first ticks: the meters already open let go of what the
            // last round left lit, and the new ones take their first readings.
            if (step < 4) continue;
            if (step == 4)
                for (std::size_t e = 0; e < editors; ++e)
                    answersBefore[e] = links[e]->recorder.count(linktest::kToEditor, "viz-data");
            for (int e = 0; e < count; ++e) {
                SCOPED_TRACE(e);
                const std::vector<double> now = shown(meters[std::size_t(e)].meter);
                EXPECT_EQ(now, shown(meters[0].meter)) << "tick " << step;
                // The level moves within the lamps (above -90 dB, with the
                // meter's lag) from tick 9 until tick 111.
                int& run = still[std::size_t(e)];
                run = now == last[std::size_t(e)] && step > 8 && step < 112 ? run + 1 : 0;
                longestStill[std::size_t(e)] = std::max(longestStill[std::size_t(e)], run);
                last[std::size_t(e)] = now;
            }
        }
        for (int e = 0; e < count; ++e) {
            SCOPED_TRACE(e);
            EXPECT_LE(longestStill[std::size_t(e)], 2);
            EXPECT_EQ(links[std::size_t(e)]->recorder.count(linktest::kToEditor, "viz-data") -
                          answersBefore[std::size_t(e)],
                      links[0]->recorder.count(linktest::kToEditor, "viz-data") - answersBefore[0]);
        }
    }
    w->stopProcessing();
}

// One "viz-data" message with one reading of the output meter, as the
// audio side writes it: the message time, then per stream the record
// count, the stream name and each record (kind, size, payload).
msgbytes::MessageBytes meterReading(std::uint32_t channel, std::uint32_t band, double level) {
    msgbytes::MessageBytes record;
    // Channel, group, band, time stamp, slot (-1: a source listened to by
    // name), level, peak.
    record.u32(channel).u32(0).u32(band).f64(0.5).u32(0xFFFFFFFF).f64(level).f64(level);
    const std::vector<std::uint8_t>& bytes = record.bytes();
    return msgbytes::message("viz-data", msgbytes::MessageBytes()
                                             .f64(1.0)
                                             .u32(1)
                                             .str("plugin.modMain.modMeterOut")
                                             .u32(CAudioVizData::kTypeMeter)
                                             .u32(std::uint32_t(bytes.size()))
                                             .raw(std::string(bytes.begin(), bytes.end()))
                                             .u32(0));
}

// A tone far below the lowest lamp shows as silence: after its first
// reading the audio side sends the editor nothing, however the faint level
// moves. A tone within the lowest lamp's span keeps coming, and lights it.
TEST_F(LevelMeterLinkTest, OnlyLevelsTheLampsShowAreSent) {
    CHeadlessClock clock(CRunLoop::getMain());
    w->setSampleRate(kLevelMeterLinkRate);
    w->configureBuses(2, 2, true);
    w->startProcessing();
    editor->tick();
    std::int64_t n = 0;
    // Plays sines of dBFS level for ticks ticks of the exchange.
    auto play = [&](double level, int ticks) {
        const double amplitude = std::pow(10.0, level / 20.0);
        return playTicks(clock, ticks, [&](double* left, double* right) {
            for (int i = 0; i < kBlock; ++i, ++n) {
                const double t = double(n) / kLevelMeterLinkRate;
                left[i] = amplitude * std::sin(2.0 * std::numbers::pi * kFrequency * t);
                right[i] = amplitude * std::sin(2.0 * std::numbers::pi * 330.0 * t);
            }
        });
    };
    // The first half second settles the chorus; then two seconds.
    play(-200.0, 15);
    EXPECT_LE(play(-200.0, 60), 1);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 6; ++k) EXPECT_EQ(meter->intensity(c, k), 0.0) << c << " " << k;

    play(-70.0, 15);
    EXPECT_GE(play(-70.0, 60), 30);
    EXPECT_GT(meter->intensity(0, 5) + meter->intensity(1, 5), 0.0);
    w->stopProcessing();
}

// White noise at -106 dBFS RMS lights no lamp, though its peaks reach
// about -94 dB: after its first readings the audio side sends the editor at
// most one in two seconds. Noise at -60 dBFS RMS sits in the lowest lamp
// (-96 to -48 dB), whose opacity follows its level: it keeps coming.
TEST_F(LevelMeterLinkTest, NoiseBelowTheLowestLampSendsNothingNew) {
    CHeadlessClock clock(CRunLoop::getMain());
    w->setSampleRate(kLevelMeterLinkRate);
    w->configureBuses(2, 2, true);
    w->startProcessing();
    editor->tick();
    std::mt19937 random(2024u);
    std::normal_distribution<double> gauss(0.0, 1.0);
    // Plays noise of RMS level dBFS for ticks ticks of the exchange.
    auto play = [&](double level, int ticks) {
        const double rms = std::pow(10.0, level / 20.0);
        return playTicks(clock, ticks, [&](double* left, double* right) {
            for (int i = 0; i < kBlock; ++i) {
                left[i] = rms * gauss(random);
                right[i] = rms * gauss(random);
            }
        });
    };
    play(-106.0, 15);
    EXPECT_LE(play(-106.0, 60), 1);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 6; ++k) EXPECT_EQ(meter->intensity(c, k), 0.0) << c << " " << k;

    play(-60.0, 15);
    EXPECT_GE(play(-60.0, 60), 30);
    EXPECT_GT(meter->intensity(0, 5), 0.5);
    EXPECT_GT(meter->intensity(1, 5), 0.5);
    w->stopProcessing();
}

// Noise under the lowest lamp's threshold (-96 dB) with a short burst into
// the lamp now and then: while the editor's link has slowed down, an answer
// carries several readings, the burst's among them or not last. The editor
// draws only the last reading of each channel in an answer, so an answer is
// sent only when that one shows otherwise than what the meter shows: every
// answer that reaches the editor moves a lamp by its step (at full
// contrast, 1/510 of its span) or switches the overload lamp.
TEST_F(LevelMeterLinkTest, EveryAnswerSentMovesALamp) {
    CHeadlessClock clock(CRunLoop::getMain());
    w->setSampleRate(kLevelMeterLinkRate);
    w->configureBuses(2, 2, true);
    w->startProcessing();
    editor->tick();
    std::mt19937 random(96u);
    std::normal_distribution<double> gauss(0.0, 1.0);
    auto lamps = [this] {
        std::vector<double> out;
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 6; ++k) out.push_back(meter->intensity(c, k));
        return out;
    };
    int answers = 0, still = 0;
    std::vector<double> before = lamps();
    for (int step = 0; step < 600; ++step) {
        // A burst of a tick at -94 dB every 37 ticks.
        const double rms = std::pow(10.0, (step % 37 == 0 ? -94.0 : -104.0) / 20.0);
        const int sent = playTicks(clock, 1, [&](double* left, double* right) {
            for (int i = 0; i < kBlock; ++i) {
                left[i] = rms * gauss(random);
                right[i] = rms * gauss(random);
            }
        });
        const std::vector<double> after = lamps();
        if (sent > 0 && step >= 40) {
            ++answers;
            double moved = 0.0;
            for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::fabs(after[i] - before[i]));
            if (!(moved >= 1.0 / 510.0 - 1e-12)) ++still;
        }
        before = after;
    }
    w->stopProcessing();
    EXPECT_GT(answers, 10) << "the bursts light the lowest lamp";
    EXPECT_EQ(still, 0) << "of " << answers << " answers";
}

TEST_F(LevelMeterLinkTest, ReadingsOfChannelsOrBandsBeyondTheMetersAreRefused) {
    CLevelMeterListener* listener =
        dynamic_cast<CLevelMeterListener*>(meter->findObject(CString(".listener")));
    ASSERT_NE(listener, nullptr);
    CParamInterfaceBaseConnectorUni* base = editor->connector->getBaseConnector();
    ASSERT_NE(base, nullptr);
    auto deliver = [&](const msgbytes::MessageBytes& bytes) {
        ASSERT_TRUE(base->sendToClient(editor->connector->getClientId(), bytes.bytes().data(),
                                       std::uint32_t(bytes.size())));
        editor->tick();
    };
    editor->tick();
    // A reading the meter takes: channel 1 of band 0.
    deliver(meterReading(1, 0, 0.5));
    ASSERT_EQ(listener->getChannelCount(), 2);
    ASSERT_EQ(listener->getBandCount(), 1);
    ASSERT_TRUE(listener->isChannelActive(1));

    struct Case {
        const char* what;
        std::uint32_t channel;
        std::uint32_t band;
    };
    const Case cases[] = {
        {"channel 0x7FFFFFF", 0x7FFFFFF, 0},
        {"band 0x7FFFFFF", 0, 0x7FFFFFF},
        {"channel 0xFFFFFFFF", 0xFFFFFFFF, 0},
        {"band 0xFFFFFFFF", 1, 0xFFFFFFFF},
        {"channel 32", CLevelMeterListener::kMaxChannels, 0},
        {"band 32", 0, CLevelMeterListener::kMaxBands},
    };
    uiparamlink::LogLines log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        deliver(meterReading(c.channel, c.band, 0.25));
        EXPECT_EQ(listener->getChannelCount(), 2);
        EXPECT_EQ(listener->getBandCount(), 1);
    }
    // Said once, not at every frame.
    EXPECT_EQ(log.count("Refused a reading"), 1);
    // The last channel and band the meter takes still grow it.
    deliver(meterReading(std::uint32_t(CLevelMeterListener::kMaxChannels - 1),
                         std::uint32_t(CLevelMeterListener::kMaxBands - 1), 0.25));
    EXPECT_EQ(listener->getChannelCount(), CLevelMeterListener::kMaxChannels);
    EXPECT_EQ(listener->getBandCount(), CLevelMeterListener::kMaxBands);
}

}  // namespace
