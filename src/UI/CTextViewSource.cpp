// The text view's text sources (a title, a dynamic list with sub-lists, a
// value list, its own paragraph children), the validation of its selection,
// the automatic click of popup lists and the popup of an item's sub-list.

#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Other/CImage.h"
#include "UI/CDynList.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/Resources/CImageSetObject.h"

namespace {

const char* const kTextSourceUpdate = "text-source-update";

}  // namespace

// A source only resolves when its binding has a non-empty name; an unbound source gives null
// without a lookup.
CDynList* CTextView::resolveDynList() { return mDynListSource.getBoundName().isEmpty() ? nullptr : mDynListSource.resolve(); }

CValueList* CTextView::resolveValueList() {
    return mValueListSource.getBoundName().isEmpty() ? nullptr : mValueListSource.resolve();
}

// Keeps the text before the position findLast returns. The whole text is kept when no separator is
// set or the search returns a negative position.
CString CTextView::cutAtSeparator(const CString& text) const {
    if (mSeparatorChar.isEmpty()) return text;
    const int at = text.findLast(mSeparatorChar);
    return at >= 0 ? text.substring(0, at) : text;
}

// ---- Binding ----

CError* CTextView::bindTextSource() {
    // Clearing first gives each source below a fresh paragraph list. The sources are tried in this
    // order: the dynamic list, then the value list, then the view's own children.
    mTextWrapper->clearParagraphs();
    const CString attrName("text-source");
    mDynListSource.init(this, CString::emptyString, CString::emptyString, nullptr, attrName);
    if (resolveDynList()) {
        // The parent id and parent item choose which sub-list of the dynamic list updateTextSource
        // shows.
        mDynListParentId = getAttrInt("dynamic-list-parent-id");
        mDynListParentItem = getAttrInt("dynamic-list-parent-item");
        mDynListSource.listen(CString("dynamic-list-updated"), CString(kTextSourceUpdate));
        if (CImage* arrow = CImageSetObject::findImage(CString("is.button"), CString("DynListArrow"), false))
            mSubListArrowImage = arrow->layers.count() > 0 ? arrow->layers.at(0) : nullptr;
        TRV_CHECK_CTX(updateTextSource(), getFullName());
        return nullptr;
    }
    // The unresolved dynamic-list binding is reset before the same "text-source" attribute is
    // tried as a value list.
    mDynListSource.reset();

    mValueListSource.init(this, CString::emptyString, CString::emptyString, nullptr, attrName);
    mValueListSource.isRequired = getAttrBool("is-text-source-forced");
    mValueListSource.listen(CString("values-changed"), CString(kTextSourceUpdate));
    if (resolveValueList()) {
        TRV_CHECK_CTX(updateTextSource(), getFullName());
        return nullptr;
    }

    // The view's own paragraphs; later changes of the children are not
    // followed.
    CStringArray texts;
    CValueList::collectContentText(this, texts);
    for (const CString* text : texts) mTextWrapper->addParagraph(*text);
    // Only the size is updated here; updateTextSource is not run, so "is-disabled" and the update
    // event stay untouched.
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    return nullptr;
}

CError* CTextView::onTextSourceUpdate() {
    TRV_CHECK_CTX(updateTextSource(), getFullName());
    return nullptr;
}

// ---- Updates ----

