// The alternative readout's structure: its class tables, initialisation,
// binding to its UI param, the value text and its commit, the text filter
// and the membership in a tab group.

#include "UI/Controls/CReadOutAlt.h"

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CTextMarkup.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewColorTable.h"
#include "UI/Resources/CFontObject.h"

// "title" goes through setEditText, so any title set from outside is filtered and cut to the
// maximum length.
TRV_CLASS_INFO_BEGIN(CReadOutAlt)
    TRV_BIND_ATTR("element", attrElement);
    TRV_BIND_ATTR("font-name", attrFontName);
    TRV_BIND_ATTR("text-alignment", attrTextAlignment);
    TRV_BIND_ATTR("text-alignment-v", attrTextAlignmentV);
    TRV_BIND_ATTR("text-color", attrTextColor);
    TRV_BIND_ATTR("title", attrTitle);
    TRV_BIND_EVENT("cursor-timer", onCursorTimer);
    TRV_BIND_EVENT("copy", onCopy);
    TRV_BIND_EVENT("paste", onPaste);
    TRV_BIND_EVENT_ARGS("virtual-keyboard-press", onVirtualKeyboardPress);
TRV_CLASS_INFO_END

namespace {

// The colour-name entry of the text.
constexpr std::int32_t kReadOutTextColor = 0;

// A null error is ignored; a real one is logged and destroyed, so the caller keeps nothing.
void logReadOutError(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}

}  // namespace

CReadOutAlt::~CReadOutAlt() = default;

// ---- Passes ----

CError* CReadOutAlt::init() {
    // The element is reset so that setElement in initChilds sees any element other than -1 as a
    // change.
    TRV_CHECK_CTX(CView::init(), getFullName());
    mElement = -1;
    // Required global settings; isKeyboardShown resolves them later.
    mGlobalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    mGlobalSettings.isRequired = true;

    mCursorRegion = addRegion();
    mSelectionRegion = addRegion();
    mTextRegion = addRegion();

    // The accept set is rebuilt from the attribute each init; codes outside 1..kMaxCharCode are
    // dropped, and an empty set lets filterText accept every character.
    mAcceptChars.clear();
    const CString& accept = getAttrStr("accept-chars");
    for (int i = 0; i < accept.length(); ++i) {
        const char32_t c = accept.charAt(i);
        if (c >= 1 && c <= kMaxCharCode) mAcceptChars[c] = 1;
    }
    mIsSelectAllOnFocus = getAttrBool("is-select-all-on-focus") ? 1 : 0;
    mIsVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed") ? 1 : 0;
    mMaxLength = getAttrInt("max-paragraph-length");
    mWordBreakChars = getAttrStr("word-break-chars");

    // The UI param registers itself with its parent while it initialises.
    const CString& bridge = getAttrStr("bridge");
    const CString& sharedAttribute = getAttrStr("shared-attribute");
    if (!bridge.isEmpty() || !sharedAttribute.isEmpty()) {
        CAttrMap attrs;
        CUIParam::addCreationAttrs(*this, attrs);
        CUIParam* child = nullptr;
        TRV_CHECK_CTX(createChild(&child, getAttrStr("ui-param-tag"), CString("ui-param"), true, &attrs, nullptr),
                      getFullName());
    }

    // The tab group's list below the root view, made on first use.
    mTabGroupPath = getAttrStr("tab-group");
    // Without "tab-group" init ends here and detachFromParent has nothing to remove.
    if (mTabGroupPath.isEmpty()) return nullptr;
    // Example: "main.panel#2" becomes ".tab-group-value-list-main--panel--2".
    mTabGroupPath.replaceAll(".", "--");
    mTabGroupPath.replaceAll("#", "--");
    mTabGroupPath = CString(".tab-group-value-list-") + mTabGroupPath;
    CView* rootView = getRootView();
    // Without a root view the readout joins no tab group.
    if (!rootView) return nullptr;
    auto* list = dynamic_cast<CValueList*>(rootView->findObject(mTabGroupPath));
    if (!list) {
        CObject* made = nullptr;
        // The list is made under the root with the path minus its leading ".", from the template
        // "value-list-manual-tag".
        TRV_CHECK_CTX(rootView->createChild(&made, getAttrStr("value-list-manual-tag"), mTabGroupPath.substring(1),
                                            true, nullptr, nullptr),
                      getFullName());
        list = dynamic_cast<CValueList*>(made);
        // A template that does not make a value list fails init with this error.
        if (!list)
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
    }
    // Each init appends the full name once more; detachFromParent removes only its first
    // occurrence.
    CStringArray items(list->getItems());
    items.addCopy(getFullName());
    TRV_CHECK_CTX(list->setItems(items), getFullName());
    return nullptr;
}

