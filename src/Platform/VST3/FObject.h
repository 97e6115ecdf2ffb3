#pragma once

// Base of the reference-counted objects that the plug-in hands to a VST 3
// host, with the helpers that join several interfaces into one object.
//
// An implementation class derives from FObject and from its interfaces. Each
// interface brings its own FUnknown slots, so the class declares the three
// FUnknown methods once (VST3_FORWARD_REFCOUNT for addRef/release, and its own
// queryInterface built with queryInterfaceAs) and that declaration fills the
// slots of every interface at once.

#include <atomic>

#include "Core/CCheckedObject.h"
#include "Platform/VST3/VST3Base.h"

namespace Steinberg {

// When iid names interface I, stores self's I pointer in *obj with one new
// reference and answers true. Via picks the path when I is a base of several
// of self's interfaces (FUnknown, IPluginBase).
template <class I, class Via = I, class T>
inline bool queryInterfaceAs(T* self, const TUID iid, void** obj) {
    if (!uidEqual(iid, I::iid)) return false;
    I* face = static_cast<I*>(static_cast<Via*>(self));
    face->addRef();
    *obj = face;
    return true;
}

// Joins addRef and release of every interface of the class to Base's counter.
#define VST3_FORWARD_REFCOUNT(Base)                                        \
    ::Steinberg::uint32 addRef() override { return Base::addRef(); }       \
    ::Steinberg::uint32 release() override { return Base::release(); }

// All three FUnknown methods of the class answered by Base.
#define VST3_FORWARD_FUNKNOWN(Base)                                                        \
    ::Steinberg::tresult queryInterface(const ::Steinberg::TUID iid, void** obj) override { \
        return Base::queryInterface(iid, obj);                                             \
    }                                                                                      \
    VST3_FORWARD_REFCOUNT(Base)

// Class identity: isA() names the class; isTypeOf(name, true) also asks the
// base classes, nearest first.
#define VST3_CLASS_IDENTITY(Class, Base)                                                    \
    const char* isA() const override { return #Class; }                                    \
    bool isA(const char* name) const override { return isTypeOf(name, false); }             \
    bool isTypeOf(const char* name, bool askBaseClass = true) const override {             \
        return ::Steinberg::FObject::classNameIs(name, #Class) ||                           \
               (askBaseClass && Base::isTypeOf(name, true));                               \
    }

// Pool-allocated object with a thread-safe reference count that starts at 1
// (owned by its creator) and deletes itself when release brings it to 0.
class FObject : public CCheckedObject, public FUnknown {
public:
    FObject() = default;
    FObject(const FObject&) = delete;
    FObject& operator=(const FObject&) = delete;
    ~FObject() override = default;

    // Answers FUnknown only.
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    uint32 getRefCount() const { return mRefCount.load(std::memory_order_acquire); }
    // The object's identity pointer (what FUnknown answers).
    FUnknown* unknownCast() { return static_cast<FUnknown*>(this); }

    virtual const char* isA() const { return "FObject"; }
    virtual bool isA(const char* name) const { return isTypeOf(name, false); }
    virtual bool isTypeOf(const char* name, bool askBaseClass = true) const;

    // Told that the object's value changed; does nothing here.
    virtual void changed() {}

    // True when both names are set and equal.
    static bool classNameIs(const char* name, const char* className);

protected:
    // Run by the release that takes the count to 0: deletes the object. A
    // class whose objects must be told apart there (counted ones, or ones
    // that must outlive their last reference) overrides it.
    virtual void lastReleased() { delete this; }

private:
    std::atomic<uint32> mRefCount{1};
};

}  // namespace Steinberg
