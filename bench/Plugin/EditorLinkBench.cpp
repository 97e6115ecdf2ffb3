// The editor link's share of the work, with the shipped instance and editors
// built as the user-interface data set declares them:
// - a parameter write's notification queued as "update-param" for one and
//   for three subscribed editors, on a thread standing in for the audio
//   thread (counter pool_chunks: pool growth over the run, goal 0);
// - the plug-in through its VST 3 process call under automation of every
//   exported parameter (4 and 32 points per block), without and with an
//   editor subscribed to all of them (counter x_realtime; the goal is a
//   figure within 5 % of the other);
// - an open editor polling 40 times a second and pulling both meters 30 times
//   a second: one iteration is one second of it, so its time is the link's
//   share of one core (goal under 1 ms, 0.1 %).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "../BenchObjects.h"
#include "../BenchPin.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioWrapper.h"
#include "Audio/Processes/CModOutput.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CScopedLock.h"
#include "Other/CParamInterfaceParamListener.h"
#include "Other/CParamInterfaceUni.h"
#include "Product/ProductStartup.h"
#include "VST3HostProcess.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using benchobj::create;
using benchobj::drop;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

class BenchInstance : public CAudioWrapper {
public:
    void updateHostParam(std::uint32_t, double) override {}
    void onProgramListChanged(const CUpdateInfo*) override {}
    void beginHostEdit(std::int32_t) override {}
    void endHostEdit(std::int32_t) override {}
};

// A subscriber that takes what it is sent and nothing more (what an
// editor's objects do with the values is not the link's work).
class TakingListener : public CParamInterfaceParamListener {
public:
    CError* onParamInfo(CInputStream& reader) override {
        std::uint32_t has = 0;
        if (CError* error = CAudioStreamIO::readU32(reader, &has)) return error;
        if (has) return CAudioParamInfo::readNew(mInfo, reader);
        return nullptr;
    }
    void onParamValues(const CAudioParamValueBlock&) override { ++blocks; }
    ~TakingListener() override { delete mInfo; }
    std::int64_t blocks = 0;

private:
    CAudioParamInfo* mInfo = nullptr;
};

// An editor linked to an instance.
class BenchEditor {
public:
    explicit BenchEditor(CObject* instanceRoot) : mInstanceRoot(instanceRoot) {
        drop(CApplication::initRootObject(&mRoot, CString()));
        if (!mRoot) return;
        // The address of a field that holds the instance's root, as the
        // editor view gives it.
        drop(mRoot->setAttrPtr(CString("BaseConnectorRootPtr"), &mInstanceRoot, false));
        CObject* ui = create(mRoot, "ui:ui-event-bridge", "ui", {});
        connector = static_cast<CParamInterfaceClientConnectorUni*>(
            create(ui, "other:param-interface-client-connector-uni", "interface-client-connector",
                   {{"base-connector", "plugin.interface-base-connector"},
                    {"timer-tag", "core:timer"},
                    {"fps", "40"}}));
        client = static_cast<CAudioInterfaceClient*>(
            create(ui, "audio:interface-client", "interface-client",
                   {{"client-connector", "^interface-client-connector"},
                    {"group-names-param", "plugin.modMain.io-params.group-names"}}));
        poll();
    }
    ~BenchEditor() { CObject::destroy(mRoot); }
    bool ok() const { return connector && client; }
    // What the editor's timer does.
    void poll() {
        if (connector) drop(connector->pullBaseData());
    }
    std::vector<std::unique_ptr<TakingListener>> listeners;

    CParamInterfaceClientConnectorUni* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;

private:
    CObject* mInstanceRoot = nullptr;
    CObject* mRoot = nullptr;
};

std::size_t poolChunks() {
    std::size_t n = 0;
    for (int i = 0; i < CMemPool::kClassCount; ++i)
        for (void* chunk = memPools[i].chunkList; chunk; chunk = *static_cast<void**>(chunk)) ++n;
    return n;
}

bool startInstance(BenchInstance& instance, benchmark::State& state) {
    if (productStartFailed()) {
        state.SkipWithError("the product did not start");
        return false;
    }
    if (CError* error = instance.init()) {
        CError::destroy(error);
        state.SkipWithError("init failed");
        return false;
    }
    instance.postInit();
    instance.setSampleRate(kRate);
    {
        CAudioSpinLockGuard guard(instance.env->handoffLock);
        instance.inputChannelCount = 2;
        instance.outputChannelCount = 2;
        instance.channelLayoutChanged = true;
    }
    instance.mainInput64 = instance.output64 = true;
    instance.outputModule->output64 = true;
    instance.outputModule->outputChannelCount = 2;
    instance.updateInputLayout();
    instance.startProcessing();
    return true;
}

