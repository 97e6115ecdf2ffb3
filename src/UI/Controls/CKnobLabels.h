#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "UI/Controls/CPicture.h"

class CCaption;
class CValueList;

// "ui:knob-labels": the ring of value labels a knob shows around itself
// while the mouse is over it. A picture (its frame is the backdrop) with one
// caption child per value of its value list (".scale" by default; "values-
// changed" re-synchronises), placed around the knob's centre ("center-x",
// "center-y" of the parent view, fractions of its size) outside the circle
// of "label-radius" layout units: each caption's box has its nearest side
// or corner on that circle's tangent in the caption's own direction (its
// corner rounded to whole pixels away from the centre), so texts of any
// width keep clear of what the circle encloses (the knob and its scale). The
// directions are spread evenly over "label-arc" degrees (252 by default)
// clockwise, centred on straight up: the first value at the arc's left end
// (lower left for arcs over 180 degrees), the middle one straight above the
// centre, the last at its right end.
// Captions come from the run-time template named by "label-tag". With
// "use-small-circles" only every third value gets a caption and the
// backdrop is not painted.
//
// Captions are created and released only when the number of values
// changes; a released one is hidden at once and destroyed later by this
// view. Every area update places them again. Editor thread only.
class CKnobLabels : public CPicture {
    TRV_OBJECT_CLASS(CKnobLabels, CPicture)
public:
    CKnobLabels() = default;
    ~CKnobLabels() override;

    // ---- Virtual operations, in slot order ----
    CError* init() override;
    CError* initChilds() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void paint(CSector* sector) override;
    // "scale-values-change": the captions follow the value list.
    virtual CError* onScaleValuesChange();

    // Re-synchronises the captions when the list changed, then places them.
    // Nothing without the value list or a parent view.
    CError* updateLabels();

    // ---- Readers ----
    // One slot per value; null where "use-small-circles" leaves it empty.
    const CArray<CCaption*>& getLabels() const { return mLabels; }
    double getLabelRadius() const { return mLabelRadius; }
    double getLabelArc() const { return mLabelArc; }
    bool isSmallCircles() const { return mSmallCircles != 0; }

private:
    static constexpr double kDefaultArc = 252.0;

    CError* syncLabels(const CValueList& list);
    void placeLabels(const CValueList& list);

    std::uint8_t mLabelsDirty = 1;
    double mCenterX = 0.0;
    double mCenterY = 0.0;
    CArray<CCaption*> mLabels;  // 8 inline; children of this view
    double mLabelRadius = 0.0;
    double mLabelArc = kDefaultArc;  // degrees
    CTarget<CValueList> mValueList;
    std::uint8_t mSmallCircles = 0;
};
