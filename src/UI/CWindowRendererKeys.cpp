// Keyboard input of the window renderer: Control shortcuts become private
// key codes, combinations that no view uses are dropped, and the key goes to
// the view that holds the key focus. Also the focus changes that views ask
// for and the loss of the focus with the window's.
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CHIDInfo.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace {

// The private codes of the named keys (sent by the platform glue) and of the
// shortcuts made here.
enum : std::int32_t {
    kKeyInsert = 0xE002,
    kKeyDelete = 0xE003,
    kKeyBackSpace = 0xE004,
    kKeyHome = 0xE007,
    kKeyEnd = 0xE008,
    kKeyLeft = 0xE00B,
    kKeyRight = 0xE00C,
    kKeyUnused1 = 0xE00F,
    kKeyUnused2 = 0xE010,
    kKeySelectAll = 0xE014,
    kKeyCut = 0xE015,
    kKeyCopy = 0xE016,
    kKeyPaste = 0xE017,
    kKeyUndo = 0xE018,
    kKeyRedo = 0xE019,
};

// The code a key sends with Control held, or 0 when no view uses the
// combination.
std::int32_t controlCode(std::int32_t code) {
    switch (code) {
        case 'A': case 'a': return kKeySelectAll;
        case 'X': case 'x': return kKeyCut;
        case 'C': case 'c': return kKeyCopy;
        case 'V': case 'v': return kKeyPaste;
        case 'Z': case 'z': return kKeyUndo;
        case 'Y': case 'y': return kKeyRedo;
        case kKeyInsert: return kKeyCopy;
        case kKeyDelete:
        case kKeyBackSpace:
        case kKeyHome:
        case kKeyEnd:
        case kKeyLeft:
        case kKeyRight: return code;
        default: return 0;
    }
}

std::int32_t shiftCode(std::int32_t code) {
    if (code == kKeyUndo) return kKeyRedo;
    if (code == kKeyInsert) return kKeyPaste;
    return code;
}

bool flagArg(CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

}  // namespace

CError* CWindowRenderer::onKeyPress(CAttrMap& args) {
    if (CWindowSharedData* shared = mSharedData.resolve()) shared->getHIDInfo().setModifiersFromEventParams(args);
    if (isBlocked()) return nullptr;
    TRV_CHECK_CTX(dispatchKey(args, true), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onKeyRelease(CAttrMap& args) {
    if (CWindowSharedData* shared = mSharedData.resolve()) shared->getHIDInfo().setModifiersFromEventParams(args);
    if (isBlocked()) return nullptr;
    TRV_CHECK_CTX(dispatchKey(args, false), getFullName());
    return nullptr;
}

std::int32_t CWindowRenderer::translateKey(std::int32_t code, bool ctrl, bool shift) {
    if (ctrl) code = controlCode(code);
    if (shift) code = shiftCode(code);
    return code == kKeyUnused1 || code == kKeyUnused2 ? 0 : code;
}

CView* CWindowRenderer::getKeyFocusView() {
    CWindowSharedData* shared = mSharedData.resolve();
    const CString& focusName = shared ? shared->getKeyFocusViewName() : CString::emptyString;
    CView* focus = focusName.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(focusName));
    return focus && !focus->isDisabledInChain() ? focus : nullptr;
}

CError* CWindowRenderer::dispatchKey(CAttrMap& args, bool isPress) {
    const bool alt = flagArg(args, "is-alt");
    const bool ctrl = flagArg(args, "is-ctrl");
    const bool shift = flagArg(args, "is-shift");
    const CAttrValue* keycode = args.findAttr("keycode");
    const std::int32_t code = translateKey(keycode ? keycode->getInt() : 0, ctrl, shift);
    if (code == 0) return nullptr;
    CView* focus = getKeyFocusView();
    if (!focus) return nullptr;

    CAttrMap out;
    out.getOrCreate("is-alt")->value.setInt(alt ? 1 : 0);
    out.getOrCreate("is-ctrl")->value.setInt(ctrl ? 1 : 0);
    out.getOrCreate("is-shift")->value.setInt(shift ? 1 : 0);
    out.getOrCreate("keycode")->value.setInt(code);
    TRV_CHECK_CTX(focus->runEvent(CString(isPress ? "key-press" : "key-release"), out), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onChangeKeyFocus(CAttrMap& args) {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    const CAttrValue* path = args.findAttr("key-focus-view");
    const CString& name = path ? path->getText() : CString::emptyString;
    // A path that names no view clears the focus.
    CView* view = name.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(name));
    TRV_CHECK_CTX(shared->setKeyFocusView(view, flagArg(args, "is-tab")), getFullName());
    return nullptr;
}

CError* CWindowRenderer::onFocusLost() {
    CWindowSharedData* shared = mSharedData.resolve();
    if (!shared) return nullptr;
    // A view that expects a passing loss (an on-screen keyboard opening)
    // keeps the focus until the guard time.
    if (mFocusGuardTime > shared->getFrameTime()) return nullptr;
    TRV_CHECK_CTX(shared->setKeyFocusView(nullptr, false), getFullName());
    return nullptr;
}
