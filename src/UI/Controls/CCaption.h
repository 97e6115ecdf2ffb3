#pragma once

#include <cstdint>

#include "UI/CView.h"
#include "UI/Controls/CCaptionText.h"

class CFontObject;

// "ui:caption": the editor's one-line text ("title") in a bitmap font
// ("font-name"), tinted by the view's colours ("text-color"; with
// "shadow-color" an outline and a drop shadow), aligned inside the view
// ("text-alignment": "right", "center", else left; "text-alignment-v":
// "bottom", "center", else top; exact words) and measuring itself, so that
// "width" and "height" "compact" size the view to its text. The text may
// hold inline images. Measuring and glyph placement are the embedded
// CCaptionText's.
//
// Colours: entry 0 of the view's colour-name list holds "text-color",
// entry 1 "shadow-color" (relative to the view's "color" unless they start
// with "/"), the entries the text engine reads.
//
// A new title or font re-measures and repaints, and a new title fires
// "title-changed". The measuring uses the UI scale of the last area update
// (0 before the first, which measures 0 x 0); an update at another scale
// queues one re-measure. prepare builds the glyph list, paint only draws it.
class CCaption : public CView {
    TRV_OBJECT_CLASS(CCaption, CView)
public:
    CCaption() = default;
    ~CCaption() override;

    // ---- Virtual operations, in slot order ----
    CError* init() override;
    CError* initChilds() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    // False without a font.
    bool prepare() override;
    virtual CError* attrFontName(const CAttrValue& value);
    virtual CError* attrTextAlignment(const CAttrValue& value);
    virtual CError* attrTextAlignmentV(const CAttrValue& value);
    virtual CError* attrTextColor(const CAttrValue& value);
    virtual CError* attrTitle(const CAttrValue& value);
    // Measures the title at whole pixels; "compact-width" := width / scale
    // and "compact-height" := ceil(height) / scale where those sizes are
    // "compact".
    CError* updateCompactSize() override;

    // The title's size at the view's scale, to whole pixels or to 1/1000.
    void measureText(double& width, double& height, bool precise) const;

    // ---- Readers ----
    const CCaptionText& getText() const { return mText; }
    const CFontObject* getFontObject() const { return mText.fontObject; }
    // Measurements made so far.
    std::int32_t getMeasureCount() const { return mMeasureCount; }

private:
    // -1, or 0 for "center", 1 for the far word (exact); a change repaints.
    void setAlignment(std::int32_t& field, const CString& text, const char* farWord);

    CCaptionText mText;
    std::int32_t mMeasureCount = 0;
};
