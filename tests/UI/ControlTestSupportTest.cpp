// The control test world's own helpers that the control tests lean on: a
// mouse event reaches the view in its own pixels with the flags the
// headless back-end sends, the clock and the frame time move together and
// the window's "render" fires, and bridged calls wait for the pump.

#include "UI/ControlTestSupport.h"
#include "UI/CWindowSharedData.h"

namespace {

// Records the arguments of its presses and releases.
class RecordingView : public CView {
    TRV_OBJECT_CLASS(RecordingView, CView)
public:
    CError* onMousePress(CAttrMap& args) override {
        record("press", args);
        return nullptr;
    }
    CError* onMouseReleaseR(CAttrMap& args) override {
        record("release-r", args);
        return nullptr;
    }
    void record(const char* what, CAttrMap& args) {
        events.push_back(std::string(what) + " " + std::to_string(args.getOrCreate("x")->value.getReal()) + " " +
                         std::to_string(args.getOrCreate("y")->value.getReal()) + " shift " +
                         std::to_string(args.getOrCreate("is-shift")->value.getInt()) + " button " +
                         std::to_string(args.getOrCreate("button")->value.getInt()));
    }
    std::vector<std::string> events;
};

TRV_CLASS_INFO_BEGIN(RecordingView)
TRV_CLASS_INFO_END

const CCreatorTableEntry kControlTestSupportTestCreators[] = {
    creatorRow<RecordingView>("test:support-recording-view"),
    TRV_CREATOR_END,
};

class ControlTestSupportTest : public ControlTest {};

TEST_F(ControlTestSupportTest, MouseClockAndBridge) {
    registerTestCreators(kControlTestSupportTestCreators);
    ASSERT_NE(openWindow(2.0, 2.0, "100", "100"), nullptr);
    auto* v = dynamic_cast<RecordingView*>(
        view(main, "v",
             {{"placement", "overlay"}, {"alignment-h", "left"}, {"alignment-v", "top"}, {"outer-border", "L10 T5"},
              {"width", "20"}, {"height", "20"}},
             "test:support-recording-view"));
    ASSERT_NE(v, nullptr);
    layout();
    ASSERT_DOUBLE_EQ(v->getLastTotalRect().x, 20.0);
    // Window pixels (25, 17) are (5, 7) in the view's, (21, 10) are (1, 0);
    // the pointer is in screen points, half of that at pixel ratio 2.
    EXPECT_EQ(mouse(v, "mouse-press", 25, 17, CPlatformPointer::kModifierShift), "");
    EXPECT_EQ(mouse(v, "mouse-release-r", 21, 10), "");
    EXPECT_EQ(v->events, (std::vector<std::string>{"press 5.000000 7.000000 shift 1 button 76",
                                                   "release-r 1.000000 0.000000 shift 0 button 82"}));
    double x = 0, y = 0;
    platform->pointer.getPosition(x, y);
    EXPECT_DOUBLE_EQ(x, 10.5);
    EXPECT_DOUBLE_EQ(y, 5.0);

    CObject* listener = makeChild(ui, "test:events-listener", "listener");
    ASSERT_NE(listener, nullptr);
    listener->listenObject(window->getFullName(), CString("render"), CString("pong"));
    auto* shared = static_cast<CWindowSharedData*>(sharedData);
    const double before = shared->getFrameTime();
    advance(250);
    EXPECT_NEAR(shared->getFrameTime() - before, 0.25, 1e-9);
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.listener:pong"}));

    CAttrMap args;
    listener->postBridgedEvent(listener->getFullName(), CString("pong"), args);
    EXPECT_EQ(eventCallNames().size(), 1u);
    EXPECT_GE(pump(), 1);
    EXPECT_EQ(eventCallNames().size(), 2u);
}

}  // namespace
