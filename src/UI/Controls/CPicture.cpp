/*
 * Draws one image frame, placed by an alignment view and optionally clipped by a crop border and
 * tiled. init reads the settings once and chooses the drawing region. Each area update resizes the
 * crop region, when there is one, and recomputes the image position. prepare builds the layers,
 * and paint draws them at that position.
 */
#include "UI/Controls/CPicture.h"

#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CPicture)
TRV_CLASS_INFO_END

namespace {

// -1 unless the text is exactly one of the two words.
std::int32_t pictureAlignmentOf(const CString& text, const char* end) {
    // For the horizontal axis "right" gives 1 and "bottom" gives -1, since only the word passed as
    // end counts.
    if (text.equals("center")) return 0;
    if (text.equals(end)) return 1;
    return -1;
}

}  // namespace

CPicture::~CPicture() = default;

CError* CPicture::init() {
    TRV_CHECK_CTX(CView::init(), getFullName());
    mAlignH = pictureAlignmentOf(getAttrStr("pic-alignment-h"), "right");
    mAlignV = pictureAlignmentOf(getAttrStr("pic-alignment-v"), "bottom");
    mAlignTarget.init(this, CString::emptyString, CString::emptyString, nullptr, CString("pic-alignment-target"));

    mCropBottom = mCropLeft = mCropRight = mCropTop = 0.0;
    const CString& crop = getAttrStr("crop");
    // Only the exact text "0" turns cropping off.
    mCrop = crop.equals("0") ? 0 : 1;
    mTileX = getAttrBool("is-tiling-x") ? 1 : 0;
    mTileY = getAttrBool("is-tiling-y") ? 1 : 0;
    if (mCrop) {
        parseBorder(this, crop, mCropLeft, mCropTop, mCropRight, mCropBottom, false, true);
        // A new region holds the crop rectangle; without a crop, drawing uses the view's clip
        // region.
        mRegion = addRegion();
    } else {
        mRegion = kClipRegion;
    }
    return nullptr;
}

CError* CPicture::updateCompactSize() {
    double width = 0.0, height = 0.0;
    getImageSize(0, true, width, height, false);
    TRV_CHECK_CTX(setAttrDouble(CString("compact-width"), width, true), getFullName());
    TRV_CHECK_CTX(setAttrDouble(CString("compact-height"), height, true), getFullName());
    return nullptr;
}

CError* CPicture::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    TRV_CHECK_CTX(CView::handleViewAreaUpdate(total, clip), getFullName());
    if (mCrop)
        setRegionRect(mRegion, CViewRect{mCropLeft, mCropTop, total.width - mCropLeft - mCropRight,
                                         total.height - mCropTop - mCropBottom});
    // Done after the region rectangle is set, since the alignment is computed within that region.
    updateImagePosition();
    return nullptr;
}

void CPicture::updateImagePosition() {
    // Placed as the target view would place its own frame, in its region of
    // the picture's region index.
    CView* alignment = mAlignTarget.resolve();
    if (!alignment) alignment = this;
    alignment->getAlignedImageCoords(0, true, mAlignH, mAlignV, mRegion, mImagePos);
}

bool CPicture::prepare() {
    prepareImage(mLayers, 0, true, 0, nullptr, 1.0);
    return true;
}

void CPicture::paint(CSector* sector) {
    paintImage(sector, mLayers, mImagePos[0], mImagePos[1], mRegion, mTileX != 0, mTileY != 0);
}
