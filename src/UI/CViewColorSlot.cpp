/*
 * Names one colour slot of its parent view at init: it requires a CView parent, reads
 * "slot-index", and stores "color" in the view's colour table, with a leading "/" when
 * "is-color-abs-path" is set.
 */
#include "UI/CViewColorSlot.h"

#include "Core/CError.h"
#include "Core/CLog.h"
#include "UI/CView.h"
#include "UI/CViewColorTable.h"

TRV_CLASS_INFO_BEGIN(CViewColorSlot)
TRV_CLASS_INFO_END

CError* CViewColorSlot::init() {
    TRV_CHECK_CTX(CObject::init(), getFullName());
    mParentView = dynamic_cast<CView*>(getParent());
    if (!mParentView)
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CViewColorSlot_init_InvalidParent Parent object is not a view.");

    // A negative index names no slot; the slot list is only read inside its
    // bounds.
    const std::int32_t index = getAttrInt("slot-index");
    // A negative index is logged but is not returned as an error, so init still succeeds and no
    // slot is named.
    if (index < 0) {
        logFormat(getFullName(), "Invalid slot-index %i", int(index));
        return nullptr;
    }
    CViewColorTable* table = mParentView->getColorTable();
    if (!table) return nullptr;
    CString name;
    if (getAttrBool("is-color-abs-path")) name.append("/");
    name.append(getAttrStr("color"));
    table->setSlotName(index, name);
    return nullptr;
}
