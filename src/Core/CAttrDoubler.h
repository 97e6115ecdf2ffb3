#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"

// Fans one value out to several objects: whatever is set into its attribute
// "value" is set, as text, into the attribute named by "attr" of each object
// named by "target" (paths relative to the doubler, separated by blanks, in
// that order). Attributes:
//   target  "^.left ^.right"   looked up once, in the first pass
//   attr    "gain"             the attribute set in every target
//   value   "{gain}"           passed on at every set
// The value from the data set is passed on in the second pass, once the
// targets are known. The targets are not owned.
class CAttrDoubler : public CObject {
    TRV_OBJECT_CLASS(CAttrDoubler, CObject)
public:
    CAttrDoubler() = default;
    ~CAttrDoubler() override = default;

    // Fills the target list; fails when "target" names nothing or an object
    // that does not exist (the targets found before it stay).
    CError* init() override;
    // Handler of "value": sets it into each target, in order; the first
    // failure stops the fan-out.
    virtual CError* attrValue(const CAttrValue& value);

    const CArray<CObject*>& getTargets() const { return mTargets; }

private:
    CArray<CObject*> mTargets;
    const CString* mAttrName = nullptr;  // the text of the own "attr", taken by init
};
