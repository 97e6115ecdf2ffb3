#pragma once

#include <cstdint>

#include "Platform/UI/CPlatformRect.h"

class CAttrMap;
class CString;

// Builds the argument maps of the window events that a native surface sends
// to its window: every back-end fills them here, so that each event carries
// exactly these arguments. Flags are integers 0 or 1, positions reals.
//
//   "mouse-button"   "button", "is-button-down", "is-double-click",
//                    "is-button-l", "is-button-r", "is-alt", "is-ctrl",
//                    "is-shift", "x", "y"
//   "mouse-xbutton"  "xbutton" and the arguments of "mouse-button"
//   "mouse-move"     "is-button-l", "is-button-r", "is-alt", "is-ctrl",
//                    "is-shift", "x", "y"
//   "mouse-wheel"    "delta" and the arguments of "mouse-move"
//   "key-press"      "is-alt", "is-ctrl", "is-shift", "keycode"
//   "paint"          "x", "y", "width", "height"
//   "drop-files"     "count", "0" ... "count-1" (the paths), "x", "y"
//   "window-moved"   "is-moved-by-user"
//   "mouse-exit", "update-pixel-size", "update-viewable", "close-window":
//                    no arguments
class CWindowEventArgs {
public:
    static constexpr const char* kMouseButton = "mouse-button";
    static constexpr const char* kMouseXButton = "mouse-xbutton";
    static constexpr const char* kMouseMove = "mouse-move";
    static constexpr const char* kMouseWheel = "mouse-wheel";
    static constexpr const char* kMouseExit = "mouse-exit";
    static constexpr const char* kKeyPress = "key-press";
    static constexpr const char* kPaint = "paint";
    static constexpr const char* kUpdatePixelSize = "update-pixel-size";
    // The surface became viewable or stopped being so (isViewable).
    static constexpr const char* kUpdateViewable = "update-viewable";
    static constexpr const char* kCloseWindow = "close-window";
    // The window, or a window that holds it (the host's, a window manager's
    // frame), was moved or resized: its place on the screen may differ.
    // "is-moved-by-user" 1: an own window now stands where the editor did
    // not put it (the window manager moved it, for the user or by itself).
    static constexpr const char* kWindowMoved = "window-moved";
    static constexpr const char* kDropFiles = "drop-files";

    // Button codes of "button": the left and right buttons by letter, the
    // others by their number (2 the middle button, 3 and 4 the extra ones).
    static constexpr std::int32_t kButtonLeft = 'L';
    static constexpr std::int32_t kButtonRight = 'R';
    static constexpr std::int32_t kButtonMiddle = 2;
    static constexpr std::int32_t kButtonBack = 3;     // "xbutton" 2
    static constexpr std::int32_t kButtonForward = 4;  // "xbutton" 1

    // Wheel movements smaller than this are dropped.
    static constexpr double kMinWheelDelta = 0.01;

    // The pointer at the time of sending: screen points, the buttons held
    // (CPlatformPointer::Button bits) and the event's modifiers
    // (CPlatformPointer::Modifier bits).
    struct Pointer {
        double x = 0.0;
        double y = 0.0;
        std::uint32_t buttons = 0;
        std::uint32_t modifiers = 0;
    };

    // A press or release: fills args and returns the event name
    // ("mouse-xbutton" for buttons 3 and 4). A click count that is even
    // marks a double click.
    static const char* mouseButton(CAttrMap& args, std::int32_t button, bool isDown, std::int32_t clickCount,
                                   const Pointer& pointer);
    static const char* mouseMove(CAttrMap& args, const Pointer& pointer);
    // A wheel turn of deltaY; null (and args untouched) when its size is
    // below kMinWheelDelta.
    static const char* mouseWheel(CAttrMap& args, double deltaY, const Pointer& pointer);
    static const char* keyPress(CAttrMap& args, std::int32_t keycode, std::uint32_t modifiers);
    // The dirty rectangle in the surface's points.
    static const char* paint(CAttrMap& args, const CPlatformRect& rect);
    static const char* dropFiles(CAttrMap& args, const CString* paths, int count, double x, double y);
    static const char* windowMoved(CAttrMap& args, bool byUser);
};
