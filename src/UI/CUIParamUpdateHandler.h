#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

class CError;
class CObject;
class CUIParam;

// A UI param that an owner in registration mode expects.
struct CUIParamRegistration {
    std::int32_t id = 0;
    // Takes part in the activity check.
    bool isRequired = false;
    // Path of the UI param, resolved from the owner (".ui-param-activity").
    CString name;
    // The UI param that matched; null while absent (not owned).
    CUIParam* uiParam = nullptr;
};

// What a value change of a registered UI param carries.
struct CUIParamUpdateInfo {
    std::int32_t elementOffset = 0;
    std::int32_t elementCount = 0;
    CUIParam* uiParam = nullptr;
    std::int32_t id = 0;
};

// The interface of every object that owns UI params (their parent must
// implement it, as a second base after CObject or a view). A UI param
// reports to it when it initialises, when it becomes active or inactive and
// when its values change; the handler turns the reports into calls of its
// virtual callbacks, in one of two modes:
//
// - direct (the default): each report goes straight to a callback with the
//   UI param concerned;
// - registration (from the first registerUIParam on): the owner registers the
//   paths of the UI params it expects; the handler matches reporting UI
//   params against them, keeps isHandlerActive (every required one present,
//   or absence allowed, and active), disables the owner's view while they are
//   not, and passes value changes on with the registration id.
//
// Whether the handler is a view, and how a view is disabled, the view core
// tells through setViewAccess; until then no handler counts as a view and no
// disabled state is touched. Editor thread only.
class CUIParamUpdateHandler : public CCheckedObject {
public:
    // How a handler's view is found and disabled, installed by the view core
    // (null: no handler is a view). A view's own "is-disabled" attribute is
    // the state the data set gives it.
    struct ViewAccess {
        // The handler's object when it is a view, else null.
        CObject* (*asView)(CUIParamUpdateHandler* handler);
        // Sets the view's disabled state (nothing when unchanged).
        CError* (*setDisabled)(CObject* view, bool disabled);
    };
    static void setViewAccess(const ViewAccess* access);

    CUIParamUpdateHandler() = default;
    ~CUIParamUpdateHandler() override = default;

    // Registers the path of a UI param the owner expects and returns its id
    // (0, 1, ... in call order). Switches to registration mode.
    std::int32_t registerUIParam(const CString& name, bool isRequired);

    // ---- Called by the UI params ----
    // During the UI param's init. Registration mode: the first registration
    // whose path resolves to the UI param's full name records it and the
    // activity is checked; a UI param that matches none is ignored. Fails
    // (NotObject) when the handler is no CObject.
    CError* performRegisterUIParam(CUIParam* uiParam);
    CError* handleUIParamActivated(CUIParam* uiParam);
    CError* handleUIParamDeactivated(CUIParam* uiParam);
    // Values changed: offset 0 and count 0 mean everything.
    CError* handleUIParam(CUIParam* uiParam, std::int32_t offset, std::int32_t count);

    // Recomputes isHandlerActive and, when disabling is wanted, the view's
    // disabled state; onUIParamActivityChanged follows a change.
    CError* checkUIParamActivity();

    // ---- Callbacks (empty defaults) ----
    virtual void onRegisterUIParam(CUIParam* uiParam);
    virtual void onUIParamActivated(CUIParam* uiParam);
    virtual void onUIParamDeactivated(CUIParam* uiParam);
    virtual CError* onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count);
    // Registration mode, only while the handler is active.
    virtual CError* onRegisteredUIParamUpdate(const CUIParamUpdateInfo& info);
    virtual CError* onUIParamActivityChanged(bool isActive);

    // ---- Fields (owners set the flags in their initialisation) ----
    bool isHandlerActive = false;
    bool isDebugLog = false;
    bool isDisabledWhenAbsent = true;
    bool isDisabledWhenInactive = true;
    bool isAbsentAllowed = false;
    bool isRegistrationMode = false;
    std::int32_t nextRegistrationId = 0;
    CMap<std::int32_t, CUIParamRegistration> registrations;

private:
    // The value onUIParamActivityChanged last reported, so that a check run
    // inside another (a UI param whose activity flips during the walk
    // reports again) never reports the same state twice.
    bool mReportedActive = false;
};
