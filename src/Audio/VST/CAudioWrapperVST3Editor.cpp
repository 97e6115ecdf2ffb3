/*
 * The editor view that a VST 3 host opens for one plug-in instance, built on the X11 back-end.
 * attached checks the instance, finds a host run loop (the frame's, else the host context's),
 * installs the platform if none is current, attaches the loop driver, builds a UI object tree from
 * the data set inside the host's parent window and sizes it to the instance's window; closeEditor,
 * removed and the destructor undo this. Sizes cross between host pixels and the instance's window
 * units through getPixelRatio. Keys from the host become private codes for the key-target window,
 * and the presses it takes are remembered so that their releases are answered. Once the host
 * destroys the window, windowGone latches and the view stays closed until closeEditor.
 */
#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CObject.h"
#include "Core/CSystem.h"
#include "Core/CUIScaleSetting.h"
#include "Platform/CMessageBox.h"
#include "Platform/CRunLoop.h"
#include "Platform/UI/CNativeSurface.h"
#include "Platform/UI/CPlatformPointer.h"
#include "Platform/UI/CUIPlatform.h"
#include "Platform/UI/CWindowEventArgs.h"
#include "Platform/UI/X11/CX11Platform.h"
#include "UI/CKeyTargetWindow.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

using namespace Steinberg;

namespace {

const char* const kDataSetName = "UserInterface.xml";
// The object name under which getWindowRenderer looks up the data set's main window renderer.
const char* const kMainRenderer = "ui.main-window.window-renderer";
const char* const kPluginTech = "VST3 PlugIn Technology by Steinberg";
const char* const kMessageTitle = "Application Message";

// The X11 back-end that ensurePlatform installed (UI thread).
CX11Platform* gInstalledPlatform = nullptr;

// Nearest whole pixel, halves away from zero: 2.5 gives 3, and 300 * 1.5 gives 450.
std::int32_t roundToPixels(double value) { return std::int32_t(std::lround(value)); }

// For errors whose caller goes on regardless: the error is logged and destroyed; null does
// nothing.
void logDropped(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

// a clamped to lo ... hi (hi wins when they cross).
std::int64_t clampSide(std::int64_t a, std::int64_t lo, std::int64_t hi) {
    // Both bounds are applied in turn, so with a = 5, lo = 10, hi = 8 the result is first 10 and
    // then 8.
    if (a < lo) a = lo;
    if (a > hi) a = hi;
    return a;
}

// Gives rect the size width x height from its top left corner; a corner so
// far out that the far side would leave 32 bits is moved in.
void resizeRect(ViewRect& rect, std::int64_t width, std::int64_t height) {
    // Example: left = INT32_MAX - 10 and width 100 moves left to INT32_MAX - 100, so right is
    // INT32_MAX instead of wrapping.
    constexpr std::int64_t kMax = INT32_MAX;
    if (rect.left > kMax - width) rect.left = std::int32_t(kMax - width);
    if (rect.top > kMax - height) rect.top = std::int32_t(kMax - height);
    rect.right = std::int32_t(rect.left + width);
    rect.bottom = std::int32_t(rect.top + height);
}

}  // namespace

// The first rectangle is the instance's window size at the current pixel ratio; registering with
// the instance lets it resize and detach this view. The tree later gets the address of
// mInstanceRoot.
CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(CAudioWrapperVST3* instance, double uiScale)
    : EditorView(instance), mInstanceRoot(instance ? instance->rootObject : nullptr), mUIScale(uiScale),
      mInstance(instance) {
    mRect = scaledWindowRect();
    if (mInstance) mInstance->addEditor(this);
}

// The tree goes first, then the frame loop's reference, and only then does the view leave the
// instance's list.
CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor() {
    closeEditor();
    if (mFrameLoop) mFrameLoop->release();
    mFrameLoop = nullptr;
    if (mInstance) mInstance->removeEditor(this);
}

// The content-scale and plug-view interfaces are answered here; every other id goes to EditorView.
tresult CAudioWrapperVST3Editor::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (queryInterfaceAs<IPlugViewContentScaleSupport>(this, iid, obj) || queryInterfaceAs<IPlugView>(this, iid, obj))
        return kResultOk;
    return EditorView::queryInterface(iid, obj);
}

// ---------------------------------------------------------------------------
// The platform
// ---------------------------------------------------------------------------

