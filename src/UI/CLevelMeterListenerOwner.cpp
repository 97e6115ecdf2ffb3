/*
 * Turns the owner's two combination-mode attributes into mode numbers, folds a list of band or
 * channel values into one number by such a mode, and registers each level meter listener child
 * with the owner. initOwner fills the listener list, and each listener's position in it becomes
 * the owner index passed to bindOwner. Every listener gets the same pair of routing lists. Both
 * modes are parsed before any listener is bound.
 */
#include "UI/CLevelMeterListenerOwner.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CObject.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CValueList.h"

// A name's position in the table is its mode number, matching kComboSum to kComboRms; for example
// "avg" sits at index 3, which is kComboAvg.
bool CLevelMeterListenerOwner::parseComboMode(const CString& text, std::uint32_t& mode) {
    static const char* const kNames[] = {"sum", "max", "min", "avg", "rms"};
    for (std::uint32_t i = 0; i < 5; ++i) {
        if (text.equals(kNames[i])) {
            mode = i;
            return true;
        }
    }
    return false;
}

bool CLevelMeterListenerOwner::combineValues(const CArray<double>& values, double& result, std::uint32_t mode) {
    // The result is cleared first, so an empty list gives 0.0 with false, and an unknown mode
    // gives 0.0 with true.
    result = 0.0;
    const int n = values.count();
    if (n == 0) return false;
    switch (mode) {
        case kComboSum:
        case kComboAvg:
            for (double v : values) result += v;
            // For example, avg of {1, 2, 6} is the sum 9 divided by 3, which gives 3.
            if (mode == kComboAvg) result /= n;
            break;
        case kComboMax:
            // A value at or below -1e15 cannot replace the seed, so the result never goes below
            // -1e15; min mirrors this with +1e15.
            result = -1e15;
            for (double v : values) result = v > result ? v : result;
            break;
        case kComboMin:
            result = 1e15;
            for (double v : values) result = v < result ? v : result;
            break;
        case kComboRms:
            for (double v : values) result += v * v;
            // For example, rms of {3, 4} is 9 + 16 = 25, divided by 2 gives 12.5, whose square
            // root is about 3.54.
            result = std::sqrt(result / n);
            break;
        default:
            break;
    }
    return true;
}

CError* CLevelMeterListenerOwner::initOwner(CObject* owner) {
    // A bad mode returns before the child loop, so no listener is bound.
    if (!parseComboMode(owner->getAttrStr("combo-mode"), comboMode))
        return TRV_ERROR("@trvstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode.");
    if (!parseComboMode(owner->getAttrStr("combo-mode-peak"), peakComboMode))
        return TRV_ERROR("@trvstr_CLevelMeterBase_init_InvalidComboModePeak Invalid peak combo mode.");
    CValueList* channels = nullptr;
    CValueList* labels = nullptr;
    // Without routing, both lists stay null and each listener is bound with null lists.
    if (owner->getAttrBool("use-channel-routing")) {
        TRV_CHECK(owner->findObjectByAttr(&channels, CString("audio-channels-list"), false));
        TRV_CHECK(owner->findObjectByAttr(&labels, CString("audio-in-channel-labels"), false));
    }
    for (int i = 0; i < owner->getChildCount(); ++i) {
        auto* listener = dynamic_cast<CLevelMeterListener*>(owner->getChild(i));
        if (!listener) continue;
        // The index is read before add, so the first listener gets 0 and each index equals the
        // listener's position in listeners.
        const std::int32_t index = listeners.count();
        listeners.add(listener);
        listener->bindOwner(index, channels, labels);
    }
    return nullptr;
}
