/*
 * After its children have initialised, builds the index-to-item slot table of a generator array,
 * then resolves an index to that item's generator.
 */
#include "Audio/Filters/CAudioFilterGenArray.h"

#include "Audio/Filters/CAudioFilterGen.h"

TRV_CLASS_INFO_BEGIN(CAudioFilterGenArray)
TRV_CLASS_INFO_END

TRV_CLASS_INFO_BEGIN(CAudioFilterGenArrayItem)
TRV_CLASS_INFO_END

CError* CAudioFilterGenArray::initChilds() {
    TRV_CHECK_CTX(Super::initChilds(), getFullName());
    // Cleared first so that a repeated initChilds keeps no items from an earlier pass.
    mSlots.clear();
    for (int i = 0; i < getChildCount(); ++i)
        if (auto* item = dynamic_cast<CAudioFilterGenArrayItem*>(getChild(i))) mSlots.place(item->getIndex(), item);
    return nullptr;
}

const CAudioFilterGen* CAudioFilterGenArray::getGenerator(std::int32_t index) const {
    const CAudioFilterGenArrayItem* item = mSlots.get(index);
    // An empty or out-of-range slot gives null rather than an error.
    return item ? item->getGenerator() : nullptr;
}

CError* CAudioFilterGenArrayItem::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    // An item outside a generator array is an initialisation error.
    if (!dynamic_cast<CAudioFilterGenArray*>(getParent()))
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray "
                                            "class parent expected.");
    // "fltgen" is required; a failed lookup is returned with this item's name.
    TRV_CHECK_CTX(findObjectByAttr(&mGenerator, CString("fltgen"), true), getFullName());
    mIndex = getAttrInt("index");
    return nullptr;
}
