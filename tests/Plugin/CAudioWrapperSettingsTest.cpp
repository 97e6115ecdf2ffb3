// The instance settings: start and stop of processing, the oversampling
// mode, the latency acknowledgement, the host facts as "host-..." parameters
// and the editor window's size and scale.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Core/CUIScaleSetting.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/WrapperParamSupport.h"

using namespace wrappertest;

namespace {

CAudioParam* paramOf(CTestAudioWrapper& w, const char* name) { return w.collector()->getParam(CString(name)); }

// Returns NaN when the parameter holds no numbers, so any EXPECT_EQ against an expected mode or
// flag fails instead of reading past an empty vector.
double firstNumber(CAudioParam* param) {
    const std::vector<double> v = numbersOf(param);
    return v.empty() ? std::nan("") : v[0];
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and stop of processing
// ---------------------------------------------------------------------------

TEST(CAudioWrapperSettings, StartAndStopRunOnceEachWay) {
    // What the editors are told, with the visualisation running only while
    // processing, and always.
    struct Case {
        // Copied into vizAlwaysActive before the editor link is made, so the link sees the chosen
        // visualisation setting from the start.
        bool alwaysActive;
        // The names the editors should receive, in order, after a real start and after a real
        // stop; postInit is expected to send the start list followed by the stop list.
        std::vector<std::string> start, stop;
    };
    // When the visualisation runs only while processing, a start sends start-viz then clear-client
    // and a stop sends stop-viz. When it is always active, a start sends only start-viz and a stop
    // sends clear-client.
    const Case cases[] = {
        {false, {"start-viz", "clear-client"}, {"stop-viz"}},
        {true, {"start-viz"}, {"clear-client"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alwaysActive ? "always active" : "active while processing");
        CTestAudioWrapper w;
        ASSERT_EQ(errorLines(w.init()), "");
        w.vizAlwaysActive = c.alwaysActive;
        linktest::EditorLink editor(w);
        // Ticks the link so queued messages are delivered, keeps only the three names of interest,
        // then clears the recorder so each call reports only what arrived since the previous call.
        auto told = [&] {
            editor.tick();
            const auto names = editor.recorder.names(linktest::kToEditor, {"start-viz", "stop-viz", "clear-client"});
            editor.recorder.clear();
            return names;
        };
        // Drains whatever the link's own setup produced, so the next call counts postInit's
        // messages alone.
        told();
        // For the always-active case this gives {"start-viz", "clear-client"}: the start list
        // followed by the stop list.
        std::vector<std::string> both = c.start;
        both.insert(both.end(), c.stop.begin(), c.stop.end());
        // postInit starts and stops once.
        w.postInit();
        EXPECT_EQ(told(), both);
        EXPECT_FALSE(w.env->isProcessingActive());

        const double t0 = w.env->streamTime;
        // Each real start or stop renders one silent sample and advances streamTime by
        // 1/sampleRate; the repeated calls below must not advance it.
        const double sample = 1.0 / w.env->sampleRate;

        w.startProcessing();
        EXPECT_TRUE(w.env->isProcessingActive());
        EXPECT_EQ(told(), c.start);
        EXPECT_DOUBLE_EQ(w.env->streamTime, t0 + sample);  // one silent sample

        // A second start changes nothing: no message, no silent sample.
        w.startProcessing();
        EXPECT_EQ(told(), std::vector<std::string>());
        EXPECT_DOUBLE_EQ(w.env->streamTime, t0 + sample);

        w.stopProcessing();
        EXPECT_FALSE(w.env->isProcessingActive());
        EXPECT_EQ(told(), c.stop);
        // The stop renders the second silent sample, so streamTime is two samples past t0; the
        // repeated stop below leaves it there.
        EXPECT_DOUBLE_EQ(w.env->streamTime, t0 + 2 * sample);

        w.stopProcessing();
        EXPECT_EQ(told(), std::vector<std::string>());
        EXPECT_DOUBLE_EQ(w.env->streamTime, t0 + 2 * sample);
    }
}

TEST(CAudioWrapperSettings, StartAndStopRestoreTheControlWord) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    // The floating-point control word read before processing starts must be the same after
    // startProcessing and after stopProcessing.
    const std::uint32_t before = CAudioWrapper::CFpModeGuard::readControlWord();
    w->startProcessing();
    EXPECT_EQ(CAudioWrapper::CFpModeGuard::readControlWord(), before);
    w->stopProcessing();
    EXPECT_EQ(CAudioWrapper::CFpModeGuard::readControlWord(), before);
}

// ---------------------------------------------------------------------------
// Oversampling
// ---------------------------------------------------------------------------

TEST(CAudioWrapperSettings, OfflineOversamplingFollowsLevelRateAndForce) {
    // A temporary app data store; the cases write its "oversampling-level" group item and
    // "force-auto-oversampling" local item, so ok() must hold before any case runs.
    CTempAppData appData;
    ASSERT_TRUE(appData.ok());
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    // The chosen mode is mirrored into this parameter, and each case checks both the field and the
    // parameter.
    CAudioParam* modeParam = paramOf(*w, "plugin.modMain.host-oversampling-mode");

    struct Case {
        const char* level;
        const char* force;
        double rate;
        int mode;
    };
    // Level "1" gives mode 2 at 44100 Hz, 1 at 72000 or 96000 Hz, and 0 at 144000 or 192000 Hz.
    // Level "3" gives 3 at 44100 Hz. Force "1" gives -2 at any level. "junk" behaves like level 1
    // and "maybe" like force off. "-7" gives 0, the largest int gives 3, and "0x2" at 48000 Hz
    // gives 3.
    const Case cases[] = {
        {"1", "0", 44100.0, 2},        {"1", "0", 96000.0, 1},   {"1", "0", 192000.0, 0},
        {"1", "0", 72000.0, 1},        {"1", "0", 144000.0, 0},  {"3", "0", 44100.0, 3},
        {"1", "1", 44100.0, -2},       {"2", "1", 96000.0, -2},  {"junk", "0", 44100.0, 2},
        {"-7", "0", 44100.0, 0},       {"2147483647", "0", 44100.0, 3}, {"1", "maybe", 44100.0, 2},
        {"0x2", "0", 48000.0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " / " + c.force + " @ " + std::to_string(c.rate));
        appData.setGroup("oversampling-level", c.level);
        appData.setLocal("force-auto-oversampling", c.force);
        w->setSampleRate(c.rate);
        w->oversamplingMode = 99;  // so that every case writes
        // Passing true selects the offline rule, which reads the level and force items above.
        w->updateOversampling(true);
        EXPECT_EQ(w->oversamplingMode, c.mode);
        EXPECT_EQ(firstNumber(modeParam), double(c.mode));
    }
}

TEST(CAudioWrapperSettings, RealTimeModeIsWrittenOnlyWhenItChanges) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    CAudioParam* modeParam = paramOf(*w, "plugin.modMain.host-oversampling-mode");
    // "auto-oversampling-rtmode" 1 gives mode 0, which the instance has.
    EXPECT_EQ(w->autoOversamplingRtMode, 1);
    EXPECT_EQ(w->oversamplingMode, 0);
    // Counts writes to the mode parameter made through the collector from this point on.
    CWriteCounter writes(w->collector(), modeParam);
    // autoOversamplingRtMode 1 maps to mode 0, which the instance already holds, so the real-time
    // path must write nothing.
    w->updateOversampling(false);
    EXPECT_EQ(writes.count, 0);

    // A mode that differs from the real-time one forces exactly one write, back to 0.
    w->oversamplingMode = 3;
    w->updateOversampling(false);
    EXPECT_EQ(writes.count, 1);
    EXPECT_EQ(w->oversamplingMode, 0);
    EXPECT_EQ(firstNumber(modeParam), 0.0);
}

TEST(CAudioWrapperSettings, OfflineModeWritesHostOfflineOnChangeOnly) {
    CTempAppData appData;
    ASSERT_TRUE(appData.ok());
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    CAudioParam* offlineParam = paramOf(*w, "plugin.modMain.host-offline");
    CWriteCounter writes(w->collector(), offlineParam);

    // Entering offline mode writes host-offline 1 and reruns the offline oversampling rule. A
    // second call with the same value must write nothing, and leaving offline mode writes 0 and
    // returns the mode to 0.
    w->setOfflineMode(true);
    EXPECT_EQ(firstNumber(offlineParam), 1.0);
    EXPECT_EQ(w->oversamplingMode, 2);  // level "1" at 44100 Hz
    w->setOfflineMode(true);
    EXPECT_EQ(writes.count, 1);

    w->setOfflineMode(false);
    EXPECT_EQ(firstNumber(offlineParam), 0.0);
    EXPECT_EQ(w->oversamplingMode, 0);
    EXPECT_EQ(writes.count, 2);
}

// ---------------------------------------------------------------------------
// Latency and host facts
// ---------------------------------------------------------------------------

TEST(CAudioWrapperSettings, LatencyChangeIsRaisedUntilTheHostReadsIt) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    CAudioParam* changeParam = paramOf(*w, "plugin.modMain.host-latency-change");

