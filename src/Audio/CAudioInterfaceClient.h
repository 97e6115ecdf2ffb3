#pragma once

#include "Other/CParamInterfaceClient.h"

// The editor-side endpoint of an editor of the plug-in
// ("audio:interface-client", object "ui.interface-client"): the message
// link to the instance (CParamInterfaceClient). Messages of its own
// (visualisation, channel layout, sample rate) are not handled yet.
class CAudioInterfaceClient : public CParamInterfaceClient {
    TRV_OBJECT_CLASS(CAudioInterfaceClient, CParamInterfaceClient)

public:
    CAudioInterfaceClient() = default;
    ~CAudioInterfaceClient() override = default;
};
