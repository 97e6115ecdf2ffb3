#pragma once

#include "Platform/VST3/EditController.h"
#include "Platform/VST3/VST3View.h"

namespace Steinberg {
namespace Vst {

// Base of a plug-in's editor view: tied to its edit controller (kept counted
// while the view lives), it keeps the view rectangle, the host's parent
// window while attached and the host frame (counted). Derived views build
// their window in attached and take it down in removed, calling these.
class EditorView : public FObject, public IPlugView {
public:
    // size null: an empty rectangle.
    explicit EditorView(EditController* controller, const ViewRect* size = nullptr);
    ~EditorView() override;

    VST3_CLASS_IDENTITY(EditorView, FObject)
    // FUnknown, IPlugView.
    tresult queryInterface(const TUID iid, void** obj) override;
    VST3_FORWARD_REFCOUNT(FObject)

    // ---- IPlugView ----
    // kResultTrue for kPlatformTypeX11EmbedWindowID only.
    tresult isPlatformTypeSupported(FIDString type) override;
    // Keeps the parent when the type is supported (kResultOk); a view already
    // attached answers kResultFalse, a null parent or type kInvalidArgument.
    tresult attached(void* parent, FIDString type) override;
    tresult removed() override;
    tresult onWheel(float distance) override;                                  // not consumed
    tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;  // not consumed
    tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;    // not consumed
    tresult getSize(ViewRect* size) override;
    // Stores the new rectangle.
    tresult onSize(ViewRect* newSize) override;
    tresult onFocus(TBool state) override;
    // Keeps one reference to the frame (null drops it).
    tresult setFrame(IPlugFrame* frame) override;
    tresult canResize() override;                       // kResultFalse
    tresult checkSizeConstraint(ViewRect* rect) override;  // kResultFalse

    EditController* getController() const { return mController; }
    const ViewRect& getRect() const { return mRect; }
    void setRect(const ViewRect& rect) { mRect = rect; }
    bool isAttached() const { return mSystemWindow != nullptr; }
    void* getSystemWindow() const { return mSystemWindow; }
    IPlugFrame* getFrame() const { return mPlugFrame; }

protected:
    ViewRect mRect;

private:
    EditController* mController;
    void* mSystemWindow = nullptr;
    IPlugFrame* mPlugFrame = nullptr;
};

}  // namespace Vst
}  // namespace Steinberg
