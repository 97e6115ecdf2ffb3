// A host that ends while an instance still exists: it calls exit() with the
// module loaded, or unloads the module under a live instance, or returns
// from main while its audio thread still runs the instance's blocks, or
// releases what it holds only from a static destructor that runs after the
// module's own. Each scenario runs in a child run of this program, so that
// the sanitizer's report (or a crash) of the teardown is caught here instead
// of ending the test program.

#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BundleTestSupport.h"
#include "VST3EditorHost.h"
#include "VST3HostProcess.h"

using namespace bundletest;

namespace {

constexpr const char* kScenarioVariable = "ONDALIS_TEARDOWN_SCENARIO";

// The host's side of the abandoned instances: kept reachable (the host's own
// leak is not the point) and never released.
vst3host::VST3Plugin* gAbandoned = nullptr;

// An instance that has processed a few blocks and is left running: the
// host never stops, terminates or releases it.
vst3host::VST3Plugin* abandonRunningInstance(LoadedModule& loaded) {
    auto plugin = loaded.create();
    if (!plugin) return nullptr;
    plugin->setBusArrangements({SpeakerArr::kStereo}, {SpeakerArr::kStereo});
    plugin->setupProcessing(48000., 256);
    plugin->setActive(true);
    plugin->setProcessing(true);
    vst3host::ProcessBuffers buffers(2, 2, 256, false);
    std::vector<double> in(256, 0.25);
    for (int32 c = 0; c < 2; ++c) buffers.setInput(c, in.data(), 256);
    for (int block = 0; block < 4; ++block) buffers.process(plugin->processor(), 256, nullptr);
    gAbandoned = plugin.release();
    return gAbandoned;
}

// The host object of a host that keeps its module, factory and instance in
// a static object made before the module loads: the C library destroys it
// after the module's own static objects, when main has returned. Its
// destructor lets go of everything as such a host does: the instance
// (processing and activation off, terminate, release), then the factory,
// ModuleExit and the unload.
struct StaticHost {
    LoadedModule loaded;
    std::unique_ptr<vst3host::VST3Plugin> plugin;
    // Whether the module must be gone after the unload (nothing of it runs
    // any more).
    bool expectUnloaded = true;

    ~StaticHost() {
        if (plugin) plugin->release();
        plugin.reset();
        if (!loaded.module) return;
        const std::string path = loaded.module->libraryPath();
        loaded.module->unload();
        if (!expectUnloaded) return;
        void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still) {
            std::fprintf(stderr, "the module is still loaded after the host let go of everything\n");
            std::fflush(stderr);
            _exit(3);
        }
    }
};

// The instance of a static host set up and switched on, ready for blocks.
vst3host::VST3Plugin* startStaticHost(StaticHost& host) {
    host.loaded.load();
    if (!host.loaded.module) return nullptr;
    host.plugin = host.loaded.create();
    if (!host.plugin) return nullptr;
    host.plugin->setBusArrangements({SpeakerArr::kStereo}, {SpeakerArr::kStereo});
    host.plugin->setupProcessing(48000., 256);
    host.plugin->setActive(true);
    host.plugin->setProcessing(true);
    return host.plugin.get();
}

// An audio thread of the host: blocks of 256 frames until `stop` is set
// (never for a null stop); counts its blocks.
std::thread startAudioThread(IAudioProcessor* processor, std::atomic<long>& blocks, std::atomic<bool>* stop) {
    auto* buffers = new vst3host::ProcessBuffers(2, 2, 256, false);
    static const std::vector<double> input(256, 0.25);
    for (int32 c = 0; c < 2; ++c) buffers->setInput(c, input.data(), 256);
    return std::thread([processor, buffers, &blocks, stop] {
        while (!stop || !stop->load(std::memory_order_relaxed)) {
            buffers->process(processor, 256, nullptr);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
        delete buffers;
    });
}

bool waitForBlocks(const std::atomic<long>& blocks, long count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (blocks.load(std::memory_order_relaxed) < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return blocks.load(std::memory_order_relaxed) >= count;
}

struct ChildResult {
    int status = -1;
    std::string output;
};

// Runs this program again with only the test `filter`, in scenario mode.
ChildResult runChild(const char* filter) {
    ChildResult result;
    int out[2];
    if (pipe(out) != 0) return result;
    const pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        setenv(kScenarioVariable, "1", 1);
        const std::string filterArg = std::string("--gtest_filter=") + filter;
        execl("/proc/self/exe", "bundle_tests", filterArg.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, std::size_t(n));
    close(out[0]);
    waitpid(child, &result.status, 0);
    return result;
}

bool inScenario() { return std::getenv(kScenarioVariable) != nullptr; }

// The process's open descriptors, each with what it leads to.
std::set<std::string> openDescriptors() {
    std::set<std::string> found;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return found;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(dir)) continue;
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        char target[256] = {};
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        found.insert(std::string(entry->d_name) + " -> " + (n > 0 ? target : "?"));
    }
    closedir(dir);
    return found;
}

