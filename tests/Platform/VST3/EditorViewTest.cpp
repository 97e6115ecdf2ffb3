/*
 * Drives an EditorView through the slots of its IPlugView function table. It covers interface
 * queries, attaching to a parent window, size handling, default input answers and the reference
 * held on a plug frame. Each view holds its controller, and TearDown checks that the controller is
 * back to one reference once the view is gone.
 */
#include <gtest/gtest.h>

#include "Platform/VST3/EditorView.h"
#include "VST3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3test::callSlot;

namespace {

// Positions of the methods in the IPlugView function table, counted from 0 after the three
// FUnknown slots.
enum {
    kIsPlatformTypeSupported = 3, kAttached = 4, kRemoved = 5, kOnWheel = 6, kOnKeyDown = 7, kGetSize = 9,
    kOnSize = 10, kSetFrame = 12, kCanResize = 13, kCheckSizeConstraint = 14
};

class VST3EditorView : public ::testing::Test {
protected:
    void SetUp() override {
        controller = new EditController;
        const ViewRect rect{0, 0, 640, 400};
        // The view takes a reference on the controller, which KeepsItsControllerAlive sees as a
        // count of 2.
        view = static_cast<IPlugView*>(new EditorView(controller, &rect));
    }
    void TearDown() override {
        if (view) {
            EXPECT_EQ(vst3test::hostRelease(view), 0u);
        }
        EXPECT_EQ(controller->getRefCount(), 1u);
        controller->release();
    }

    EditController* controller = nullptr;
    void* view = nullptr;
};

TEST_F(VST3EditorView, KeepsItsControllerAlive) {
    EXPECT_EQ(controller->getRefCount(), 2u);
    void* plugView = nullptr;
    ASSERT_EQ(vst3test::hostQuery(view, IPlugView::iid, &plugView), kResultOk);
    EXPECT_EQ(plugView, view);
    vst3test::hostRelease(plugView);
    void* scale = reinterpret_cast<void*>(1);
    // The preset 1 shows that a failed query writes null into the output.
    EXPECT_EQ(vst3test::hostQuery(view, IPlugViewContentScaleSupport::iid, &scale), kNoInterface);
    EXPECT_EQ(scale, nullptr);
}

TEST_F(VST3EditorView, AttachesOnlyToSupportedParents) {
    // Only the X11 embed type is accepted; the null type below is refused rather than rejected as
    // invalid.
    EXPECT_EQ(callSlot<tresult>(view, kIsPlatformTypeSupported, "X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(callSlot<tresult>(view, kIsPlatformTypeSupported, "HWND"), kResultFalse);
    const char* noType = nullptr;
    EXPECT_EQ(callSlot<tresult>(view, kIsPlatformTypeSupported, noType), kResultFalse);

    void* window = reinterpret_cast<void*>(uintptr_t(0x3A00007));  // an X11 window id
    void* noWindow = nullptr;
    // A missing window or type is an invalid argument, while a known but unsupported type only
    // gives false.
    EXPECT_EQ(callSlot<tresult>(view, kAttached, noWindow, kPlatformTypeX11EmbedWindowID), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(view, kAttached, window, noType), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(view, kAttached, window, kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(callSlot<tresult>(view, kAttached, window, kPlatformTypeX11EmbedWindowID), kResultOk);
    auto* editor = static_cast<EditorView*>(static_cast<IPlugView*>(view));
    EXPECT_EQ(editor->getSystemWindow(), window);
    // Attaching again while attached is refused; after removed, it succeeds once more.
    EXPECT_EQ(callSlot<tresult>(view, kAttached, window, kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(callSlot<tresult>(view, kRemoved), kResultOk);
    EXPECT_FALSE(editor->isAttached());
    EXPECT_EQ(callSlot<tresult>(view, kAttached, window, kPlatformTypeX11EmbedWindowID), kResultOk);
}

TEST_F(VST3EditorView, SizeAndInputDefaults) {
    ViewRect rect{};
    ASSERT_EQ(callSlot<tresult>(view, kGetSize, &rect), kResultTrue);
    EXPECT_EQ(rect.getWidth(), 640);
    EXPECT_EQ(rect.getHeight(), 400);
    ViewRect bigger{10, 20, 810, 620};
    // onSize keeps the rectangle as given, position included, not only its size.
    EXPECT_EQ(callSlot<tresult>(view, kOnSize, &bigger), kResultTrue);
    ASSERT_EQ(callSlot<tresult>(view, kGetSize, &rect), kResultTrue);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.bottom, 620);
    ViewRect* none = nullptr;
    EXPECT_EQ(callSlot<tresult>(view, kGetSize, none), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(view, kOnSize, none), kInvalidArgument);
    // The view is not resizable, so every size constraint check is refused.
    EXPECT_EQ(callSlot<tresult>(view, kCanResize), kResultFalse);
    EXPECT_EQ(callSlot<tresult>(view, kCheckSizeConstraint, &rect), kResultFalse);
    // Wheel and key events are left unhandled.
    EXPECT_EQ(callSlot<tresult>(view, kOnWheel, 1.5f), kResultFalse);
    EXPECT_EQ(callSlot<tresult>(view, kOnKeyDown, char16(u'a'), int16(0), int16(kShiftKey)), kResultFalse);
}

TEST_F(VST3EditorView, FrameIsCountedInEitherTeardownOrder) {
    vst3test::TestPlugFrame frame;
    IPlugFrame* f = &frame;
    IPlugFrame* none = nullptr;
    EXPECT_EQ(callSlot<tresult>(view, kSetFrame, f), kResultTrue);
    // The test's reference plus the one the view took.
    EXPECT_EQ(frame.refs, 2u);
    EXPECT_EQ(callSlot<tresult>(view, kSetFrame, none), kResultTrue);  // frame cleared before removed
    EXPECT_EQ(frame.refs, 1u);
    EXPECT_EQ(callSlot<tresult>(view, kRemoved), kResultOk);

    EXPECT_EQ(callSlot<tresult>(view, kSetFrame, f), kResultTrue);
    EXPECT_EQ(vst3test::hostRelease(view), 0u);  // released while the frame is still set
    view = nullptr;
    // Releasing the view while the frame is still set gives the frame's reference back too.
    EXPECT_EQ(frame.refs, 1u);
}

}  // namespace