CError* CTextView::updateTextSource() {
    if (!mTextWrapper) return nullptr;
    mHasNoItems = false;
    CStringArray texts;
    std::int32_t active = -1;
    if (CDynList* list = resolveDynList()) {
        // Each update looks up the sub-list id again, because the parent item's sub-list can
        // change with the list.
        mDynListId = list->getSubListId(mDynListParentId, mDynListParentItem);
        mItemTexts.clear();
        list->itemInfo.erase(mDynListId);
        list->getItemTexts(mDynListId, mItemTexts);
        for (int i = 0; i < mItemTexts.count(); ++i) {
            CString text = cutAtSeparator(mItemTexts[i]);
            // Disabled list items keep their row, but their text is marked disabled through the
            // value list's helper.
            if (list->isItemDisabled(mDynListId, i)) text = CValueList::setItemEnabled(text, false);
            texts.addCopy(text);
        }
        active = list->getSelectedIndex(mDynListId);
    } else if (CValueList* values = resolveValueList()) {
        mItemTexts = values->getLabels();
        const std::int32_t single = getAttrInt("text-source-single-value");
        // A negative "text-source-single-value" shows every label; otherwise only that label is
        // shown. An index past the end gives one empty paragraph, for example 2 when there are
        // only two labels.
        if (single < 0) {
            for (const CString* label : mItemTexts) texts.addCopy(cutAtSeparator(*label));
        } else {
            texts.addCopy(single < mItemTexts.count() ? cutAtSeparator(mItemTexts[single]) : CString());
        }
        // A value list has no choice of its own: the view may name the row
        // that is current ("active-paragraph", the opener's choice).
        if (!getAttrStr("active-paragraph").isEmpty()) active = getAttrInt("active-paragraph");
    }

    const CString disabledName("is-disabled");
    // With no texts the view is disabled and cleared, and a single "no-items-title" paragraph is
    // appended further down.
    if (texts.isEmpty()) {
        TRV_CHECK_CTX(setAttrInt(disabledName, 1, true), getFullName());
        mTextWrapper->clearParagraphs();
        mHasNoItems = true;
    } else {
        TRV_CHECK_CTX(setAttrInt(disabledName, 0, true), getFullName());
    }

    // Paragraphs whose text did not change keep their layout.
    while (mTextWrapper->getParagraphCount() > texts.count())
        mTextWrapper->removeParagraph(mTextWrapper->getParagraphCount() - 1);
    const std::int32_t kept = mTextWrapper->getParagraphCount();
    // Trims paragraphs from the end, appends the new ones, and rewrites only those whose source
    // text differs. For example, with 5 old and 3 new texts, paragraphs 4 and 3 are removed and 0
    // to 2 are compared. updateParagraphText also skips texts whose display and disabled state are
    // unchanged.
    for (std::int32_t i = 0; i < texts.count(); ++i) {
        if (i >= kept)
            mTextWrapper->addParagraph(texts[i]);
        else if (mTextWrapper->getParagraph(i).sourceText != texts[i])
            mTextWrapper->updateParagraphText(i, texts[i]);
    }
    if (mHasNoItems) mTextWrapper->addParagraph(getAttrStr("no-items-title"));
    if (active >= 0) mTextWrapper->setActiveParagraph(active);
    mSubListFlags.clear();
    if (CDynList* list = resolveDynList()) {
        // One flag per paragraph, the no-items paragraph included, set to 1 where the item has a
        // sub-list. The flags are filled only for a dynamic list and are empty otherwise.
        mSubListFlags.setCount(mTextWrapper->getParagraphCount());
        for (std::int32_t i = 0; i < mSubListFlags.count(); ++i)
            mSubListFlags[i] = list->getSubListId(mDynListId, i) != -1 ? 1 : 0;
    }

    // The compact size and ratios are refreshed before regions are rebuilt and the view is
    // redrawn, and the update event fires last.
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    updateRegions();
    invalidate();
    TRV_CHECK_CTX(fireEvent(CString("text-source-updated"), false), getFullName());
    return nullptr;
}

CError* CTextView::attrTitle(const CAttrValue& value) {
    if (!mTextWrapper) return nullptr;
    // While focused, an incoming title is ignored unless "mDoUpdateWhenFocused" is set.
    if (mIsFocused && !mDoUpdateWhenFocused) return nullptr;
    const CString& text = value.getText();
    // Unchanged only when the one paragraph would keep its display text and
    // its disabled state ("[N/A]" in front of a title disables it).
    if (mTextWrapper->getParagraphCount() < 2) {
        // With no paragraphs this reads the wrapper's empty paragraph, so an empty title can match
        // it and return early.
        const CTextParagraph& shown = mTextWrapper->getParagraph(0);
        if (shown.displayText == mTextWrapper->paragraphDisplayText(text) &&
            shown.disabled == CTextWrapper::isParagraphTextDisabled(text))
            return nullptr;
    }
    mTitleText = text;
    mTextWrapper->clearParagraphs();
    mTextWrapper->addParagraph(mTitleText);
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    invalidate();
    // After a title is replaced in a focused view, all of its text is selected.
    if (mIsFocused) mTextWrapper->selectAll(true);
    TRV_CHECK_CTX(fireEvent(CString("title-changed"), false), getFullName());
    return nullptr;
}

