// The level meters in the control world: the combination arithmetic, the
// summary texts, the filing of readings handed to a listener through its
// visualisation-listener interface, and the lamp meter's labels, geometry,
// intensities and draw list; init errors, routing lists, the group filter,
// surround weights and expiry on the headless clock with a visualisation
// exchange that is running or stopped.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "UI/CLevelMeterListener.h"
#include "UI/ControlTestSupport.h"
#include "UI/CVizExchange.h"
#include "UI/Controls/CLevelMeterSimple.h"

// "test:lm-recording": the lamp meter, recording each notice of its
// listeners as "band|channel <index> <time>".
class RecordingLevelMeter : public CLevelMeterSimple {
    TRV_OBJECT_CLASS(RecordingLevelMeter, CLevelMeterSimple)
public:
    void onBandLevelsChanged(std::int32_t listener, std::int32_t band, double time) override {
        notices.push_back("band " + std::to_string(band) + " " + std::to_string(time));
        CLevelMeterSimple::onBandLevelsChanged(listener, band, time);
    }
    void onChannelLevelsChanged(std::int32_t listener, std::int32_t channel, double time) override {
        notices.push_back("channel " + std::to_string(channel) + " " + std::to_string(time));
        CLevelMeterSimple::onChannelLevelsChanged(listener, channel, time);
    }
    std::vector<std::string> notices;
};

TRV_CLASS_INFO_BEGIN(RecordingLevelMeter)
TRV_CLASS_INFO_END

namespace {

const CCreatorTableEntry kLevelMeterTestCreators[] = {
    creatorRow<RecordingLevelMeter>("test:lm-recording"),
    TRV_CREATOR_END,
};

double db(double x) { return 20.0 * std::log10(std::fabs(x) + 1e-15); }

class LevelMeterTest : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        registerTestCreators(kLevelMeterTestCreators);
        // Interval timers ride on the render pulses of their view's window.
        CView::installViewAccess();
        openWindow(1.0);
        // "Back" 4 x 3, "Halo" and "Lamp" of the same size.
        solidSet("is-lamp", {{4, 3, 0x202020}, {4, 3, 0xFFFF00}, {4, 3, 0xFF0000}},
                 {{"Back", 0, 0}, {"Halo", 1, 1}, {"Lamp", 2, 2}});
        // The exchange the listeners subscribe to, at "ui.viz-exchange";
        // it runs without an interface client.
        ASSERT_EQ(takeErrorText(ui->createChild(&exchange, CString("ui:viz-exchange"), CString("viz-exchange"),
                                                false, nullptr, nullptr)),
                  "");
        load("LevelMeters.xml");
    }
    // Builds a meter from a body template of LevelMeters.xml with the given
    // attributes (null value: not set); the error text ("" for none).
    std::string build(const char* tag, const char* name,
                      const std::vector<std::pair<const char*, const char*>>& attrs,
                      CLevelMeterSimple** made = nullptr) {
        CAttrMap map;
        for (const auto& [key, text] : attrs) {
            if (text) map.getOrCreate(key)->value.setFromText(CString(text));
        }
        CLevelMeterSimple* meter = nullptr;
        const std::string error = takeErrorText(main->createChild(&meter, CString(tag), CString(name), true,
                                                                  nullptr, &map));
        if (made) *made = meter;
        return error;
    }
    void TearDown() override {
        ControlTest::TearDown();
        CView::removeViewAccess();
    }
    CVizExchange* exchange = nullptr;
    CLevelMeterListener* listenerOf(const char* meter) {
        return at<CLevelMeterListener>((std::string(meter) + ".listener").c_str());
    }
    // One reading as the exchange hands it on.
    static void feed(CLevelMeterListener* l, std::uint32_t channel, double level, double peak,
                     std::uint32_t band = 0, std::uint32_t group = 0, const char* stream = "s") {
        CAudioVizDataMeter record;
        record.channel = channel;
        record.group = group;
        record.element = band;
        record.level = level;
        record.peak = peak;
        static_cast<CVizListener*>(l)->onVizFrame(CString(stream), record);
    }
};

