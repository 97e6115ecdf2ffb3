#pragma once

#include <cstdint>

class CAudioParamStorage;
class CString;

// Receives the state of a parameter group before and after the writes of one
// user action (the undo data of that action implements it). A parameter write
// calls recordBefore, stores its values and calls recordAfter, all under the
// parameter's lock, when its description is storable or persistent. absent:
// the group does not exist at that moment (a whole-storage load that adds or
// drops groups).
class CAudioParamUndoRecorder {
public:
    virtual void recordBefore(const CString& fullName, std::int32_t group, const CAudioParamStorage& values,
                              bool absent) = 0;
    virtual void recordAfter(const CString& fullName, std::int32_t group, const CAudioParamStorage& values,
                             bool absent) = 0;

protected:
    ~CAudioParamUndoRecorder() = default;
};
