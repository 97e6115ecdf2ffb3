#pragma once

// The world of the knob tests: the control test world with the global
// settings "ui.global-settings" ("drag-precision" 1: 0.001 per pixel;
// "shift-key-precision" and "mouse-wheel-precision" 0; knob labels on), the
// palette colours "KnobA" and "KnobB", the block font of the text tests as
// "knob-test/block.fnt", the composite knob set "ui.is-knob" and the knobs
// of Knobs.xml; mouse events at a point relative to a knob's hit centre.
//
// Frames of the test's sets are 40 + id pixels wide (the width tells the
// frame) and 40 high, opaque in frameColor(id). "ui.is-knob": the body 0,
// Base 1..10, LED 11..19, Indicator 20..28, Color 29, ColorHover 30,
// Hairlines 31, HairlineZero 32.

#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/CWindowEventArgs.h"
#include "UI/CGlobalSettings.h"
#include "UI/CHIDInfo.h"
#include "UI/CWindowSharedData.h"
#include "UI/ControlTestSupport.h"
#include "UI/Controls/CKnob.h"
#include "UI/TextTestSupport.h"

namespace knobtest {

using Args = std::vector<std::pair<const char*, const char*>>;

inline std::uint32_t frameColor(int id) {
    return std::uint32_t(((id * 53 + 20) & 0xFF) << 16 | ((200 - id * 3) & 0xFF) << 8 | ((id * 7 + 5) & 0xFF));
}

// Frames 0 .. last.
inline std::vector<SolidFrame> framesUpTo(int last) {
    std::vector<SolidFrame> frames;
    for (int id = 0; id <= last; ++id) frames.push_back({40 + id, 40, frameColor(id)});
    return frames;
}

}  // namespace knobtest

class KnobWorldTest : public ControlTest {
protected:
    using Args = knobtest::Args;

    void SetUp() override {
        ControlTest::SetUp();
        CFont block;
        texttest::buildFont(block);
        resources.add("knob-test/block.fnt", block);
        addTone("KnobA", "C08040");
        addTone("KnobB", "4080C0");
        settings = dynamic_cast<CGlobalSettings*>(child(ui, "global-settings", "ui:global-settings",
                                                        {{"drag-precision", "1"},
                                                         {"shift-key-precision", "0"},
                                                         {"mouse-wheel-precision", "0"},
                                                         {"show-knob-labels", "true"}}));
        ASSERT_NE(settings, nullptr);
        ASSERT_NE(solidSet("is-knob", knobtest::framesUpTo(32),
                           {{"BG", 0, 0},
                            {"Base", 1, 10},
                            {"LED", 11, 19},
                            {"Indicator", 20, 28},
                            {"Color", 29, 29},
                            {"ColorHover", 30, 30},
                            {"Hairlines", 31, 31},
                            {"HairlineZero", 32, 32}}),
                  nullptr);
    }

    // The root view at a UI scale (pixel ratio 1) with the knobs.
    void openKnobs(double scale) {
        ASSERT_NE(openWindow(scale, 1.0, "400", "300"), nullptr);
        load("Knobs.xml");
    }

    CKnob* knob(const char* view) { return at<CKnob>((std::string(view) + ".knob-base").c_str()); }
    CHIDInfo& hid() { return static_cast<CWindowSharedData*>(sharedData)->getHIDInfo(); }

    // A mouse event at (dx, dy) window pixels from the knob's hit centre,
    // with the arguments the window adds; the input state follows the
    // pointer first, as the window keeps it before it dispatches. Then the
    // pending layout. The error text ("" for none).
    std::string event(CKnob* k, const char* name, double dx, double dy, const Args& extra = {}) {
        const CViewRect& total = k->getLastTotalRect();
        const double wx = total.x + k->getHitX() + dx;
        const double wy = total.y + k->getHitY() + dy;
        platform->pointer.setPosition(wx / pixelRatio, wy / pixelRatio);
        hid().updateFromSystem(true, true);
        const std::string n = name;
        CAttrMap args;
        CWindowEventArgs::Pointer pointer;
        pointer.x = wx / pixelRatio;
        pointer.y = wy / pixelRatio;
        if (n == "mouse-move") {
            CWindowEventArgs::mouseMove(args, pointer);
        } else if (n == "mouse-wheel") {
            CWindowEventArgs::mouseWheel(args, 1.0, pointer);
        } else if (n != "mouse-enter" && n != "mouse-exit" && n != "mouse-cancel") {
            const bool right = n == "mouse-press-r" || n == "mouse-release-r";
            CWindowEventArgs::mouseButton(args, right ? CWindowEventArgs::kButtonRight : CWindowEventArgs::kButtonLeft,
                                          n == "mouse-press" || n == "mouse-press-r", 1, pointer);
        }
        args.getOrCreate("x")->value.setReal(wx - total.x);
        args.getOrCreate("y")->value.setReal(wy - total.y);
        for (const auto& [key, text] : extra) args.getOrCreate(key)->value.setFromText(CString(text));
        std::string error = takeErrorText(k->runEvent(CString(name), args));
        return error.empty() ? takeErrorText(k->updateLayout()) : error;
    }

    CGlobalSettings* settings = nullptr;
};