CUIPlatform* CAudioWrapperVST3Editor::ensurePlatform() {
    // An already current platform is reused. X11 is installed at most once while
    // gInstalledPlatform is set; when no display is available the result stays null and a later
    // call tries again.
    if (CUIPlatform* current = CUIPlatform::getCurrent()) return current;
    if (!gInstalledPlatform) gInstalledPlatform = CX11Platform::installIfDisplayAvailable();
    return CUIPlatform::getCurrent();
}

void CAudioWrapperVST3Editor::releasePlatform() {
    // Deletes only the back-end that ensurePlatform installed, never one that was current before.
    delete gInstalledPlatform;
    gInstalledPlatform = nullptr;
}

double CAudioWrapperVST3Editor::getPixelRatio() const {
    // A host content scale wins; otherwise the display's ratio, with a non-positive or non-finite
    // ratio read as 1.
    if (mContentScale > 0.0) return mContentScale;
    CUIPlatform* platform = CUIPlatform::getCurrent();
    const double ratio = platform ? platform->getDisplayPixelRatio() : 1.0;
    return ratio > 0.0 && std::isfinite(ratio) ? ratio : 1.0;
}

// ---------------------------------------------------------------------------
// Attaching and removing
// ---------------------------------------------------------------------------

tresult CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type) {
    return EditorView::isPlatformTypeSupported(type);
}

// Undoes the driver and the base class's attach, so a failed attach leaves the view as before it;
// always kResultFalse.
tresult CAudioWrapperVST3Editor::failAttach() {
    mLoopDriver.detach();
    EditorView::removed();
    return kResultFalse;
}

