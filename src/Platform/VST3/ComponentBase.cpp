/*
 * Holds one counted host context from initialize until terminate or destruction, and one peer
 * connection point from connect until disconnect, terminate or destruction. dropPeer is where the
 * peer is let go, and it skips the release when the peer is this object itself.
 */
#include "Platform/VST3/ComponentBase.h"

namespace Steinberg {
namespace Vst {

ComponentBase::~ComponentBase() {
    // A host may release an object whose initialize failed without terminate.
    dropPeer();
    if (mHostContext) mHostContext->release();
}

tresult ComponentBase::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (queryInterfaceAs<IConnectionPoint>(this, iid, obj)) return kResultOk;
    return FObject::queryInterface(iid, obj);
}

tresult ComponentBase::initialize(FUnknown* context) {
    // A null context is stored as null, so a later initialize is still accepted.
    if (mHostContext) return kResultFalse;
    mHostContext = context;
    if (context) context->addRef();
    return kResultOk;
}

tresult ComponentBase::terminate() {
    dropPeer();
    if (mHostContext) {
        // The member is cleared before the release, so a terminate re-entered from that release
        // finds nothing left to drop.
        FUnknown* context = mHostContext;
        mHostContext = nullptr;
        context->release();
    }
    return kResultOk;
}

tresult ComponentBase::connect(IConnectionPoint* other) {
    if (!other) return kInvalidArgument;
    if (mPeerConnection) return kResultFalse;
    mPeerConnection = other;
    // Connecting to itself takes no reference, which matches dropPeer, so the object never counts
    // itself.
    if (other != static_cast<IConnectionPoint*>(this)) other->addRef();
    return kResultOk;
}

tresult ComponentBase::disconnect(IConnectionPoint* other) {
    if (!other) return kInvalidArgument;
    if (other != mPeerConnection) return kResultFalse;
    dropPeer();
    return kResultOk;
}

tresult ComponentBase::notify(IMessage*) {
    return kResultFalse;
}

void ComponentBase::dropPeer() {
    IConnectionPoint* peer = mPeerConnection;
    mPeerConnection = nullptr;
    if (peer && peer != static_cast<IConnectionPoint*>(this)) peer->release();
}

}  // namespace Vst
}  // namespace Steinberg
