// Input of the X11 back-end: XTest clicks, drags, wheel, extra buttons and
// keys reach the window with the arguments of the window events; keys go
// to the host unless the editor wants them; click counting.

#include "Platform/UI/X11/X11TestSupport.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "Platform/UI/X11/CX11ClickCounter.h"

namespace {

using Args = RecordingWindow::Args;
using Event = RecordingWindow::Event;

// A series goes on when the same button is pressed again within 400 ms of the previous press and a
// few pixels away. In "double and triple", the 1600 press is 400 ms after 1200 and counts 3, while
// "too late" at 401 ms starts over at 1. A press 4 pixels off on each axis continues, and the next
// one 5 pixels further along x starts over. Across the wrap, 0xFFFFFF00 to 0x40 is 0x140 = 320 ms
// in unsigned 32-bit time, so the series goes on.
TEST(CX11ClickCounterTest, SeriesContinueWithTheSameButtonSoonAndNearby) {
    struct Press {
        std::int32_t button;
        std::uint32_t timeMs;
        int x, y;
        std::int32_t count;
    };
    const struct {
        const char* what;
        std::vector<Press> presses;
    } cases[] = {
        {"double and triple", {{'L', 1000, 5, 5, 1}, {'L', 1200, 5, 5, 2}, {'L', 1600, 5, 5, 3}}},
        {"too late", {{'L', 1000, 5, 5, 1}, {'L', 1401, 5, 5, 1}}},
        {"a few pixels off", {{'L', 1000, 5, 5, 1}, {'L', 1100, 9, 1, 2}, {'L', 1200, 14, 1, 1}}},
        {"another button", {{'L', 1000, 5, 5, 1}, {'R', 1100, 5, 5, 1}, {'L', 1200, 5, 5, 1}}},
        {"across the wrap of the server clock", {{'L', 0xFFFFFF00u, 0, 0, 1}, {'L', 0x40, 0, 0, 2}}},
    };
    for (const auto& c : cases) {
        // A fresh counter for each case, so one case's series can't run into the next.
        CX11ClickCounter counter;
        for (const Press& press : c.presses) {
            EXPECT_EQ(counter.press(press.button, press.timeMs, press.x, press.y), press.count) << c.what;
            // The release must report the count of the press it ends, so both window events carry
            // the same double-click flag.
            EXPECT_EQ(counter.release(press.button), press.count) << c.what << ": the release carries it";
        }
    }
    CX11ClickCounter counter;
    counter.press('L', 10, 0, 0);
    // A release of a button other than the one last pressed is counted as a single click.
    EXPECT_EQ(counter.release('R'), 1) << "a release of another button";
}

// Opens an embedded editor surface in the test host and reads the events that the recording window
// took in.
class CX11InputTest : public X11Test {
protected:
    // The embedded surface's origin in root pixels.
    static constexpr int kOriginX = kTopX + kParentX + 10, kOriginY = kTopY + kParentY + 20;

