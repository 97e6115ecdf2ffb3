#pragma once

#include <cstdint>

#include "Platform/VST3/CHostRunLoopDriver.h"
#include "Platform/VST3/EditorView.h"
#include "Platform/VST3/VST3View.h"

class CAudioWrapperVST3;
class CString;
class CObject;
class CUIPlatform;
class CWindowRenderer;

// The instance's editor as a VST 3 plug-in view, embedded in a Linux host
// as an X11 child of the host's window ("X11EmbedWindowID").
//
// attached builds the user-interface root of the instance (UI root attributes
// "IsVST3", "BaseConnectorRootPtr", "ParentWindow" = the host's window id as
// a pointer value, "VisualScale" = the instance's UI scale, "plugin-tech")
// and loads "UserInterface.xml" into it; the main window's renderer
// ("ui.main-window.window-renderer") then opens its surface inside the
// host's window. removed destroys the tree; the view may be attached again.
//
// Run loop: the frame's Linux::IRunLoop (queried in setFrame, at the latest
// in attached, and kept counted until removed, since hosts clear the frame
// before removed), else the one of the instance's host context. While
// attached, the view's run-loop driver registers the UI loop there (the X
// connection's descriptor, the loop's wake-up descriptor, its timers);
// removed unregisters all of it and the instance's own driver takes over
// again. A host that offers no run loop at all cannot open the editor.
//
// Sizes: view rectangles are X11 pixels, the instance's window size (points
// at the UI scale) times the pixel ratio. The pixel ratio is the host's
// content scale when it set one (0.5 ... 4), else the display's. onSize
// hands size / ratio to the instance (CAudioWrapper::setWindowSize), keeps
// the rectangle and resizes the editor's surface; it never asks the host to
// resize meanwhile, so the host's rectangle stands. A size change made in
// the editor (the window-size parameter) reaches the host through
// IPlugFrame::resizeView (requestHostResize); the host answers with onSize.
// The main window's root view is laid out at the instance's unscaled size:
// when attached, in onSize and in requestHostResize (the UI thread's answer
// to every change of the window-size parameter).
// Host rectangles are outside input: empty, inverted and oversized ones are
// clamped, null ones refused.
//
// A host may destroy its window under the open editor before removed (the
// editor's own X window goes with it): the main window then closes and the
// event bridge destroys its renderer later. The renderer is therefore never
// kept, but looked up in the UI root at each use; onSize,
// setContentScaleFactor and the host resizes first have the surface confirm
// that its window stands (it may not have read the destruction yet). Once
// the window is gone, onSize, setContentScaleFactor, canResize,
// checkSizeConstraint, onWheel and the keys answer kResultFalse and the host
// is asked for nothing; removed answers kResultOk and the view may be
// attached again.
//
// An editor that cannot open (no run loop; its root or data set fails)
// tells the user in the desktop's message box, besides the log; without a
// display there is nowhere to show it and the log alone has it.
//
// UI scale: read when the view is made. A scale the user chose meanwhile
// takes effect when the editor opens again, and also when the host shows
// the editor's window again after it hid it (hosts that hide the window
// instead of closing the view never open it again): the root is laid out at
// the new scale and the host asked for the new size.
//
// Keys: onKeyDown becomes "key-press" for the key-target window when it is
// one of this editor's windows; it answers kResultTrue only when a view
// holding the key focus takes the key. onKeyUp sends nothing and answers as
// the key's onKeyDown did.
//
// Everything runs on the host's UI thread.
class CAudioWrapperVST3Editor : public Steinberg::Vst::EditorView, public Steinberg::IPlugViewContentScaleSupport {
public:
    using tresult = Steinberg::tresult;
    using ViewRect = Steinberg::ViewRect;

    // The content scales a host may set.
    static constexpr double kMinContentScale = 0.5;
    static constexpr double kMaxContentScale = 4.0;
    // Keys taken at once that onKeyUp remembers.
    static constexpr int kMaxHeldKeys = 8;

    // The view of an initialised instance whose window size and UI scale
    // are prepared (CAudioWrapperVST3::createView); its rectangle is the
    // window size at the current pixel ratio.
    CAudioWrapperVST3Editor(CAudioWrapperVST3* instance, double uiScale);
    ~CAudioWrapperVST3Editor() override;

    VST3_CLASS_IDENTITY(CAudioWrapperVST3Editor, EditorView)
    // IPlugView, IPlugViewContentScaleSupport, then the base's.
    tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    VST3_FORWARD_REFCOUNT(EditorView)

