/*
 * Links caption attributes to the embedded CCaptionText. The attribute handlers copy title, font,
 * alignment and colour into it, and measured sizes flow back as the "compact-width" and
 * "compact-height" attributes. handleViewAreaUpdate supplies the engine's box, borders and scale.
 * A change of scale queues updateCompactSize through the area solver instead of measuring at once.
 * A frame calls prepare, which rebuilds the glyph list, then paint, which only blits it.
 */
#include "UI/Controls/CCaption.h"

#include <cmath>

#include "Core/CError.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaSolver.h"
#include "UI/CViewColorTable.h"
#include "UI/Resources/CFontObject.h"

TRV_CLASS_INFO_BEGIN(CCaption)
    TRV_BIND_ATTR("font-name", attrFontName);
    TRV_BIND_ATTR("text-alignment", attrTextAlignment);
    TRV_BIND_ATTR("text-alignment-v", attrTextAlignmentV);
    TRV_BIND_ATTR("text-color", attrTextColor);
    TRV_BIND_ATTR("title", attrTitle);
TRV_CLASS_INFO_END

namespace {

// Colour-name entries of the text and of its outline and shadow.
constexpr std::int32_t kTextColor = 0;
// initChilds stores these indices in mText only after it has set their names; without a colour
// table both indices stay -1.
constexpr std::int32_t kEffectColor = 1;

}  // namespace

CCaption::~CCaption() = default;

CError* CCaption::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    mText.owner = this;
    // Kept in layout units; addGlyphCopies multiplies it by the scale.
    mText.rightGap = getAttrDouble("right-side-gap");
    return nullptr;
}

CError* CCaption::initChilds() {
    TRV_CHECK_CTX(CView::initChilds(), getFullName());
    // A size that is not "compact" is its own compact size.
    const CString width = getAttrStr("width");
    // A fixed size copied into the compact attribute makes the compact size equal the real size;
    // sizes set to "compact" are filled later by updateCompactSize.
    if (!width.equals("compact")) TRV_CHECK_CTX(setAttribute(CString("compact-width"), width, true), getFullName());
    const CString height = getAttrStr("height");
    if (!height.equals("compact"))
        TRV_CHECK_CTX(setAttribute(CString("compact-height"), height, true), getFullName());

    if (CViewColorTable* table = getColorTable()) {
        table->setColorNameAt(kTextColor, getAttrStr("text-color"));
        mText.textColorIndex = kTextColor;
        const CString shadow = getAttrStr("shadow-color");
        // Without a shadow colour effectColorIndex stays negative, and buildGlyphList adds only
        // the plain text.
        if (!shadow.isEmpty()) {
            table->setColorNameAt(kEffectColor, shadow);
            mText.effectColorIndex = kEffectColor;
        }
    }
    return nullptr;
}

// ---- Attributes ----

CError* CCaption::attrFontName(const CAttrValue& value) {
    const CString& name = value.getText();
    if (name.isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CCaption_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    auto* font = dynamic_cast<CFontObject*>(findObject(name));
    if (!font)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CCaption_attrFontName_NoFont Font '%1' not found.", name);
    // The same font object causes no re-measure and no repaint.
    if (font == mText.fontObject) return nullptr;
    mText.fontObject = font;
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    invalidate();
    return nullptr;
}

void CCaption::setAlignment(std::int32_t& field, const CString& text, const char* farWord) {
    // "right" gives 1, "center" gives 0, and "left" or "Right" gives -1, because only exact words
    // match.
    const std::int32_t align = text.equals(farWord) ? 1 : text.equals("center") ? 0 : -1;
    if (align == field) return;
    field = align;
    invalidate();
}

CError* CCaption::attrTextAlignment(const CAttrValue& value) {
    setAlignment(mText.alignH, value.getText(), "right");
    return nullptr;
}

CError* CCaption::attrTextAlignmentV(const CAttrValue& value) {
    setAlignment(mText.alignV, value.getText(), "bottom");
    return nullptr;
}

CError* CCaption::attrTextColor(const CAttrValue& value) {
    // The table is marked for a refresh only when the name changes.
    if (CViewColorTable* table = getColorTable()) table->setColorNameAt(kTextColor, value.getText());
    invalidate();
    return nullptr;
}

CError* CCaption::attrTitle(const CAttrValue& value) {
    const CString& title = value.getText();
    // An unchanged title neither re-measures nor fires "title-changed".
    if (title == mText.text) return nullptr;
    mText.text = title;
    TRV_CHECK_CTX(updateCompactSize(), getFullName());
    invalidate();
    TRV_CHECK_CTX(fireEvent(CString("title-changed"), false), getFullName());
    return nullptr;
}

// ---- Size ----

void CCaption::measureText(double& width, double& height, bool precise) const {
    mText.measure(width, height, precise);
}

CError* CCaption::updateCompactSize() {
    ++mMeasureCount;
    // Measured at whole pixels (precise false) and stored in mText, where addGlyphCopies uses
    // textWidth and textHeight to align the text.
    mText.measure(mText.textWidth, mText.textHeight, false);
    // Before the first area update there is no scale: 0 by 0.
    const double s = mText.scale;
    // At scale 2, a text measuring 101 by 13.4 pixels gives a compact size of 50.5 by 7, since
    // ceil(13.4) is 14.
    const double width = s > 0.0 ? mText.textWidth / s : 0.0;
    const double height = s > 0.0 ? std::ceil(mText.textHeight) / s : 0.0;
    if (getAttrStr("width").equals("compact"))
        TRV_CHECK_CTX(setAttrDouble(CString("compact-width"), width, true), getFullName());
    if (getAttrStr("height").equals("compact"))
        TRV_CHECK_CTX(setAttrDouble(CString("compact-height"), height, true), getFullName());
    return nullptr;
}

CError* CCaption::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    TRV_CHECK_CTX(CView::handleViewAreaUpdate(total, clip), getFullName());
    CViewArea* area = getArea();
    // Without an area both borders are 0.
    mText.rightBorder = area ? area->property(CViewArea::kInnerBorderRight) : 0.0;
    mText.leftBorder = area ? area->property(CViewArea::kInnerBorderLeft) : 0.0;
    mText.boxX = total.x;
    mText.boxY = total.y;
    mText.boxWidth = total.width;
    mText.boxHeight = total.height;
    // The compact size follows the scale: measured again in the next pass.
    const double scale = getDisplayScale();
    // Only a change of scale queues a re-measure, and only when the area has a solver and is not
    // already in a compact-size batch; mText.scale is updated even when nothing is queued.
    if (scale != mText.scale) {
        mText.scale = scale;
        if (area && area->solver() && !area->compactSizeBatch()) area->solver()->queueCompactSizeUpdate(area);
    }
    return nullptr;
}

// ---- Frame ----

bool CCaption::prepare() { return mText.buildGlyphList(); }

void CCaption::paint(CSector* sector) { mText.draw(*sector); }
