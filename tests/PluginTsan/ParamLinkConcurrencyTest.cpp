// An editor linked to the VST 3 adaptor while the host automates every
// exported parameter on the audio thread: the editor thread polls, edits in
// transactions, subscribes and unsubscribes parameters and meters and pulls
// the meters meanwhile. Built into the ThreadSanitizer program
// (-DONDALIS_TSAN=ON), where any unsynchronised access between the
// notification path on the audio thread and the editor's work fails the
// test; it runs a fixed number of blocks and ends by itself.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/ParamLinkTestSupport.h"
#include "Plugin/VST3AdaptorTestSupport.h"
#include "Plugin/WrapperParamSupport.h"
#include "Product/ProductStartup.h"
#include "VST3HostProcess.h"

using namespace vst3adaptortest;
using linktest::EditorLink;
using paramlink::RecordingListener;

TEST(ParamLinkConcurrency, AutomationReachesAnEditorThatEditsAndResubscribesMeanwhile) {
    ASSERT_FALSE(productStartFailed());
    Adaptor host;
    ASSERT_TRUE(host.initialized);
    constexpr int32 kBlock = 256;
    constexpr int kBlocks = 240;
    host.prepare(48000., kBlock, kSample32);
    EditorLink editor(*host.plugin);
    const int32 count = host.exportedCount();
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    std::vector<std::int32_t> ids;
    for (int32 id = 0; id < count; ++id) {
        listeners.push_back(std::make_unique<RecordingListener>());
        ids.push_back(editor.client->listenParam(host.ext(id)->param->getFullName(), listeners.back().get()));
    }
    editor.tick();
    const int32 bypass = host.idOf("Bypass");
    const int32 depthId = host.idOf("Depth");
    CAudioParam* depth = host.ext(depthId)->param;

    std::atomic<bool> done{false};
    std::thread audio([&] {
        vst3host::ProcessBuffers buffers(2, 2, kBlock, false);
        vst3host::HostParameterChanges changes;
        for (int b = 0; b < kBlocks; ++b) {
            changes.clearPoints();
            for (int32 id = 0; id < count; ++id) {
                if (id == bypass || id == depthId) continue;  // the editor edits the depth
                for (int k = 0; k < 8; ++k) {
                    const double value = 0.5 + 0.4 * std::sin(0.3 * b + k + id);
                    changes.addPoint(Steinberg::Vst::ParamID(id), k * kBlock / 8, value);
                }
            }
            buffers.process(host.processor, kBlock, &changes);
        }
        done.store(true, std::memory_order_release);
    });

    // The editor thread until the host stops.
    RecordingListener extra;
    int rounds = 0;
    while (!done.load(std::memory_order_acquire)) {
        const std::uint32_t undo = editor.client->createUndoData(CString("Chorus depth change"), 1, 3);
        const std::vector<double> value = {0.001 * double(1 + rounds % 20)};
        editor.client->changeParam(ids[std::size_t(depthId)], paramlink::numberBlock(depth, 0, 0, value), undo);
        if (rounds % 2) editor.client->submitUndoData(undo, CString());
        else editor.client->removeUndoData(undo);
        const std::int32_t id = editor.client->listenParam(host.ext(rounds % count)->param->getFullName(), &extra);
        const std::uint32_t meter = editor.client->listenViz(CAudioInterfaceClient::kSourceByName,
                                                             CString("plugin.modMain.modMeterOut"));
        editor.client->requestVizData(30.0);
        editor.tick();
        editor.client->unlistenParam(id);
        editor.client->unlistenViz(meter);
        ++rounds;
    }
    audio.join();
    editor.tick();
    EXPECT_GT(rounds, 0);
    // Every subscriber shows the instance's values.
    for (int32 id = 0; id < count; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(listeners[std::size_t(id)]->lastValue(), wrappertest::numbersOf(host.ext(id)->param).at(0));
    }
}
