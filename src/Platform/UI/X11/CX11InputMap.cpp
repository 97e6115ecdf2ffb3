/*
 * Translates X pointer button numbers and keysyms into what the window events use: button codes,
 * wheel steps, private key codes and characters. Each translation is a lookup that keeps no state.
 */
#include "Platform/UI/X11/CX11InputMap.h"

#include <X11/keysym.h>

#include "Platform/UI/CWindowEventArgs.h"

CX11InputMap::Button CX11InputMap::button(unsigned int xbutton) {
    // Starts as kNone, so any button number not listed comes back as dropped.
    Button result;
    switch (xbutton) {
        case 1: result = {Button::kClick, CWindowEventArgs::kButtonLeft, 0}; break;
        case 2: result = {Button::kClick, CWindowEventArgs::kButtonMiddle, 0}; break;
        case 3: result = {Button::kClick, CWindowEventArgs::kButtonRight, 0}; break;
        case 4: result = {Button::kWheel, 0, 1}; break;
        case 5: result = {Button::kWheel, 0, -1}; break;
        case 8: result = {Button::kClick, CWindowEventArgs::kButtonBack, 0}; break;
        case 9: result = {Button::kClick, CWindowEventArgs::kButtonForward, 0}; break;
        default: break;
    }
    return result;
}

std::int32_t CX11InputMap::keyCode(unsigned long keysym) {
    switch (keysym) {
        // The codes lie in Unicode's private-use range, from 0xE001 for Escape up to 0xE00E for
        // Down.
        case XK_Escape: return 0xE001;
        case XK_Insert:
        case XK_KP_Insert: return 0xE002;
        case XK_Delete:
        case XK_KP_Delete: return 0xE003;
        case XK_BackSpace: return 0xE004;
        case XK_Tab:
        case XK_ISO_Left_Tab:  // Shift+Tab on most layouts
        case XK_KP_Tab: return 0xE005;
        case XK_Return:
        case XK_KP_Enter: return 0xE006;
        case XK_Home:
        case XK_KP_Home: return 0xE007;
        case XK_End:
        case XK_KP_End: return 0xE008;
        case XK_Prior:
        case XK_KP_Prior: return 0xE009;
        case XK_Next:
        case XK_KP_Next: return 0xE00A;
        case XK_Left:
        case XK_KP_Left: return 0xE00B;
        case XK_Right:
        case XK_KP_Right: return 0xE00C;
        case XK_Up:
        case XK_KP_Up: return 0xE00D;
        case XK_Down:
        case XK_KP_Down: return 0xE00E;
        default: return 0;
    }
}

std::int32_t CX11InputMap::keysymCharacter(unsigned long keysym) {
    // Latin-1 keysyms equal their code points. The control ranges 0x00-0x1F and 0x7F-0x9F give no
    // character.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return std::int32_t(keysym);
    // Unicode keysyms are 0x01000000 plus the code point, so 0x010020AC gives 0x20AC. Values below
    // 0x100 are already covered by the Latin-1 test above.
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) return std::int32_t(keysym - 0x01000000);
    return 0;
}
