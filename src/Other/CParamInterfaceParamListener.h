#pragma once

#include "Core/CCheckedObject.h"

class CAudioParamValueBlock;
class CError;
class CInputStream;

// What an editor object that subscribes to an audio parameter through its
// client endpoint (CParamInterfaceClient::listenParam) implements. The
// subscriber owns it; the client only points to it. Both calls run on the
// editor's thread while the client runs a message.
class CParamInterfaceParamListener : public CCheckedObject {
public:
    // "update-param-info": reads from reader the u32 has-description flag
    // and, when it is 1, the description (CAudioParamInfo record). A
    // subscriber replaces its description with the one read, or drops its
    // description and values for 0.
    virtual CError* onParamInfo(CInputStream& reader) = 0;
    // A block of the parameter's values (group 9999: all groups at once).
    virtual void onParamValues(const CAudioParamValueBlock& block) = 0;
};
