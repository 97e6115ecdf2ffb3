#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Platform/VST3/Parameter.h"

namespace Steinberg {
namespace Vst {

// The parameters of an edit controller in host index order, found by index or
// by id. Holds one reference to each. Lookups take no lock and do not
// allocate: the list changes only while the host is not processing
// (initialize, terminate).
class ParameterContainer {
public:
    ParameterContainer() = default;
    ParameterContainer(const ParameterContainer&) = delete;
    ParameterContainer& operator=(const ParameterContainer&) = delete;
    ~ParameterContainer() { removeAll(); }

    // Appends a parameter and takes over the caller's reference. A parameter
    // whose id is already present is refused (released) and null returned.
    Parameter* addParameter(Parameter* parameter);
    // Creates and appends a parameter from host information.
    Parameter* addParameter(const ParameterInfo& info);

    int32 count() const { return mParams.count(); }
    // Null when out of range / unknown.
    Parameter* getParameterByIndex(int32 index) const;
    Parameter* getParameter(ParamID id) const;

    // Releases every parameter.
    void removeAll();

private:
    CArray<Parameter*> mParams;
    CMap<ParamID, int32> mIndexById;
};

}  // namespace Vst
}  // namespace Steinberg