    // The first read after construction writes 0.0 too.
    {
        // Scoped so that this counter sees only the first acknowledgement, which writes 0.0 even
        // though the flag already reads 0.
        CWriteCounter writes(w->collector(), changeParam);
        w->acknowledgeLatency();
        EXPECT_EQ(writes.count, 1);
    }
    EXPECT_EQ(firstNumber(changeParam), 0.0);

    // Repeated changes raise the same flag to 1.0 and clear latencyAcknowledged until the host
    // acknowledges.
    w->onLatencyChanged();
    w->onLatencyChanged();
    EXPECT_EQ(firstNumber(changeParam), 1.0);
    EXPECT_FALSE(w->latencyAcknowledged);

    CWriteCounter writes(w->collector(), changeParam);
    w->acknowledgeLatency();
    EXPECT_EQ(firstNumber(changeParam), 0.0);
    EXPECT_TRUE(w->latencyAcknowledged);
    // A second acknowledgement with nothing pending writes nothing, so the count stays at 1.
    w->acknowledgeLatency();
    EXPECT_EQ(writes.count, 1);
}

TEST(CAudioWrapperSettings, HostFactsBecomeHostParameters) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    CAudioParam* trackParam = paramOf(*w, "plugin.modMain.host-track-name");
    CWriteCounter trackWrites(w->collector(), trackParam);
    w->setHostTrackName(CString("Vocals"));
    EXPECT_EQ(toStd(trackParam->getStringValue(0, 0)), "Vocals");
    // Setting the same track name again must not write the parameter a second time.
    w->setHostTrackName(CString("Vocals"));
    EXPECT_EQ(trackWrites.count, 1);

    // The sample rate: stored, the layout flagged, the editors told once.
    linktest::EditorLink editor(*w);
    editor.tick();
    // Taken as a baseline because the link's setup may already have told the editors a sample
    // rate.
    const int told = editor.recorder.count(linktest::kToEditor, "update-sample-rate");
    // Cleared here so the check below shows that setSampleRate raises the flag itself.
    w->channelLayoutChanged = false;
    w->setSampleRate(96000.0);
    // The repeated rate must not tell the editors again, so the count rises by exactly one.
    w->setSampleRate(96000.0);
    EXPECT_EQ(w->getSampleRate(), 96000.0);
    EXPECT_TRUE(w->channelLayoutChanged);
    editor.tick();
    EXPECT_EQ(editor.recorder.count(linktest::kToEditor, "update-sample-rate"), told + 1);
    EXPECT_EQ(editor.client->getSampleRate(), 96000.0);

    // Tempo and recording only with their switches (off in the shipped set).
    w->setHostTempo(120.0);
    w->setHostRecording(true);
    // With useHostTempo and useHostRecording off, the host values are ignored and the last values
    // keep their defaults.
    EXPECT_EQ(w->lastHostTempo, 0.0);
    EXPECT_FALSE(w->lastHostRecording);
    w->useHostTempo = true;
    w->useHostRecording = true;
    w->setHostTempo(120.0);
    w->setHostRecording(true);
    EXPECT_EQ(w->lastHostTempo, 120.0);
    EXPECT_TRUE(w->lastHostRecording);
}

