// The shipped editor in a real window: XTest drags a knob and types into its
// readout, the host hears each edit as one gesture, the window's pixels
// follow, the settings popup is a window of its own, and closing leaves
// nothing behind.

#include <cmath>
#include <set>
#include <string>

#include "BundleEditor/EditorBundleTestSupport.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace editorbundletest;

namespace {

// Places in the shipped layout at scale 1 (container pixels): a point of
// the Depth knob near its centre, the middle of its readout, the settings
// button.
constexpr int kDepthX = 240, kDepthY = 107;
constexpr int kDepthReadoutY = 131;
constexpr int kSettingsY = kHeaderY;

// The kinds of the host calls for one parameter ('b', 'p', 'e').
std::string editsOf(vst3host::HostComponentHandler* handler, int64 id) {
    std::string kinds;
    for (const auto& call : handler->calls())
        if (call.id == id && (call.kind == 'b' || call.kind == 'p' || call.kind == 'e')) kinds += call.kind;
    return kinds;
}

bool isOneGesture(const std::string& kinds) {
    return kinds.size() >= 3 && kinds.front() == 'b' && kinds.back() == 'e' &&
           kinds.find_first_not_of('p', 1) == kinds.size() - 1;
}

TEST_F(EditorBundleTest, TheShippedEditorEditsThroughTheHostAndClosesClean) {
    const int64 depth = paramIdOf(plugin->controller(), u"Depth");
    ASSERT_GE(depth, 0);
    {
        // The first opening starts what stays for the process.
        auto warmUp = openEditor();
        settle();
        warmUp->close();
    }
    const int descriptors = openDescriptorCount();
    const std::set<Window> windowsBefore = topLevels(display);

    auto host = openEditor();
    ASSERT_TRUE(waitForPanel(*host, 748, 192));
    vst3host::HostParentWindow* window = host->window();
    const std::vector<uint32> whole = window->grab(0, 0, 748, 192);
    ASSERT_FALSE(whole.empty());
    EXPECT_GT(std::set<uint32>(whole.begin(), whole.end()).size(), 16u) << "the editor is not blank";
    const std::vector<uint32> knobBefore = window->grab(kKnobLeft, kKnobTop, kKnobSize, kKnobSize);

    // A drag up the Depth knob: one gesture, and the knob is drawn anew.
    handler->clear();
    window->moveTo(kDepthX, kDepthY);
    window->sync();
    settle(50);
    window->button(1, true);
    // The knob hides the cursor and brings it back to the press point
    // after each move: every move is 20 pixels up from there.
    for (int step = 1; step <= 6; ++step) {
        window->moveTo(kDepthX, kDepthY - 20 - step);
        window->sync();
        settle(30);
    }
    window->button(1, false);
    window->sync();
    settle(200);
    EXPECT_TRUE(isOneGesture(editsOf(handler, depth))) << editsOf(handler, depth);
    EXPECT_NE(window->grab(kKnobLeft, kKnobTop, kKnobSize, kKnobSize), knobBefore);

    // A value typed into its readout: 12 ms, square-law normalised, in one
    // gesture.
    handler->clear();
    window->moveTo(kDepthX, kDepthReadoutY);
    window->click(1);
    window->sync();
    settle(100);
    window->keys({XK_1});
    window->keys({XK_2});
    window->keys({XK_Return});
    window->sync();
    settle(200);
    const std::string typed = editsOf(handler, depth);
    EXPECT_TRUE(isOneGesture(typed)) << typed;
    double performed = -1.0;
    for (const auto& call : handler->calls())
        if (call.id == depth && call.kind == 'p') performed = call.value;
    EXPECT_NEAR(performed, std::sqrt(12.0 / 30.0), 1e-6);

    // The settings popup opens as a top-level window of its own.
    window->moveTo(kSettingsX, kSettingsY);
    window->click(1);
    window->sync();
    EXPECT_TRUE(loop->runUntil([&] { return topLevels(display).size() > windowsBefore.size(); }, 3000))
        << "no settings window";
    EXPECT_EQ(window->children().size(), 1u) << "the popup is not inside the host's window";

    host->close();
    XSync(display, False);
    settle(100);
    EXPECT_TRUE(loop->descriptors().empty() && loop->timers().empty());
    EXPECT_EQ(topLevels(display), windowsBefore);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

}  // namespace