TEST(LevelMeterCombination, CombinesByEveryModeAndNothingWithoutValues) {
    CArray<double> values;
    values.add(0.5);
    values.add(0.25);
    const struct {
        std::uint32_t mode;
        double expected;
    } cases[] = {
        {CLevelMeterListenerOwner::kComboSum, 0.75},
        {CLevelMeterListenerOwner::kComboMax, 0.5},
        {CLevelMeterListenerOwner::kComboMin, 0.25},
        {CLevelMeterListenerOwner::kComboAvg, 0.375},
        {CLevelMeterListenerOwner::kComboRms, std::sqrt((0.25 + 0.0625) / 2.0)},
    };
    for (const auto& c : cases) {
        double result = -1.0;
        EXPECT_TRUE(CLevelMeterListenerOwner::combineValues(values, result, c.mode)) << c.mode;
        EXPECT_NEAR(result, c.expected, 1e-12) << c.mode;
    }
    EXPECT_NEAR(std::sqrt((0.25 + 0.0625) / 2.0), 0.3953, 5e-5);
    CArray<double> none;
    double result = -1.0;
    EXPECT_FALSE(CLevelMeterListenerOwner::combineValues(none, result, CLevelMeterListenerOwner::kComboSum));
    EXPECT_EQ(result, 0.0);

    std::uint32_t mode = 99;
    for (const char* bad : {"", "Sum", "SUM", "mean"}) {
        EXPECT_FALSE(CLevelMeterListenerOwner::parseComboMode(CString(bad), mode)) << bad;
    }
    EXPECT_TRUE(CLevelMeterListenerOwner::parseComboMode(CString("rms"), mode));
    EXPECT_EQ(mode, CLevelMeterListenerOwner::kComboRms);
}

TEST(LevelMeterFormat, AcceptsOnlyOneFloatingPointConversion) {
    const struct {
        const char* format;
        bool safe;
    } cases[] = {
        {"%1.2f", true}, {"%.1f dB", true}, {"%+6.3e", true}, {"100%% %g", true},
        {"%s", false},   {"%n", false},     {"%f %f", false}, {"%*f", false},
        {"%d", false},   {"", false},       {"text", false},  {"%1.2f%", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CLevelMeterBase::isSafeLevelFormat(CString(c.format)), c.safe) << c.format;
    }
}

TEST_F(LevelMeterTest, LevelTextsAndAReplacedFormat) {
    auto* lamp = at<CLevelMeterSimple>("lamp");
    ASSERT_NE(lamp, nullptr);
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {-0.001, "0.00"}, {-222.0, "-222.00"}, {-222.2, "-inf"}, {-300.0, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "-inf"}, {-8.519, "-8.52"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8(lamp->formatLevelText(c.value)), c.text) << c.value;
    }
    // A raw huge value stays inside the buffer.
    EXPECT_EQ(lamp->formatLevelText(1e300).length(), 31);
    // "%s" was replaced, with one log line.
    auto* shortMeter = at<CLevelMeterSimple>("short");
    ASSERT_NE(shortMeter, nullptr);
    EXPECT_EQ(utf8(shortMeter->getOutFormat()), "%1.2f");
    EXPECT_EQ(utf8(shortMeter->formatLevelText(-6.0)), "-6.00");
    // Only the given unsafe format was reported; a missing one is the default.
    int replaced = 0;
    for (const std::string& line : log->lines) replaced += line.find("replaced") != std::string::npos;
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(utf8(at<CLevelMeterSimple>("empty")->getOutFormat()), "%1.2f");
    // Silence after init.
    EXPECT_EQ(utf8(lamp->getAttrStr("sum-value")), "-inf");
    EXPECT_EQ(utf8(lamp->getAttrStr("sum-peak")), "-inf");
}

