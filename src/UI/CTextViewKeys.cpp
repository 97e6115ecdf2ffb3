// The text view's keys: what reaches the text wrapper, Enter that ends an
// edit, Tab along the tab group; the edit box laid over a paragraph; and
// the paste of the clipboard's text.

#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Other/GraphicsRound.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"

namespace {

bool keyBoolArg(const CAttrMap& args, const char* name) {
    const CAttrValue* value = args.findAttr(name);
    return value && value->getBool();
}

// A layout value as the placement syntax reads it: four decimals, rounded
// half away from zero.
CString fourDecimals(double value) { return CString::fromFixedPoint(roundToInt64(value * 10000.0), 4); }

// Where an edit box goes when its view names no "editbox-placement".
const char* const kDefaultEditBoxPlacement = "overlay";
// The font of the edit box of a view that names none.
const char* const kDefaultEditBoxFont = "shared::fonts.base";

// A view that Tab may move to: shown, enabled along its ancestors.
bool isUsable(CView* view) {
    const CViewArea* area = view->getArea();
    return area && area->isEffectiveVisible() && !view->isDisabledInChain();
}

}  // namespace

// ---- Keys ----

CError* CTextView::onKeyPress(CAttrMap& args) {
    if (!mTextWrapper) return nullptr;
    const bool ctrl = keyBoolArg(args, "is-ctrl");
    const bool shift = keyBoolArg(args, "is-shift");
    const CAttrValue* keycode = args.findAttr("keycode");
    const std::int32_t code = keycode ? keycode->getInt() : 0;

    if (mIsAcceptEnter && code == CTextWrapper::kKeyReturn) {
        // The window takes the key focus away, which ends the edit.
        TRV_CHECK_CTX(changeKeyFocus(CString(), false), getFullName());
        return nullptr;
    }
    if (code == CTextWrapper::kKeyTab && !ctrl) {
        TRV_CHECK_CTX(moveKeyFocusInTabGroup(shift), getFullName());
        return nullptr;
    }
    bool finish = false;
    mTextWrapper->handleKey(code, ctrl, shift, finish);
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    if (finish) TRV_CHECK_CTX(releaseKeyFocus(), getFullName());
    return nullptr;
}

CError* CTextView::moveKeyFocusInTabGroup(bool backwards) {
    // From inside an edit box the box's owner is where Tab starts.
    CTextView* owner = this;
    const CString& ownerName = getAttrStr("temp-editbox-owner");
    if (!ownerName.isEmpty())
        if (auto* named = dynamic_cast<CTextView*>(findObject(ownerName))) owner = named;

    CView* ownerRoot = owner->getRootView();
    if (owner->mTabGroup.isEmpty() || !ownerRoot) return nullptr;
    auto* group = dynamic_cast<CValueList*>(ownerRoot->findObject(owner->mTabGroup));
    if (!group) return nullptr;
    const CStringArray& names = group->getLabels();
    const std::int32_t count = names.count();
    if (count < 2) return nullptr;
    std::int32_t index = names.indexOf(owner->getFullName());
    if (index < 0) return nullptr;

    const std::int32_t step = backwards ? -1 : 1;
    CView* next = nullptr;
    for (std::int32_t tries = 0; tries < 2 * count && !next; ++tries) {
        index += step;
        if (index < 0) index = count - 1;
        if (index >= count) index = 0;
        auto* view = dynamic_cast<CView*>(findObject(names[index]));
        if (view && view != owner && view != this && isUsable(view)) next = view;
    }
    if (!next) return nullptr;

    auto* textView = dynamic_cast<CTextView*>(next);
    if (textView && (textView->mIsEditBoxOnDblClick || textView->mIsEditBoxOnSingleClick)) {
        // Such a view is edited in a box of its own, on its first paragraph.
        TRV_CHECK_CTX(textView->beginParagraphEdit(0, true), getFullName());
        return nullptr;
    }
    TRV_CHECK_CTX(changeKeyFocus(next->getFullName(), true), getFullName());
    return nullptr;
}

// ---- Edit box ----

