#pragma once

#include <cstdint>

#include "UI/CViewBaseState.h"

// The input base of every view: the flags the window's input dispatch
// consults, and the default handlers of the view's input events. The mouse
// events run the view's commands of the same name; entering and leaving
// with the mouse also set and clear the state "hover" (after the commands
// ran, and only when they succeeded). A view class overrides the handlers
// it needs; the class tables reach the override through these bindings.
class CViewBaseCtlEvents : public CViewBaseState {
    TRV_ABSTRACT_OBJECT_CLASS(CViewBaseCtlEvents, CViewBaseState)
public:
    CViewBaseCtlEvents() = default;

    // The state base, then the five flags from their attributes.
    CError* init() override;

    // ---- Virtual operations, in slot order ----
    // "is-click-through": the only flag that follows later changes.
    virtual CError* attrIsClickThrough(const CAttrValue& value);
    virtual CError* onBlur();
    virtual CError* onFocus(CAttrMap& args);
    virtual CError* onKeyPress(CAttrMap& args);
    virtual CError* onKeyRelease(CAttrMap& args);
    virtual CError* onMouseCancel();
    virtual CError* onMouseCancelR();
    virtual CError* onMouseEnter();
    virtual CError* onMouseEnterTop();
    virtual CError* onMouseExit();
    virtual CError* onMouseExitTop();
    virtual CError* onMouseTopExit();
    virtual CError* onMouseMove(CAttrMap& args);
    virtual CError* onMousePress(CAttrMap& args);
    virtual CError* onMousePressR(CAttrMap& args);
    virtual CError* onMouseRelease(CAttrMap& args);
    virtual CError* onMouseReleaseR(CAttrMap& args);
    virtual CError* onMouseWheel(CAttrMap& args);
    virtual CError* onMouseXButtonPress(CAttrMap& args);
    virtual CError* onMouseXButtonRelease(CAttrMap& args);

    // Runs "focus-lost" on the view's window; nothing without one.
    CError* sendFocusLost();

    // ---- Flags ----
    // Mouse presses pass to the nearest ancestor that is not click-through.
    bool isClickThrough() const { return mClickThrough != 0; }
    bool isFocusable() const { return mFocusable != 0; }
    bool isIntercepting() const { return mIntercepting != 0; }
    bool isInterceptingAllowChilds() const { return mInterceptingAllowChilds != 0; }
    bool isInterceptingHoverOther() const { return mInterceptingHoverOther != 0; }

private:
    // The commands of the event, then the state "hover" set or cleared.
    CError* runCommandsAndHover(const char* eventName, bool enter);
    CError* runCommandsOf(const char* eventName, CAttrMap* args);

    std::uint8_t mClickThrough = 0;
    std::uint8_t mFocusable = 0;
    std::uint8_t mIntercepting = 0;
    std::uint8_t mInterceptingAllowChilds = 0;
    std::uint8_t mInterceptingHoverOther = 0;
};