TEST_F(LevelMeterTest, SummaryIsTheMeanOfTheActiveChannels) {
    auto* lamp = at<CLevelMeterSimple>("lamp");
    CLevelMeterListener* l = listenerOf("lamp");
    ASSERT_NE(l, nullptr);
    feed(l, 0, 0.5, 0.5);
    feed(l, 1, 0.25, 0.3);
    EXPECT_NEAR(lamp->getSummaryLevel(), db(0.375), 1e-9);
    EXPECT_EQ(utf8(lamp->getAttrStr("sum-value")), "-8.52");
    EXPECT_NEAR(lamp->getSummaryPeak(), db(0.5), 1e-9);
    EXPECT_EQ(utf8(lamp->getAttrStr("sum-peak")), "-6.02");
    // rms without channel names: sqrt((0.25 + 0.0625) / 2).
    CLevelMeterListener* r = listenerOf("short");
    feed(r, 0, 0.5, 0.5);
    feed(r, 1, 0.25, 0.25);
    EXPECT_NEAR(at<CLevelMeterSimple>("short")->getSummaryLevel(), db(std::sqrt(0.3125 / 2.0)), 1e-9);
}

TEST_F(LevelMeterTest, FilingOfReadings) {
    auto* lamp = at<CLevelMeterSimple>("lamp");
    CLevelMeterListener* l = listenerOf("lamp");
    ASSERT_NE(l, nullptr);
    double value = 0.0;
    // Never had data.
    EXPECT_FALSE(l->getChannelLevel(-1, false, value));
    EXPECT_EQ(value, -300.0);
    EXPECT_EQ(l->getChannelCount(), 0);

    // Another stream, or a level or peak that is not finite: dropped.
    feed(l, 0, 0.5, 0.5, 0, 0, "other");
    feed(l, 0, std::numeric_limits<double>::quiet_NaN(), 0.5);
    feed(l, 0, 0.5, std::numeric_limits<double>::infinity());
    EXPECT_FALSE(l->isChannelActive(0));

    // Channel 3 makes four slots.
    feed(l, 3, 0.5, 0.5);
    EXPECT_EQ(l->getChannelCount(), 4);
    EXPECT_TRUE(l->getChannelLevel(3, false, value));
    EXPECT_NEAR(value, db(0.5), 1e-12);
    EXPECT_FALSE(l->isChannelActive(0));

    // Fixed band count 4: band 4 is dropped; unfixed the tables grow to 5.
    l->setBandCount(4, true);
    feed(l, 1, 0.5, 0.5, 4);
    EXPECT_FALSE(l->isChannelActive(1));
    EXPECT_EQ(l->getBandCount(), 4);
    l->resetLevels();
    EXPECT_FALSE(l->isBandCountFixed());
    feed(l, 1, 0.5, 0.5, 4);
    EXPECT_TRUE(l->isChannelActive(1));
    EXPECT_EQ(l->getBandCount(), 5);

    // Selected band 2: band 5 dropped, band 2 filed as band 0.
    l->resetLevels();
    lamp->selectedBand = 2;
    feed(l, 0, 0.5, 0.5, 5);
    EXPECT_FALSE(l->isChannelActive(0));
    feed(l, 0, 0.25, 0.25, 2);
    EXPECT_TRUE(l->isChannelActive(0));
    EXPECT_EQ(l->getChannelBandLevels(0).count(), 1);
    EXPECT_EQ(l->getChannelBandLevels(0)[0], 0.25);
    lamp->selectedBand = -1;

    // Frozen: readings ignored, resets do nothing, unfreezing resets once.
    l->setFrozen(true);
    feed(l, 1, 0.125, 0.125);
    EXPECT_FALSE(l->isChannelActive(1));
    EXPECT_EQ(lamp->getLevel(1), -300.0);
    l->resetLevels();
    EXPECT_TRUE(l->isChannelActive(0));
    l->setFrozen(false);
    EXPECT_FALSE(l->isChannelActive(0));
    EXPECT_EQ(lamp->getLevel(0), -300.0);
}

