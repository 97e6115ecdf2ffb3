#pragma once

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CFilterSerialAdjust.h"
#include "Core/CArray.h"

class CAudioFilterSerialGenItem;

// "audio:fltgen-serial": chains the filters of the generators that its
// "audio:fltgen-serial-item" children name, in child order; each item's
// generator sees its own adjusted copy of the parameter values.
class CAudioFilterSerialGen : public CAudioFilterGen {
    TRV_OBJECT_CLASS(CAudioFilterSerialGen, CAudioFilterGen)

public:
    // Collects the item children (other children are ignored).
    CError* initChilds() override;
    void generate(CFilterList& list, const CFilterGenParams& params, CFilterContext* context,
                  double sampleRate) const override;

    int getItemCount() const { return mItems.count(); }
    CAudioFilterSerialGenItem* getItem(int i) const { return mItems[i]; }

private:
    CArray<CAudioFilterSerialGenItem*> mItems;  // children, not owned
};

// "audio:fltgen-serial-item": the generator named by "fltgen" (required) and
// the per-position adjustment of the values it receives: factors from
// "adjust" and exponents from "adjust-pow", comma-separated numbers
// (position j becomes factor_j * value_j ^ exponent_j; missing entries 1.0).
class CAudioFilterSerialGenItem : public CObject {
    TRV_OBJECT_CLASS(CAudioFilterSerialGenItem, CObject)

public:
    CError* init() override;

    const CAudioFilterGen* getGenerator() const { return mGenerator; }
    const CFilterSerialAdjust& getAdjust() const { return mAdjust; }

private:
    CAudioFilterGen* mGenerator = nullptr;  // not owned
    CFilterSerialAdjust mAdjust;
};
