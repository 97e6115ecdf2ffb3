/*
 * Lets a parent object follow UI params by name. registerUIParam records the names beforehand and
 * switches the handler into registration mode. performRegisterUIParam binds each arriving UI param
 * whose full name matches a resolved registered name. In registration mode, activity and update
 * calls all go through checkUIParamActivity. It derives one overall activity from the required
 * registrations, can disable the view through the process-wide ViewAccess, and reports changes
 * once. Outside registration mode, the per-param hooks, which do nothing by default, get the calls
 * directly.
 */
#include "UI/CUIParamUpdateHandler.h"

#include <atomic>

#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CObject.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace {
// Stored with release and loaded with acquire, so a reader that sees the pointer also sees the
// ViewAccess contents written before the store.
std::atomic<const CUIParamUpdateHandler::ViewAccess*> gHandlerViewAccess{nullptr};

// A name for the debug lines.
const char* narrowText(const CString& text, CString& buffer) {
    // The returned pointer lives in buffer, so each caller keeps buffer alive across its logFormat
    // call.
    CString::toNarrow(buffer, text);
    return buffer.cText();
}
}  // namespace

void CUIParamUpdateHandler::setViewAccess(const ViewAccess* access) {
    gHandlerViewAccess.store(access, std::memory_order_release);
}

std::int32_t CUIParamUpdateHandler::registerUIParam(const CString& name, bool isRequired) {
    // Any registration switches the mode, and nothing shown here switches it back.
    isRegistrationMode = true;
    const std::int32_t id = nextRegistrationId;
    CUIParamRegistration& record = registrations.findOrInsert(id)->value;
    record.id = id;
    record.isRequired = isRequired;
    record.name = name;
    // The binding starts empty; performRegisterUIParam fills it once a UI param with that name
    // arrives.
    record.uiParam = nullptr;
    if (isDebugLog) {
        CString buffer;
        logFormat(CString::emptyString, "registerUIParam %i %s", id, narrowText(name, buffer));
    }
    ++nextRegistrationId;
    return id;
}

CError* CUIParamUpdateHandler::performRegisterUIParam(CUIParam* uiParam) {
    if (!isRegistrationMode) {
        onRegisterUIParam(uiParam);
        return nullptr;
    }
    // The handler is a mixin, and name resolution needs it as a CObject.
    CObject* self = dynamic_cast<CObject*>(this);
    if (!self) return TRV_ERROR("@trvstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.");

    const CString& fullName = uiParam->getFullName();
    for (auto& node : registrations) {
        CUIParamRegistration& record = node.value;
        const CString resolved = self->resolvePath(record.name);
        // Names are resolved relative to the handler on every call. The length check is a cheap
        // early reject.
        if (resolved.length() != fullName.length() || resolved != fullName) continue;
        // The first matching registration takes the UI param; another registration with the same
        // name stays unbound.
        record.uiParam = uiParam;
        if (isDebugLog) {
            CString buffer;
            logFormat(CString::emptyString, "performRegisterUIParam %i %s %p", record.id,
                      narrowText(record.name, buffer), static_cast<void*>(uiParam));
        }
        TRV_CHECK_CTX(checkUIParamActivity(), self->getFullName());
        return nullptr;
    }
    if (isDebugLog) {
        CString buffer;
        logFormat(CString::emptyString, "performRegisterUIParam NOT HANDLED %s", narrowText(fullName, buffer));
    }
    // A UI param that matches no name is ignored without error.
    return nullptr;
}