TEST_F(LevelMeterTest, LampLabelsGeometryAndDrawOrder) {
    auto* lamp = at<CLevelMeterSimple>("lamp");
    ASSERT_NE(lamp, nullptr);
    const std::vector<std::string> titles = {"OL", "0", "-6", "-12", "-24", "-48"};
    ASSERT_EQ(lamp->getLabels().count(), 6);
    // Back 4 x 3, label gap 16, row pitch 1.5 x 3 = 4.5.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(utf8(lamp->getLabels()[k]->getAttrStr("title")), titles[std::size_t(k)]);
        char border[32];
        std::snprintf(border, sizeof border, "T%.4f", k * 4.5);
        EXPECT_EQ(utf8(lamp->getLabels()[k]->getAttrStr("outer-border")), border);
    }
    EXPECT_EQ(utf8(lamp->getLabels()[0]->getAttrStr("outer-border")), "T0.0000");
    EXPECT_DOUBLE_EQ(lamp->getAttrDouble("compact-width"), 2 * 4 + 16);
    EXPECT_DOUBLE_EQ(lamp->getAttrDouble("compact-height"), 4.5 * 6);

    // Silence: 12 Back layers, channel 0 top to bottom, then channel 1.
    ASSERT_TRUE(lamp->prepareForFrame());
    const auto& list = lamp->getDrawList();
    ASSERT_EQ(list.count(), 12);
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 6; ++k) {
            const auto& e = list[c * 6 + k];
            EXPECT_EQ(e.x - list[0].x, c * 20) << c << "," << k;
            EXPECT_EQ(e.y - list[0].y, int(std::floor(k * 4.5 + 0.75 + 0.5)) - int(std::floor(0.75 + 0.5)))
                << c << "," << k;
        }
    }
    const std::uint32_t capacity = list.capacity();
    ASSERT_TRUE(lamp->prepareForFrame());
    EXPECT_EQ(lamp->getDrawList().capacity(), capacity);

    // Trailing separator: thresholds 0, -6, 0; empty text: none, height 0.
    auto* shortMeter = at<CLevelMeterSimple>("short");
    ASSERT_EQ(shortMeter->getThresholds().count(), 3);
    EXPECT_EQ(shortMeter->getThresholds()[2], 0.0);
    auto* empty = at<CLevelMeterSimple>("empty");
    EXPECT_EQ(empty->getThresholds().count(), 0);
    EXPECT_EQ(empty->getLabels().count(), 0);
    EXPECT_EQ(empty->getAttrDouble("compact-height"), 0.0);
}

TEST_F(LevelMeterTest, LampIntensities) {
    auto* lamp = at<CLevelMeterSimple>("lamp");
    CLevelMeterListener* l = listenerOf("lamp");
    ASSERT_NE(l, nullptr);
    // -9 dB level, peak at -1 dB: OL dark, row 1 dark, row 2 half, rows 3-5 full.
    feed(l, 0, std::pow(10.0, -9.0 / 20.0), std::pow(10.0, -1.0 / 20.0));
    EXPECT_EQ(lamp->intensity(0, 0), 0.0);
    EXPECT_EQ(lamp->intensity(0, 1), 0.0);
    EXPECT_NEAR(lamp->intensity(0, 2), 0.5, 1e-9);
    for (int k = 3; k < 6; ++k) {
        EXPECT_EQ(lamp->intensity(0, k), 1.0) << k;
    }
    // A peak above 0 dB lights OL; a level exactly at -6 lights row 2 fully.
    feed(l, 1, 0.5, 1.5);
    EXPECT_EQ(lamp->intensity(1, 0), 1.0);
    // Channel 2 changes nothing.
    feed(l, 2, 1.0, 1.0);
    EXPECT_NEAR(lamp->getLevel(0), -9.0, 1e-9);
    // Reset darkens every lamp.
    l->resetLevels();
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(lamp->intensity(c, k), 0.0) << c << "," << k;
        }
    }

    // Gain reduction 0, -3, -6: labels 0, -3, -6; top lamp lit; g = 4.5.
    auto* gr = at<CLevelMeterSimple>("gr");
    ASSERT_EQ(gr->getLabels().count(), 3);
    EXPECT_EQ(utf8(gr->getLabels()[1]->getAttrStr("title")), "-3");
    EXPECT_EQ(utf8(gr->getLabels()[2]->getAttrStr("title")), "-6");
    EXPECT_EQ(gr->intensity(0, 0), 1.0);
    feed(listenerOf("gr"), 0, std::pow(10.0, -4.5 / 20.0), 1.0);
    EXPECT_EQ(gr->intensity(0, 1), 1.0);
    EXPECT_NEAR(gr->intensity(0, 2), 0.5, 1e-9);
    // Colour slots: end row last in gain-reduction mode.
    EXPECT_EQ(gr->getLampSlots()[2], 1);
    EXPECT_EQ(gr->getLampSlots()[1], 5);
    EXPECT_EQ(lamp->getLampSlots()[0], 1);
    EXPECT_EQ(lamp->getLampSlots()[1], 5);
    EXPECT_EQ(lamp->getLampSlots()[2], 3);
}

