// The instance's main-thread work in a host: the run loop that the
// initialize context (else the factory's host context) offers drives it;
// without one, the host's controller calls run it.

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Platform/VST3/PluginFactory.h"
#include "Platform/VST3/RecordingRunLoop.h"
#include "VST3AdaptorTestSupport.h"

using namespace vst3adaptortest;

namespace {

constexpr double kAudioWrapperVST3HostLoopRate = 48000.;

TEST(VST3HostLoop, WithoutAHostLoopControllerCallsDeliverTheDeferredWork) {
    Adaptor host;
    host.prepare(kAudioWrapperVST3HostLoopRate, 512, kSample32);
    EXPECT_TRUE(host.plugin->getLoopDriver().isAttached());
    EXPECT_FALSE(host.plugin->getLoopDriver().isHostDriven());
    host.handler.calls.clear();

    // A latency change marked by the audio thread.
    host.plugin->onLatencyChanged();
    EXPECT_EQ(host.handler.count('r'), 0);
    EXPECT_EQ(host.controller->getParameterCount(), host.exportedCount() + 1);
    ASSERT_EQ(host.handler.count('r'), 1);
    EXPECT_EQ(host.handler.calls.back().id, kLatencyChanged);

    // A parameter write by a thread that leaves its host report to the
    // main thread: the plain value of 0.25 written back after 0.75.
    const int32 depth = host.idOf("Depth");
    ASSERT_GE(depth, 0);
    CAudioExtParam* ext = host.ext(depth);
    const double plain = plainAt(ext, 0.25);
    ext->setNormalized(0.75);
    EXPECT_EQ(host.handler.count('p'), 0) << "the instance's own writes are no host report";
    writeLeavingReportPending(ext, plain);
    EXPECT_EQ(host.handler.count('p'), 0);
    host.controller->getParamNormalized(ParamID(depth));
    ASSERT_EQ(host.handler.count('p'), 1);
    EXPECT_EQ(host.handler.calls.back().id, depth);
    EXPECT_NEAR(host.handler.calls.back().value, 0.25, 1e-9);
}

TEST(VST3HostLoop, TheInitializeContextsRunLoopDrivesTheInstance) {
    vst3test::RecordingRunLoop loop;
    {
        Adaptor host(&loop);
        EXPECT_EQ(host.plugin->getLoopDriver().getHostLoop(), &loop);
        EXPECT_TRUE(host.plugin->getLoopDriver().isHostDriven());
        EXPECT_EQ(loop.events.size(), 1u) << "the loop's wake-up descriptor";
        EXPECT_EQ(loop.timerMs(), 50u) << "the latency check";
        host.plugin->onLatencyChanged();
        host.controller->getParameterCount();
        EXPECT_EQ(host.handler.count('r'), 0) << "the host loop delivers, not the controller calls";
        loop.fireTimers();
        EXPECT_EQ(host.handler.count('r'), 1);
    }
    EXPECT_TRUE(loop.events.empty());
    EXPECT_TRUE(loop.timers.empty());
    EXPECT_EQ(loop.refs, 1u);
    EXPECT_TRUE(loop.allCallsOn(pthread_self()));
}

TEST(VST3HostLoop, TheFactorysHostContextStandsInForAContextWithoutALoop) {
    vst3test::RecordingRunLoop loop;
    PFactoryInfo info{};
    auto* factory = new PluginFactory(info);
    factory->setHostContext(&loop);
    {
        Adaptor host;  // a host application without a run loop
        EXPECT_EQ(host.plugin->getLoopDriver().getHostLoop(), &loop);
        EXPECT_EQ(loop.timerMs(), 50u);
    }
    EXPECT_TRUE(loop.timers.empty());
    factory->release();
    EXPECT_EQ(PluginFactory::acquireSharedHostContext(), nullptr);
    Adaptor later;
    EXPECT_EQ(later.plugin->getLoopDriver().getHostLoop(), nullptr);
    EXPECT_EQ(loop.refs, 1u);
}

}  // namespace
