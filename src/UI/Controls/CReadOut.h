#pragma once

#include <cstdint>

#include "Core/CString.h"
#include "UI/CTextView.h"
#include "UI/CUIParamUpdateHandler.h"

class CUIParam;
class CUIParamController;

// "ui:readout": a text view that shows one element of a parameter as text
// and takes typed values. The value comes from the child UI param
// "ui-param", made in init from the template "ui-param-tag" with the
// readout's "bridge", "group-selector" and "shared-attribute"; an optional
// second UI param "ui-param-def" ("bridge-def") gives the text shown while
// the value has none, unless "default-value" is set, which wins. With
// "needs-ui-param-controller" a child controller "ui-param-controller"
// (template "ui-param-controller-tag") drags and wheels the value;
// "is-ui-param-controller-drag-disabled" leaves it only the wheel.
//
// A typed text (the readout's own editing, its edit box or a paste) is set
// as the value's text in one undo step, unless it is the text shown; an
// empty one stands for "default-value". The parameter's converter parses
// it, and the value that comes back is shown in its canonical text; a text
// it refuses changes nothing and the current text comes back.
//
// "element" picks the element shown; -1 disables the readout, as does an
// inactive UI param. Without "bridge" and "shared-attribute" the readout is
// a plain text view. Editor thread only, like the text view.
class CReadOut : public CTextView, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(CReadOut, CTextView)
public:
    CReadOut() = default;
    ~CReadOut() override = default;

    // CTextView::init, then the children "ui-param", "ui-param-controller"
    // and "ui-param-def".
    CError* init() override;
    // CTextView::initChilds, then "element" is applied.
    CError* initChilds() override;

    // The controller's gesture first, then the text view's handler.
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;
    // Takes a typed text as the value's text, then fires "text-changed".
    CError* onTextChanged() override;

    // ---- CUIParamUpdateHandler (direct mode) ----
    void onRegisterUIParam(CUIParam* uiParam) override;
    void onUIParamActivated(CUIParam* uiParam) override;
    void onUIParamDeactivated(CUIParam* uiParam) override;
    // Every update of either UI param shows the value again.
    CError* onUIParamUpdate(CUIParam* uiParam, std::int32_t offset, std::int32_t count) override;

    virtual CError* attrElement(const CAttrValue& value);

    // Nothing without the UI param; an unchanged element changes nothing.
    CError* setElement(std::int32_t element);
    // Disabled while the element is negative or the UI param inactive.
    CError* updateDisabledState();

    // ---- Readers ----
    const CString& getValueText() const { return mValueText; }
    std::int32_t getElement() const { return mElement; }
    bool isSharedAttribute() const { return mIsSharedAttribute; }
    bool isDragDisabled() const { return mIsDragDisabled; }
    CUIParam* getUIParam() const { return mUIParam; }
    CUIParam* getUIParamDef() const { return mUIParamDef; }
    CUIParamController* getController() const { return mController; }

private:
    // The value's text for the element ("" without the UI param, for
    // element -1 or an inactive parameter).
    CString currentValueText();
    // The default UI param's text for the element ("" without it).
    CString defaultParamText();
    CError* showText(const CString& text);

    CString mValueText;
    std::int32_t mElement = -1;
    bool mIsSharedAttribute = false;
    bool mIsDragDisabled = false;
    CUIParam* mUIParam = nullptr;             // a child
    CUIParam* mUIParamDef = nullptr;          // a child
    CUIParamController* mController = nullptr;  // a child
};