CError* CReadOutAlt::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    // Applied after the children exist, so the UI param made in init can already be bound.
    TRV_CHECK_CTX(setElement(getAttrInt("element")), getFullName());

    // A size that is not "compact" is its own compact size.
    const CString width = getAttrStr("width");
    // Example: width "120" also becomes "compact-width" "120"; width "compact" is left to
    // updateCompactSize.
    if (!width.equals("compact")) TRV_CHECK_CTX(setAttribute(CString("compact-width"), width, true), getFullName());
    const CString height = getAttrStr("height");
    if (!height.equals("compact"))
        TRV_CHECK_CTX(setAttribute(CString("compact-height"), height, true), getFullName());
    if (width.equals("compact") || height.equals("compact")) TRV_CHECK_CTX(updateCompactSize(), getFullName());

    // Colour entry 0 is named from "text-color" once the colour table can be reached.
    if (CViewColorTable* table = getColorTable()) table->setColorNameAt(kReadOutTextColor, getAttrStr("text-color"));
    return nullptr;
}

void CReadOutAlt::detachFromParent() {
    // The entry is found by full name; a missing list or name changes nothing, and a failing
    // setItems is only logged since this method returns nothing.
    if (!mTabGroupPath.isEmpty()) {
        CView* rootView = getRootView();
        auto* list = rootView ? dynamic_cast<CValueList*>(rootView->findObject(mTabGroupPath)) : nullptr;
        if (list) {
            CStringArray items(list->getItems());
            const int index = items.indexOf(getFullName());
            if (index >= 0) items.remove(index);
            logReadOutError(list->setItems(items));
        }
    }
    CView::detachFromParent();
}

// ---- Binding ----

void CReadOutAlt::onRegisterUIParam(CUIParam* uiParam) { mUIParam = uiParam; }

CError* CReadOutAlt::setElement(std::int32_t element) {
    // Same rule as setElement of the plain readout: no param or an unchanged element does nothing.
    if (!mUIParam || element == mElement) return nullptr;
    mElement = element;
    TRV_CHECK_CTX(updateDisabledState(), getFullName());
    TRV_CHECK_CTX(onUIParamUpdate(mUIParam, 0, 0), getFullName());
    return nullptr;
}

CError* CReadOutAlt::updateDisabledState() {
    // Unlike the plain readout, the element plays no part: only an inactive param disables, and
    // with no param the readout stays enabled.
    TRV_CHECK_CTX(CViewBasePlacement::setDisabled(mUIParam ? !mUIParam->isActive() : false), getFullName());
    return nullptr;
}

void CReadOutAlt::onUIParamActivated(CUIParam* uiParam) {
    if (uiParam == mUIParam) logReadOutError(updateDisabledState());
}

void CReadOutAlt::onUIParamDeactivated(CUIParam* uiParam) {
    if (uiParam == mUIParam) logReadOutError(updateDisabledState());
}

CError* CReadOutAlt::onUIParamUpdate(CUIParam*, std::int32_t, std::int32_t) {
    // The text being typed stays; the blur shows or commits.
    if (mIsFocused) {
        // The flag records that a newer value is waiting while the typed text is kept.
        mValueHeld = 1;
        return nullptr;
    }
    TRV_CHECK_CTX(showValue(), getFullName());
    return nullptr;
}

