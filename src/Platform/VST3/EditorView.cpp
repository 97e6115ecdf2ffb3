/*
 * Implements the base editor view's IPlugView side. It holds a counted reference to its controller
 * and, through setFrame, one to the host frame; the destructor releases both. attached records the
 * host's parent window only for the X11 embed type, and only once until removed clears it. getSize
 * and onSize just copy the rectangle out or in, while wheel, key, focus, resize and
 * size-constraint calls all decline with kResultFalse.
 */
#include "Platform/VST3/EditorView.h"

#include <cstring>

namespace Steinberg {
namespace Vst {

EditorView::EditorView(EditController* controller, const ViewRect* size)
    : mRect(size ? *size : ViewRect{0, 0, 0, 0}), mController(controller) {
    if (mController) mController->addRef();
}

EditorView::~EditorView() {
    if (mPlugFrame) mPlugFrame->release();
    if (mController) mController->release();
}

tresult EditorView::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (queryInterfaceAs<IPlugView>(this, iid, obj)) return kResultOk;
    return FObject::queryInterface(iid, obj);
}

tresult EditorView::isPlatformTypeSupported(FIDString type) {
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult EditorView::attached(void* parent, FIDString type) {
    if (!parent || !type) return kInvalidArgument;
    // A second attached without a removed in between is refused, and the first parent stays in
    // place.
    if (mSystemWindow) return kResultFalse;
    if (isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
    mSystemWindow = parent;
    return kResultOk;
}

tresult EditorView::removed() {
    mSystemWindow = nullptr;
    return kResultOk;
}

tresult EditorView::onWheel(float) {
    return kResultFalse;
}

tresult EditorView::onKeyDown(char16, int16, int16) {
    return kResultFalse;
}

tresult EditorView::onKeyUp(char16, int16, int16) {
    return kResultFalse;
}

tresult EditorView::getSize(ViewRect* size) {
    if (!size) return kInvalidArgument;
    *size = mRect;
    return kResultTrue;
}

tresult EditorView::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    mRect = *newSize;
    return kResultTrue;
}

tresult EditorView::onFocus(TBool) {
    return kResultFalse;
}

tresult EditorView::setFrame(IPlugFrame* frame) {
    // The new reference is taken before the old one is dropped, so passing the frame already held
    // never lets its count reach zero in between.
    if (frame) frame->addRef();
    IPlugFrame* old = mPlugFrame;
    mPlugFrame = frame;
    if (old) old->release();
    return kResultTrue;
}

tresult EditorView::canResize() {
    return kResultFalse;
}

tresult EditorView::checkSizeConstraint(ViewRect*) {
    return kResultFalse;
}

}  // namespace Vst
}  // namespace Steinberg
