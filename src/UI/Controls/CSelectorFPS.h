#pragma once

#include "Core/CTarget.h"
#include "UI/Controls/CSelector.h"

class CSharedAttribute;

// "ui:selector-fps": the refresh-rate selector. The active button is the one
// whose title, read as an integer, equals "value"; a click stores the clicked
// button's title in the shared attribute named by "shared-attribute", whose
// value comes back into "value" through its scheme binding.
class CSelectorFPS : public CSelector {
    TRV_OBJECT_CLASS(CSelectorFPS, CSelector)
public:
    CSelectorFPS() = default;
    ~CSelectorFPS() override;

    CError* initChilds() override;
    void releaseLinks() override;
    CError* setActiveButton(std::int32_t index, bool fromUser) override;
    virtual CError* attrValue(const CAttrValue& value);

    // Sets "active-button" to the first button whose title equals "value"
    // (-1 when none does).
    CError* updateActiveButtonFromValue();

private:
    CTarget<CSharedAttribute> mSharedAttribute;
};
