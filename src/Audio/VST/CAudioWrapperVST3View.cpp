// CAudioWrapperVST3: the editor views of the instance and the host resizes
// that the window size asks for.

#include <cstring>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Platform/CRunLoop.h"

using namespace Steinberg;

IPlugView* CAudioWrapperVST3::createView(FIDString name) {
    if (!name || std::strcmp(name, Vst::ViewType::kEditor) != 0 || !mInitialised) return nullptr;
    prepareWindowSize();
    // The display's pixel ratio sizes the view until the host sets its own.
    CAudioWrapperVST3Editor::ensurePlatform();
    auto* editor = new CAudioWrapperVST3Editor(this, uiScale);
    return static_cast<IPlugView*>(editor);
}

void CAudioWrapperVST3::addEditor(CAudioWrapperVST3Editor* editor) {
    if (editor && mEditors.indexOf(editor) < 0) mEditors.add(editor);
}

void CAudioWrapperVST3::removeEditor(CAudioWrapperVST3Editor* editor) {
    const int index = mEditors.indexOf(editor);
    if (index >= 0) mEditors.remove(index);
}

bool CAudioWrapperVST3::isHandlingHostSize() const {
    for (const CAudioWrapperVST3Editor* editor : mEditors)
        if (editor->isHandlingHostSize()) return true;
    return false;
}

bool CAudioWrapperVST3::resizeHostWindow() {
    // The host is called on its UI thread only.
    CRunLoop* loop = mLoopDriver.getLoop();
    if (loop && !loop->isCurrentThread()) {
        mHostResizePending.store(true, std::memory_order_release);
        return false;
    }
    bool accepted = false;
    // A host's answer may close a view: each is looked up again.
    CArray<CAudioWrapperVST3Editor*> editors(mEditors);
    for (CAudioWrapperVST3Editor* editor : editors)
        if (mEditors.indexOf(editor) >= 0 && editor->requestHostResize()) accepted = true;
    return accepted;
}

void CAudioWrapperVST3::runPendingHostResize() {
    if (mHostResizePending.exchange(false, std::memory_order_acq_rel)) resizeHostWindow();
}
