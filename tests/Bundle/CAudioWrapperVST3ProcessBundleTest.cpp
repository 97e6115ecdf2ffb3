// Processing, parameters, the program list and the channel context across
// the module boundary, as a host sees them.

#include <cmath>
#include <string>
#include <vector>

#include "BundleTestSupport.h"
#include "VST3HostProcess.h"

using namespace bundletest;

namespace {

constexpr double kRate = 48000.;
// 480 frames at 48 kHz is 10 ms per block, so the four blocks of render cover 40 ms, 1920 frames
// per channel.
constexpr int32 kBlock = 480;

class BundleProcess : public ::testing::Test {
protected:
    void SetUp() override {
        loaded.load();
        ASSERT_TRUE(loaded.module);
    }

    // Four blocks of a stereo signal with "Depth" automated, in 32-bit or
    // 64-bit samples; the output of both channels, block after block.
    std::vector<double> render(bool use64, bool automate) {
        std::vector<double> out;
        // A fresh context for each render call, so its timers start from none. It is released only
        // after the instance is gone and its timer count is checked to be zero.
        context = new vst3host::HostRunLoopApplication;
        auto plugin = loaded.create(nullptr, context);
        // Without an instance the result is empty, which ThirtyTwoAndSixtyFourBitBlocksAgree then
        // fails on with its emptiness check.
        if (!plugin) return out;
        EXPECT_EQ(plugin->setBusArrangements({SpeakerArr::kStereo}, {SpeakerArr::kStereo}), kResultTrue);
        EXPECT_EQ(plugin->processor()->canProcessSampleSize(use64 ? kSample64 : kSample32), kResultTrue);
        // The sample size set up here must match the one checked just above and the buffers made
        // below; use64 chooses all three.
        plugin->setupProcessing(kRate, kBlock, use64 ? kSample64 : kSample32);
        plugin->setActive(true);
        plugin->setProcessing(true);
        vst3host::ParamDesc depth;
        EXPECT_TRUE(vst3host::findParameter(plugin->controller(), "Depth", depth));
        vst3host::ProcessBuffers buffers(2, 2, kBlock, use64);
        vst3host::HostParameterChanges changes;
        std::vector<double> in(kBlock);
        for (int32 block = 0; block < 4; ++block) {
            for (int32 c = 0; c < 2; ++c) {
                for (int32 i = 0; i < kBlock; ++i) {
                    // The time runs on across blocks (block 1 starts at frame 480), so each
                    // channel gets one unbroken sine: 200 Hz on channel 0 and 300 Hz on channel 1,
                    // at amplitude 0.5.
                    const double t = double(block * kBlock + i) / kRate;
                    in[size_t(i)] = 0.5 * std::sin(2. * M_PI * (c ? 300. : 200.) * t);
                }
                buffers.setInput(c, in.data(), kBlock);
            }
            // The queue is emptied before every block so points do not pile up; the 64 points, 7
            // frames apart, end at frame 441 inside the 480-frame block, rising from 0.2 to 0.83.
            changes.clear();
            if (automate)
                for (int32 i = 0; i < 64; ++i) changes.addPoint(depth.id, i * 7, 0.2 + 0.01 * i);
            EXPECT_EQ(buffers.process(plugin->processor(), kBlock, &changes), kResultOk);
            // Running the context's timers after each block gives whatever the instance scheduled
            // on it a turn between blocks, as a host's loop would.
            context->runTimers();
            // Output goes block by block, channel 0's 480 samples then channel 1's, so out ends
            // with 4 × 2 × 480 = 3840 values.
            for (int32 c = 0; c < 2; ++c)
                for (int32 i = 0; i < kBlock; ++i) out.push_back(buffers.output(c, i));
        }
        if (automate) {
            // The last point of the queue (thinning keeps it) is the value.
            EXPECT_DOUBLE_EQ(plugin->controller()->getParamNormalized(depth.id), 0.2 + 0.01 * 63);
        }
        // The instance is switched off and destroyed before timerCount is read, so that any timers
        // it registered have been removed by then.
        plugin->setProcessing(false);
        plugin->setActive(false);
        plugin.reset();
        EXPECT_EQ(context->timerCount(), 0);
        context->release();
        return out;
    }

    LoadedModule loaded;
    vst3host::HostRunLoopApplication* context = nullptr;
};

}  // namespace

