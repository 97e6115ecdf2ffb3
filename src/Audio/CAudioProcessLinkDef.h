#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"

// A link of a composite process definition ("audio:process-link"): from an
// output port of a source child to an input port of a destination child.
// Attributes, read in the first pass:
//   "src", "dst"        process name, optionally "/" and a port number
//                       ("modDryMix/1", "mod/0x10"); "*" names the composite
//                       itself (its input as source, its output as
//                       destination); no "/" means port 0
//   "state-id"          the link state value under which the link exists;
//                       -1 (the default, also for a malformed value) = always
//   "bypass-state-id"   blank-separated ids of the composite's bypass states
//                       that remove the link while engaged; pieces that are
//                       no number or negative are dropped
class CAudioProcessLinkDef : public CObject {
    TRV_OBJECT_CLASS(CAudioProcessLinkDef, CObject)

public:
    CError* init() override;

    std::int32_t stateId = -1;
    CArray<std::int32_t> bypassStateIds;
    CString sourceProcess;
    std::int32_t sourcePort = 0;
    CString destProcess;
    std::int32_t destPort = 0;
};
