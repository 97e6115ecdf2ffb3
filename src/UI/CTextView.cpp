// The text view's class: its bindings, its two initialisation passes (tab
// group, regions, wrapper, remove glyph; colour slots, text source, first
// selection), its attribute handlers, leaving the tree and the debug dump,
// and what its wrapper asks of it.

#include "UI/CTextView.h"

#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CViewColorTable.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

TRV_CLASS_INFO_BEGIN(CTextView)
    TRV_BIND_ATTR("font-name", attrFontName);
    TRV_BIND_ATTR("is-paragraph-hoverable", attrIsParagraphHoverable);
    TRV_BIND_ATTR("is-paragraph-selectable", attrIsParagraphSelectable);
    TRV_BIND_ATTR("is-text-wrapped", attrIsTextWrapped);
    TRV_BIND_ATTR("line-height-modifier", attrLineHeightModifier);
    TRV_BIND_ATTR("max-text-height", attrMaxTextHeight);
    TRV_BIND_ATTR("paragraph-hover-color", attrParagraphHoverColor);
    TRV_BIND_ATTR("paragraph-select-color", attrParagraphSelectColor);
    TRV_BIND_ATTR("paragraph-select-text-color", attrParagraphSelectTextColor);
    TRV_BIND_ATTR("paragraph-spacing", attrParagraphSpacing);
    TRV_BIND_ATTR("text-alignment", attrTextAlignment);
    TRV_BIND_ATTR("text-alignment-v", attrTextAlignmentV);
    TRV_BIND_ATTR("text-color", attrTextColor);
    TRV_BIND_ATTR("text-color1", attrTextColor1);
    TRV_BIND_ATTR("text-color2", attrTextColor2);
    TRV_BIND_ATTR("title", attrTitle);
    TRV_BIND_EVENT_ARGS("auto-click", onAutoClick);
    TRV_BIND_EVENT("copy", onCopy);
    TRV_BIND_EVENT("cursor-timer", onCursorTimer);
    TRV_BIND_EVENT_ARGS("editbox-text-changed", onEditboxTextChanged);
    TRV_BIND_EVENT("editbox-timer", onEditboxTimer);
    TRV_BIND_EVENT("paste", onPaste);
    TRV_BIND_EVENT("text-source-update", onTextSourceUpdate);
    TRV_BIND_EVENT_ARGS("virtual-keyboard-press", onVirtualKeyboardPress);
TRV_CLASS_INFO_END

CTextView::~CTextView() {
    // The prepared records first, then the texts and targets (members),
    // then the wrapper; the view's own part last.
    mLineRecords.clear();
    // The records are cleared before the wrapper is deleted, keeping the order stated above.
    delete mTextWrapper;
    mTextWrapper = nullptr;
}

// ---- First pass ----

CError* CTextView::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());

    mDisabledParagraphOpacity = getAttrDouble("disabled-paragraph-opacity");
    mSeparatorChar = getAttrStr("separator-char");
    // The text is drawn in the clip region, and the extra regions below are added after it.
    mTextRegion = kClipRegion;
    mIsAcceptEnter = getAttrBool("is-accept-enter");
    mIsEditBoxOnDblClick = getAttrBool("is-editbox-on-dblclick");
    // A double click that edits leaves no room for the single-click ways.
    mIsEditBoxOnSingleClick = !mIsEditBoxOnDblClick && getAttrBool("is-editbox-on-singleclick");
    mIsEditBoxOnClick = !mIsEditBoxOnDblClick && getAttrBool("is-editbox-on-click");
    mIsSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    mIsVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    mDoSendSameResult = getAttrBool("do-send-same-result");
    mDoUpdateWhenFocused = getAttrBool("do-update-when-focused");
    mMaxParagraphLength = getAttrInt("max-paragraph-length");
    mTabGroup = getAttrStr("tab-group");

    // Tab-group registration happens only for a named group, and any failure aborts init.
    if (!mTabGroup.isEmpty()) TRV_CHECK_CTX(initTabGroup(), getFullName());

    mCursorRegion = addRegion();
    mHoverRegion = addRegion();
    mSelectedRowRegion = addRegion();
    // The regions are added in a fixed order, each index stored for later updates.
    for (std::int32_t& region : mSelectionRegions) region = addRegion();

    // Any earlier wrapper is deleted, so repeating init does not keep two of them.
    delete mTextWrapper;
    mTextWrapper = new CTextWrapper(this);
    mIsTopAligned = true;
    for (double& margin : mMargins) margin = 0.0;
    mTextWrapper->setPassword(getAttrBool("is-password"));
    mTextWrapper->readOnly = getAttrBool("is-read-only");
    mTextWrapper->setAcceptChars(getAttrStr("accept-chars"));
    mTextWrapper->setActivePrefix(getAttrStr("active-paragraph-prefix"));
    mTextWrapper->setAllowNoParagraphs(getAttrBool("allow-no-paragraphs"));
    // The flag is cached so that attrIsTextWrapped can ignore a value that does not change.
    mIsTextWrapped = getAttrBool("is-text-wrapped");
    mTextWrapper->setWrapped(mIsTextWrapped);
    mTextWrapper->setMaxParagraphLength(mMaxParagraphLength);

    mGlobalSettings.init(this, CString("ui.global-settings"), CString::emptyString, nullptr, CString::emptyString);
    mGlobalSettings.isRequired = true;

    // A removable view must find its glyph; otherwise init fails.
    if (getAttrBool("is-paragraph-removable")) TRV_CHECK_CTX(initRemoveGlyph(), getFullName());
    return nullptr;
}