    // The surface sits at (10, 20) in the parent with a size of 300 by 200, which kOriginX and
    // kOriginY assume.
    void openEditor() {
        surface = open(embedded({10, 20, 300, 200}));
        ASSERT_TRUE(surface);
        surface->show();
        sync();
        // Drops what showing the surface recorded, so each test starts from an empty list.
        window->events.clear();
    }
    // The events since the last call, without the paints.
    std::vector<Event> takeEvents() {
        // Paints are left out so the checks compare only input, and the list is emptied so the
        // next call sees only newer events.
        std::vector<Event> result;
        for (const Event& event : window->events)
            if (event.name != "paint") result.push_back(event);
        window->events.clear();
        return result;
    }
    // Owned by the fixture, and set by openEditor.
    std::unique_ptr<CX11Surface> surface;
};

// The pointer arguments at root (x, y): buttons held, then modifiers.
Args at(int x, int y, bool left = false, bool right = false, const char* modifiers = "") {
    // Coordinates are given as "r:" values and flags as "i:0" or "i:1". Each modifier is a letter:
    // 'c' ctrl, 'a' alt, 's' shift, so at(x, y, false, true, "sa") sets is-button-r, is-shift and
    // is-alt.
    const std::string held(modifiers);
    auto flag = [](bool on) { return std::string(on ? "i:1" : "i:0"); };
    return Args{{"x", "r:" + std::to_string(x)},
                {"y", "r:" + std::to_string(y)},
                {"is-button-l", flag(left)},
                {"is-button-r", flag(right)},
                {"is-ctrl", flag(held.find('c') != std::string::npos)},
                {"is-alt", flag(held.find('a') != std::string::npos)},
                {"is-shift", flag(held.find('s') != std::string::npos)}};
}

// Codes 3 and 4 become "mouse-xbutton" with xbutton 2 and 1. The pointer tests send X buttons 8
// and 9 for them.
Event buttonEvent(int code, bool down, bool isDouble, Args args) {
    args["button"] = "i:" + std::to_string(code);
    args["is-button-down"] = down ? "i:1" : "i:0";
    args["is-double-click"] = isDouble ? "i:1" : "i:0";
    if (code == 3 || code == 4) {
        args["xbutton"] = code == 3 ? "i:2" : "i:1";
        return Event{"mouse-xbutton", args};
    }
    return Event{"mouse-button", args};
}

Event moveEvent(Args args) { return Event{"mouse-move", args}; }

// The wheel test expects +1 for X button 4 (up) and -1 for button 5 (down).
Event wheelEvent(int delta, Args args) {
    args["delta"] = "i:" + std::to_string(delta);
    return Event{"mouse-wheel", args};
}

// Prints each event and its arguments, so a failed comparison shows what really arrived.
std::string describe(const std::vector<Event>& events) {
    std::string text;
    for (const Event& event : events) {
        text += event.name + " {";
        for (const auto& [name, value] : event.args) text += " " + name + "=" + value;
        text += " }\n";
    }
    return text;
}

TEST_F(CX11InputTest, PointerInputArrivesWithTheArgumentsOfTheWindowEvents) {
    openEditor();
    const int x = kOriginX + 30, y = kOriginY + 40;
    moveTo(x, y);
    // Entering the surface gives no enter event of its own. Every event recorded so far must be a
    // move to the pointer's root position.
    ASSERT_TRUE(waitFor([&] { return !window->named("mouse-move").empty(); }));
    std::vector<Event> entered = takeEvents();
    ASSERT_FALSE(entered.empty());
    for (const Event& event : entered) EXPECT_EQ(event, moveEvent(at(x, y))) << "entering, then moving";

    const KeyCode control = XKeysymToKeycode(host, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(host, XK_Shift_L);
    const KeyCode alt = XKeysymToKeycode(host, XK_Alt_L);
    // Presses the modifiers through XTest, runs the action, then releases them in the same order.
    auto withKeys = [&](std::vector<KeyCode> held, std::function<void()> act) {
        for (KeyCode key : held) XTestFakeKeyEvent(host, key, True, CurrentTime);
        act();
        for (KeyCode key : held) XTestFakeKeyEvent(host, key, False, CurrentTime);
    };
    // The left and right buttons are reported with the codes of the characters 'L' and 'R', and
    // the middle button with 2.
    const int L = 'L', R = 'R';
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<Event> expected;
    };
    // Steps run in order on one counter, so each click series follows from the step before it: the
    // second left click is a double, and the third reports no double. A down event has its own
    // button's flag set, and the release that follows has it cleared.
    const std::vector<Step> steps = {
        {"right click", [&] { click(3); },
         {buttonEvent(R, true, false, at(x, y, false, true)), buttonEvent(R, false, false, at(x, y))}},
        {"left click", [&] { click(1); },
         {buttonEvent(L, true, false, at(x, y, true)), buttonEvent(L, false, false, at(x, y))}},
        {"double click", [&] { click(1); },
         {buttonEvent(L, true, true, at(x, y, true)), buttonEvent(L, false, true, at(x, y))}},
        {"triple click", [&] { click(1); },
         {buttonEvent(L, true, false, at(x, y, true)), buttonEvent(L, false, false, at(x, y))}},
        {"middle click", [&] { click(2); },
         {buttonEvent(2, true, false, at(x, y)), buttonEvent(2, false, false, at(x, y))}},
        {"button 8: back", [&] { click(8); },
         {buttonEvent(3, true, false, at(x, y)), buttonEvent(3, false, false, at(x, y))}},
        {"button 9: forward", [&] { click(9); },
         {buttonEvent(4, true, false, at(x, y)), buttonEvent(4, false, false, at(x, y))}},
        {"wheel up", [&] { click(4); }, {wheelEvent(1, at(x, y))}},
        {"wheel down", [&] { click(5); }, {wheelEvent(-1, at(x, y))}},
        {"sideways wheel: dropped",
         [&] {
             // X buttons 6 and 7 (sideways scrolling) must record nothing.
             click(6);
             click(7);
         },
         {}},
        {"control click", [&] { withKeys({control}, [&] { click(1); }); },
         {buttonEvent(L, true, false, at(x, y, true, false, "c")),
          buttonEvent(L, false, false, at(x, y, false, false, "c"))}},
        {"shift alt right click", [&] { withKeys({shift, alt}, [&] { click(3); }); },
         {buttonEvent(R, true, false, at(x, y, false, true, "sa")),
          buttonEvent(R, false, false, at(x, y, false, false, "sa"))}},
        {"left click", [&] { click(1); },
         {buttonEvent(L, true, false, at(x, y, true)), buttonEvent(L, false, false, at(x, y))}},
        {"left click ten pixels on: a new series",
         [&] {
             // The move is recorded first, and ten pixels on the click counts as a single.
             moveTo(x + 10, y);
             click(1);
         },
         {moveEvent(at(x + 10, y)), buttonEvent(L, true, false, at(x + 10, y, true)),
          buttonEvent(L, false, false, at(x + 10, y))}},
        {"drag out of the window: one exit, and the moves and the release still arrive",
         [&] {
             // The press is at the same spot as the click before it, so it is a double. Moving to
             // (380, 260) past the 300 by 200 surface gives one "mouse-exit" with no arguments.
             // Left is still held during the move, and the release keeps the press's double flag.
             button(1, true);
             moveTo(kOriginX + 380, kOriginY + 260);
             button(1, false);
         },
         {buttonEvent(L, true, true, at(x + 10, y, true)), Event{"mouse-exit", {}},
          moveEvent(at(kOriginX + 380, kOriginY + 260, true)),
          buttonEvent(L, false, true, at(kOriginX + 380, kOriginY + 260))}},
    };
    for (const Step& step : steps) {
        step.act();
        const std::size_t count = step.expected.size();
        // Waits until at least as many events as expected have been recorded. A mismatch then
        // shows in the comparison below.
        waitFor([&] { return window->events.size() >= count; });
        const std::vector<Event> events = takeEvents();
        EXPECT_EQ(events, step.expected) << step.what << ":\n" << describe(events);
    }
}

TEST_F(CX11InputTest, KeysymsBecomeThePrivateCodesOrTheirCharacters) {
    openEditor();
    moveTo(kOriginX + 20, kOriginY + 20);
    // Key events reach the window only while the surface holds the keyboard focus.
    surface->setKeyboardFocus();
    sync();
    ASSERT_TRUE(surface->hasKeyboardFocus());
    takeEvents();

    // Two keysyms that the server's keymap lacks go on spare key codes.
    int minCode = 0, maxCode = 0, perCode = 0;
    // The keymap is one array of perCode keysyms per code, starting at minCode. A code whose
    // entries are all NoSymbol is free, and the search runs from the highest code downward.
    XDisplayKeycodes(host, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(host, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    std::vector<KeyCode> spare;
    for (int code = maxCode; code >= minCode && spare.size() < 2; --code) {
        bool empty = true;
        for (int i = 0; i < perCode; ++i) empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
        if (empty) spare.push_back(KeyCode(code));
    }
    XFree(map);
    ASSERT_EQ(spare.size(), 2u);
    KeySym eacute = XK_eacute, euro = XK_EuroSign;
    // Gives each spare code a single keysym, so typing it yields é or €.
    XChangeKeyboardMapping(host, spare[0], 1, &eacute, 1);
    XChangeKeyboardMapping(host, spare[1], 1, &euro, 1);
    sync();
    // Xlib caches the keymap: the MappingNotify events are passed to XRefreshKeyboardMapping, so
    // the lookup on the next lines sees the new codes.
    XEvent mapping;
    while (XCheckTypedEvent(host, MappingNotify, &mapping)) XRefreshKeyboardMapping(&mapping.xmapping);
    ASSERT_EQ(XKeysymToKeycode(host, XK_eacute), spare[0]);

    struct Case {
        const char* what;
        std::vector<unsigned long> keysyms;
        int keycode;  // 0: no "key-press"
        const char* modifiers;
    };
    // Editing and movement keys map to codes 0xE001 to 0xE00E, and Return and keypad Enter share
    // 0xE006. Insert stays 0xE002 with Shift or Control, and only the flags tell the two apart.
    // Printable keys give their character after Shift, with Control+c as 'c' and not 0x03. é and €
    // arrive as their Unicode values 0xE9 and 0x20AC. F1 and a lone modifier give no event.
    const Case cases[] = {
        {"BackSpace", {XK_BackSpace}, 0xE004, ""},
        {"Tab", {XK_Tab}, 0xE005, ""},
        {"Shift+Tab", {XK_Shift_L, XK_Tab}, 0xE005, "s"},
        {"Return", {XK_Return}, 0xE006, ""},
        {"keypad Enter", {XK_KP_Enter}, 0xE006, ""},
        {"Escape", {XK_Escape}, 0xE001, ""},
        {"Delete", {XK_Delete}, 0xE003, ""},
        {"Home", {XK_Home}, 0xE007, ""},
        {"End", {XK_End}, 0xE008, ""},
        {"Prior", {XK_Prior}, 0xE009, ""},
        {"Next", {XK_Next}, 0xE00A, ""},
        {"Left", {XK_Left}, 0xE00B, ""},
        {"Right", {XK_Right}, 0xE00C, ""},
        {"Up", {XK_Up}, 0xE00D, ""},
        {"Down", {XK_Down}, 0xE00E, ""},
        {"Insert", {XK_Insert}, 0xE002, ""},
        {"Shift+Insert: paste", {XK_Shift_L, XK_Insert}, 0xE002, "s"},
        {"Control+Insert: copy", {XK_Control_L, XK_Insert}, 0xE002, "c"},
        {"a", {XK_a}, 'a', ""},
        {"Shift+a", {XK_Shift_L, XK_a}, 'A', "s"},
        {"Control+c: the letter, not a control character", {XK_Control_L, XK_c}, 'c', "c"},
        {"Alt+x", {XK_Alt_L, XK_x}, 'x', "a"},
        {"digit", {XK_5}, '5', ""},
        {"space", {XK_space}, ' ', ""},
        {"e acute", {XK_eacute}, 0xE9, ""},
        {"euro sign", {XK_EuroSign}, 0x20AC, ""},
        {"F1: nothing", {XK_F1}, 0, ""},
        {"a modifier alone: nothing", {XK_Shift_L}, 0, ""},
    };
    for (const Case& c : cases) {
        keys(c.keysyms);
        // A wait only when a key-press is expected. The sync then lets any further events arrive
        // before they are taken.
        if (c.keycode) waitFor([&] { return !window->named("key-press").empty(); });
        sync();
        const std::vector<Event> events = takeEvents();
        std::vector<Event> expected;
        if (c.keycode) {
            const std::string held(c.modifiers);
            auto flag = [&](char m) { return std::string(held.find(m) != std::string::npos ? "i:1" : "i:0"); };
            expected.push_back(Event{"key-press",
                                     {{"keycode", "i:" + std::to_string(c.keycode)},
                                      {"is-shift", flag('s')},
                                      {"is-ctrl", flag('c')},
                                      {"is-alt", flag('a')}}});
        }
        EXPECT_EQ(events, expected) << c.what << ":\n" << describe(events);
    }

    // Clears both spare codes again and flushes, so the server's keymap ends as it began.
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(host, spare[0], 1, &none, 1);
    XChangeKeyboardMapping(host, spare[1], 1, &none, 1);
    XSync(host, False);
}

TEST_F(CX11InputTest, KeysGoToTheHostUnlessTheEditorWantsThem) {
    openEditor();
    moveTo(kOriginX + 20, kOriginY + 20);
    sync();
    takeEvents();
    hostReceived(parent, KeyPress);
    // 97 is the character code of 'a'.
    const std::vector<Event> letterA{
        Event{"key-press", {{"keycode", "i:97"}, {"is-shift", "i:0"}, {"is-ctrl", "i:0"}, {"is-alt", "i:0"}}}};

    // No surface has the focus yet, so the key goes to the host's parent window and the editor
    // records nothing.
    keys({XK_a});
    sync();
    EXPECT_TRUE(takeEvents().empty()) << "no key target: not ours";
    EXPECT_TRUE(hostReceived(parent, KeyPress)) << "the host's shortcuts keep working";

    surface->setKeyboardFocus();
    sync();
    // XEmbed: the embedded window asks its embedder for the focus.
    XEvent request{};
    // The request reaches the parent as a _XEMBED ClientMessage.
    EXPECT_TRUE(hostReceived(parent, ClientMessage, &request));
    EXPECT_EQ(request.xclient.message_type, atom("_XEMBED"));
    EXPECT_EQ(request.xclient.data.l[1], 3) << "XEMBED_REQUEST_FOCUS";
    // With the focus granted, 'a' reaches the editor and the host sees no KeyPress.
    keys({XK_a});
    waitFor([&] { return !window->named("key-press").empty(); });
    EXPECT_EQ(takeEvents(), letterA);
    EXPECT_FALSE(hostReceived(parent, KeyPress));

    // The host takes the focus back (a click in its own window).
    XSetInputFocus(host, parent, RevertToParent, CurrentTime);
    sync();
    // Giving the X focus to the parent clears the surface's focus, and keys flow to the host
    // again.
    EXPECT_FALSE(surface->hasKeyboardFocus());
    keys({XK_a});
    sync();
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(hostReceived(parent, KeyPress));
}

}  // namespace