// ---------------------------------------------------------------------------

// One write's notification to the subscribed editors: a one-element block
// of a parameter that only the editors listen to.
void BM_NotifyEditorsOfAWrite(benchmark::State& state) {
    const int editors = int(state.range(0));
    BenchInstance instance;
    if (!startInstance(instance, state)) return;
    CAudioParamCollector* collector = instance.processContext.paramCollector;
    CAudioParam* source = collector->getParam(CString("plugin.modMain.modChorus.depth"));
    CAudioParam* param = collector->getParam(CString("plugin.bench.notified"));
    CAudioParamWriteContext setup;
    param->setInfo(source->info, nullptr, setup);

    std::vector<std::unique_ptr<BenchEditor>> linked;
    for (int i = 0; i < editors; ++i) {
        linked.push_back(std::make_unique<BenchEditor>(instance.rootObject));
        BenchEditor& editor = *linked.back();
        if (!editor.ok()) {
            state.SkipWithError("no editor");
            return;
        }
        editor.listeners.push_back(std::make_unique<TakingListener>());
        editor.client->listenParam(param->getFullName(), editor.listeners.back().get());
        editor.poll();
    }
    auto* connector = static_cast<CParamInterfaceBaseConnectorUni*>(instance.interfaceBase->getBaseConnector());
    const double value = 0.0125;
    CAudioParamValueBlock block;
    block.group = 0;
    block.first = 0;
    block.count = 1;
    block.format = param->values.getFormat();
    block.values = &value;
    block.data = &param->values.getData();
    CAudioParamWriteContext context;
    const CAudioParamUpdateInfo info{nullptr, param, &block, nullptr, &context};
    CByteBuffer taken;
    auto drain = [&] {
        for (auto& editor : linked)
            while (connector->popClientData(editor->connector->getClientId(), taken)) {
            }
    };
    {
        // As on the audio thread: no deferred delivery, the parameter's
        // lock held as by the write.
        CAudioParamCollector::CNoDeliveryScope noDelivery;
        CScopedLock<CRecursiveMutex> writing(param->mutex);
        collector->notifyListeners(info);
        drain();
        const std::size_t chunks = poolChunks();
        std::int64_t sent = 0;
        for (auto _ : state) {
            collector->notifyListeners(info);
            if (++sent % 2048 == 0) {
                state.PauseTiming();
                drain();
                state.ResumeTiming();
            }
        }
        state.counters["pool_chunks"] = double(poolChunks() - chunks);
    }
    drain();
    state.SetItemsProcessed(state.iterations());
    instance.stopProcessing();
}
BENCHMARK(BM_NotifyEditorsOfAWrite)->Arg(1)->Arg(3);

// ---------------------------------------------------------------------------

