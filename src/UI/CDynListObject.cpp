/*
 * notifyUpdated clears itemInfo before firing, so views that rebuild on the event record fresh
 * flags.
 */
#include "UI/CDynListObject.h"

#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CDynListObject)
TRV_CLASS_INFO_END

CError* CDynListObject::notifyUpdated() {
    itemInfo.clear();
    TRV_CHECK_CTX(fireEvent(CString("dynamic-list-updated"), false), getFullName());
    return nullptr;
}