tresult CAudioWrapperVST3Editor::attached(void* parent, FIDString type) {
    if (!parent || !type) return kInvalidArgument;
    // A view that is already open refuses a second attach.
    if (mUIRoot) return kResultFalse;
    const tresult base = EditorView::attached(parent, type);
    if (base != kResultOk) return base;
    // The base attach has succeeded, so every failure from here on goes through failAttach.
    if (!mInstance || !mInstance->isInitialised()) return failAttach();

    // The host's loop: the frame's, else the host context's.
    if (!mFrameLoop) mFrameLoop = CHostRunLoopDriver::queryRunLoop(getFrame());
    Linux::IRunLoop* loop = mFrameLoop ? mFrameLoop : mInstance->getLoopDriver().getHostLoop();
    if (!loop) {
        const char* const reason =
            "Editor not opened: the host offers no run loop (neither its frame nor its context answers "
            "Linux::IRunLoop)";
        logFormat(CString::emptyString, "%s", reason);
        showOpenFailure(CString(reason));
        return failAttach();
    }
    if (!ensurePlatform()) {
        logFormat(CString::emptyString, "Editor not opened: no display to open it on (DISPLAY: '%s')",
                  std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return failAttach();
    }
    // The driver is attached before the tree is built, so what the windows register joins the
    // host's loop.
    mLoopDriver.attach(loop);

    CObject* root = nullptr;
    // mUIRoot is still null here, so failAttach alone undoes this failure.
    if (CError* error = CApplication::initRootObject(&root, CString())) {
        showOpenFailure(CError::getText(error));
        CSystem::showErrorMessage(error);
        return failAttach();
    }
    mUIRoot = root;
    // Attribute failures are only logged; the attach goes on.
    logDropped(mUIRoot->setAttrInt(CString("IsVST3"), 1, true));
    logDropped(mUIRoot->setAttrPtr(CString("BaseConnectorRootPtr"), &mInstanceRoot, true));
    logDropped(mUIRoot->setAttrPtr(CString("ParentWindow"), parent, true));
    logDropped(mUIRoot->setAttrDouble(CString("VisualScale"), mUIScale, true));
    logDropped(mUIRoot->setAttribute(CString("plugin-tech"), CString(kPluginTech), true));

    // The tree already exists here, so closeEditor destroys it (and detaches the driver) before
    // failAttach.
    if (CError* error = mUIRoot->loadXMLData(CString(kDataSetName), false)) {
        showOpenFailure(CError::getText(error));
        CSystem::showErrorMessage(error);
        closeEditor();
        return failAttach();
    }
    CWindowRenderer* renderer = getWindowRenderer();
    if (!renderer) {
        closeEditor();
        return failAttach();
    }
    // The hook gets this view as its context; onShownAgain casts it back.
    renderer->setShownAgainHook(&CAudioWrapperVST3Editor::onShownAgain, this);

    // The surface takes the host's scale, or says whether the display's
    // differs from the one the window was laid out for.
    if (CNativeSurface* surface = renderer->getSurface()) {
        if (mContentScale > 0.0)
            renderer->setHostScale(mContentScale);
        else if (surface->getPixelRatio() != renderer->getPixelRatio())
            logDropped(renderer->runEvent(CString(CWindowEventArgs::kUpdatePixelSize)));
    }
    // The data set lays the window out at its own size: before the first
    // paint it takes the instance's.
    followWindowSize();
    return kResultOk;
}

void CAudioWrapperVST3Editor::showOpenFailure(const CString& details) {
    // The host's window stays empty: the user learns why from the desktop's
    // message box (the log has it too).
    CString text("The editor cannot be opened.\n\n");
    // Empty details become a placeholder, so the box never shows a bare heading.
    text.append(details.isEmpty() ? CString("<no details>") : details);
    // The box runs on the instance driver's loop when there is one, else on the main loop.
    CRunLoop* loop = mInstance ? mInstance->getLoopDriver().getLoop() : nullptr;
    CMessageBox::showError(CString(kMessageTitle), text, loop ? loop : CRunLoop::getMain());
}

CWindowRenderer* CAudioWrapperVST3Editor::getWindowRenderer() const {
    // Null once the window is gone, so no call reaches a window the host destroyed.
    if (!mUIRoot || mWindowGone) return nullptr;
    return dynamic_cast<CWindowRenderer*>(mUIRoot->findObject(CString(kMainRenderer)));
}

// With confirm false only an open surface is checked; with true the surface also confirms its
// window. Once the flag is set, every call answers true until closeEditor clears it.
bool CAudioWrapperVST3Editor::windowGone(bool confirm) {
    if (!mUIRoot) return false;
    if (mWindowGone) return true;
    CWindowRenderer* renderer = getWindowRenderer();
    CNativeSurface* surface = renderer && renderer->isOpen() ? renderer->getSurface() : nullptr;
    // The surface's answer may close the window: nothing of it is used after.
    if (surface && (!confirm || surface->confirmWindow())) return false;
    mWindowGone = true;
    // Held presses are dropped: no key target remains to release them on.
    mHeldKeyCount = 0;
    logFormat(CString::emptyString, "Editor window destroyed by the host before removed; the view stays closed");
    return true;
}

void CAudioWrapperVST3Editor::closeEditor() {
    // mUIRoot is cleared before the tree is destroyed, so getWindowRenderer and ownKeyTarget
    // answer null during destruction.
    mHeldKeyCount = 0;
    if (mUIRoot) {
        CObject* root = mUIRoot;
        mUIRoot = nullptr;
        CObject::destroy(root);
    }
    // A later attach starts with the window counted as present.
    mWindowGone = false;
    // After the tree: the windows' descriptors and timers leave the host's
    // loop with the driver.
    mLoopDriver.detach();
}

tresult CAudioWrapperVST3Editor::removed() {
    // The tree and the frame loop go before the base class sees the removal.
    closeEditor();
    if (mFrameLoop) mFrameLoop->release();
    mFrameLoop = nullptr;
    return EditorView::removed();
}

// With mInstance null, canResize, minSize, maxSize and requestHostResize answer false, and
// attached fails through failAttach.
void CAudioWrapperVST3Editor::detachInstance() {
    closeEditor();
    mInstance = nullptr;
    mInstanceRoot = nullptr;
}

tresult CAudioWrapperVST3Editor::setFrame(IPlugFrame* frame) {
    const tresult result = EditorView::setFrame(frame);
    // A frame cleared before removed leaves the loop kept.
    if (!frame) return result;
    Linux::IRunLoop* loop = CHostRunLoopDriver::queryRunLoop(frame);
    if (!loop) return result;
    // The previous frame's loop reference is released before the new one is kept.
    if (mFrameLoop) mFrameLoop->release();
    mFrameLoop = loop;
    // A new frame while open: the driver moves to its loop.
    if (mUIRoot && mLoopDriver.isAttached() && mLoopDriver.getHostLoop() != loop) mLoopDriver.attach(loop);
    return result;
}

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

ViewRect CAudioWrapperVST3Editor::scaledWindowRect() const {
    // Example: an instance window of 400 x 300 at ratio 1.5 gives a rectangle of 600 x 450 at the
    // origin; without an instance the current rectangle's size is scaled.
    const double ratio = getPixelRatio();
    std::int32_t width = mRect.getWidth();
    std::int32_t height = mRect.getHeight();
    if (mInstance) {
        const CAudioWrapper::CWindowSize size = mInstance->getWindowSize();
        width = size.width;
        height = size.height;
    }
    return ViewRect{0, 0, roundToPixels(width * ratio), roundToPixels(height * ratio)};
}

bool CAudioWrapperVST3Editor::minSize(std::int32_t& width, std::int32_t& height) const {
    // The instance's limit in window units, converted to host pixels by scaledLimit; false without
    // an instance or a limit.
    return mInstance && scaledLimit(mInstance->getMinWindowSize(&width, &height), width, height);
}

bool CAudioWrapperVST3Editor::maxSize(std::int32_t& width, std::int32_t& height) const {
    return mInstance && scaledLimit(mInstance->getMaxWindowSize(&width, &height), width, height);
}

// Example: a minimum of 200 x 100 at ratio 2 becomes 400 x 200; an unknown limit leaves width and
// height untouched.
bool CAudioWrapperVST3Editor::scaledLimit(bool known, std::int32_t& width, std::int32_t& height) const {
    if (!known) return false;
    const double ratio = getPixelRatio();
    width = roundToPixels(width * ratio);
    height = roundToPixels(height * ratio);
    return true;
}

tresult CAudioWrapperVST3Editor::canResize() {
    if (windowGone(false)) return kResultFalse;
    return mInstance && mInstance->useWindowResizing ? kResultTrue : kResultFalse;
}

tresult CAudioWrapperVST3Editor::checkSizeConstraint(ViewRect* rect) {
    if (!rect) return kInvalidArgument;
    if (windowGone(false)) return kResultFalse;
    // Defaults for a side without a limit: 1 and INT32_MAX, so the known side still clamps.
    std::int32_t minWidth = 1, minHeight = 1, maxWidth = INT32_MAX, maxHeight = INT32_MAX;
    const bool hasMin = minSize(minWidth, minHeight);
    const bool hasMax = maxSize(maxWidth, maxHeight);
    // With no limits at all the rectangle is left as the host gave it and the answer is
    // kResultFalse.
    if (!hasMin && !hasMax) return kResultFalse;
    // The side is computed in 64 bits so right - left cannot overflow; a 1000-pixel width against
    // a maximum of 800 gives 800, and right becomes left + 800.
    const std::int64_t width = clampSide(std::int64_t(rect->right) - rect->left, minWidth, maxWidth);
    const std::int64_t height = clampSide(std::int64_t(rect->bottom) - rect->top, minHeight, maxHeight);
    resizeRect(*rect, width, height);
    return kResultTrue;
}

tresult CAudioWrapperVST3Editor::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    if (windowGone(true)) return kResultFalse;
    // The host's rectangle, made into a window: an empty or inverted side
    // becomes the minimum (or one pixel), an oversized one the maximum.
    std::int32_t minWidth = 1, minHeight = 1, maxWidth = INT32_MAX, maxHeight = INT32_MAX;
    minSize(minWidth, minHeight);
    maxSize(maxWidth, maxHeight);
    ViewRect rect = *newSize;
    std::int64_t width = std::int64_t(rect.right) - rect.left;
    std::int64_t height = std::int64_t(rect.bottom) - rect.top;
    // An empty or inverted side takes the minimum: right < left with minimum 300 gives 300.
    if (width <= 0) width = minWidth > 0 ? minWidth : 1;
    if (height <= 0) height = minHeight > 0 ? minHeight : 1;
    if (width > maxWidth) width = maxWidth;
    if (height > maxHeight) height = maxHeight;
    resizeRect(rect, width, height);

    const double ratio = getPixelRatio();
    // While the depth is raised, the instance reports a host size in progress, so
    // requestHostResize does not ask the host to resize back.
    ++mHostSizeDepth;
    if (mInstance) {
        // Host pixels to window units: 600 at ratio 1.5 gives 400.
        mInstance->setWindowSize(roundToPixels(double(width) / ratio), roundToPixels(double(height) / ratio));
        // The size's listener has applied it unless its notification waits
        // for a batch: then here.
        mInstance->applyWindowSizeParam();
    }
    --mHostSizeDepth;
    // The base class gets the clamped rectangle, not the host's.
    const tresult result = EditorView::onSize(&rect);
    followWindowSize();

    // Our child window takes the host's size (here only).
    CWindowRenderer* renderer = getWindowRenderer();
    if (CNativeSurface* surface = renderer ? renderer->getSurface() : nullptr) {
        // The surface's frame is in its own units: 600 pixels at a surface ratio of 2 gives 300; a
        // surface without a ratio uses the view's.
        const double surfaceRatio = surface->getPixelRatio() > 0.0 ? surface->getPixelRatio() : ratio;
        const CPlatformRect frame{0.0, 0.0, double(width) / surfaceRatio, double(height) / surfaceRatio};
        surface->setFrame(frame);
        surface->invalidate(frame);
    }
    return result;
}

