// An editor subscribed to every exported parameter and to both meters while
// the host automates densely through the VST 3 process call: the audio
// thread allocates nothing from the system and grows no pool, with the
// editor polling and with the editor stalled for 10 s of audio; a stalled
// editor's memory stays within its budget and it shows the final state at
// its next poll.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioAllocProbe.h"
#include "Audio/CAudioEnv.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/ParamLinkTestSupport.h"
#include "Plugin/VST3AdaptorTestSupport.h"
#include "Plugin/WrapperParamSupport.h"
#include "VST3HostProcess.h"

using namespace vst3adaptortest;
using linktest::EditorLink;
using linktest::kToEditor;
using paramlink::RecordingListener;
using wrappertest::numbersOf;
using wrappertest::textsOf;

namespace {

constexpr double kEditorLinkRealTimeRate = 48000.;
const char* const kMeters[] = {"plugin.modMain.modMeterOut", "plugin.modMain.modMeterIODiff"};

// The host's changes of a few distinct blocks, used in turn: every exported
// parameter with 32 points (the most a block applies), sweeping; the bypass
// stays off and the wet cut-off stays on (their switches build parts of the
// graph, which a warm-up would have to cover).
class AutomationPlan {
public:
    AutomationPlan(const Adaptor& host, int32 blockSize) {
        for (int b = 0; b < 8; ++b) {
            auto changes = std::make_unique<vst3host::HostParameterChanges>();
            for (int32 id = 0; id < host.exportedCount(); ++id) {
                const std::string name = wrappertest::toStd(host.ext(id)->extName);
                for (int k = 0; k < 32; ++k) {
                    double value = 0.5 + 0.4 * std::sin(0.37 * b + 0.21 * k + id);
                    if (name == "Bypass") value = 0.;
                    if (name == "WetCut") value = 0.3 + 0.1 * std::sin(0.5 * b + 0.1 * k);
                    changes->addPoint(Steinberg::Vst::ParamID(id), int32((int64(k) * blockSize) / 32), value);
                }
            }
            mBlocks.push_back(std::move(changes));
        }
    }
    vst3host::HostParameterChanges* block(int b) { return mBlocks[std::size_t(b) % mBlocks.size()].get(); }

private:
    std::vector<std::unique_ptr<vst3host::HostParameterChanges>> mBlocks;
};

// An editor subscribed to every exported parameter and both meters.
struct WatchingEditor {
    explicit WatchingEditor(Adaptor& host) : link(*host.plugin) {
        for (int32 id = 0; id < host.exportedCount(); ++id) {
            CAudioParam* param = host.ext(id)->param;
            params.push_back(param);
            listeners.push_back(std::make_unique<RecordingListener>());
            link.client->listenParam(param->getFullName(), listeners.back().get());
        }
        for (const char* meter : kMeters) link.client->listenViz(CAudioInterfaceClient::kSourceByName, CString(meter));
        link.tick();
    }
    // Each parameter's value as the editor last received it equals the
    // instance's.
    void expectInStep() {
        for (std::size_t i = 0; i < params.size(); ++i) {
            SCOPED_TRACE(wrappertest::toStd(params[i]->getFullName()));
            EXPECT_EQ(listeners[i]->lastValue(), numbersOf(params[i]).at(0));
        }
    }

    EditorLink link;
    std::vector<CAudioParam*> params;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
};

void runBlocks(Adaptor& host, vst3host::ProcessBuffers& buffers, AutomationPlan& plan, int first, int count,
               int32 n) {
    for (int b = first; b < first + count; ++b) ASSERT_EQ(buffers.process(host.processor, n, plan.block(b)), kResultOk);
}

}  // namespace

