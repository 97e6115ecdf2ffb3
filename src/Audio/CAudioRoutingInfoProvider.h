#pragma once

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

protected:
    ~CAudioRoutingInfoProvider() = default;
};
