#pragma once

#include "Platform/VST3/ComponentBase.h"
#include "Platform/VST3/ParameterContainer.h"
#include "Platform/VST3/VST3Controller.h"

namespace Steinberg {
namespace Vst {

// The edit-controller half of a plug-in: the parameter container, the host's
// component handler and the IEditController operations.
//
// The IEditController interface is a separate table (controllerInterface())
// that forwards every slot to the virtual operations below. The controller's
// own state slots therefore stay apart from IComponent's setState/getState
// when one object is both: the controller's are setComponentState,
// setControllerState and getControllerState here.
class EditController : public ComponentBase {
public:
    EditController();
    ~EditController() override;

    VST3_CLASS_IDENTITY(EditController, ComponentBase)
    // Adds IEditController (and IPluginBase through it).
    tresult queryInterface(const TUID iid, void** obj) override;

    // Removes every parameter and drops the component handler, then the base's.
    tresult terminate() override;

    // ---- IEditController operations ----
    virtual tresult setComponentState(IBStream* state);   // kNotImplemented
    virtual tresult setControllerState(IBStream* state);  // kNotImplemented
    virtual tresult getControllerState(IBStream* state);  // kNotImplemented
    virtual int32 getParameterCount();
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info);
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string);
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized);
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized);
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue);
    virtual ParamValue getParamNormalized(ParamID id);
    virtual tresult setParamNormalized(ParamID id, ParamValue value);
    // Keeps one reference to the handler (null drops it).
    virtual tresult setComponentHandler(IComponentHandler* handler);
    // No view here: null.
    virtual IPlugView* createView(FIDString name);

    // Told at the start of every host call through the controller
    // interface except the FUnknown slots, initialize and terminate (the
    // host's main thread), before the call runs. Does nothing here.
    virtual void onControllerCall() {}

    // ---- Edits reported to the host (UI thread); kResultFalse without a handler ----
    tresult beginEdit(ParamID id);
    tresult performEdit(ParamID id, ParamValue valueNormalized);
    tresult endEdit(ParamID id);
    tresult restartComponent(int32 flags);

    IComponentHandler* getComponentHandler() const { return mComponentHandler; }
    ParameterContainer& getParameters() { return mParameters; }
    // The object's IEditController table (not counted).
    IEditController* controllerInterface() { return &mControllerFace; }

protected:
    ParameterContainer mParameters;

private:
    // IEditController table of this object; every slot calls the owner.
    class ControllerFace final : public IEditController {
    public:
        explicit ControllerFace(EditController& owner) : mOwner(owner) {}
        tresult queryInterface(const TUID iid, void** obj) override { return mOwner.queryInterface(iid, obj); }
        uint32 addRef() override { return mOwner.addRef(); }
        uint32 release() override { return mOwner.release(); }
        tresult initialize(FUnknown* context) override { return mOwner.initialize(context); }
        tresult terminate() override { return mOwner.terminate(); }
        tresult setComponentState(IBStream* state) override {
            mOwner.onControllerCall();
            return mOwner.setComponentState(state);
        }
        tresult setState(IBStream* state) override {
            mOwner.onControllerCall();
            return mOwner.setControllerState(state);
        }
        tresult getState(IBStream* state) override {
            mOwner.onControllerCall();
            return mOwner.getControllerState(state);
        }
        int32 getParameterCount() override {
            mOwner.onControllerCall();
            return mOwner.getParameterCount();
        }
        tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override {
            mOwner.onControllerCall();
            return mOwner.getParameterInfo(paramIndex, info);
        }
        tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override {
            mOwner.onControllerCall();
            return mOwner.getParamStringByValue(id, valueNormalized, string);
        }
        tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override {
            mOwner.onControllerCall();
            return mOwner.getParamValueByString(id, string, valueNormalized);
        }
        ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override {
            mOwner.onControllerCall();
            return mOwner.normalizedParamToPlain(id, valueNormalized);
        }
        ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override {
            mOwner.onControllerCall();
            return mOwner.plainParamToNormalized(id, plainValue);
        }
        ParamValue getParamNormalized(ParamID id) override {
            mOwner.onControllerCall();
            return mOwner.getParamNormalized(id);
        }
        tresult setParamNormalized(ParamID id, ParamValue value) override {
            mOwner.onControllerCall();
            return mOwner.setParamNormalized(id, value);
        }
        tresult setComponentHandler(IComponentHandler* handler) override {
            mOwner.onControllerCall();
            return mOwner.setComponentHandler(handler);
        }
        IPlugView* createView(FIDString name) override {
            mOwner.onControllerCall();
            return mOwner.createView(name);
        }

    private:
        EditController& mOwner;
    };

    ControllerFace mControllerFace;
    IComponentHandler* mComponentHandler = nullptr;
};

}  // namespace Vst
}  // namespace Steinberg