CError* CTextView::initTabGroup() {
    CString path = mTabGroup;
    // Example: the group "a.b#c" becomes the name ".tab-group-value-list-a--b--c".
    path.replaceAll(".", "--");
    path.replaceAll("#", "--");
    mTabGroup = CString(".tab-group-value-list-") + path;

    CView* root = getRootView();
    // Without a root view there is nothing to join, and this is not treated as an error.
    if (!root) return nullptr;
    auto* list = dynamic_cast<CValueList*>(root->findObject(mTabGroup));
    if (!list) {
        CObject* made = nullptr;
        // The child is named without the leading "." that the lookup path carries.
        TRV_CHECK_CTX(root->createChild(&made, getAttrStr("value-list-manual-tag"), mTabGroup.substring(1), true,
                                        nullptr, nullptr),
                      getFullName());
        list = dynamic_cast<CValueList*>(made);
        if (!list) {
            // An object of the wrong type is destroyed before the error is returned.
            if (made) CObject::destroy(made);
            return TRV_ERROR_CTX(getFullName(),
                                 "@trvstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
        }
    }
    CStringArray labels;
    labels = list->getLabels();
    // The list's labels are the full names of the group's members. This view is appended without
    // checking whether it is already present.
    labels.addCopy(getFullName());
    TRV_CHECK_CTX(list->setItems(labels), getFullName());
    return nullptr;
}

CError* CTextView::initRemoveGlyph() {
    CImageSetObject* object = nullptr;
    TRV_CHECK_CTX(findObjectByAttr(&object, CString("remove-paragraph-image-set"), false), getFullName());
    if (!object || !object->getImageSet())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CTextView_init_BadRemoveParagraphImageSet Image set not found");
    const CImageSet& set = *object->getImageSet();
    const std::int32_t index = set.findRange(getAttrStr("remove-paragraph-glyph"));
    // An index outside the set's images counts as no glyph.
    CImage* image = index >= 0 && index < set.images.count() ? set.images.at(index) : nullptr;
    // An empty slot of the set is no glyph either.
    if (!image) return TRV_ERROR_CTX(getFullName(), "@trvstr_CTextView_init_BadRemoveGlyph Glyph not found");
    mRemoveGlyphImage = image;
    return nullptr;
}

// ---- Third pass ----

CError* CTextView::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    // Without a wrapper, none of the text setup below can run.
    if (!mTextWrapper) return nullptr;

    static const char* const kTextColors[] = {"text-color", "text-color1", "text-color2"};
    // Slots kSlotText through kSlotText + 2 are named from the three colour attributes, without
    // invalidating the view.
    for (std::int32_t i = 0; i < 3; ++i)
        TRV_CHECK_CTX(setColorSlot(kSlotText + i, getAttrStr(kTextColors[i]), false), getFullName());

    // A text source is bound only when there is no title.
    if (getAttrStr("title").isEmpty()) TRV_CHECK_CTX(bindTextSource(), getFullName());

    const std::int32_t maxItems = getAttrInt("max-item-count");
    if (maxItems > 0) {
        mTextWrapper->ensureLayout();
        const double line = mTextWrapper->getAscent() + mTextWrapper->getDescent();
        const double spacing = getAttrDouble("paragraph-spacing");
        // This leaves room for maxItems + 1 lines and maxItems spacings. Example: 3 items with a
        // line of 20, spacing 4 and scale 2 give (4·20 + 3·4) / 2 = 46.
        const double height = ((maxItems + 1) * line + maxItems * spacing) / uiScale();
        TRV_CHECK_CTX(setAttrDouble(CString("max-text-height"), height, true), getFullName());
    }

    // The selected paragraph is remembered as the scroll target, with a deadline of getTime() +
    // 1.0.
    mTextWrapper->selectParagraph(getAttrInt("selected-paragraph"));
    mScrollTargetParagraph = mTextWrapper->selectedParagraph;
    mInitialScrollDeadline = getTime() + 1.0;

    CViewArea* area = getArea();
    // The compact-size update is queued only when the area is not already compacting in a batch.
    if (area && !area->compactSizeBatch()) area->solver()->queueCompactSizeUpdate(area);
    return nullptr;
}

