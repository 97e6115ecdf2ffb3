#pragma once

#include "Core/CArray.h"
#include "Platform/UI/CPlatformScreens.h"

// The scripted displays of the headless back-end: one display of
// 1920 x 1080 points until the test sets others.
class CHeadlessScreens : public CPlatformScreens {
public:
    CHeadlessScreens() { addScreen(CPlatformRect{0.0, 0.0, 1920.0, 1080.0}, CPlatformRect{0.0, 0.0, 1920.0, 1080.0}); }

    int getCount() override { return mScreens.count(); }
    CPlatformRect getFrame(int index) override { return at(index).frame; }
    CPlatformRect getVisibleFrame(int index) override { return at(index).visible; }

    // ---- Script ----
    // Removes every display (add at least one before use).
    void clearScreens() { mScreens.clear(); }
    // A display; the first is the main one.
    void addScreen(const CPlatformRect& frame, const CPlatformRect& visible) { mScreens.add(Screen{frame, visible}); }

private:
    struct Screen {
        CPlatformRect frame;
        CPlatformRect visible;
    };
    const Screen& at(int index) const {
        static const Screen kNone{};
        if (mScreens.isEmpty()) return kNone;
        return mScreens[index >= 0 && index < mScreens.count() ? index : 0];
    }

    CArray<Screen> mScreens;
};
