// The editor view of the shipped instance in a host window on the X server
// of ONDALIS_BENCH_DISPLAY (else DISPLAY; skipped without one), opened by
// the editor host of tools/host the way Linux hosts open it and driven from
// the host's run loop:
// - BM_EditorAttachToFirstBlit: from attached() until the host's window
//   shows the background panel (the first frame reached the screen: the
//   host's window is black before). Goal: under 150 ms.
// - BM_EditorCpu/Meter30: one iteration is one second of the open editor
//   with a meter-sized view invalidated 30 times; the counter cpu_percent
//   is the process's processor time over that second. Goal: under 1 %.
//   WholePanel30 invalidates the whole window instead.
// - BM_EditorCpu/Idle: the same with nothing changing, over 10 s. Goal:
//   under 0.1 % above NoEditor, the instance alone on the host's loop (its
//   own checks), the part of the figures that is not the editor's.
//   Hidden: the open editor while the host has unmapped its window (as
//   hosts whose close button only hides the plug-in's window do).
// - BM_EditorCost/*: what the open editor costs a host that runs an audio
//   thread processing 512-frame blocks at 48 kHz in real time, as hosts do
//   while their transport runs and most do while it is stopped. Each pair
//   measures the same process (every thread) for a while with the editor
//   open and for a while without it, in random order; editor_percent is the
//   median of the pairs' differences in percent of one core (min and max
//   beside it). Cases: the instance not processing with the editor shown
//   (goal 0.1 %) and hidden (about 0), processing silence (goal 0.2 %), a
//   steady -6 dBFS tone (the input meter shows what it showed and sends
//   nothing; the output meter follows the chorus's beating, up to 20 dB,
//   which its lamps show), the same tone at depth 0 (SteadyToneStill: both
//   meters hold; goal: within 0.1 % of Silence) and a steady -200 dBFS tone
//   (below the lowest lamp: nothing is sent after its first reading; goal:
//   within 0.1 % of Silence), pink noise at -106 and -131 dBFS RMS (below
//   the lowest lamp at the input; goal: within 0.1 % of Silence, and
//   editor_switches_per_s within 1 of Silence's; at -106 the chorus's
//   output reads about -95 dB now and then, which lights its lowest lamp by
//   a level: that answer and the one that darkens it are sent, a few times
//   a minute), and
//   processing a signal that moves the meters at the host scales 1 (goal
//   0.5 %) and 2 (goal 1 %). ONDALIS_BENCH_PAIRS sets the pairs (5).
//   editor_switches_per_s: the median difference in context switches of
//   the process's threads a second (the wake-ups the editor adds);
//   editor_ui_thread_percent: the host loop thread's own share of the
//   difference (the rest is mostly the meters measuring on the audio
//   thread while the editor listens).
// - BM_EditorFirstOpen: createView to the first frame on the screen in a
//   fresh process (this program run again), 20 samples while the instance
//   processes silence; the counters are the median and the 95th percentile
//   (goal: 100 ms), and the same for createView to the end of attached().
// For a profiler, "--hold SECONDS SCALE signal|steady|faint|pink|silence|off" keeps the
// editor open that long in a host that plays, nothing measured.

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Product/ProductStartup.h"
#include "UI/CView.h"
#include "Tools/ChildRun.h"
#include "VST3EditorHost.h"
#include "VST3HostProcess.h"

// Xlib last: its macros break other headers.
#include <X11/Xlib.h>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

double processSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double threadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double wallSeconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The instance in this process, its host's run loop serving its context,
// and the host's connection to the X server.
struct EditorWorld {
    Display* display = nullptr;
    vst3host::HostRunLoop* loop = nullptr;
    vst3host::HostApplication* context = nullptr;
    IAudioProcessor* processor = nullptr;
    IComponent* component = nullptr;
    IEditController* controller = nullptr;