TEST(EditorLinkRealTime, AWatchingEditorAddsNoAllocationOnTheAudioThread) {
    Adaptor host;
    ASSERT_TRUE(host.initialized);
    host.prepare(kEditorLinkRealTimeRate, 512, kSample32);
    WatchingEditor editor(host);
    ASSERT_EQ(editor.params.size(), std::size_t(host.exportedCount()));
    AutomationPlan plan(host, 512);
    vst3host::ProcessBuffers buffers(2, 2, 512, false);
    host.handler.calls.reserve(1 << 16);
    // Warm-up: the meters switch on, the changed modules rebuild once.
    runBlocks(host, buffers, plan, 0, 16, 512);
    editor.link.tick();

    std::size_t mallocs = 0, chunks = 0;
    int updates = 0;
    std::vector<double> tone(512);
    for (int window = 0; window < 6; ++window) {
        // A tone louder in every window: the meters read something new for
        // each request (readings equal to the last ones sent are not sent).
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.1 * (window + 1) * std::sin(2.0 * 3.141592653589793 * double(i) / 64.0);
        for (int32 c = 0; c < 2; ++c) buffers.setInput(c, tone.data(), 512);
        {
            AudioAllocProbe probe;
            runBlocks(host, buffers, plan, 16 + 10 * window, 10, 512);
            mallocs += probe.mallocCount();
            chunks += probe.chunkGrowth();
        }
        // The editor's timers between the windows: the poll and the meters.
        editor.link.client->requestVizData(30.0);
        const int before = editor.link.recorder.count(kToEditor, "update-param");
        editor.link.tick();
        updates += editor.link.recorder.count(kToEditor, "update-param") - before;
    }
    EXPECT_EQ(mallocs, 0u);
    EXPECT_EQ(chunks, 0u);
    // Every point of every block came through.
    EXPECT_GT(updates, 60 * host.exportedCount() * 16);
    EXPECT_EQ(editor.link.recorder.count(kToEditor, "viz-data"), 6);
    editor.expectInStep();
}

TEST(EditorLinkRealTime, AStalledEditorStaysWithinItsBudgetAndCatchesUp) {
    Adaptor host;
    ASSERT_TRUE(host.initialized);
    constexpr int32 kBlock = 4096;
    host.prepare(kEditorLinkRealTimeRate, kBlock, kSample32);
    WatchingEditor editor(host);
    AutomationPlan plan(host, kBlock);
    vst3host::ProcessBuffers buffers(2, 2, kBlock, false);
    host.handler.calls.reserve(1 << 16);
    // 10 s of audio.
    const int blocks = int(10. * kEditorLinkRealTimeRate / kBlock) + 1;
    // A first stall: the meters' records, which the collector keeps up to
    // its bound per source until the editor pulls them, take pool memory the
    // first time; a pull gives it back for the next stall to reuse.
    runBlocks(host, buffers, plan, 0, blocks, kBlock);
    editor.link.tick();
    editor.link.client->requestVizData(30.0);
    editor.link.tick();
    const int histories = editor.link.recorder.count(kToEditor, "update-undo-history");
    const int rates = editor.link.recorder.count(kToEditor, "update-sample-rate");

    // 10 s of audio without a poll; halfway the user renames a group.
    std::size_t mallocs = 0, chunks = 0;
    for (int half = 0; half < 2; ++half) {
        {
            AudioAllocProbe probe;
            runBlocks(host, buffers, plan, half * blocks / 2, blocks / 2 + 1, kBlock);
            mallocs += probe.mallocCount();
            chunks += probe.chunkGrowth();
        }
        if (half == 0) wrappertest::writeTexts(host.plugin->groupNamesParam, {"Lead", "Pad"});
    }
    EXPECT_EQ(mallocs, 0u);
    EXPECT_EQ(chunks, 0u);
    // The editor's queue is the ring reserved when it registered; far more
    // was sent than it holds, so the surplus was dropped ...
    editor.link.tick();
    // ... and the state came again (the history was not changed meanwhile) ...
    EXPECT_EQ(editor.link.recorder.count(kToEditor, "update-undo-history"), histories + 1);
    EXPECT_EQ(editor.link.recorder.count(kToEditor, "update-sample-rate"), rates + 1);
    // ... and the editor shows the final values.
    editor.expectInStep();
    EXPECT_EQ(textsOf(host.plugin->groupNamesParam), (std::vector<std::string>{"Lead", "Pad"}));
    EXPECT_EQ(wrappertest::toStd(editor.link.client->getGroupName(0)), "Lead");
    EXPECT_EQ(wrappertest::toStd(editor.link.client->getGroupName(1)), "Pad");
    EXPECT_EQ(editor.link.client->getSampleRate(), kEditorLinkRealTimeRate);
    EXPECT_EQ(editor.link.client->getInputChannelCount(), std::uint32_t(host.plugin->getInputChannelCount()));
    EXPECT_EQ(editor.link.client->getOutputChannelCount(), std::uint32_t(host.plugin->getOutputChannelCount()));
    // And keeps up from then on.
    runBlocks(host, buffers, plan, 200, 2, kBlock);
    editor.link.tick();
    editor.expectInStep();
}