// What a meter tells the audio side it shows (with each request): its
// lowest lamp as the floor, divided among the bands only where it sums more
// than one, and its lamps where one band per channel lights them: each
// threshold with the least changes of the lamp's share of the level that
// move one of its pixels by a whole level. A gain-reduction meter shows
// every level.
TEST_F(LevelMeterTest, TheFloorAndTheLampsAMeterShows) {
    auto* lamp = at<CLevelMeterSimple>("lamp");
    CLevelMeterListener* l = listenerOf("lamp");
    ASSERT_NE(l, nullptr);
    const CVizListener* shown = l;
    const double lowest = std::pow(10.0, -96.0 / 20.0);
    const std::vector<double> thresholds = {0.0, -6.0, -12.0, -24.0, -48.0, -96.0};
    // The thresholds of the lamps told, and their lower and upper steps.
    auto lamps = [](const CVizListener* listener, std::vector<double>* steps = nullptr) {
        CArray<double> out;
        std::vector<double> values;
        if (!listener->shownLamps(out)) return values;
        for (std::int32_t k = 0; k + 2 < out.count(); k += 3) {
            values.push_back(out[k]);
            if (steps) steps->insert(steps->end(), {out[k + 1], out[k + 2]});
        }
        return values;
    };
    feed(l, 0, 0.5, 0.5);
    ASSERT_EQ(l->getBandCount(), 1);
    EXPECT_NEAR(shown->shownFloor(), lowest, lowest * 1e-12) << "one band: not lowered for a sum";
    EXPECT_EQ(lamps(shown), thresholds);

    feed(l, 0, 0.5, 0.5, 1);
    ASSERT_EQ(l->getBandCount(), 2);
    EXPECT_NEAR(shown->shownFloor(), lowest / 2.0, lowest * 1e-12) << "two bands summed";
    EXPECT_EQ(lamps(shown), std::vector<double>{}) << "a sum of bands lights the lamps";
    lamp->selectedBand = 1;
    EXPECT_NEAR(shown->shownFloor(), lowest, lowest * 1e-12) << "one band selected";
    // Before the lamps' images are made for the window, each step is that
    // of full contrast (1/510); the steps measured: LevelMeterSectorTest.
    std::vector<double> steps;
    EXPECT_EQ(lamps(shown, &steps), thresholds);
    ASSERT_EQ(steps.size(), 12u);
    for (std::size_t k = 2; k < steps.size(); ++k) EXPECT_EQ(steps[k], 1.0 / 510.0) << k;
    lamp->selectedBand = -1;

    const CVizListener* gainReduction = listenerOf("gr");
    ASSERT_NE(gainReduction, nullptr);
    CArray<double> none;
    EXPECT_EQ(gainReduction->shownFloor(), 0.0);
    EXPECT_FALSE(gainReduction->shownLamps(none));
}

