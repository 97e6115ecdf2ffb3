#include "UI/Resources/CImageSetObject.h"

#include "Core/CAttrValue.h"
#include "Core/CError.h"

TRV_CLASS_INFO_BEGIN(CImageSetObject)
    TRV_BIND_ATTR("file", attrFile);
TRV_CLASS_INFO_END

CError* CImageSetObject::attrFile(const CAttrValue& value) {
    if (isReadOnly() || getState() >= kStateInitChilds) return nullptr;
    const CString& name = value.getText();
    if (name.isEmpty()) return nullptr;
    COwnedPtr<CImageSet> loaded(new CImageSet);
    TRV_CHECK_CTX(loaded->load(name), getFullName());
    mImageSet.reset(loaded.release());
    return nullptr;
}

CImage* CImageSetObject::findImage(const CString& path, const CString& rangeName, bool fallback) {
    CObject* shared = CObject::getSharedObject();
    if (!shared) return nullptr;
    const auto* object = dynamic_cast<const CImageSetObject*>(shared->findObject(path));
    if (!object || !object->mImageSet) return nullptr;
    const CImageSet& set = *object->mImageSet;
    const std::int32_t id = set.findRange(rangeName);
    if (id >= 0 && id < set.images.count() && set.images.at(id)) return set.images.at(id);
    if (!fallback || set.images.count() == 0) return nullptr;
    return set.images.at(0);
}
