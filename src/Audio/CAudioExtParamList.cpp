/*
 * Keeps params in step with the CAudioExtParam children: additions append in order, and a removal
 * closes the gap, so later children's positions, their host indices, move down by one.
 */
#include "Audio/CAudioExtParamList.h"

#include "Audio/CAudioExtParam.h"
#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CAudioExtParamList)
TRV_CLASS_INFO_END

CError* CAudioExtParamList::onAddChild(CObject* child) {
    TRV_CHECK_CTX(Super::onAddChild(child), getFullName());
    if (CAudioExtParam* param = dynamic_cast<CAudioExtParam*>(child)) params.add(param);
    return nullptr;
}

void CAudioExtParamList::removeChild(CObject* child) {
    if (CAudioExtParam* param = dynamic_cast<CAudioExtParam*>(child)) {
        const int index = params.indexOf(param);
        if (index >= 0) params.remove(index);
    }
    Super::removeChild(child);
}
