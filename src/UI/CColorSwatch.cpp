/*
 * Fills the index map only after the base child initialisation succeeds; its error returns before
 * any entry is added.
 */
#include "UI/CColorSwatch.h"

#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CColorSwatch)
TRV_CLASS_INFO_END

CError* CColorSwatch::initChilds() {
    TRV_CHECK_CTX(CObject::initChilds(), getFullName());
    for (CObject* child : getChildren())
        if (child->getAttrBool("is-color")) indexMap[child->getAttrInt("index")] = child->getAttrStr("color");
    return nullptr;
}
