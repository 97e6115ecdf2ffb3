#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Platform/UI/CPlatformPointer.h"

// The scripted pointer of the headless back-end: the test sets position,
// buttons and modifiers; warps move the pointer and are recorded, and so
// is every hide and show of the cursor.
class CHeadlessPointer : public CPlatformPointer {
public:
    struct Warp {
        double x;
        double y;
    };

    void getPosition(double& x, double& y) override {
        x = mX;
        y = mY;
    }
    std::uint32_t getButtons() override { return mButtons; }
    std::uint32_t getModifiers() override { return mModifiers; }
    void warp(double x, double y) override;
    void setCursorHidden(bool hidden) override;

    // ---- Script ----
    void setPosition(double x, double y) {
        mX = x;
        mY = y;
    }
    void setButtons(std::uint32_t buttons) { mButtons = buttons; }
    void setModifiers(std::uint32_t modifiers) { mModifiers = modifiers; }

    // ---- Record ----
    const CArray<Warp>& getWarps() const { return mWarps; }
    // Every setCursorHidden call in order: 1 hide, 0 show.
    const CArray<std::uint8_t>& getCursorCalls() const { return mCursorCalls; }
    bool isCursorHidden() const { return mHidden; }
    void clearRecords() {
        mWarps.clear();
        mCursorCalls.clear();
    }

private:
    double mX = 0.0;
    double mY = 0.0;
    std::uint32_t mButtons = 0;
    std::uint32_t mModifiers = 0;
    bool mHidden = false;
    CArray<Warp> mWarps;
    CArray<std::uint8_t> mCursorCalls;
};
