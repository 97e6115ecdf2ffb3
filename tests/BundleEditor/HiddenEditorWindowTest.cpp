// A host that hides the editor's window without closing the view (its close
// button only unmaps the plug-in's window): meanwhile the editor draws
// nothing and its timers leave the host's loop alone; shown again it shows
// what changed meanwhile.

#include "BundleEditor/EditorBundleTestSupport.h"

#include <chrono>

#include <X11/Xlib.h>

using namespace editorbundletest;

namespace {

// Call-backs of the host's loop over ms milliseconds.
int callbacksOver(vst3host::HostRunLoop* loop, int ms) {
    int count = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) count += loop->runOnce(10);
    return count;
}

TEST_F(EditorBundleTest, AHiddenEditorIdlesAndShowsWhatChangedWhenShownAgain) {
    const int64 depth = paramIdOf(plugin->controller(), u"Depth");
    ASSERT_GE(depth, 0);
    auto host = openEditor();
    ASSERT_TRUE(waitForPanel(*host, 748, 192));
    vst3host::HostParentWindow* window = host->window();
    settle(300);
    const std::vector<uint32> knobBefore = window->grab(kKnobLeft, kKnobTop, kKnobSize, kKnobSize);
    // Shown, the editor's frames keep the host's loop busy at their rate.
    const int shownCallbacks = callbacksOver(loop, 1000);

    XUnmapWindow(display, window->topLevel());
    XSync(display, False);
    settle(200);
    // Hidden: no timer of the plug-in runs at the frame rate any more.
    for (const vst3host::HostRunLoop::Timer& timer : loop->timers()) EXPECT_GE(timer.ms, 50u);
    // The host changes the value meanwhile (automation, a preset of its own).
    const double value = plugin->controller()->getParamNormalized(depth) > 0.5 ? 0.05 : 0.95;
    ASSERT_EQ(plugin->controller()->setParamNormalized(depth, value), kResultOk);
    const int hiddenCallbacks = callbacksOver(loop, 2000);
    EXPECT_LE(hiddenCallbacks, 2 * 25) << "shown: " << shownCallbacks << " a second";

    XMapWindow(display, window->topLevel());
    XSync(display, False);
    EXPECT_TRUE(loop->runUntil(
        [&] { return window->grab(kKnobLeft, kKnobTop, kKnobSize, kKnobSize) != knobBefore; }, 1000))
        << "the knob shows the value the host set meanwhile";
    EXPECT_TRUE(waitForPanel(*host, 748, 192));
    bool frameRate = false;
    for (const vst3host::HostRunLoop::Timer& timer : loop->timers()) frameRate = frameRate || timer.ms < 50u;
    EXPECT_TRUE(frameRate) << "shown again, the frames run";
    host->close();
}

}  // namespace