void CAudioWrapperVST3Editor::followWindowSize() {
    // The root view takes the instance's unit size; non-positive or unchanged sizes skip the
    // layout pass.
    CWindowRenderer* renderer = mInstance ? getWindowRenderer() : nullptr;
    CView* root = renderer ? renderer->getRootView() : nullptr;
    if (!root) return;
    const CAudioWrapper::CWindowSize size = mInstance->getWindowSize();
    const std::int32_t width = size.unitWidth;
    const std::int32_t height = size.unitHeight;
    if (width <= 0 || height <= 0) return;
    if (root->getAttrInt("width") == width && root->getAttrInt("height") == height) return;
    logDropped(root->setAttrInt(CString("width"), width, true));
    logDropped(root->setAttrInt(CString("height"), height, true));
    logDropped(root->updateLayout());
}

// True when the host already has the wanted size or accepts the request; false while the window is
// gone or during the host's own onSize.
bool CAudioWrapperVST3Editor::requestHostResize() {
    if (!mInstance || windowGone(true)) return false;
    // The layout follows the instance's size whatever the host answers.
    followWindowSize();
    // While the host's onSize runs, its rectangle stands.
    if (mInstance->isHandlingHostSize()) return false;
    const ViewRect wanted = scaledWindowRect();
    // Without a host frame the wanted rectangle is only stored, for the host to read later.
    if (!isAttached() || !getFrame()) {
        mRect = wanted;
        return false;
    }
    if (wanted.getWidth() == mRect.getWidth() && wanted.getHeight() == mRect.getHeight()) return true;
    // The top-left corner stays; only the size changes.
    ViewRect request{mRect.left, mRect.top, mRect.left + wanted.getWidth(), mRect.top + wanted.getHeight()};
    return getFrame()->resizeView(this, &request) == kResultTrue;
}

