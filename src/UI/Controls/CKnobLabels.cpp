#include "UI/Controls/CKnobLabels.h"

#include <cmath>
#include <numbers>

#include "Core/CError.h"
#include "Core/CStringArray.h"
#include "Other/GraphicsRound.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CCaption.h"

TRV_CLASS_INFO_BEGIN(CKnobLabels)
    TRV_BIND_EVENT("scale-values-change", onScaleValuesChange);
TRV_CLASS_INFO_END

CKnobLabels::~CKnobLabels() = default;

CError* CKnobLabels::init() {
    TRV_CHECK_CTX(CPicture::init(), getFullName());
    if (CView* parent = getParentView()) {
        mCenterX = parent->getAttrDouble("center-x");
        mCenterY = parent->getAttrDouble("center-y");
    } else {
        mCenterX = mCenterY = 0.0;
    }
    mLabelRadius = getAttrDouble("label-radius");
    const double arc = getAttrDouble("label-arc");
    mLabelArc = arc > 0.0 ? arc : kDefaultArc;
    mSmallCircles = getAttrBool("use-small-circles") ? 1 : 0;
    return nullptr;
}

CError* CKnobLabels::initChilds() {
    TRV_CHECK_CTX(CPicture::initChilds(), getFullName());
    mValueList.init(this, CString(".scale"), CString::emptyString, nullptr, CString::emptyString);
    mValueList.isRequired = true;
    mValueList.listen(CString("values-changed"), CString("scale-values-change"));
    TRV_CHECK_CTX(onScaleValuesChange(), getFullName());
    return nullptr;
}

CError* CKnobLabels::onScaleValuesChange() {
    mLabelsDirty = 1;
    TRV_CHECK_CTX(updateLabels(), getFullName());
    return nullptr;
}

CError* CKnobLabels::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    TRV_CHECK_CTX(CPicture::handleViewAreaUpdate(total, clip), getFullName());
    TRV_CHECK_CTX(updateLabels(), getFullName());
    return nullptr;
}

void CKnobLabels::paint(CSector* sector) {
    // The captions paint themselves as child views.
    if (!mSmallCircles) CPicture::paint(sector);
}

CError* CKnobLabels::updateLabels() {
    const CValueList* list = mValueList.resolve();
    if (!list || !getParentView()) return nullptr;
    if (mLabelsDirty) {
        mLabelsDirty = 0;
        TRV_CHECK_CTX(syncLabels(*list), getFullName());
    }
    placeLabels(*list);
    return nullptr;
}

CError* CKnobLabels::syncLabels(const CValueList& list) {
    const CStringArray& texts = list.getLabels();
    const int values = texts.count();
    if (mLabels.count() > values) {
        for (int i = mLabels.count() - 1; i >= values; --i) {
            CCaption* caption = mLabels[i];
            if (!caption) continue;
            // Gone from the ring at once, destroyed later.
            CError::logAndDestroy(caption->setAttrInt(CString("is-hidden"), 1, true));
            caption->releaseBridged();
        }
        mLabels.setCount(values);
    }
    bool created = false;
    for (int i = mLabels.count(); i < values; ++i) {
        if (mSmallCircles && i % 3 != 0) {
            mLabels.add(nullptr);
            continue;
        }
        CCaption* caption = nullptr;
        TRV_CHECK_CTX(createChild(&caption, getAttrStr("label-tag"), CString("label"), false, nullptr, nullptr),
                      getFullName());
        mLabels.add(caption);
        created = true;
    }
    for (int i = 0; i < mLabels.count(); ++i) {
        // Texts of the parameter's converter: set as they are.
        if (CCaption* caption = mLabels[i])
            TRV_CHECK_CTX(caption->setAttributeRaw(CString("title"), texts[i], true), getFullName());
    }
    // A caption measures its text at the scale of its first layout: new ones
    // are laid out before they are placed (not while the tree is built; the
    // first layout places them).
    if (created && getState() >= kStateInitChilds) TRV_CHECK_CTX(updateLayout(), getFullName());
    return nullptr;
}

namespace {

// An offset from the centre rounded to a whole pixel away from the centre
// along a direction component (to the nearest pixel where it is 0), so that
// rounding never moves a box into the circle.
double awayFromCentre(double offset, double direction) {
    constexpr double kLevel = 1e-9;
    if (std::fabs(direction) < kLevel) return snapToPixel(offset);
    return direction > 0.0 ? std::ceil(offset - kLevel) : std::floor(offset + kLevel);
}

}  // namespace

void CKnobLabels::placeLabels(const CValueList& list) {
    const int n = mLabels.count();
    const CViewArea* own = getArea();
    const CViewArea* parent = getParentView() ? getParentView()->getArea() : nullptr;
    if (n < 1 || !own || !parent) return;
    const CViewRect& p = parent->totalRect();
    const CViewRect& a = own->totalRect();
    const double cx = snapToPixel(p.width * mCenterX + (p.x - a.x));
    const double cy = snapToPixel(p.height * mCenterY + (p.y - a.y));
    const double radius = mLabelRadius * layoutScale();
    const double arc = mLabelArc * std::numbers::pi / 180.0;
    const bool single = list.getLabels().count() == 1 || n == 1;
    for (int i = 0; i < n; ++i) {
        CCaption* caption = mLabels[i];
        CViewArea* area = caption ? caption->getArea() : nullptr;
        if (!area) continue;
        const double f = single ? 0.5 : double(i) / double(n - 1);
        // Direction from the centre, clockwise from straight up (y grows
        // downward).
        const double turn = arc * (f - 0.5);
        const double ux = std::sin(turn);
        const double uy = -std::cos(turn);
        double w = 0.0, h = 0.0;
        caption->measureText(w, h, true);
        // The box's half extent along the direction: its nearest side or
        // corner then lies on the circle's tangent there, so the whole box
        // stays outside the circle, wide and narrow texts alike.
        const double distance = radius + std::fabs(ux) * w / 2.0 + std::fabs(uy) * h / 2.0;
        area->setOuterBorderLeft(cx + awayFromCentre(distance * ux - w / 2.0, ux));
        area->setOuterBorderTop(cy + awayFromCentre(distance * uy - h / 2.0, uy));
    }
}