// ---- Leaving the tree ----

void CTextView::detachFromParent() {
    CView* root = getRootView();
    // The view's full name is removed from its tab-group list. Because this method returns
    // nothing, an error is logged rather than passed on.
    if (!mTabGroup.isEmpty() && root) {
        if (auto* list = dynamic_cast<CValueList*>(root->findObject(mTabGroup))) {
            CStringArray labels;
            labels = list->getLabels();
            const int index = labels.indexOf(getFullName());
            if (index >= 0) labels.remove(index);
            CError::logAndDestroy(list->setItems(labels));
        }
    }
    // The base class detaches last, after the root view was used for the lookup.
    CView::detachFromParent();
}

CError* CTextView::dumpTree(CObject* object, std::int32_t level, const CStringArray* extraLines) {
    CStringArray lines;
    if (extraLines) lines = *extraLines;
    // The wrapper's layout lines follow the caller's extra lines in the dump.
    if (mTextWrapper) mTextWrapper->dumpLayout(lines);
    TRV_CHECK_CTX(CView::dumpTree(object, level, &lines), getFullName());
    return nullptr;
}

// ---- Attributes ----

CError* CTextView::attrFontName(const CAttrValue& value) {
    const CString& name = value.getText();
    if (name.isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CTextView_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    // An unchanged name returns before the font lookup and the relayout.
    if (name == mFontName) return nullptr;
    mFontName = name;
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font) return TRV_ERROR_CTX(getFullName(), "@trvstr_CTextView_attrFontName_NoFont Font '%1' not found.", name);
    if (!mTextWrapper) return nullptr;
    TRV_CHECK_CTX(mTextWrapper->setFontObject(font), getFullName());
    // The geometry update is queued before the compact size is recomputed.
    queueTextGeometryUpdate();
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    return nullptr;
}

CError* CTextView::attrIsParagraphHoverable(const CAttrValue& value) {
    if (mTextWrapper) mTextWrapper->hoverable = value.getBool();
    return nullptr;
}

CError* CTextView::attrIsParagraphSelectable(const CAttrValue& value) {
    if (mTextWrapper) mTextWrapper->selectable = value.getBool();
    return nullptr;
}

CError* CTextView::attrIsTextWrapped(const CAttrValue& value) {
    const bool wrapped = value.getBool();
    // An unchanged value neither touches the wrapper nor queues a layout.
    if (wrapped == mIsTextWrapped) return nullptr;
    mIsTextWrapped = wrapped;
    if (mTextWrapper) mTextWrapper->setWrapped(wrapped);
    queueTextGeometryUpdate();
    return nullptr;
}

CError* CTextView::attrLineHeightModifier(const CAttrValue& value) {
    // Unlike wrapping, this queues a layout even when the value is unchanged.
    if (mTextWrapper) mTextWrapper->setLineHeightModifier(value.getReal());
    queueTextGeometryUpdate();
    return nullptr;
}