CError* CTextView::openEditBox() {
    if (!mTextWrapper) return nullptr;
    closeEditBox();

    const std::int32_t paragraph =
        mRequestedEditParagraph < 0 ? mTextWrapper->selectedParagraph : mRequestedEditParagraph;
    mScrollTargetParagraph = paragraph;
    TRV_CHECK_CTX(scrollToParagraph(0.0), getFullName());
    mEditedParagraph = paragraph;

    CAttrMap attrs;
    auto text = [&attrs](const char* name, const CString& value) { attrs.getOrCreate(name)->value.setText(value); };
    auto integer = [&attrs](const char* name, std::int32_t value) { attrs.getOrCreate(name)->value.setInt(value); };
    auto inherited = [this](const char* own, const char* fallback) {
        const CString& value = getAttrStr(own);
        return value.equals("inherit") ? getAttrStr(fallback) : value;
    };
    const CString& keyboardTag = getAttrStr("virtual-keyboard-tag");
    text("accept-chars", getAttrStr("accept-chars"));
    text("virtual-keyboard-tag", keyboardTag.isEmpty() ? CString("ui:virtual-keyboard") : keyboardTag);
    integer("max-paragraph-length", mMaxParagraphLength);
    integer("paragraph-index", paragraph);
    // A view that names no placement gets its box laid over the edited
    // paragraph (the outer border below): without one the box could not be
    // created at all.
    const CString& placement = getAttrStr("editbox-placement");
    text("placement", placement.isEmpty() ? CString(kDefaultEditBoxPlacement) : placement);
    text("placement-match", getFullName());
    text("readout-placement", getAttrStr("editbox-readout-placement"));
    text("readout-placement-match", getFullName());
    text("tab-group", getAttrStr("tab-group"));
    // The box edits in the field's own font, so the text keeps its size.
    const CString& font = getAttrStr("font-name");
    text("font-name", font.isEmpty() ? CString(kDefaultEditBoxFont) : font);
    text("text-alignment", inherited("editbox-text-alignment", "text-alignment"));
    text("text-alignment-v", inherited("editbox-text-alignment-v", "text-alignment-v"));
    text("temp-editbox-owner", getFullName());
    const bool hasParagraph = paragraph >= 0 && paragraph < mTextWrapper->getParagraphCount();
    text("title", hasParagraph ? mTextWrapper->getParagraph(paragraph).displayText : CString());
    integer("z-index", getZIndex() + 10000);
    if (getAttrBool("is-editbox-full")) {
        text("width", CString("100%"));
        text("height", CString("100%"));
    } else {
        // Layout units: the inner border and the paragraph's top both
        // leave their pixels for the box's placement.
        const CViewArea* area = getArea();
        const double scale = uiScale();
        const double left = area ? area->property(CViewArea::kInnerBorderLeft) / scale : 0.0;
        mTextWrapper->ensureLayout();
        const double top = mTextWrapper->getParagraph(paragraph).y / scale;
        CString border("L");
        border.append(fourDecimals(left));
        border.append(" T");
        border.append(fourDecimals(top));
        text("outer-border", border);
        text("width", CString("compact"));
        text("height", CString("compact"));
    }

    CObject* box = nullptr;
    if (CError* error = createChild(&box, getAttrStr("editbox-popup-tag"), CString("temp-editbox"), true, &attrs,
                                    nullptr)) {
        // A box whose pass failed stays in the tree: take it out.
        if (box) CObject::destroy(box);
        mEditedParagraph = -1;
        return TRV_FRAME_CTX(error, getFullName());
    }
    mEditBoxName = box->getFullName();
    const CString editor = mEditBoxName + ".readout";
    listenObject(editor, CString("editbox-text-changed"), CString("editbox-text-changed"));
    TRV_CHECK_CTX(changeKeyFocus(editor, true), getFullName());

    mTextWrapper->mouseMove(false, -1.0, -1.0);
    invalidate();
    TRV_CHECK_CTX(fireEvent(CString("editbox-shown"), false), getFullName());
    return nullptr;
}

// ---- Paste ----

CError* CTextView::onPaste() {
    if (!mTextWrapper) return nullptr;
    mTextWrapper->showCursor(true, false);
    mTextWrapper->deleteSelection(true);
    mTextWrapper->paste();
    mTextWrapper->hideCursor();
    TRV_CHECK_CTX(onTextChanged(), getFullName());
    return nullptr;
}
