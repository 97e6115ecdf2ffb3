#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Platform/UI/CBitmapBlitTarget.h"
#include "Platform/UI/CPlatformPixelRect.h"
#include "Platform/UI/CPlatformRect.h"

class CAttrMap;
class CObject;

// The native side of one editor window: a child embedded in a window of the
// host, or a window of its own (the main window of a stand-alone editor, a
// popup, a helper or a modal window). Geometry is in points, y downward: an
// embedded surface's frame is in its parent's coordinates, an own window's
// in screen coordinates; dirty and destination rectangles are in the
// surface's own points (origin at its top left). UI thread only.
//
// What happens on the surface reaches its window only as the window events
// of CWindowEventArgs, run by name on the event target (CObject::runEvent);
// errors of the handlers are logged and dropped. Without a target nothing is
// sent. A surface that the system or the host destroys sends
// "close-window"; close() never does.
class CNativeSurface : public CCheckedObject, public CBitmapBlitTarget {
public:
    enum class Kind { kEmbedded, kWindow };

    struct Params {
        Kind kind = Kind::kEmbedded;
        // Embedded: the host's parent window (X11: the window id).
        std::uintptr_t parent = 0;
        // Own window: the surface of the window that opened it (null: none);
        // popups of a stand-alone window follow it.
        CNativeSurface* opener = nullptr;
        CPlatformRect frame;
        bool isMainWindow = false;
        // A popup or helper window: never takes the keyboard focus.
        bool isPopup = false;
        // With isPopup: a helper window, which leaves the pointer free (a
        // popup holds it while shown, so that a press outside reaches it).
        bool isHelper = false;
        bool isModal = false;
        // Sends "drop-files" for files dropped on it.
        bool acceptsDroppedFiles = false;
        // Own window: the title that the window manager and task lists
        // show (empty: none).
        CString title;
        // The host's scale that the surface starts at (0: none, the
        // display's ratio holds): the windows of an editor take the content
        // scale that its host gave the editor.
        double hostScale = 0.0;
        // Own window: it draws its own title bar (and is dragged by it), so
        // the window manager is asked to draw none around it.
        bool hasOwnTitleBar = false;
    };

    explicit CNativeSurface(const Params& params) : mParams(params), mHostScale(validHostScale(params.hostScale)) {}
    ~CNativeSurface() override = default;
    CNativeSurface(const CNativeSurface&) = delete;
    CNativeSurface& operator=(const CNativeSurface&) = delete;

    // The window that receives the events (null: none, nothing is sent).
    void setEventTarget(CObject* target) { mTarget = target; }
    CObject* getEventTarget() const { return mTarget; }
    const Params& getParams() const { return mParams; }
    bool isEmbedded() const { return mParams.kind == Kind::kEmbedded; }

    // ---- Geometry and state ----
    virtual CPlatformRect getFrame() = 0;
    virtual void setFrame(const CPlatformRect& frame) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isVisible() = 0;
    // The surface is on the screen: shown, and every window around it as
    // well (a host that hides its window hides an embedded surface with
    // it). True where the back-end cannot tell.
    virtual bool isOnScreen() { return isVisible(); }
    // Whether the user can see the surface now: shown, and where the system
    // tells, mapped together with the windows that hold it, not wholly
    // covered and not minimised. A change sends "update-viewable". By
    // default the same as isVisible.
    virtual bool isViewable() { return isVisible(); }
    // Brings an own window to the front.
    virtual void raise() = 0;
    // Minimises an own window.
    virtual void iconify() = 0;
    // Closes an own window or removes an embedded child; sends nothing.
    virtual void close() = 0;
    // Backing pixels per point.
    virtual double getPixelRatio() = 0;
    // The host's scale for this surface (an editor's content scale; 0:
    // none, the display's ratio holds). A change of the pixel ratio sends
    // "update-pixel-size". Here only stored: a surface without a host.
    virtual void setHostScale(double scale) { mHostScale = validHostScale(scale); }
    // The host's scale last set (0: none).
    double getHostScale() const { return mHostScale; }
    // The frame of the top-level window that holds the opener (embedded:
    // the host's window), in screen points; empty when unknown.
    virtual CPlatformRect getOpenerTopLevelFrame() = 0;
    // Embedded: the frame of the host's window that holds the surface (its
    // parent), in screen points, so that the parent's frame plus the
    // surface's frame is where the surface shows; by default the top-level
    // frame (a parent that is the host's top-level window).
    virtual CPlatformRect getParentScreenFrame() { return getOpenerTopLevelFrame(); }
    // Embedded: whether the host's windows hold the surface as it stands
    // now: it lies within its parent, and the parent within the host's
    // top-level window. Not while the host has yet to resize its windows to
    // a new size of the editor, or a window manager has yet to grant that
    // (and perhaps move the window with it). True where the back-end cannot
    // tell, and for own windows.
    virtual bool isInsideHostWindow() { return true; }
    // Whether the native window still stands. A host may destroy its window
    // (and so an embedded surface) and call the editor before any event has
    // been read: a back-end that can ask the system does (the X11 one with
    // a round trip) and handles a destruction found at once, sending
    // "close-window" (the surface may then be deleted: nothing of it may be
    // used after a false answer). By default it stands.
    virtual bool confirmWindow() { return true; }

    // ---- Keyboard focus ----
    virtual void setKeyboardFocus() = 0;
    virtual bool hasKeyboardFocus() = 0;
    // Gives up the keys (the editor has no key target in this window any
    // more): an embedded surface lets them go on to the host's window.
    virtual void releaseKeyboardFocus() = 0;

    // ---- Drawing ----
    // Asks for a "paint" of at least this rectangle.
    virtual void invalidate(const CPlatformRect& rect) = 0;
    // During "paint" only: copies the pixels of the source rectangle of a
    // bitmap onto the destination rectangle of the surface. pixels is the
    // bitmap's first pixel: 32-bit pixels, bytes R, G, B and one unused
    // byte, rows strideBytes apart, top row first; source is in bitmap
    // pixels, destination in the surface's points (a point is
    // getPixelRatio() pixels). False when nothing was drawn (outside
    // "paint", empty or null input).
    bool blit(const std::uint8_t* pixels, std::int32_t strideBytes, const CPlatformPixelRect& source,
              const CPlatformRect& destination) override = 0;

protected:
    // A scale above 0 as it is, anything else 0.
    static double validHostScale(double scale);

    // Runs the window event on the target (args null: without arguments);
    // an error is logged and dropped. False when there is no target.
    bool sendEvent(const char* name, CAttrMap* args);

private:
    Params mParams;
    CObject* mTarget = nullptr;
    double mHostScale;
};
