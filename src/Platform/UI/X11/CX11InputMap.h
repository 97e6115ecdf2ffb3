#pragma once

#include <cstdint>

// The X11 input as the window events name it: pointer buttons and keysyms.
class CX11InputMap {
public:
    struct Button {
        enum Kind { kNone, kClick, kWheel };
        Kind kind = kNone;
        // kClick: the "button" code (CWindowEventArgs::kButtonLeft, ...).
        std::int32_t code = 0;
        // kWheel: +1 or -1.
        std::int32_t delta = 0;
    };

    // Buttons 1, 2, 3: left, middle, right; 4 and 5: the wheel up (+1) and
    // down (-1); 8 and 9: back and forward; everything else (the sideways
    // wheel 6 and 7 among them) is dropped.
    static Button button(unsigned int xbutton);

    // The private key code of a keysym that names an editing or navigation
    // key (BackSpace 0xE004, Tab 0xE005, ...), or 0 for a keysym that is
    // not one; the keypad's navigation keys count as their main keys.
    static std::int32_t keyCode(unsigned long keysym);

    // The character of a keysym without text of its own from the server:
    // Latin-1 and the Unicode keysyms; 0 when it names none.
    static std::int32_t keysymCharacter(unsigned long keysym);
};
