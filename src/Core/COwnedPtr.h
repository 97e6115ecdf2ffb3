#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "Core/CCheckedObject.h"
#include "Core/CMemPool.h"

// Creates a T in a pool block of its own. Framework objects (CCheckedObject)
// go through their class-level operator new, which uses the pools too.
// Returns null when no block could be had.
template <typename T, typename... Args>
T* ownedCreate(Args&&... args) {
    if constexpr (std::is_base_of_v<CCheckedObject, T>) {
        return new T(std::forward<Args>(args)...);
    } else {
        void* block = memAlloc(sizeof(T));
        if (!block) return nullptr;
        return ::new (block) T(std::forward<Args>(args)...);
    }
}

// Destroys an object made by ownedCreate (or a framework object made with
// new) and frees its block; null is skipped. Polymorphic objects are destroyed
// through their virtual destructor and the block of the whole object is freed.
template <typename T>
void ownedDestroy(T* object) {
    if (!object) return;
    if constexpr (std::is_base_of_v<CCheckedObject, T>) {
        delete object;
    } else if constexpr (std::is_polymorphic_v<T>) {
        void* block = dynamic_cast<void*>(object);
        object->~T();
        memFree(block);
    } else {
        object->~T();
        memFree(object);
    }
}

// Owning pointer to a T in a pool block: destroying the holder destroys the
// object and frees its block. Movable, not copyable.
template <typename T>
class COwnedPtr {
public:
    COwnedPtr() = default;
    explicit COwnedPtr(T* object) : mObject(object) {}
    ~COwnedPtr() { ownedDestroy(mObject); }

    COwnedPtr(const COwnedPtr&) = delete;
    COwnedPtr& operator=(const COwnedPtr&) = delete;

    COwnedPtr(COwnedPtr&& source) noexcept : mObject(source.release()) {}
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    COwnedPtr(COwnedPtr<U>&& source) noexcept : mObject(source.release()) {}

    COwnedPtr& operator=(COwnedPtr&& source) noexcept {
        if (this != &source) reset(source.release());
        return *this;
    }
    template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    COwnedPtr& operator=(COwnedPtr<U>&& source) noexcept {
        reset(source.release());
        return *this;
    }

    // Creates a new owned T from the arguments.
    template <typename... Args>
    static COwnedPtr create(Args&&... args) {
        return COwnedPtr(ownedCreate<T>(std::forward<Args>(args)...));
    }

    T* get() const { return mObject; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }

    // Destroys the current object (if any) and takes ownership of object.
    void reset(T* object = nullptr) {
        T* old = mObject;
        mObject = object;
        if (old != object) ownedDestroy(old);
    }

    // Gives up ownership without destroying.
    T* release() {
        T* object = mObject;
        mObject = nullptr;
        return object;
    }

private:
    T* mObject = nullptr;
};
