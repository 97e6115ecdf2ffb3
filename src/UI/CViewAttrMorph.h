#pragma once

#include <cstdint>

#include "Core/CString.h"

// The smooth change of one numeric attribute of a view ("opacity", "width"
// or "height") from its value when the change began to the value its states
// ask for, on the view's clock. Values are plain numbers or percentages
// (the number without its "%").
struct CViewAttrMorph {
    CString name;
    double current = 0.0;
    std::uint8_t finished = 1;
    std::uint8_t startIsPercent = 0;
    std::uint8_t targetIsPercent = 0;
    double start = 0.0;
    double target = 0.0;
    double startTime = 0.0;  // seconds
    double endTime = 0.0;    // seconds
};
