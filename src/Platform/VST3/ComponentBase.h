#pragma once

#include "Platform/VST3/FObject.h"
#include "Platform/VST3/VST3Component.h"

namespace Steinberg {
namespace Vst {

// Common base of a plug-in's component and controller: keeps the host
// context between initialize and terminate and the peer of its connection
// point. initialize and terminate are the plug-in base's; the final class
// joins them to the IPluginBase slots of its interfaces.
class ComponentBase : public FObject, public IConnectionPoint {
public:
    ComponentBase() = default;
    ~ComponentBase() override;

    VST3_CLASS_IDENTITY(ComponentBase, FObject)
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_FORWARD_REFCOUNT(FObject)

    // Keeps one reference to the context. A context already kept (a second
    // initialize) answers kResultFalse and changes nothing.
    virtual tresult initialize(FUnknown* context);
    // Drops the context and the peer; harmless when repeated.
    virtual tresult terminate();

    // ---- IConnectionPoint ----
    // The peer is kept counted, except when it is this object's own
    // connection point (a host that links an object to itself makes no cycle).
    tresult connect(IConnectionPoint* other) override;
    tresult disconnect(IConnectionPoint* other) override;
    // No message is understood here: kResultFalse.
    tresult notify(IMessage* message) override;

    FUnknown* getHostContext() const { return mHostContext; }
    IConnectionPoint* getPeer() const { return mPeerConnection; }

private:
    void dropPeer();

    FUnknown* mHostContext = nullptr;
    IConnectionPoint* mPeerConnection = nullptr;
};

}  // namespace Vst
}  // namespace Steinberg