void expectCleanChild(const ChildResult& result) {
    ASSERT_TRUE(WIFEXITED(result.status)) << result.output;
    EXPECT_EQ(WEXITSTATUS(result.status), 0) << result.output;
    EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("runtime error"), std::string::npos) << result.output;
}

}  // namespace

TEST(ModuleTeardown, ExitScenario) {
    if (!inScenario()) GTEST_SKIP() << "part of ModuleTeardown.ExitWithALiveInstanceIsClean";
    // Never unloaded: exit() finds the module loaded.
    static LoadedModule* loaded = new LoadedModule;
    loaded->load();
    ASSERT_NE(abandonRunningInstance(*loaded), nullptr);
    std::exit(0);
}

TEST(ModuleTeardown, UnloadScenario) {
    if (!inScenario()) GTEST_SKIP() << "part of ModuleTeardown.UnloadWithALiveInstanceIsClean";
    LoadedModule loaded;
    loaded.load();
    ASSERT_NE(abandonRunningInstance(loaded), nullptr);
    const std::string path = loaded.module->libraryPath();
    loaded.module->unload();
    // The module is gone with its instance.
    void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still) dlclose(still);
    EXPECT_EQ(still, nullptr);
    // A later session starts afresh.
    LoadedModule again;
    again.load();
    auto plugin = again.create();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->release(), 0u);
}