// ---- Selection ----

CError* CTextView::validateSelection(bool fireEvent) {
    if (!mTextWrapper) return nullptr;
    mTextWrapper->ensureLayout();
    const std::int32_t selected = mTextWrapper->selectedParagraph;
    const std::int32_t count = mTextWrapper->getParagraphCount();
    std::int32_t valid = -1;
    // Clamps the selection to [0, count - 1], or to -1 when there are no paragraphs. For example,
    // 7 with 5 paragraphs becomes 4, and -1 becomes 0.
    if (count > 0) valid = selected < 0 ? 0 : (selected < count - 1 ? selected : count - 1);
    // Returns early only when the index is already valid and enabled; a disabled selected
    // paragraph is selected again at the same index.
    if (valid == selected && !mTextWrapper->getParagraph(valid).disabled) return nullptr;
    // The event fires before the selection actually moves.
    if (fireEvent) TRV_CHECK_CTX(this->fireEvent(CString("selected-paragraph-changed"), false), getFullName());
    mTextWrapper->selectParagraph(valid);
    return nullptr;
}

CError* CTextView::onAutoClick(CAttrMap& args) {
    if (!mTextWrapper) return nullptr;
    const CAttrValue* y = args.findAttr("y");
    const std::int32_t before = mTextWrapper->selectedParagraph;
    // A missing "y" argument clicks at 0.
    mTextWrapper->clickParagraph(y ? y->getReal() : 0.0);
    const std::int32_t after = mTextWrapper->selectedParagraph;
    // The sub-list popup is only tried when the click changed the selection.
    if (after == before) return nullptr;
    bool opened = false;
    TRV_CHECK_CTX(openSubListPopup(after, opened), getFullName());
    return nullptr;
}

CError* CTextView::openSubListPopup(std::int32_t paragraph, bool& opened) {
    opened = false;
    CDynList* list = resolveDynList();
    if (!list || !mTextWrapper) return nullptr;
    const CString toggle("popup-toggle");
    // A sub-list popup that is open closes first.
    TRV_CHECK_CTX(runEvent(toggle), getFullName());
    // The sub-list is looked up for the wrapper's selected paragraph. Without a sub-list, the
    // toggle above still ran and "opened" stays false.
    if (list->getSubListId(mDynListId, mTextWrapper->selectedParagraph) == -1) return nullptr;
    opened = true;

    mTextWrapper->ensureLayout();
    CAttrMap args;
    auto text = [&args](const char* name, const char* value) { args.getOrCreate(name)->value.setText(CString(value)); };
    auto integer = [&args](const char* name, std::int32_t value) { args.getOrCreate(name)->value.setInt(value); };
    text("popup-tag", "ui:window-app-popup-list");
    integer("is-local-popup", 1);
    integer("is-popup-window", 0);
    integer("is-same-width", 0);
    text("original-opener", "{original-opener}");
    integer("popup-dynamic-list-parent-id", mDynListId);
    integer("popup-dynamic-list-parent-item", paragraph);
    text("popup-inner-border", "LR6");
    text("popup-result-target-redirect-attr", "original-opener");
    text("popup-text-alignment", "left");
    integer("shift-x", -5);
    // The paragraph's y is divided by the UI scale to give the popup's shift-y in unscaled units.
    args.getOrCreate("shift-y")->value.setReal(mTextWrapper->getParagraph(paragraph).y / uiScale());
    text("window-alignment", "right");
    TRV_CHECK_CTX(runEvent(toggle, args), getFullName());
    return nullptr;
}
