// The editor view of the shipped instance in a host window on the X server
// of ONDALIS_BENCH_DISPLAY (else DISPLAY; skipped without one), opened by
// the editor host of tools/host the way Linux hosts open it and driven from
// the host's run loop:
// - BM_EditorAttachToFirstBlit: from attached() until the host's window
//   shows the background panel's colour (the first frame reached the
//   screen). Goal: under 150 ms.
// - BM_EditorCpu/30: one iteration is one second of the open editor with
//   its background panel invalidated 30 times; the counter cpu_percent is
//   the process's processor time over that second. Goal: under 1 %.
// - BM_EditorCpu/0: the same with nothing changing. Goal: under 0.1 %.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CObject.h"
#include "Product/ProductStartup.h"
#include "UI/CView.h"
#include "VST3EditorHost.h"

// Xlib last: its macros break other headers.
#include <X11/Xlib.h>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The panel's colour in the shipped data set ("Panel", #283848).
constexpr std::uint32_t kPanel = 0x283848;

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

bool nearPanel(std::uint32_t pixel) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int((pixel >> shift) & 0xFF), b = int((kPanel >> shift) & 0xFF);
        if (a - b > 3 || b - a > 3) return false;
    }
    return true;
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
                return !pixel.empty() && nearPanel(pixel[0]);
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

void BM_EditorCpu(benchmark::State& state) {
    EditorWorld world(state);
    if (!world.ok()) return;
    vst3host::EditorHost host(world.display, world.controller, world.loop);
    std::string error;
    if (host.open({}, error) != kResultOk) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto* editor = static_cast<CAudioWrapperVST3Editor*>(host.view());
    auto* panel = dynamic_cast<CView*>(editor->getUIRoot()->findObject(CString("ui.main-window.background")));
    if (!panel) {
        state.SkipWithError("no background panel");
        return;
    }
    world.loop->runFor(300);  // the first frames
    const int rate = int(state.range(0));
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state) {
        const double cpu0 = processSeconds(), wall0 = wallSeconds();
        if (rate > 0) {
            for (int frame = 0; frame < rate; ++frame) {
                panel->invalidate();
                world.loop->runFor(1000 / rate);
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
BENCHMARK(BM_EditorCpu)->Arg(30)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
