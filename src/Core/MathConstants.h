#pragma once

#include <numbers>

// The circle constants of the DSP code, one definition for every unit.
inline constexpr double kPi = std::numbers::pi;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2.0;
