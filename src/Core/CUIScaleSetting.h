#pragma once

// The editor's UI scale as the user chose it: the product's "ui-scale"
// application data. The instance sizes its window by it and the editor
// scales its views by it, so it lives below both.
class CUIScaleSetting {
public:
    // The range of scales the editor accepts (read scales are clamped to
    // it, chosen scales outside it are refused).
    static constexpr double kMin = 0.5;
    static constexpr double kMax = 4.0;
    // The stored scale, clamped to kMin .. kMax; 1.0 when there is none or
    // it does not parse.
    static double read();
    static bool accepts(double scale);
};
