// The bundle's editor view in real windows under a virtual X server, opened
// and closed by the editor host the way Linux hosts do it.

#include <set>

#include "BundleEditor/EditorBundleTestSupport.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace editorbundletest;

namespace {

void* const kNoWindow = nullptr;

TEST_F(EditorBundleTest, TwoViewsAreIndependentAndEachAttachesOnce) {
    auto first = openEditor();
    auto second = openEditor();
    ASSERT_TRUE(first->isOpen() && second->isOpen());
    EXPECT_NE(first->view(), second->view());
    settle();
    // Each view has its own window in its own host window.
    EXPECT_NE(first->embeddedWindow(), 0u);
    EXPECT_NE(second->embeddedWindow(), 0u);
    EXPECT_NE(first->embeddedWindow(), second->embeddedWindow());

    EXPECT_EQ(first->view()->attached(first->window()->parentHandle(), kPlatformTypeX11EmbedWindowID), kResultFalse)
        << "attached again without removed";
    EXPECT_EQ(first->window()->children().size(), 1u);

    IPlugView* fresh = plugin->controller()->createView(ViewType::kEditor);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(fresh->attached(first->window()->parentHandle(), kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(fresh->attached(kNoWindow, kPlatformTypeX11EmbedWindowID), kInvalidArgument);
    EXPECT_EQ(fresh->release(), 0u);

    // Closing one leaves the other open.
    first->close();
    settle();
    EXPECT_NE(second->embeddedWindow(), 0u);
    second->close();
}

TEST_F(EditorBundleTest, TheEditorOpensAsAChildOfTheHostsWindowAtItsSize) {
    auto host = openEditor();
    ViewRect size{};
    ASSERT_EQ(host->view()->getSize(&size), kResultTrue);
    EXPECT_EQ(size.getWidth(), 748) << "the shipped window size at scale 1";
    EXPECT_EQ(size.getHeight(), 192);
    EXPECT_EQ(host->window()->width(), 748);
    settle();
    const unsigned long child = host->embeddedWindow();
    ASSERT_NE(child, 0u);
    int x = -1, y = -1, width = 0, height = 0;
    bool mapped = false;
    ASSERT_TRUE(host->window()->geometry(child, x, y, width, height, &mapped));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(width, 748);
    EXPECT_EQ(height, 192);
    EXPECT_TRUE(mapped);
    // It paints: the background panel covers the whole window.
    EXPECT_TRUE(waitForPanel(*host, 748, 192));
}

TEST_F(EditorBundleTest, WhileOpenTheFramesLoopHoldsExactlyTheEditorsHandlers) {
    for (const bool clearFrameFirst : {true, false}) {
        SCOPED_TRACE(clearFrameFirst ? "frame cleared before removed" : "frame cleared after removed");
        auto host = openEditor();
        settle();
        // The X connection's descriptor, the UI loop's wake-up descriptor
        // and one timer.
        std::multiset<std::string> kinds;
        for (const vst3host::HostRunLoop::Descriptor& d : loop->descriptors())
            kinds.insert(descriptorKind(d.fd).substr(0, 6));
        EXPECT_EQ(kinds, (std::multiset<std::string>{"anon_i", "socket"}));
        EXPECT_EQ(loop->timers().size(), 1u);
        for (const std::string& entry : loop->log()) {
            EXPECT_EQ(entry.find('!'), std::string::npos) << "a registration the host refused: " << entry;
        }

        // The host's two orders of closing.
        IPlugView* view = host->view();
        if (clearFrameFirst) view->setFrame(nullptr);
        EXPECT_EQ(view->removed(), kResultOk);
        if (!clearFrameFirst) view->setFrame(nullptr);
        EXPECT_TRUE(loop->descriptors().empty());
        EXPECT_TRUE(loop->timers().empty());
        EXPECT_TRUE(host->window()->children().empty()) << "a window of ours is left in the host's";
        host->close();
    }
}

TEST_F(EditorBundleTest, ClosingLeavesNoWindowDescriptorOrThread) {
    {
        // The first opening starts what stays for the process (the X
        // libraries' own state, worker threads that are kept for reuse).
        auto host = openEditor();
        settle();
        host->close();
    }
    const int descriptors = openDescriptorCount();
    const int threads = threadCount();
    for (int cycle = 0; cycle < 20; ++cycle) {
        auto host = openEditor();
        settle(20);
        ASSERT_EQ(host->window()->children().size(), 1u) << "cycle " << cycle;
        host->close(cycle % 2 == 0);
        EXPECT_TRUE(loop->descriptors().empty() && loop->timers().empty()) << "cycle " << cycle;
    }
    EXPECT_EQ(openDescriptorCount(), descriptors);
    EXPECT_EQ(threadCount(), threads);
}

TEST_F(EditorBundleTest, AContentScaleOfTwoOpensAtTwiceThePixelsAndAChangeRescales) {
    vst3host::EditorOpenOptions options;
    options.contentScale = 2.0f;
    auto host = openEditor(options);
    settle();
    const unsigned long child = host->embeddedWindow();
    ASSERT_NE(child, 0u);
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(host->window()->geometry(child, x, y, width, height));
    EXPECT_EQ(width, 1496);
    EXPECT_EQ(height, 384);
    EXPECT_EQ(host->window()->width(), 1496);
    EXPECT_TRUE(waitForPanel(*host, 1496, 384));

    // Back to 1 while open: the host is asked for the new size, and the
    // editor's window follows.
    host->frame()->clearRequests();
    Steinberg::IPlugViewContentScaleSupport* scale = host->scaleSupport();
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultTrue);
    scale->release();
    ASSERT_EQ(host->frame()->requests().size(), 1u);
    EXPECT_EQ(host->frame()->requests()[0].getWidth(), 748);
    EXPECT_EQ(host->frame()->requests()[0].getHeight(), 192);
    settle();
    ASSERT_TRUE(host->window()->geometry(child, x, y, width, height));
    EXPECT_EQ(width, 748);
    EXPECT_EQ(height, 192);
    EXPECT_EQ(host->window()->width(), 748);
    EXPECT_TRUE(waitForPanel(*host, 748, 192));

    // And 2 again: the part the window grows by shows the host's black
    // until the editor paints it at the new scale.
    scale = host->scaleSupport();
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultTrue);
    scale->release();
    ASSERT_TRUE(host->window()->geometry(child, x, y, width, height));
    EXPECT_EQ(width, 1496);
    EXPECT_EQ(height, 384);
    EXPECT_TRUE(waitForPanel(*host, 1496, 384));
}

TEST_F(EditorBundleTest, XTestInputOverTheEditorIsHandledOnTheHostsLoop) {
    auto host = openEditor();
    settle();
    vst3host::HostParentWindow* window = host->window();
    window->moveTo(100, 60);
    window->click(1);
    window->button(4, true);
    window->button(4, false);
    window->keys({XK_Tab});
    window->sync();
    settle(200);
    // Nothing here edits a parameter (the controls are the product's
    // content); the host keeps the editor open and got no X error.
    EXPECT_TRUE(handler->calls().empty());
    EXPECT_NE(host->embeddedWindow(), 0u);
    EXPECT_EQ(host->sendKey(u'a', 0, 0), kResultFalse) << "no view holds the key focus";
    host->close();
}

}  // namespace