void CAudioWrapperVST3Editor::onShownAgain(void* context) {
    static_cast<CAudioWrapperVST3Editor*>(context)->applyStoredUIScale();
}

void CAudioWrapperVST3Editor::applyStoredUIScale() {
    if (!mInstance || !mUIRoot || windowGone(false)) return;
    CWindowRenderer* renderer = getWindowRenderer();
    // Nothing happens while the stored UI scale equals the one this view was built with.
    if (!renderer || CUIScaleSetting::read() == mUIScale) return;
    // The instance's window size at the new scale, as a new view gets it.
    mInstance->prepareWindowSize();
    // prepareWindowSize has to run first, so the scale and window size taken here match.
    mUIScale = mInstance->uiScale;
    logDropped(mUIRoot->setAttrDouble(CString("VisualScale"), mUIScale, true));
    logDropped(renderer->updateScale(false));
    requestHostResize();
}

// ---------------------------------------------------------------------------
// Content scale
// ---------------------------------------------------------------------------

tresult CAudioWrapperVST3Editor::setContentScaleFactor(ScaleFactor factor) {
    const double scale = double(factor);
    // Written as a negated range test, so a NaN factor is also refused.
    if (!(scale >= kMinContentScale && scale <= kMaxContentScale)) return kResultFalse;
    if (windowGone(true)) return kResultFalse;
    // An unchanged scale is accepted without any work.
    if (scale == mContentScale) return kResultTrue;
    mContentScale = scale;
    // Before attach only the rectangle changes; the host reads it when it opens the view.
    if (!isAttached()) {
        mRect = scaledWindowRect();
        return kResultTrue;
    }
    // Every window of the editor takes it, the main window's surface first.
    if (CWindowRenderer* renderer = getWindowRenderer()) renderer->setHostScale(scale);
    requestHostResize();
    return kResultTrue;
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

tresult CAudioWrapperVST3Editor::onWheel(float distance) {
    if (windowGone(false)) return kResultFalse;
    // Only the sign of the distance reaches the window: one wheel step per call, in its direction.
    if (CWindowRenderer* renderer = getWindowRenderer()) renderer->sendMouseWheel(distance < 0.0f);
    return kResultOk;
}

// Named keys map to codes in the Unicode private-use range; return and enter, and page-down and
// next, share a code. Any other key passes its character, and 0 means no key, which onKeyDown
// refuses.
std::int32_t CAudioWrapperVST3Editor::privateKeyCode(char16 key, int16 keyCode) {
    switch (keyCode) {
        case KEY_ESCAPE: return 0xE001;
        case KEY_INSERT: return 0xE002;
        case KEY_DELETE: return 0xE003;
        case KEY_BACK: return 0xE004;
        case KEY_TAB: return 0xE005;
        case KEY_RETURN:
        case KEY_ENTER: return 0xE006;
        case KEY_HOME: return 0xE007;
        case KEY_END: return 0xE008;
        case KEY_PAGEUP: return 0xE009;
        case KEY_PAGEDOWN:
        case KEY_NEXT: return 0xE00A;
        case KEY_LEFT: return 0xE00B;
        case KEY_RIGHT: return 0xE00C;
        case KEY_UP: return 0xE00D;
        case KEY_DOWN: return 0xE00E;
        case KEY_SPACE: return ' ';
        default: break;
    }
    // A lone half of a surrogate pair names no character.
    if (key >= 0xD800 && key <= 0xDFFF) return 0;
    return std::int32_t(key);
}

CWindowRenderer* CAudioWrapperVST3Editor::ownKeyTarget() const {
    CWindowRenderer* target = CKeyTargetWindow::getTarget();
    // Only a key-target window of this view's own tree receives keys.
    if (!target || !mUIRoot || mWindowGone || target->getRoot() != mUIRoot) return nullptr;
    return target;
}

void CAudioWrapperVST3Editor::rememberKey(char16 key, int16 keyCode) {
    // Example: with the list full, entry 0 leaves, the rest move down one place and the new key
    // goes last.
    if (mHeldKeyCount == kMaxHeldKeys) {
        // The oldest goes: a host that lost a release must not fill the list.
        std::memmove(mHeldKeys, mHeldKeys + 1, sizeof(HeldKey) * (kMaxHeldKeys - 1));
        --mHeldKeyCount;
    }
    mHeldKeys[mHeldKeyCount++] = HeldKey{key, keyCode};
}

bool CAudioWrapperVST3Editor::forgetKey(char16 key, int16 keyCode) {
    // The first matching entry is removed and the order of the others is kept.
    for (int i = 0; i < mHeldKeyCount; ++i) {
        if (mHeldKeys[i].key != key || mHeldKeys[i].keyCode != keyCode) continue;
        std::memmove(mHeldKeys + i, mHeldKeys + i + 1, sizeof(HeldKey) * std::size_t(mHeldKeyCount - i - 1));
        --mHeldKeyCount;
        return true;
    }
    return false;
}

tresult CAudioWrapperVST3Editor::onKeyDown(char16 key, int16 keyCode, int16 modifiers) {
    const std::int32_t code = privateKeyCode(key, keyCode);
    CWindowRenderer* target = ownKeyTarget();
    if (code == 0 || !target) return kResultFalse;

    std::uint32_t flags = 0;
    if (modifiers & kShiftKey) flags |= CPlatformPointer::kModifierShift;
    if (modifiers & kAlternateKey) flags |= CPlatformPointer::kModifierAlt;
    if (modifiers & (kCommandKey | kControlKey)) flags |= CPlatformPointer::kModifierControl;
    // Taken when the window takes input and a view holding the key focus
    // gets the key (a combination that no view uses goes back to the host).
    const bool taken = !target->isBlocked() &&
                       CWindowRenderer::translateKey(code, (flags & CPlatformPointer::kModifierControl) != 0,
                                                     (flags & CPlatformPointer::kModifierShift) != 0) != 0 &&
                       target->getKeyFocusView() != nullptr;
    CAttrMap args;
    const char* name = CWindowEventArgs::keyPress(args, code, flags);
    logDropped(target->runEvent(CString(name), args));
    if (!taken) return kResultFalse;
    // Only taken presses are remembered, so onKeyUp claims just the releases of keys this view
    // consumed.
    rememberKey(key, keyCode);
    return kResultTrue;
}

tresult CAudioWrapperVST3Editor::onKeyUp(char16 key, int16 keyCode, int16) {
    return forgetKey(key, keyCode) ? kResultTrue : kResultFalse;
}