CError* CReadOutAlt::showValue() {
    mValueHeld = 0;
    CString text;
    // Any negative element gives an empty text, so "default-value" is shown.
    if (mUIParam && mElement >= 0) mUIParam->getValueText(mElement, text, 0, -1, 0);
    if (text.isEmpty()) text = getAttrStr("default-value");
    TRV_CHECK_CTX(setAttributeRaw(CString("title"), text, true), getFullName());
    return nullptr;
}

// ---- Value text ----

CString CReadOutAlt::filterText(const CString& text) const {
    CString out;
    for (int i = 0; i < text.length(); ++i) {
        const char32_t c = text.charAt(i);
        // Code 0 and codes above kMaxCharCode are dropped even when every character is accepted.
        if (c < 1 || c > kMaxCharCode) continue;
        // Example: accept set "0123456789." and text "1,5 dB" give "15".
        if (!mAcceptChars.isEmpty() && !mAcceptChars.contains(c)) continue;
        appendCode(out, c);
    }
    return out;
}

void CReadOutAlt::appendCode(CString& text, char32_t c) {
    // The text stays 8-bit until a character above 255 comes.
    if (c < 256) {
        text.appendChar(static_cast<char>(c));
        return;
    }
    const char32_t wide[2] = {c, 0};
    text.append(CString(wide));
}

