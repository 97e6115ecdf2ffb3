#pragma once

#include <cstddef>
#include <new>

#include "Core/CMemPool.h"

// Root base of the framework's polymorphic classes. Its class-level operators
// take every instance's memory from the size-class pools, so no framework
// object ever goes through the host's global allocator.
class CCheckedObject {
public:
    CCheckedObject() = default;
    CCheckedObject(const CCheckedObject&) = default;
    CCheckedObject& operator=(const CCheckedObject&) = default;
    virtual ~CCheckedObject() = default;

    static void* operator new(std::size_t size) { return memAlloc(size ? size : 1); }
    static void* operator new[](std::size_t size) { return memAlloc(size ? size : 1); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept { if (block) memFree(block); }
    static void operator delete[](void* block) noexcept { if (block) memFree(block); }
    static void operator delete(void*, void*) noexcept {}
};

// Empty base for the framework's stream and bitmap helpers; exists so that
// they are pool blocks when created with new.
class CTrvMemAllocator : public CCheckedObject {};
