/*
 * Builds the readout's children in init and then keeps its "title" in step with the chosen element
 * of the value param. The text shown is the value text, else "default-value", else the default
 * param's text. A typed text is compared with the current value text and written only when it
 * differs, inside one begin/end edit. The current text is shown before that write, so a text the
 * parameter refuses leaves it in place. Pointer gestures reach the controller before the text
 * view. setElement does nothing until onRegisterUIParam has set mUIParam, so the element takes
 * effect only once the child "ui-param" has registered.
 */
#include "UI/Controls/CReadOut.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CUIParamController.h"

// Later changes of "element" go through setElement, so an unchanged element costs nothing.
TRV_CLASS_INFO_BEGIN(CReadOut)
    TRV_BIND_ATTR("element", attrElement);
TRV_CLASS_INFO_END

namespace {

// An absent argument counts as false.
bool readOutBoolArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

}  // namespace

// ---- Passes ----

CError* CReadOut::init() {
    TRV_CHECK_CTX(CTextView::init(), getFullName());
    // With "element" at -1, setElement in initChilds returns at once, so neither the disabled
    // state nor the title is set there.
    mElement = -1;
    const CString& bridge = getAttrStr("bridge");
    const CString& bridgeDef = getAttrStr("bridge-def");
    const CString& groupSelector = getAttrStr("group-selector");
    const CString& sharedAttribute = getAttrStr("shared-attribute");
    mIsDragDisabled = getAttrBool("is-ui-param-controller-drag-disabled");
    mIsSharedAttribute = !sharedAttribute.isEmpty();
    const CString& paramTag = getAttrStr("ui-param-tag");

    // Without a bridge or a shared attribute no value param is made; mUIParam stays null and every
    // param path below is skipped.
    if (!bridge.isEmpty() || mIsSharedAttribute) {
        CAttrMap attrs;
        CUIParam::addCreationAttrs(*this, attrs);
        CUIParam* param = nullptr;
        TRV_CHECK_CTX(createChild(&param, paramTag, CString("ui-param"), false, &attrs, nullptr), getFullName());

        // The controller is made only inside this branch, so it always has a value param to name.
        if (getAttrBool("needs-ui-param-controller")) {
            CAttrMap controllerAttrs;
            controllerAttrs.getOrCreate("is-vertical")->value.setInt(getAttrBool("is-vertical-controller") ? 1 : 0);
            // The controller finds the param by its full name; an empty name goes in if
            // createChild left param null.
            controllerAttrs.getOrCreate("ui-param")->value.setText(param ? param->getFullName() : CString());
            controllerAttrs.getOrCreate("update-fps")->value.setReal(getAttrDouble("update-fps"));
            CObject* controller = nullptr;
            TRV_CHECK_CTX(createChild(&controller, getAttrStr("ui-param-controller-tag"),
                                      CString("ui-param-controller"), false, &controllerAttrs, nullptr),
                          getFullName());
            // A child of another class leaves mController null, which turns off drag and wheel
            // handling.
            mController = dynamic_cast<CUIParamController*>(controller);
        }
    }
    // The default param does not depend on "bridge"; onRegisterUIParam tells it apart by its name
    // "ui-param-def".
    if (!bridgeDef.isEmpty()) {
        CAttrMap attrs;
        attrs.getOrCreate("bridge")->value.setText(bridgeDef);
        attrs.getOrCreate("group-selector")->value.setText(groupSelector);
        CUIParam* param = nullptr;
        TRV_CHECK_CTX(createChild(&param, paramTag, CString("ui-param-def"), false, &attrs, nullptr), getFullName());
    }
    return nullptr;
}

CError* CReadOut::initChilds() {
    TRV_CHECK_CTX(CTextView::initChilds(), getFullName());
    TRV_CHECK_CTX(setElement(getAttrInt("element")), getFullName());
    return nullptr;
}

// ---- Element and state ----

CError* CReadOut::attrElement(const CAttrValue& value) {
    TRV_CHECK_CTX(setElement(value.getInt()), getFullName());
    return nullptr;
}

CError* CReadOut::setElement(std::int32_t element) {
    // Example: element 2 with a registered param is stored, the disabled state is updated and the
    // title is redrawn; a call before registration is dropped.
    if (!mUIParam || element == mElement) return nullptr;
    mElement = element;
    TRV_CHECK_CTX(updateDisabledState(), getFullName());
    TRV_CHECK_CTX(onUIParamUpdate(mUIParam, 0, 0), getFullName());
    return nullptr;
}

CError* CReadOut::updateDisabledState() {
    // Element -1 disables even an active param; with no param, a non-negative element stays
    // enabled.
    const bool disabled = mElement < 0 || (mUIParam && !mUIParam->isActive());
    TRV_CHECK_CTX(setDisabled(disabled), getFullName());
    return nullptr;
}

