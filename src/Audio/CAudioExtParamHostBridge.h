#pragma once

#include <cstdint>

#include "Audio/CAudioParamDeferredListener.h"
#include "Core/CCheckedObject.h"

// Receiver of the host updates of exported parameters: the plug-in
// instance's VST 3 layer implements it. Exported parameters queue their
// updates with the parameter collector; the end of the collector's last
// open write batch delivers them here, in queue order, with no lock of the
// parameter machinery held, so the receiver may call into the host.
class CAudioExtParamHostBridge : public CCheckedObject, public CAudioParamDeferredListener {
public:
    ~CAudioExtParamHostBridge() override = default;

    // The host parameter hostIndex now has the normalized value.
    virtual void updateHostParam(std::uint32_t hostIndex, double normalized) = 0;

    void deliverNotification(std::uint32_t id, double value) final { updateHostParam(id, value); }
};
