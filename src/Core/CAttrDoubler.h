#pragma once

#include "Core/CObject.h"
#include "Core/COwnedArray.h"
#include "Core/CTarget.h"

// Fans one value out to several objects: whatever is set into its attribute
// "value" is set, as text, into the attribute named by "attr" of each object
// named by "target" (paths relative to the doubler, separated by blanks, in
// that order). Attributes:
//   target  "^.left ^.right"   read once, in the first pass
//   attr    "gain"             the attribute set in every target
//   value   "{gain}"           passed on at every set
// The value from the data set is passed on in the second pass, once the
// targets are known. Targets are named references: each set looks them up
// again, so a destroyed target is skipped (and an object created later under
// its name is set again). A value that comes back to the doubler while it
// passes one on (a target cycle) is refused with an error.
class CAttrDoubler : public CObject {
    TRV_OBJECT_CLASS(CAttrDoubler, CObject)
public:
    CAttrDoubler() = default;
    ~CAttrDoubler() override = default;

    // Fills the target list; fails when "target" names nothing or an object
    // that does not exist (the targets found before it stay).
    CError* init() override;
    // Handler of "value": sets it into each target that exists, in order;
    // the first failure stops the fan-out.
    virtual CError* attrValue(const CAttrValue& value);

    const COwnedArray<CTarget<CObject>>& getTargets() const { return mTargets; }

private:
    COwnedArray<CTarget<CObject>> mTargets;
    const CString* mAttrName = nullptr;  // the text of the own "attr", taken by init
    bool mIsPassingOn = false;           // inside attrValue's fan-out
};