TEST_F(LevelMeterTest, InitErrors) {
    const struct {
        const char* tag;
        const char* combo;
        const char* peak;
        const char* error;
    } cases[] = {
        {"test:lm-body", nullptr, "max", "Invalid combo mode."},
        {"test:lm-body", "Sum", "max", "Invalid combo mode."},
        {"test:lm-body", "", "max", "Invalid combo mode."},
        {"test:lm-body", "sum", "Max", "Invalid peak combo mode."},
        {"test:lm-body", "sum", nullptr, "Invalid peak combo mode."},
        {"test:lm-no-listener", "sum", "max", "At least one listener object is required."},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "bad" + std::to_string(n++);
        const std::string error =
            build(c.tag, name.c_str(), {{"combo-mode", c.combo}, {"combo-mode-peak", c.peak}});
        EXPECT_NE(error.find(c.error), std::string::npos) << name << ": " << error;
    }
    // Valid modes; the plain child before the listener uses up no index.
    CLevelMeterSimple* good = nullptr;
    ASSERT_EQ(build("test:lm-body", "good", {{"combo-mode", "rms"}, {"combo-mode-peak", "min"}}, &good), "");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->comboMode, CLevelMeterListenerOwner::kComboRms);
    EXPECT_EQ(good->peakComboMode, CLevelMeterListenerOwner::kComboMin);
    ASSERT_EQ(good->listeners.count(), 1);
    EXPECT_EQ(good->listeners[0]->getOwnerIndex(), 0);
}

TEST_F(LevelMeterTest, RoutingListSlots) {
    // Items "1", "2", ":": audio channels 0, 1 and 9.
    CLevelMeterListener* l = listenerOf("routed");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->getChannelCount(), 3);
    const struct {
        std::uint32_t channel;
        std::int32_t slot;  // -1: dropped
    } cases[] = {{9, 2}, {0, 0}, {1, 1}, {5, -1}, {8, -1}, {10, -1}, {58, -1}};
    for (const auto& c : cases) {
        l->resetLevels();
        feed(l, c.channel, 0.5, 0.5);
        EXPECT_EQ(l->getChannelCount(), 3) << c.channel;
        for (std::int32_t slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(l->isChannelActive(slot), slot == c.slot) << c.channel << " slot " << slot;
        }
    }
}

TEST_F(LevelMeterTest, OtherGroupsPassOnlyWithShowAll) {
    auto* meter = at<CLevelMeterSimple>("grouped");
    CLevelMeterListener* a = at<CLevelMeterListener>("grouped.a");
    CLevelMeterListener* b = at<CLevelMeterListener>("grouped.b");
    ASSERT_NE(b, nullptr);
    const struct {
        bool showAll;
        std::uint32_t group;
        bool filedA;  // plain listener
        bool filedB;  // "is-ignore-all-channel-meters"
    } cases[] = {
        {false, 0, true, true},
        {false, 1, false, false},
        {true, 1, true, false},
        {true, 0, true, true},
    };
    for (const auto& c : cases) {
        meter->showAllChannels = c.showAll;
        for (CLevelMeterListener* l : {a, b}) {
            l->resetLevels();
            feed(l, 0, 0.5, 0.5, 0, c.group);
        }
        EXPECT_EQ(a->isChannelActive(0), c.filedA) << c.showAll << "," << c.group;
        EXPECT_EQ(b->isChannelActive(0), c.filedB) << c.showAll << "," << c.group;
    }
}

