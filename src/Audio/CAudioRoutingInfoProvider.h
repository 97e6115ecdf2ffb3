#pragma once

#include "Audio/CAudioPreset.h"

class CAudioParamChangeList;
class CAudioParamUndoRecorder;

// Implemented by the plug-in instance: recomputes its routing and
// channel-naming parameters under its own mutex and records those writes into
// the given undo data and change list (either may be null). The master
// registry calls it after a preset application and after activating the
// default preset, so that the routing follows in the same undo step and the
// same hand-over to the audio thread.
class CAudioRoutingInfoProvider {
public:
    virtual void updateRouting(CAudioParamUndoRecorder* undo, CAudioParamChangeList* changes) = 0;
    // Whether every setting of part is in whole as the instance's host holds
    // it: what the instance rewrites from the host's channels (routing,
    // groups and channel names) is left out, and values the host holds
    // (exported ones) may each lie a float's rounding apart.
    virtual bool holdsPresetSettings(const CAudioPreset::EntryMap& whole, const CAudioPreset::EntryMap& part) = 0;

protected:
    ~CAudioRoutingInfoProvider() = default;
};