CError* CReadOutAlt::setEditText(const CString& text) {
    CString t = filterText(text);
    // A maximum below 1 means no limit; with a maximum of 4, "12345" becomes "1234".
    if (mMaxLength >= 1 && t.length() > mMaxLength) t = t.substring(0, mMaxLength);
    // An equal text returns before the title write, the resize and the redraw.
    if (t == mEditText) return nullptr;
    mEditText = t;
    TRV_CHECK_CTX(setAttributeRaw(CString("title"), t, false), getFullName());
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::commitEditText() {
    // Without a param nothing is committed and the edit text stays as typed.
    if (!mUIParam) return nullptr;
    CString current;
    if (mElement >= 0) mUIParam->getValueText(mElement, current, 0, -1, 0);
    // An empty edit text commits "default-value", as in the plain readout.
    const CString typed = mEditText.isEmpty() ? getAttrStr("default-value") : mEditText;
    // Stays true when the typed text equals the current one, so no message appears for it.
    bool taken = true;
    if (typed != current) {
        mUIParam->beginEdit(false, -1, nullptr, false);
        taken = mUIParam->setValueText(mElement, typed, 0);
        mUIParam->endEdit(false);
    }
    // The parameter's own text for what it took (unchanged when it refused
    // the text).
    TRV_CHECK_CTX(showValue(), getFullName());
    // A refused text is not simply undone: the user is told why.
    if (!taken) {
        // A typed number with a unit other than the value's own gets the unit message; every other
        // refusal gets the not-a-number message.
        const CString unit = foreignUnit(typed);
        CString message;
        if (!unit.isEmpty()) {
            // The value with its own unit, beside the one typed.
            CString value = current;
            // Example: current "3.5" and own unit "dB" show "3.5 dB"; a current "3.5 DB" already
            // ends in the unit, compared without case, and is kept.
            const CString& own = unitLabel();
            const CString lower = value.toLower(), ownLower = own.toLower();
            if (lower.length() < ownLower.length() ||
                lower.substring(lower.length() - ownLower.length()) != ownLower)
                value = value + " " + own;
            message = CTextMarkup::plainText(unit) + " is not a unit of " + CTextMarkup::plainText(valueName()) +
                      ";[BR]the value stays " + CTextMarkup::plainText(value) + ".";
        } else {
            message = CString("\"") + CTextMarkup::plainText(typed) + "\" is not a number;[BR]the value stays " +
                      CTextMarkup::plainText(current) + ".";
        }
        // Without a root view the refusal is shown only through the restored text.
        if (CView* root = getRootView()) root->openErrorWindow(message, CString("Typed value"), false);
    }
    return nullptr;
}

CString CReadOutAlt::foreignUnit(const CString& typed) const {
    // A unit: the last word of the text, without digits, after a number.
    const CString text = typed.trimmed();
    int cut = text.length();
    while (cut > 0 && text.charAt(cut - 1) != U' ' && !(text.charAt(cut - 1) >= U'0' && text.charAt(cut - 1) <= U'9'))
        --cut;
    const CString unit = text.substring(cut);
    bool number = false;
    parseDouble(text.substring(0, cut).trimmed(), &number);
    if (unit.isEmpty() || !number) return CString();
    // Not the value's own unit (the converter took that one off).
    const CString& own = unitLabel();
    // A value without its own unit never reports a foreign one.
    if (own.isEmpty() || own.toLower() == unit.toLower()) return CString();
    return unit;
}

const CString& CReadOutAlt::unitLabel() const {
    const CParamBridge* bridge = mUIParam ? mUIParam->getBridge() : nullptr;
    // Only the first converter's label counts as the value's unit.
    const CAudioParamConverter* converter = bridge ? bridge->getConverter(0) : nullptr;
    return converter ? converter->label : CString::emptyString;
}

CString CReadOutAlt::valueName() const {
    // "value-name" wins over the bridge info's visual name; with neither the name is empty.
    const CString& own = getAttrStr("value-name");
    if (!own.isEmpty()) return own;
    const CParamBridge* bridge = mUIParam ? mUIParam->getBridge() : nullptr;
    const CAudioParamInfo* info = bridge ? bridge->getInfo() : nullptr;
    return info ? info->visualName : CString();
}

// ---- Attributes ----

CError* CReadOutAlt::attrElement(const CAttrValue& value) {
    TRV_CHECK_CTX(setElement(value.getInt()), getFullName());
    return nullptr;
}

CError* CReadOutAlt::attrFontName(const CAttrValue& value) {
    const CString& name = value.getText();
    // An empty name is an error and keeps the current font.
    if (name.isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CReadOutAlt_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CReadOutAlt_attrFontName_NoFont Font '%1' not found.", name);
    // The same font returns before resizing and redrawing.
    if (font == mFont) return nullptr;
    mFont = font;
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    invalidate();
    return nullptr;
}

void CReadOutAlt::setAlignment(std::int32_t& field, const CString& text, const char* farWord) {
    // Example: "right" or "bottom" gives 1, "center" gives 0, and any other text, "left" included,
    // gives -1.
    const std::int32_t align = text.equals(farWord) ? 1 : text.equals("center") ? 0 : -1;
    if (align == field) return;
    field = align;
    layoutText();
    invalidate();
}

CError* CReadOutAlt::attrTextAlignment(const CAttrValue& value) {
    setAlignment(mAlignH, value.getText(), "right");
    return nullptr;
}

CError* CReadOutAlt::attrTextAlignmentV(const CAttrValue& value) {
    setAlignment(mAlignV, value.getText(), "bottom");
    return nullptr;
}

CError* CReadOutAlt::attrTextColor(const CAttrValue& value) {
    // Naming the entry marks the table for a refresh only when it changes.
    if (CViewColorTable* table = getColorTable()) table->setColorNameAt(kReadOutTextColor, value.getText());
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::attrTitle(const CAttrValue& value) {
    TRV_CHECK_CTX(setEditText(value.getText()), getFullName());
    return nullptr;
}

// ---- Helpers ----

const CFont* CReadOutAlt::regularFont() const { return mFont ? mFont->getFont(CFontObject::kRegular) : nullptr; }

std::int32_t CReadOutAlt::clampPos(std::int32_t p) const {
    // Positions stay within -1..text length: with 5 characters, 7 becomes 5 and -3 becomes -1.
    if (p < -1) return -1;
    return p > mEditText.length() ? mEditText.length() : p;
}

bool CReadOutAlt::isKeyboardShown() {
    // Unresolved settings count as a hidden keyboard.
    CGlobalSettings* settings = mGlobalSettings.resolve();
    return settings && settings->showVirtualKeyboard;
}
