/*
 * Holds one image set whose file "file" opens and version-checks at once. The set itself is read
 * on first use, under a lock, as in CFontObject.
 */
#include "UI/Resources/CImageSetObject.h"

#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CResourceReader.h"
#include "Core/CScopedLock.h"

TRV_CLASS_INFO_BEGIN(CImageSetObject)
    TRV_BIND_ATTR("file", attrFile);
TRV_CLASS_INFO_END

CError* CImageSetObject::attrFile(const CAttrValue& value) {
    // Ignored on a read-only object, from the init-childs state onward, and for an empty name. In
    // those cases the pending state is left unchanged.
    if (isReadOnly() || getState() >= kStateInitChilds) return nullptr;
    const CString& name = value.getText();
    if (name.isEmpty()) return nullptr;
    CResourceReader reader;
    TRV_CHECK_CTX(reader.open(name), getFullName());
    TRV_CHECK_CTX(CImageSet::readVersion(reader), getFullName());
    CScopedLock<CMutex> lock(mLoadLock);
    mPendingName = name;
    mPending.store(true, std::memory_order_release);
    return nullptr;
}

void CImageSetObject::loadPending() const {
    CScopedLock<CMutex> lock(mLoadLock);
    // Re-checked under the lock, so only one of the racing threads loads the set.
    if (!mPending.load(std::memory_order_relaxed)) return;  // another thread read it
    COwnedPtr<CImageSet> loaded(new CImageSet);
    if (CError* error = loaded->load(mPendingName)) {
        CError::logAndDestroy(TRV_FRAME_CTX(error, getFullName()));
    } else {
        // A failed load leaves mImageSet as it was, but pending is still cleared, so the load is
        // never retried.
        mImageSet.reset(loaded.release());
    }
    mPendingName = CString::emptyString;
    mPending.store(false, std::memory_order_release);
}

CImage* CImageSetObject::findImage(const CString& path, const CString& rangeName, bool fallback) {
    CObject* shared = CObject::getSharedObject();
    if (!shared) return nullptr;
    const auto* object = dynamic_cast<const CImageSetObject*>(shared->findObject(path));
    const CImageSet* loaded = object ? object->getImageSet() : nullptr;
    // The lookup goes through the shared object. If that object is absent, or the path names no
    // loaded image set, the result is null.
    if (!loaded) return nullptr;
    const CImageSet& set = *loaded;
    const std::int32_t id = set.findRange(rangeName);
    if (id >= 0 && id < set.images.count() && set.images.at(id)) return set.images.at(id);
    // An unknown range name, an out-of-range id or a null entry gives the first image only when
    // fallback is set; that first image may itself be null.
    if (!fallback || set.images.count() == 0) return nullptr;
    return set.images.at(0);
}