    explicit EditorWorld(benchmark::State& state) {
        if (productStartFailed()) {
            state.SkipWithError("the product's start-up failed");
            return;
        }
        const char* name = std::getenv("ONDALIS_BENCH_DISPLAY");
        if (name && *name) setenv("DISPLAY", name, 1);
        // A server busy with the last case's connections may refuse once.
        for (int attempt = 0; attempt < 5 && !display; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
            display = vst3host::openHostDisplay(nullptr);
        }
        if (!display) {
            state.SkipWithError("no X display (set ONDALIS_BENCH_DISPLAY or DISPLAY)");
            return;
        }
        loop = new vst3host::HostRunLoop;
        context = new vst3host::HostApplication;
        context->setRunLoop(loop);
        processor = static_cast<IAudioProcessor*>(CAudioWrapperVST3::createInstance(nullptr));
        void* face = nullptr;
        processor->queryInterface(IComponent::iid, &face);
        component = static_cast<IComponent*>(face);
        processor->queryInterface(IEditController::iid, &face);
        controller = static_cast<IEditController*>(face);
        if (component->initialize(context) != kResultOk) state.SkipWithError("the instance did not initialise");
    }
    ~EditorWorld() {
        if (component) {
            component->terminate();
            controller->release();
            component->release();
            processor->release();
        }
        if (context) {
            context->setRunLoop(nullptr);
            context->release();
        }
        if (loop) loop->release();
        if (display) XCloseDisplay(display);
    }
    bool ok() const { return display && component; }
};

void BM_EditorAttachToFirstBlit(benchmark::State& state) {
    EditorWorld world(state);
    if (!world.ok()) return;
    for (auto _ : state) {
        vst3host::EditorHost host(world.display, world.controller, world.loop);
        std::string error;
        const double start = wallSeconds();
        if (host.open({}, error) != kResultOk) {
            state.SkipWithError(error.c_str());
            return;
        }
        const bool painted = world.loop->runUntil(
            [&] {
                const std::vector<std::uint32_t> pixel = host.window()->grab(10, 10, 1, 1);
                return !pixel.empty() && pixel[0] != 0;
            },
            2000);
        state.SetIterationTime(wallSeconds() - start);
        if (!painted) {
            state.SkipWithError("the editor's first frame never reached its window");
            return;
        }
        host.close();
    }
}
BENCHMARK(BM_EditorAttachToFirstBlit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// What changes while the processor time is measured.
enum class Load {
    kNoEditor,    // the instance alone, no editor open (the baseline)
    kIdle,        // an open editor, nothing changing
    kHidden,      // an open editor in a window the host unmapped
    kMeter,       // a meter-sized view (16 x 120 units) invalidated 30 times a second
    kWholePanel,  // the whole window's panel invalidated 30 times a second
};

void BM_EditorCpu(benchmark::State& state, Load load) {
    EditorWorld world(state);
    if (!world.ok()) return;
    vst3host::EditorHost host(world.display, world.controller, world.loop);
    CView* changing = nullptr;
    if (load != Load::kNoEditor) {
        std::string error;
        if (host.open({}, error) != kResultOk) {
            state.SkipWithError(error.c_str());
            return;
        }
        CObject* root = static_cast<CAudioWrapperVST3Editor*>(host.view())->getUIRoot();
        CObject* panel = root->findObject(CString("ui.main-window.background"));
        if (load == Load::kWholePanel) {
            changing = dynamic_cast<CView*>(panel);
        } else if (load == Load::kMeter && panel) {
            CAttrMap attrs;
            const std::pair<const char*, const char*> texts[] = {{"image-set", "ui.is-panel"},
                                                                 {"placement", "overlay"},
                                                                 {"outer-border", "l40 t36"},
                                                                 {"width", "16"},
                                                                 {"height", "120"}};
            for (const auto& [name, value] : texts) attrs.getOrCreate(name)->value.setFromText(CString(value));
            CView* meter = nullptr;
            CError::destroy(panel->createChild(&meter, CString("ui:frame-base"), CString("meter"), false, nullptr,
                                               &attrs));
            changing = meter;
        }
        if (load != Load::kIdle && load != Load::kHidden && !changing) {
            state.SkipWithError("no view to invalidate");
            return;
        }
    }
    world.loop->runFor(300);  // the first frames
    if (load == Load::kHidden) {
        XUnmapWindow(world.display, host.window()->topLevel());
        XSync(world.display, False);
        world.loop->runFor(300);
    }
    constexpr int kRate = 30;
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state) {
        const double cpu0 = processSeconds(), wall0 = wallSeconds();
        if (changing) {
            for (int frame = 0; frame < kRate; ++frame) {
                changing->invalidate();
                world.loop->runFor(1000 / kRate);
            }
        } else {
            world.loop->runFor(1000);
        }
        const double spent = processSeconds() - cpu0;
        state.SetIterationTime(spent);
        cpu += spent;
        wall += wallSeconds() - wall0;
    }
    state.counters["cpu_percent"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    host.close();
}
BENCHMARK_CAPTURE(BM_EditorCpu, NoEditor, Load::kNoEditor)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_EditorCpu, Idle, Load::kIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_EditorCpu, Hidden, Load::kHidden)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_EditorCpu, Meter30, Load::kMeter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_EditorCpu, WholePanel30, Load::kWholePanel)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- An editor in a host that processes ----

constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;

// What the host's audio thread feeds the instance.
enum class Audio {
    kOff,      // the instance is not processing
    kSilence,  // blocks of zeros
    kSignal,   // tones whose level sweeps over the meters' range
    kSteady,   // a steady -6 dBFS tone: the meters show a level that stays
    kFaint,    // a steady -200 dBFS tone, far below the lowest lamp
    kStill,    // kSteady through the chorus at depth 0: the output holds its level too
    kPink106,  // pink noise at -106 dBFS RMS, below the lowest lamp
    kPink131,  // pink noise at -131 dBFS RMS
};

// Seconds of pink noise at an RMS level (dBFS) for one channel: white noise
// through a filter of -3 dB per octave (the sum of seven one-pole
// sections), scaled to the level exactly; the thread plays it in a loop.
std::vector<double> pinkNoise(double rmsDb, double seconds, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    std::vector<double> samples(std::size_t(seconds * 48000.0));
    double b[7] = {};
    double power = 0.0;
    for (double& s : samples) {
        const double w = white(random);
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        s = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
        b[6] = w * 0.115926;
        power += s * s;
    }
    const double scale = std::pow(10.0, rmsDb / 20.0) / std::sqrt(power / double(samples.size()));
    for (double& s : samples) s *= scale;
    return samples;
}