TEST_F(LevelMeterTest, SurroundWeightsAndTheLowFrequencyChannel) {
    // Names "ls", "rs", "LFE"; rms with 1.41 on the surround channels and
    // the LFE channel left out: sqrt((0.25 + 0.0625) x 1.41 / 2) = 0.4694.
    auto* meter = at<CLevelMeterSimple>("surround");
    CLevelMeterListener* l = listenerOf("surround");
    ASSERT_NE(l, nullptr);
    feed(l, 0, 0.5, 0.5);
    feed(l, 1, 0.25, 0.25);
    feed(l, 2, 1.0, 1.0);
    const double expected = std::sqrt(0.3125 * 1.41 / 2.0);
    EXPECT_NEAR(expected, 0.4694, 5e-5);
    EXPECT_NEAR(meter->getSummaryLevel(), db(expected), 1e-9);
    EXPECT_EQ(utf8(meter->getAttrStr("sum-value")), "-6.57");
    // The loud LFE channel is not in the peak either.
    EXPECT_NEAR(meter->getSummaryPeak(), db(0.5), 1e-9);
}

TEST_F(LevelMeterTest, ExpiryOnTheHeadlessClock) {
    auto* meter = at<CLevelMeterSimple>("expiring");
    CLevelMeterListener* l = listenerOf("expiring");
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->getTimer(), nullptr);
    EXPECT_EQ(listenerOf("no-timer")->getTimer(), nullptr);
    ASSERT_TRUE(exchange->isActive());
    advance(10);

    // Channel 0 at 0 ms, channel 1 at 30 ms; timeout 50 ms.
    feed(l, 0, 0.5, 0.5);
    feed(listenerOf("no-timer"), 0, 0.5, 0.5);
    advance(30);
    feed(l, 1, 0.25, 0.25);
    EXPECT_EQ(utf8(meter->getAttrStr("sum-value")), "-8.52");
    advance(30);
    // Channel 0 went quiet; channel 1 and band 0 live on: no reset.
    EXPECT_FALSE(l->isChannelActive(0));
    EXPECT_TRUE(l->isChannelActive(1));
    EXPECT_TRUE(l->isBandActive(0));
    EXPECT_NEAR(meter->getLevel(1), db(0.25), 1e-9);

    // While the exchange is stopped nothing expires.
    exchange->onStopViz();
    for (int i = 0; i < 5; ++i) advance(30);
    EXPECT_TRUE(l->isChannelActive(1));
    EXPECT_TRUE(l->isBandActive(0));
    exchange->onStartViz();
    advance(30);
    // Last band and last channel expired: reset, summary silent.
    EXPECT_FALSE(l->isChannelActive(1));
    EXPECT_FALSE(l->isBandActive(0));
    EXPECT_EQ(utf8(meter->getAttrStr("sum-value")), "-inf");
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(meter->intensity(1, k), 0.0) << k;
    }
    // Without a timer a channel never expires.
    EXPECT_TRUE(listenerOf("no-timer")->isChannelActive(0));
}

TEST_F(LevelMeterTest, ExpiryTellsTheOwnerOnceThenResets) {
    CLevelMeterSimple* made = nullptr;
    ASSERT_EQ(build("test:lm-recorded-body", "recorded", {}, &made), "");
    auto* meter = dynamic_cast<RecordingLevelMeter*>(made);
    ASSERT_NE(meter, nullptr);
    CLevelMeterListener* l = listenerOf("recorded");
    ASSERT_NE(l, nullptr);
    advance(10);
    feed(l, 0, 0.9, 0.9);
    feed(l, 1, 0.9, 0.9);
    EXPECT_GT(meter->intensity(0, 1), 0.0);
    meter->notices.clear();
    // Timeout 50 ms: nothing before it, then the band notice of the expiry,
    // and the reset's channel and band notices, once.
    advance(30);
    EXPECT_TRUE(meter->notices.empty()) << ::testing::PrintToString(meter->notices);
    for (int i = 0; i < 4; ++i) advance(30);
    EXPECT_EQ(meter->notices, (std::vector<std::string>{"band -1 " + std::to_string(-1.0),
                                                        "channel -1 " + std::to_string(0.0),
                                                        "band -1 " + std::to_string(-1.0)}));
    for (int c = 0; c < 2; ++c) {
        EXPECT_FALSE(l->isChannelActive(c)) << c;
        EXPECT_EQ(meter->intensity(c, 1), 0.0) << c;
    }
}

}  // namespace