// ---- UI params ----

void CReadOut::onRegisterUIParam(CUIParam* uiParam) {
    // Children are told apart by name only; any other name is ignored.
    const CString name = uiParam->getName();
    if (name.equals("ui-param"))
        mUIParam = uiParam;
    else if (name.equals("ui-param-def"))
        mUIParamDef = uiParam;
}

void CReadOut::onUIParamActivated(CUIParam* uiParam) {
    if (uiParam == mUIParam) CError::logAndDestroy(updateDisabledState());
}

void CReadOut::onUIParamDeactivated(CUIParam* uiParam) {
    if (uiParam == mUIParam) CError::logAndDestroy(updateDisabledState());
}

CString CReadOut::currentValueText() {
    CString text;
    // Only element -1 is skipped here; other elements are passed to the param as they are.
    if (mUIParam && mElement != -1) mUIParam->getValueText(mElement, text, -1, -1, 0);
    return text;
}

CString CReadOut::defaultParamText() {
    CString text;
    if (mUIParamDef) mUIParamDef->getValueText(mElement, text, -1, -1, 0);
    return text;
}

CError* CReadOut::showText(const CString& text) {
    // Value texts and typed texts are shown as they are.
    TRV_CHECK_CTX(setAttributeRaw(CString("title"), text, true), getFullName());
    return nullptr;
}

CError* CReadOut::onUIParamUpdate(CUIParam*, std::int32_t, std::int32_t) {
    CString text = currentValueText();
    // Fallback order: with an empty value text and "default-value" set to "off", "off" is shown
    // and the default param is never asked.
    if (text.isEmpty()) {
        text = getAttrStr("default-value");
        if (text.isEmpty() && mElement != -1) text = defaultParamText();
    }
    // mValueText keeps the text actually shown, fallbacks included.
    mValueText = text;
    TRV_CHECK_CTX(showText(text), getFullName());
    return nullptr;
}

// ---- Typed text ----

CError* CReadOut::onTextChanged() {
    CTextWrapper* wrapper = getTextWrapper();
    // Only the first paragraph counts; no wrapper or no paragraphs gives an empty text.
    const CString shown =
        wrapper && wrapper->getParagraphCount() > 0 ? wrapper->getParagraph(0).displayText : CString();
    if (mUIParam) {
        const CString current = currentValueText();
        // Clearing the field therefore sets the value from "default-value".
        const CString typed = shown.isEmpty() ? getAttrStr("default-value") : shown;
        // The value's text comes back at once; a change that the parameter
        // takes shows its own text when it returns.
        TRV_CHECK_CTX(showText(mUIParamDef && current.isEmpty() ? defaultParamText() : current), getFullName());
        // Equal texts skip the edit, so retyping the shown value makes no undo step.
        if (typed != current) {
            mUIParam->beginEdit(false, -1, nullptr, false);
            mUIParam->setValueText(mElement, typed, 0);
            mUIParam->endEdit(false);
        }
    } else if (!mIsSharedAttribute) {
        TRV_CHECK_CTX(showText(shown), getFullName());
    }
    TRV_CHECK_CTX(CTextView::onTextChanged(), getFullName());
    return nullptr;
}

// ---- Pointer ----

CError* CReadOut::onMousePress(CAttrMap& args) {
    // Press, move and release skip the controller when dragging is disabled; the wheel does not
    // check that flag.
    if (mController && !mIsDragDisabled) mController->beginEdit(1, mElement, 1, nullptr, false, false);
    TRV_CHECK_CTX(CTextView::onMousePress(args), getFullName());
    return nullptr;
}

CError* CReadOut::onMouseMove(CAttrMap& args) {
    if (mController && !mIsDragDisabled) mController->drag(readOutBoolArg(args, "is-shift"), false, true);
    TRV_CHECK_CTX(CTextView::onMouseMove(args), getFullName());
    return nullptr;
}

CError* CReadOut::onMouseRelease(CAttrMap& args) {
    if (mController && !mIsDragDisabled) mController->endEdit();
    TRV_CHECK_CTX(CTextView::onMouseRelease(args), getFullName());
    return nullptr;
}

CError* CReadOut::onMouseWheel(CAttrMap& args) {
    if (mController) {
        const CAttrValue* delta = args.findAttr("delta");
        // A missing "delta" wheels by 0.0.
        mController->wheel(mElement, 1, readOutBoolArg(args, "is-shift"), delta ? delta->getReal() : 0.0);
    }
    TRV_CHECK_CTX(CTextView::onMouseWheel(args), getFullName());
    return nullptr;
}