// ---------------------------------------------------------------------------
// Window size and UI scale
// ---------------------------------------------------------------------------

TEST(CAudioWrapperSettings, UIScaleIsReadCheckedAndBounded) {
    CTempAppData appData;
    ASSERT_TRUE(appData.ok());
    EXPECT_EQ(CUIScaleSetting::read(), 1.0);  // no item: the default
    struct Case {
        const char* text;
        double scale;
    };
    // A comma works as the decimal separator. Unparsable, empty, overflowing, NaN, infinite or
    // trailing-text values fall back to 1.0. Finite values are bounded to the range 0.5 to 4.0, so
    // "0" and "-2" give 0.5 and "100" gives 4.0.
    const Case cases[] = {{"1.5", 1.5},  {"1,25", 1.25}, {"abc", 1.0}, {"", 1.0},     {"1e999", 1.0},
                          {"nan", 1.0},  {"-inf", 1.0},  {"0", 0.5},   {"-2", 0.5},   {"0.1", 0.5},
                          {"100", 4.0},  {"4", 4.0},     {"0.5", 0.5}, {"1.5x", 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        appData.setLocal("ui-scale", c.text);
        EXPECT_EQ(CUIScaleSetting::read(), c.scale);
    }
}

TEST(CAudioWrapperSettings, WindowSizeIsTheParameterTimesTheScale) {
    CTempAppData appData;
    ASSERT_TRUE(appData.ok());
    appData.setLocal("ui-scale", "1.5");
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    // The data set's "main-window-size" is 748, 192.
    EXPECT_EQ(w->uiScale, 1.5);
    // 748 × 1.5 = 1122 and 192 × 1.5 = 288.
    EXPECT_EQ(w->getWindowSize().width, 1122);
    EXPECT_EQ(w->getWindowSize().height, 288);
    std::int32_t minW = 0, minH = 0;
    EXPECT_TRUE(w->getMinWindowSize(&minW, &minH));
    EXPECT_EQ(minW, 840);  // 560 x 1.5
    EXPECT_EQ(minH, 216);  // 144 x 1.5

    appData.setLocal("ui-scale", "not a number");
    // prepareWindowSize reads the scale again. The unreadable text gives 1.0, so the window
    // returns to the parameter's own 748 × 192.
    w->prepareWindowSize();
    EXPECT_EQ(w->getWindowSize().width, 748);
    EXPECT_EQ(w->getWindowSize().height, 192);

    // Below the project's minimum (560 x 144) the minimum holds.
    CAudioParam* sizeParam = paramOf(*w, "plugin.modMain.main-window-size");
    // Writing the parameter resizes the window straight away, and the minimum then wins on both
    // sides.
    writeNumbers(sizeParam, {200.0, 100.0});
    EXPECT_EQ(w->getWindowSize().width, 560);
    EXPECT_EQ(w->getWindowSize().height, 144);
}

TEST(CAudioWrapperSettings, HostResizeRoundsTwiceThroughTheParameter) {
    CTempAppData appData;
    ASSERT_TRUE(appData.ok());
    appData.setLocal("ui-scale", "1.5");
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    CAudioParam* sizeParam = paramOf(*w, "plugin.modMain.main-window-size");
    // The host size is divided by the scale and rounded before it is stored: 1000 / 1.5 ≈ 666.67
    // gives 667, and 300 / 1.5 gives 200.
    w->setWindowSize(1000, 300);
    EXPECT_EQ(numbersOf(sizeParam), (std::vector<double>{667.0, 200.0}));
    // The listener applied the parameter: 667 x 1.5 = 1000.5 rounds up.
    EXPECT_EQ(w->getWindowSize().width, 1001);
    EXPECT_EQ(w->getWindowSize().height, 300);

    // Without window resizing nothing is written.
    w->useWindowResizing = false;
    // With resizing off, the host size is dropped, and applying the parameter reports false.
    w->setWindowSize(1500, 600);
    EXPECT_EQ(numbersOf(sizeParam), (std::vector<double>{667.0, 200.0}));
    EXPECT_FALSE(w->applyWindowSizeParam());
}

TEST(CAudioWrapperSettings, WindowSizeFromDamagedDataIsRefusedOrBounded) {
    auto w = makeBoundWrapper();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->uiScale, 1.0);  // the product store has no "ui-scale"
    CAudioParam* sizeParam = paramOf(*w, "plugin.modMain.main-window-size");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Not a number, or infinite: refused; the window keeps its size.
    writeNumbers(sizeParam, {900.0, 400.0});
    ASSERT_EQ(w->getWindowSize().width, 900);
    for (const std::vector<double>& bad :
         {std::vector<double>{nan, 400.0}, std::vector<double>{900.0, inf}, std::vector<double>{-inf, -inf}}) {
        writeNumbers(sizeParam, bad);
        EXPECT_FALSE(w->applyWindowSizeParam());
        EXPECT_EQ(w->getWindowSize().width, 900);
        EXPECT_EQ(w->getWindowSize().height, 400);
    }
    // At initialisation a refused size counts as unset: 400 x 300, raised
    // to the minimum width 560.
    w->prepareWindowSize();
    EXPECT_EQ(w->getWindowSize().width, 560);
    EXPECT_EQ(w->getWindowSize().height, 300);

    // Far too large: bounded to 8192 units a side.
    writeNumbers(sizeParam, {1.0e12, 5.0e9});
    EXPECT_EQ(w->getWindowSize().width, 8192);
    EXPECT_EQ(w->getWindowSize().height, 8192);

    // A host size far outside is bounded before it is stored.
    w->setWindowSize(-5, 2000000000);
    const std::vector<double> stored = numbersOf(sizeParam);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_GE(stored[0], 32.0);
    EXPECT_LE(stored[1], 8192.0);
}
