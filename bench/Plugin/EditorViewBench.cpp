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

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Product/ProductStartup.h"
#include "UI/CView.h"
#include "VST3EditorHost.h"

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
        display = vst3host::openHostDisplay(nullptr);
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

}  // namespace

BENCHMARK_MAIN();
