#pragma once

#include <atomic>
#include <cstdint>

#include "Core/CMutex.h"
#include "Core/CObject.h"
#include "Core/COwnedPtr.h"
#include "Other/CImageSet.h"

class CImage;

// "imageset": loads one image set from the resource (else the file) named by
// its attribute "file", for the views, texts and controls that reach it by
// path in the shared tree.
//
// The set is fixed once the object is built: its layers are read without
// locks by the painting and preparing threads, so after the third pass (or
// on a read-only object) "file" changes nothing. Before that, an empty
// "file" keeps the current set, and a set that cannot be opened or is of
// another version leaves the current one in place and returns that error.
//
// The images themselves are read when the set is first asked for, not when
// "file" names it: the shared tree is built whenever the library loads, and
// most loads (a host's scan, an instance without an editor) never draw. A set
// whose content turns out damaged then logs its error and leaves the current
// set in place.
class CImageSetObject : public CObject {
    TRV_OBJECT_CLASS(CImageSetObject, CObject)
public:
    virtual CError* attrFile(const CAttrValue& value);

    // Null until "file" names a set that loads. The first call after "file"
    // named a set reads it; any thread may make it.
    CImageSet* getImageSet() const {
        if (mPending.load(std::memory_order_acquire)) loadPending();
        return mImageSet.get();
    }

    // The image at the start of the named range of the set whose object lies
    // at path, looked up from the application's shared object. Null when there
    // is no such image-set object or it holds no set. When the range's first
    // id names no image: with fallback, image 0 (null when the set has none),
    // without, null. A missing range counts as range 0 (CImageSet::findRange).
    static CImage* findImage(const CString& path, const CString& rangeName, bool fallback);

private:
    void loadPending() const;

    mutable CMutex mLoadLock;
    // Set while mPendingName names a set not read yet; both under mLoadLock.
    mutable std::atomic<bool> mPending{false};
    mutable CString mPendingName;
    mutable COwnedPtr<CImageSet> mImageSet;
};