CError* CTextView::attrParagraphSpacing(const CAttrValue& value) {
    if (mTextWrapper) mTextWrapper->setParagraphSpacing(value.getReal());
    queueTextGeometryUpdate();
    return nullptr;
}

CError* CTextView::attrMaxTextHeight(const CAttrValue& value) {
    mMaxTextHeight = value.getReal();
    // Only the area's geometry is queued, because the wrapper does not hold this height.
    if (CViewArea* area = getArea()) area->solver()->queueGeometryUpdate(area);
    return nullptr;
}

CError* CTextView::setColorSlot(std::int32_t slot, const CString& name, bool invalidateView) {
    if (CViewColorTable* table = getColorTable()) {
        // The table is grown to slot + 1 entries so the slot exists; for example, slot 5 needs 6.
        // Without a table, only the invalidation happens.
        table->growSlots(slot + 1);
        table->setSlotName(slot, name);
    }
    if (invalidateView) invalidate();
    return nullptr;
}

CError* CTextView::attrParagraphHoverColor(const CAttrValue& value) {
    return setColorSlot(kSlotHover, value.getText(), true);
}
CError* CTextView::attrParagraphSelectColor(const CAttrValue& value) {
    return setColorSlot(kSlotSelect, value.getText(), true);
}
CError* CTextView::attrParagraphSelectTextColor(const CAttrValue& value) {
    return setColorSlot(kSlotSelectText, value.getText(), true);
}
CError* CTextView::attrTextColor(const CAttrValue& value) { return setColorSlot(kSlotText, value.getText(), true); }
CError* CTextView::attrTextColor1(const CAttrValue& value) {
    return setColorSlot(kSlotText + 1, value.getText(), true);
}
CError* CTextView::attrTextColor2(const CAttrValue& value) {
    return setColorSlot(kSlotText + 2, value.getText(), true);
}

CError* CTextView::attrTextAlignment(const CAttrValue& value) {
    const CString& text = value.getText();
    // Any other text, including an empty one, means centred.
    std::int32_t alignment = CTextWrapper::kAlignCenter;
    if (text.equals("left"))
        alignment = CTextWrapper::kAlignLeft;
    else if (text.equals("right"))
        alignment = CTextWrapper::kAlignRight;
    else if (text.equals("justify"))
        alignment = CTextWrapper::kAlignJustify;
    // With no wrapper, or with an unchanged alignment, nothing is redrawn.
    if (!mTextWrapper || alignment == mTextWrapper->getAlignment()) return nullptr;
    mTextWrapper->setAlignment(alignment);
    invalidateTextView();
    return nullptr;
}

CError* CTextView::attrTextAlignmentV(const CAttrValue& value) {
    if (!mTextWrapper) return nullptr;
    // Every value other than "top", including an empty one, counts as not top-aligned.
    const bool top = value.getText().equals("top");
    if (top == mIsTopAligned) return nullptr;
    mIsTopAligned = top;
    mTextWrapper->setTopAligned(top);
    invalidateTextView();
    return nullptr;
}

// ---- What the wrapper asks ----

double CTextView::uiScale() const { return getDisplayScale(); }

double CTextView::getTextUIScale() const { return uiScale(); }

void CTextView::refreshTextHighlights() { updateRegions(); }

void CTextView::invalidateTextRect(double x, double y, double width, double height) {
    // The rect invalidation also queues a layout, so the lines are rebuilt before they are drawn.
    invalidateRect(CViewRect{x, y, width, height});
    queueTextGeometryUpdate();
}

void CTextView::invalidateTextView() {
    invalidate();
    queueTextGeometryUpdate();
}

void CTextView::queueTextGeometryUpdate() {
    // The geometry update lays the text out and refreshes the regions on
    // the editor thread, before the next frame's prepare reads the lines.
    CViewArea* area = getArea();
    if (!area) return;
    // Force-notify is set on every call, even when an update is already queued.
    area->setForceNotify(true);
    // mLayoutQueued keeps repeated calls from queuing the area again until the flag is cleared.
    if (mLayoutQueued) return;
    mLayoutQueued = true;
    area->solver()->queueGeometryUpdate(area);
}