// The host's audio thread: one block every 512 / 48000 s on the clock, as a
// sound card's period asks for it.
class AudioThread {
public:
    // depth: a parameter change the first block carries (id 0: none).
    AudioThread(IAudioProcessor* processor, IComponent* component, Audio audio, ParamID depthId = 0,
                double depth = 0.0)
        : mProcessor(processor), mComponent(component), mAudio(audio), mDepthId(depthId), mDepth(depth) {
        if (audio == Audio::kOff) return;
        if (audio == Audio::kPink106 || audio == Audio::kPink131) {
            const double level = audio == Audio::kPink106 ? -106.0 : -131.0;
            for (unsigned c = 0; c < 2; ++c) mNoise[c] = pinkNoise(level, 4.0, 777u + c);
        }
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        processor->setBusArrangements(&in, 1, &out, 1);
        ProcessSetup setup{kRealtime, kSample32, kBlock, kRate};
        processor->setupProcessing(setup);
        component->setActive(true);
        processor->setProcessing(true);
        mThread = std::thread([this] { run(); });
    }
    ~AudioThread() {
        if (mAudio == Audio::kOff) return;
        mStop.store(true, std::memory_order_relaxed);
        mThread.join();
        mProcessor->setProcessing(false);
        mComponent->setActive(false);
    }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

private:
    void run() {
        vst3host::ProcessBuffers buffers(2, 2, kBlock, false);
        vst3host::HostParameterChanges* changes = new vst3host::HostParameterChanges;
        if (mDepthId != 0) changes->addPoint(mDepthId, 0, mDepth);
        std::vector<double> samples(kBlock, 0.0);
        std::int64_t position = 0;
        timespec due;
        clock_gettime(CLOCK_MONOTONIC, &due);
        const long period = long(std::lround(1e9 * kBlock / kRate));
        while (!mStop.load(std::memory_order_relaxed)) {
            if (mAudio == Audio::kSteady || mAudio == Audio::kFaint || mAudio == Audio::kStill) {
                const double amplitude = std::pow(10.0, (mAudio == Audio::kSteady ? -6.0 : -200.0) / 20.0);
                for (int32 c = 0; c < 2; ++c) {
                    for (int32 i = 0; i < kBlock; ++i) {
                        const double t = double(position + i) / kRate;
                        samples[std::size_t(i)] = amplitude * std::sin(2.0 * M_PI * (c ? 330.0 : 440.0) * t);
                    }
                    buffers.setInput(c, samples.data(), kBlock);
                }
            } else if (!mNoise[0].empty()) {
                for (int32 c = 0; c < 2; ++c) {
                    const std::vector<double>& noise = mNoise[c];
                    for (int32 i = 0; i < kBlock; ++i)
                        samples[std::size_t(i)] = noise[std::size_t(position + i) % noise.size()];
                    buffers.setInput(c, samples.data(), kBlock);
                }
            } else if (mAudio == Audio::kSignal) {
                for (int32 c = 0; c < 2; ++c) {
                    for (int32 i = 0; i < kBlock; ++i) {
                        const double t = double(position + i) / kRate;
                        // From -66 dB to 0 dB and back every 4 s.
                        const double db = -33.0 - 33.0 * std::cos(2.0 * M_PI * t / 4.0 + c);
                        samples[std::size_t(i)] =
                            std::pow(10.0, db / 20.0) * std::sin(2.0 * M_PI * (c ? 330.0 : 440.0) * t);
                    }
                    buffers.setInput(c, samples.data(), kBlock);
                }
            } else {
                for (int32 c = 0; c < 2; ++c) buffers.setInput(c, samples.data(), kBlock);
            }
            buffers.process(mProcessor, kBlock, position == 0 && mDepthId != 0 ? changes : nullptr);
            position += kBlock;
            due.tv_nsec += period;
            while (due.tv_nsec >= 1000000000L) {
                due.tv_nsec -= 1000000000L;
                ++due.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
        changes->release();
    }

    IAudioProcessor* mProcessor;
    IComponent* mComponent;
    Audio mAudio;
    ParamID mDepthId;
    double mDepth;
    std::vector<double> mNoise[2];  // the channels' noise, looped
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// What the process (every thread) spent over ms of the host's loop.
struct Spent {
    double cpuPercent = 0.0;  // processor time in percent of one core
    double uiPercent = 0.0;   // the share of it on the host's loop (this thread)
    double switches = 0.0;    // context switches a second
};
Spent spentOver(vst3host::HostRunLoop* loop, int ms) {
    const double cpu0 = processSeconds(), ui0 = threadSeconds(), wall0 = wallSeconds();
    const long long switches0 = vst3host::processContextSwitches();
    loop->runFor(ms);
    const double wall = wallSeconds() - wall0;
    if (!(wall > 0.0)) return {};
    return Spent{100.0 * (processSeconds() - cpu0) / wall, 100.0 * (threadSeconds() - ui0) / wall,
                 double(vst3host::processContextSwitches() - switches0) / wall};
}

int benchPairs() {
    const char* text = std::getenv("ONDALIS_BENCH_PAIRS");
    const int pairs = text ? std::atoi(text) : 0;
    return pairs > 0 ? pairs : 5;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The 95th percentile by the nearest rank.
double percentile95(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t rank = std::size_t(std::ceil(0.95 * double(values.size())));
    return values[rank > 0 ? rank - 1 : 0];
}

// After opening (or closing) the editor the timers settle before a
// measurement: the first frames, then the quiet ticks that slow them down.
constexpr int kSettleMs = 1500;
constexpr int kMeasureMs = 2000;

void BM_EditorCost(benchmark::State& state, Audio audio, float scale, bool hidden) {
    EditorWorld world(state);
    if (!world.ok()) return;
    vst3host::ParamDesc depth;
    double stillDepth = 0.0;
    if (audio == Audio::kStill) {
        if (!vst3host::findParameter(world.controller, "Depth", depth) ||
            !vst3host::paramValueOf(world.controller, depth.id, "0", stillDepth)) {
            state.SkipWithError("no Depth parameter");
            return;
        }
        world.controller->setParamNormalized(depth.id, stillDepth);
    }
    AudioThread thread(world.processor, world.component, audio, audio == Audio::kStill ? depth.id : 0, stillDepth);
    std::mt19937 random(12345u);
    std::vector<double> differences, uiDifferences, with, without, switches;
    const int pairs = benchPairs();
    for (auto _ : state) {
        for (int pair = 0; pair < pairs; ++pair) {
            Spent on, off;
            const bool editorFirst = random() & 1u;
            for (int half = 0; half < 2; ++half) {
                if ((half == 0) != editorFirst) {
                    world.loop->runFor(kSettleMs);
                    off = spentOver(world.loop, kMeasureMs);
                    continue;
                }
                vst3host::EditorHost host(world.display, world.controller, world.loop);
                std::string error;
                vst3host::EditorOpenOptions options;
                options.contentScale = scale;
                if (host.open(options, error) != kResultOk) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                if (hidden) {
                    world.loop->runFor(300);
                    XUnmapWindow(world.display, host.window()->topLevel());
                    XSync(world.display, False);
                }
                world.loop->runFor(kSettleMs);
                on = spentOver(world.loop, kMeasureMs);
                host.close();
            }
            with.push_back(on.cpuPercent);
            without.push_back(off.cpuPercent);
            differences.push_back(on.cpuPercent - off.cpuPercent);
            uiDifferences.push_back(on.uiPercent - off.uiPercent);
            switches.push_back(on.switches - off.switches);
        }
        state.SetIterationTime(1.0);
    }
    state.counters["editor_percent"] = median(differences);
    state.counters["editor_min"] = *std::min_element(differences.begin(), differences.end());
    state.counters["editor_max"] = *std::max_element(differences.begin(), differences.end());
    state.counters["editor_ui_thread_percent"] = median(uiDifferences);
    state.counters["with_percent"] = median(with);
    state.counters["without_percent"] = median(without);
    state.counters["editor_switches_per_s"] = median(switches);
}
BENCHMARK_CAPTURE(BM_EditorCost, IdleNotProcessing, Audio::kOff, 0.0f, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_EditorCost, HiddenNotProcessing, Audio::kOff, 0.0f, true)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_EditorCost, Silence, Audio::kSilence, 0.0f, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_EditorCost, SteadyTone, Audio::kSteady, 0.0f, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_EditorCost, FaintTone, Audio::kFaint, 0.0f, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_EditorCost, SteadyToneStill, Audio::kStill, 0.0f, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_EditorCost, PinkNoise106, Audio::kPink106, 0.0f, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_EditorCost, PinkNoise131, Audio::kPink131, 0.0f, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_EditorCost, SignalScale1, Audio::kSignal, 1.0f, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_EditorCost, SignalScale2, Audio::kSignal, 2.0f, false)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A process of its own (a child, a profiler's run): an instance on a host
// run loop and the host's X connection for body; its result, or 2 when the
// product did not start, 3 without a display, 4 when the instance did not
// initialise.
using InstanceBody = std::function<int(Display*, vst3host::HostRunLoop*, IAudioProcessor*, IComponent*,
                                       IEditController*)>;
int withOwnInstance(const InstanceBody& body) {
    if (productStartFailed()) return 2;
    const char* name = std::getenv("ONDALIS_BENCH_DISPLAY");
    if (name && *name) setenv("DISPLAY", name, 1);
    Display* display = vst3host::openHostDisplay(nullptr);
    if (!display) return 3;
    int status = 0;
    {
        auto* loop = new vst3host::HostRunLoop;
        auto* context = new vst3host::HostApplication;
        context->setRunLoop(loop);
        auto* processor = static_cast<IAudioProcessor*>(CAudioWrapperVST3::createInstance(nullptr));
        void* face = nullptr;
        processor->queryInterface(IComponent::iid, &face);
        auto* component = static_cast<IComponent*>(face);
        processor->queryInterface(IEditController::iid, &face);
        auto* controller = static_cast<IEditController*>(face);
        status = component->initialize(context) != kResultOk ? 4 : body(display, loop, processor, component, controller);
        component->terminate();
        controller->release();
        component->release();
        processor->release();
        context->setRunLoop(nullptr);
        context->release();
        loop->release();
    }
    XCloseDisplay(display);
    return status;
}

// The child's part of BM_EditorFirstOpen: opens the editor once while the
// instance processes silence and writes "<first frame ms> <attached ms>"
// to the file named.
int firstOpenChild(const char* resultPath) {
    return withOwnInstance([resultPath](Display* display, vst3host::HostRunLoop* loop, IAudioProcessor* processor,
                                        IComponent* component, IEditController* controller) {
        AudioThread thread(processor, component, Audio::kSilence);
        loop->runFor(200);
        vst3host::EditorHost host(display, controller, loop);
        std::string error;
        const double start = wallSeconds();
        if (host.open({}, error) != kResultOk) return 5;
        const double attached = wallSeconds() - start;
        const bool painted = loop->runUntil(
            [&] {
                const std::vector<std::uint32_t> pixel = host.window()->grab(10, 10, 1, 1);
                return !pixel.empty() && pixel[0] != 0;
            },
            5000);
        const double first = wallSeconds() - start;
        if (FILE* out = std::fopen(resultPath, "w")) {
            std::fprintf(out, "%.3f %.3f\n", first * 1000.0, attached * 1000.0);
            std::fclose(out);
        }
        host.close();
        return painted ? 0 : 6;
    });
}

// A new private file for the child's times (mode 0600) in TMPDIR or /tmp,
// removed with this object; path is empty when none could be made.
struct ResultFile {
    std::string path;
    ResultFile() {
        const char* base = std::getenv("TMPDIR");
        const std::string pattern = std::string(base && *base ? base : "/tmp") + "/ondalis-first-open-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        const int fd = mkstemp(buffer.data());
        if (fd < 0) return;
        close(fd);
        path = buffer.data();
    }
    ~ResultFile() {
        if (!path.empty()) std::remove(path.c_str());
    }
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;
};

void BM_EditorFirstOpen(benchmark::State& state) {
    const char* name = std::getenv("ONDALIS_BENCH_DISPLAY");
    if (!(name && *name) && !std::getenv("DISPLAY")) {
        state.SkipWithError("no X display (set ONDALIS_BENCH_DISPLAY or DISPLAY)");
        return;
    }
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        state.SkipWithError("cannot find this program");
        return;
    }
    self[length] = 0;
    const ResultFile result;
    const std::string& resultPath = result.path;
    if (resultPath.empty()) {
        state.SkipWithError("cannot make a temporary file");
        return;
    }
    std::vector<double> firsts, attaches;
    for (auto _ : state) {
        for (int sample = 0; sample < 20; ++sample) {
            if (truncate(resultPath.c_str(), 0) != 0) {
                state.SkipWithError("cannot empty the temporary file");
                return;
            }
            double seconds = 0.0;
            rusage usage{};
            if (!runChild({self, "--first-open-child", resultPath}, seconds, usage)) {
                state.SkipWithError("the child could not open the editor");
                return;
            }
            double first = 0.0, attached = 0.0;
            FILE* in = std::fopen(resultPath.c_str(), "r");
            const bool read = in && std::fscanf(in, "%lf %lf", &first, &attached) == 2;
            if (in) std::fclose(in);
            if (!read) {
                state.SkipWithError("the child wrote no times");
                return;
            }
            firsts.push_back(first);
            attaches.push_back(attached);
        }
        state.SetIterationTime(median(firsts) * 1e-3);
    }
    state.counters["first_median_ms"] = median(firsts);
    state.counters["first_p95_ms"] = percentile95(firsts);
    state.counters["first_max_ms"] = *std::max_element(firsts.begin(), firsts.end());
    state.counters["attached_median_ms"] = median(attaches);
    state.counters["attached_p95_ms"] = percentile95(attaches);
}
BENCHMARK(BM_EditorFirstOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// For a profiler: the editor open at a scale for seconds while the instance
// processes a signal, a steady tone or silence or does not process ("--hold 20 1 signal"),
// nothing measured.
int holdEditor(double seconds, float scale, Audio audio) {
    return withOwnInstance([=](Display* display, vst3host::HostRunLoop* loop, IAudioProcessor* processor,
                               IComponent* component, IEditController* controller) {
        AudioThread thread(processor, component, audio);
        loop->runFor(1000);  // as a host that played before the editor opened
        vst3host::EditorHost host(display, controller, loop);
        std::string error;
        vst3host::EditorOpenOptions options;
        options.contentScale = scale;
        if (host.open(options, error) != kResultOk) return 5;
        loop->runFor(int(seconds * 1000.0));
        host.close();
        return 0;
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--first-open-child") == 0) return firstOpenChild(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "--hold") == 0) {
        const std::string audio = argv[4];
        return holdEditor(std::atof(argv[2]), float(std::atof(argv[3])),
                          audio == "signal"   ? Audio::kSignal
                          : audio == "steady" ? Audio::kSteady
                          : audio == "faint"  ? Audio::kFaint
                          : audio == "pink"   ? Audio::kPink106
                          : audio == "silence" ? Audio::kSilence
                                               : Audio::kOff);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
