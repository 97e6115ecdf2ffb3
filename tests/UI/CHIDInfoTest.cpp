// The input state: event arguments, the platform's pointer, and the
// program's cursor moves with their observers.

#include "UI/CHIDInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"
#include "UI/CHIDInfoUpdateHandler.h"

namespace {

using HIDInfoArgs = std::vector<std::pair<const char*, const char*>>;

// Each pair becomes one attribute whose value is set from its text; the value is parsed later by
// the state's setters, so a non-number such as "left" reaches them unchanged.
CAttrMap argMap(const HIDInfoArgs& args) {
    CAttrMap map;
    for (const auto& [key, value] : args) map.getOrCreate(key)->value.setFromText(CString(value));
    return map;
}

// "x,y ex,ey L R alt ctrl shift" of the state.
std::string stateText(const CHIDInfo& hid) {
    // The 160-byte buffer fits two pairs of %g numbers and five 0/1 flags. The preset state prints
    // as "5,6 5,6 11 111".
    char text[160];
    std::snprintf(text, sizeof text, "%g,%g %g,%g %d%d %d%d%d", hid.mouseX, hid.mouseY, hid.eventX, hid.eventY,
                  hid.isButtonL, hid.isButtonR, hid.isAlt, hid.isCtrl, hid.isShift);
    return text;
}

// A state with a position, both buttons and every modifier.
void preset(CHIDInfo& hid) {
    // Every test case starts from this full state, so a field a setter leaves alone shows up as 5,
    // 6 or 1 in the expected text.
    CAttrMap all = argMap({{"x", "5"}, {"y", "6"}, {"is-button-l", "1"}, {"is-button-r", "1"}, {"is-alt", "1"},
                           {"is-ctrl", "1"}, {"is-shift", "1"}});
    hid.setFromEventParams(all, false);
}

// With positionOnly false, a missing key clears its field: a lone "is-button-l" gives "0,0 0,0 10
// 000". With positionOnly true, only x and y change. The modifiers-only setter changes just alt,
// ctrl and shift, so "is-alt" alone gives "100" and x=99 is ignored.
TEST(CHIDInfo, EventArgumentsSetPositionButtonsAndModifiers) {
    struct Case {
        const char* what;
        HIDInfoArgs args;
        bool positionOnly;
        bool modifiersOnly;
        const char* expected;
    };
    const Case cases[] = {
        {"mouse move without a position", {{"is-button-l", "1"}}, false, false, "0,0 0,0 10 000"},
        {"position that is no number", {{"x", "left"}, {"y", "12.5"}}, false, false, "0,12.5 0,12.5 00 000"},
        {"press with control", {{"x", "10"}, {"y", "20"}, {"is-button-r", "1"}, {"is-ctrl", "1"}}, false, false,
         "10,20 10,20 01 010"},
        {"dropped files keep buttons and modifiers", {{"x", "30"}, {"y", "40"}}, true, false, "30,40 30,40 11 111"},
        {"key press: modifiers only", {{"is-alt", "1"}, {"x", "99"}}, false, true, "5,6 5,6 11 100"},
    };
    for (const Case& c : cases) {
        // A fresh state is made for each case, so earlier cases cannot affect later ones.
        CHIDInfo hid;
        preset(hid);
        CAttrMap args = argMap(c.args);
        if (c.modifiersOnly)
            hid.setModifiersFromEventParams(args);
        else
            hid.setFromEventParams(args, c.positionOnly);
        EXPECT_EQ(stateText(hid), c.expected) << c.what;
    }
}

// The headless platform's pointer is the system source, and it is set up before any state is
// built.
TEST(CHIDInfo, SystemReadsGoThroughThePlatformPointer) {
    CHeadlessPlatform platform;
    platform.pointer.setPosition(300, 200);
    platform.pointer.setButtons(CPlatformPointer::kButtonLeft | CPlatformPointer::kButtonMiddle);
    platform.pointer.setModifiers(CPlatformPointer::kModifierControl);
    struct Case {
        bool readLocation;
        bool useAsEvent;
        const char* expected;
    };
    // Control is "is-ctrl"; the middle button sets nothing.
    const Case cases[] = {
        {true, true, "300,200 300,200 10 010"},
        {true, false, "300,200 5,6 10 010"},
        {false, true, "5,6 5,6 10 010"},
        {false, false, "5,6 5,6 10 010"},
    };
    // readLocation decides whether the pointer position is read into mouseX/mouseY. useAsEvent
    // also copies that position to eventX/eventY. Buttons and modifiers are read in all four
    // cases.
    for (const Case& c : cases) {
        CHIDInfo hid;
        preset(hid);
        hid.updateFromSystem(c.readLocation, c.useAsEvent);
        EXPECT_EQ(stateText(hid), c.expected) << c.readLocation << c.useAsEvent;
    }
    // A state with no preset shows that a system read with no location leaves the position at 0,0
    // and still takes the new right button and alt+shift.
    platform.pointer.setModifiers(CPlatformPointer::kModifierAlt | CPlatformPointer::kModifierShift);
    platform.pointer.setButtons(CPlatformPointer::kButtonRight);
    CHIDInfo hid;
    hid.updateFromSystem(false, false);
    EXPECT_EQ(stateText(hid), "0,0 0,0 01 101");
}

// Records, when told, the state's position and whether the pointer has
// been warped yet.
class Observer : public CHIDInfoUpdateHandler {
public:
    Observer(const char* name, CHIDInfo& hid, CHeadlessPlatform& platform, std::vector<std::string>& log)
        : mName(name), mHid(hid), mPlatform(platform), mLog(log) {}
    // The warp count is logged at notify time, so the test can prove that observers run before the
    // pointer is warped.
    void handleHIDInfoUpdate() override {
        char text[96];
        std::snprintf(text, sizeof text, "%s %g,%g %g,%g warps=%d", mName.c_str(), mHid.mouseX, mHid.mouseY,
                      mHid.eventX, mHid.eventY, mPlatform.pointer.getWarps().count());
        mLog.push_back(text);
    }

private:
    std::string mName;
    CHIDInfo& mHid;
    CHeadlessPlatform& mPlatform;
    std::vector<std::string>& mLog;
};

// Adding a handler twice keeps one entry, and a removed handler is never told. Observers are
// called in the order they were added.
TEST(CHIDInfo, ProgramCursorMovesTellObserversInOrderBeforeTheWarp) {
    CHeadlessPlatform platform;
    CHIDInfo hid;
    std::vector<std::string> log;
    Observer first("first", hid, platform, log);
    Observer second("second", hid, platform, log);
    Observer gone("gone", hid, platform, log);
    hid.addHandler(&first);
    hid.addHandler(&gone);
    hid.addHandler(&second);
    hid.addHandler(&first);  // listed once
    hid.removeHandler(&gone);
    EXPECT_EQ(hid.getHandlers().count(), 2);

    // The move sets both the mouse and event positions, tells each observer, and then warps the
    // platform pointer exactly once to the same coordinates.
    hid.moveCursorTo(120.5, 80);
    EXPECT_EQ(log, (std::vector<std::string>{"first 120.5,80 120.5,80 warps=0", "second 120.5,80 120.5,80 warps=0"}));
    ASSERT_EQ(platform.pointer.getWarps().count(), 1);
    EXPECT_EQ(platform.pointer.getWarps()[0].x, 120.5);
    EXPECT_EQ(platform.pointer.getWarps()[0].y, 80.0);
}

}  // namespace
