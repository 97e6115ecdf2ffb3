#pragma once

// The editor side of the VST 3 binary interface (Linux x86-64): the plug-in
// view, the host frame, content scaling and the Linux run loop.
// Binary rules: see VST3Base.h.

#include "Platform/VST3/VST3Base.h"

namespace Steinberg {

// Platform type names passed to IPlugView::isPlatformTypeSupported / attached.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";  // parent: X11 Window id
inline constexpr const char* kPlatformTypeHWND = "HWND";
inline constexpr const char* kPlatformTypeNSView = "NSView";
inline constexpr const char* kPlatformTypeHIView = "HIView";
inline constexpr const char* kPlatformTypeUIView = "UIView";

namespace Vst {
namespace ViewType {
inline constexpr const char* kEditor = "editor";  // the name of IEditController::createView
}
}  // namespace Vst

// Modifier bits of IPlugView::onKeyDown / onKeyUp.
enum KeyModifier : int16 { kShiftKey = 1 << 0, kAlternateKey = 1 << 1, kCommandKey = 1 << 2, kControlKey = 1 << 3 };

// The host's virtual key codes of IPlugView::onKeyDown / onKeyUp ("keyCode";
// 0 when the key is a character, given in "key"). KEY_ENTER is the keypad's
// Enter, KEY_RETURN the main one; KEY_NEXT is an older name of Page Down.
enum VirtualKeyCodes : int16 {
    KEY_BACK = 1,
    KEY_TAB,
    KEY_CLEAR,
    KEY_RETURN,
    KEY_PAUSE,
    KEY_ESCAPE,
    KEY_SPACE,
    KEY_NEXT,
    KEY_END,
    KEY_HOME,
    KEY_LEFT,
    KEY_UP,
    KEY_RIGHT,
    KEY_DOWN,
    KEY_PAGEUP,
    KEY_PAGEDOWN,
    KEY_SELECT,
    KEY_PRINT,
    KEY_ENTER,
    KEY_SNAPSHOT,
    KEY_INSERT,
    KEY_DELETE,
    KEY_HELP,
    KEY_NUMPAD0,
};
static_assert(KEY_RETURN == 4 && KEY_ESCAPE == 6 && KEY_PAGEDOWN == 16 && KEY_ENTER == 19 && KEY_DELETE == 22);

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    // Key handlers answer kResultTrue only when the key was consumed.
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;  // null detaches
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr Uid iid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

// Host side of a view; on Linux it also answers Linux::IRunLoop.
class IPlugFrame : public FUnknown {
public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

    static constexpr Uid iid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    using ScaleFactor = float;

    virtual tresult setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr Uid iid = makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
};

namespace Linux {

using TimerInterval = uint64;  // milliseconds
using FileDescriptor = int;

class IEventHandler : public FUnknown {
public:
    virtual void onFDIsSet(FileDescriptor fd) = 0;

    static constexpr Uid iid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
};

class ITimerHandler : public FUnknown {
public:
    virtual void onTimer() = 0;

    static constexpr Uid iid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
};

// The host's UI-thread loop: a descriptor handler runs when the descriptor is
// readable, a timer handler every interval until unregistered.
class IRunLoop : public FUnknown {
public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

    static constexpr Uid iid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
};

}  // namespace Linux

// ---- Layout pins ----
static_assert(sizeof(IPlugView) == 8 && sizeof(IPlugFrame) == 8 && sizeof(IPlugViewContentScaleSupport) == 8);
static_assert(sizeof(Linux::IEventHandler) == 8 && sizeof(Linux::ITimerHandler) == 8 && sizeof(Linux::IRunLoop) == 8);
static_assert(sizeof(Linux::TimerInterval) == 8 && sizeof(Linux::FileDescriptor) == 4);
static_assert(sizeof(IPlugViewContentScaleSupport::ScaleFactor) == 4);
static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);
static_assert(offsetof(ViewRect, top) == 4 && offsetof(ViewRect, right) == 8 && offsetof(ViewRect, bottom) == 12);

}  // namespace Steinberg