CError* CUIParamUpdateHandler::checkUIParamActivity() {
    // The handler starts active. Any required registration that is unbound (unless absence is
    // allowed) or inactive clears it; optional registrations never count.
    isHandlerActive = true;
    for (auto& node : registrations) {
        const CUIParamRegistration& record = node.value;
        if (!record.isRequired) continue;
        const bool fine = record.uiParam ? record.uiParam->isActive() : isAbsentAllowed;
        if (fine) continue;
        if (isDebugLog) {
            CString buffer;
            logFormat(CString::emptyString, "param %s is absent or inactive", narrowText(record.name, buffer));
        }
        isHandlerActive = false;
        break;
    }

    if (isDisabledWhenAbsent || isDisabledWhenInactive) {
        const ViewAccess* access = gHandlerViewAccess.load(std::memory_order_acquire);
        CObject* view = access ? access->asView(this) : nullptr;
        // Starting from the view's current "is-disabled" means this pass can disable the view but
        // never enable it again.
        bool disable = view && view->getAttrBool("is-disabled");
        for (auto& node : registrations) {
            const CUIParamRegistration& record = node.value;
            if (!record.isRequired) continue;
            if (!record.uiParam) {
                if (isAbsentAllowed) continue;
                if (isDisabledWhenAbsent) {
                    disable = true;
                    break;
                }
                continue;
            }
            if (isDisabledWhenInactive && !record.uiParam->isActive()) {
                if (isDebugLog) {
                    CString buffer;
                    const CParamBridge* bridge = record.uiParam->getBridge();
                    logFormat(CString::emptyString, "param %s is inactive",
                              narrowText(bridge ? bridge->getFullName() : CString::emptyString, buffer));
                }
                disable = true;
                break;
            }
        }
        if (isDebugLog)
            logFormat(CString::emptyString, "checkUIParamActivity active=%i disable=%i", int(isHandlerActive),
                      int(disable));
        // Without a view access object or a view, nothing is disabled.
        if (view) TRV_CHECK_CTX(access->setDisabled(view, disable), view->getFullName());
    }

    // The hook fires only when the overall activity differs from what was last reported.
    if (isHandlerActive != mReportedActive) {
        mReportedActive = isHandlerActive;
        TRV_CHECK(onUIParamActivityChanged(isHandlerActive));
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::handleUIParamActivated(CUIParam* uiParam) {
    // In registration mode, a UI param's activation only re-evaluates the overall activity; the
    // per-param hooks are not called.
    if (isRegistrationMode) {
        TRV_CHECK(checkUIParamActivity());
        return nullptr;
    }
    onUIParamActivated(uiParam);
    return nullptr;
}

CError* CUIParamUpdateHandler::handleUIParamDeactivated(CUIParam* uiParam) {
    if (isRegistrationMode) {
        TRV_CHECK(checkUIParamActivity());
        return nullptr;
    }
    onUIParamDeactivated(uiParam);
    return nullptr;
}

CError* CUIParamUpdateHandler::handleUIParam(CUIParam* uiParam, std::int32_t offset, std::int32_t count) {
    if (!isRegistrationMode) {
        TRV_CHECK(onUIParamUpdate(uiParam, offset, count));
        return nullptr;
    }
    TRV_CHECK(checkUIParamActivity());
    if (isDebugLog) logFormat(CString::emptyString, "handleUIParam active=%i", int(isHandlerActive));
    // Updates are dropped while the handler as a whole is inactive.
    if (!isHandlerActive) return nullptr;
    for (auto& node : registrations) {
        // Only the first registration bound to this UI param receives the update, with its id.
        // Updates of unregistered UI params are dropped.
        if (node.value.uiParam != uiParam) continue;
        TRV_CHECK(onRegisteredUIParamUpdate(CUIParamUpdateInfo{offset, count, uiParam, node.value.id}));
        return nullptr;
    }
    return nullptr;
}

void CUIParamUpdateHandler::onRegisterUIParam(CUIParam*) {}

void CUIParamUpdateHandler::onUIParamActivated(CUIParam*) {}

void CUIParamUpdateHandler::onUIParamDeactivated(CUIParam*) {}

CError* CUIParamUpdateHandler::onUIParamUpdate(CUIParam*, std::int32_t, std::int32_t) { return nullptr; }

CError* CUIParamUpdateHandler::onRegisteredUIParamUpdate(const CUIParamUpdateInfo&) { return nullptr; }

CError* CUIParamUpdateHandler::onUIParamActivityChanged(bool) { return nullptr; }