TEST(ModuleTeardown, AudioThreadScenario) {
    if (!inScenario()) GTEST_SKIP() << "part of ModuleTeardown.ExitWhileTheAudioThreadRunsIsClean";
    // Never unloaded, and the instance is never stopped: the host's audio
    // thread (everything it uses on the heap, never freed) calls process
    // without pause, also while main returns and exit() runs.
    static LoadedModule* loaded = new LoadedModule;
    loaded->load();
    vst3host::VST3Plugin* plugin = abandonRunningInstance(*loaded);
    ASSERT_NE(plugin, nullptr);
    auto* buffers = new vst3host::ProcessBuffers(2, 2, 256, false);
    const std::vector<double> input(256, 0.25);
    for (int32 c = 0; c < 2; ++c) buffers->setInput(c, input.data(), 256);
    static std::atomic<long> blocks{0};
    IAudioProcessor* processor = plugin->processor();
    std::thread([processor, buffers] {
        for (;;) {
            buffers->process(processor, 256, nullptr);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    }).detach();
    // Once the thread runs blocks, main returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (blocks.load(std::memory_order_relaxed) < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(blocks.load(), 20);
}

TEST(ModuleTeardown, StaticHostAudioThreadRunsScenario) {
    if (!inScenario()) GTEST_SKIP() << "part of ModuleTeardown.StaticHostReleasesAfterTheModulesStaticsIsClean";
    // Made before the module loads, so destroyed after the module's statics.
    static StaticHost host;
    // Its thread still runs blocks while the host lets go: the module stays.
    host.expectUnloaded = false;
    vst3host::VST3Plugin* plugin = startStaticHost(host);
    ASSERT_NE(plugin, nullptr);
    static std::atomic<long> blocks{0};
    startAudioThread(plugin->processor(), blocks, nullptr).detach();
    ASSERT_TRUE(waitForBlocks(blocks, 20));
}

TEST(ModuleTeardown, StaticHostAudioThreadStoppedScenario) {
    if (!inScenario()) GTEST_SKIP() << "part of ModuleTeardown.StaticHostReleasesAfterTheModulesStaticsIsClean";
    static StaticHost host;
    vst3host::VST3Plugin* plugin = startStaticHost(host);
    ASSERT_NE(plugin, nullptr);
    // The thread ran blocks and ended; processing was never switched off.
    std::atomic<long> blocks{0};
    std::atomic<bool> stop{false};
    std::thread audio = startAudioThread(plugin->processor(), blocks, &stop);
    const bool ran = waitForBlocks(blocks, 20);
    stop = true;
    audio.join();
    ASSERT_TRUE(ran);
}

TEST(ModuleTeardown, StaticHostNoAudioThreadScenario) {
    if (!inScenario()) GTEST_SKIP() << "part of ModuleTeardown.StaticHostReleasesAfterTheModulesStaticsIsClean";
    // Set up and switched on, but no block ever runs (a host without its
    // audio device).
    static StaticHost host;
    ASSERT_NE(startStaticHost(host), nullptr);
}

TEST(ModuleTeardown, TerminateOnAnotherThreadScenario) {
    if (!inScenario()) GTEST_SKIP() << "part of ModuleTeardown.TerminateOnAnotherThreadThenUnloadLeavesNothing";
    // The host's run loop outlives every load, as a host's main loop does.
    vst3host::HostRunLoop* loop = new vst3host::HostRunLoop;
    const std::set<std::string> before = openDescriptors();
    for (const bool offerLoop : {false, true}) {
        SCOPED_TRACE(offerLoop ? "the host offers its run loop" : "no host run loop");
        {
            LoadedModule loaded;
            loaded.load();
            auto* context = new vst3host::HostApplication;
            if (offerLoop) context->setRunLoop(loop);
            std::unique_ptr<vst3host::VST3Plugin> plugin = loaded.create(nullptr, context);
            ASSERT_TRUE(plugin);
            loop->runOnce(0);
            if (offerLoop) {
                ASSERT_FALSE(loop->descriptors().empty()) << "the instance drives the host's loop";
            }
            // Terminated and released on another thread; ModuleExit and the
            // unload follow at once on this one, before the loop turns.
            std::thread([&plugin] { plugin->release(); }).join();
            plugin.reset();
            context->release();
            const std::string path = loaded.module->libraryPath();
            loaded.module->unload();
            void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (still) dlclose(still);
            ASSERT_EQ(still, nullptr) << "the module is still loaded";
        }
        EXPECT_TRUE(loop->descriptors().empty()) << loop->descriptors().size() << " descriptor handlers left";
        EXPECT_TRUE(loop->timers().empty()) << loop->timers().size() << " timers left";
        // Nothing of the module is called when the loop turns.
        for (int turn = 0; turn < 3; ++turn) loop->runOnce(turn == 0 ? 0 : 5);
        std::string left;
        for (const std::string& fd : openDescriptors())
            if (!before.count(fd)) left += fd + "\n";
        EXPECT_EQ(left, "") << "descriptors left open";
    }
    loop->release();
}

TEST(ModuleTeardown, ExitWithALiveInstanceIsClean) {
    expectCleanChild(runChild("ModuleTeardown.ExitScenario"));
}

TEST(ModuleTeardown, UnloadWithALiveInstanceIsClean) {
    expectCleanChild(runChild("ModuleTeardown.UnloadScenario"));
}

// A host that initialises the instance on its main thread, terminates and
// releases it on another thread, then calls ModuleExit and unloads the
// module before its run loop turns again: nothing stays registered with
// its loop, the loop's next turns call nothing of the module, and no
// descriptor of the module stays open (with the host's run loop offered,
// and without one).
TEST(ModuleTeardown, TerminateOnAnotherThreadThenUnloadLeavesNothing) {
    const ChildResult result = runChild("ModuleTeardown.TerminateOnAnotherThreadScenario");
    expectCleanChild(result);
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// The host's audio thread keeps running the instance's blocks while the
// process ends: the teardown leaves the instance (and what it uses) to the
// system, and the exit is as clean as without it.
TEST(ModuleTeardown, ExitWhileTheAudioThreadRunsIsClean) {
    const ChildResult result = runChild("ModuleTeardown.AudioThreadScenario");
    expectCleanChild(result);
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// A host whose static object, destroyed after the module's own static
// objects, releases the instance and the factory and unloads the module
// then: with its audio thread still running blocks, with one that stopped,
// and with none. What it holds stays usable until it lets go; the last
// release finishes the teardown (and leaves no leak), or, while the thread
// still runs, the instance and the module stay for the system.
TEST(ModuleTeardown, StaticHostReleasesAfterTheModulesStaticsIsClean) {
    for (const char* scenario : {"ModuleTeardown.StaticHostAudioThreadRunsScenario",
                                 "ModuleTeardown.StaticHostAudioThreadStoppedScenario",
                                 "ModuleTeardown.StaticHostNoAudioThreadScenario"}) {
        SCOPED_TRACE(scenario);
        const ChildResult result = runChild(scenario);
        expectCleanChild(result);
        EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
    }
}