TEST_F(BundleProcess, ThirtyTwoAndSixtyFourBitBlocksAgree) {
    const std::vector<double> out32 = render(false, true);
    const std::vector<double> out64 = render(true, true);
    ASSERT_EQ(out32.size(), out64.size());
    ASSERT_FALSE(out32.empty());
    // The input alone carries about 3840 × 0.125 = 480 of energy; more than 10 shows the output is
    // not near silence.
    double energy = 0., maxDiff = 0.;
    for (size_t i = 0; i < out32.size(); ++i) {
        energy += out64[i] * out64[i];
        maxDiff = std::max(maxDiff, std::fabs(out32[i] - out64[i]));
    }
    EXPECT_GT(energy, 10.);
    // The same graph on the same signal; 32-bit samples differ only by
    // their rounding (and the instance's own denormal noise).
    EXPECT_LT(maxDiff, 1e-5);
    // Automation changes the sound.
    const std::vector<double> plain = render(true, false);
    // Both runs use 64-bit samples, so the only difference left between plain and out64 is the
    // Depth automation.
    double automationDiff = 0.;
    for (size_t i = 0; i < plain.size(); ++i) automationDiff = std::max(automationDiff, std::fabs(plain[i] - out64[i]));
    EXPECT_GT(automationDiff, 1e-3);
}

TEST_F(BundleProcess, ParametersProgramsAndUnitAsTheHostSeesThem) {
    // The test holds its own reference to the handler and drops it last, after the instance is
    // gone.
    vst3host::HostComponentHandler* handler = new vst3host::HostComponentHandler;
    auto plugin = loaded.create(handler);
    ASSERT_TRUE(plugin);
    IEditController* controller = plugin->controller();
    const std::vector<vst3host::ParamDesc> params = vst3host::listParameters(controller);
    ASSERT_GE(params.size(), 2u);
    // The last entry, the program parameter, is left out here and checked separately. Every other
    // id must equal its index (0, 1, 2, …), have a title and be automatable.
    for (size_t i = 0; i + 1 < params.size(); ++i) {
        EXPECT_EQ(params[i].id, ParamID(i));
        EXPECT_FALSE(params[i].title.empty());
        EXPECT_EQ(params[i].flags & ParameterInfo::kCanAutomate, ParameterInfo::kCanAutomate);
    }
    vst3host::ParamDesc bypass;
    ASSERT_TRUE(vst3host::findParameter(controller, "Bypass", bypass));
    EXPECT_EQ(bypass.flags, 65537);
    EXPECT_EQ(bypass.stepCount, 1);
    EXPECT_EQ(params.back().id, 999u);
    EXPECT_EQ(params.back().title, "Program");
    EXPECT_EQ(params.back().flags, 0x8008);

    // Value texts and parsing through the host calls.
    vst3host::ParamDesc freq;
    ASSERT_TRUE(vst3host::findParameter(controller, "freq", freq));
    // A round trip: the text shown for 0.5 must parse back to within 1e-3, which allows for the
    // rounding in the displayed text.
    const std::string text = vst3host::paramText(controller, freq.id, 0.5);
    double back = -1.;
    ASSERT_TRUE(vst3host::paramValueOf(controller, freq.id, text, back));
    EXPECT_NEAR(back, 0.5, 1e-3);

    // The program list: one unit "Root" with list 999.
    const std::vector<std::string> programs = vst3host::listPrograms(controller);
    ASSERT_FALSE(programs.empty());
    // The program parameter's stepCount + 1 is the number of programs; for example, 3 steps give 4
    // programs.
    EXPECT_EQ(programs.size(), size_t(params.back().stepCount + 1));
    EXPECT_EQ(vst3host::findProgram(controller, programs.back()), int32(programs.size() - 1));
    EXPECT_TRUE(vst3host::selectProgram(controller, int32(programs.size() - 1)));
    void* face = nullptr;
    // queryInterface adds a reference to the unit interface, which is released once the unit has
    // been checked.
    ASSERT_EQ(controller->queryInterface(IUnitInfo::iid, &face), kResultOk);
    IUnitInfo* units = static_cast<IUnitInfo*>(face);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(vst3host::utf8Of(unit.name), "Root");
    EXPECT_EQ(unit.programListId, 999);
    units->release();

    // The channel context is taken (its track name is checked in-process).
    ASSERT_EQ(controller->queryInterface(ChannelContext::IInfoListener::iid, &face), kResultOk);
    auto* listener = static_cast<ChannelContext::IInfoListener*>(face);
    vst3host::HostAttributeList* list = new vst3host::HostAttributeList;
    // A name with non-ASCII characters exercises the UTF-16 text path through the attribute list.
    list->setText(ChannelContext::kChannelNameKey, u"Vocals \u00E9\u4E2D");
    EXPECT_EQ(listener->setChannelContextInfos(list), kResultOk);
    list->release();
    listener->release();
    // The instance goes before the handler it was created with, which is released last.
    plugin.reset();
    handler->release();
}
