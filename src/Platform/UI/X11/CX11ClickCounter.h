#pragma once

#include <cstdint>

// Counts the clicks of a series: a press of the same button as the last
// press, within kIntervalMs of it (server time) and within kDistance pixels
// of where it was, continues the series; anything else starts a new one.
// A release carries the count of the press before it.
class CX11ClickCounter {
public:
    static constexpr std::uint32_t kIntervalMs = 400;
    static constexpr int kDistance = 4;

    // The count of this press (1 for the first click of a series).
    std::int32_t press(std::int32_t button, std::uint32_t timeMs, int x, int y);
    // The count of the last press of this button (1 when it is another).
    std::int32_t release(std::int32_t button) const;
    void reset() { mCount = 0; }

private:
    std::int32_t mButton = 0;
    std::uint32_t mTime = 0;
    int mX = 0;
    int mY = 0;
    std::int32_t mCount = 0;
};