// The plug-in through its VST 3 interface in this process, 512-sample
// blocks, every exported parameter automated with range(1) points per block
// (32: the most a block applies, each a sub-block of its own); with
// range(0) editors subscribed to every exported parameter, run by a thread
// standing in for the host's main thread.
void BM_VST3AutomatedWithEditors(benchmark::State& state) {
    if (productStartFailed()) {
        state.SkipWithError("the product did not start");
        return;
    }
    auto* application = new vst3host::HostRunLoopApplication();
    FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
    auto* processor = static_cast<IAudioProcessor*>(made);
    auto* plugin = static_cast<CAudioWrapperVST3*>(processor);
    void* face = nullptr;
    processor->queryInterface(IComponent::iid, &face);
    auto* component = static_cast<IComponent*>(face);
    if (component->initialize(static_cast<IHostApplication*>(application)) != kResultOk) {
        state.SkipWithError("initialize failed");
        component->release();
        processor->release();
        application->release();
        return;
    }
    SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
    processor->setBusArrangements(&in, 1, &out, 1);
    ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
    processor->setupProcessing(setup);
    processor->setProcessing(1);

    const int32 exported = plugin->extParamList->params.count();
    const int points = int(state.range(1));
    std::vector<std::unique_ptr<vst3host::HostParameterChanges>> plan;
    for (int b = 0; b < 8; ++b) {
        plan.push_back(std::make_unique<vst3host::HostParameterChanges>());
        for (int32 id = 0; id < exported; ++id) {
            const CString& name = plugin->extParamList->params[id]->extName;
            for (int k = 0; k < points; ++k) {
                double value = 0.5 + 0.4 * std::sin(0.37 * b + 0.21 * k + id);
                if (name == CString("Bypass")) value = 0.;
                if (name == CString("WetCut")) value = 0.3 + 0.1 * std::sin(0.5 * b + 0.1 * k);
                plan.back()->addPoint(ParamID(id), k * kBlock / points, value);
            }
        }
    }
    vst3host::ProcessBuffers buffers(2, 2, kBlock, false);
    std::vector<double> input(kBlock);
    for (int i = 0; i < kBlock; ++i) input[std::size_t(i)] = 0.3 * std::sin(0.0627 * i);
    buffers.setInput(0, input.data(), kBlock);
    buffers.setInput(1, input.data(), kBlock);

    // The host's main thread, on another core: its timer delivers what the
    // audio thread left and, with an editor, the editor (made and run on
    // this thread) polls; every millisecond, which its queue easily covers
    // at the rate blocks are processed here.
    CAudioParamCollector* collector = plugin->processContext.paramCollector;
    std::atomic<bool> ready{false}, stop{false};
    // The audio thread on one core, the other thread on any other.
    pinToOneCore();
    const int audioCore = sched_getcpu();
    std::thread mainThread([&] {
        // Any core but the audio thread's.
        const unsigned cores = std::thread::hardware_concurrency();
        if (cores > 1) {
            cpu_set_t others;
            CPU_ZERO(&others);
            for (unsigned c = 0; c < cores && c < CPU_SETSIZE; ++c)
                if (int(c) != audioCore) CPU_SET(c, &others);
            sched_setaffinity(0, sizeof others, &others);
        }
        std::unique_ptr<BenchEditor> editor;
        if (state.range(0) > 0) {
            editor = std::make_unique<BenchEditor>(plugin->rootObject);
            for (int32 id = 0; id < exported; ++id) {
                editor->listeners.push_back(std::make_unique<TakingListener>());
                editor->client->listenParam(plugin->extParamList->params[id]->param->getFullName(),
                                            editor->listeners.back().get());
            }
            editor->poll();
        }
        ready.store(true);
        while (!stop.load()) {
            collector->deliverDeferred();
            if (editor) editor->poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        editor.reset();
    });
    while (!ready.load()) std::this_thread::yield();
    for (int b = 0; b < 32; ++b) buffers.process(processor, kBlock, plan[std::size_t(b % 8)].get());

    std::int64_t blocks = 0;
    for (auto _ : state) buffers.process(processor, kBlock, plan[std::size_t(blocks++ % 8)].get());
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
    stop.store(true);
    mainThread.join();

    processor->setProcessing(0);
    component->terminate();
    component->release();
    processor->release();
    application->release();
}
BENCHMARK(BM_VST3AutomatedWithEditors)
    ->Args({0, 32})
    ->Args({1, 32})
    ->Args({0, 4})
    ->Args({1, 4})
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------

// One second of an open editor: 40 polls, 30 of them after a pull of both
// meters; the audio of each thirtieth of a second is processed between the
// pulls (outside the timing), so each pull carries its meter records.
void BM_EditorOneSecond(benchmark::State& state) {
    BenchInstance instance;
    if (!startInstance(instance, state)) return;
    BenchEditor editor(instance.rootObject);
    if (!editor.ok()) {
        state.SkipWithError("no editor");
        return;
    }
    editor.client->listenViz(CAudioInterfaceClient::kSourceByName, CString("plugin.modMain.modMeterOut"));
    editor.client->listenViz(CAudioInterfaceClient::kSourceByName, CString("plugin.modMain.modMeterIODiff"));
    std::vector<double> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    for (int i = 0; i < kBlock; ++i) {
        inL[std::size_t(i)] = 0.5 * std::sin(0.0627 * i);
        inR[std::size_t(i)] = 0.4 * std::sin(0.0419 * i);
    }
    void* ins[2] = {inL.data(), inR.data()};
    void* outs[2] = {outL.data(), outR.data()};
    auto audio = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) instance.processBlock(ins, outs, kBlock);
    };
    audio(16);
    editor.client->requestVizData(30.0);
    editor.poll();

    // 1600 samples a thirtieth: three blocks, and a fourth every third time.
    int thirtieth = 0;
    for (auto _ : state) {
        for (int pull = 0; pull < 30; ++pull) {
            state.PauseTiming();
            audio(++thirtieth % 3 == 0 ? 4 : 3);
            state.ResumeTiming();
            editor.client->requestVizData(30.0);
            editor.poll();
            if (pull % 3 == 0) editor.poll();
        }
    }
    instance.stopProcessing();
}
BENCHMARK(BM_EditorOneSecond)->Unit(benchmark::kMicrosecond);

}  // namespace