    // ---- IPlugView ----
    tresult isPlatformTypeSupported(Steinberg::FIDString type) override;
    tresult attached(void* parent, Steinberg::FIDString type) override;
    tresult removed() override;
    // One wheel step (distance below 0: -1, else +1); kResultOk (kResultFalse
    // once the window is gone).
    tresult onWheel(float distance) override;
    tresult onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    tresult onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers) override;
    tresult onSize(ViewRect* newSize) override;
    tresult setFrame(Steinberg::IPlugFrame* frame) override;
    // kResultTrue with "use-window-resizing" (kResultFalse once the window
    // is gone).
    tresult canResize() override;
    // Raises the rectangle to the minimum and caps it at the maximum
    // (kResultTrue); without either, kResultFalse and unchanged.
    tresult checkSizeConstraint(ViewRect* rect) override;

    // ---- IPlugViewContentScaleSupport ----
    // A factor within kMinContentScale ... kMaxContentScale becomes the pixel
    // ratio (kResultTrue), before or while attached; anything else is
    // refused and changes nothing.
    tresult setContentScaleFactor(ScaleFactor factor) override;

    // ---- For the instance ----
    // The instance's window size changed: the view rectangle follows and,
    // while attached and not handling the host's onSize, the host is asked
    // to resize (true when it accepted).
    bool requestHostResize();
    // The instance goes before the view (the library's unload): the editor
    // closes and the view stays without an instance.
    void detachInstance();

    // ---- Readers ----
    // Backing pixels per point: the content scale, else the display's.
    double getPixelRatio() const;
    double getContentScale() const { return mContentScale; }
    double getUIScale() const { return mUIScale; }
    CObject* getUIRoot() const { return mUIRoot; }
    // The main window's renderer while attached and its window stands.
    CWindowRenderer* getWindowRenderer() const;
    // The host destroyed the editor's window while attached.
    bool isWindowGone() const { return mWindowGone; }
    CHostRunLoopDriver& getLoopDriver() { return mLoopDriver; }
    // The run loop kept from the frame (not counted for the caller).
    Steinberg::Linux::IRunLoop* getFrameRunLoop() const { return mFrameLoop; }
    // True while the host's onSize is being handled.
    bool isHandlingHostSize() const { return mHostSizeDepth > 0; }

    // The private key code of a host key: the named keys of the host's key
    // codes (Escape 0xE001, Insert 0xE002, Delete 0xE003, Backspace 0xE004,
    // Tab 0xE005, Return and the keypad's Enter 0xE006, Home, End, Page Up,
    // Page Down, Left, Right, Up, Down 0xE007 ... 0xE00E), else the
    // character as its code point; 0 when the key names nothing.
    static std::int32_t privateKeyCode(Steinberg::char16 key, Steinberg::int16 keyCode);

    // The back-end the editor opens on: the current one, else the X11
    // back-end when a display answers (installed then, for the whole
    // process); null without either.
    static CUIPlatform* ensurePlatform();
    // Deletes the X11 back-end installed by ensurePlatform (library unload).
    static void releasePlatform();

private:
    // Destroys the UI root and leaves the frame's run loop.
    void closeEditor();
    // True once the main window is gone while attached: its renderer closed
    // or went, or (confirm) its surface finds its native window destroyed.
    // Then the window is dropped for good (until removed).
    bool windowGone(bool confirm);
//
    // The main window was shown again after the host hid it: a UI scale
    // stored since the editor opened applies now.
    static void onShownAgain(void* context);
    void applyStoredUIScale();
    // Undoes the base's attach of a failed attached.
    tresult failAttach();
    // The editor cannot open (no run loop, its root or data set failed): the
    // details, after a line saying so, in the desktop's message box titled
    // "Application Message" (CMessageBox), since nothing shows in the
    // host's window.
    void showOpenFailure(const CString& details);
    // The instance's window size at the current pixel ratio.
    ViewRect scaledWindowRect() const;
    // Gives the main window's root view the instance's unscaled window size
    // ("width", "height" in layout units) and lays it out again; the window
    // renderer then sizes its surface by it.
    void followWindowSize();
    // Minimum and maximum view size in pixels (false: none).
    bool minSize(std::int32_t& width, std::int32_t& height) const;
    bool maxSize(std::int32_t& width, std::int32_t& height) const;
    // A limit of the instance (pixels at the UI scale, filled when known)
    // times the pixel ratio; false when not known (nothing changed).
    bool scaledLimit(bool known, std::int32_t& width, std::int32_t& height) const;
    // The key-target window when it belongs to this editor, else null.
    CWindowRenderer* ownKeyTarget() const;
    // Remembers or forgets a key whose onKeyDown answered kResultTrue.
    void rememberKey(Steinberg::char16 key, Steinberg::int16 keyCode);
    bool forgetKey(Steinberg::char16 key, Steinberg::int16 keyCode);

    // ---- Fields ----
    CObject* mInstanceRoot;                     // the instance core's root object
    CObject* mUIRoot = nullptr;  // owned; null while not attached
    bool mWindowGone = false;    // the main window went while attached
    double mUIScale;
    CAudioWrapperVST3* mInstance;  // null once the instance went
    double mContentScale = 0.0;    // 0: the host set none
    Steinberg::Linux::IRunLoop* mFrameLoop = nullptr;  // counted
    CHostRunLoopDriver mLoopDriver;
    int mHostSizeDepth = 0;
    struct HeldKey {
        Steinberg::char16 key;
        Steinberg::int16 keyCode;
    };
    HeldKey mHeldKeys[kMaxHeldKeys] = {};
    int mHeldKeyCount = 0;
};
