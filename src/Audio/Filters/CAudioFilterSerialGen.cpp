/*
 * Chains generators. initChilds collects the item children in order, and generate runs each item's
 * generator on the same list, giving it the shared names and that item's own adjusted copy of the
 * values.
 */
#include "Audio/Filters/CAudioFilterSerialGen.h"

#include "Audio/Filters/CFilterGenParams.h"

TRV_CLASS_INFO_BEGIN(CAudioFilterSerialGen)
TRV_CLASS_INFO_END

TRV_CLASS_INFO_BEGIN(CAudioFilterSerialGenItem)
TRV_CLASS_INFO_END

CError* CAudioFilterSerialGen::initChilds() {
    TRV_CHECK_CTX(Super::initChilds(), getFullName());
    // Cleared so that a repeated initChilds does not list any item twice.
    mItems.clear();
    for (int i = 0; i < getChildCount(); ++i)
        if (auto* item = dynamic_cast<CAudioFilterSerialGenItem*>(getChild(i))) mItems.add(item);
    return nullptr;
}

void CAudioFilterSerialGen::generate(CFilterList& list, const CFilterGenParams& params, CFilterContext* context,
                                     double sampleRate) const {
    const CArray<double> none{};
    // Missing values become an empty vector, so apply always receives a vector.
    const CArray<double>& values = params.values ? *params.values : none;
    // Inline up to 8 values: a generation allocates only its records.
    CArray<double> adjusted;
    for (const CAudioFilterSerialGenItem* item : mItems) {
        // An item without a generator adds nothing and does not stop the chain.
        if (!item->getGenerator()) continue;
        // Each item adjusts the original values, not the previous item's result. One buffer is
        // reused for all items.
        item->getAdjust().apply(values, adjusted);
        // The names are shared unchanged, so positions keep their meaning in the adjusted copy.
        item->getGenerator()->generate(list, CFilterGenParams{params.names, &adjusted}, context, sampleRate);
    }
}

CError* CAudioFilterSerialGenItem::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    TRV_CHECK_CTX(findObjectByAttr(&mGenerator, CString("fltgen"), true), getFullName());
    // Both attribute texts are handed over as they stand; their parsing belongs to the adjustment.
    mAdjust.setTexts(getAttrStr("adjust"), getAttrStr("adjust-pow"));
    return nullptr;
}
