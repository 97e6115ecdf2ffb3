/*
 * Carries out the controller operations over the parameter container and a counted component
 * handler. Lookups by id or index answer kResultFalse for an unknown parameter. Conversions hand
 * the value back unchanged when the id is unknown. Edits are forwarded to the handler, or answer
 * kResultFalse when there is none. terminate empties the container and drops the handler before
 * the base drops the context and the peer.
 */
#include "Platform/VST3/EditController.h"

#include <cmath>

namespace Steinberg {
namespace Vst {

// The face keeps a reference to this object and forwards its addRef and release here, so it
// carries no count of its own.
EditController::EditController() : mControllerFace(*this) {}

EditController::~EditController() {
    // This covers an object destroyed without terminate; after terminate the handler is already
    // null.
    if (mComponentHandler) mComponentHandler->release();
}

tresult EditController::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    // Both interfaces answer with the face, so references taken through it count on this object.
    // The face's initialize and terminate also reach this object's overrides.
    if (queryInterfaceAs<IEditController>(&mControllerFace, iid, obj)) return kResultOk;
    if (queryInterfaceAs<IPluginBase>(&mControllerFace, iid, obj)) return kResultOk;
    return ComponentBase::queryInterface(iid, obj);
}

tresult EditController::terminate() {
    mParameters.removeAll();
    setComponentHandler(nullptr);
    return ComponentBase::terminate();
}

tresult EditController::setComponentState(IBStream*) {
    return kNotImplemented;
}

tresult EditController::setControllerState(IBStream*) {
    return kNotImplemented;
}

tresult EditController::getControllerState(IBStream*) {
    return kNotImplemented;
}

int32 EditController::getParameterCount() {
    return mParameters.count();
}

tresult EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    Parameter* parameter = mParameters.getParameterByIndex(paramIndex);
    if (!parameter) return kResultFalse;
    info = parameter->getInfo();
    return kResultTrue;
}

tresult EditController::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    // A null text buffer is refused before the lookup, so it answers kInvalidArgument even for an
    // unknown id.
    if (!string) return kInvalidArgument;
    Parameter* parameter = mParameters.getParameter(id);
    if (!parameter) return kResultFalse;
    parameter->toString(valueNormalized, string);
    return kResultTrue;
}

tresult EditController::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    if (!string) return kInvalidArgument;
    Parameter* parameter = mParameters.getParameter(id);
    if (!parameter) return kResultFalse;
    return parameter->fromString(string, valueNormalized) ? kResultTrue : kResultFalse;
}

ParamValue EditController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    Parameter* parameter = mParameters.getParameter(id);
    // An unknown id returns the input as it is: 0.25 comes back as 0.25, not as an error.
    return parameter ? parameter->toPlain(valueNormalized) : valueNormalized;
}

ParamValue EditController::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    Parameter* parameter = mParameters.getParameter(id);
    return parameter ? parameter->toNormalized(plainValue) : plainValue;
}

ParamValue EditController::getParamNormalized(ParamID id) {
    Parameter* parameter = mParameters.getParameter(id);
    // An unknown id reads as 0.
    return parameter ? parameter->getNormalized() : 0.;
}

tresult EditController::setParamNormalized(ParamID id, ParamValue value) {
    // NaN is checked before the lookup, so NaN with an unknown id answers kInvalidArgument rather
    // than kResultFalse.
    if (std::isnan(value)) return kInvalidArgument;
    Parameter* parameter = mParameters.getParameter(id);
    if (!parameter) return kResultFalse;
    parameter->setNormalized(value);
    return kResultTrue;
}

tresult EditController::setComponentHandler(IComponentHandler* handler) {
    // Setting the current handler again changes no counts. Otherwise the new handler is counted
    // before the old one is released, and the member already points to the new one when that
    // release runs.
    if (handler == mComponentHandler) return kResultTrue;
    if (handler) handler->addRef();
    IComponentHandler* old = mComponentHandler;
    mComponentHandler = handler;
    if (old) old->release();
    return kResultTrue;
}

IPlugView* EditController::createView(FIDString) {
    return nullptr;
}

tresult EditController::beginEdit(ParamID id) {
    // The four edit calls reach the host only while a handler is set. Before setComponentHandler
    // or after terminate they answer kResultFalse.
    return mComponentHandler ? mComponentHandler->beginEdit(id) : kResultFalse;
}

tresult EditController::performEdit(ParamID id, ParamValue valueNormalized) {
    return mComponentHandler ? mComponentHandler->performEdit(id, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID id) {
    return mComponentHandler ? mComponentHandler->endEdit(id) : kResultFalse;
}

tresult EditController::restartComponent(int32 flags) {
    return mComponentHandler ? mComponentHandler->restartComponent(flags) : kResultFalse;
}

}  // namespace Vst
}  // namespace Steinberg
