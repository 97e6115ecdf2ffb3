// A host that destroys its window under an open editor (before removed):
// the view learns that its window went and answers every later call
// without touching what went with it; removed and release stay clean.

#include "BundleEditor/EditorBundleTestSupport.h"

#include <X11/Xlib.h>

using namespace editorbundletest;

namespace {

// What reaches the view first after the host destroyed its window.
enum class FirstAfterDestroy {
    kLoopTurns,  // the host's loop: the editor reads the destruction
    kOnSize,     // the host's calls, before any event is read
    kContentScale,
};

class HostWindowGoneTest : public EditorBundleTest, public ::testing::WithParamInterface<FirstAfterDestroy> {};

void setScale(IPlugView* view, float factor, tresult expected) {
    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
    EXPECT_EQ(scale->setContentScaleFactor(factor), expected) << "setContentScaleFactor " << factor;
    scale->release();
}

// Every call of IPlugView (and its scale support) on a view whose window
// is gone.
void callEveryMethod(IPlugView* view) {
    ViewRect rect{0, 0, 900, 300};
    EXPECT_EQ(view->onSize(&rect), kResultFalse) << "onSize";
    setScale(view, 2.0f, kResultFalse);
    setScale(view, 1.0f, kResultFalse);
    rect = ViewRect{0, 0, 10, 10};
    EXPECT_EQ(view->checkSizeConstraint(&rect), kResultFalse) << "checkSizeConstraint";
    EXPECT_EQ(rect.getWidth(), 10) << "the rectangle stays";
    EXPECT_EQ(view->canResize(), kResultFalse) << "canResize";
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse) << "onWheel";
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse) << "onKeyDown";
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), kResultFalse) << "onKeyUp";
    EXPECT_EQ(view->onFocus(true), kResultFalse) << "onFocus";
    ViewRect size{};
    EXPECT_EQ(view->getSize(&size), kResultOk) << "getSize";
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(1)), kPlatformTypeX11EmbedWindowID), kResultFalse)
        << "attached again without removed";
}

TEST_P(HostWindowGoneTest, TheViewAnswersEveryCallAfterTheHostDestroyedItsWindow) {
    auto host = openEditor();
    settle();
    ASSERT_NE(host->embeddedWindow(), 0u);
    vst3host::HostParentWindow* window = host->window();
    XDestroyWindow(display, window->topLevel());
    XSync(display, False);
    window->forget();
    host->frame()->clearRequests();

    IPlugView* view = host->view();
    switch (GetParam()) {
        case FirstAfterDestroy::kLoopTurns:
            settle(300);
            break;
        case FirstAfterDestroy::kOnSize: {
            ViewRect rect{0, 0, 800, 200};
            EXPECT_EQ(view->onSize(&rect), kResultFalse);
            break;
        }
        case FirstAfterDestroy::kContentScale:
            setScale(view, 1.5f, kResultFalse);
            break;
    }
    callEveryMethod(view);
    // The event bridge has destroyed the closed window by now.
    settle();
    callEveryMethod(view);
    // The host is never asked to resize a window that is gone.
    EXPECT_TRUE(host->frame()->requests().empty());

    // removed, the frame cleared, then the last release.
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    EXPECT_TRUE(loop->descriptors().empty() && loop->timers().empty());
    EXPECT_EQ(host->close(), 0u);
}

// After removed the same view opens again in a new window of the host.
TEST_F(EditorBundleTest, AViewWhoseWindowWentOpensAgainAfterRemoved) {
    auto host = openEditor();
    settle();
    XDestroyWindow(display, host->window()->topLevel());
    XSync(display, False);
    host->window()->forget();
    settle(300);
    IPlugView* view = host->view();
    EXPECT_EQ(view->canResize(), kResultFalse);
    EXPECT_EQ(view->removed(), kResultOk);

    vst3host::HostParentWindow fresh(display, 0, 0, 748, 192);
    EXPECT_EQ(view->attached(fresh.parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    settle();
    EXPECT_EQ(fresh.children().size(), 1u);
    EXPECT_EQ(view->canResize(), kResultTrue);
    ViewRect rect{0, 0, 748, 192};
    EXPECT_EQ(view->onSize(&rect), kResultOk);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(fresh.children().empty());
}

INSTANTIATE_TEST_SUITE_P(Orders, HostWindowGoneTest,
                         ::testing::Values(FirstAfterDestroy::kLoopTurns, FirstAfterDestroy::kOnSize,
                                           FirstAfterDestroy::kContentScale),
                         [](const ::testing::TestParamInfo<FirstAfterDestroy>& info) {
                             switch (info.param) {
                                 case FirstAfterDestroy::kLoopTurns: return std::string("LoopTurns");
                                 case FirstAfterDestroy::kOnSize: return std::string("OnSize");
                                 default: return std::string("ContentScale");
                             }
                         });

}  // namespace
