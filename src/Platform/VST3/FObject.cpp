/*
 * Implements the shared reference count and the class-name checks behind every FObject; release
 * runs lastReleased only for the decrement that reaches zero.
 */
#include "Platform/VST3/FObject.h"

#include <cstring>

namespace Steinberg {

tresult FObject::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (queryInterfaceAs<FUnknown>(this, iid, obj)) return kResultOk;
    *obj = nullptr;
    return kNoInterface;
}

uint32 FObject::addRef() {
    return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 FObject::release() {
    // Acquire-release ordering makes earlier writes from threads holding other references visible
    // to the thread that runs lastReleased.
    const uint32 count = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) lastReleased();
    return count;
}

bool FObject::isTypeOf(const char* name, bool) const {
    return classNameIs(name, "FObject");
}

bool FObject::classNameIs(const char* name, const char* className) {
    return name && className && std::strcmp(name, className) == 0;
}

}  // namespace Steinberg
