/*
 * Counts the presses of a click series and gives each press its number in the series; a release of
 * the same button repeats the count of the last press.
 */
#include "Platform/UI/X11/CX11ClickCounter.h"

#include <cstdlib>

std::int32_t CX11ClickCounter::press(std::int32_t button, std::uint32_t timeMs, int x, int y) {
    // Server times wrap around after 49 days: the difference is taken
    // modulo 2^32.
    const bool continues = mCount > 0 && button == mButton && std::uint32_t(timeMs - mTime) <= kIntervalMs &&
                           std::abs(x - mX) <= kDistance && std::abs(y - mY) <= kDistance;
    // For example, a second press of the same button 300 ms later and 2 pixels away gives 2, while
    // a press 500 ms later gives 1.
    mCount = continues ? mCount + 1 : 1;
    mButton = button;
    mTime = timeMs;
    mX = x;
    mY = y;
    return mCount;
}

std::int32_t CX11ClickCounter::release(std::int32_t button) const {
    return mCount > 0 && button == mButton ? mCount : 1;
}
